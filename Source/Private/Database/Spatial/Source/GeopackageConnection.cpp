/*
 * Runs spatial writes and reads on a GeoPackage through GpkgDbLayerImpl, inside work items that
 * receive the SQLite database. A write brackets the caller's action and the layer's batch with its
 * own begin and commit, and rolls back when either throws. A read opens no transaction here and
 * passes a layer factory to the read callback. Both report through the handlers of the
 * TransactionContext.
 */
#include <ZR/Database/Spatial/Internal/GeopackageConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/GpkgDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/IErrorCode.h>
#include <Platform/Logger.h>

#include <functional>
#include <stdexcept>

namespace ZR::Database::impl {

namespace {

using ZR::Api::Database::DatabaseObject;
using SpatialSupport::RequireTable;
using SpatialSupport::TableInfoOf;

} // namespace

TransactionContext GeopackageConnectionImpl::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ResultCallback callback, LayerAction action) {
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    const std::string schema = transaction.Name.ToStdString();
    // The posted lambda captures these pointers by value, since it can run after this method has
    // returned. Core::Ptr is declared over the non-const interface, hence the const_cast.
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, shapes, schema, context, action](ZR::Data::SQLite::SQLite sqlite) {
            Core::Ptr<GpkgDbLayerImpl> dbLayer;
            // Without a shape layer the item works on an existing table and reads its layout. With
            // one, the layer takes precedence even if a table was also given.
            if (shapes.IsEmpty()) {
                const DatabaseObject object(table);
                RequireTable(object);
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(object, "fid"), sqlite.GetConnection());
            } else {
                DbLayerBaseImpl::TableInfo info;
                // The target is described from the layer instead of a catalogue: a layer named
                // "roads" goes to table "roads" with the columns "geometry" and "fid".
                info.TableName = shapes->GetName();
                info.SchemaName = schema;
                info.GeometryColumn = "geometry";
                info.IdColumn = "fid";
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(shapes, info, sqlite.GetConnection());
            }
            // Begin stays outside the try block, so a begin that fails does not lead to a rollback
            // of a transaction that was not opened.
            dbLayer->ExecuteSql("begin");
            try {
                if (!action)
                    throw std::bad_function_call();
                // The action works on the layer first, and Execute then runs the batch. Both must
                // finish before commit.
                action(dbLayer.GetRaw());
                dbLayer->Execute();
                dbLayer->ExecuteSql("commit");
            } catch (...) {
                // The next item starts outside a transaction.
                try {
                    dbLayer->ExecuteSql("rollback");
                } catch (const std::exception& e) {
                    // A failed rollback is just logged, so the rethrow below still delivers the
                    // error that caused it.
                    Platform::Logger::LogRecord(
                        Platform::Logger::LevelError,
                        "ZR::Database::impl::GeopackageConnectionImpl::QueueSpatialTransactionAsync", __FILE__,
                        __LINE__, "Rollback failed: %s", e.what());
                }
                throw;
            }
            // A null error code stands for success. It is set after the commit, so a failed commit
            // cannot leave a success result behind.
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

void GeopackageConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                        Read read) {
    PostWork(
        [read](ZR::Data::SQLite::SQLite sqlite) {
            // The table arrives through the factory's parameter, which is why the method's own
            // tableObject is unnamed. A given result layer selects the constructor that takes it.
            read([&](const DatabaseObject& table,
                     Core::Ptr<ZR::Interfaces::IShapeLayer> result) -> Core::Ptr<DbLayerBaseImpl> {
                if (result.IsEmpty())
                    return Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(table, "id"), sqlite.GetConnection());
                return Core::MakeObject<GpkgDbLayerImpl>(result, TableInfoOf(table, "id"), sqlite.GetConnection());
            });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl
