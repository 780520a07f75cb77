#pragma once

#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Odbc/OdbcDialect.h>

#include <Outside/Odbc/Odbc.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Database::impl {

// The layer object over one table reached over ODBC: statements in the dialect of the
// connection's database system run on the transaction's connection (not owned). From
// SQL Server, geometry comes back as WKB with its SRID; from PostgreSQL, as EWKT, and
// identifiers taken for new rows are kept by a table lock, as the PostgreSQL kind does.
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
    // Filters' values: PostgreSQL's bound as parameters, SQL Server's written as literals.
    void LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) override;
    void LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                        ZR::Api::Data::Filter filter) override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count(ZR::Api::Data::Filter filter) override;
    std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) override;
    // The largest id; when there is none to read, 1 (SQL Server) or 0 (PostgreSQL).
    std::uint64_t MaxId() override;
    std::uint64_t LockedMaxId() override;
    // On PostgreSQL a created table gets a GiST index on its geometry column, built at the
    // end of the batch that writes its rows (as the PostgreSQL kind does).
    void Create() override;
    // On PostgreSQL a row its column cannot hold (see RowsTheColumnHolds) is refused by its
    // id before anything is sent, and the other rows are written, as the PostgreSQL kind does.
    void InsertMany(const std::vector<ShapePtr>& shapes) override;
    // On PostgreSQL a value the server refuses fails the batch with the server's text after
    // the row's id and the column, as the PostgreSQL kind does.
    void UpdateMany(const std::vector<ShapePtr>& shapes) override;
    void Execute() override;
    // The batch as one text after "SET XACT_ABORT ON;", so the first failing statement
    // ends the batch and dooms the item's transaction; an empty batch, and PostgreSQL's
    // (which does so by itself), run as Execute.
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
    // Runs the text build writes and hands its result to read: on PostgreSQL the filters'
    // values are bound parameters, elsewhere literals of the text.
    void RunBound(const std::function<std::string()>& build, const std::function<void(nanodbc::result&)>& read);
    void LoadResult(nanodbc::result& result);
    void Init();
    // The empty layer of a PostGIS table: type and SRID of its first geometry, else the
    // column's declared ones.
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> PostgresLayerOfTable();
    // The columns whose server types psqlODBC reads as other value types than the PostgreSQL
    // kind (bool, json, jsonb; numeric, kept as text), with that kind's value types.
    std::unordered_map<std::string, std::int32_t> PostgresValueTypes();
    // The EWKT's parts added to the shape, the layer typed by the first.
    std::vector<ShapePtr> WritableRows(const std::vector<ShapePtr>& shapes);
    static void AddEwkt(ZR::Interfaces::IShapeLayer& layer, ZR::Interfaces::IShapeObject& shape,
                        const std::string& text);

    // The refused cell of the updated or inserted rows (see RefusedCellText); the failure when
    // none is found.
    std::string RefusalText(const std::vector<ShapePtr>& updated, const std::vector<ShapePtr>& inserted,
                            const std::string& failure);

    nanodbc::connection& m_connection;
    std::vector<ShapePtr> m_updated;
    std::vector<ShapePtr> m_inserted;
    OdbcDialect m_dialect = OdbcDialect::SqlServer;
};

// The layer's type code of a WKB geometry header (Z kept, M dropped); 0 when unknown.
std::int32_t WkbShapeType(const std::uint8_t* wkb, std::size_t size);

} // namespace ZR::Database::impl
