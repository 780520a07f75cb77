#pragma once

#include <ZR/Interfaces/IDatabase.h>

#include <Core/Ptr.h>

#include <string>

namespace ZR::Database {

// A database of the SQLite kind over a file path (never read as a URI) or the shared
// in-memory form "file:<name>?mode=memory&cache=shared", which stays alive as long as
// the database object. Read-only needs an existing file; otherwise a missing file is
// created when the first connection opens.
Core::Ptr<ZR::Interfaces::IDatabase> OpenSqliteDatabase(const std::string& name, const std::string& path,
                                                        bool readOnly);

} // namespace ZR::Database
