/*
 * Stores named byte objects as rows of one database table: key, size, last modified time and data.
 * Reads run on the calling thread, each on a connection of its own, and hand back a task that has
 * already ended. Writes gather in a pending table under m_mutex; HandlePendingInsert takes the
 * whole table as one batch, splits it into inserts and updates and queues it on the single writer
 * connection. StorageBatch ends the writers' tasks, then calls BatchEnded, which frees the writer
 * and schedules the next flush. m_writerBusy lets just one batch run at a time.
 */
#include "DatabaseObjectStorageImpl.h"

#include "DatabaseStreamImpl.h"
#include "TaskWait.h"

#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/DatabaseType.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/ObjectList.h>
#include <Data/Row.h>
#include <Platform/AppResult.h>
#include <Platform/File.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace ZR::Data::impl {

namespace {

constexpr const char* SourceFile = "Source/ZR/Data/Data/DatabaseObjectStorageImpl";
constexpr const char* ClassName = "ZR::Data::impl::DatabaseObjectStorageImpl";
// How long a scheduled flush waits, so that writes arriving meanwhile gather into one batch.
constexpr std::chrono::milliseconds FlushDelay(60);

using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;
using ::Data::Structures::ValueType;

TaskPtr NewTask() { return TaskPtr::Adopt(new Platform::Threading::impl::AsyncTaskImpl()); }

void FailTask(const TaskPtr& task, const std::string& text) {
    Platform::Logger::AppResult failed(false);
    failed.Message = text;
    Platform::Threading::Fail(task, failed);
}

// A failure that ends a task with an error object of its own code.
class CodedError : public std::runtime_error {
public:
    CodedError(std::int32_t code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    std::int32_t Code() const noexcept { return m_code; }

private:
    std::int32_t m_code;
};

// The work of a reading operation: its value completes the task, an exception fails it
// (the error object is the task's result).
template <class Work>
TaskPtr RunRead(Work&& work) {
    // The work runs right here on the calling thread, so the task handed back has already ended
    // and work may capture locals by reference.
    TaskPtr task = NewTask();
    try {
        Platform::Threading::Complete(task, work());
    } catch (const CodedError& e) {
        // This handler has to stand before the one for std::exception, its base class, or the code
        // would be lost. The result is set before the task fails, so that it is in place when a
        // waiter wakes.
        const ::Data::Variant error = ::Data::Variant::FromErrorCode(Core::MakeError(e.Code(), e.what()));
        task->SetResult(&error);
        FailTask(task, e.what());
    } catch (const std::exception& e) {
        FailTask(task, e.what());
    } catch (...) {
        FailTask(task, "Uncaught exception");
    }
    return task;
}

// Wall clock time, as the value is stored in the table and read beyond this process; a steady
// clock has no meaning outside the running system.
std::uint64_t NowMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::uint64_t UnsignedOf(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return 0;
    return static_cast<std::uint64_t>(value.ToInt64());
}

Core::Ptr<::Data::Interfaces::IArrayContainer> NewEntries() {
    Core::Ptr<::Data::Interfaces::IArrayContainer> entries;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateArrayContainer(entries.GetAddressOf(), error); });
    if (entries.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArrayContainer>());
    return entries;
}

// An entry is two blocks in a row, the path without a terminator and then its record, so entry i
// sits in blocks 2i and 2i+1. The order of the two calls must stay.
void AddEntry(::Data::Interfaces::IArrayContainer& entries, const std::string& path, std::uint8_t kind,
              std::uint64_t lastModified, std::uint64_t size) {
    Platform::IO::PathEntryRecord record{};
    record.Size = sizeof(record);
    record.Kind = kind;
    record.LastWriteTime = static_cast<std::int64_t>(lastModified);
    record.FileSize = size;
    Core::CallChecked([&](Core::IErrorCode** error) { entries.AddBlock(path.data(), path.size(), error); });
    Core::CallChecked([&](Core::IErrorCode** error) { entries.AddBlock(&record, sizeof(record), error); });
}

::Data::Variant ObjectValue(const Core::Ptr<Core::IObject>& object) { return ::Data::Variant(object); }

void CheckKey(const char* key) { Core::CheckNotNull(key); }

// A reading export: the key checked and turned into the stored name by keyOf; the
// work's value on that name completes the returned task, as RunRead does.
template <class Work>
bool ReadExport(const char* key, std::size_t keyLength, std::string (*keyOf)(std::string_view),
                Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error, Work&& work) {
    // Failures take two ways: a null key or a bad out pointer fails the call itself through error,
    // while an exception from work ends up in the task and the call returns true. The length is
    // explicit, so the key needs no terminator.
    return Core::CallBoundary(error, [&] {
        CheckKey(key);
        Core::CheckOutPointer(out);
        const std::string name = keyOf(std::string_view(key, keyLength));
        TaskPtr task = RunRead([&] { return work(name); });
        task.MoveTo(out);
        return true;
    });
}

