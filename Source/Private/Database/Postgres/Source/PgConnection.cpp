/*
 * Opens PostgreSQL sessions and turns queries, transactions and table work into queued items that
 * run on a worker thread. The Queue and Post methods capture what an item needs and end in
 * PostTransactedWork or PostUntransactedWork, and ExecuteAsync starts the run. An item looks up
 * the current connection when it runs and passes through RunStatement, which registers it with the
 * gate for cancelling, and RunOnOpenConnection, which turns a lost session into a readable error.
 * The open session is a shared handle, so an item that has taken it keeps it alive even if the
 * connection is replaced or disconnected meanwhile.
 */
#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>

#include <ZR/Database/Helpers.h>
#include <ZR/Database/Postgres/Internal/PgDbTableImpl.h>
#include <ZR/Database/Postgres/Internal/PgQuery.h>
#include <ZR/Database/RevealedText.h>

#include <Core/LogRecord.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Http/Url.h>
#include <Platform/Logger.h>

#include <libpq-fe.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = __FILE__;

int ThreadId() noexcept { return static_cast<int>(ZRSystem_GetCurrentThreadId()); }

// An empty host makes libpq use its default, a local socket or localhost, and a host starting with
// a slash is a socket directory. Neither leaves the machine, so there is no remote certificate to
// check.
bool IsLocalHost(std::string_view host) {
    return host.empty() || host.front() == '/' || Platform::Network::IsLoopbackHost(host);
}

using TableFacts = ConnectionBaseImpl::TableFacts;

// The server's text for a statement cancelled at the client's request.
constexpr const char* CancelledText = "canceling statement due to user request";

// The text a bound value travels as; null for Null.
std::optional<std::string> BoundText(const ::Data::Variant& value) {
    // This test comes first, so a Null takes no part in the conversions below. Its missing text
    // later becomes a null pointer, which is sent as SQL NULL and not as an empty string.
    if (::Data::Structures::IsNullOrEmpty(value))
        return std::nullopt;
    // PostgreSQL reads 1 and 0 both as boolean and as integer input, so the digits fit either type
    // the statement may give the parameter.
    if (value.GetType() == ::Data::Structures::ValueType::Bool)
        return std::string(value.ToInt64() != 0 ? "1" : "0");
    return value.ToString();
}

} // namespace

// True when a server in the connection string is not local and sslmode does not ask for
// certificate verification. The host argument then holds the first such server. On false it is
// left untouched, while sslMode is filled in for each string that could be parsed. With "host=db1
// sslmode=require" the result is true and host is "db1"; with sslmode=verify-full it is false.
bool IsUnverifiedRemote(const char* connectionString, std::string& host, std::string& sslMode) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString, &message);
    // libpq allocates the message and the option array, and both must go back through its own
    // functions. The message is freed before the early return, so a string that cannot be parsed
    // does not leak it.
    if (message != nullptr)
        PQfreemem(message);
    if (options == nullptr)
        return false;
    std::string hosts;
    std::string addresses;
    // The array ends at an entry whose keyword is null. PQconninfoParse applies no defaults or
    // environment variables, so an option missing from the string has a null value here and is
    // resolved by hand below.
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        const std::string_view keyword(option->keyword);
        if (keyword == "host")
            hosts = option->val;
        else if (keyword == "hostaddr")
            addresses = option->val;
        else if (keyword == "sslmode")
            sslMode = option->val;
    }
    PQconninfoFree(options);
    // The environment counts only when the string names neither a host nor a host address, so an
    // explicit server is not overridden by PGHOST.
    if (hosts.empty() && addresses.empty())
        if (const char* environment = std::getenv("PGHOST"))
            hosts = environment;
    // With no mode in the string or in the environment, libpq uses "prefer", which does not verify
    // the certificate. A plain remote string is therefore reported.
    if (sslMode.empty()) {
        const char* environment = std::getenv("PGSSLMODE");
        sslMode = environment != nullptr ? environment : "prefer";
    }
    if (sslMode == "verify-ca" || sslMode == "verify-full")
        return false;
    // When both lists are given libpq connects to hostaddr, so the addresses decide whether the
    // server is local.
    const std::string& list = addresses.empty() ? hosts : addresses;
    std::size_t start = 0;
    // The body runs at least once, so an empty list is tested as one empty, and therefore local,
    // entry. For "/tmp,db2" the comma is at 4: "/tmp" is local, start becomes 5, and the second
    // pass finds "db2" and returns true.
    do {
        const std::size_t comma = list.find(',', start);
        const std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!IsLocalHost(one)) {
            host = one;
            return true;
        }
        start = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (start != std::string::npos);
    return false;
}

