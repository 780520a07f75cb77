/*
 * Represents an SQLite database as a tree of catalog, schema, tables and columns, and hands out
 * connections to it. A database has either a connection text, from which new connections are made,
 * or only a held connection that its callers share. RefreshAsync clears the tree and queues a
 * catalogue reader on a connection; the reader then fills the tree on the worker, top down,
 * through the Add methods. The task of that run is attached to the reader's context only after the
 * run has started, so the two sides meet through the context's event.
 */
#include <ZR/Database/Sqlite/Internal/SqliteDatabaseImpl.h>

#include <Core/StringFunctions.h>
#include <ZR/Database/ConnectionContextImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/RevealedText.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>
#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Database/SqliteDatabase";

bool IsGeometryType(const std::string& text) {
    // The whole declaration is compared, ignoring case: "MultiPolygon" matches, while "POINT Z"
    // does not and is kept as declared.
    const std::string declared = Core::ToLower(text);
    return declared == "point" || declared == "multipoint" || declared == "linestring" ||
           declared == "multilinestring" || declared == "polygon" || declared == "multipolygon";
}

// Widens the result to the signed type of the mapping functions, so that its address can be
// registered at the end of this file.
std::int32_t ColumnTypeOf(const std::string& declared) { return SqliteTypeToValueType(declared); }

void RegisterTypeMapping() { Helpers::RegisterSqliteColumnTypes(); }

} // namespace

SqliteDatabaseImpl::SqliteDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                       bool readOnly)
    : DatabaseImpl(std::move(name), std::move(connectionString)), m_readOnly(readOnly) {
    RegisterTypeMapping();
    const std::string text = ConnectionText();
    // The connection made here only keeps the data alive. CreateConnection still builds a separate
    // one for each call, because the database has a connection text.
    if (IsSharedMemoryPath(text)) {
        // Keeps the shared in-memory database alive; a failed open leaves it disconnected.
        m_held = Core::MakeObject<SqliteConnectionImpl>(text, readOnly ? 1 : 0);
        Core::Ptr<Platform::Interfaces::IAsyncTask> connected;
        // The open is complete when this returns, and a standard exception from it becomes a false
        // result that is not read here. The constructor therefore succeeds even if the open
        // failed.
        m_held->_abi_ConnectAsync(connected.GetAddressOf());
    }
}

// Wraps the handle in a connection and delegates; that connection's constructor refuses an empty
// handle and takes the read-only mode from it.
SqliteDatabaseImpl::SqliteDatabaseImpl(std::string name, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> handle)
    : SqliteDatabaseImpl(std::move(name), Core::MakeObject<SqliteConnectionImpl>(std::move(handle))) {}

SqliteDatabaseImpl::SqliteDatabaseImpl(std::string name, Core::Ptr<SqliteConnectionImpl> held)
    : DatabaseImpl(std::move(name), Core::Ptr<::Data::Interfaces::ISecureString>()), m_held(std::move(held)) {
    RegisterTypeMapping();
    if (m_held.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    m_readOnly = m_held->IsReadOnly();
}

// SQLite drops a shared in-memory database when its last connection closes, so its data goes here
// unless other connections to it are still open.
SqliteDatabaseImpl::~SqliteDatabaseImpl() { m_held = Core::Ptr<SqliteConnectionImpl>(); }

std::string SqliteDatabaseImpl::ConnectionText() const {
    const Core::Ptr<::Data::Interfaces::ISecureString>& secure = GetConnectionStringPtr();
    if (secure.IsEmpty())
        return {};
    const RevealedText text(secure.GetRaw());
    // The text is copied out because the view is tied to the local object that reveals it.
    return std::string(text.View());
}

std::string SqliteDatabaseImpl::FileNameOf(std::string_view path) {
    // Both kinds of separator count on every platform: "C:\data\a.db" and "data/a.db" give "a.db".
    // A path without one is returned whole, and one that ends in a separator gives an empty name.
    const std::size_t separator = path.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

Core::Ptr<ZR::Interfaces::IConnection> SqliteDatabaseImpl::CreateConnection() {
    // Without a path every caller shares the held connection and its queue.
    if (GetConnectionStringPtr().IsEmpty())
        return Core::Ptr<ZR::Interfaces::IConnection>(m_held.GetRaw());
    // The new connection is not open yet; a missing or unreadable file shows only when it
    // connects.
    return Core::MakeObject<SqliteConnectionImpl>(ConnectionText(), m_readOnly ? 1 : 0);
}

Platform::Threading::AsyncTaskWithResultValue<bool> SqliteDatabaseImpl::RefreshAsync() {
    return Refresh({&ReadSqliteCatalogue,
                    "ZR::Database::impl::SqliteDatabaseImpl::RefreshAsync::<lambda_2>::operator ()",
                    "ZR::Database::impl::SqliteDatabaseImpl::RefreshAsync::<lambda_3>::operator ()",
                    "Failed to update Sqlite info. Check if file is ok! %s", SourceFile});
}

// Runs one kind's reader on a connection of this database and returns the task of that run. The
// tree is emptied at once on the calling thread, so until the reader has finished callers see it
// empty or partly filled.
Platform::Threading::AsyncTaskWithResultValue<bool> SqliteDatabaseImpl::Refresh(const RefreshKind& kind) {
    Core::Ptr<ZR::Interfaces::IConnection> created = CreateConnection();
    Core::Ptr<SqliteConnectionImpl> connection(dynamic_cast<SqliteConnectionImpl*>(created.GetRaw()));
    if (connection.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<SqliteConnectionImpl>());
    // The queued item captures this guard as well, so it lasts until the item is gone and not just
    // until this method returns.
    Core::Ptr<ConnectionContextImpl> guard = Core::MakeObject<ConnectionContextImpl>(created);
    const std::string fileName = FileNameOf(ConnectionText());
    ClearObjects();

    Core::Ptr<Platform::Threading::impl::TaskContextImpl> context =
        Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
    if (context.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<Platform::Threading::impl::TaskContextImpl>());
    Core::Ptr<SqliteDatabaseImpl> self(this);
    // The caller passes a temporary, so the item needs its own copy. Only the pointers to the
    // texts are copied, so these must outlive the refresh, as string literals do.
    const RefreshKind copy = kind;
    connection->PostWork(
        [self, guard, fileName, context, copy](ZR::Data::SQLite::SQLite sqlite) {
            // If the reader throws, the lines below are skipped and the error action logs the
            // failure; objects added before the throw stay in the tree.
            copy.Reader(*self, sqlite, fileName);
            // The result reaches the run's task before the run ends.
            context->SetResult(::Data::Variant(true));
            context->UpdateTask();
            // PostWork ignores this value, so the success action still follows.
            return false;
        },
        [self, copy] {
            Platform::Logger::LogRecord(Platform::Logger::LevelInfo, copy.InfoFunction, copy.SourceFile, __LINE__,
                                        "Info updated. %s", self->GetName());
        },
        [self, copy](const std::string&) {
            // The kind's error text is used as the format and gets the database name as its one
            // argument, so it must hold exactly one "%s". The error message itself is not logged.
            Platform::Logger::LogRecord(Platform::Logger::LevelError, copy.ErrorFunction, copy.SourceFile, __LINE__,
                                        copy.ErrorText, self->GetName());
        },
        true);

    Platform::Threading::AsyncTask run;
    try {
        run = connection->ExecuteAsync();
    } catch (...) {
        // The queued reader must not wait for a task that never comes.
        context->GetEvent().Set();
        throw;
    }
    if (run.GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Platform::Interfaces::IAsyncTask>());
    // The worker may reach its result before this line, so the task must be in place before the
    // event is set; a waiter that woke earlier would find none.
    context->SetTask(run.GetInterface());
    context->GetEvent().Set();
    return Platform::Threading::AsyncTaskWithResultValue<bool>(run);
}

Core::Ptr<SqliteObjectImpl> SqliteDatabaseImpl::AddCatalogAndSchema(const char* databaseType,
                                                                    const std::string& fileName) {
    // The catalog takes the database's name and the schema the file's. A database "db" over
    // "/x/a.db" becomes "db" with the child "a.db", and the returned schema is where the tables
    // go.
    Core::Ptr<SqliteObjectImpl> catalog = NewObject(nullptr, GetName(), GetName(), ObjectKindCatalog);
    catalog->SetProperty("database_type", databaseType);
    AddObject(catalog);
    Core::Ptr<SqliteObjectImpl> schema = NewObject(catalog.GetRaw(), fileName, fileName, ObjectKindSchema);
    catalog->AddChild(schema);
    return schema;
}

Core::Ptr<SqliteObjectImpl> SqliteDatabaseImpl::AddTable(SqliteObjectImpl& schema, const std::string& name,
                                                         const char* dataType) {
    // The table is linked both ways: it is given its parent here and added to the parent's
    // children next. The connection's check before a table read relies on the parent being a
    // schema.
    Core::Ptr<SqliteObjectImpl> table = NewObject(&schema, name, name, ObjectKindTable);
    schema.AddChild(table);
    if (table->GetType() != ObjectKindTable)
        throw std::runtime_error("Object is not a table!");
    table->SetProperty("table_data_type", dataType);
    return table;
}

void SqliteDatabaseImpl::AddColumn(SqliteObjectImpl& table, const ZR::Data::SQLite::SQLiteColumnInfo& column,
                                   const std::string& userType) {
    Core::Ptr<SqliteObjectImpl> object = NewObject(&table, column.Name, column.Name, ObjectKindColumn);
    table.AddChild(object);
    if (object->GetType() != ObjectKindColumn)
        throw std::runtime_error("Object is not a column!");
    object->SetProperty("column_name", column.Name);
    // A column outside the primary key gets the property with an empty text instead of lacking it.
    object->SetProperty("constraint_type", column.PrimaryKey ? "PRIMARY KEY" : "");
    object->SetProperty("type", column.DeclaredType);
    // "type" keeps the declaration and "user_type" the caller's reading of it: for a column
    // declared POINT they are "POINT" and "geometry", for INTEGER both are "INTEGER".
    object->SetProperty("user_type", userType);
}

void SqliteDatabaseImpl::ReadSqliteCatalogue(SqliteDatabaseImpl& database, const ZR::Data::SQLite::SQLite& sqlite,
                                             const std::string& fileName) {
    // Catalog and schema are added before the handle is tested, so a refresh without a connection
    // fails but leaves these two in the tree.
    Core::Ptr<SqliteObjectImpl> schema = database.AddCatalogAndSchema("SQLite", fileName);
    if (sqlite.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    ZR::Data::SQLite::impl::SQLiteImpl& handle = *sqlite.GetConnection();
    for (const std::string& name : handle.GetTables()) {
        Core::Ptr<SqliteObjectImpl> table = database.AddTable(*schema, name, "None");
        // Columns are looked up in "main", SQLite's name for the database the connection was
        // opened on, not in attached ones.
        for (const ZR::Data::SQLite::SQLiteColumnInfo& column : handle.GetTableColumns(name, "main"))
            database.AddColumn(*table, column, IsGeometryType(column.DeclaredType) ? "geometry" : column.DeclaredType);
    }
}

} // namespace ZR::Database::impl

namespace ZR::Database {

Core::Ptr<ZR::Interfaces::IDatabase> OpenSqliteDatabase(const std::string& name, const std::string& path,
                                                        bool readOnly) {
    // The path is the database's connection text, kept as a secure string.
    ::Data::String plain(path);
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    // For a file path nothing is opened here, so a bad path is not reported by this call. Only the
    // shared in-memory form is opened by the constructor.
    return Core::MakeObject<impl::SqliteDatabaseImpl>(name, std::move(secure), readOnly);
}

} // namespace ZR::Database

namespace ZR::Database::Helpers {

// The column type resolution of the helpers reads declared types of kinds 3 and 4 here.
void RegisterSqliteColumnTypes() {
    // The initialiser of a local static runs once, even when several threads build their first
    // database together, so each constructor can call this freely. If a registration throws, the
    // next call tries again.
    static const bool registered = [] {
        RegisterColumnTypeMapping(DatabaseType::SQLite, &impl::ColumnTypeOf);
        RegisterColumnTypeMapping(DatabaseType::Geopackage, &impl::ColumnTypeOf);
        return true;
    }();
    (void)registered;
}

} // namespace ZR::Database::Helpers