// The SQLite dialect writes the table statements of the SQLite kind.
void EnsureSqliteDialect() {
    static const bool installed = [] {
        ZR::Database::RegisterSqlStatements(
            static_cast<std::int32_t>(ZR::Database::DatabaseType::SQLite),
            []() -> ZR::Data::Sql::SqlStatements* { return new ZR::Data::SQLite::SqliteStatements(); });
        return true;
    }();
    (void)installed;
}

} // namespace

// The statements of one flush on the writer connection; ends the tasks of its writers
// once all have ended.
class StorageBatch final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // statements must equal the number of statements queued with Callback. With a larger number
    // the batch would never end; with a smaller one its writers would end too early.
    StorageBatch(Core::Ptr<DatabaseObjectStorageImpl> owner, std::vector<TaskPtr> writers, int statements)
        : m_owner(std::move(owner)), m_writers(std::move(writers)), m_remaining(statements) {}

    // Called once per statement. With an insert and an update m_remaining goes 2, 1, 0, and just
    // the second call goes past the lock.
    void Ended(const ::Data::Variant& result) {
        {
            std::lock_guard lock(m_mutex);
            if (result.GetType() == ValueType::ErrorCode && result.GetObject() != nullptr && m_failure.empty())
                m_failure = std::string(result.ToErrorCode().GetMessage());
            if (--m_remaining > 0)
                return;
        }
        // The last call is alone from here on, so the fields are read without the lock. One failed
        // statement fails every writer of the batch, those of the other statement included.
        for (const TaskPtr& writer : m_writers) {
            if (m_failure.empty())
                Platform::Threading::Complete(writer, ::Data::Variant());
            else
                FailTask(writer, m_failure);
        }
        // The owner is told after the writers' tasks have ended and before m_done is set. It is
        // null when the destructor of the storage started the batch, and then nobody is told.
        Core::Ptr<DatabaseObjectStorageImpl> owner = std::move(m_owner);
        if (owner)
            owner->BatchEnded();
        m_done.Set();
    }

    // user carries the batch as an object; a variant holding something else is ignored. A missing
    // result counts as success.
    static void Callback(const ::Data::Structures::_VARIANT* userValue, const ::Data::Structures::_VARIANT* result,
                         Core::IErrorCode**) {
        const ::Data::Variant user(userValue);
        auto* batch = dynamic_cast<StorageBatch*>(user.GetObject());
        if (batch != nullptr)
            batch->Ended(result != nullptr ? ::Data::Variant(result) : ::Data::Variant());
    }

    // The statements never ran: the writers fail with the text, the owner is not told.
    void Abandon(const std::string& text) {
        // Clearing the owner keeps BatchEnded from running; HandlePendingInsert, the caller, frees
        // the writer itself.
        m_owner = Core::Ptr<DatabaseObjectStorageImpl>();
        for (const TaskPtr& writer : m_writers)
            FailTask(writer, text);
        m_done.Set();
    }

    Platform::Threading::AlertableEvent& Done() noexcept { return m_done; }

private:
    ~StorageBatch() override = default;

    std::mutex m_mutex;
    // Keeps the storage alive while the batch runs; null for a batch started by the storage's
    // destructor.
    Core::Ptr<DatabaseObjectStorageImpl> m_owner;
    std::vector<TaskPtr> m_writers;
    int m_remaining;
    std::string m_failure;
    Platform::Threading::AlertableEvent m_done;
};

// Makes sure the table exists before the object can be used: refresh the object list, look for the
// table, create it if missing, refresh and look again. An existing table is taken as it is, so the
// column names given must be its own.
DatabaseObjectStorageImpl::DatabaseObjectStorageImpl(Core::Ptr<ZR::Interfaces::IDatabase> database, std::string table,
                                                     std::string keyColumn, std::string sizeColumn,
                                                     std::string lastModifiedColumn, std::string dataColumn)
    : m_database(std::move(database)), m_table(std::move(table)), m_keyColumn(std::move(keyColumn)),
      m_sizeColumn(std::move(sizeColumn)), m_lastModifiedColumn(std::move(lastModifiedColumn)),
      m_dataColumn(std::move(dataColumn)) {
    if (m_database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabase>());
    EnsureSqliteDialect();
    m_worker = Platform::Threading::CreateThreadWorker("DatabaseObjectStorage_DelayedExecution", true, 0xFFFFFFFFu);

    // Reloads the database's objects and waits for the end, so that the TableObject call after it
    // sees the current state.
    auto refresh = [this] {
        TaskPtr task;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return m_database->_abi_RefreshAsync(task.GetAddressOf(), error); });
        AwaitResult(task);
    };
    refresh();
    m_writer = ConnectNew(*m_database);
    m_dialect = SqlDialect::Of(m_writer.GetRaw());

    if (TableObject() == nullptr) {
        // The four columns by the names given, the key compared byte by byte.
        Core::Ptr<ZR::Interfaces::IConnection> creator = ConnectNew(*m_database);
        const std::string sql = "CREATE TABLE " + m_dialect.Quote(m_table) + " (" +
                                m_dialect.CreateColumns(m_keyColumn, m_sizeColumn, m_lastModifiedColumn, m_dataColumn) +
                                ")";
        TaskPtr created;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return creator->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), created.GetAddressOf(),
                                            error);
        });
        AwaitResult(created);
        refresh();
    }
    // Fails both when the table is still not there and when the name belongs to an object of
    // another type.
    const ZR::Interfaces::IDatabaseObject* object = TableObject();
    if (object == nullptr || object->GetType() != 5)
        throw std::runtime_error("Object is not a table!");

    // A template with columns and no rows, cloned for each batch. The column names here are those
    // Write uses to set cells by name.
    m_columns = ::Data::Table();
    m_columns.SetName(m_table);
    m_columns.AddColumn(m_keyColumn, ValueType::String);
    m_columns.AddColumn(m_sizeColumn, ValueType::UInt64);
    m_columns.AddColumn(m_lastModifiedColumn, ValueType::UInt64);
    m_columns.AddColumn(m_dataColumn, ValueType::Array);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { m_columns.GetInterface()->SetKeyColumnName(m_keyColumn.c_str(), error); });
    m_pendingRows = NewPendingTable();
}

DatabaseObjectStorageImpl::~DatabaseObjectStorageImpl() {
    // What is still pending is written now; the writers' tasks end with it. No batch
    // runs here: a running one holds a reference.
    try {
        // false, because the reference count has already run out: a batch that took a new
        // reference to this object would destroy it a second time on release.
        Core::Ptr<StorageBatch> batch = HandlePendingInsert(false);
        // The batch is empty if nothing was pending or the start failed; otherwise the wait keeps
        // m_writer alive until the running statements have ended.
        if (batch)
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
                batch->Done(), Platform::Windows::Threading::ThreadHelpers::Infinite, false, false);
    } catch (const std::exception& e) {
        // An exception leaving a destructor would end the process, so it is logged instead.
        Platform::Logger::LogRecord(Platform::Logger::LevelError, ClassName, SourceFile, __LINE__,
                                    "Pending objects were not written: %s", e.what());
    }
}

::Data::Table DatabaseObjectStorageImpl::NewPendingTable() const { return m_columns.Clone(false); }

std::string DatabaseObjectStorageImpl::ObjectKey(std::string_view key) { return std::string(key); }

// Turns a folder name into the text its keys start with: docs becomes docs/, so that docs2/x is
// not matched. An empty name gives an empty prefix, which stands for the whole table.
std::string DatabaseObjectStorageImpl::ListPrefix(std::string_view key) {
    const std::string_view inner = Core::TrimView(key, "/");
    return inner.empty() ? std::string() : std::string(inner) + "/";
}

// The smallest text that sorts after everything starting with prefix, byte by byte: docs/ gives
// docs0, as 0 follows the slash in ASCII. Trailing 0xFF bytes cannot be raised and are dropped
// first, so a text of nothing else gives the empty string, meaning no upper bound.
std::string DatabaseObjectStorageImpl::NextKey(std::string_view prefix) {
    std::string next(prefix);
    while (!next.empty() && static_cast<unsigned char>(next.back()) == 0xFF)
        next.pop_back();
    if (!next.empty())
        next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 1);
    return next;
}

const ZR::Interfaces::IDatabaseObject* DatabaseObjectStorageImpl::TableObject() const {
    const std::string pattern = "*::*::" + m_table;
    return Core::CallChecked(
        [&](Core::IErrorCode** error) { return m_database->_abi_FindObject(pattern.c_str(), true, error); });
}

Core::Ptr<ZR::Interfaces::IConnection> DatabaseObjectStorageImpl::NewConnection() const {
    return ConnectNew(*m_database);
}

::Data::Table DatabaseObjectStorageImpl::QueryObject(const std::string& key) const {
    // Callers read the result by position: 0 key, 1 size, 2 last modified. Names go in quoted by
    // the dialect, the key as a parameter. Pending writes are not seen here, since just the table
    // is asked.
    const std::string sql = "SELECT " + m_dialect.Quote(m_keyColumn) + ", " + m_dialect.Quote(m_sizeColumn) + ", " +
                            m_dialect.Quote(m_lastModifiedColumn) + " FROM " + m_dialect.Quote(m_table) + " WHERE " +
                            m_dialect.Quote(m_keyColumn) + " = ${KEY}";
    ::Data::Properties parameters;
    parameters.Register("KEY", ::Data::Variant::FromString(key), "");
    Core::Ptr<ZR::Interfaces::IConnection> connection = NewConnection();
    return QueryParameterized(*connection, sql, parameters);
}

Core::Ptr<Platform::Interfaces::IStream> DatabaseObjectStorageImpl::OpenStream(const std::string& key,
                                                                               bool sequential) const {
    // Only the size is read here; the stream gets the same connection and the names it needs to
    // fetch the data itself.
    const std::string sql = "SELECT " + m_dialect.Quote(m_sizeColumn) + " FROM " + m_dialect.Quote(m_table) +
                            " WHERE " + m_dialect.Quote(m_keyColumn) + " = ${KEY}";
    ::Data::Properties parameters;
    parameters.Register("KEY", ::Data::Variant::FromString(key), "");
    Core::Ptr<ZR::Interfaces::IConnection> connection = NewConnection();
    const ::Data::Table rows = QueryParameterized(*connection, sql, parameters);
    if (rows.GetRowCount() == 0)
        throw CodedError(404, Core::StringFormat("Object '%s' not found", key));
    const std::uint64_t length = UnsignedOf(rows.GetFirstRow().GetValueAt(0));
    return Core::Ptr<Platform::Interfaces::IStream>(
        Core::MakeObject<DatabaseStreamImpl>(connection, length, m_table, m_keyColumn, key, m_dataColumn, sequential)
            .GetRaw());
}

// --- Reading ------------------------------------------------------------------------

bool DatabaseObjectStorageImpl::_abi_GetObjectInfoAsync(const char* key, std::size_t keyLength,
                                                        Platform::Interfaces::IAsyncTask** out,
                                                        Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ObjectKey, out, error, [&](const std::string& name) {
        // A key that is not stored is no failure here: the task completes with an empty container.
        Core::Ptr<::Data::Interfaces::IArrayContainer> entries = NewEntries();
        const ::Data::Table rows = QueryObject(name);
        if (rows.GetRowCount() > 0) {
            const ::Data::Row row = rows.GetFirstRow();
            // AddEntry takes the time before the size, the reverse of the column order. Kind 3
            // marks an object, 4 a folder in _abi_ListAsync.
            AddEntry(*entries, row.GetValueAt(0).ToString(), 3, UnsignedOf(row.GetValueAt(2)),
                     UnsignedOf(row.GetValueAt(1)));
        }
        return ObjectValue(Core::Ptr<Core::IObject>(entries.GetRaw()));
    });
}

bool DatabaseObjectStorageImpl::_abi_ListAsync(const char* key, std::size_t keyLength, bool recursive,
                                               Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ListPrefix, out, error, [&](const std::string& prefix) {
        // The range test and the order compare bytes, as NextKey does. Under a language collation
        // the keys of one prefix need not lie between the two bounds.
        const std::string binaryKey = m_dialect.Binary(m_dialect.Quote(m_keyColumn));
        const std::string next = NextKey(prefix);
        ::Data::Properties parameters;
        std::string range;
        // For the prefix docs/ this asks for keys from docs/ up to but not including docs0. An
        // empty prefix leaves range empty and reads the whole table.
        if (!prefix.empty()) {
            range = "WHERE " + binaryKey + " >= ${KEY}";
            parameters.Register("KEY", ::Data::Variant::FromString(prefix), "");
            if (!next.empty()) {
                range += " AND " + binaryKey + " < ${NEXT_KEY}";
                parameters.Register("NEXT_KEY", ::Data::Variant::FromString(next), "");
            }
        }
        const std::string sql = "SELECT " + m_dialect.Quote(m_keyColumn) + ", " + m_dialect.Quote(m_sizeColumn) + ", " +
                                m_dialect.Quote(m_lastModifiedColumn) + " FROM " + m_dialect.Quote(m_table) + " " +
                                range + " ORDER BY " + binaryKey;
        Core::Ptr<ZR::Interfaces::IConnection> connection = NewConnection();
        const ::Data::Table rows = QueryParameterized(*connection, sql, parameters);

        Core::Ptr<::Data::Interfaces::IArrayContainer> entries = NewEntries();
        // A set, so that a folder with many objects is listed once, and in sorted order.
        std::set<std::string> folders;
        struct Object {
            std::string Path;
            std::uint64_t LastModified;
            std::uint64_t Size;
        };
        std::vector<Object> objects;
        for (const Core::Ptr<::Data::Interfaces::IRow>& source : rows.GetRows()) {
            const ::Data::Row row(source);
            const std::string path = row.GetValueAt(0).ToString();
            // The prefix is tested again on what came back; the search for a slash below relies on
            // path being at least that long.
            if (path.compare(0, prefix.size(), prefix) != 0)
                continue;
            // With prefix docs/ and path docs/a/b.txt the search starts at 5 and finds the slash
            // at 6; the folder entry is then docs/a/ with its closing slash. A recursive listing
            // keeps the full path as an object.
            const std::size_t slash = path.find('/', prefix.size());
            if (!recursive && slash != std::string::npos) {
                folders.insert(path.substr(0, slash + 1));
                continue;
            }
            objects.push_back({path, UnsignedOf(row.GetValueAt(2)), UnsignedOf(row.GetValueAt(1))});
        }
        for (const std::string& folder : folders)
            AddEntry(*entries, folder, 4, 0, 0);
        for (const Object& object : objects)
            AddEntry(*entries, object.Path, 3, object.LastModified, object.Size);
        return ObjectValue(Core::Ptr<Core::IObject>(entries.GetRaw()));
    });
}

bool DatabaseObjectStorageImpl::_abi_OpenSequentialReadAsync(const char* key, std::size_t keyLength,
                                                             Platform::Interfaces::IAsyncTask** out,
                                                             Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ObjectKey, out, error, [&](const std::string& name) {
        return ObjectValue(Core::Ptr<Core::IObject>(OpenStream(name, true).GetRaw()));
    });
}

bool DatabaseObjectStorageImpl::_abi_OpenRandomAccessReadAsync(const char* key, std::size_t keyLength,
                                                               Platform::Interfaces::IAsyncTask** out,
                                                               Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ObjectKey, out, error, [&](const std::string& name) {
        return ObjectValue(Core::Ptr<Core::IObject>(OpenStream(name, false).GetRaw()));
    });
}

namespace {

// Up to count bytes from the stream's position (all that remain when count is the
// remaining length) into a new array that keeps only what was read.
Core::Ptr<::Data::Interfaces::IArray> ReadUpTo(Platform::Interfaces::IStream& stream, std::uint64_t count) {
    const std::uint64_t length = stream.GetLength(nullptr);
    const std::uint64_t position = stream.GetPosition(nullptr);
    // A position at or past the end gives 0 instead of wrapping around. With length 10, position 4
    // and count 100, available and wanted are both 6.
    const std::uint64_t available = position < length ? length - position : 0;
    const std::uint64_t wanted = count < available ? count : available;
    Core::Ptr<::Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    if (array.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    std::vector<unsigned char> buffer(static_cast<std::size_t>(wanted));
    std::uint64_t read = 0;
    // A single Read may return fewer bytes than asked for, so the loop goes on from where it
    // stopped. A read of 0 ends it early.
    while (read < wanted) {
        Core::Ptr<Core::IErrorCode> failure;
        const std::uint64_t got = stream.Read(buffer.data() + read, wanted - read, failure.GetAddressOf());
        if (failure)
            throw std::runtime_error(std::string(failure->GetMessage(), failure->GetLength()));
        if (got == 0)
            break;
        read += got;
    }
    // read, not wanted, is the size, so a stream that ended early gives a shorter array without
    // padding.
    array->Assign(buffer.data(), 1, read);
    return array;
}

} // namespace

bool DatabaseObjectStorageImpl::_abi_ReadBlobAsync(const char* key, std::size_t keyLength,
                                                   Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ObjectKey, out, error, [&](const std::string& name) {
        Core::Ptr<Platform::Interfaces::IStream> stream = OpenStream(name, true);
        return ObjectValue(Core::Ptr<Core::IObject>(ReadUpTo(*stream, stream->GetLength(nullptr)).GetRaw()));
    });
}

bool DatabaseObjectStorageImpl::_abi_ReadBlobRangeAsync(const char* key, std::size_t keyLength, std::uint64_t offset,
                                                        std::uint64_t count, Platform::Interfaces::IAsyncTask** out,
                                                        Core::IErrorCode** error) {
    return ReadExport(key, keyLength, &ObjectKey, out, error, [&](const std::string& name) {
        Core::Ptr<Platform::Interfaces::IStream> stream = OpenStream(name, false);
        stream->SetPosition(offset, nullptr);
        return ObjectValue(Core::Ptr<Core::IObject>(ReadUpTo(*stream, count).GetRaw()));
    });
}

bool DatabaseObjectStorageImpl::_abi_DeleteAsync(const char* key, std::size_t keyLength,
                                                 Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckKey(key);
        Core::CheckOutPointer(out);
        const std::string name = ObjectKey(std::string_view(key, keyLength));
        // Pending writes of the key are dropped; their writers end as if written and
        // then deleted.
        std::vector<TaskPtr> cancelled;
        {
            // Row and map entry go together under one lock. Were the row left pending, a later
            // flush would write the deleted object back.
            std::lock_guard lock(m_mutex);
            const auto found = m_pending.find(name);
            if (found != m_pending.end()) {
                m_pendingRows.RemoveRow(found->second.Row);
                cancelled = std::move(found->second.Writers);
                m_pending.erase(found);
            }
        }
        // Done outside the lock: code that runs as a task ends may call this object again, and
        // m_mutex cannot be locked twice by one thread.
        for (const TaskPtr& writer : cancelled)
            Platform::Threading::Complete(writer, ::Data::Variant());
        TaskPtr task = NewTask();
        try {
            const std::string sql =
                "DELETE FROM " + m_dialect.Quote(m_table) + " WHERE " + m_dialect.Quote(m_keyColumn) + " = ${KEY}";
            ::Data::Properties parameters;
            parameters.Register("KEY", ::Data::Variant::FromString(name), "");
            Core::Ptr<ZR::Interfaces::IConnection> connection = NewConnection();
            QueryParameterized(*connection, sql, parameters);
            Platform::Threading::Complete(task, ::Data::Variant());
        } catch (const std::exception& e) {
            // A failed delete completes the task with an error object as its value, unlike a
            // failed read, which fails the task.
            Platform::Threading::Complete(task, ::Data::Variant::FromErrorCode(Core::MakeError(2, e.what())));
        }
        task.MoveTo(out);
        return true;
    });
}

// --- Writing ------------------------------------------------------------------------

bool DatabaseObjectStorageImpl::_abi_WriteStreamAsync(const char* key, std::size_t keyLength,
                                                      Platform::Interfaces::IStream* data,
                                                      Platform::Interfaces::IAsyncTask** out,
                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckKey(key);
        Core::CheckNotNull(data);
        Core::CheckOutPointer(out);
        // The whole stream into one array: a known length at once, else block by block.
        Core::Ptr<::Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        if (array.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        // The stream is read to its end, 65536 bytes at most at a time, before the call returns; a
        // read of 0 bytes marks the end. Write then gets the whole object with a known size.
        std::vector<unsigned char> block(1 << 16);
        for (;;) {
            Core::Ptr<Core::IErrorCode> failure;
            const std::uint64_t got = data->Read(block.data(), block.size(), failure.GetAddressOf());
            if (failure)
                throw std::runtime_error(std::string(failure->GetMessage(), failure->GetLength()));
            if (got == 0)
                break;
            array->Append(block.data(), got);
        }
        Write(ObjectKey(std::string_view(key, keyLength)), array).MoveTo(out);
        return true;
    });
}

bool DatabaseObjectStorageImpl::_abi_WriteBlobAsync(const char* key, std::size_t keyLength,
                                                    ::Data::Interfaces::IArray* data,
                                                    Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CheckKey(key);
        Core::CheckNotNull(data);
        Core::CheckOutPointer(out);
        Write(ObjectKey(std::string_view(key, keyLength)), Core::Ptr<::Data::Interfaces::IArray>(data)).MoveTo(out);
        return true;
    });
}

