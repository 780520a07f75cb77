#pragma once

#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Sqlite/Internal/SqliteConnectionImpl.h>

#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Interfaces/ISecureString.h>

#include <functional>
#include <string>

namespace ZR::Database::impl {

// The SQLite database kind (3): a file, a shared in-memory database or an open
// handle; its catalogue comes from SQLite's own.
class SqliteDatabaseImpl : public DatabaseImpl<ZR::Database::SqliteObject, ZR::Database::SqliteConnection> {
public:
    // From a path (the connection string's text). A shared in-memory path
    // ("file:<name>?mode=memory&cache=shared") is held open for the database's life.
    SqliteDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString, bool readOnly);
    // Over an open handle, which every connection of the database then shares.
    SqliteDatabaseImpl(std::string name, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> handle);

    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override;
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override;

    bool IsReadOnly() const noexcept { return m_readOnly; }
    const Core::Ptr<SqliteConnectionImpl>& GetHeldConnection() const noexcept { return m_held; }

    // The file name of a path: the text behind its last separator.
    static std::string FileNameOf(std::string_view path);

    // For the catalogue readers, on the worker.
    // The catalog (kind 2, "database_type" given) and its schema (kind 4).
    Core::Ptr<SqliteObjectImpl> AddCatalogAndSchema(const char* databaseType, const std::string& fileName);
    // A table (kind 5) under the schema, with its "table_data_type".
    Core::Ptr<SqliteObjectImpl> AddTable(SqliteObjectImpl& schema, const std::string& name, const char* dataType);
    // A column (kind 7) with its four properties.
    void AddColumn(SqliteObjectImpl& table, const ZR::Data::SQLite::SQLiteColumnInfo& column,
                   const std::string& userType);

protected:
    // Over a held connection that a derived kind built.
    SqliteDatabaseImpl(std::string name, Core::Ptr<SqliteConnectionImpl> held);
    ~SqliteDatabaseImpl() override;

    // What a kind's refresh differs in: the catalogue reader (on the worker) and the
    // texts of its log lines.
    struct RefreshKind {
        std::function<void(SqliteDatabaseImpl&, const ZR::Data::SQLite::SQLite&, const std::string&)> Reader;
        const char* InfoFunction;
        const char* ErrorFunction;
        const char* ErrorText;
        const char* SourceFile;
    };
    Platform::Threading::AsyncTaskWithResultValue<bool> Refresh(const RefreshKind& kind);

    // The plain text of the connection string, empty without one.
    std::string ConnectionText() const;

private:
    static void ReadSqliteCatalogue(SqliteDatabaseImpl& database, const ZR::Data::SQLite::SQLite& sqlite,
                                    const std::string& fileName);

    bool m_readOnly = false;
    Core::Ptr<SqliteConnectionImpl> m_held;
};

} // namespace ZR::Database::impl
