#pragma once

#include <ZR/Database/DbLayerBaseImpl.h>

#include <Outside/Odbc/Odbc.h>

#include <cstdint>
#include <string>

namespace ZR::Database::impl {

// The layer object over one SQL Server table reached over ODBC: statements in the
// SQL Server dialect run on the transaction's connection (not owned); geometry comes
// back as WKB with its SRID.
class OdbcDbLayerImpl : public DbLayerBaseImpl {
public:
    // Schema "dbo", geometry column "Geometry".
    OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, nanodbc::connection& connection);
    OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                    const std::string& geometryColumn, nanodbc::connection& connection);
    OdbcDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                    nanodbc::connection& connection);
    // The layer is built from the table (FromTable).
    OdbcDbLayerImpl(const TableInfo& tableInfo, nanodbc::connection& connection);

    void LoadRange(std::uint64_t offset, std::uint64_t count) override;
    void Load() override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count(ZR::Api::Data::Filter filter) override;
    std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) override;
    // The largest id; 1 when there is none to read.
    std::uint64_t MaxId() override;
    void Execute() override;
    // The batch as one text after "SET XACT_ABORT ON;", so the first failing statement
    // ends the batch and dooms the item's transaction; an empty batch runs as Execute.
    void ExecuteAtomically();
    void ExecutePrepared(DbLayerStatementImpl& statement) override;
    std::int32_t GetTableCrs() override;
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() override;

    // A new empty layer that mirrors the table's columns, geometry type and CRS.
    Core::Ptr<ZR::Interfaces::IShapeLayer> FromTable();

protected:
    ~OdbcDbLayerImpl() override;

private:
    nanodbc::result Run(const std::string& sql);
    void Init();

    nanodbc::connection& m_connection;
};

// The layer's type code of a WKB geometry header (Z kept, M dropped); 0 when unknown.
std::int32_t WkbShapeType(const std::uint8_t* wkb, std::size_t size);

} // namespace ZR::Database::impl
