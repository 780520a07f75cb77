/*
 * Runs spatial work on PostgreSQL through PgDbLayerImpl. Writes are posted as transacted work and
 * reads as untransacted work, and the layer gets a pointer to whichever pqxx work object the item
 * received. The type information is fetched before posting and captured by value. Writes set a
 * null error code as their result, while reads leave the result to the read callback.
 */
#include <ZR/Database/Spatial/Internal/PgDbLayerImpl.h>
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
using SpatialSupport::Held;
using SpatialSupport::RequireTable;
using SpatialSupport::TableInfoOf;

constexpr const char* DefaultGeometryColumn = "geom";
// Used for reads alone. Writes pass no fallback, so a table without a primary key can be read by
// "gid" but raises an error when written through its table description.
constexpr const char* FallbackKey = "gid";

} // namespace

TransactionContext SpatialPgConnectionImpl::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ResultCallback callback, LayerAction action) {
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    // The name in the prepared context serves as the schema when a shape layer is written.
    const std::string schema = transaction.Name.ToStdString();
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = GetTypes();
    // No begin or commit is issued in this lambda, because the item already receives an open
    // Transaction. An exception leaves the lambda uncaught, so PostTransactedWork sees it.
    PostTransactedWork(
        [table, shapes, schema, types, context, action](pqxx::connection& connection, Transaction& work) {
            const DatabaseObject object(table);
            // Used by the shape-layer branch below; the table branch takes its geometry column
            // from TableInfoOf.
            const std::string geometryColumn = Helpers::GetGeometryColumnName(object, DefaultGeometryColumn);
            Core::Ptr<PgDbLayerImpl> dbLayer;
            if (shapes.IsEmpty()) {
                RequireTable(object);
                // The last two arguments are the transaction and the nontransaction. Writes fill
                // the first and PostRead the second, with null for the other.
                dbLayer =
                    Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(object, nullptr), &connection, &work, nullptr);
            } else {
                dbLayer =
                    Core::MakeObject<PgDbLayerImpl>(types, shapes, schema, geometryColumn, &connection, &work, nullptr);
            }
            if (!action)
                throw std::bad_function_call();
            // The action must come before Execute, which runs the batch on the layer the action
            // has worked on.
            action(dbLayer.GetRaw());
            dbLayer->Execute();
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

void SpatialPgConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                       Read read) {
    const PgTypes types = GetTypes();
    PostUntransactedWork(
        [types, read](pqxx::connection& connection, pqxx::nontransaction& work) {
            // The layer holds raw pointers to the item's connection and work, so neither the
            // factory nor a layer it makes may be used after this item ends.
            read([&](const DatabaseObject& table,
                     Core::Ptr<ZR::Interfaces::IShapeLayer> result) -> Core::Ptr<DbLayerBaseImpl> {
                if (result.IsEmpty())
                    return Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(table, FallbackKey), &connection, nullptr,
                                                           &work);
                return Core::MakeObject<PgDbLayerImpl>(types, result, TableInfoOf(table, FallbackKey), &connection,
                                                       nullptr, &work);
            });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl
