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
using SpatialSupport::CheckTable;
using SpatialSupport::RequireTable;
using SpatialSupport::TableInfoOf;

constexpr const char* DefaultGeometryColumn = "geom";
constexpr const char* FallbackKey = "gid";

Core::Ptr<ZR::Interfaces::IDatabaseObject> Held(const ZR::Interfaces::IDatabaseObject* object) {
    return Core::Ptr<ZR::Interfaces::IDatabaseObject>(const_cast<ZR::Interfaces::IDatabaseObject*>(object));
}

} // namespace

TransactionContext SpatialPgConnectionImpl::QueueSpatialTransactionAsync(
    const ZR::Interfaces::IDatabaseObject* parent, const ZR::Interfaces::IDatabaseObject* tableObject,
    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue, ResultCallback callback, LayerAction action) {
    TransactionContext transaction =
        PrepareTransactionContext(parent, tableObject, std::move(userValue), callback, true);
    const std::string schema = transaction.Name.ToStdString();
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(const_cast<ZR::Interfaces::IShapeLayer*>(layer));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = GetTypes();
    PostTransactedWork(
        [table, shapes, schema, types, context, action](pqxx::connection& connection, Transaction& work) {
            const DatabaseObject object(table);
            const std::string geometryColumn = Helpers::GetGeometryColumnName(object, DefaultGeometryColumn);
            Core::Ptr<PgDbLayerImpl> dbLayer;
            if (shapes.IsEmpty()) {
                RequireTable(object);
                dbLayer =
                    Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(object, nullptr), &connection, &work, nullptr);
            } else {
                dbLayer =
                    Core::MakeObject<PgDbLayerImpl>(types, shapes, schema, geometryColumn, &connection, &work, nullptr);
            }
            if (!action)
                throw std::bad_function_call();
            action(dbLayer.GetRaw());
            dbLayer->Execute();
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

TransactionContext SpatialPgConnectionImpl::QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                    Boxes boxes, Crs crs, Filter filter,
                                                                    std::uint64_t offset, std::uint64_t count,
                                                                    ::Data::Variant userValue,
                                                                    ResultCallback callback) {
    CheckTable(tableObject);
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> result = Helpers::CreateLayerForTable(DatabaseObject(table));
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = GetTypes();
    PostUntransactedWork(
        [table, result, boxes, crs, filter, offset, count, types, context](pqxx::connection& connection,
                                                                           pqxx::nontransaction& work) {
            const DatabaseObject object(table);
            RequireTable(object);
            auto dbLayer =
                Core::MakeObject<PgDbLayerImpl>(types, Core::Ptr<ZR::Interfaces::IShapeLayer>(result.GetRaw()),
                                                TableInfoOf(object, FallbackKey), &connection, nullptr, &work);
            Helpers::SelectSpatial(dbLayer.GetRaw(), std::string(), context.GetRaw(), boxes, crs, filter, offset,
                                   count);
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

TransactionContext SpatialPgConnectionImpl::QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                                                   Boxes boxes, Crs crs, Filter filter,
                                                                   ::Data::Variant userValue, ResultCallback callback) {
    CheckTable(tableObject);
    TransactionContext transaction =
        PrepareTransactionContext(nullptr, tableObject, std::move(userValue), callback, true);
    Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = GetTypes();
    PostUntransactedWork(
        [table, boxes, crs, filter, types, context](pqxx::connection& connection, pqxx::nontransaction& work) {
            const DatabaseObject object(table);
            RequireTable(object);
            auto dbLayer =
                Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(object, FallbackKey), &connection, nullptr, &work);
            Helpers::CountSpatial(dbLayer.GetRaw(), context.GetRaw(), boxes, crs, filter);
            return false;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

Platform::Threading::AsyncTask
SpatialPgConnectionImpl::GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) {
    return QueueWithBoundTask([&] {
        CheckTable(tableObject);
        TransactionContext transaction =
            PrepareTransactionContext(nullptr, tableObject, ::Data::Variant(), nullptr, false);
        Core::Ptr<ZR::Interfaces::IDatabaseObject> table = Held(tableObject);
        Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
        const PgTypes types = GetTypes();
        PostUntransactedWork(
            [table, types, context](pqxx::connection& connection, pqxx::nontransaction& work) {
                const DatabaseObject object(table);
                RequireTable(object);
                auto dbLayer = Core::MakeObject<PgDbLayerImpl>(types, TableInfoOf(object, FallbackKey), &connection,
                                                               nullptr, &work);
                context->SetResult(::Data::Variant(dbLayer->GetMetadata()));
                return false;
            },
            transaction.Success, transaction.Error, false);
        return transaction;
    });
}

} // namespace ZR::Database::impl
