#pragma once

#include "SqlDialect.h"

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <Platform/Threading/ThreadWorker.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Data::impl {

class StorageBatch;

// Object storage in one table of a database: one row (key, size, last modified, data)
// per object. Reads query the database on a connection of their own and hand back a
// finished task. Writes are staged and written in batches (one insert and one update)
// by one writer connection; what arrives while a batch runs is written together 60 ms
// later from the worker "DatabaseObjectStorage_DelayedExecution". Whether a row is new
// is asked when its batch starts, for all its keys at once.
// A write's task ends when its row is committed (failed when its batch failed); pending
// writes of one key coalesce, a delete cancels the pending writes of its key, and the
// last release writes what is still pending.
class DatabaseObjectStorageImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IObjectStorage> {
public:
    DatabaseObjectStorageImpl(Core::Ptr<ZR::Interfaces::IDatabase> database, std::string table, std::string keyColumn,
                              std::string sizeColumn, std::string lastModifiedColumn, std::string dataColumn);

    bool _abi_GetObjectInfoAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                 Core::IErrorCode** error) override;
    bool _abi_ListAsync(const char* key, std::size_t keyLength, bool recursive, Platform::Interfaces::IAsyncTask** out,
                        Core::IErrorCode** error) override;
    bool _abi_OpenSequentialReadAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                      Core::IErrorCode** error) override;
    bool _abi_OpenRandomAccessReadAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                                        Core::IErrorCode** error) override;
    bool _abi_ReadBlobAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                            Core::IErrorCode** error) override;
    bool _abi_ReadBlobRangeAsync(const char* key, std::size_t keyLength, std::uint64_t offset, std::uint64_t count,
                                 Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_WriteStreamAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IStream* data,
                               Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_WriteBlobAsync(const char* key, std::size_t keyLength, ::Data::Interfaces::IArray* data,
                             Platform::Interfaces::IAsyncTask** out, Core::IErrorCode** error) override;
    bool _abi_DeleteAsync(const char* key, std::size_t keyLength, Platform::Interfaces::IAsyncTask** out,
                          Core::IErrorCode** error) override;

    // The key of a list prefix: "/" trimmed from both ends, then one "/" when anything is
    // left. Other keys are used as given ("%" is no wildcard; keys match exactly).
    static std::string ListPrefix(std::string_view key);
    static std::string ObjectKey(std::string_view key);
    // The smallest text above every text that starts with the prefix: trailing 0xFF
    // bytes dropped, the last byte incremented; empty when nothing is left.
    static std::string NextKey(std::string_view prefix);

    // Called by a batch when its statements have ended.
    void BatchEnded();

private:
    ~DatabaseObjectStorageImpl() override;

    struct Pending {
        ::Data::Row Row;
        std::vector<Core::Ptr<Platform::Interfaces::IAsyncTask>> Writers;
    };

    const ZR::Interfaces::IDatabaseObject* TableObject() const;
    Core::Ptr<ZR::Interfaces::IConnection> NewConnection() const;
    // The rows of the stored object with the key (at most one).
    ::Data::Table QueryObject(const std::string& key) const;
    // A stream over the object's data on a connection of its own; code 404 when absent.
    Core::Ptr<Platform::Interfaces::IStream> OpenStream(const std::string& key, bool sequential) const;
    Core::Ptr<Platform::Interfaces::IAsyncTask> Write(const std::string& key,
                                                      Core::Ptr<::Data::Interfaces::IArray> data);
    ::Data::Table NewPendingTable() const;

    // The keys of the list that are stored.
    std::unordered_set<std::string> StoredKeys(const std::vector<std::string>& keys) const;
    // Writes everything pending in one batch unless one runs (lock not held); the batch,
    // or null when none started. keepAlive: the batch holds the storage until it ends.
    Core::Ptr<StorageBatch> HandlePendingInsert(bool keepAlive);
    // Posts the delayed flush unless one is posted or nothing is pending; lock held.
    void ScheduleFlushLocked();

    Core::Ptr<ZR::Interfaces::IDatabase> m_database;
    Core::Ptr<ZR::Interfaces::IConnection> m_writer;
    std::string m_table;
    std::string m_keyColumn;
    std::string m_sizeColumn;
    std::string m_lastModifiedColumn;
    std::string m_dataColumn;
    SqlDialect m_dialect{SqlDialect::Kind::SQLite};
    ::Data::Table m_columns{Core::Ptr<::Data::Interfaces::ITable>()};

    mutable std::mutex m_mutex;
    bool m_writerBusy = false;
    bool m_flushScheduled = false;
    // The rows not yet written, one per key, in a table of the storage's columns.
    ::Data::Table m_pendingRows{Core::Ptr<::Data::Interfaces::ITable>()};
    std::unordered_map<std::string, Pending> m_pending;
    Platform::Threading::ThreadWorker m_worker;
};

} // namespace ZR::Data::impl
