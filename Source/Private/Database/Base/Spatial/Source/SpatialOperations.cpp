/*
 * Queues the spatial reads and writes of a connection as transactions. Each operation prepares a
 * TransactionContext, hands the work to PostRead or PostWrite as a callable, and gives the context
 * back. A read's callable builds a database layer through the make function it is given and puts
 * its outcome on the task context, either itself or through SelectSpatial and CountSpatial. The
 * bodies are templates over the connection type and are instantiated at the end for the four types
 * in use.
 */
#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>
#include <ZR/Database/Remote/Internal/RemoteConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>
#include <ZR/Database/Spatial/Internal/SpatialOperationsImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>

#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

namespace ZR::Database::impl {

namespace {

using ZR::Api::Database::DatabaseObject;
using SpatialSupport::CheckTable;
using SpatialSupport::RequireTable;

} // namespace

template <class Connection>
TransactionContext SpatialOperationsImpl<Connection>::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ConnectionBaseImpl::ResultCallback callback,
    ConnectionBaseImpl::LayerAction action) {
    TransactionContext transaction =
        this->PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    PostWrite(parent, tableObject, transaction,
              SpatialSupport::SpatialWrite(transaction, tableObject, layer, std::move(action)));
    return transaction;
}

template <class Connection>
TransactionContext SpatialOperationsImpl<Connection>::QueueSelectSpatialAsync(
    const ZR::Interfaces::IDatabaseObject* tableObject, ConnectionBaseImpl::Boxes boxes, ConnectionBaseImpl::Crs crs,
    ConnectionBaseImpl::Filter filter, std::uint64_t offset, std::uint64_t count, ::Data::Variant userValue,
    ConnectionBaseImpl::ResultCallback callback) {
    // Comes before the transaction is prepared, so that a table refused here leaves no prepared
    // transaction behind.
    CheckTable(tableObject);
    TransactionContext transaction =
        this->PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = SpatialSupport::Held(tableObject);
    // The empty result layer is built in this call and not in the posted read, so a table without
    // geometry, or one outside a schema, throws to the caller directly.
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> result = Helpers::CreateLayerForTable(DatabaseObject(table));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    // Everything is captured by value: the table, the layer and the task context stay referenced
    // by the callable even after this function has returned.
    PostRead(
        tableObject, transaction, [table, result, boxes, crs, filter, offset, count, context](const MakeLayer& make) {
            const DatabaseObject object(table);
            RequireTable(object);
            Core::Ptr<DbLayerBaseImpl> dbLayer = make(object, Core::Ptr<ZR::Interfaces::IShapeLayer>(result.GetRaw()));
            Helpers::SelectSpatial(dbLayer.GetRaw(), std::string(), context.GetRaw(), boxes, crs, filter, offset,
                                   count);
        });
    return transaction;
}

template <class Connection>
TransactionContext SpatialOperationsImpl<Connection>::QueueCountSpatialAsync(
    const ZR::Interfaces::IDatabaseObject* tableObject, ConnectionBaseImpl::Boxes boxes, ConnectionBaseImpl::Crs crs,
    ConnectionBaseImpl::Filter filter, ::Data::Variant userValue, ConnectionBaseImpl::ResultCallback callback) {
    CheckTable(tableObject);
    TransactionContext transaction =
        this->PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = SpatialSupport::Held(tableObject);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostRead(tableObject, transaction, [table, boxes, crs, filter, context](const MakeLayer& make) {
        const DatabaseObject object(table);
        RequireTable(object);
        // No result layer is handed over, because the caller gets only a number, which
        // CountSpatial sets on the context.
        Core::Ptr<DbLayerBaseImpl> dbLayer = make(object, nullptr);
        Helpers::CountSpatial(dbLayer.GetRaw(), context.GetRaw(), boxes, crs, filter);
    });
    return transaction;
}

template <class Connection>
Platform::Threading::AsyncTask
SpatialOperationsImpl<Connection>::GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) {
    // The outer lambda captures by reference, so it may run only while this call lasts. The
    // callable it posts copies the table and context pointers and does not depend on that.
    return this->QueueWithBoundTask([&] {
        CheckTable(tableObject);
        TransactionContext transaction =
            this->PrepareTransactionContext(nullptr, tableObject, ::Data::Variant(), nullptr, false);
        Core::Ptr<ZR::Interfaces::IDatabaseObject> table = SpatialSupport::Held(tableObject);
        Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
        PostRead(tableObject, transaction, [table, context](const MakeLayer& make) {
            const DatabaseObject object(table);
            RequireTable(object);
            Core::Ptr<DbLayerBaseImpl> dbLayer = make(object, nullptr);
            Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = dbLayer->GetMetadata();
            context->SetResult(::Data::Variant(metadata));
        });
        return transaction;
    });
}

// The member bodies stand in this source file alone, so other files link against these
// instantiations. A further connection type needs a line of its own here.
template class SpatialOperationsImpl<PgConnectionImpl>;
template class SpatialOperationsImpl<OdbcConnectionImpl>;
template class SpatialOperationsImpl<RemoteConnectionImpl>;
template class SpatialOperationsImpl<SqliteConnectionImpl>;

} // namespace ZR::Database::impl
