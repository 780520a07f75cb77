#pragma once

#include <ZR/Interfaces/IDatabase.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <string>

namespace ZR::Database::Spatial {

// The server databases whose connections read and write shape layers, named `name` and
// reached through `connectionString` (a libpq connection text for PostgreSQL, an ODBC one
// for the ODBC kind). Nothing connects until the first refresh or connection.
Core::Ptr<ZR::Interfaces::IDatabase>
CreatePostgresDatabase(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString);
Core::Ptr<ZR::Interfaces::IDatabase> CreateOdbcDatabase(std::string name,
                                                        Core::Ptr<::Data::Interfaces::ISecureString> connectionString);

} // namespace ZR::Database::Spatial