void PrepareSession(pqxx::connection_base& connection) {
    // Results are read as UTC instants in ISO form, and literals the dialect writes
    // are read with backslashes as plain characters.
    pqxx::nontransaction session(connection);
    // SET without LOCAL lasts for the whole session, so one call per opened connection is enough.
    // It has to run before other statements, because their text results and literals depend on
    // these settings.
    session.exec("SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET standard_conforming_strings = on;");
    session.commit();
}

// Names the server by host, port and database, which are the only options taken from the string,
// so a password in it does not reach the message. With "host=db1 dbname=main" and no PG variables
// set, the parts are "db1:5432" and "main". A string that cannot be parsed still gives a text,
// made from the environment and the defaults.
std::string ConnectionLostText(const char* connectionString, std::string_view reason) {
    std::string host;
    std::string port;
    std::string database;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString, &message);
    if (message != nullptr)
        PQfreemem(message);
    if (options != nullptr) {
        for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
            if (option->val == nullptr)
                continue;
            const std::string_view keyword(option->keyword);
            // A host overwrites whatever was stored, while an address is taken only if nothing was
            // stored yet. The readable name therefore wins in whichever order the two options
            // come.
            if (keyword == "host" || (keyword == "hostaddr" && host.empty()))
                host = option->val;
            else if (keyword == "port")
                port = option->val;
            else if (keyword == "dbname")
                database = option->val;
        }
        PQconninfoFree(options);
    }
    // Fills a value the string did not give. A variable that is set but empty counts as not set,
    // so the message does not show a blank host or port.
    const auto fallback = [](std::string& value, const char* variable, const char* otherwise) {
        if (!value.empty())
            return;
        const char* environment = std::getenv(variable);
        value = environment != nullptr && *environment != '\0' ? environment : otherwise;
    };
    fallback(host, "PGHOST", "localhost");
    fallback(port, "PGPORT", "5432");
    fallback(database, "PGDATABASE", "");
    // The server's first line of reason, without libpqxx's note that nothing is connected
    // any more.
    std::string_view detail = reason.substr(0, reason.find('\n'));
    if (detail.find("not connected") != std::string_view::npos)
        detail = std::string_view();
    return Helpers::ConnectionLostText(host + ":" + port, database, detail);
}

// Runs the work and replaces the error of a lost session by one that names the server. Errors
// raised while the session is still open pass through with their own type and text, so an ordinary
// SQL error reaches the caller as the server worded it.
template <class Work>
void PgConnectionImpl::RunOnOpenConnection(pqxx::connection_base& connection, const Work& work) const {
    // The connection string is revealed inside this lambda, so that happens when a session has
    // really been lost and not for each statement.
    const auto lost = [this](std::string_view reason) {
        const RevealedText text(m_connectionString.GetRaw());
        return std::runtime_error(ConnectionLostText(std::string(text.View()).c_str(), reason));
    };
    if (!connection.is_open())
        throw lost(std::string_view());
    try {
        // What the server sent while the connection was idle is read first: a session it
        // ended shows here, before a statement is sent into it.
        connection.get_notifs();
        if (!connection.is_open())
            throw lost(std::string_view());
        work();
    } catch (const pqxx::broken_connection& e) {
        // The pqxx handlers must stand before the one for std::exception, from which both types
        // derive; otherwise it would catch them first.
        throw lost(e.what());
    } catch (const pqxx::in_doubt_error&) {
        // libpqxx throws this when the connection breaks during a commit, so it is unknown whether
        // the changes were stored. It keeps its type, because a plain "connection lost" would hide
        // that doubt.
        throw;
    } catch (const std::exception& e) {
        // A statement the server answered by ending the session.
        if (!connection.is_open())
            throw lost(e.what());
        throw;
    }
}

