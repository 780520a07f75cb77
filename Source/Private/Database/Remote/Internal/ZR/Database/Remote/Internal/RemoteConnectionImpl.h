#pragma once

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Internal/DatabaseImpl.h>

#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>
#include <ZR/Services/DirectDatabaseAccessServices.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ZR::Database::impl {

// The connection to databases behind the direct database access service: every
// statement travels through the service client, every batch answer is an SQLite
// image checked with Helpers::HandleErrors. It holds the client from construction
// on, so it is connected at once.
class RemoteConnectionImpl : public ConnectionBaseImpl {
public:
    using Client = Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>;
    using Work = std::function<bool(ZR::Api::Services::DirectDatabaseAccessServices)>;

    RemoteConnectionImpl(Client client, std::string databaseName, bool queryMode);
    RemoteConnectionImpl(Client client, bool queryMode);

    void _abi_Connect() override;
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) override;
    bool _abi_IsConnected() override;
    void _abi_Disconnect() override;
    const char* GetKindName() const override { return "Remote"; }

    // One statement, through the read operation with queryMode, else the write one;
    // a non-empty name selects another server database.
    TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                  ResultCallback callback) override;
    // The action's statements as one batch, framed by "BEGIN TRANSACTION;" and
    // "COMMIT;" on the SQLite kinds.
    void PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                         const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionSource& source,
                         TableAction action, const TransactionContext& transaction) override;
    void CheckReadTable(const ZR::Interfaces::IDatabaseObject* tableObject) override;
    void PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts, TableRead read,
                       const TransactionContext& transaction) override;

    Platform::Threading::AsyncTask ExecuteAsync() override;

    // Queues one item; the work receives the connection's client. Success and error
    // actions run on the worker.
    void PostWork(const Work& work, const std::function<void()>& onSuccess,
                  const std::function<void(std::string)>& onError);

    const Client& GetClient() const noexcept { return m_client; }
    const std::string& GetDatabaseName() const noexcept { return m_databaseName; }
    bool GetQueryMode() const noexcept { return m_queryMode; }

protected:
    ~RemoteConnectionImpl() override;

private:
    Client m_client;
    std::string m_databaseName;
    bool m_queryMode = false;
};

} // namespace ZR::Database::impl

namespace ZR::Database {
template <>
struct ConnectionClassOf<RemoteConnection> {
    using Type = impl::RemoteConnectionImpl;
};
} // namespace ZR::Database
