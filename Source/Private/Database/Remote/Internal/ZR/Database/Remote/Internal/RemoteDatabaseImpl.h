#pragma once

#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteConnectionImpl.h>

#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <Data/Interfaces/ISecureString.h>

#include <functional>
#include <string>
#include <string_view>

namespace ZR::Database::impl {

// The remote connection string once parsed: "Server", "Database" and "ApiKey".
struct RemoteConnectionInfo {
    std::string Server;
    std::string Database;
    // Absent when the key is empty or missing.
    Core::Ptr<::Data::Interfaces::ISecureString> ApiKey;
};

// Items separated by ";", each "key=value"; spaces around pieces are trimmed, quoted
// sections keep their delimiters and quotes, keys match without case, the later of
// two equal keys wins; other items are ignored.
RemoteConnectionInfo ParseRemoteConnectionString(std::string_view text);

// Refuses a service address that is not https, except plain http to a loopback host:
// the API key travels with every request.
void CheckServiceAddress(const std::string& server);

// The databases behind one direct database access service: all of them, or the one
// its connection string names. The catalogue is one request that lists every server
// database with its tables and columns.
class RemoteDatabaseImpl : public DatabaseImpl<RemoteObject, RemoteConnection> {
public:
    using Client = Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>;
    // Creates the service client for a server address; errors are thrown.
    using ClientFactory = std::function<Client(const std::string& server)>;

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
