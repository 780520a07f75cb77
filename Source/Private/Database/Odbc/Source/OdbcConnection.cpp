/*
 * Runs work on an ODBC connection and builds a database's object tree from the driver's catalogue
 * listings. Queries, table writes and table reads all pass through PostUntransactedWork, which
 * wraps each in a transaction between the gate's Enter and Leave. The connection handle is shared:
 * connecting swaps in a new one, while a running item keeps the one it started with. RefreshAsync
 * first tests the data source, then lets ReadCatalogue fill the tree on one worker, from
 * catalogues down to primary keys, as each step looks up what the earlier ones made.
 */
#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcDatabaseImpl.h>

#include <Core/StringFunctions.h>
#include <ZR/Database/ConnectionContextImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Odbc/Internal/OdbcDbTableImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcQuery.h>
#include <ZR/Database/Odbc/Internal/OdbcTypes.h>
#include <ZR/Database/Odbc/OdbcDialect.h>
#include <ZR/Database/RevealedText.h>

#include <Core/LogRecord.h>
#include <Data/String.h>
#include <Platform/Http/Url.h>
#include <Platform/Logger.h>
#include <Platform/Threading/Threading.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = __FILE__;

bool IsLocalServer(std::string_view server) {
    // An empty name counts as local, which is the case of a connection string that names a data
    // source and no server. The rfind call with position 0 is a prefix test, so "(localdb)\name"
    // matches too.
    const std::string lower = Core::ToLower(server);
    return lower.empty() || lower == "." || lower == "(local)" || lower.rfind("(localdb)", 0) == 0 ||
           Platform::Network::IsLoopbackHost(lower);
}

// The host of a server value: "tcp:host,port", "host\instance", "[::1]:port".
std::string HostOf(std::string_view value) {
    // At most one protocol prefix is removed, in any letter case. "tcp:db1,1433" becomes
    // "db1,1433" here and "db1" at the end.
    for (const char* prefix : {"tcp:", "np:", "lpc:", "admin:"})
        if (Core::ToLower(value.substr(0, std::char_traits<char>::length(prefix))) == prefix) {
            value.remove_prefix(std::char_traits<char>::length(prefix));
            break;
        }
    // An IPv6 address contains colons itself, so it is taken from between its brackets:
    // "[::1]:5432" gives "::1". If the closing bracket is missing, the rest of the value is taken.
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        return std::string(value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // A comma starts the port and a backslash the instance, so "db1\sales" gives "db1". With
    // neither, the whole value is the host.
    return std::string(value.substr(0, value.find_first_of(",\\")));
}

// The plain text of the connection string in UTF-16, wiped when it goes.
class ConnectionText {
public:
    // Converted here, so that no other copy of the plain text is made on the way.
    explicit ConnectionText(std::string_view plain) : m_text(nanodbc::to_utf16(plain)) {}
    // Copying is off, so the text stays in the one buffer that the destructor overwrites.
    ConnectionText(const ConnectionText&) = delete;
    ConnectionText& operator=(const ConnectionText&) = delete;
    ~ConnectionText() { std::fill(m_text.begin(), m_text.end(), u'\0'); }
    const nanodbc::string& Get() const noexcept { return m_text; }

private:
    nanodbc::string m_text;
};

using TableFacts = ConnectionBaseImpl::TableFacts;

// The opened connection once its system is one of the dialects' and its session is set;
// another system is refused, its connection closed.
nanodbc::connection OpenSession(nanodbc::connection connection) {
    try {
        // RequireOdbcDialect is evaluated first and throws for another system, so no session
        // setting reaches a server of unknown kind.
        StartOdbcSession(connection, RequireOdbcDialect(connection));
    } catch (...) {
        // The driver may already have dropped the connection when the failure came, hence the test
        // before disconnecting. The original exception goes on to the caller.
        if (connection.connected())
            connection.disconnect();
        throw;
    }
    return connection;
}

std::function<void(const std::string&)> ErrorAction(const std::function<void(std::string)>& onError) {
    // Callers may leave out the error function; the failure of the item then passes without a
    // call.
    return [onError](const std::string& text) {
        if (onError)
            onError(text);
    };
}

} // namespace

OdbcConnector DefaultOdbcConnector() {
    // The 0 is nanodbc's timeout in seconds and means that none is set.
    return [](const nanodbc::string& connectionString) { return nanodbc::connection(connectionString, 0); };
}

namespace {

// Each key (lower case, trimmed) and value of an ODBC connection string, braced values
// unbraced.
template <class Visit>
void ForEachOdbcSetting(std::string_view connectionString, const Visit& visit) {
    // For "Server=db1;Database={a;b}}c};Port=5" the visitor gets server with db1, database with
    // a;b}c, and port with 5. A key given twice is visited twice, so visitors that assign keep the
    // later value.
    std::size_t at = 0;
    while (at < connectionString.size()) {
        // A last piece without an equals sign is no setting and ends the walk.
        const std::size_t equals = connectionString.find('=', at);
        if (equals == std::string_view::npos)
            break;
        const std::string key = Core::Trim(Core::ToLower(connectionString.substr(at, equals - at)), " ");
        std::string value;
        std::size_t end = equals + 1;
        if (end < connectionString.size() && connectionString[end] == '{') {
            // A braced value runs to its closing brace; "}}" stands for one brace.
            for (++end; end < connectionString.size(); ++end) {
                // Two closing braces in a row give one brace of the value, and the loop goes on; a
                // single one ends the value. Semicolons in between are ordinary characters, which
                // is why the value cannot simply be cut at the next semicolon.
                if (connectionString[end] == '}') {
                    if (end + 1 < connectionString.size() && connectionString[end + 1] == '}') {
                        value += '}';
                        ++end;
                        continue;
                    }
                    ++end;
                    break;
                }
                value += connectionString[end];
            }
            // Whatever stands between the closing brace and the next semicolon is skipped. If the
            // brace was never closed, end is the length of the text, the search finds nothing and
            // the walk stops after this setting.
            end = connectionString.find(';', end);
        } else {
            end = connectionString.find(';', end);
            value = std::string(connectionString.substr(
                equals + 1, end == std::string_view::npos ? std::string_view::npos : end - equals - 1));
            // Blanks around a plain value are dropped; those inside braces are kept as part of the
            // value.
            value = Core::Trim(value, " ");
        }
        visit(key, value);
        at = end == std::string_view::npos ? connectionString.size() : end + 1;
    }
}

// Whether a failure says that the session is gone: a communication failure (class 08)
// or the server ending the session (57P01 to 57P03).
bool IsLostConnection(const nanodbc::database_error& error) {
    // Compares the start of the SQLSTATE: "08S01" is a lost connection, while "HY008", a cancelled
    // statement, is not and keeps the driver's own text.
    const std::string state = error.state();
    return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
}

} // namespace

bool IsUnverifiedOdbcServer(std::string_view connectionString, std::string& server, std::string& setting) {
    std::string host;
    bool unchecked = false;
    // The setting is written with a fixed key and the caller's value, ready for the log. If both
    // settings turn the check off, the one that stands later in the string is reported.
    ForEachOdbcSetting(connectionString, [&](const std::string& key, const std::string& value) {
        const std::string lowerValue = Core::ToLower(value);
        if (key == "server" || key == "servername" || key == "address" || key == "addr")
            host = HostOf(value);
        else if (key == "trustservercertificate" && (lowerValue == "yes" || lowerValue == "true")) {
            unchecked = true;
            setting = "TrustServerCertificate=" + value;
        } else if (key == "encrypt" && (lowerValue == "no" || lowerValue == "false" || lowerValue == "optional")) {
            unchecked = true;
            setting = "Encrypt=" + value;
        }
    });
    // The server is filled only when the answer is true, but the setting may be filled even when
    // it is false. Callers should read both only after a true result.
    if (!unchecked || IsLocalServer(host))
        return false;
    server = host;
    return true;
}

