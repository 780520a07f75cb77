#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/TableDescriptor.h>
#include <ZR/Database/OwedIndexes.h>

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Interfaces {
struct ICrs;
struct ICrsTransformation;
struct IShapeLayer;
struct IShapeObject;
struct IShapeLayerMetadata;
} // namespace ZR::Interfaces

namespace ZR::Database::impl {

// A prepared insert: the parameterised statement and the shapes it inserts, which the
// caller adds before the layer's ExecutePrepared runs it.
class DbLayerStatementImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    DbLayerStatementImpl();

    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    std::string sql;

protected:
    ~DbLayerStatementImpl() override;
};

// The layer object of one spatial transaction: binds a shape layer to one table and
// writes shape operations as statements of the table's dialect into a batch that
// Execute runs. The operations are defined here, so that the connection base can run
// spatial actions; the spatial share constructs the layers, and each kind's layer
// installs its dialect and runs the statements.
class DbLayerBaseImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using ShapePtr = Core::Ptr<ZR::Interfaces::IShapeObject>;
    using Transformation = std::pair<Core::Ptr<ZR::Interfaces::ICrsTransformation>, bool>;
    using TableInfo = ZR::Data::Sql::TableDescriptor;

    virtual void SetInsertGeometryTransform(Core::Ptr<ZR::Interfaces::ICrs> tableCrs);
    // The shapes to write into the opened table hold coordinates in `shapesCrs` (null:
    // in the table's own system): the insert transformation takes them into the system
    // of the table, which the layer's source system is.
    virtual void SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs> shapesCrs);
    virtual void Drop();
    virtual void Create();
    // Nothing for the geometry column while its index is held back (DeferGeometryIndex).
    virtual void CreateSpatialIndex(const std::string& column);
    virtual void CreateIndex(const std::string& column);
    virtual void UpdateMany(const std::vector<ShapePtr>& shapes);
    virtual void Update(ShapePtr shape);
    virtual void UpdateModified();
    virtual void InsertMany(const std::vector<ShapePtr>& shapes);
    virtual void Insert(ShapePtr shape);
    virtual void InsertAll();
    virtual void DeleteMany(const std::vector<ShapePtr>& shapes);
    virtual void Delete(ShapePtr shape);
    virtual void DeleteAll();
    virtual void LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter);
    virtual void LoadRange(std::uint64_t offset, std::uint64_t count);
    virtual void Load();
    virtual void LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                ZR::Api::Data::Filter filter);
    virtual void LoadIntersectsWkt(const std::string& wkt, std::int32_t srid, std::uint64_t offset,
                                   std::uint64_t count);
    // Runs the SELECT and appends its rows to the layer as shapes.
    virtual void LoadCustom(const std::string& sql) = 0;
    virtual std::uint64_t Count(ZR::Api::Data::Filter filter) = 0;
    virtual std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) = 0;
    virtual std::uint64_t MaxId() = 0;
    // The largest identifier, with the table kept from other writers until the
    // transaction ends, so that identifiers taken from it stay free; kinds that
    // serialise their writers keep this default.
    virtual std::uint64_t LockedMaxId() { return MaxId(); }
    // Whether updates write the geometry column; otherwise it stays as the table holds it.
    void SetUpdatesGeometry(bool writes) noexcept { m_keepGeometry = !writes; }
    bool UpdatesGeometry() const noexcept { return !m_keepGeometry; }
    // Runs the whole batch, then empties it.
    virtual void Execute() = 0;
    virtual void ExecutePrepared(DbLayerStatementImpl& statement) = 0;
    virtual Core::Ptr<ZR::Interfaces::IShapeLayer> GetShapeLayer();
    virtual const ZR::Data::Sql::TableDescriptor* GetTableInfo();
    virtual Transformation GetInsertGeometryTransform();
    virtual ZR::Data::Sql::SqlStatements* GetStatements();
    virtual Core::Ptr<DbLayerStatementImpl> PrepareInsert();
    virtual std::int32_t GetTableCrs() = 0;
    virtual Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() = 0;

    // Where the index of a table this layer creates without rows goes, to be built after the
    // rows written next (OwedIndexes); without it the index is built in the create's batch.
    void SetOwedIndexes(std::shared_ptr<OwedIndexes> owed) noexcept { m_owed = std::move(owed); }

    // The statements appended and not yet run, each followed by a line end.
    std::string GetBatch() const { return m_batch.str(); }

    // A row the kind cannot write into its table: left out of the batch, the other rows
    // are written.
    struct RefusedRow {
        const ZR::Interfaces::IShapeObject* Shape = nullptr;
        std::string Reason;
    };
    const std::vector<RefusedRow>& GetRefusedRows() const noexcept { return m_refused; }
    // The reasons of the refused rows, separated by "; "; empty when every row was written.
    std::string RefusedRowsText() const;

protected:
    // Table = the layer's name, id column = its identifier name or "gid".
    DbLayerBaseImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                    const std::string& geometryColumn);
    DbLayerBaseImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo);
    // No layer until the kind builds one from the table.
    explicit DbLayerBaseImpl(const TableInfo& tableInfo);
    ~DbLayerBaseImpl() override;

    // The dialect; throws when none is installed.
    ZR::Data::Sql::SqlStatements& Dialect() const;
    void SetDialect(std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect) noexcept;
    void SetShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) noexcept;
    const TableInfo& Table() const noexcept { return m_tableInfo; }
    Core::Ptr<ZR::Interfaces::IShapeLayer>& Layer() noexcept { return m_layer; }
    // The statement and a line end.
    void Append(const std::string& statement);
    void ClearBatch();
    // The filter, or the empty one (every row passes) for a missing filter.
    static ZR::Api::Data::Filter OrEmpty(ZR::Api::Data::Filter filter);
    // The insert transformation as the dialects take it.
    ZR::Data::Sql::GeometryExportOptions ExportOptions() const;
    void RefuseRow(const ZR::Interfaces::IShapeObject* shape, std::string reason);
    // The geometry column holds every kind: rows are written in their own (GeometryOwnKind).
    void SetGeometryOwnKind(bool own) noexcept { m_ownKind = own; }
    // Holds the index on the created table's geometry column back (none without one) until
    // AppendDeferredIndex puts it after the rows of the batch: built once over them, it is
    // faster than an index kept up row by row. A batch that writes no rows owes it to the
    // connection's OwedIndexes, where there are some; one that writes rows into a table with
    // an owed index tells them.
    void DeferGeometryIndex();
    void AppendDeferredIndex();
    // The batch writes rows (inserts, updates, deletes).
    void NoteRowsWritten() noexcept { m_rowsWritten = true; }

private:
    std::stringstream m_batch;
    std::vector<RefusedRow> m_refused;
    Core::Ptr<ZR::Interfaces::IShapeLayer> m_layer;
    std::unique_ptr<ZR::Data::Sql::SqlStatements> m_statements;
    TableInfo m_tableInfo;
    std::string m_deferredIndex;
    std::shared_ptr<OwedIndexes> m_owed;
    bool m_rowsWritten = false;
    bool m_keepGeometry = false;
    bool m_ownKind = false;
    Core::Ptr<ZR::Interfaces::ICrsTransformation> m_insertTransform;
    bool m_insertTransformIsNoOp = false;
    // The shape library's choice between two systems, installed by the constructors
    // (the spatial share), so that this library needs no shape library.
    Transformation (*m_chooseTransformation)(ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target) = nullptr;
};

} // namespace ZR::Database::impl
