/*
 * Queues spatial transactions, selects, counts and metadata reads against a remote database. Each
 * method follows the same path: it resolves the database kind and name, prepares a
 * TransactionContext, takes its own pointer to the table and posts a lambda that builds a
 * RemoteDbLayerImpl around the service it receives. What the lambda needs is captured by value
 * because it may run after the method has returned. The result goes into the shared task context,
 * and success and error go to the context's handlers.
 */
#include <ZR/Database/Spatial/Internal/RemoteDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/IErrorCode.h>

#include <functional>

namespace ZR::Database::impl {

namespace {

using ZR::Api::Database::DatabaseObject;
using ZR::Api::Services::DirectDatabaseAccessServices;
using SpatialSupport::CheckTable;
using SpatialSupport::RequireTable;
using SpatialSupport::TableInfoOf;

// Default handed to the geometry column lookup when a shape layer is written; the table branches
// use TableInfoOf instead.
constexpr const char* DefaultGeometryColumn = "geom";

// Wraps the caller's const object in a Core::Ptr that a work item can capture. The const_cast is
// needed because the pointer is declared over the non-const interface.
Core::Ptr<ZR::Interfaces::IDatabaseObject> Held(const ZR::Interfaces::IDatabaseObject* object) {
    return Core::Ptr<ZR::Interfaces::IDatabaseObject>(const_cast<ZR::Interfaces::IDatabaseObject*>(object));
}

} // namespace

TransactionContext SpatialRemoteConnectionImpl::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ResultCallback callback, LayerAction action) {
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    // Starting values for a call with neither table nor parent: the connection's own database name
    // with an Unknown kind. A table overrides them, and a parent does so when there is no table.
    Helpers::DatabaseInfo database{GetDatabaseName(), DatabaseType::Unknown};
    if (tableObject != nullptr)
        database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
    else if (parent != nullptr)
        database = Helpers::GetDatabaseInfo(DatabaseObject(parent));
    const std::string schema = transaction.Name.ToStdString();
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, shapes, schema, database, context, action](DirectDatabaseAccessServices service) {
            const DatabaseObject object(table);
            const std::string geometryColumn = Helpers::GetGeometryColumnName(object, DefaultGeometryColumn);
            Core::Ptr<RemoteDbLayerImpl> dbLayer;
            // A shape layer decides the target when present. Otherwise the object must still be a
            // table when the item runs, and TableInfoOf without a fallback key raises an error if
            // it has no primary key.
            if (shapes.IsEmpty()) {
                RequireTable(object);
                dbLayer = Core::MakeObject<RemoteDbLayerImpl>(database.Type, TableInfoOf(object, nullptr), service,
                                                              database.Name);
            } else {
                dbLayer = Core::MakeObject<RemoteDbLayerImpl>(database.Type, shapes, schema, geometryColumn, service,
                                                              database.Name);
            }
            // An empty action is reported as an error before the batch runs, so the item cannot
            // end as a success that did nothing.
            if (!action)
                throw std::bad_function_call();
            // The action works on the layer before Execute runs the batch; swapping them would run
            // the batch without the action's work.
            action(dbLayer.GetRaw());
            dbLayer->Execute();
            // A null error code means success. An exception above skips this line, so the context
            // gets no success result from a failed batch.
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error);
    return transaction;
}

TransactionContext
SpatialRemoteConnectionImpl::QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes,
                                                     Crs crs, Filter filter, std::uint64_t offset, std::uint64_t count,
                                                     ::Data::Variant userValue, ResultCallback callback) {
    // The check comes first, so an object that is not a table is rejected before a context is
    // prepared or work is posted.
    CheckTable(tableObject);
    const Helpers::DatabaseInfo database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    // The result layer is created from the table before posting, and the lambda captures the
    // pointer. The database layer and this method therefore refer to the same ShapeLayerImpl.
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> result = Helpers::CreateLayerForTable(DatabaseObject(table));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, result, boxes, crs, filter, offset, count, database, context](DirectDatabaseAccessServices service) {
            const DatabaseObject object(table);
            // Checked again although CheckTable passed, because the object may have changed
            // between queueing and running.
            RequireTable(object);
            auto dbLayer = Core::MakeObject<RemoteDbLayerImpl>(database.Type,
                                                               Core::Ptr<ZR::Interfaces::IShapeLayer>(result.GetRaw()),
                                                               TableInfoOf(object, nullptr), service, database.Name);
            // The context is passed along, as this lambda sets no result itself. Offset and count
            // go through unchanged, with no range check here.
            Helpers::SelectSpatial(dbLayer.GetRaw(), std::string(), context.GetRaw(), boxes, crs, filter, offset,
                                   count);
            return false;
        },
        transaction.Success, transaction.Error);
    return transaction;
}

TransactionContext
SpatialRemoteConnectionImpl::QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject, Boxes boxes,
                                                    Crs crs, Filter filter, ::Data::Variant userValue,
                                                    ResultCallback callback) {
    // Same order as in the select: check, resolve the database, prepare the context, then post.
    CheckTable(tableObject);
    const Helpers::DatabaseInfo database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, boxes, crs, filter, database, context](DirectDatabaseAccessServices service) {
            const DatabaseObject object(table);
            RequireTable(object);
            // Counting needs no shapes, so the layer is built from the table description alone,
            // without a result layer.
            auto dbLayer = Core::MakeObject<RemoteDbLayerImpl>(database.Type, TableInfoOf(object, nullptr), service,
                                                               database.Name);
            // CountSpatial gets the same boxes, CRS and filter parameters as a select, but no
            // offset or count, so the call carries no paging.
            Helpers::CountSpatial(dbLayer.GetRaw(), context.GetRaw(), boxes, crs, filter);
            return false;
        },
        transaction.Success, transaction.Error);
    return transaction;
}

Platform::Threading::AsyncTask
SpatialRemoteConnectionImpl::GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) {
    // The lambda prepares and posts the work and returns its TransactionContext;
    // QueueWithBoundTask turns that into the AsyncTask for the caller. The table check sits inside
    // the lambda, so its error passes through QueueWithBoundTask.
    return QueueWithBoundTask([&] {
        CheckTable(tableObject);
        const Helpers::DatabaseInfo database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
        // This operation has no user value or callback to pass on, so the caller gets the metadata
        // through the returned task.
        TransactionContext transaction =
            PrepareTransactionContext(nullptr, tableObject, ::Data::Variant(), nullptr, false);
        Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
        Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
        // The inner lambda captures by value, unlike the outer one, because it is posted and must
        // not depend on the outer scope.
        PostWork(
            [table, database, context](DirectDatabaseAccessServices service) {
                const DatabaseObject object(table);
                RequireTable(object);
                auto dbLayer = Core::MakeObject<RemoteDbLayerImpl>(database.Type, TableInfoOf(object, nullptr), service,
                                                                   database.Name);
                // The metadata object itself becomes the task's result. If GetMetadata throws,
                // SetResult is not reached.
                context->SetResult(::Data::Variant(dbLayer->GetMetadata()));
                return false;
            },
            transaction.Success, transaction.Error);
        return transaction;
    });
}

} // namespace ZR::Database::impl