// Stores the connection string and sets up the gate; no session is opened until Open runs. The
// cancelling function gets the connection as an argument and captures nothing, so a canceller that
// outlives this object does not refer back to it.
PgConnectionImpl::PgConnectionImpl(Core::Ptr<::Data::Interfaces::ISecureString> connectionString)
    : m_connectionString(std::move(connectionString)), m_gate(std::make_shared<Gate>([](const Handle& connection) {
          // A cancel that fails is logged and goes no further. The statement then simply runs on,
          // and whoever asked for the cancel gets no exception.
          try {
              if (connection->is_open())
                  connection->cancel_query();
          } catch (const std::exception& failure) {
              Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                          "ZR::Database::impl::PgConnectionImpl::StatementCanceller", SourceFile,
                                          __LINE__, "The statement could not be cancelled: %s", failure.what());
          }
      })) {}

PgConnectionImpl::~PgConnectionImpl() {
    CloseAtLastRelease(m_connection, [](PgSession& session) {
        // A session that has already ended is left as it is; only an open one is disconnected.
        if (session.is_open())
            session.disconnect();
    });
}

// Opens and prepares a new session without touching the held one. That lets _abi_ConnectAsync call
// it on the worker and put the result in place later, and a failure, which leaves as an exception,
// does not disturb the current connection.
PgConnectionImpl::Handle PgConnectionImpl::Open() const {
    const RevealedText text(m_connectionString.GetRaw());
    const std::string plain(text.View());
    std::string host;
    std::string sslMode;
    // An unverified server is worth a warning but does not stop the connection. A string that
    // libpq cannot parse gives no warning here and goes on to the session below.
    if (IsUnverifiedRemote(plain.c_str(), host, sslMode))
        Platform::Logger::LogRecord(
            Platform::Logger::LevelWarn, "ZR::Database::impl::PgConnectionImpl::Connect", SourceFile, __LINE__,
            "The certificate of PostgreSQL server %s is not verified (sslmode=%s)", host.c_str(), sslMode.c_str());
    Handle connection = std::make_shared<PgSession>(plain);
    // The session is prepared before anyone else can see it. If this throws, the local handle
    // drops the session and no half-prepared connection is returned.
    PrepareSession(*connection);
    return connection;
}

// Returns a shared handle, so the caller's session stays alive even when another thread replaces
// the connection right afterwards. Callers take it once and test that copy, because a second call
// could give a different session.
PgConnectionImpl::Handle PgConnectionImpl::Current() const { return m_connection.Get(); }

std::function<void()> PgConnectionImpl::StatementCanceller() const { return m_gate->Canceller(); }

// Runs work between entering and leaving the gate, so that the canceller knows which connection
// has a statement under way.
template <class Work>
void PgConnectionImpl::RunStatement(const Handle& connection, const Work& work) const {
    m_gate->Enter(connection);
    // Leaving in a destructor closes the gate after an exception too. The guard is made after
    // Enter, so an Enter that throws is not followed by a Leave.
    struct Leaving {
        Gate& Opened;
        ~Leaving() { Opened.Leave(); }
    } leaving{*m_gate};
    RunOnOpenConnection(*connection, work);
}

void PgConnectionImpl::_abi_Connect() {
    if (_abi_IsConnected())
        return;
    ObtainWorker();
    // No exception leaves the interface: a failure is logged, as the asynchronous form
    // reports it, and the connection stays as it was (_abi_IsConnected tells).
    try {
        // Open finishes before Replace is called, so a failure skips the exchange. The handle that
        // was held before is released at the end of this block, after the new one is in place.
        Handle replaced = m_connection.Replace(Open());
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::impl::PgConnectionImpl::_abi_Connect",
                                    SourceFile, __LINE__, "Exception: %s", e.what());
    }
}

