/*
 * Runs SQL, table transactions and table reads against one SQLite handle, as items of a work
 * queue. The queueing methods wrap their job in a lambda and pass it to PostWork, which pushes the
 * item; ExecuteAsync then starts a run of the queue through the statement gate. An item picks up
 * the handle when it runs, not when it is queued, so connecting or disconnecting in between
 * changes what it gets. While it works it has entered the gate, which lets a canceller interrupt
 * its statement. Results go into the transaction's context, and an item fails by throwing.
 */
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>

#include <ZR/Database/Sqlite/Internal/SqliteDbTableImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>
#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <ZR/Api/Database/DatabaseObject.h>

#include <Core/TypeName.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <sqlite3.h>

#include <stdexcept>
#include <string_view>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/SqliteConnection";
constexpr std::string_view SharedMemorySuffix = "?mode=memory&cache=shared";

using HandlePtr = Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>;

// The cast gives the log call an int, which is what its "%d" reads from the variable arguments.
int ThreadId() noexcept { return static_cast<int>(ZRSystem_GetCurrentThreadId()); }

using TableFacts = ConnectionBaseImpl::TableFacts;

// A table whose parent is a schema, whatever holds the schema.
void CheckTableInSchema(const ZR::Interfaces::IDatabaseObject* tableObject) {
    // A null object gives a null parent here, so the test below can check both without
    // dereferencing either. A missing object, a wrong kind and a wrong parent end in the same
    // error.
    const ZR::Interfaces::IDatabaseObject* parent = tableObject != nullptr ? tableObject->GetParent() : nullptr;
    if (tableObject == nullptr || tableObject->GetType() != ObjectKindTable || parent == nullptr ||
        parent->GetType() != ObjectKindSchema)
        throw std::runtime_error("tableObject is not of table type");
}

// A task-form caller waits for the run's task, which may finish before the completion
// action posted to the caller's thread has run: the result reaches that task here.
void PublishToTask(const Core::Ptr<Platform::Threading::impl::TaskContextImpl>& context,
                   const std::shared_ptr<TaskAttachment>& attachment) {
    // Without an attachment, or when no task is expected, the worker must not wait below, since
    // nobody may ever set the event.
    if (!attachment || !attachment->IsExpected())
        return;
    // The wait has no time limit, so whoever expects a task has to set the event in the end, even
    // when starting the run failed. That is why the task is still tested for afterwards: a set
    // event alone does not prove that there is one.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        context->GetEvent(), Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
    if (context->HasTask())
        context->UpdateTask();
}

// The same for a failed item: its error reaches the task before the run ends; the
// error action still follows for the callback form.
template <class Work>
void PublishingErrors(const Core::Ptr<Platform::Threading::impl::TaskContextImpl>& context,
                      const std::shared_ptr<TaskAttachment>& attachment, Work&& work) {
    // The text is kept so that publishing happens after the handlers have ended. What is thrown at
    // the end is a plain runtime_error with this text; the type of the first exception is lost.
    std::string failure;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Uncaught exception";
    }
    // The result must be set before publishing, because publishing passes on what the context
    // holds at that moment.
    context->SetResult(::Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, failure)));
    PublishToTask(context, attachment);
    throw std::runtime_error(failure);
}

Core::Ptr<SqliteDbTableImpl> TableFor(const ZR::Data::SQLite::SQLite& sqlite, const TableFacts& facts) {
    // A failure met while the table's facts were gathered is raised only here, on the worker. It
    // so becomes the failure of the queued item and reaches its error action.
    if (!facts.Failure.empty())
        throw std::runtime_error(facts.Failure);
    Core::Ptr<SqliteDbTableImpl> table = Core::MakeObject<SqliteDbTableImpl>(facts.Info, sqlite, true);
    if (table.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<SqliteDbTableImpl>());
    return table;
}

} // namespace

