// What every database layer shares: the table it names, the statement batch and the
// insert transformation.
#include "ServerDialectSupport.h"

#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <ZrTesting/Exceptions.h>

namespace {

using namespace ServerDialects;
using ZR::Data::Sql::TableDescriptor;

// A layer object without a back end: it only writes statements.
class BatchOnlyLayer final : public ZR::Database::impl::DbLayerBaseImpl {
public:
    // The layer supplies the table name and the id column, while the schema and the geometry
    // column are fixed here. The dialect is set in both constructors because the base has no
    // statements to write with until it is given one.
    BatchOnlyLayer(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) : DbLayerBaseImpl(std::move(layer), "public", "geom") {
        SetDialect(std::make_unique<ZR::Database::PostgresStatements>());
    }
    // Made from a descriptor alone, the writer has no shape layer, which is the state the failures
    // of the bare layer below depend on.
    explicit BatchOnlyLayer(const TableDescriptor& table) : DbLayerBaseImpl(table) {
        SetDialect(std::make_unique<ZR::Database::PostgresStatements>());
    }
    void LoadCustom(const std::string&) override {}
    std::uint64_t Count(ZR::Api::Data::Filter) override { return 0; }
    std::uint64_t CountIntersects(const std::string&, std::int32_t, ZR::Api::Data::Filter) override { return 0; }
    std::uint64_t MaxId() override { return 0; }
    // Drops the statements instead of sending them, so a test can call this to begin a new batch.
    void Execute() override { ClearBatch(); }
    void ExecutePrepared(ZR::Database::impl::DbLayerStatementImpl&) override {}
    std::int32_t GetTableCrs() override { return 0; }
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() override { return nullptr; }
};

Core::Ptr<BatchOnlyLayer> Over(const Core::Ptr<ShapeLayerImpl>& layer) {
    // Each call makes a new writer, so a name changed on the layer in between is seen by the next
    // one.
    return Core::MakeObject<BatchOnlyLayer>(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
}

TEST(DbLayerBase, TableNamesComeFromTheLayer) {
    auto layer = Layer(1, {{"id", ValueType::Int64}});
    EXPECT_EQ(Over(layer)->GetTableInfo()->IdColumn, "id");
    EXPECT_EQ(Over(layer)->GetTableInfo()->TableName, "trees");
    EXPECT_EQ(Over(layer)->GetTableInfo()->GeometryColumn, "geom");
    // An empty identifier name falls back to "gid", so the id column is never an empty name in a
    // statement.
    layer->SetIdentifierName("");
    EXPECT_EQ(Over(layer)->GetTableInfo()->IdColumn, "gid");
    auto bare = Core::MakeObject<BatchOnlyLayer>(TableDescriptor{"t", "s", "g", "k"});
    EXPECT_TRUE(bare->GetShapeLayer().IsEmpty());
    EXPECT_EQ(bare->GetTableInfo()->SchemaName, "s");
    // Without a shape layer there is no reference system to start from: the pair stays empty and
    // false, and setting a system throws instead of being ignored.
    const auto transform = bare->GetInsertGeometryTransform();
    EXPECT_TRUE(transform.first.IsEmpty());
    EXPECT_FALSE(transform.second);
    ZR_EXPECT_THROW_MESSAGE(bare->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794)),
                            "Cannot set transformation without shape layer!");
    ZR_EXPECT_THROW_MESSAGE(bare->InsertAll(), "Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
}

TEST(DbLayerBase, StatementsFollowOneAnotherOneALine) {
    auto layer = Layer(1, {{"id", ValueType::Int64}, {"name", ValueType::String}});
    ShapeObjectImpl* oak = layer->AddShapeObjectFromWkt("POINT (1 2)");
    Set(oak, "id", Variant(std::int64_t(4)));
    ShapeObjectImpl* ash = layer->AddShapeObjectFromWkt("POINT (3 4)");
    Set(ash, "id", Variant(std::int64_t(5)));
    // Both flags are cleared so that the first UpdateModified finds no row to write and the batch
    // stays empty.
    for (ShapeObjectImpl* shape : {oak, ash})
        shape->SetModified(false);
    auto writer = Over(layer);
    writer->UpdateModified();
    EXPECT_EQ(writer->GetBatch(), "");
    // Only ash is marked now, so the batch holds its update and then oak's delete, in the order of
    // the calls and each ended by a line break.
    ash->SetModified(true);
    writer->UpdateModified();
    writer->Delete(ZR::Data::Sql::SqlStatements::ShapePtr(oak));
    const ZR::Data::Sql::SqlStatements& dialect = *writer->GetStatements();
    const TableDescriptor& table = *writer->GetTableInfo();
    EXPECT_EQ(writer->GetBatch(),
              dialect.UpdateShapeSql(ZR::Data::Sql::SqlStatements::ShapePtr(ash), table, {}) + "\n" +
                  dialect.DeleteShapeSql(ZR::Data::Sql::SqlStatements::ShapePtr(oak), table) + "\n");
    // Empties the batch, so that the text compared next is that of DeleteAll alone.
    writer->Execute();
    writer->DeleteAll();
    EXPECT_EQ(writer->GetBatch(), dialect.DeleteAllSql(table) + "\n");
}

TEST(DbLayerBase, InsertTransformationByReferenceSystems) {
    auto layer = Layer(1, {{"id", ValueType::Int64}});
    auto writer = Over(layer);
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    EXPECT_FALSE(writer->GetInsertGeometryTransform().first.IsEmpty());
    EXPECT_TRUE(writer->GetInsertGeometryTransform().second);
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(4326));
    EXPECT_FALSE(writer->GetInsertGeometryTransform().first.IsEmpty());
    EXPECT_FALSE(writer->GetInsertGeometryTransform().second);
    // A null system takes the transformation away again: both halves of the pair return to their
    // first state.
    writer->SetInsertGeometryTransform(nullptr);
    EXPECT_TRUE(writer->GetInsertGeometryTransform().first.IsEmpty());
    EXPECT_FALSE(writer->GetInsertGeometryTransform().second);

    // The target system of the layer is the source of the transformation.
    layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    // The same 4326 gave false above. Only the layer's target system has changed since, and the
    // flag is now true, so the flag follows the target system once there is one.
    writer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(4326));
    EXPECT_TRUE(writer->GetInsertGeometryTransform().second);

    // This layer is given no reference system at all, and the flag is true for 3794.
    auto plain = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    auto unreferenced = Over(plain);
    unreferenced->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
    EXPECT_TRUE(unreferenced->GetInsertGeometryTransform().second);
}

} // namespace
