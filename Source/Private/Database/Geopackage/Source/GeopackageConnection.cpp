/*
 * Runs spatial writes and reads on a GeoPackage as work items handed to PostWork, which supplies
 * the SQLite handle. A write item builds one GpkgDbLayerImpl, wraps the action and the layer's
 * batch in a single transaction, and publishes its outcome after the commit. A read item opens no
 * transaction and instead lends the read callback a factory for layers over the same handle.
 */
#include <ZR/Database/Geopackage/Internal/GeopackageConnectionImpl.h>
#include <ZR/Database/Geopackage/Internal/GpkgDbLayerImpl.h>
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
using SpatialSupport::SpatialWrite;
using SpatialSupport::TableInfoOf;

} // namespace

void GeopackageConnectionImpl::PostWrite(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                                         const TransactionContext& transaction, const SpatialWrite& write) {
    // The request is captured by value, so the work item keeps its own copy of the shapes, table
    // and action.
    PostWork(
        [write](ZR::Data::SQLite::SQLite sqlite) {
            Core::Ptr<GpkgDbLayerImpl> dbLayer;
            // Without shapes the layer reads the first row of the named table while it is
            // constructed, so a failed load ends the item before any transaction begins.
            if (write.Shapes.IsEmpty()) {
                const DatabaseObject object(write.Table);
                RequireTable(object);
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(object, "fid"), sqlite.GetConnection());
            } else {
                // Updates and deletes look up the key and geometry columns in the file itself;
                // these fixed names serve what reads Table(), such as MaxId.
                DbLayerBaseImpl::TableInfo info;
                info.TableName = write.Shapes->GetName();
                info.SchemaName = write.Schema;
                info.GeometryColumn = "geometry";
                info.IdColumn = "fid";
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(write.Shapes, info, sqlite.GetConnection());
            }
            // Stands outside the try: if it fails, there is no transaction of this item to roll
            // back. The layer's own savepoints nest inside it.
            dbLayer->ExecuteSql("begin");
            try {
                if (!write.Action)
                    throw std::bad_function_call();
                write.Action(dbLayer.GetRaw());
                // Row changes are made during the action, but index statements wait in the batch;
                // running them before the commit makes both succeed or vanish together.
                dbLayer->Execute();
                // Kept inside the try because SQLite can leave the transaction open when a commit
                // fails, for instance on a busy file.
                dbLayer->ExecuteSql("commit");
            } catch (...) {
                // The next item starts outside a transaction.
                try {
                    // This can fail too, as when SQLite has already ended the transaction on a
                    // full disk; logging it lets the first error reach the caller.
                    dbLayer->ExecuteSql("rollback");
                } catch (const std::exception& e) {
                    Platform::Logger::LogRecord(
                        Platform::Logger::LevelError,
                        "ZR::Database::impl::GeopackageConnectionImpl::QueueSpatialTransactionAsync", __FILE__,
                        __LINE__, "Rollback failed: %s", e.what());
                }
                throw;
            }
            write.Context->SetResult(SpatialSupport::WrittenOutcome(*dbLayer));
            return false;
        },
        transaction.Success, transaction.Error, false);
}

void GeopackageConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                        Read read) {
    PostWork(
        [read](ZR::Data::SQLite::SQLite sqlite) {
            // The factory borrows the handle by reference, so it is valid only while this read
            // call runs.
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