void PgConnectionImpl::_abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) {
    ObtainWorker();
    // The task completes on this thread, once the opened connection is in place, so a
    // wait that runs posted functions returns with the outcome settled.
    auto made = Core::MakeObject<Platform::Threading::impl::AsyncTaskImpl>();
    const Core::Ptr<Platform::Interfaces::IAsyncTask> outer(made.GetRaw());
    Core::Ptr<PgConnectionImpl> self(this);
    // The worker hands its reference on to the creator's side: the last release is never its.
    GetWorker()->PostVoid([self, outer]() mutable {
        // The reference still names the object after self has been moved into the posted function,
        // which from then on keeps the object alive.
        PgConnectionImpl& connection = *self;
        try {
            // The slow part, opening the session, runs on the worker. The exchange of the
            // connection is posted, so it happens on the creator's side.
            Handle opened = connection.Open();
            connection.PostToCreator([self = std::move(self), outer, opened] {
                Handle replaced = self->m_connection.Replace(opened);
                Platform::Threading::Complete(outer, ::Data::Variant(true));
            });
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(
                Platform::Logger::LevelError,
                "ZR::Database::impl::PgConnectionImpl::_abi_ConnectAsync::<lambda_1>::()::<lambda_1>::"
                "operator ()",
                SourceFile, __LINE__, "Exception: %s", e.what());
            Platform::Logger::LogStackTrace();
            // A failed connect completes the task with false instead of failing it, and leaves the
            // held connection unchanged. Callers have to look at the value and not just at
            // completion.
            connection.PostToCreator(
                [self = std::move(self), outer] { Platform::Threading::Complete(outer, ::Data::Variant(false)); });
        }
    });
    // The task is handed out only into an empty slot. With a null pointer or a slot already in use
    // the connect goes ahead all the same, but the caller gets no task to wait on. The copy is
    // needed because outer is const and MoveTo gives its reference away.
    if (task != nullptr && *task == nullptr) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> handed = outer;
        handed.MoveTo(task);
    }
}

// False both when nothing was ever connected and when the held session is closed. libpq notices a
// session ended by the server when it next reads, so true is no promise that the next statement
// will succeed.
bool PgConnectionImpl::_abi_IsConnected() {
    const Handle held = Current();
    return held && held->is_open();
}

void PgConnectionImpl::_abi_Disconnect() {
    // The runs under way end first: the owed indexes and the close then use the connection
    // alone.
    AwaitRuns();
    // This must come before the handle is replaced: BuildOwedIndex asks Current for the connection
    // and would find none afterwards, so the indexes would be skipped without a message.
    BuildOwedIndexes(GetOwedIndexes()->TakeAll());
    // Nothing is connected afterwards (a connection the server ended is another case).
    const Handle held = m_connection.Replace(nullptr);
    // The session object is shared, so disconnecting it closes it for other holders of the handle
    // as well.
    if (held && held->is_open())
        held->disconnect();
}

// Borrows the error reporting path to get a function onto the creator's thread. The text passed is
// a dummy that the wrapper ignores, so nothing is reported as an error.
void PgConnectionImpl::PostToCreator(std::function<void()> function) {
    ReportError(
        std::string(), [function = std::move(function)](const std::string&) { function(); }, true);
}

// Each statement has a transaction of its own, so one that fails is rolled back without undoing
// indexes built before it. It does not enter the gate, and libpqxx allows one transaction at a
// time on a connection, so no run may be using the session meanwhile. Without an open connection
// it returns quietly.
void PgConnectionImpl::BuildOwedIndex(const std::string& statement) {
    const Handle connection = Current();
    if (!connection || !connection->is_open())
        return;
    Transaction transaction(*connection);
    transaction.exec(statement);
    transaction.commit();
}

Platform::Threading::AsyncTask PgConnectionImpl::ExecuteAsync() {
    // A session the server ended says so, rather than that nothing was ever connected.
    const Handle held = Current();
    // Tells a closed session from a missing one: the closed one throws here, on the caller's
    // thread, while a missing one goes on as connected being false.
    if (held && !held->is_open()) {
        const RevealedText text(m_connectionString.GetRaw());
        throw std::runtime_error(ConnectionLostText(std::string(text.View()).c_str(), std::string_view()));
    }
    const bool connected = _abi_IsConnected();
    return m_gate->Post(GetWorker(), connected, [&] { return StartRun(connected); });
}

