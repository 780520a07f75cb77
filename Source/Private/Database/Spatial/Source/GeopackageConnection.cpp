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
using SpatialSupport::CheckTable;
using SpatialSupport::RequireTable;
using SpatialSupport::TableInfoOf;

} // namespace

TransactionContext GeopackageConnectionImpl::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ResultCallback callback, LayerAction action) {
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    const std::string schema = transaction.Name.ToStdString();
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, shapes, schema, context, action](ZR::Data::SQLite::SQLite sqlite) {
            Core::Ptr<GpkgDbLayerImpl> dbLayer;
            if (shapes.IsEmpty()) {
                const DatabaseObject object(table);
                RequireTable(object);
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(object, "fid"), sqlite.GetConnection());
            } else {
                DbLayerBaseImpl::TableInfo info;
                info.TableName = shapes->GetName();
                info.SchemaName = schema;
                info.GeometryColumn = "geometry";
                info.IdColumn = "fid";
                dbLayer = Core::MakeObject<GpkgDbLayerImpl>(shapes, info, sqlite.GetConnection());
            }
            dbLayer->ExecuteSql("begin");
            try {
                if (!action)
                    throw std::bad_function_call();
                action(dbLayer.GetRaw());
                dbLayer->Execute();
                dbLayer->ExecuteSql("commit");
            } catch (...) {
                // The next item starts outside a transaction.
                try {
                    dbLayer->ExecuteSql("rollback");
                } catch (const std::exception& e) {
                    Platform::Logger::LogRecord(
                        Platform::Logger::LevelError,
                        "ZR::Database::impl::GeopackageConnectionImpl::QueueSpatialTransactionAsync", __FILE__,
                        __LINE__, "Rollback failed: %s", e.what());
                }
                throw;
            }
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

TransactionContext GeopackageConnectionImpl::QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                     Boxes boxes, Crs crs, Filter filter,
                                                                     std::uint64_t offset, std::uint64_t count,
                                                                     ::Data::Variant userValue,
                                                                     ResultCallback callback) {
    CheckTable(tableObject);
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> result = Helpers::CreateLayerForTable(DatabaseObject(table));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, result, boxes, crs, filter, offset, count, context](ZR::Data::SQLite::SQLite sqlite) {
            const DatabaseObject object(table);
            RequireTable(object);
            auto dbLayer = Core::MakeObject<GpkgDbLayerImpl>(Core::Ptr<ZR::Interfaces::IShapeLayer>(result.GetRaw()),
                                                             TableInfoOf(object, "id"), sqlite.GetConnection());
            Helpers::SelectSpatial(dbLayer.GetRaw(), std::string(), context.GetRaw(), boxes, crs, filter, offset,
                                   count);
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

TransactionContext GeopackageConnectionImpl::QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                    Boxes boxes, Crs crs, Filter filter,
                                                                    ::Data::Variant userValue,
                                                                    ResultCallback callback) {
    CheckTable(tableObject);
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [table, boxes, crs, filter, context](ZR::Data::SQLite::SQLite sqlite) {
            const DatabaseObject object(table);
            RequireTable(object);
            auto dbLayer = Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(object, "id"), sqlite.GetConnection());
            Helpers::CountSpatial(dbLayer.GetRaw(), context.GetRaw(), boxes, crs, filter);
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

Platform::Threading::AsyncTask
GeopackageConnectionImpl::GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) {
    return QueueWithBoundTask([&] {
        CheckTable(tableObject);
        TransactionContext transaction =
            PrepareTransactionContext(nullptr, tableObject, ::Data::Variant(), nullptr, false);
        Core::Ptr<ZR::Interfaces::IDatabaseObject> table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
        Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
        PostWork(
            [table, context](ZR::Data::SQLite::SQLite sqlite) {
                const DatabaseObject object(table);
                RequireTable(object);
                auto dbLayer = Core::MakeObject<GpkgDbLayerImpl>(TableInfoOf(object, "id"), sqlite.GetConnection());
                Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = dbLayer->GetMetadata();
                context->SetResult(::Data::Variant(metadata));
                return false;
            },
            transaction.Success, transaction.Error, false);
        return transaction;
    });
}

} // namespace ZR::Database::impl
