#pragma once

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgSession.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Database/StatementGate.h>
#include <ZR/Database/WorkQueue.h>

#include <Data/Interfaces/ISecureString.h>

#include <pqxx/pqxx>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ZR::Database::impl {

// The connection of the PostgreSQL kind: one libpqxx connection, opened from the
// caller's libpq connection string, with every session in UTC, ISO dates and
// standard-conforming strings. A run holds the connection it started with.
class PgConnectionImpl : public ConnectionBaseImpl {
public:
    using Transaction = pqxx::work;
    using TransactedWork = std::function<bool(PgSession&, Transaction&)>;
    using UntransactedWork = std::function<bool(PgSession&, pqxx::nontransaction&)>;

    explicit PgConnectionImpl(Core::Ptr<::Data::Interfaces::ISecureString> connectionString);

    void SetTypes(PgTypes types) { m_types = std::move(types); }
    const PgTypes& GetTypes() const noexcept { return m_types; }

    void _abi_Connect() override;
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) override;
    bool _abi_IsConnected() override;
    void _abi_Disconnect() override;
    const char* GetKindName() const override { return "Postgres"; }

    TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                  ResultCallback callback) override;
    // A write needs the table's primary key.
    bool WritesNeedKey() const override { return true; }
    void PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                         const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionSource& source,
                         TableAction action, const TransactionContext& transaction) override;
    void PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts, TableRead read,
                       const TransactionContext& transaction) override;
    // The values travel as bound parameters ($1, $2, ...), never inside the text.
    TransactionContext QueueBoundAsync(const std::string& name, const std::string& sql,
                                       const std::vector<Helpers::QueryParameter>& parameters,
                                       ::Data::Variant userValue, ResultCallback callback) override;

    Platform::Threading::AsyncTask ExecuteAsync() override;

    void PostTransactedWork(const TransactedWork& work, const std::function<void()>& success,
                            const std::function<void(std::string)>& error, bool postBack);
    void PostUntransactedWork(const UntransactedWork& work, const std::function<void()>& success,
                              const std::function<void(std::string)>& error, bool postBack);

    // Runs the function on the thread that created the connection.
    void PostToCreator(std::function<void()> function);

protected:
    ~PgConnectionImpl() override;

private:
    using Handle = std::shared_ptr<PgSession>;

    Handle Open() const;
    Handle Current() const;
    // Asks the server to cancel the statement of the run being started, if one of its
    // statements is running when asked; the statement after it waits for the cancel to
    // have been handled by the server.
    std::function<void()> StatementCanceller() const override;
    void BuildOwedIndex(const std::string& statement) override;
    // A run's work: the connection as it is, the statements bracketed by the gate.
    template <class Work>
    void RunStatement(const Handle& connection, const Work& work) const;
    // The work on an open connection; a connection the server ended, before or during the
    // work, fails it with ConnectionLostText.
    template <class Work>
    void RunOnOpenConnection(pqxx::connection_base& connection, const Work& work) const;

    GuardedHandle<Handle> m_connection;
    Core::Ptr<::Data::Interfaces::ISecureString> m_connectionString;
    PgTypes m_types = PgTypes::Empty();
    using Gate = StatementGate<Handle>;
    const std::shared_ptr<Gate> m_gate;
};

// "The connection to the database server ... was lost", naming the server and the
// database of the libpq connection string (never its password), with the reason given.
std::string ConnectionLostText(const char* connectionString, std::string_view reason);

// The session settings every connection makes at once, and the warning for a
// server certificate that is not verified on a host that is not local.
void PrepareSession(pqxx::connection_base& connection);
// Whether the libpq connection string reaches a host that is not local without a
// verified certificate; the host and the SSL mode for the warning.
bool IsUnverifiedRemote(const char* connectionString, std::string& host, std::string& sslMode);

} // namespace ZR::Database::impl

namespace ZR::Database {
template <>
struct ConnectionClassOf<PgConnection> {
    using Type = impl::PgConnectionImpl;
};
} // namespace ZR::Database