std::string OdbcConnectionLostText(std::string_view connectionString, std::string_view reason) {
    std::string server;
    std::string port;
    std::string database;
    std::string source;
    // Only the keys listed here are picked up, so a user name or password in the string cannot
    // reach the message through this function.
    ForEachOdbcSetting(connectionString, [&](const std::string& key, const std::string& value) {
        if (key == "server" || key == "servername" || key == "address" || key == "addr" || key == "host")
            server = value;
        else if (key == "port")
            port = value;
        else if (key == "database" || key == "initial catalog")
            database = value;
        else if (key == "dsn")
            source = value;
    });
    // Server db1 with port 5432 reads "db1:5432". With a data source and no server, the words "of
    // data source ..." take the server's place in the sentence; with neither, the server stays
    // empty.
    if (!server.empty() && !port.empty())
        server += ":" + port;
    else if (server.empty() && !source.empty())
        server = "of data source " + source;
    return Helpers::ConnectionLostText(server, database, reason);
}

// The gate gets its two actions on a connection as functions, since it is a template that works
// with any handle type.
OdbcConnectionImpl::OdbcConnectionImpl(Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                       OdbcConnector connector)
    : m_connectionString(std::move(connectionString)), m_connector(std::move(connector)),
      m_gate(std::make_shared<StatementGate<Handle>>([](const Handle& connection) { connection->cancel(); },
                                                     [](const Handle& connection) { connection->resume(); })) {}

OdbcConnectionImpl::~OdbcConnectionImpl() {
    // The session may have been closed by _abi_Disconnect already, so the function asks before it
    // disconnects.
    CloseAtLastRelease(m_connection, [](nanodbc::connection& session) {
        if (session.connected())
            session.disconnect();
    });
}

OdbcConnectionImpl::Handle OdbcConnectionImpl::Open() const {
    // The plain text lives only as long as this call; the member keeps the secured string.
    const RevealedText text(m_connectionString.GetRaw());
    std::string server;
    std::string setting;
    // Only the server and the one setting go to the log, never the connection string. The warning
    // does not stop the connection from being opened.
    if (IsUnverifiedOdbcServer(text.View(), server, setting))
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "ZR::Database::impl::OdbcConnectionImpl::Connect",
                                    SourceFile, __LINE__, "The certificate of ODBC server %s is not verified (%s)",
                                    server.c_str(), setting.c_str());
    const ConnectionText wide(text.View());
    if (!m_connector)
        throw std::bad_function_call();
    // The new connection is returned and not stored, so a failure on the way leaves the current
    // one in place.
    return std::make_shared<nanodbc::connection>(OpenSession(m_connector(wide.Get())));
}

void OdbcConnectionImpl::_abi_Connect() {
    // Connecting twice is harmless: an open connection is kept and no second one is made.
    if (_abi_IsConnected())
        return;
    ObtainWorker();
    // Open runs on the calling thread and blocks it. The handle returned by Replace is held to the
    // end of the function, so it is released after the swap is complete.
    Handle replaced = m_connection.Replace(Open());
}

// Opens on the worker and stores on the creator's thread. Unlike _abi_Connect it does not ask
// whether a connection is open; each call opens a new one and replaces the old.
void OdbcConnectionImpl::_abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) {
    ObtainWorker();
    if (GetWorker().IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<Platform::Threading::impl::ThreadWorker>());
    // The task completes on this thread, once the opened connection is in place, so a
    // wait that runs posted functions returns with the outcome settled.
    auto made = Core::MakeObject<Platform::Threading::impl::AsyncTaskImpl>();
    const Core::Ptr<Platform::Interfaces::IAsyncTask> outer(made.GetRaw());
    Core::Ptr<OdbcConnectionImpl> self(this);
    // The worker hands its reference on to the creator's side: the last release is never its.
    GetWorker()->PostVoid([self, outer]() mutable {
        constexpr const char* function = "ZR::Database::impl::OdbcConnectionImpl::_abi_ConnectAsync::<lambda_1>::"
                                         "operator ()";
        // This reference is taken before self is moved into the posted function, because
        // PostToCreator is still called through it. After that call the posted function holds the
        // reference that counts, so the worker returns without touching the object again.
        OdbcConnectionImpl& connection = *self;
        try {
            Handle opened = connection.Open();
            connection.PostToCreator([self = std::move(self), outer, opened] {
                // The connection is stored before the task completes, so whoever waits for the
                // task finds it connected.
                Handle replaced = self->m_connection.Replace(opened);
                Platform::Threading::Complete(outer, ::Data::Variant(true));
            });
            return;
        } catch (const nanodbc::database_error& e) {
            // The task completes with false and not with an error, so the driver's reason is found
            // in the log alone.
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Exception: %s",
                                        e.what());
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Exception: %s",
                                        e.what());
        }
        Platform::Logger::LogStackTrace();
        // The failure also travels to the creator's thread and takes self with it, as the success
        // does. The connection held before stays in use.
        connection.PostToCreator(
            [self = std::move(self), outer] { Platform::Threading::Complete(outer, ::Data::Variant(false)); });
    });
    // The task is handed out only into an empty slot; a null pointer or an occupied slot is left
    // alone, and the connecting goes on all the same.
    if (task != nullptr && *task == nullptr) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> handed = outer;
        handed.MoveTo(task);
    }
}

bool OdbcConnectionImpl::_abi_IsConnected() {
    // The local handle keeps the connection alive during the question, even if another thread
    // replaces it meanwhile.
    const Handle held = m_connection.Get();
    return held && held->connected();
}

void OdbcConnectionImpl::_abi_Disconnect() {
    // The runs under way end first: the owed indexes and the disconnect then use the
    // connection alone.
    AwaitRuns();
    // The owed indexes need an open connection, so they are built before the disconnect. TakeAll
    // hands over the collected statements for this one pass.
    BuildOwedIndexes(GetOwedIndexes()->TakeAll());
    const Handle held = m_connection.Get();
    if (held && held->connected())
        held->disconnect();
}

void OdbcConnectionImpl::BuildOwedIndex(const std::string& statement) {
    const Handle connection = m_connection.Get();
    // Without an open connection the index is passed over silently, so disconnecting an
    // unconnected object does not fail here.
    if (!connection || !connection->connected())
        return;
    // One statement: the driver's own transaction of it.
    nanodbc::execute(*connection, ::Data::ToUtf16(statement), 1, 0).drain();
}

void OdbcConnectionImpl::PostToCreator(std::function<void()> function) {
    // Borrows the path for error reports, with an empty text that the function ignores; the true
    // asks for the call on the creator's thread.
    ReportError(
        std::string(), [function = std::move(function)](const std::string&) { function(); }, true);
}

Platform::Threading::AsyncTask OdbcConnectionImpl::ExecuteAsync() {
    // The state is read once, so the gate and StartRun decide on the same answer even if the
    // connection drops in between. The function refers to this local variable, so Post has to call
    // it before it returns.
    const bool connected = _abi_IsConnected();
    return m_gate->Post(GetWorker(), connected, [&] { return StartRun(connected); });
}

std::function<void()> OdbcConnectionImpl::StatementCanceller() const { return m_gate->Canceller(); }

void OdbcConnectionImpl::PostUntransactedWork(const Work& work, const std::function<void()>& onSuccess,
                                              const std::function<void(std::string)>& onError, bool postToCaller) {
    // The item holds a reference to the connection object, which therefore outlives all its queued
    // work.
    Core::Ptr<OdbcConnectionImpl> self(this);
    std::function<bool()> item = [self, work] {
        // The item keeps the connection it started with, whatever connects meanwhile.
        const Handle connection = self->m_connection.Get();
        // The check happens when the item runs, not when it is posted, so work may be queued
        // before the connection is made. The failure then goes to the item's error function.
        if (!connection)
            throw std::runtime_error("Not connected to the database!");
        if (!work)
            throw std::bad_function_call();
        // Nothing of a failed item stays: the transaction rolls back unless committed.
        self->m_gate->Enter(connection);
        // Leave has to follow Enter on every way out, including exceptions. The guard stands
        // outside the try block, so the transaction inside has already committed or rolled back
        // when Leave is called.
        struct Leaving {
            StatementGate<Handle>& Gate;
            ~Leaving() { Gate.Leave(); }
        } leaving{*self->m_gate};
        try {
            // nanodbc turns autocommit off for the life of this object and rolls back in its
            // destructor unless commit was called.
            nanodbc::transaction transaction(*connection);
            // The returned bool is not looked at: work that returns false is still committed. Only
            // an exception makes the item roll back.
            work(*connection);
            // A cancel that met no statement running stops the item all the same.
            if (self->m_gate->WasCancelled())
                throw std::runtime_error("HY008 (0): Operation canceled");
            transaction.commit();
        } catch (const nanodbc::database_error& e) {
            // Errors of the statement itself, such as a constraint that is broken, pass on
            // unchanged. A lost session is reported by server and database, for which the
            // connection string is revealed just at this point.
            if (!IsLostConnection(e))
                throw;
            const RevealedText text(self->m_connectionString.GetRaw());
            throw std::runtime_error(OdbcConnectionLostText(text.View(), e.what()));
        }
        return true;
    };
    PostItem("Posting new work item. From Thread ID [%d]",
             MakeWorkItem(std::move(item), onSuccess, ErrorAction(onError), postToCaller));
}

TransactionContext OdbcConnectionImpl::QueueAsync(const std::string&, const std::string& sql, ::Data::Variant userValue,
                                                  ResultCallback callback) {
    // The name is not used here. The context made now is shared by the returned transaction and
    // the queued work, which is how the result gets back to the caller.
    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostUntransactedWork(
        [sql, context](nanodbc::connection& connection) {
            // The 0 sets no time limit, so a long statement runs until it ends or is cancelled
            // through the gate.
            nanodbc::statement statement(connection, ::Data::ToUtf16(sql), 0);
            ::Data::Table table = Helpers::ExecuteQuery(statement);
            // The result is set while the transaction is still open; if the commit then fails, the
            // item fails although a table is already in the context.
            context->SetResult(::Data::Variant(table.GetInterface()));
            return true;
        },
        transaction.Success, transaction.Error, false);
    return transaction;
}

void OdbcConnectionImpl::PostTransaction(const ZR::Interfaces::IDatabaseObject*, const ZR::Interfaces::IDatabaseObject*,
                                         const TransactionSource& source, TableAction action,
                                         const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostUntransactedWork(
        [source, context, action](nanodbc::connection& connection) {
            // The table object is made inside the item, on the connection that the item has locked
            // for its transaction, so its statements commit or roll back together.
            Core::Ptr<OdbcDbTableImpl> table;
            // With rows, the caller's table and schema are used. Without them the table is
            // described by the facts gathered earlier, and a failure recorded there is thrown
            // here, so that it reaches the transaction's error function like any other.
            if (source.Rows) {
                table = Core::MakeObject<OdbcDbTableImpl>(::Data::Table(source.Rows), source.Schema, connection);
            } else {
                if (!source.Facts.Failure.empty())
                    throw std::runtime_error(source.Facts.Failure);
                table = Core::MakeObject<OdbcDbTableImpl>(source.Facts.Info, connection);
            }
            if (!action)
                throw std::bad_function_call();
            action(table.GetRaw());
            // The action may only have collected statements; this call sends them. It must come
            // before the item returns, because the commit follows right after.
            table->ExecuteBatch();
            // A write has no rows to give back, so its result is an empty error code, which stands
            // for no error.
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return true;
        },
        transaction.Success, transaction.Error, false);
}

void OdbcConnectionImpl::PostTableRead(const ZR::Interfaces::IDatabaseObject*, const TableFacts& facts, TableRead read,
                                       const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostUntransactedWork(
        [facts, read, context](nanodbc::connection& connection) {
            // A failure while the facts were gathered is raised in the item, so the caller hears
            // of it in the same way as of a failed read.
            if (!facts.Failure.empty())
                throw std::runtime_error(facts.Failure);
            Core::Ptr<OdbcDbTableImpl> table = Core::MakeObject<OdbcDbTableImpl>(facts.Info, connection);
            // What the read function returns becomes the result of the transaction. No batch is
            // executed here, as reading leaves nothing to send.
            context->SetResult(read(*table));
            return true;
        },
        transaction.Success, transaction.Error, false);
}

// The database.

namespace {

std::string Text(nanodbc::result& row, std::int16_t column) {
    // Reading a NULL with get would throw in nanodbc, so NULL becomes the empty text. Drivers may
    // leave the catalogue or schema of a listing NULL.
    return row.is_null(column) ? std::string() : ::Data::ToUtf8(row.get<nanodbc::string>(column));
}

template <class T>
T Number(nanodbc::result& row, std::int16_t column) {
    // As with Text, NULL must not reach get. A NULL size therefore becomes 0, which ReadCatalogue
    // treats as unlimited.
    return row.is_null(column) ? T{} : row.get<T>(column);
}

std::string Key(const std::string& catalog, const std::string& schema) { return catalog + "." + schema; }
std::string Key(const std::string& catalog, const std::string& schema, const std::string& table) {
    // Tables are stored and looked up under this form, for example "sales.dbo.roads", so both
    // sides must build it here.
    return catalog + "." + schema + "." + table;
}

// One row of the column listing.
struct ColumnRecord {
    std::string Catalog;
    std::string Schema;
    std::string Table;
    std::string Column;
    std::int32_t Size = 0;
    std::int16_t SqlType = 0;
    // The place of the column in its table: 0 for ordinary columns, 1 for long types, 2 for those
    // of unlimited size.
    std::int32_t Rank = 0;
    std::string TypeName;
};

// SQL Server reports its geography and hierarchyid columns under the same type code as geometry,
// so the name has to decide. "geom", "Geometry" and "ogr_geometry" pass; a column named "shape"
// does not.
bool IsGeometryName(const std::string& name) {
    const std::string lower = Core::ToLower(name);
    return lower.rfind("geom", 0) == 0 || (lower.size() >= 8 && lower.rfind("ogr_geom", 0) == 0);
}

} // namespace

OdbcDatabaseImpl::OdbcDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                   OdbcConnector connector)
    : DatabaseImpl(std::move(name), std::move(connectionString)), m_connector(std::move(connector)) {}

Core::Ptr<OdbcConnectionImpl> OdbcDatabaseImpl::NewConnection() {
    // The connection is made but not opened. Being virtual, this is the place where a derived
    // class can supply another connection object.
    return Core::MakeObject<OdbcConnectionImpl>(GetConnectionStringPtr(), m_connector);
}

Core::Ptr<ZR::Interfaces::IConnection> OdbcDatabaseImpl::CreateConnection() {
    Core::Ptr<OdbcConnectionImpl> connection = NewConnection();
    return Core::Ptr<ZR::Interfaces::IConnection>(connection.GetRaw());
}

Platform::Threading::AsyncTaskWithResultValue<bool> OdbcDatabaseImpl::RefreshAsync() {
    // Proves that the data source can be reached; the work opens a connection of its own.
    Core::Ptr<ConnectionContextImpl> holder = Core::MakeObject<ConnectionContextImpl>(CreateConnection());
    // Stands after the test connection on purpose: if that throws, the tree of the last refresh is
    // still there.
    ClearObjects();
    // One refresh worker for the process, so refreshes run one after the other.
    static const Platform::Threading::ThreadWorker worker =
        Platform::Threading::ThreadWorkerManager::GetWorker(RefreshWorkerName);
    if (worker.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<Platform::Threading::impl::ThreadWorker>());
    // The work holds the database object, so it lives until the catalogue has been read even if
    // the caller lets go of it.
    Core::Ptr<OdbcDatabaseImpl> self(this);
    // The value true is reached only when ReadCatalogue returns; an exception in it leaves before
    // that.
    Platform::Threading::AsyncTask task = worker->PostValue([self] {
        self->ReadCatalogue();
        return ::Data::Variant(true);
    });
    return Platform::Threading::AsyncTaskWithResultValue<bool>(task);
}

void OdbcDatabaseImpl::ReadCatalogue() {
    // The function is called on the spot, so both plain forms of the connection string are gone
    // before the long reading of the catalogue starts.
    nanodbc::connection connection = [this] {
        const RevealedText text(GetConnectionStringPtr().GetRaw());
        const ConnectionText wide(text.View());
        if (!m_connector)
            throw std::bad_function_call();
        return OpenSession(m_connector(wide.Get()));
    }();
    const OdbcDialect dialect = RequireOdbcDialect(connection);
    nanodbc::catalog catalog(connection);

    // The map holds plain pointers for lookup only; the objects are owned by the tree they are
    // added to.
    std::unordered_map<std::string, OdbcObjectImpl*> catalogs;
    {
        nanodbc::result rows = catalog.list_catalogs();
        while (rows.next()) {
            const std::string name = Text(rows, 0);
            // A name listed twice gives one object.
            if (catalogs.count(name) != 0)
                continue;
            Core::Ptr<OdbcObjectImpl> made = NewObject(nullptr, name, name, ObjectKindCatalog);
            made->SetProperty("database_type", dialect == OdbcDialect::Postgres ? "Postgres" : "MSSQL");
            catalogs[name] = made.GetRaw();
            AddObject(made);
        }
    }

    std::unordered_map<std::string, OdbcObjectImpl*> schemas;
    {
        nanodbc::result rows = catalog.find_tables();
        while (rows.next()) {
            const std::string catalogName = Text(rows, 0);
            const std::string schemaName = Text(rows, 1);
            const std::string tableName = Text(rows, 2);
            const auto parent = catalogs.find(catalogName);
            // Tables of the schema "sys" are left out, and so are those of a catalogue that the
            // first listing did not name, since there is no parent to hang them on.
            if (schemaName == "sys" || parent == catalogs.end())
                continue;
            // The reference points into the map: a new key starts as nullptr and is filled below,
            // so a schema object is made when its first table appears. A schema without tables
            // does not show in the tree.
            OdbcObjectImpl*& schema = schemas[Key(catalogName, schemaName)];
            if (schema == nullptr) {
                Core::Ptr<OdbcObjectImpl> made = NewObject(parent->second, schemaName, schemaName, ObjectKindSchema);
                schema = made.GetRaw();
                parent->second->AddChild(made);
            }
            Core::Ptr<OdbcObjectImpl> table = NewObject(schema, tableName, tableName, ObjectKindTable);
            // Holds until a geometry column is found below, which changes it to "Spatial".
            table->SetProperty("table_data_type", "Table");
            schema->AddChild(table);
            // The index is what the column pass uses to find its table, so it has to be complete
            // before that pass begins.
            GetTableIndex()[Key(catalogName, schemaName, tableName)] = table;
        }
    }

    // The rows are collected first because the order of the columns depends on the whole listing.
    std::vector<ColumnRecord> records;
    {
        nanodbc::result rows = catalog.find_columns();
        while (rows.next()) {
            ColumnRecord record;
            record.Schema = Text(rows, 1);
            if (record.Schema == "sys")
                continue;
            record.Catalog = Text(rows, 0);
            record.Table = Text(rows, 2);
            record.Column = Text(rows, 3);
            // The positions count from 0 in the ODBC column listing: 6 is the column size, 13 the
            // SQL data type and 5 the type name.
            record.Size = Number<std::int32_t>(rows, 6);
            record.SqlType = Number<std::int16_t>(rows, 13);
            record.TypeName = Core::ToLower(Text(rows, 5));
            // psqlODBC lists booleans as text: their type is SQL_BIT, as the values read.
            if (dialect == OdbcDialect::Postgres && record.TypeName == "bool")
                record.SqlType = -7;
            // Its numerics hold digits past a double's: read as text (SQL_VARCHAR), as the
            // PostgreSQL kind reads them.
            if (dialect == OdbcDialect::Postgres && record.TypeName == "numeric")
                record.SqlType = 12;
            // The codes are ODBC's long types: -1 for long text, -10 for long Unicode text and -4
            // for long binary. Many drivers want such columns read after the others.
            record.Rank = record.SqlType == -1 || record.SqlType == -10 || record.SqlType == -4 ? 1 : 0;
            // Overrides the rank above: a long type with a size gets 1, and any type with size 0
            // gets 2. Columns ranked 0, 2, 0, 1 in the listing come out as 0, 0, 1, 2.
            if (record.Size == 0)
                record.Rank = 2;
            records.push_back(std::move(record));
        }
    }
    // Equal ranks keep the listing's order.
    std::stable_sort(records.begin(), records.end(),
                     [](const ColumnRecord& a, const ColumnRecord& b) { return a.Rank < b.Rank; });
    for (const ColumnRecord& record : records) {
        // A listing may name relations the table listing does not (a driver's
        // indexes, a table made between the two calls): their columns are passed over.
        const auto found = GetTableIndex().find(Key(record.Catalog, record.Schema, record.Table));
        if (found == GetTableIndex().end())
            continue;
        OdbcObjectImpl& table = *found->second.GetRaw();
        // The name stays plain for lookups, while the display text adds the type, as in "id
        // (Integer)".
        Core::Ptr<OdbcObjectImpl> column = NewObject(
            &table, record.Column, record.Column + " (" + OdbcTypeText(record.SqlType) + ")", ObjectKindColumn);
        column->SetProperty("column_name", record.Column);
        column->SetProperty("type", std::to_string(record.SqlType));
        column->SetProperty("user_type", OdbcTypeName(record.SqlType));
        // Set empty for every column first; the key pass at the end overwrites it for key columns.
        column->SetProperty("constraint_type", "");
        column->SetProperty("column_size", std::to_string(record.Size));
        // SQL Server's spatial columns are its user type -151; PostGIS's are of the type "geometry"
        // or "geography" (read and written as geometry, which the server casts).
        const bool geometry = dialect == OdbcDialect::Postgres
                                  ? record.TypeName == "geometry" || record.TypeName == "geography"
                                  : record.SqlType == -151 && IsGeometryName(record.Column);
        // One geometry column is enough to make the whole table spatial. The user type written
        // above is replaced, so readers see "geometry" and not the name of the driver's code.
        if (geometry) {
            table.SetProperty("table_data_type", "Spatial");
            column->SetProperty("user_type", "geometry");
        } else if (dialect == OdbcDialect::Postgres && (record.TypeName == "json" || record.TypeName == "jsonb")) {
            column->SetProperty("user_type", "json");
        }
        // Children are added in the sorted order, so each table lists its long and unlimited
        // columns last.
        table.AddChild(column);
    }

    for (const Core::Ptr<OdbcObjectImpl>& catalogObject : GetObjectList())
        for (const Core::Ptr<OdbcObjectImpl>& schema : catalogObject->GetChildren())
            for (const Core::Ptr<OdbcObjectImpl>& table : schema->GetChildren()) {
                // Asks the driver once per table, so this step grows with the number of tables. It
                // runs last because it marks column objects that must already exist.
                nanodbc::result keys =
                    catalog.find_primary_keys(::Data::ToUtf16(table->GetName()), ::Data::ToUtf16(schema->GetName()),
                                              ::Data::ToUtf16(catalogObject->GetName()));
                while (keys.next()) {
                    // Position 3, counted from 0, is the column name in ODBC's key listing. A key
                    // over two columns gives two rows, and each marks its own column.
                    const std::string name = Text(keys, 3);
                    for (const Core::Ptr<OdbcObjectImpl>& column : table->GetChildren())
                        if (column->GetType() == ObjectKindColumn && name == column->GetName()) {
                            column->SetProperty("constraint_type", "PRIMARY KEY");
                            break;
                        }
                }
            }
}

} // namespace ZR::Database::impl
