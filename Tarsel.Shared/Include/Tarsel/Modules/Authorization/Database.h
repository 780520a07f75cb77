#pragma once

#include <Tarsel/IModuleInstance.h>
#include <Tarsel/UserEnums.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace Tarsel::Modules::Authorization::Database {

// User id (exact text) -> (UserRole value, UserType value).
using RoleAndTypeMap = std::unordered_map<std::string, std::pair<std::int32_t, std::int32_t>>;

// The roles and types of the operator database's users table ([dbo].[Users]), over a
// connection of their own with the module instance's connection string for every call.
// Statements are SQL Server's or PostgreSQL's, chosen by the database system's name; any
// other system is refused. Database errors are raised with the driver's message.

// Every row with a known role and type name; a row with an unknown name or a NULL is left
// out with an ERROR line; a later row of the same id wins.
RoleAndTypeMap GetUserRoleAndTypeMap(IModuleInstance* moduleInstance);

// Adds the row unless the id has one, in one serializable transaction (retried when the
// database refuses it for a concurrent one); true when a row was inserted. A role or type
// without a name is refused.
bool InsertUserIfNotExists(IModuleInstance* moduleInstance, const std::string& userId, UserRole role, UserType type);

// A new id is inserted with type User; an existing one gets the new role only.
void SetUserRole(IModuleInstance* moduleInstance, const std::string& userId, UserRole role);
// A new id is inserted with role View; an existing one gets the new type only.
void SetUserType(IModuleInstance* moduleInstance, const std::string& userId, UserType type);

std::int32_t GetRoleOrDefault(const RoleAndTypeMap& map, const std::string& userId, std::int32_t defaultRole);
std::int32_t GetTypeOrDefault(const RoleAndTypeMap& map, const std::string& userId, std::int32_t defaultType);

} // namespace Tarsel::Modules::Authorization::Database
