/*
 * Turns connection calls into work items that run against the service client from the connection's
 * queue. QueueAsync sends one SQL text, PostTransaction collects an action's statements in a
 * RemoteDbTableImpl and sends them together, and PostTableRead lets a callback read through such a
 * table; all three go through PostWork. What is needed from database objects is worked out before
 * queuing and captured by the item. An item puts its result into the transaction's task context,
 * while the success and error callbacks travel with it to the queue.
 */
#include <ZR/Database/Remote/Internal/RemoteConnectionImpl.h>

#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Remote/Internal/RemoteDbTableImpl.h>
#include <ZR/Database/Remote/Internal/RemoteQuery.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <ZR/Api/Database/DatabaseObject.h>

#include <Core/TypeName.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <stdexcept>
#include <utility>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/RemoteConnection";

using Services = ZR::Api::Services::DirectDatabaseAccessServices;
using ZR::Api::Services::DdaStatement;

int ThreadId() noexcept { return static_cast<int>(ZRSystem_GetCurrentThreadId()); }

using TableFacts = ConnectionBaseImpl::TableFacts;

// The server database and its kind of a schema or table object.
struct Target {
    std::string Name;
    DatabaseType Type = DatabaseType::Unknown;
};

// An object that names no database takes the fallback: with the fallback "main", an object naming
// "sales" gives "sales" and a nameless one gives "main". The type comes from the object's
// information in both cases.
Target TargetOf(const ZR::Interfaces::IDatabaseObject* object, const std::string& fallbackName) {
    const Helpers::DatabaseInfo info = Helpers::GetDatabaseInfo(ZR::Api::Database::DatabaseObject(object));
    return Target{info.Name.empty() ? fallbackName : info.Name, info.Type};
}

// The names of the table's columns whose catalogue type is a date-time; a column whose type
// does not resolve is left out, as its cells are read as they come.
std::vector<std::string> DateTimeColumnsOf(const ZR::Interfaces::IDatabaseObject* tableObject) {
    std::vector<std::string> names;
    // Without a table object there are no column types to consult, so the list stays empty and no
    // cell is converted.
    if (tableObject == nullptr || tableObject->GetType() != ObjectKindTable)
        return names;
    const ZR::Api::Database::DatabaseObject table(const_cast<ZR::Interfaces::IDatabaseObject*>(tableObject));
    const std::uint64_t count = table.GetChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        // The try block sits inside the loop, so a column that throws costs only itself and the
        // later ones are still examined.
        try {
            const ZR::Api::Database::DatabaseObject column = table.GetChild(static_cast<std::int32_t>(i));
            if (column.IsEmpty() || column.GetType() != ObjectKindColumn)
                continue;
            if (Helpers::ResolveColumnType(column) ==
                static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime))
                names.push_back(column.GetProperty(PropertyColumnName));
        } catch (const std::exception&) {
        }
    }
    return names;
}

Core::Ptr<RemoteDbTableImpl> TableFor(const Target& target, const TableFacts& facts, const Services& client,
                                      const std::vector<std::string>& dateTimeColumns = {}) {
    // A failure noted while the facts were gathered is thrown here, inside the work item, and not
    // at the caller who posted it.
    if (!facts.Failure.empty())
        throw std::runtime_error(facts.Failure);
    Core::Ptr<RemoteDbTableImpl> table =
        Core::MakeObject<RemoteDbTableImpl>(target.Type, facts.Info, client, target.Name, dateTimeColumns);
    if (table.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<RemoteDbTableImpl>());
    return table;
}

// A GeoPackage file is an SQLite database, so both kinds get the same transaction framing.
bool IsSqliteKind(DatabaseType type) { return type == DatabaseType::SQLite || type == DatabaseType::Geopackage; }

} // namespace

RemoteConnectionImpl::RemoteConnectionImpl(Client client, std::string databaseName, bool queryMode)
    : m_client(std::move(client)), m_databaseName(std::move(databaseName)), m_queryMode(queryMode) {
    ObtainWorker();
}

// An empty database name means that QueueAsync has no default to offer: the service then gets the
// name given with the call, even if that is empty too.
RemoteConnectionImpl::RemoteConnectionImpl(Client client, bool queryMode)
    : RemoteConnectionImpl(std::move(client), std::string(), queryMode) {}

RemoteConnectionImpl::~RemoteConnectionImpl() {
    // Pending items are dropped before the client is released.
    GetQueue().Clear();
    m_client = Client();
}

void RemoteConnectionImpl::_abi_Connect() {}

void RemoteConnectionImpl::_abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) {
    // The caller must pass an empty slot; a null or already filled one is left untouched.
    // Otherwise the slot receives a task that has already finished with true.
    if (task == nullptr || *task != nullptr)
        return;
    Platform::Threading::AsyncTask::FromResult(::Data::Variant(true)).MoveTo(task);
}

bool RemoteConnectionImpl::_abi_IsConnected() { return !m_client.IsEmpty(); }

// Leaves the client in place, so the connection still counts as connected afterwards.
void RemoteConnectionImpl::_abi_Disconnect() {}

Platform::Threading::AsyncTask RemoteConnectionImpl::ExecuteAsync() {
    if (!_abi_IsConnected()) {
        Platform::Logger::Fatal("ZR::Database::impl::RemoteConnectionImpl::ExecuteAsync", SourceFile, __LINE__,
                                "Not connected to the database!");
    }
    return StartRun(true);
}

void RemoteConnectionImpl::PostWork(const Work& work, const std::function<void()>& onSuccess,
                                    const std::function<void(std::string)>& onError) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::RemoteConnectionImpl::PostWork",
                                SourceFile, __LINE__, "Posting async transaction. From Thread ID [%d]", ThreadId());
    // The item holds a reference to the connection, which keeps it and its client alive even if
    // the caller lets go before the worker gets here.
    Core::Ptr<RemoteConnectionImpl> self(this);
    std::function<bool()> item = [self, work] {
        // An empty work function fails when the item runs, not when it is posted.
        if (!work)
            throw std::bad_function_call();
        // The work's own return value is not passed on: the item reports true whenever the work
        // returns without throwing.
        work(Services(self->m_client));
        return true;
    };
    std::function<void(const std::string&)> error;
    // Wrapped only when set, because a lambda around an empty function would itself count as set
    // and throw once called.
    if (onError)
        error = [onError](const std::string& text) { onError(text); };
    GetQueue().Push(MakeWorkItem(std::move(item), onSuccess, std::move(error), false));
}

TransactionContext RemoteConnectionImpl::QueueAsync(const std::string& name, const std::string& sql,
                                                    ::Data::Variant userValue, ResultCallback callback) {
    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    const std::string database = name.empty() ? m_databaseName : name;
    const bool read = m_queryMode;
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [sql, database, read, context](Services client) {
            // "Result" is the name under which the statement's rows are looked up in the answer
            // image below.
            const std::vector<DdaStatement> sent{DdaStatement{sql, "Result"}};
            const Platform::Threading::AsyncTask request =
                read ? client.ExecuteReadQueriesAsync(database, sent) : client.ExecuteWriteQueriesAsync(database, sent);
            const AnswerImage image = AnswerImage::FromTask(request);
            // Checked before the table is looked up; otherwise a failed statement would look like
            // one that returned no rows.
            Helpers::HandleErrors(database, image.GetHandle(), sent);
            ::Data::Table table;
            // A statement without rows leaves no table "Result": an empty one stands for it.
            if (image.GetHandle().GetConnection()->ContainsTable("Result"))
                table = Helpers::ExecuteQuery("SELECT * FROM Result", image.GetHandle(), true);
            table.GetInterface()->SetName("Result", nullptr);
            context->SetResult(::Data::Variant(table.GetInterface()));
            return true;
        },
        transaction.Success, transaction.Error);
    return transaction;
}

void RemoteConnectionImpl::PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                                           const ZR::Interfaces::IDatabaseObject* tableObject,
                                           const TransactionSource& source, TableAction action,
                                           const TransactionContext& transaction) {
    // The table object decides first, then its parent. With neither, the type stays Unknown and
    // the batch is sent without framing.
    const Target target = tableObject != nullptr ? TargetOf(tableObject, m_databaseName)
                          : parent != nullptr    ? TargetOf(parent, m_databaseName)
                                                 : Target{m_databaseName, DatabaseType::Unknown};
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [source, target, context, action](Services client) {
            // Rows supplied by the source are wrapped as they are, with the source's schema;
            // without them the table is built from the gathered facts, which may throw.
            Core::Ptr<RemoteDbTableImpl> table =
                source.Rows ? Core::MakeObject<RemoteDbTableImpl>(target.Type, ::Data::Table(source.Rows),
                                                                  source.Schema, client, target.Name)
                            : TableFor(target, source.Facts, client);
            const bool framed = IsSqliteKind(target.Type);
            // Pushed before the action runs because statements are sent in the order they were
            // added. An action that adds two statements makes a batch of four on the SQLite kinds
            // and of two elsewhere. If the action throws, the ExecuteBatch call below is not
            // reached.
            if (framed)
                table->GetStatements().push_back(DdaStatement{"BEGIN TRANSACTION;", ""});
            if (!action)
                throw std::bad_function_call();
            action(table.GetRaw());
            if (framed)
                table->GetStatements().push_back(DdaStatement{"COMMIT;", ""});
            table->ExecuteBatch();
            // A write has no rows to hand back, so the result is made from an empty error code
            // pointer.
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return true;
        },
        transaction.Success, transaction.Error);
}

// The object names its database before anything is queued.
void RemoteConnectionImpl::CheckReadTable(const ZR::Interfaces::IDatabaseObject* tableObject) {
    // The target is discarded here; PostTableRead works it out again.
    TargetOf(tableObject, m_databaseName);
}

void RemoteConnectionImpl::PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts,
                                         TableRead read, const TransactionContext& transaction) {
    // Target and date-time columns are taken from the object now, since the item does not capture
    // the object itself.
    const Target target = TargetOf(tableObject, m_databaseName);
    const std::vector<std::string> dateTimeColumns = DateTimeColumnsOf(tableObject);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [target, facts, dateTimeColumns, read, context](Services client) {
            // The table is held by a temporary for this one statement, so a callback that needs it
            // longer must take its own reference.
            context->SetResult(read(*TableFor(target, facts, client, dateTimeColumns)));
            return true;
        },
        transaction.Success, transaction.Error);
}

} // namespace ZR::Database::impl
