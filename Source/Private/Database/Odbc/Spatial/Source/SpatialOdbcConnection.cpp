/*
 * Queues spatial writes and reads on an ODBC connection, each as one untransacted work item that
 * builds its OdbcDbLayerImpl on the nanodbc connection handed to the item. PostWrite gives the
 * SpatialWrite a finished layer and a callback that executes it. PostRead gives the caller's
 * function a factory instead, so that function chooses the table and whether an existing shape
 * layer is used. Both look up the dialect inside the item, since the default names depend on the
 * connection.
 */
#include <ZR/Database/Odbc/Spatial/Internal/OdbcDbLayerImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcConnectionImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Odbc/OdbcDialect.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/IErrorCode.h>

#include <functional>

namespace ZR::Database::impl {

namespace {

using ZR::Api::Database::DatabaseObject;
using SpatialSupport::SpatialWrite;
using SpatialSupport::TransactionLayer;
using SpatialSupport::TableInfoOf;

// The geometry column of a new table and the key of a table without one, by dialect:
// PostgreSQL's are the PostgreSQL kind's.
const char* DefaultGeometryColumn(nanodbc::connection& connection) {
    return RequireOdbcDialect(connection) == OdbcDialect::Postgres ? "geom" : "Geometry";
}
const char* FallbackKey(nanodbc::connection& connection) {
    return RequireOdbcDialect(connection) == OdbcDialect::Postgres ? "" : "id";
}

} // namespace

void SpatialOdbcConnectionImpl::PostWrite(const ZR::Interfaces::IDatabaseObject*,
                                          const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                          const SpatialWrite& write) {
    // The captures are copies, so the work does not depend on the caller's write object; the owed
    // indexes are those known when the write is queued, not when it runs.
    PostUntransactedWork(
        [write, owed = GetOwedIndexes()](nanodbc::connection& connection) {
            auto dbLayer = TransactionLayer(write, DefaultGeometryColumn(connection), [&](const auto&... arguments) {
                return Core::MakeObject<OdbcDbLayerImpl>(arguments..., connection);
            });
            // Set before write.Run, because the callback passed there executes the layer's
            // statements.
            dbLayer->SetOwedIndexes(owed);
            // One transaction of the item: the first failing statement rolls all back.
            write.Run(*dbLayer, [&] { dbLayer->ExecuteAtomically(); });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

void SpatialOdbcConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                         Read read) {
    PostUntransactedWork(
        [read](nanodbc::connection& connection) {
            // The factory refers to the item's connection, so the read function must use it during
            // its call and not keep it.
            read([&](const DatabaseObject& table,
                     Core::Ptr<ZR::Interfaces::IShapeLayer> result) -> Core::Ptr<DbLayerBaseImpl> {
                // An empty result selects the constructor without a shape layer; otherwise the
                // caller's layer is passed on.
                if (result.IsEmpty())
                    return Core::MakeObject<OdbcDbLayerImpl>(TableInfoOf(table, FallbackKey(connection)), connection);
                return Core::MakeObject<OdbcDbLayerImpl>(result, TableInfoOf(table, FallbackKey(connection)),
                                                         connection);
            });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl
