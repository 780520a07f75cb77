// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include <ZR/Spatial/Database/Exports.h>

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Database/Spatial/SpatialDatabases.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Logger.h>

#include <mutex>
#include <stdexcept>

namespace {

using ZR::Interfaces::IDatabase;

// Runs the set-up once, even with several threads opening databases at the same time. If it
// throws, the flag stays unset and the next call tries again.
void EnsureSetUp() {
    static std::once_flag once;
    std::call_once(once, [] {
        Platform::Logger::InstallLogFrontEnd();
        ZR::Database::Spatial::RegisterSpatialDialects();
    });
}

// The common course: inputs checked by the caller's lambda, the database built, the
// out-parameter checked (the built database is dropped when it is refused), then
// handed over with the caller's reference.
template <class Build>
bool Open(IDatabase** database, Core::IErrorCode** error, Build&& build) {
    // Exceptions from the set-up, the lambda and the checks end here and become a false result
    // with an error object.
    return Core::CallBoundary(error, [&] {
        // Comes ahead of build, so the dialects are registered before a lambda asks for a database
        // by dialect name.
        EnsureSetUp();
        Core::Ptr<IDatabase> built = build();
        // Checked after build, so a bad input is reported ahead of a bad out-parameter. On a
        // throw, built releases the new database and the caller's slot is untouched.
        Core::CheckOutPointer(database);
        if (built.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IDatabase>());
        built.MoveTo(database);
        return true;
    });
}

// Wraps plain text as the secure string that DatabaseArguments takes. The text must be non-null,
// since its length is measured here.
Core::Ptr<Data::Interfaces::ISecureString> SecureOf(const char* text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    // Data_CreateString has no error parameter, so an empty pointer is the one sign of failure.
    if (plain.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
    plain->SetUtf8(text, std::char_traits<char>::length(text));
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    // Raises the reported failure as an exception, which Open's boundary then passes to the
    // caller.
    Core::CallChecked([&](Core::IErrorCode** failure) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), failure);
    });
    return secure;
}

// Takes a reference of its own, so the caller may release the string as soon as the export
// returns.
Core::Ptr<Data::Interfaces::ISecureString> Held(Data::Interfaces::ISecureString* text) {
    return Core::Ptr<Data::Interfaces::ISecureString>(text);
}

// Makes the service client for a server address; the remote export passes this function on as a
// callback.
ZR::Database::ServiceClient CreateClient(const std::string& server) {
    ZR::Database::ServiceClient client;
    Core::CallChecked([&](Core::IErrorCode** failure) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), failure);
    });
    return client;
}

} // namespace

bool ZRSpatialDatabase_OpenGeopackageDatabase(const char* name, const char* path, bool readOnly, IDatabase** database,
                                              Core::IErrorCode** error) {
    return Open(database, error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(path);
        ZR::Database::DatabaseArguments arguments;
        arguments.Name = name;
        // For a GeoPackage the connection string is just the file path.
        arguments.ConnectionString = SecureOf(path);
        arguments.ReadOnly = readOnly;
        return ZR::Database::Spatial::CreateDatabase("Geopackage", arguments);
    });
}

// Size 0 with a non-null data pointer passes the checks made here; just the pointers are tested.
bool ZRSpatialDatabase_OpenGeopackageDatabaseFromMemoryBlob(const char* name, const void* data, std::uint64_t size,
                                                            bool readOnly, IDatabase** database,
                                                            Core::IErrorCode** error) {
    return Open(database, error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(data);
        using ZR::Data::SQLite::impl::SQLiteImpl;
        // Read-only works on the caller's bytes in place; writable on SQLite's own copy,
        // never on the caller's const buffer.
        Core::Ptr<SQLiteImpl> handle =
            readOnly ? Core::MakeObject<SQLiteImpl>(const_cast<void*>(data), static_cast<std::size_t>(size), true)
                     : Core::MakeObject<SQLiteImpl>(data, static_cast<std::size_t>(size), SQLiteImpl::CopyImage{});
        // ReadOnly is not set on these arguments: the mode was already chosen by the way the
        // handle was made. There is no connection string either, as the handle stands in for the
        // file.
        ZR::Database::DatabaseArguments arguments;
        arguments.Name = name;
        arguments.Handle = std::move(handle);
        return ZR::Database::Spatial::CreateDatabase("Geopackage", arguments);
    });
}

// The string is passed on unparsed, and nothing is connected, so a wrong driver or server does not
// show up here.
bool ZRSpatialDatabase_OpenOdbcDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                        IDatabase** database, Core::IErrorCode** error) {
    return Open(database, error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        return ZR::Database::Spatial::CreateOdbcDatabase(name, Held(connectionString));
    });
}

// Like the ODBC export, this one has a factory of its own and does not go through a dialect name.
bool ZRSpatialDatabase_OpenPostgresDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                            IDatabase** database, Core::IErrorCode** error) {
    return Open(database, error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        return ZR::Database::Spatial::CreatePostgresDatabase(name, Held(connectionString));
    });
}

bool ZRSpatialDatabase_OpenRemoteDatabase(const char* name, Data::Interfaces::ISecureString* connectionString,
                                          bool queryMode, IDatabase** database, Core::IErrorCode** error) {
    return Open(database, error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(connectionString);
        ZR::Database::DatabaseArguments arguments;
        arguments.Name = name;
        arguments.ConnectionString = Held(connectionString);
        arguments.QueryMode = queryMode;
        // A function rather than a finished client, because the server address is still inside the
        // connection string at this point.
        arguments.ServiceClient = &CreateClient;
        return ZR::Database::Spatial::CreateDatabase("Remote", arguments);
    });
}

// Leaves its arguments unread and skips Open, so it neither runs the set-up nor checks a pointer.
bool ZRSpatialDatabase_OpenRemoteSpatioTemporalDatabaseFromDdaService(void*, void*, void*, void*,
                                                                      Core::IErrorCode** error) {
    // The explicit bool is needed: the body has no return statement, so the lambda's result would
    // otherwise be void.
    return Core::CallBoundary(error, []() -> bool { Core::ThrowNotImplemented(); });
}
