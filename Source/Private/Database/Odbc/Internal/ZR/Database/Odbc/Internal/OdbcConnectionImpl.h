#pragma once

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/StatementGate.h>
#include <ZR/Database/WorkQueue.h>

#include <Data/Interfaces/ISecureString.h>

#include <Outside/Odbc/Odbc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ZR::Database::impl {

// Opens one ODBC connection from the plain connection text (UTF-16); the default
// hands it to the driver manager unchanged.
using OdbcConnector = std::function<nanodbc::connection(const nanodbc::string& connectionString)>;
OdbcConnector DefaultOdbcConnector();

// The connection of the ODBC kind (the operator's database, on SQL Server or on
// PostgreSQL through psqlODBC): one ODBC connection from the caller's driver connection
// string, to which nothing is added. Opening asks the driver for its database system
// and refuses any but those two (OdbcDialect.h). Every item runs in a transaction of
// its own: autocommit off, every result read, then commit, or rollback on any failure.
class OdbcConnectionImpl : public ConnectionBaseImpl {
public:
    using Work = std::function<bool(nanodbc::connection&)>;

    explicit OdbcConnectionImpl(Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                OdbcConnector connector = DefaultOdbcConnector());

    void _abi_Connect() override;
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) override;
    bool _abi_IsConnected() override;
    void _abi_Disconnect() override;
    const char* GetKindName() const override { return "Odbc"; }

    TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                  ResultCallback callback) override;
    // A write needs the table's primary key.
    bool WritesNeedKey() const override { return true; }
    void PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                         const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionSource& source,
                         TableAction action, const TransactionContext& transaction) override;
    void PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts, TableRead read,
                       const TransactionContext& transaction) override;

    Platform::Threading::AsyncTask ExecuteAsync() override;

    void PostUntransactedWork(const Work& work, const std::function<void()>& onSuccess,
                              const std::function<void(std::string)>& onError, bool postToCaller);

    // Runs the function on the thread that created the connection.
    void PostToCreator(std::function<void()> function);

protected:
    ~OdbcConnectionImpl() override;

private:
    using Handle = std::shared_ptr<nanodbc::connection>;

    Handle Open() const;
    // Stops the statement of the run being started (SQLCancel) if one of its items runs when
    // asked; the item fails and rolls back, and the next item runs as usual.
    std::function<void()> StatementCanceller() const override;
    void BuildOwedIndex(const std::string& statement) override;

    GuardedHandle<Handle> m_connection;
    Core::Ptr<::Data::Interfaces::ISecureString> m_connectionString;
    OdbcConnector m_connector;
    const std::shared_ptr<StatementGate<Handle>> m_gate;
};

// Whether an ODBC connection string turns the server certificate's check off
// (TrustServerCertificate=yes, Encrypt=no) for a server that is not local; the
// server and the setting for the warning.
bool IsUnverifiedOdbcServer(std::string_view connectionString, std::string& server, std::string& setting);
// "The connection to the database server ... was lost", naming the server (or the data
// source) and the database of the ODBC connection string, never its password, with the
// driver's reason.
std::string OdbcConnectionLostText(std::string_view connectionString, std::string_view reason);

} // namespace ZR::Database::impl

namespace ZR::Database {
template <>
struct ConnectionClassOf<OdbcConnection> {
    using Type = impl::OdbcConnectionImpl;
};
} // namespace ZR::Database
