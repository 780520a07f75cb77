#pragma once

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteConnectionImpl.h>

#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <Data/Interfaces/ISecureString.h>

#include <functional>
#include <string>
#include <string_view>

namespace ZR::Database::impl {

// The connection string's parsing and the address check are public (DatabaseFactory.h).
using ZR::Database::CheckServiceAddress;
using ZR::Database::ParseRemoteConnectionString;
using ZR::Database::RemoteConnectionInfo;

// The databases behind one direct database access service: all of them, or the one
// its connection string names. The catalogue is one request that lists every server
// database with its tables and columns.
class RemoteDatabaseImpl : public DatabaseImpl<RemoteObject, RemoteConnection> {
public:
    using Client = ZR::Database::ServiceClient;
    // Creates the service client for a server address; errors are thrown.
    using ClientFactory = ZR::Database::ServiceClientFactory;

    // Parses the connection string, checks the server, creates the client and gives it
    // the API key; queryMode goes unchanged to every connection.
    RemoteDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString, bool queryMode,
                       const ClientFactory& factory);

    // The tree is emptied at once and rebuilt when the service answers; the task (whose
    // completion reaches this thread's alertable waits) yields true.
    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override;
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override;

    const Client& GetClient() const noexcept { return m_client; }
    const std::string& GetDatabaseName() const noexcept { return m_databaseName; }
    bool GetQueryMode() const noexcept { return m_queryMode; }

protected:
    ~RemoteDatabaseImpl() override = default;

    virtual Core::Ptr<RemoteConnectionImpl> NewConnection();

private:
    void BuildCatalogue(const ::Data::Variant& answer);

    Client m_client;
    std::string m_databaseName;
    bool m_queryMode = false;
};

} // namespace ZR::Database::impl
