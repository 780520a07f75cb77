/*
 * Runs spatial writes and reads for PostgreSQL by queuing work that wraps the live session in a
 * PgDbLayerImpl. Writes go through PostTransactedWork and give the layer a transaction; reads go
 * through PostUntransactedWork and give it a nontransaction instead. The type information, and for
 * writes the owed indexes, are fetched when the work is posted, not when it runs.
 */
#include <ZR/Database/Postgres/Spatial/Internal/PgDbLayerImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgConnectionImpl.h>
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
using SpatialSupport::SpatialWrite;
using SpatialSupport::TransactionLayer;
using SpatialSupport::TableInfoOf;

// Handed to TransactionLayer on writes; the read path takes no default geometry column.
constexpr const char* DefaultGeometryColumn = "geom";

} // namespace

void SpatialPgConnectionImpl::PostWrite(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                                        const TransactionContext& transaction, const SpatialWrite& write) {
    const PgTypes types = GetTypes();
    PostTransactedWork(
        [write, types, owed = GetOwedIndexes()](PgSession& connection, Transaction& work) {
            // TransactionLayer picks the leading constructor arguments, and this lambda appends
            // the session and transaction. The last slot is null because only reads have a
            // nontransaction.
            auto dbLayer = TransactionLayer(write, DefaultGeometryColumn, [&](const auto&... arguments) {
                return Core::MakeObject<PgDbLayerImpl>(types, arguments..., &connection, &work, nullptr);
            });
            dbLayer->SetOwedIndexes(owed);
            dbLayer->SetNativeConnection(connection.Native());
            // Owed indexes and the native connection are set first, since Run receives the
            // callback that executes the layer.
            write.Run(*dbLayer, [&] { dbLayer->Execute(); });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

void SpatialPgConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject*, const TransactionContext& transaction,
                                       Read read) {
    const PgTypes types = GetTypes();
    PostUntransactedWork(
        [types, read](PgSession& connection, pqxx::nontransaction& work) {
            // This factory refers to the session and work of the running item, so the read
            // callback must not keep it for later.
            read([&](const DatabaseObject& table,
                     Core::Ptr<ZR::Interfaces::IShapeLayer> result) -> Core::Ptr<DbLayerBaseImpl> {
                // A read of a table without a key orders by nothing: the fallback key
                // names no column there.
                if (result.IsEmpty())
                    return Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(table, ""), &connection, nullptr, &work);
                return Core::MakeObject<PgDbLayerImpl>(types, result, TableInfoOf(table, ""), &connection, nullptr,
                                                       &work);
            });
            return false;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl
