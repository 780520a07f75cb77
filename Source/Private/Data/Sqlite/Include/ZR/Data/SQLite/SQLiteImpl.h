#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Table.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace ZR::Data::SQLite {

// One column of a table as SQLite's table_info pragma reports it.
struct SQLiteColumnInfo {
    std::int32_t ColumnNumber = 0;
    std::string Name;
    std::string DeclaredType;
    bool NotNull = false;
    bool PrimaryKey = false;
};

namespace impl {

class SQLiteStatementImpl;

// One open SQLite connection. Every connection runs defensive, with schema
// contents untrusted and extension loading off.
class SQLiteImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Opens a file, created when missing unless read-only. A name that starts with
    // "file:" is an SQLite URI; any other name is a plain path, never read as a URI.
    // A read-only connection attaches nothing and reads its table list here, so a
    // file that cannot be read throws.
    SQLiteImpl(const std::string& path, bool readOnly);

    // Opens an in-memory database over a serialized image. The bytes are used in
    // place: the caller keeps them valid and unchanged until the connection closes;
    // a writable connection changes them and cannot grow beyond their size.
    SQLiteImpl(void* image, std::size_t size, bool readOnly);

    // Opens a writable in-memory database over a copy of a serialized image, held in
    // SQLite's own memory, which grows as needed and is freed on close.
    struct CopyImage {};
    SQLiteImpl(const void* image, std::size_t size, CopyImage);

    SQLiteImpl(const SQLiteImpl&) = delete;
    SQLiteImpl& operator=(const SQLiteImpl&) = delete;

    // A table (not a view) of exactly that name in the main schema.
    bool ContainsTable(const std::string& name);
    std::vector<std::string> GetTables();
    std::vector<SQLiteColumnInfo> GetTableColumns(const std::string& table, const std::string& schema);

    // Prepares on this connection with declared-type typing off.
    Core::Ptr<SQLiteStatementImpl> CreateStatement(const std::string& sql);

    // A byte copy of the main schema as a database image.
    Core::Ptr<::Data::Interfaces::IArray> Serialize();

    // Creates a table of the table's name and columns (declared types from the value
    // types) and inserts every row with bound values, in one transaction.
    void InsertTable(const ::Data::Table& table);

    void EnableWriteAheadLog();

    bool IsReadOnly() const noexcept { return m_readOnly; }
    sqlite3* GetHandle() const noexcept { return m_handle; }

    // How long a statement step waits for a lock held by another connection (30000 ms
    // unless set): SQLite's busy time-out and the bound of the busy retry of statements.
    void SetBusyTimeout(std::int32_t milliseconds);
    std::int32_t GetBusyTimeout() const noexcept { return m_busyTimeout; }
    // The main database's file, or "in memory".
    std::string DescribeFile() const;

    // Bounds the work of one statement step (finding the next row or the end) on a file
    // from outside: a step past that many virtual-machine instructions is stopped and
    // fails naming the limit. 0, the default, leaves steps unbounded.
    void SetStepLimit(std::uint64_t instructions);
    std::uint64_t GetStepLimit() const noexcept { return m_stepLimit; }
    // Every step on the connection starts its count here.
    void BeginStep() noexcept {
        m_stepWork.store(0, std::memory_order_relaxed);
        m_stepStopped.store(false, std::memory_order_relaxed);
    }
    // The last step was stopped by the step limit.
    bool StepLimitReached() const noexcept { return m_stepStopped.load(std::memory_order_relaxed); }

private:
    ~SQLiteImpl() override;
    void Open(const std::string& name, bool readOnly);
    void Close() noexcept;
    static int OnProgress(void* connection) noexcept;

    bool m_readOnly = false;
    std::uint64_t m_stepLimit = 0;
    std::atomic<std::uint64_t> m_stepWork{0};
    std::atomic<bool> m_stepStopped{false};
    std::int32_t m_busyTimeout = 30000;
    sqlite3* m_handle = nullptr;
};

} // namespace impl

} // namespace ZR::Data::SQLite