// Queues work that runs in one transaction. The work returns true to roll back and false to
// commit; an exception rolls back as well and reaches the error function.
void PgConnectionImpl::PostTransactedWork(const TransactedWork& work, const std::function<void()>& success,
                                          const std::function<void(std::string)>& error, bool postBack) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                "ZR::Database::impl::PgConnectionImpl::PostTransactedWork", SourceFile, __LINE__,
                                "Posting async transaction. From Thread ID [%d]", ThreadId());
    // The queued item owns a reference, so the connection object outlives callers that let go of
    // it before the item has run.
    Core::Ptr<PgConnectionImpl> self(this);
    std::function<bool()> item = [self, work] {
        constexpr const char* function =
            "ZR::Database::impl::PgConnectionImpl::PostTransactedWork::<lambda_1>::operator ()";
        // The session is looked up when the item runs and not when it is posted, so an item may be
        // queued before the connection is made.
        const Handle connection = self->Current();
        if (!connection)
            throw std::runtime_error("Not connected to the database!");
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, SourceFile, __LINE__,
                                    "Transaction Begin. From Thread ID [%d]", ThreadId());
        self->RunStatement(connection, [&] {
            // A pqxx transaction destroyed without a commit is aborted. Both a requested rollback
            // and an exception rely on that, so there is no explicit abort.
            Transaction transaction(*connection);
            const bool rollBack = work(*connection, transaction);
            // A cancel the server met between two statements stops the item all the same.
            if (self->m_gate->WasCancelled())
                throw std::runtime_error(CancelledText);
            if (!rollBack) {
                Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, SourceFile, __LINE__,
                                            "Transaction Commit. From Thread ID [%d]", ThreadId());
                transaction.commit();
            }
        });
        // Failure leaves the item as an exception, so reaching this point means success, a
        // requested rollback included.
        return true;
    };
    PostItem("Posting async transaction. From Thread ID [%d]", MakeWorkItem(
                                                                   std::move(item), success,
                                                                   [error](const std::string& text) {
                                                                       if (error)
                                                                           error(text);
                                                                   },
                                                                   postBack));
}

// Queues work whose statements take effect one by one, outside a transaction block. It differs
// from PostTransactedWork in that a later failure does not undo earlier statements.
void PgConnectionImpl::PostUntransactedWork(const UntransactedWork& work, const std::function<void()>& success,
                                            const std::function<void(std::string)>& error, bool postBack) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                "ZR::Database::impl::PgConnectionImpl::PostUntransactedWork", SourceFile, __LINE__,
                                "Posting new work item. From Thread ID [%d]", ThreadId());
    Core::Ptr<PgConnectionImpl> self(this);
    std::function<bool()> item = [self, work] {
        constexpr const char* function =
            "ZR::Database::impl::PgConnectionImpl::PostUntransactedWork::<lambda_1>::operator ()";
        const Handle connection = self->Current();
        if (!connection)
            throw std::runtime_error("Not connected to the database!");
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, SourceFile, __LINE__,
                                    "Work Begin. From Thread ID [%d]", ThreadId());
        self->RunStatement(connection, [&] {
            pqxx::nontransaction transaction(*connection);
            // Returning true skips the closing commit but undoes nothing, since a nontransaction
            // sends no BEGIN and the statements have already taken effect.
            if (!work(*connection, transaction)) {
                Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, SourceFile, __LINE__,
                                            "Work Commit. From Thread ID [%d]", ThreadId());
                transaction.commit();
            }
        });
        return true;
    };
    PostItem("Posting new work item. From Thread ID [%d]", MakeWorkItem(
                                                               std::move(item), success,
                                                               [error](const std::string& text) {
                                                                   if (error)
                                                                       error(text);
                                                               },
                                                               postBack));
}

// Queues a query whose rows become the result of the returned context. The item captures copies of
// the text, the type table handle and the context, so the arguments need not outlive this call.
// Nothing is sent until the queue is run.
TransactionContext PgConnectionImpl::QueueAsync(const std::string& name, const std::string& sql,
                                                ::Data::Variant userValue, ResultCallback callback) {
    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    (void)name;
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = m_types;
    PostUntransactedWork(
        [sql, types, context](PgSession&, pqxx::nontransaction& work) {
            ::Data::Table table = Helpers::ExecuteQuery(sql, types, &work);
            context->SetResult(::Data::Variant(table.GetInterface()));
            return false;
        },
        // A task gets its result on the worker, before the run that completes it ends;
        // a callback is called on the caller's thread.
        transaction.Success, transaction.Error, !transaction.Attachment->IsExpected());
    return transaction;
}

