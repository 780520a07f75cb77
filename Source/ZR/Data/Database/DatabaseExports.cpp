// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include <ZR/Data/Exports.h>

#include "DatabaseStreamImpl.h"

#include <ZR/Data/Limits.h>
#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/ExecuteStatements.h>
#include <ZR/Database/RevealedText.h>
#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <Platform/Http/Url.h>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Interfaces::IDatabase;

// Given to DatabaseArguments as its ServiceClient, so the database layer can ask for a client by
// server address. CallChecked turns a failure of the export into an exception.
ZR::Database::ServiceClient CreateClient(const std::string& server) {
    ZR::Database::ServiceClient client;
    Core::CallChecked([&](Core::IErrorCode** failure) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), failure);
    });
    return client;
}

// A database of a server kind (PostgreSQL, ODBC, remote) over the caller's connection string.
Core::Ptr<IDatabase> OpenServer(std::string_view kind, const char* name,
                                Data::Interfaces::ISecureString* connectionString, bool queryMode = false) {
    // Shared by the ODBC, PostgreSQL and remote exports, which differ in the kind text and, for
    // ZRData_OpenRemoteDatabase2, in queryMode. The callers check name and connectionString for
    // null first, as nothing is checked here.
    ZR::Database::DatabaseArguments arguments;
    arguments.Name = name;
    arguments.ConnectionString = Core::Ptr<Data::Interfaces::ISecureString>(connectionString);
    arguments.QueryMode = queryMode;
    arguments.ServiceClient = &CreateClient;
    return ZR::Database::CreateDatabase(kind, arguments);
}

// The text of a variant: a text value, or the text form of any other value.
std::string TextOf(const Data::Variant& value) {
    // A string is taken as it stands; a number such as 5 goes through ToString and becomes its
    // text.
    if (value.GetType() == Data::Structures::ValueType::String)
        return std::string(value.as_string_view());
    return value.ToString();
}

// The limit itself is still accepted; one byte more throws. Both numbers go into the message, cast
// to the type that %llu expects.
void CheckImageSize(std::uint64_t size) {
    if (size > ZR::Data::Limits::MaximumSqliteImageSize)
        throw std::runtime_error(
            Core::StringFormat("SQLite database image of %llu bytes exceeds MaximumSqliteImageSize (%llu bytes)",
                               static_cast<unsigned long long>(size),
                               static_cast<unsigned long long>(ZR::Data::Limits::MaximumSqliteImageSize)));
}

} // namespace

// Opens a SQLite file by path. The pointer checks come before the open, so a bad argument leaves
// the file untouched.
bool ZRData_OpenSqliteDatabase(const char* name, const char* path, bool readOnly, IDatabase** out,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        ZR::Database::OpenSqliteDatabase(name, path, readOnly).MoveTo(out);
        return true;
    });
}

// The connection string stays wrapped in its secure string on the way to the database layer; the
// same holds for the PostgreSQL and remote exports below.
bool ZRData_OpenOdbcDatabase(const char* name, Data::Interfaces::ISecureString* connectionString, IDatabase** out,
                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        Core::CheckOutPointer(out);
        OpenServer("Odbc", name, connectionString).MoveTo(out);
        return true;
    });
}

bool ZRData_OpenPostgresDatabase(const char* name, Data::Interfaces::ISecureString* connectionString, IDatabase** out,
                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        Core::CheckOutPointer(out);
        OpenServer("Postgres", name, connectionString).MoveTo(out);
        return true;
    });
}

bool ZRData_OpenRemoteDatabase(const char* name, Data::Interfaces::ISecureString* connectionString, IDatabase** out,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        Core::CheckOutPointer(out);
        OpenServer("Remote", name, connectionString).MoveTo(out);
        return true;
    });
}

// As ZRData_OpenRemoteDatabase, with connectionFlag passed on as the QueryMode argument; the
// function above leaves that false.
bool ZRData_OpenRemoteDatabase2(const char* name, Data::Interfaces::ISecureString* connectionString,
                                bool connectionFlag, IDatabase** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        Core::Ptr<IDatabase> database = OpenServer("Remote", name, connectionString, connectionFlag);
        database.MoveTo(out);
        return true;
    });
}

// Splits a remote connection string into server address, database name and API key. Nothing is
// handed over before the address has passed its checks.
bool ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(Data::Interfaces::ISecureString* connectionString,
                                                         Platform::Interfaces::IUrl** url,
                                                         Data::Interfaces::IString** database,
                                                         Data::Interfaces::ISecureString** apiKey,
                                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(connectionString);
        ZR::Database::RemoteConnectionInfo info;
        {
            // The revealed text object lives just inside this block; the parsed parts in info
            // outlive it.
            const ZR::Database::RevealedText text(connectionString);
            info = ZR::Database::ParseRemoteConnectionString(text.View());
        }
        Platform::Network::Url address(info.Server);
        // A missing scheme is read as empty text, so it fails the length test below instead of
        // building a string from null.
        const std::string scheme = address->GetScheme() != nullptr ? address->GetScheme() : "";
        // The first four letters decide, which lets both http and https through; ftp is already
        // refused by its length of three.
        if (scheme.size() < 4 || scheme.compare(0, 4, "http") != 0)
            throw std::runtime_error("Invalid connection string. Server url component is incorrect or uses "
                                     "unsupported protocol. Must be http or https!");
        // The key travels with every request to this address.
        ZR::Database::CheckServiceAddress(info.Server);
        Core::Ptr<Platform::Interfaces::IUrl>(address.GetInterface()).MoveTo(url);

        Core::Ptr<Data::Interfaces::IString> name;
        // Data_CreateString reports no error of its own here, so the pointer is tested before it
        // is used.
        Data_CreateString(name.GetAddressOf());
        if (name.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        name->SetUtf8(info.Database.data(), info.Database.size());
        name.MoveTo(database);

        Core::CheckOutPointer(apiKey);
        // A connection string without a key is no error: nothing is moved to apiKey and the call
        // still returns true.
        if (info.ApiKey)
            info.ApiKey.MoveTo(apiKey);
        return true;
    });
}

// Runs the statements against the database and returns the resulting SQLite database as serialized
// bytes. Each pair of the list holds the SQL text first and an optional name second.
bool ZRData_ExecuteStatements(IDatabase* database, Data::Interfaces::IVariantPairList* statements,
                              Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckNotNull(statements);
        std::vector<ZR::Database::Helpers::Statement> list;
        const std::size_t count = statements->GetCount();
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Data::Variant sql;
            Data::Variant name;
            Core::CallChecked([&](Core::IErrorCode** failure) { return statements->GetAt(i, &sql, &name, failure); });
            // A null or empty name is passed on as an empty string and does not go through TextOf.
            const bool named = !Data::Structures::IsNullOrEmpty(name);
            list.push_back({TextOf(sql), named ? TextOf(name) : std::string()});
        }
        ZR::Data::SQLite::SQLite result = ZR::Database::Helpers::ExecuteStatements(*database, list);
        Core::Ptr<Data::Interfaces::IArray> image = result.GetConnection()->Serialize();
        Core::CheckOutPointer(out);
        image.MoveTo(out);
        return true;
    });
}

// Opens a database image held in memory. With readOnly the caller must keep data alive and
// unchanged for as long as the database is in use, since the image is used in place; a writable
// database has its own copy.
bool ZRData_OpenSqliteDatabaseFromMemoryBlob(const char* name, const void* data, std::size_t size, bool readOnly,
                                             IDatabase** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(data);
        CheckImageSize(size);
        using ZR::Data::SQLite::impl::SQLiteImpl;
        // Read-only works on the caller's bytes in place; writable on SQLite's own copy,
        // never on the caller's const buffer.
        Core::Ptr<SQLiteImpl> handle = readOnly ? Core::MakeObject<SQLiteImpl>(const_cast<void*>(data), size, true)
                                                : Core::MakeObject<SQLiteImpl>(data, size, SQLiteImpl::CopyImage{});
        // SQLite reads the image only when asked: bytes that are no database fail here.
        try {
            handle->GetTables();
        } catch (const std::exception&) {
            // sqlite3_errmsg gives the text of the latest failure on the handle, so it is read
            // before any further call there. It replaces the text of the caught exception.
            throw std::runtime_error(std::string("Sqlite deserialization failed: ") +
                                     sqlite3_errmsg(handle->GetHandle()));
        }
        ZR::Database::DatabaseArguments arguments;
        arguments.Name = name;
        // The database takes over the handle opened and tested above, so CreateDatabase gets an
        // open handle in place of a connection string.
        arguments.Handle = std::move(handle);
        Core::Ptr<IDatabase> database = ZR::Database::CreateDatabase("Sqlite", arguments);
        Core::CheckOutPointer(out);
        database.MoveTo(out);
        return true;
    });
}

// Builds a new SQLite database from the given tables and returns its serialized bytes. An empty
// list gives the image of a database with no table added.
bool ZRData_CreateSqliteDatabaseBlob(Data::Interfaces::IObjectList* tables, Data::Interfaces::IArray** out,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tables);
        Core::CheckOutPointer(out);
        ZR::Data::SQLite::SQLite result = ZR::Database::Helpers::OpenResultDatabase();
        const std::size_t count = tables->GetCount();
        std::vector<Data::Table> list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            list.emplace_back(
                Core::Ptr<Data::Interfaces::ITable>(Core::PtrCast<Data::Interfaces::ITable>(tables->GetAt(i))));
        for (const Data::Table& table : list)
            result.GetConnection()->InsertTable(table);
        result.GetConnection()->Serialize().MoveTo(out);
        return true;
    });
}

// Opens a stream over one value: the dataColumn of the row whose keyColumn equals keyValue. The
// length comes from the caller; no query is made here to find it.
bool ZRData_OpenDatabaseStream(ZR::Interfaces::IConnection* connection, void*, std::uint64_t length, const char* table,
                               const char* keyColumn, const char* keyValue, const char* dataColumn, bool sequential,
                               Platform::Interfaces::IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(connection);
        Core::CheckNotNull(table);
        Core::CheckNotNull(keyColumn);
        Core::CheckNotNull(keyValue);
        Core::CheckNotNull(dataColumn);
        Core::CheckOutPointer(out);
        // The stream gets its own reference to the connection, so the caller may release theirs
        // while it reads.
        Core::Ptr<Platform::Interfaces::IStream>(Core::MakeObject<ZR::Data::impl::DatabaseStreamImpl>(
                                                     Core::Ptr<ZR::Interfaces::IConnection>(connection), length, table,
                                                     keyColumn, keyValue, dataColumn, sequential)
                                                     .GetRaw())
            .MoveTo(out);
        return true;
    });
}