bool IsSharedMemoryPath(std::string_view path) {
    // The length test comes first because the suffix position is found by subtraction, which would
    // wrap around for a short path. With 5 characters of prefix and 25 of suffix, a path of 30 has
    // an empty name and is refused; "file:a?mode=memory&cache=shared" has 31 and passes.
    if (path.size() <= 5 + SharedMemorySuffix.size() || path.substr(0, 5) != "file:" ||
        path.substr(path.size() - SharedMemorySuffix.size()) != SharedMemorySuffix)
        return false;
    // A bare name: no folders, no further parameters, no escapes.
    const std::string_view name = path.substr(5, path.size() - 5 - SharedMemorySuffix.size());
    // For "file:dir/a?mode=memory&cache=shared" the name is "dir/a"; its slash makes the answer
    // false, and Open then treats the whole text as a plain file name.
    return name.find_first_of("/\\?#&%") == std::string_view::npos;
}

namespace {

std::shared_ptr<StatementGate<HandlePtr>> MakeGate() {
    // The gate calls this to cancel, possibly from another thread than the one running the
    // statement, which sqlite3_interrupt permits as long as the connection stays open. A handle
    // object without a database is passed over.
    return std::make_shared<StatementGate<HandlePtr>>([](const HandlePtr& handle) {
        if (sqlite3* database = handle->GetHandle())
            sqlite3_interrupt(database);
    });
}

} // namespace

SqliteConnectionImpl::SqliteConnectionImpl(std::string path, std::int32_t readOnly)
    : m_path(std::move(path)), m_readOnly(readOnly), m_gate(MakeGate()) {}

SqliteConnectionImpl::SqliteConnectionImpl(HandlePtr handle) : m_gate(MakeGate()) {
    if (handle.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    // The mode comes from the handle itself, so that IsReadOnly agrees with how it was opened.
    m_readOnly = handle->IsReadOnly() ? 1 : 0;
    m_handle.Replace(std::move(handle));
    // The worker has to be obtained here: _abi_Connect returns early on a connected object and
    // would never get to it.
    ObtainWorker();
}

SqliteConnectionImpl::~SqliteConnectionImpl() {
    // The local keeps the old handle until the body ends, so this object's reference to it goes
    // only after the queue has been cleared.
    HandlePtr released = m_handle.Replace({});
    GetQueue().Clear();
}

HandlePtr SqliteConnectionImpl::Open() const {
    // The SQLite module reads any "file:" name as a URI; other such names are plain
    // files here, reached through the current folder.
    std::string name = m_path;
    // The rfind from position 0 tests for a prefix. "file:a.db" becomes "./file:a.db", which no
    // longer starts with "file:" and names a file in the current folder.
    if (name.rfind("file:", 0) == 0 && !IsSharedMemoryPath(name))
        name = "./" + name;
    return Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(name, m_readOnly != 0);
}

void SqliteConnectionImpl::_abi_Connect() {
    if (_abi_IsConnected())
        return;
    ObtainWorker();
    // Open runs before Replace, so a failed open throws to the caller and leaves the connection
    // disconnected as it was.
    HandlePtr replaced = m_handle.Replace(Open());
}

// Despite its form this opens on the calling thread, and the task handed out is already finished.
// Its value is the integer 1 when the connection was already open, true after a fresh open and
// false when opening threw a standard exception; the error text is dropped.
void SqliteConnectionImpl::_abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) {
    ::Data::Variant result;
    if (_abi_IsConnected()) {
        result = ::Data::Variant(std::int32_t{1});
    } else {
        ObtainWorker();
        try {
            HandlePtr replaced = m_handle.Replace(Open());
            result = ::Data::Variant(true);
        } catch (const std::exception&) {
            result = ::Data::Variant(false);
        }
    }
    Platform::Threading::AsyncTask finished = Platform::Threading::AsyncTask::FromResult(result);
    // The task is handed over only into an empty slot, so a task the caller already holds is not
    // overwritten. Without a slot the outcome can still be read from _abi_IsConnected.
    if (task != nullptr && *task == nullptr)
        finished.MoveTo(task);
}

bool SqliteConnectionImpl::_abi_IsConnected() { return !m_handle.Get().IsEmpty(); }

// An item that is already running holds its own reference, so the handle outlives this call until
// that item ends. Items that start later find no handle.
void SqliteConnectionImpl::_abi_Disconnect() { HandlePtr released = m_handle.Replace({}); }