// Puts the object into the pending table and returns the task that ends with its batch. The batch
// starts at once if the writer is free, else a flush is scheduled.
Core::Ptr<Platform::Interfaces::IAsyncTask>
DatabaseObjectStorageImpl::Write(const std::string& key, Core::Ptr<::Data::Interfaces::IArray> data) {
    const ZR::Interfaces::IDatabaseObject* object = TableObject();
    if (object == nullptr || object->GetType() != 5)
        throw std::runtime_error("Object is not a table!");

    TaskPtr writer = NewTask();
    const std::uint64_t size = data->GetSize();
    const ::Data::Variant sizeValue(size);
    const ::Data::Variant timeValue(NowMilliseconds());
    const ::Data::Variant dataValue(Core::Ptr<Core::IObject>(data.GetRaw()));
    bool flushNow = false;
    {
        std::lock_guard lock(m_mutex);
        // There is one pending row per key. Two writes of key a before a flush leave one row with
        // the second write's data and two tasks in Writers, and both end with that row.
        auto found = m_pending.find(key);
        if (found == m_pending.end()) {
            // A new row, or the pending row of the key again (later writes win).
            Pending pending;
            pending.Row = ::Data::Row(Core::Ptr<::Data::Interfaces::IRow>(m_pendingRows.GetInterface()->AddRow()));
            const ::Data::Variant keyValue = ::Data::Variant::FromString(key);
            Core::Ptr<Core::IErrorCode> failure;
            if (!pending.Row.GetInterface()->SetValueByName(m_keyColumn.c_str(), &keyValue, failure.GetAddressOf()))
                throw std::runtime_error("Error while setting cell value");
            found = m_pending.emplace(key, std::move(pending)).first;
        }
        Pending& pending = found->second;
        for (const auto& [column, value] :
             {std::pair<const std::string&, const ::Data::Variant&>(m_sizeColumn, sizeValue),
              {m_lastModifiedColumn, timeValue},
              {m_dataColumn, dataValue}}) {
            Core::Ptr<Core::IErrorCode> failure;
            if (!pending.Row.GetInterface()->SetValueByName(column.c_str(), &value, failure.GetAddressOf()))
                throw std::runtime_error("Error while setting cell value");
        }
        pending.Writers.push_back(writer);
        // Decided under the lock that added the row, so a batch ending meanwhile either finds the
        // row pending or has already left m_writerBusy false here.
        if (m_writerBusy) {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ClassName, SourceFile, __LINE__,
                                        "Writer is busy so adding object %s [%s] to the write queue", key.c_str(),
                                        Core::FormatSize(size).c_str());
            ScheduleFlushLocked();
        } else {
            flushNow = true;
        }
    }
    // HandlePendingInsert locks m_mutex itself, so it is called after the block has released it.
    // If another thread starts a batch in between, that batch includes this row.
    if (flushNow)
        HandlePendingInsert(true);
    return writer;
}

std::unordered_set<std::string> DatabaseObjectStorageImpl::StoredKeys(const std::vector<std::string>& keys) const {
    // No batch runs while this is asked, so the answer holds until the next one.
    std::unordered_set<std::string> stored;
    // Limits the parameters of one statement. 1200 keys are asked in three queries of 500, 500 and
    // 200.
    constexpr std::size_t Chunk = 500;
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    for (std::size_t start = 0; start < keys.size(); start += Chunk) {
        const std::size_t end = std::min(keys.size(), start + Chunk);
        ::Data::Properties parameters;
        std::string list;
        for (std::size_t i = start; i < end; ++i) {
            // Names start over at K0 in each chunk, which works because parameters is made anew
            // for each one. The list reads ${K0}, ${K1} and so on.
            const std::string name = "K" + std::to_string(i - start);
            list += (i == start ? "${" : ", ${") + name + "}";
            parameters.Register(name, ::Data::Variant::FromString(keys[i]), "");
        }
        const std::string sql = "SELECT " + m_dialect.Quote(m_keyColumn) + " FROM " + m_dialect.Quote(m_table) +
                                " WHERE " + m_dialect.Quote(m_keyColumn) + " IN (" + list + ")";
        if (connection.IsEmpty())
            connection = NewConnection();
        const ::Data::Table rows = QueryParameterized(*connection, sql, parameters);
        for (const Core::Ptr<::Data::Interfaces::IRow>& row : rows.GetRows())
            stored.insert(::Data::Row(row).GetValueAt(0).ToString());
    }
    return stored;
}

