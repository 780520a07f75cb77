#include "DatabaseConnector.h"

#include <Platform/Logger.h>
#include <ZR/Database/Odbc/OdbcDialect.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Tarsel::Modules::Authorization::Database {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Authorization/Database.cpp";
// Attempts of one insert that the database refuses for a concurrent transaction.
constexpr int InsertAttempts = 8;

struct Statements {
    const char* SelectAll;
    const char* SelectOne;
    const char* Insert;
    const char* UpdateRole;
    const char* UpdateType;
};

constexpr Statements SqlServer = {
    "SELECT UserId, UserRole, UserType FROM [dbo].[Users];",
    "SELECT UserId, UserRole, UserType FROM [dbo].[Users] WHERE UserId = ?;",
    "INSERT INTO [dbo].[Users] (UserId, UserRole, UserType) VALUES(?, ?, ?)",
    "UPDATE [dbo].[Users] SET UserRole = ? WHERE UserId = ?;",
    "UPDATE [dbo].[Users] SET UserType = ? WHERE UserId = ?;",
};

constexpr Statements Postgres = {
    "SELECT \"UserId\", \"UserRole\", \"UserType\" FROM dbo.\"Users\";",
    "SELECT \"UserId\", \"UserRole\", \"UserType\" FROM dbo.\"Users\" WHERE \"UserId\" = ?;",
    "INSERT INTO dbo.\"Users\" (\"UserId\", \"UserRole\", \"UserType\") VALUES(?, ?, ?)",
    "UPDATE dbo.\"Users\" SET \"UserRole\" = ? WHERE \"UserId\" = ?;",
    "UPDATE dbo.\"Users\" SET \"UserType\" = ? WHERE \"UserId\" = ?;",
};

[[noreturn]] void Fatal(const char* function, std::int32_t line, const std::string& message) {
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, line, "%s", message.c_str());
    Platform::Logger::LogStackTrace(2, 64);
    throw std::runtime_error(message);
}

const Statements& StatementsOf(nanodbc::connection& connection) {
    const std::string name = connection.source().dbms_name();
    if (const std::optional<ZR::Database::OdbcDialect> dialect = ZR::Database::OdbcDialectOf(name))
        return *dialect == ZR::Database::OdbcDialect::Postgres ? Postgres : SqlServer;
    Fatal("Tarsel::Modules::Authorization::Database::StatementsOf", __LINE__,
          "Unsupported database system for the users table: " + name);
}

struct Session {
    nanodbc::connection Connection;
    const Statements* Sql;

    Session(const std::string& connectionString, const Connector& connector)
        : Connection(connector(connectionString)), Sql(&StatementsOf(Connection)) {}
    ~Session() { Connection.disconnect(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the text with its text parameters and reads every result of the batch.
    nanodbc::result Run(const char* sql, const std::vector<std::string>& parameters) {
        nanodbc::statement statement(Connection, nanodbc::to_utf16(sql));
        for (std::size_t i = 0; i < parameters.size(); ++i)
            statement.bind_strings(static_cast<short>(i), {nanodbc::to_utf16(parameters[i])});
        return statement.execute();
    }
};

std::int16_t ColumnIndex(const nanodbc::result& result, std::string_view name) {
    for (std::int16_t i = 0; i < result.columns(); ++i) {
        const std::string column = nanodbc::to_utf8(result.column_name(i));
        if (column.size() == name.size()) {
            bool same = true;
            for (std::size_t c = 0; c < name.size() && same; ++c)
                same = (column[c] | 0x20) == (name[c] | 0x20);
            if (same)
                return i;
        }
    }
    throw std::runtime_error("Column not found: " + std::string(name));
}

std::string NameOf(UserRole role) {
    const std::string_view name = ToString(role);
    if (name.empty())
        Fatal("Tarsel::Modules::Authorization::Database::InsertUserIfNotExists", __LINE__,
              "Invalid user role: " + std::to_string(static_cast<std::int32_t>(role)));
    return std::string(name);
}

std::string NameOf(UserType type) {
    const std::string_view name = ToString(type);
    if (name.empty())
        Fatal("Tarsel::Modules::Authorization::Database::InsertUserIfNotExists", __LINE__,
              "Invalid user type: " + std::to_string(static_cast<std::int32_t>(type)));
    return std::string(name);
}

bool IsConcurrencyRefusal(const nanodbc::database_error& error) {
    return error.state() == "40001" || error.state() == "40P01";
}

} // namespace

Connector DefaultConnector() {
    return [](const std::string& connectionString) { return nanodbc::connection(nanodbc::to_utf16(connectionString)); };
}

RoleAndTypeMap GetUserRoleAndTypeMap(const std::string& connectionString, const Connector& connector) {
    Session session(connectionString, connector);
    nanodbc::result rows = session.Run(session.Sql->SelectAll, {});
    const std::int16_t idColumn = ColumnIndex(rows, "UserId");
    const std::int16_t roleColumn = ColumnIndex(rows, "UserRole");
    const std::int16_t typeColumn = ColumnIndex(rows, "UserType");
    RoleAndTypeMap map;
    while (rows.next()) {
        if (rows.is_null(idColumn) || rows.is_null(roleColumn) || rows.is_null(typeColumn)) {
            const std::string id = rows.is_null(idColumn) ? std::string("NULL") : rows.get<std::string>(idColumn);
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Authorization::Database::GetUserRoleAndTypeMap", SourceFile,
                                        __LINE__, "User row with a NULL value skipped (UserId: %s)", id.c_str());
            continue;
        }
        const std::string id = rows.get<std::string>(idColumn);
        const std::string roleText = rows.get<std::string>(roleColumn);
        const std::string typeText = rows.get<std::string>(typeColumn);
        const std::optional<UserRole> role = UserRoleFromString(roleText);
        if (!role) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Authorization::Database::GetUserRoleAndTypeMap", SourceFile,
                                        __LINE__, "Invalid user role for user %s: %s", id.c_str(), roleText.c_str());
            continue;
        }
        const std::optional<UserType> type = UserTypeFromString(typeText);
        if (!type) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Authorization::Database::GetUserRoleAndTypeMap", SourceFile,
                                        __LINE__, "Invalid user type for user %s: %s", id.c_str(), typeText.c_str());
            continue;
        }
        map[id] = {static_cast<std::int32_t>(*role), static_cast<std::int32_t>(*type)};
    }
    rows.drain();
    return map;
}