Platform::Threading::AsyncTask SqliteConnectionImpl::ExecuteAsync() {
    // The state is read once so that the gate and the run act on the same answer, even if another
    // thread disconnects meanwhile. The lambda refers to this local, so Post has to call it before
    // returning.
    const bool connected = _abi_IsConnected();
    return m_gate->Post(GetWorker(), connected, [&] { return StartRun(connected); });
}

std::function<void()> SqliteConnectionImpl::StatementCanceller() const { return m_gate->Canceller(); }

void SqliteConnectionImpl::PostWork(const Work& work, const std::function<void()>& success,
                                    const std::function<void(const std::string&)>& error, bool postBack) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::SqliteConnectionImpl::PostWork",
                                SourceFile, __LINE__, "Posting async transaction. From Thread ID [%d]", ThreadId());
    // The item owns a reference to the connection, so the connection cannot be destroyed while the
    // item is still queued or running.
    Core::Ptr<SqliteConnectionImpl> self(this);
    std::function<bool()> item = [self, work] {
        // The handle of this moment stays alive for the whole item.
        const HandlePtr held = self->m_handle.Get();
        if (!work)
            throw std::bad_function_call();
        if (held.IsEmpty()) {
            // Without a handle there is no statement to interrupt, so the gate is not entered. The
            // work still runs and decides itself whether an empty handle is an error.
            work(ZR::Data::SQLite::SQLite(held));
            return true;
        }
        self->m_gate->Enter(held);
        // The destructor leaves the gate on a throw as well. It is declared after the held handle
        // and so destroyed before it: the gate is left while the handle is still alive.
        struct Leaving {
            StatementGate<HandlePtr>& Opened;
            ~Leaving() { Opened.Leave(); }
        } leaving{*self->m_gate};
        // The work's own return value is ignored, and the item yields true. Only an exception
        // marks a failure, so work that returns false still counts as done.
        work(ZR::Data::SQLite::SQLite(held));
        return true;
    };
    GetQueue().Push(MakeWorkItem(std::move(item), success, error, postBack));
}

TransactionContext SqliteConnectionImpl::QueueAsync(const std::string&, const std::string& sql,
                                                    ::Data::Variant userValue, ResultCallback callback) {
    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    // The lambda gets its own references to context and attachment, because the transaction itself
    // goes back to the caller before the item runs.
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    std::shared_ptr<TaskAttachment> attachment = transaction.Attachment;
    PostWork(
        [sql, context, attachment](ZR::Data::SQLite::SQLite sqlite) {
            PublishingErrors(context, attachment, [&] {
                ::Data::Table table = Helpers::ExecuteQuery(sql, sqlite, true);
                context->SetResult(::Data::Variant(table.GetInterface()));
            });
            // The last argument of PostWork below sends the completion to the creating thread,
            // where it may come after the run has ended. A task's result is therefore published
            // here, inside the item.
            PublishToTask(context, attachment);
            return true;
        },
        transaction.Success, transaction.Error, true);
    return transaction;
}

