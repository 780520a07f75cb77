/*
 * Runs SQL on a SQLite connection and copies the result into a newly created table, and maps
 * declared column types to value type codes. ExecuteQuery gives the statement two callbacks: one
 * turns the described columns into table columns, the other adds a row per result row through the
 * column pointers that the first one stored. SqliteTypeToValueType tries a list of known names and
 * falls back to the affinity rules.
 */
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/ExportsTables.h>
#include <Data/Structures/ValueType.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace ZR::Database {

namespace impl {

namespace {

using ::Data::Structures::ValueType;

std::uint16_t Code(ValueType type) { return static_cast<std::uint16_t>(type); }

// SQLite's column affinity of a declared type, in its order of rules.
std::uint16_t AffinityValueType(const std::string& lower) {
    const auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The order decides when several rules match: "charint" contains both "char" and "int" and
    // becomes Int64. Any "int" inside the name counts, so "point" becomes Int64 as well.
    if (has("int"))
        return Code(ValueType::Int64);
    if (has("char") || has("clob") || has("text"))
        return Code(ValueType::String);
    // A column declared without a type, or with spaces only, is treated like a blob.
    if (has("blob") || Core::TrimView(lower, " ").empty())
        return Code(ValueType::Array);
    // SQLite's real and numeric affinities both end here, for example "decimal(10,2)".
    return Code(ValueType::Double);
}

} // namespace

std::uint16_t SqliteTypeToValueType(const std::string& declaredType) {
    // Exact names come before affinity because they are finer: by affinity "tinyint" would be
    // Int64 and "date" Double. The map is built on the first call and only read afterwards.
    static const std::unordered_map<std::string, ValueType> types{
        {"boolean", ValueType::Bool},    {"tinyint", ValueType::SByte}, {"smallint", ValueType::Int16},
        {"mediumint", ValueType::Int32}, {"int", ValueType::Int64},     {"integer", ValueType::Int64},
        {"float", ValueType::Float},     {"double", ValueType::Double}, {"real", ValueType::Double},
        {"numeric", ValueType::Double},  {"text", ValueType::String},   {"json", ValueType::JsonDocument},
        {"blob", ValueType::Array},      {"date", ValueType::DateTime}, {"datetime", ValueType::DateTime}};
    // A length or precision is cut off for the look-up: "INTEGER (10)" becomes "integer" and gives
    // Int64.
    const std::size_t open = declaredType.find('(');
    const std::string key =
        Core::ToLower(open == std::string::npos ? std::string_view(declaredType)
                                                : Core::TrimView(std::string_view(declaredType).substr(0, open), " "));
    const auto found = types.find(key);
    if (found != types.end())
        return Code(found->second);
    // Gets the whole declaration. "VARCHAR(20)" is not in the map, but contains "char" and becomes
    // String.
    return AffinityValueType(Core::ToLower(declaredType));
}

} // namespace impl

namespace Helpers {

::Data::Table ExecuteQuery(const std::string& sql, const ZR::Data::SQLite::SQLite& sqlite, bool typedValues) {
    using ZR::Data::SQLite::impl::SQLiteStatementImpl;
    if (sqlite.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    Core::Ptr<SQLiteStatementImpl> statement =
        Core::MakeObject<SQLiteStatementImpl>(sqlite.GetConnection(), sql, typedValues);
    if (statement.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<SQLiteStatementImpl>());

    Core::Ptr<::Data::Interfaces::ITable> created;
    if (!Data_CreateTable(created.GetAddressOf(), nullptr) || created.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    ::Data::Interfaces::ITable* target = created.GetRaw();
    // Result columns by position; a repeated name shares the first column of that name.
    std::vector<::Data::Interfaces::IColumn*> columns;
    // The column callback has to run before the first row arrives, since the row callback takes
    // its targets from columns.
    statement->Execute(
        [&](const std::vector<ZR::Data::SQLite::SQLiteColumn>& described) {
            columns.reserve(described.size());
            for (const ZR::Data::SQLite::SQLiteColumn& column : described) {
                const std::string name(column.Name);
                // Asked before AddColumn, because afterwards the name would exist in either case.
                // A repeated column thus leaves the type set by the first one alone.
                const bool existing = target->HasColumn(name.c_str());
                ::Data::Interfaces::IColumn* added = target->AddColumn(name.c_str());
                if (added == nullptr)
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<::Data::Interfaces::IColumn>());
                if (!existing)
                    added->SetValueType(column.ValueType);
                // Pushed for repeated names too, so that index i keeps matching cell i. When two
                // result columns are both called id, the same pointer is stored twice and the
                // second value replaces the first.
                columns.push_back(added);
            }
        },
        [&](const std::vector<ZR::Data::SQLite::SQLiteColumnValuePair>& cells) {
            ::Data::Interfaces::IRow* row = target->AddRow();
            if (row == nullptr)
                throw std::runtime_error("Error while setting cell value");
            for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
                if (!row->SetValue(columns[i], &cells[i].Value, nullptr))
                    throw std::runtime_error("Error while setting cell value");
            // Has to follow the SetValue calls. The row writes of SqliteDbTableImpl skip
            // unmodified rows, so only edits made after loading count as changes.
            row->SetModified(false);
        });
    return ::Data::Table(created);
}

} // namespace Helpers

} // namespace ZR::Database