bool InsertUserIfNotExists(const std::string& connectionString, const Connector& connector, const std::string& userId,
                           UserRole role, UserType type) {
    const std::string roleName = NameOf(role);
    const std::string typeName = NameOf(type);
    Session session(connectionString, connector);
    for (int attempt = 1;; ++attempt) {
        try {
            // The check and the insert see one state: concurrent inserts of one id leave one row.
            nanodbc::transaction transaction(session.Connection);
            nanodbc::execute(session.Connection, u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE").drain();
            nanodbc::result existing = session.Run(session.Sql->SelectOne, {userId});
            const bool found = existing.next();
            existing.drain();
            if (found) {
                transaction.commit();
                return false;
            }
            session.Run(session.Sql->Insert, {userId, roleName, typeName}).drain();
            transaction.commit();
            break;
        } catch (const nanodbc::database_error& error) {
            if (!IsConcurrencyRefusal(error) || attempt >= InsertAttempts)
                throw;
        }
    }
    Platform::Logger::LogRecord(
        Platform::Logger::LevelInfo, "Tarsel::Modules::Authorization::Database::InsertUserIfNotExists", SourceFile,
        __LINE__, "User inserted %s (Role: %s, Type: %s)", userId.c_str(), roleName.c_str(), typeName.c_str());
    return true;
}

void SetUserRole(const std::string& connectionString, const Connector& connector, const std::string& userId,
                 UserRole role) {
    if (InsertUserIfNotExists(connectionString, connector, userId, role, UserType::User))
        return;
    const std::string roleName = NameOf(role);
    Session session(connectionString, connector);
    session.Run(session.Sql->UpdateRole, {roleName, userId}).drain();
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "Tarsel::Modules::Authorization::Database::SetUserRole",
                                SourceFile, __LINE__, "User role updated %s (Role: %s)", userId.c_str(),
                                roleName.c_str());
}

void SetUserType(const std::string& connectionString, const Connector& connector, const std::string& userId,
                 UserType type) {
    if (InsertUserIfNotExists(connectionString, connector, userId, UserRole::View, type))
        return;
    const std::string typeName = NameOf(type);
    Session session(connectionString, connector);
    session.Run(session.Sql->UpdateType, {typeName, userId}).drain();
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "Tarsel::Modules::Authorization::Database::SetUserType",
                                SourceFile, __LINE__, "User type updated %s (Type: %s)", userId.c_str(),
                                typeName.c_str());
}

RoleAndTypeMap GetUserRoleAndTypeMap(IModuleInstance* moduleInstance) {
    return GetUserRoleAndTypeMap(moduleInstance->GetDatabaseConnectionString(), DefaultConnector());
}

bool InsertUserIfNotExists(IModuleInstance* moduleInstance, const std::string& userId, UserRole role, UserType type) {
    return InsertUserIfNotExists(moduleInstance->GetDatabaseConnectionString(), DefaultConnector(), userId, role, type);
}

void SetUserRole(IModuleInstance* moduleInstance, const std::string& userId, UserRole role) {
    SetUserRole(moduleInstance->GetDatabaseConnectionString(), DefaultConnector(), userId, role);
}

void SetUserType(IModuleInstance* moduleInstance, const std::string& userId, UserType type) {
    SetUserType(moduleInstance->GetDatabaseConnectionString(), DefaultConnector(), userId, type);
}

std::int32_t GetRoleOrDefault(const RoleAndTypeMap& map, const std::string& userId, std::int32_t defaultRole) {
    const auto found = map.find(userId);
    return found == map.end() ? defaultRole : found->second.first;
}

std::int32_t GetTypeOrDefault(const RoleAndTypeMap& map, const std::string& userId, std::int32_t defaultType) {
    const auto found = map.find(userId);
    return found == map.end() ? defaultType : found->second.second;
}

} // namespace Tarsel::Modules::Authorization::Database