TransactionContext PgConnectionImpl::QueueBoundAsync(const std::string& name, const std::string& sql,
                                                     const std::vector<Helpers::QueryParameter>& parameters,
                                                     ::Data::Variant userValue, ResultCallback callback) {
    (void)name;
    // Every variable must have its value before anything is queued.
    for (const Helpers::QueryParameter& parameter : parameters)
        if (parameter.Value.GetType() == ::Data::Structures::ValueType::Invalid)
            throw std::runtime_error("Parameter '" + parameter.Variable + "' value is not set!");
    // Parameter 1 becomes $1, parameter 2 becomes $2, and so on. The server matches values by that
    // number, so the values collected below have to keep the order of parameters.
    const std::string text =
        Helpers::ReplaceParameters(sql, parameters, [](std::size_t number) { return "$" + std::to_string(number); });
    // The values become texts that the item owns, on the caller's thread. A Null, true and 42 turn
    // into no text, "1" and "42".
    std::vector<std::optional<std::string>> values;
    values.reserve(parameters.size());
    for (const Helpers::QueryParameter& parameter : parameters)
        values.push_back(BoundText(parameter.Value));

    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = m_types;
    PostUntransactedWork(
        [text, values, types, context](PgSession&, pqxx::nontransaction& work) {
            // The pointers are made inside the item because they must point into its own copy of
            // values; pointers taken outside would dangle once QueueBoundAsync returned.
            std::vector<const char*> pointers;
            pointers.reserve(values.size());
            for (const std::optional<std::string>& value : values)
                pointers.push_back(value ? value->c_str() : nullptr);
            // The values travel apart from the statement text, so quotes or backslashes in them
            // need no escaping. A null pointer arrives as NULL.
            const pqxx::result result = work.exec_params(text, pqxx::prepare::make_dynamic_params(pointers));
            ::Data::Table table = Helpers::ResultToTable(result, types);
            context->SetResult(::Data::Variant(table.GetInterface()));
            return false;
        },
        // A task gets its result on the worker, before the run that completes it ends;
        // a callback is called on the caller's thread.
        transaction.Success, transaction.Error, !transaction.Attachment->IsExpected());
    return transaction;
}

// Runs a table action in one transaction, on a table made either from given rows or from facts
// gathered earlier. The two database objects are not used here.
void PgConnectionImpl::PostTransaction(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                                       const TransactionSource& source, TableAction action,
                                       const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = m_types;
    PostTransactedWork(
        [source, types, context, action](PgSession& connection, Transaction& work) {
            Core::Ptr<PgDbTableImpl> table;
            // Given rows take precedence, and the facts are then not looked at. Without rows, a
            // failure met while gathering the facts is thrown inside the item, so it arrives
            // through the transaction's error function like a failed statement.
            if (source.Rows) {
                table = Core::MakeObject<PgDbTableImpl>(types, ::Data::Table(source.Rows), source.Schema, &connection,
                                                        &work, nullptr);
            } else {
                if (!source.Facts.Failure.empty())
                    throw std::runtime_error(source.Facts.Failure);
                table = Core::MakeObject<PgDbTableImpl>(types, source.Facts.Info, &connection, &work, nullptr);
            }
            // The table holds raw pointers to the connection and the transaction, which end with
            // this item, so the action must not keep it.
            action(table.GetRaw());
            // Runs after the action and before the commit, so whatever it sends belongs to the
            // same transaction. If it throws, the action's own statements are rolled back too.
            table->ExecuteBatch();
            // An empty error code stands for success. It is set before the commit, so a commit
            // that fails is known from the error function and not from this result.
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return false;
        },
        transaction.Success, transaction.Error, false);
}

// Like PostTransaction but for reading: the table gets the nontransaction as its last argument and
// no transaction, and whatever read returns becomes the result.
void PgConnectionImpl::PostTableRead(const ZR::Interfaces::IDatabaseObject*, const TableFacts& facts, TableRead read,
                                     const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    const PgTypes types = m_types;
    PostUntransactedWork(
        [facts, read, types, context](PgSession& connection, pqxx::nontransaction& work) {
            if (!facts.Failure.empty())
                throw std::runtime_error(facts.Failure);
            Core::Ptr<PgDbTableImpl> table =
                Core::MakeObject<PgDbTableImpl>(types, facts.Info, &connection, nullptr, &work);
            context->SetResult(read(*table));
            return false;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl
