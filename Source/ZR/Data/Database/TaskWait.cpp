/*
 * Turns the asynchronous database calls into blocking ones that throw on failure.
 * QueryParameterized queues a query and passes its task to AwaitResult, while ConnectNew waits for
 * its own task and then asks the connection for its state.
 */
#include "TaskWait.h"

#include <ZR/Interfaces/IDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>

namespace ZR::Data::impl {

::Data::Variant AwaitResult(const TaskPtr& task) {
    if (task.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    task->WaitAlertable(false);
    // This event is never set and the timeout is 0, so the wait cannot block. It gives work posted
    // to this thread a last chance to run before IsFailed is asked.
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
    if (task->IsFailed()) {
        const char* text = task->GetErrorMessage();
        throw std::runtime_error(text != nullptr && *text != '\0' ? text : "Database task failed");
    }
    ::Data::Variant result;
    task->GetResult(&result);
    // A task can succeed and still carry an error object as its result, so the type is checked as
    // well. An ErrorCode value without an object is returned like any other result.
    if (result.GetType() == ::Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    return result;
}

::Data::Table QueryParameterized(ZR::Interfaces::IConnection& connection, const std::string& sql,
                                 const ::Data::Properties& parameters) {
    TaskPtr task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return connection._abi_QueueParameterizedAsync(sql.data(), static_cast<std::int32_t>(sql.size()),
                                                       parameters.GetInterface().GetRaw(), task.GetAddressOf(), error);
    });
    return ::Data::Table::FromVariant(AwaitResult(task));
}

Core::Ptr<ZR::Interfaces::IConnection> ConnectNew(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_CreateConnection(connection.GetAddressOf(), error); });
    if (connection.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IConnection>());
    TaskPtr connected;
    connection->_abi_ConnectAsync(connected.GetAddressOf());
    // An empty task is accepted, because _abi_IsConnected below decides whether connecting worked.
    if (!connected.IsEmpty())
        connected->WaitAlertable(false);
    if (!connection->_abi_IsConnected())
        throw std::runtime_error(std::string("Failed to connect to the database ") + database.GetName());
    return connection;
}

} // namespace ZR::Data::impl