TransactionContext SqliteConnectionImpl::QueueBoundAsync(const std::string&, const std::string& sql,
                                                         const std::vector<Helpers::QueryParameter>& parameters,
                                                         ::Data::Variant userValue, ResultCallback callback) {
    // Every variable must have its value before anything is queued.
    for (const Helpers::QueryParameter& parameter : parameters)
        if (parameter.Value.GetType() == ::Data::Structures::ValueType::Invalid)
            throw std::runtime_error("Parameter '" + parameter.Variable + "' value is not set!");
    // The number in the placeholder must be the parameter's place in the list, counted from one.
    // With two parameters the text holds "?1" and "?2", and values[0] and values[1] are bound to 1
    // and 2. A parameter used twice repeats its number and still needs one value.
    const std::string text =
        Helpers::ReplaceParameters(sql, parameters, [](std::size_t number) { return "?" + std::to_string(number); });
    // The values are copied because the item runs after this call, when the caller's list may be
    // gone.
    std::vector<::Data::Variant> values;
    values.reserve(parameters.size());
    for (const Helpers::QueryParameter& parameter : parameters)
        values.push_back(parameter.Value);

    TransactionContext transaction = PrepareTransactionContext(std::string(), std::move(userValue), callback);
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    std::shared_ptr<TaskAttachment> attachment = transaction.Attachment;
    PostWork(
        [text, values, context, attachment](ZR::Data::SQLite::SQLite sqlite) {
            PublishingErrors(context, attachment, [&] {
                if (sqlite.IsEmpty())
                    throw std::runtime_error("Interface is not accessible: " +
                                             Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
                Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> statement =
                    Core::MakeObject<ZR::Data::SQLite::impl::SQLiteStatementImpl>(sqlite.GetConnection(), text, true);
                for (std::size_t i = 0; i < values.size(); ++i)
                    statement->Bind(static_cast<std::int32_t>(i + 1), values[i]);
                context->SetResult(::Data::Variant(statement->Execute2().GetInterface()));
            });
            PublishToTask(context, attachment);
            return true;
        },
        transaction.Success, transaction.Error, true);
    return transaction;
}

void SqliteConnectionImpl::PostTransaction(const ZR::Interfaces::IDatabaseObject*,
                                           const ZR::Interfaces::IDatabaseObject*, const TransactionSource& source,
                                           TableAction action, const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [source, context, action](ZR::Data::SQLite::SQLite sqlite) {
            // Given rows bring their own table and schema; otherwise the object is built from the
            // facts. Both happen before "begin", so a failure here leaves no transaction open.
            Core::Ptr<SqliteDbTableImpl> table =
                source.Rows
                    ? Core::MakeObject<SqliteDbTableImpl>(::Data::Table(source.Rows), source.Schema, sqlite, true)
                    : TableFor(sqlite, source.Facts);
            // This stands outside the try block: if "begin" itself fails, there is nothing to roll
            // back.
            table->ExecuteStatement("begin");
            try {
                if (!action)
                    throw std::bad_function_call();
                action(table.GetRaw());
                // The action may leave statements waiting in the batch. They have to run before
                // the commit to belong to the same transaction.
                table->ExecuteBatch();
                table->ExecuteStatement("commit");
            } catch (...) {
                try {
                    table->ExecuteStatement("rollback");
                } catch (const std::exception& e) {
                    // A failed rollback is only logged, so that the rethrow below still carries
                    // the error that caused it.
                    Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                "ZR::Database::impl::SqliteConnectionImpl::QueueTransactionAsync",
                                                SourceFile, __LINE__, "Rollback failed: %s", e.what());
                }
                throw;
            }
            context->SetResult(::Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>()));
            return true;
        },
        transaction.Success, transaction.Error, false);
}

void SqliteConnectionImpl::CheckReadTable(const ZR::Interfaces::IDatabaseObject* tableObject) {
    CheckTableInSchema(tableObject);
}

void SqliteConnectionImpl::PostTableRead(const ZR::Interfaces::IDatabaseObject*, const TableFacts& facts,
                                         TableRead read, const TransactionContext& transaction) {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context = transaction.Context;
    PostWork(
        [facts, read, context](ZR::Data::SQLite::SQLite sqlite) {
            // The table object is built on the worker for this one read. A failure recorded in the
            // facts therefore throws before the read is called.
            context->SetResult(read(*TableFor(sqlite, facts)));
            return true;
        },
        transaction.Success, transaction.Error, false);
}

} // namespace ZR::Database::impl

namespace ZR::Database {

bool RunSqliteWork(ZR::Interfaces::IConnection* connection, const SqliteWork& work,
                   const std::function<void()>& success, const std::function<void(const std::string&)>& error) {
    // The SQLite and GeoPackage connections are this library's own classes.
    auto* sqlite = dynamic_cast<impl::SqliteConnectionImpl*>(connection);
    // A null connection also ends here, since the cast of null gives null. A disconnect after this
    // test is still possible, so the work must be ready for an empty handle.
    if (sqlite == nullptr || !sqlite->_abi_IsConnected())
        return false;
    sqlite->PostWork(work, success, error, false);
    sqlite->ExecuteAsync();
    return true;
}

} // namespace ZR::Database
