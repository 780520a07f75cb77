#pragma once

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>

#include <ZR/Data/SQLite/SQLite.h>

#include <Core/Ptr.h>

#include <functional>
#include <string>

namespace ZR::Database {

// A database of the SQLite kind over a file path (never read as a URI) or the shared
// in-memory form "file:<name>?mode=memory&cache=shared", which stays alive as long as
// the database object. Read-only needs an existing file; otherwise a missing file is
// created when the first connection opens.
Core::Ptr<ZR::Interfaces::IDatabase> OpenSqliteDatabase(const std::string& name, const std::string& path,
                                                        bool readOnly);

// Queues one item on a connection of the SQLite kinds (SQLite, GeoPackage) that receives
// the connection's handle when it runs, and starts a run of the queue; the completion
// actions run on the worker. False, with nothing queued, when the connection is of
// another kind or not connected.
using SqliteWork = std::function<bool(ZR::Data::SQLite::SQLite)>;
bool RunSqliteWork(ZR::Interfaces::IConnection* connection, const SqliteWork& work,
                   const std::function<void()>& success, const std::function<void(const std::string&)>& error);

} // namespace ZR::Database
