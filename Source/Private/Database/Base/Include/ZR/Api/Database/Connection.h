/*
 * Forwards calls to a reference-counted connection interface and wraps the tasks it hands out. The
 * queue methods only add work, and either return a task or take a context and a callback;
 * ExecuteAsync then starts the run. Spatial work goes through two further interfaces that are
 * looked up on the same object at each call, so a connection lacking one can still be used for the
 * rest. QueueMaxId packs a C++ function into the context, and MaxIdDelivered unpacks it when the
 * result arrives.
 */
#pragma once

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Api/Database/DatabaseTable.h>
#include <ZR/Interfaces/IConnection.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TRefImpl.h>
#include <Core/TypeName.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Api::Database {

// Value wrapper of a connection. Queued work runs on the connection's worker in queue
// order once the queue is run (ExecuteAsync); a completion callback runs when its item
// has finished, before the next item starts. Refusals become exceptions.
class Connection {
public:
    using ResultCallback = ZR::Interfaces::ResultCallback;
    using Task = Platform::Threading::AsyncTask;

    // Leaves the wrapper empty. IsEmpty, GetInterface and the comparison work in that state; the
    // methods that connect, queue or run need a connection to be held.
    Connection() noexcept = default;
    explicit Connection(Core::Ptr<ZR::Interfaces::IConnection> connection) noexcept
        : m_connection(std::move(connection)) {}

    bool IsEmpty() const noexcept { return m_connection.IsEmpty(); }
    ZR::Interfaces::IConnection* operator->() const { return m_connection.operator->(); }
    const Core::Ptr<ZR::Interfaces::IConnection>& GetInterface() const noexcept { return m_connection; }
    // Compares identity, not settings: two wrappers are equal when they hold the same connection
    // object, and two empty wrappers are equal too.
    friend bool operator==(const Connection& a, const Connection& b) noexcept {
        return a.m_connection.GetRaw() == b.m_connection.GetRaw();
    }

    bool IsConnected() const { return m_connection->_abi_IsConnected(); }
    // Passes no error slot and returns nothing, unlike the queue methods below; IsConnected is how
    // a caller of this wrapper can ask for the state.
    void Connect() const { m_connection->_abi_Connect(); }

    // Starts a run of what is queued; throws when the run cannot start.
    Task ExecuteAsync() const {
        // This call has no error slot, so a task left empty is the one sign of failure that is
        // examined here.
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        m_connection->_abi_ExecuteAsync(task.GetAddressOf());
        if (task.IsEmpty())
            throw std::runtime_error("Failed to execute the queued work of the connection!");
        return Task(std::move(task));
    }

    // The select's task; its result holds the new ZR::Interfaces::IShapeLayer.
    Task QueueSelectSpatialAsync(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* boxes,
                                 ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter, std::uint64_t offset,
                                 std::uint64_t count) const {
        // The task is filled through the out pointer inside the lambda. CallChecked throws on a
        // reported error, so no Task is built for a refused request.
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Spatial()->_abi_QueueSelectSpatialAsync(table.GetInterface().GetRaw(), boxes, crs, filter, offset,
                                                           count, task.GetAddressOf(), error);
        });
        return Task(std::move(task));
    }

    // The same with the context and a callback in place of the task.
    void QueueSelectSpatialAsync(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* boxes,
                                 ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter, std::uint64_t offset,
                                 std::uint64_t count, const ::Data::Variant& context, ResultCallback callback) const {
        // No task comes back from this form: a refusal to queue is thrown here, while the outcome
        // of the select itself reaches only the callback, together with the context.
        Core::CallChecked([&](Core::IErrorCode** error) {
            return WithCallbacks()->_abi_QueueSelectSpatialAsyncWithCallback(
                table.GetInterface().GetRaw(), boxes, crs, filter, offset, count, &context, callback, error);
        });
    }

    // The count's task; its result is the UInt64 number of matching rows.
    Task QueueCountSpatialAsync(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* boxes,
                                ZR::Interfaces::ICrs* crs, ZR::Interfaces::IFilter* filter) const {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Spatial()->_abi_QueueCountSpatialAsync(table.GetInterface().GetRaw(), boxes, crs, filter,
                                                          task.GetAddressOf(), error);
        });
        return Task(std::move(task));
    }

    // The task of the table's ZR::Interfaces::IShapeLayerMetadata.
    Task GetSpatialTableMetadataAsync(const DatabaseObject& table) const {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Spatial()->_abi_GetSpatialTableMetadataAsync(table.GetInterface().GetRaw(), task.GetAddressOf(),
                                                                error);
        });
        return Task(std::move(task));
    }

    // Completion is reported through the callback alone. The lambda returns nothing, so a refusal
    // to queue shows only in the error slot, which CallChecked examines; the update and delete
    // forms below work the same way.
    void QueueInsertSpatialRowsAsyncAbi(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* shapes,
                                        const ::Data::Variant& context, ResultCallback callback) const {
        Core::CallChecked([&](Core::IErrorCode** error) {
            WithCallbacks()->_abi_QueueInsertSpatialRowsAsyncWithCallback(table.GetInterface().GetRaw(), shapes,
                                                                          &context, callback, error);
        });
    }

    void QueueUpdateSpatialRowsAsyncAbi(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* shapes,
                                        const ::Data::Interfaces::IObjectList* columns, const ::Data::Variant& context,
                                        ResultCallback callback) const {
        Core::CallChecked([&](Core::IErrorCode** error) {
            WithCallbacks()->_abi_QueueUpdateSpatialRowsAsyncWithCallback(table.GetInterface().GetRaw(), shapes,
                                                                          columns, &context, callback, error);
        });
    }

    void QueueDeleteSpatialRowsAsyncAbi(const DatabaseObject& table, const ::Data::Interfaces::IObjectList* shapes,
                                        const ::Data::Variant& context, ResultCallback callback) const {
        Core::CallChecked([&](Core::IErrorCode** error) {
            WithCallbacks()->_abi_QueueDeleteSpatialRowsAsyncWithCallback(table.GetInterface().GetRaw(), shapes,
                                                                          &context, callback, error);
        });
    }

    // Queues the query of the table's largest identifier; the function gets it, 0 when
    // the table has no row (or the value is NULL). A failed query calls nothing.
    void QueueMaxId(const DatabaseTable& table, std::function<void(std::int64_t)> function) const {
        using Holder = Core::details::TRefImpl<std::function<void(std::int64_t)>>;
        // A plain callback pointer cannot carry captures, so the function travels as a counted
        // object inside the context. Adopt takes over the new object's first reference without
        // adding one, and the temporary pointers are gone after this statement, so the context is
        // left as owner. The context itself ends with this method, so the queued item needs a
        // reference of its own until delivery.
        const ::Data::Variant context(
            Core::Ptr<Core::IObject>(Core::Ptr<Holder>::Adopt(new Holder(std::move(function))).GetRaw()));
        Core::CallChecked([&](Core::IErrorCode** error) {
            return WithCallbacks()->_abi_QueueMaxIdAsync(table.GetObject().GetInterface().GetRaw(), &context,
                                                         &MaxIdDelivered, error);
        });
    }

