/*
 * Keeps a database connection open for the lifetime of one object: construction connects if needed
 * and waits for the outcome, and destruction disconnects only what it connected itself.
 */
#include <ZR/Database/ConnectionContextImpl.h>

#include <Core/TypeName.h>
#include <Platform/Threading/AsyncTask.h>

#include <stdexcept>

namespace ZR::Database::impl {

ConnectionContextImpl::ConnectionContextImpl(Core::Ptr<ZR::Interfaces::IConnection> connection)
    : m_connection(std::move(connection)) {
    if (m_connection.IsEmpty() || m_connection->_abi_IsConnected())
        return;
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    m_connection->_abi_ConnectAsync(task.GetAddressOf());
    if (task.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Platform::Interfaces::IAsyncTask>());
    // The outcome of the connect is posted to this thread.
    task->WaitProcessingMessages();
    if (!m_connection->_abi_IsConnected())
        throw std::runtime_error("Failed to connect to the database!");
    // Set last, so a connection that was already open on entry is left open by the destructor.
    // When the constructor throws, the destructor does not run at all.
    m_connectedHere = true;
}

ConnectionContextImpl::~ConnectionContextImpl() {
    if (m_connectedHere && m_connection && m_connection->_abi_IsConnected())
        m_connection->_abi_Disconnect();
}

} // namespace ZR::Database::impl
