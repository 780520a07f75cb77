/*
 * Posts spatial writes and reads for a remote database as work items that run against a
 * DirectDatabaseAccessServices. Both methods resolve the database name and kind before posting,
 * and the posted lambda captures them by value. Inside the item a RemoteDbLayerImpl is built, and
 * the write or read callback drives it. Success and error go to the handlers of the
 * TransactionContext that the caller prepared.
 */
#include <ZR/Database/Remote/Spatial/Internal/RemoteDbLayerImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteConnectionImpl.h>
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
using SpatialSupport::SpatialWrite;
using SpatialSupport::TransactionLayer;
using SpatialSupport::TableInfoOf;

constexpr const char* DefaultGeometryColumn = "geom";

} // namespace

void SpatialRemoteConnectionImpl::PostWrite(const ZR::Interfaces::IDatabaseObject* parent,
                                            const ZR::Interfaces::IDatabaseObject* tableObject,
                                            const TransactionContext& transaction, const SpatialWrite& write) {
    // The table decides the database, then the parent. With neither, the connection's own database
    // name is used and the kind stays Unknown.
    Helpers::DatabaseInfo database{GetDatabaseName(), DatabaseType::Unknown};
    if (tableObject != nullptr)
        database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
    else if (parent != nullptr)
        database = Helpers::GetDatabaseInfo(DatabaseObject(parent));
    PostWork(
        [write, database](DirectDatabaseAccessServices service) {
            // TransactionLayer chooses the arguments that describe the table or layer. The generic
            // lambda accepts each set and puts the database kind before it and the service and
            // database name after it.
            auto dbLayer = TransactionLayer(write, DefaultGeometryColumn, [&](const auto&... arguments) {
                return Core::MakeObject<RemoteDbLayerImpl>(database.Type, arguments..., service, database.Name);
            });
            // Run receives the batch as a callback, so it controls when Execute happens relative
            // to the rest of the write.
            write.Run(*dbLayer, [&] { dbLayer->Execute(); });
            return false;
        },
        transaction.Success, transaction.Error);
}

void SpatialRemoteConnectionImpl::PostRead(const ZR::Interfaces::IDatabaseObject* tableObject,
                                           const TransactionContext& transaction, Read read) {
    const Helpers::DatabaseInfo database = Helpers::GetDatabaseInfo(DatabaseObject(tableObject));
    PostWork(
        [database, read](DirectDatabaseAccessServices service) {
            // The factory captures the service and database by reference, so read must use it
            // before this item returns.
            read([&](const DatabaseObject& table,
                     Core::Ptr<ZR::Interfaces::IShapeLayer> result) -> Core::Ptr<DbLayerBaseImpl> {
                if (result.IsEmpty())
                    return Core::MakeObject<RemoteDbLayerImpl>(database.Type, TableInfoOf(table, nullptr), service,
                                                               database.Name);
                return Core::MakeObject<RemoteDbLayerImpl>(database.Type, result, TableInfoOf(table, nullptr), service,
                                                           database.Name);
            });
            return false;
        },
        transaction.Success, transaction.Error);
}

} // namespace ZR::Database::impl
