#pragma once

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionSupport.h>
#include <ZR/Interfaces/IDatabaseObject.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <Core/Ptr.h>

#include <functional>

namespace ZR::Database::impl {

// The spatial operations of every connection kind. A transaction prepares its context
// and hands the kind the work item's record (`PostWrite`); select, count and metadata
// check the table, then read it on the worker through a database layer of the kind,
// which `PostRead` makes.
template <class Connection>
class SpatialOperationsImpl : public Connection {
public:
    using Connection::Connection;

    TransactionContext QueueSpatialTransactionAsync(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const ZR::Interfaces::IDatabaseObject* tableObject,
                                                    const ZR::Interfaces::IShapeLayer* layer, ::Data::Variant userValue,
                                                    ConnectionBaseImpl::ResultCallback callback,
                                                    ConnectionBaseImpl::LayerAction action) override;
    TransactionContext QueueSelectSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                               ConnectionBaseImpl::Boxes boxes, ConnectionBaseImpl::Crs crs,
                                               ConnectionBaseImpl::Filter filter, std::uint64_t offset,
                                               std::uint64_t count, ::Data::Variant userValue,
                                               ConnectionBaseImpl::ResultCallback callback) override;
    TransactionContext QueueCountSpatialAsync(const ZR::Interfaces::IDatabaseObject* tableObject,
                                              ConnectionBaseImpl::Boxes boxes, ConnectionBaseImpl::Crs crs,
                                              ConnectionBaseImpl::Filter filter, ::Data::Variant userValue,
                                              ConnectionBaseImpl::ResultCallback callback) override;
    Platform::Threading::AsyncTask
    GetSpatialTableMetadataAsync(const ZR::Interfaces::IDatabaseObject* tableObject) override;

protected:
    // The kind's layer over the table, reading into `result` where it is not null.
    using MakeLayer = std::function<Core::Ptr<DbLayerBaseImpl>(const ZR::Api::Database::DatabaseObject& table,
                                                               Core::Ptr<ZR::Interfaces::IShapeLayer> result)>;
    using Read = std::function<void(const MakeLayer& makeLayer)>;

    ~SpatialOperationsImpl() override = default;

    // Posts the spatial transaction's work item.
    virtual void PostWrite(const ZR::Interfaces::IDatabaseObject* parent,
                           const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                           const SpatialSupport::SpatialWrite& write) = 0;
    // Posts the read of the table for the transaction outside a transaction; `read`
    // runs on the worker with the kind's layer maker.
    virtual void PostRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionContext& transaction,
                          Read read) = 0;
};

} // namespace ZR::Database::impl
