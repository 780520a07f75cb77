#pragma once

#include <Outside/Odbc/Odbc.h>
#include <Tarsel/Modules/Authorization/Database.h>

#include <functional>
#include <string>

namespace Tarsel::Modules::Authorization::Database {

// Opens one ODBC connection from a connection string; tests put a scripted driver here.
using Connector = std::function<nanodbc::connection(const std::string& connectionString)>;

// The driver manager's connection, with the driver's own time-outs.
Connector DefaultConnector();

RoleAndTypeMap GetUserRoleAndTypeMap(const std::string& connectionString, const Connector& connector);
bool InsertUserIfNotExists(const std::string& connectionString, const Connector& connector, const std::string& userId,
                           UserRole role, UserType type);
void SetUserRole(const std::string& connectionString, const Connector& connector, const std::string& userId,
                 UserRole role);
void SetUserType(const std::string& connectionString, const Connector& connector, const std::string& userId,
                 UserType type);

} // namespace Tarsel::Modules::Authorization::Database