private:
    // The returned pointer is borrowed from m_connection and is meant for immediate use. The
    // exception names the interface that the connection does not offer.
    ZR::Interfaces::IConnection1* Spatial() const {
        auto* spatial = dynamic_cast<ZR::Interfaces::IConnection1*>(m_connection.operator->());
        if (spatial == nullptr)
            throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IConnection1>());
        return spatial;
    }
    ZR::Interfaces::IConnection2* WithCallbacks() const {
        auto* callbacks = dynamic_cast<ZR::Interfaces::IConnection2*>(m_connection.operator->());
        if (callbacks == nullptr)
            throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IConnection2>());
        return callbacks;
    }

    // Static, so that its address can be passed as the callback. Exceptions derived from
    // std::exception, including those from the caller's function, are turned into an error object
    // instead of leaving through the connection's worker.
    static void MaxIdDelivered(const ::Data::Structures::_VARIANT* userValue,
                               const ::Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
        using Holder = Core::details::TRefImpl<std::function<void(std::int64_t)>>;
        try {
            const ::Data::Variant context(userValue);
            // Holder must be the same type as in QueueMaxId, or the cast gives null and the result
            // is dropped without a call.
            auto* holder = dynamic_cast<Holder*>(context.ToObject().GetRaw());
            if (holder == nullptr || !holder->GetValue())
                return;
            const ::Data::Variant value(result);
            // Tested before the conversion to a table, since a failed query delivers an error code
            // in place of rows.
            if (value.GetType() == ::Data::Structures::ValueType::ErrorCode)
                return;
            // Stays 0 for a table result without rows and for a NULL cell, which is what SQL's MAX
            // gives over no rows; a cell of 41 gives 41. The function therefore cannot tell an
            // empty table from a largest identifier of 0.
            std::int64_t largest = 0;
            const ::Data::Table table = value.ToTable();
            if (!table.GetInterface().IsEmpty() && table.GetRowCount() > 0) {
                const ::Data::Variant cell = table.GetFirstRow().GetValueAt(0);
                if (!::Data::Structures::IsNullOrEmpty(cell))
                    largest = cell.ToInt64();
            }
            holder->GetValue()(largest);
        } catch (const std::exception& failure) {
            // An error that is already set is kept. Detach gives up the reference held here, so
            // the receiver of the slot has to release it.
            if (error != nullptr && *error == nullptr)
                *error = Core::MakeError(Core::ErrorCodeMessage, failure.what()).Detach();
        }
    }

    // The only state: copies of the wrapper share one connection and its queue, and the const
    // methods still change that shared object.
    Core::Ptr<ZR::Interfaces::IConnection> m_connection;
};

} // namespace ZR::Api::Database
