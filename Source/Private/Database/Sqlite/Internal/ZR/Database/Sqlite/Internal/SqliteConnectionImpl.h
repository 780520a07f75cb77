#pragma once

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/StatementGate.h>
#include <ZR/Database/WorkQueue.h>

#include <ZR/Data/SQLite/SQLite.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ZR::Database::impl {

// Whether a path names SQLite's shared in-memory database
// ("file:<name>?mode=memory&cache=shared"), the one URI form the SQLite kinds open.
bool IsSharedMemoryPath(std::string_view path);

// The connection of the SQLite and GeoPackage kinds over one SQLite handle. Every
// open runs defensive, with the schema untrusted and no extensions; a path is a
// plain file name, except the shared in-memory form.
class SqliteConnectionImpl : public ConnectionBaseImpl {
public:
    using Work = std::function<bool(ZR::Data::SQLite::SQLite)>;

    // Nothing is opened until a connect.
    SqliteConnectionImpl(std::string path, std::int32_t readOnly);
    // Over an open handle: connected from the start.
    explicit SqliteConnectionImpl(Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> handle);

    void _abi_Connect() override;
    void _abi_ConnectAsync(Platform::Interfaces::IAsyncTask** task) override;
    bool _abi_IsConnected() override;
    void _abi_Disconnect() override;
    const char* GetKindName() const override { return "Sqlite"; }

    TransactionContext QueueAsync(const std::string& name, const std::string& sql, ::Data::Variant userValue,
                                  ResultCallback callback) override;
    // Begin, the action, the table's batch and commit, in that order; a rollback on
    // any failure, so that the next item starts outside a transaction.
    void PostTransaction(const ZR::Interfaces::IDatabaseObject* parent,
                         const ZR::Interfaces::IDatabaseObject* tableObject, const TransactionSource& source,
                         TableAction action, const TransactionContext& transaction) override;
    void CheckReadTable(const ZR::Interfaces::IDatabaseObject* tableObject) override;
    void PostTableRead(const ZR::Interfaces::IDatabaseObject* tableObject, const TableFacts& facts, TableRead read,
                       const TransactionContext& transaction) override;
    // The values are bound ("?1", "?2", ...), never written into the text.
    TransactionContext QueueBoundAsync(const std::string& name, const std::string& sql,
                                       const std::vector<Helpers::QueryParameter>& parameters,
                                       ::Data::Variant userValue, ResultCallback callback) override;

    Platform::Threading::AsyncTask ExecuteAsync() override;

    // Queues one item; the work receives the handle held when it runs (empty when not
    // connected). With postBack the completion actions run on the creating thread.
    void PostWork(const Work& work, const std::function<void()>& success,
                  const std::function<void(const std::string&)>& error, bool postBack);

    ZR::Data::SQLite::SQLite GetHandle() const { return ZR::Data::SQLite::SQLite(m_handle.Get()); }
    const std::string& GetPath() const noexcept { return m_path; }
    bool IsReadOnly() const noexcept { return m_readOnly != 0; }

protected:
    ~SqliteConnectionImpl() override;

private:
    using Handle = Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>;

    Handle Open() const;
    // Interrupts the statement of the run being started (sqlite3_interrupt) if one of its
    // items runs when asked; the statement fails with "interrupted".
    std::function<void()> StatementCanceller() const override;

    GuardedHandle<Handle> m_handle;
    std::string m_path;
    std::int32_t m_readOnly = 0;
    const std::shared_ptr<StatementGate<Handle>> m_gate;
};

} // namespace ZR::Database::impl

namespace ZR::Database {
template <>
struct ConnectionClassOf<SqliteConnection> {
    using Type = impl::SqliteConnectionImpl;
};
} // namespace ZR::Database
