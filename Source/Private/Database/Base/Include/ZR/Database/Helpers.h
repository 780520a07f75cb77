#pragma once

#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/DatabaseType.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Database::Helpers {

// The database a schema or table belongs to.
struct DatabaseInfo {
    std::string Name;
    DatabaseType Type = DatabaseType::Unknown;
};

// One occurrence of a "${NAME}" variable in an SQL text.
struct QueryParameter {
    std::string Name;
    std::string Variable;
    ::Data::Variant Value = InvalidValue();
    std::int32_t Position = 0;

    static ::Data::Variant InvalidValue();
};

// Catalogue look-ups; an empty object throws the null-pointer text.
bool HasPrimaryKey(const ZR::Api::Database::DatabaseObject& table);
ZR::Api::Database::DatabaseObject GetPrimaryKeyColumn(const ZR::Api::Database::DatabaseObject& table);
bool HasGeometry(const ZR::Api::Database::DatabaseObject& table);
ZR::Api::Database::DatabaseObject GetGeometryColumn(const ZR::Api::Database::DatabaseObject& table);
std::string GetGeometryColumnName(const ZR::Api::Database::DatabaseObject& table, const std::string& defaultName);
bool IsSchema(const ZR::Api::Database::DatabaseObject& object);
DatabaseInfo GetDatabaseInfo(const ZR::Api::Database::DatabaseObject& object);

// The kind of the database a column object comes from, by its catalogue class.
DatabaseType ResolveDatabaseType(const ZR::Api::Database::DatabaseObject& column);
// The value type (Data::Structures::ValueType code) of a column object.
std::int32_t ResolveColumnType(const ZR::Api::Database::DatabaseObject& column);
// An ODBC SQL type code as a value type.
std::int32_t OdbcTypeToValueType(std::int32_t sqlType);

// The type mapping of a kind's declared column types ("type" of a column object to a
// value type code), installed by the kind; kinds without one answer "Unsupported column!".
// Answers the mapping it replaces (null where there was none).
using ColumnTypeMapping = std::int32_t (*)(const std::string& declaredType);
ColumnTypeMapping RegisterColumnTypeMapping(DatabaseType type, ColumnTypeMapping mapping);
// The mappings of the SQLite kinds (declared types) and of PostgreSQL (type names), which
// the databases of those kinds and the remote databases install.
void RegisterSqliteColumnTypes();
void RegisterPostgresColumnTypes();

// The variables of an SQL text in text order, values not set. Quoted literals,
// quoted identifiers, dollar-quoted bodies and comments are read as PostgreSQL reads
// them (standard_conforming_strings on): nothing inside them is a variable.
std::vector<QueryParameter> ParseQueryParameters(std::string_view sql);

// The text with each occurrence the scanner found replaced by its value's literal,
// in one pass; inserted text is never scanned again. On failure the text is empty
// and the error (code 0) set.
std::pair<std::string, Core::Ptr<Core::IErrorCode>> ApplyParameterValues(std::string_view sql,
                                                                         const std::vector<QueryParameter>& parameters);

// The text with each occurrence replaced by a marker (its 1-based number given),
// for kinds that bind the values.
std::string ReplaceParameters(std::string_view sql, const std::vector<QueryParameter>& parameters,
                              std::string (*marker)(std::size_t number));

// A literal of the substitution: Null as NULL, booleans as 1 or 0, numbers in
// decimal, texts, date-times and identifiers in single quotes.
std::pair<std::string, Core::Ptr<Core::IErrorCode>> ParameterLiteral(const QueryParameter& parameter);

// "The connection to the database server <server> (database "<database>") was lost: <reason>."
// The server is named as given ("host:port", "of data source X"); an empty server, database
// or reason is left out, and the reason loses its trailing blanks, line breaks and full stops.
std::string ConnectionLostText(std::string_view server, std::string_view database, std::string_view reason);

} // namespace ZR::Database::Helpers

namespace Data::Interfaces {
struct IProperties;
}

namespace ZR::Database::impl {
// Fills the "${NAME}" variables of the text from the properties: the variables with
// their values, ready for a kind to bind or to write as literals.
std::vector<Helpers::QueryParameter> ResolveQueryParameters(std::string_view sql,
                                                            ::Data::Interfaces::IProperties* parameters);
// The text with every resolved variable written as its literal; throws the literal's
// error, and "Not all parameters were set! ..." when a variable is left.
std::string WriteQueryParameters(std::string_view sql, const std::vector<Helpers::QueryParameter>& parameters);
// The text with every variable written as its literal.
std::string ApplyQueryParameters(std::string_view sql, ::Data::Interfaces::IProperties* parameters);
} // namespace ZR::Database::impl
