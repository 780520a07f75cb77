#pragma once

#include "PropertyStorage.h"
#include "WorkspaceSecret.h"

#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Structures/Uuid.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Workspace {

// What is stored of one data source.
struct StoredDataSource {
    ::Data::Structures::_UUID Id{};
    std::string Name;
    std::int32_t Type = 0;
    std::vector<StoredProperty> Properties;
};

// One workspace database and what its objects share: the connection, the workspace's
// identity, the write switch and the installed secret. Every database access holds
// the store's lock.
class WorkspaceStore {
public:
    static std::shared_ptr<WorkspaceStore> CreateInMemory(const ::Data::Structures::_UUID& id);
    // writable: read and write, creating the file when missing; otherwise the file must
    // exist and is never written.
    static std::shared_ptr<WorkspaceStore> OpenFile(const ::Data::Structures::_UUID& id,
                                                    const std::filesystem::path& path, bool writable);

    const std::string& GetName() const noexcept { return m_name; }
    const std::string& GetFolder() const noexcept { return m_folder; }
    const ::Data::Structures::_UUID& GetId() const noexcept { return m_id; }
    bool IsReadOnly() const noexcept { return m_readOnly; }
    bool IsInMemory() const noexcept { return m_inMemory; }

    bool GetImmediateWrite() const noexcept { return m_immediateWrite.load(); }
    void SetImmediateWrite(bool on) noexcept { m_immediateWrite.store(on); }

    void InstallSecret(WorkspaceSecret secret);
    // The secret that seals this workspace's secret values, if any.
    std::shared_ptr<const WorkspaceSecret> GetSealingSecret() const;
    bool HasDefaultSecret() const;

    // Fails when the workspace is read-only or the identifier is taken.
    void InsertDataSource(const StoredDataSource& dataSource);
    std::optional<StoredDataSource> FindDataSource(const ::Data::Structures::_UUID& id);
    // Replaces the stored property rows of a data source in one transaction.
    void WriteProperties(const ::Data::Structures::_UUID& id, const std::vector<StoredProperty>& rows);

    // The text that names this workspace in messages: its file, or "in memory".
    const std::string& Describe() const noexcept { return m_description; }

    // Throws when the workspace may not be written.
    void CheckWritable(const std::string& what) const;

private:
    WorkspaceStore() = default;
    void ReadOrCreateWorkspace(const ::Data::Structures::_UUID& id, const std::string& defaultName);
    bool HasTable(const char* name);
    // Throws when the data source's rows exceed the limits of a data source.
    void CheckPropertyLimits(const std::string& id);
    std::vector<StoredProperty> ReadProperties(const std::string& id);

    std::mutex m_mutex;
    ZR::Data::SQLite::SQLite m_database;
    ::Data::Structures::_UUID m_id{};
    std::string m_name;
    std::string m_folder;
    std::string m_description;
    bool m_readOnly = false;
    bool m_inMemory = false;
    // False until the tables exist (a read-only file may hold none).
    bool m_hasSchema = false;
    std::atomic<bool> m_immediateWrite{true};

    mutable std::mutex m_secretMutex;
    std::shared_ptr<const WorkspaceSecret> m_defaultSecret;
    // Seals the secret values of a workspace in memory, which never leave the process.
    std::shared_ptr<const WorkspaceSecret> m_sessionSecret;
};

std::string UuidText(const ::Data::Structures::_UUID& id);

} // namespace ZR::Workspace