// Starts a batch from everything pending and returns it without waiting. The result is empty when
// the writer is busy, nothing is pending or the start failed. m_mutex must not be held by the
// caller.
Core::Ptr<StorageBatch> DatabaseObjectStorageImpl::HandlePendingInsert(bool keepAlive) {
    ::Data::Table rows{Core::Ptr<::Data::Interfaces::ITable>()};
    std::unordered_map<std::string, Pending> taken;
    {
        std::lock_guard lock(m_mutex);
        if (m_writerBusy || m_pending.empty())
            return {};
        // Map and table are replaced together under the lock, so a Write that follows starts a
        // fresh batch and no row lands in two. The flag goes up here, before the slow queries, to
        // keep other threads out.
        m_writerBusy = true;
        taken.swap(m_pending);
        rows = m_pendingRows;
        m_pendingRows = NewPendingTable();
    }
    std::vector<TaskPtr> writers;
    std::vector<std::string> keys;
    keys.reserve(taken.size());
    for (auto& [key, pending] : taken) {
        keys.push_back(key);
        for (TaskPtr& writer : pending.Writers)
            writers.push_back(std::move(writer));
    }
    Core::Ptr<StorageBatch> batch;
    try {
        // Whether each object is new or stored decides between insert and update.
        const std::unordered_set<std::string> stored = StoredKeys(keys);
        ::Data::ObjectList inserts;
        ::Data::ObjectList updates;
        for (auto& [key, pending] : taken)
            (stored.count(key) != 0 ? updates : inserts).GetInterface()->Add(pending.Row.GetInterface().GetRaw());
        const std::size_t insertCount = inserts.GetCount();
        const std::size_t updateCount = updates.GetCount();
        // One statement per non-empty list: three new and two stored keys make 2, five new keys
        // make 1. taken is not empty, so there is at least one callback to end the batch.
        batch = Core::MakeObject<StorageBatch>(
            keepAlive ? Core::Ptr<DatabaseObjectStorageImpl>(this) : Core::Ptr<DatabaseObjectStorageImpl>(),
            std::move(writers), static_cast<int>((insertCount > 0 ? 1 : 0) + (updateCount > 0 ? 1 : 0)));
        const ZR::Interfaces::IDatabaseObject* object = TableObject();
        const ::Data::Variant user(Core::Ptr<Core::IObject>(batch.GetRaw()));
        auto* writer = dynamic_cast<ZR::Interfaces::IConnection2*>(m_writer.GetRaw());
        if (writer == nullptr)
            throw std::runtime_error("Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IConnection2>());
        if (insertCount > 0) {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ClassName, SourceFile, __LINE__,
                                        "Inserting %d objects", static_cast<int>(insertCount));
            Core::CallChecked([&](Core::IErrorCode** error) {
                writer->_abi_QueueInsertRowsAsyncWithCallback(object, inserts.GetInterface().GetRaw(), &user,
                                                              &StorageBatch::Callback, error);
            });
        }
        // Queued behind the insert on the same connection. The two lists share no key, since each
        // key of taken went into one of them.
        if (updateCount > 0) {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ClassName, SourceFile, __LINE__,
                                        insertCount > 0 ? "Updating %d objects (after previous insertion completes)"
                                                        : "Updating %d objects",
                                        static_cast<int>(updateCount));
            Core::CallChecked([&](Core::IErrorCode** error) {
                writer->_abi_QueueUpdateRowsAsyncWithCallback(object, updates.GetInterface().GetRaw(), nullptr, &user,
                                                              &StorageBatch::Callback, error);
            });
        }
        // The statements queued above run from this call on. It does not wait: the end is reported
        // through the callbacks.
        TaskPtr run;
        if (m_writer->_abi_ExecuteAsync(run.GetAddressOf()) == nullptr || run.IsEmpty())
            throw std::runtime_error("Not connected to the database!");
    } catch (const std::exception& e) {
        // Nothing runs: the writers fail now and the writer is free again.
        if (auto* queue = dynamic_cast<ZR::Interfaces::IConnection2*>(m_writer.GetRaw()))
            queue->_abi_ClearQueue();
        // With a batch the writers have been moved into it and are ended through it; before that
        // they are still in the local list.
        if (batch)
            batch->Abandon(e.what());
        else
            for (const TaskPtr& writer : writers)
                FailTask(writer, e.what());
        std::lock_guard lock(m_mutex);
        m_writerBusy = false;
        // Picks up writes that arrived meanwhile. In the destructor none can have, so no reference
        // to the dying object is made.
        ScheduleFlushLocked();
        return {};
    }
    return batch;
}

// m_mutex must be held. One flush at most is posted at a time, as m_flushScheduled stays set until
// the posted work runs.
void DatabaseObjectStorageImpl::ScheduleFlushLocked() {
    if (m_flushScheduled || m_pending.empty())
        return;
    m_flushScheduled = true;
    // The posted work holds a reference, so the storage cannot go away before it has run.
    Core::Ptr<DatabaseObjectStorageImpl> self(this);
    m_worker->PostVoid([self] {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + FlushDelay);
        {
            // A busy writer schedules the next flush as its batch ends. Posting it again
            // from here would loop: a batch waits for its queries alertably on this very
            // worker, which runs what is posted to it meanwhile, the next flush included.
            std::lock_guard lock(self->m_mutex);
            // Cleared before the busy test: if it stayed set, BatchEnded could not schedule the
            // next flush and the pending writes would wait forever.
            self->m_flushScheduled = false;
            if (self->m_writerBusy)
                return;
        }
        self->HandlePendingInsert(true);
    });
}

// Whether a pending row is new is known only when its batch starts: the line counts
// every pending row as one to insert.
void DatabaseObjectStorageImpl::BatchEnded() {
    // Flag and schedule change under one lock, so a Write running at the same time either sees a
    // free writer or has its row covered by the scheduled flush.
    std::lock_guard lock(m_mutex);
    m_writerBusy = false;
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, ClassName, SourceFile, __LINE__,
                                "Write lock released. Pending objects to insert: %d, Pending objects to update: %d",
                                static_cast<int>(m_pending.size()), 0);
    ScheduleFlushLocked();
}

} // namespace ZR::Data::impl
