#pragma once

#include <Core/Ptr.h>
#include <Data/Properties.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <ZR/Interfaces/IConnection.h>

#include <string>

namespace ZR::Data::impl {

using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// Waits for the task, running the work posted to this thread meanwhile (a database
// item delivers its error that way), and gives its result; a failed task or an error
// result throws its text.
::Data::Variant AwaitResult(const TaskPtr& task);

// Queues the parameterised query on the connection, runs it and gives its rows.
::Data::Table QueryParameterized(ZR::Interfaces::IConnection& connection, const std::string& sql,
                                 const ::Data::Properties& parameters);

// Creates a connection of the database and connects it; throws when it cannot connect.
Core::Ptr<ZR::Interfaces::IConnection> ConnectNew(ZR::Interfaces::IDatabase& database);

} // namespace ZR::Data::impl
