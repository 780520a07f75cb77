#pragma once

#include <ZR/Database/DatabaseFactory.h>
#include <ZR/Interfaces/IDatabase.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <string>
#include <string_view>

namespace ZR::Database::Spatial {

// The server databases whose connections read and write shape layers, named `name` and
// reached through `connectionString` (a libpq connection text for PostgreSQL, an ODBC one
// for the ODBC kind). Nothing connects until the first refresh or connection.
Core::Ptr<ZR::Interfaces::IDatabase>
CreatePostgresDatabase(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString);
Core::Ptr<ZR::Interfaces::IDatabase> CreateOdbcDatabase(std::string name,
                                                        Core::Ptr<::Data::Interfaces::ISecureString> connectionString);

// A new database of the kind named (ZR::Database::DatabaseKind) whose connections read and
// write shape layers: "Geopackage" (over a path or a handle, as the SQLite kind),
// "Postgres", "Odbc" and "Remote"; "Sqlite" is the plain kind of ZR::Database::CreateDatabase.
// A name of no kind fails with `Unknown database kind "<name>"`, missing arguments with the
// kind's own error.
Core::Ptr<ZR::Interfaces::IDatabase> CreateDatabase(std::string_view kind,
                                                    const ZR::Database::DatabaseArguments& arguments);

} // namespace ZR::Database::Spatial
