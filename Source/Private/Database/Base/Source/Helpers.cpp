/*
 * Answers questions about database objects by walking their children and parents, and rewrites
 * ${name} variables in SQL text. Column types are resolved in two steps: first the engine, then a
 * type code from the ODBC number or from a mapping function kept in a process-wide table, which
 * must be registered beforehand. For SQL, ParseQueryParameters finds the variables and their
 * positions, ResolveQueryParameters fills in values from a property object, and
 * WriteQueryParameters puts literals in their place and scans the outcome for leftovers.
 * ReplaceParameters uses the same positions to insert numbered markers instead.
 */
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Internal/DatabaseObjectImpl.h>

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/ValueType.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <string>

namespace ZR::Database::Helpers {

namespace {

using ZR::Api::Database::DatabaseObject;
using ::Data::Structures::ValueType;

void CheckObject(const DatabaseObject& object) {
    if (object.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDatabaseObject>());
}

// The first column of the table (children of kind 7, in child order) that passes.
template <class Test>
DatabaseObject FindColumn(const DatabaseObject& table, Test&& test) {
    CheckObject(table);
    const std::uint64_t count = table.GetChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        DatabaseObject child = table.GetChild(static_cast<std::int32_t>(i));
        // Empty children and other kinds are passed over, so the test is called with real columns
        // only.
        if (child.IsEmpty() || child.GetType() != ObjectKindColumn)
            continue;
        if (test(child))
            return child;
    }
    return DatabaseObject();
}

constexpr std::int32_t Code(ValueType type) { return static_cast<std::int32_t>(type); }

// A function-local static is built on first use, so registration works even from another file's
// static initialisation. The index is the numeric DatabaseType, and a null entry means no mapping
// is registered.
std::array<std::atomic<ColumnTypeMapping>, 6>& ColumnTypeMappings() {
    static std::array<std::atomic<ColumnTypeMapping>, 6> mappings{};
    return mappings;
}

[[noreturn]] void ThrowUnsupportedColumn() { throw std::runtime_error("Unsupported column!"); }

// --- The variable scanner -------------------------------------------------------------

bool IsIdentifierChar(char c) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and fail the comparison.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Narrower than IsIdentifierChar: a digit or a dollar sign cannot begin a tag, so "$1" does not
// open a quoted body.
bool IsTagStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the quoted text that opens at i ends (one past its closing quote), or npos.
// A doubled quote stays inside; with backslashes set (E'...') a backslash escapes.
std::size_t SkipQuoted(std::string_view sql, std::size_t i, char quote, bool backslashes) {
    // Starts behind the opening quote. For 'it''s' opened at 0, the quotes at 3 and 4 are a pair
    // and are stepped over, the one at 6 closes, and 7 is returned.
    for (std::size_t j = i + 1; j < sql.size(); ++j) {
        if (backslashes && sql[j] == '\\') {
            // Together with the loop's own step this passes the backslash and the character after
            // it, so an escaped quote does not end the text.
            ++j;
            continue;
        }
        if (sql[j] != quote)
            continue;
        if (j + 1 < sql.size() && sql[j + 1] == quote) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return std::string_view::npos;
}

// The tag "$tag$" that opens a dollar-quoted body at i, or empty.
std::string_view DollarTag(std::string_view sql, std::size_t i) {
    // "$$" gives the two-character tag and "$fn$" gives the whole of it. "${id}" gives an empty
    // result because a brace cannot start a tag, and that is how the caller tells a variable from
    // a quoted body.
    std::size_t j = i + 1;
    if (j < sql.size() && sql[j] == '$')
        return sql.substr(i, 2);
    if (j >= sql.size() || !IsTagStart(sql[j]))
        return {};
    // IsIdentifierChar accepts a dollar sign, so it is excluded here; otherwise the loop would run
    // past the end of the tag.
    while (j < sql.size() && IsIdentifierChar(sql[j]) && sql[j] != '$')
        ++j;
    if (j < sql.size() && sql[j] == '$')
        return sql.substr(i, j - i + 1);
    return {};
}

// One past a nested block comment that opens at i, or npos.
std::size_t SkipBlockComment(std::string_view sql, std::size_t i) {
    std::size_t depth = 0;
    for (std::size_t j = i; j + 1 < sql.size(); ++j) {
        if (sql[j] == '/' && sql[j + 1] == '*') {
            ++depth;
            ++j;
        } else if (sql[j] == '*' && sql[j + 1] == '/') {
            ++j;
            if (--depth == 0)
                return j + 1;
        }
    }
    return std::string_view::npos;
}

::Data::Variant InvalidVariant() {
    ::Data::Structures::_VARIANT record{};
    // Invalid marks a value that was never set, as distinct from Null: ParameterLiteral refuses
    // the first and writes a literal for the second.
    record.TypeAndKind = ::Data::Structures::MakeTypeAndKind(ValueType::Invalid, ::Data::Structures::ValueKind::Value);
    return ::Data::Variant(&record);
}

// Confirms that the variable's text really stands at its recorded position, since the SQL passed
// in may differ from the text that was parsed. The bounds come first because substr throws when
// the start lies beyond the end; a start equal to the size is allowed.
bool Occurs(std::string_view sql, const QueryParameter& parameter) {
    return parameter.Position >= 0 && static_cast<std::size_t>(parameter.Position) <= sql.size() &&
           sql.substr(static_cast<std::size_t>(parameter.Position), parameter.Variable.size()) == parameter.Variable;
}

} // namespace

::Data::Variant QueryParameter::InvalidValue() { return InvalidVariant(); }

bool HasPrimaryKey(const DatabaseObject& table) {
    return !FindColumn(table, [](const DatabaseObject& column) { return column.IsPrimaryKey(); }).IsEmpty();
}

// For a key made of several columns this returns the first one in child order. HasPrimaryKey tells
// beforehand whether the call would throw for lack of a key.
DatabaseObject GetPrimaryKeyColumn(const DatabaseObject& table) {
    DatabaseObject column = FindColumn(table, [](const DatabaseObject& c) { return c.IsPrimaryKey(); });
    if (column.IsEmpty())
        throw std::runtime_error("Table does not contain primary key!");
    return column;
}

bool HasGeometry(const DatabaseObject& table) {
    return !FindColumn(table, [](const DatabaseObject& column) { return column.IsGeometry(); }).IsEmpty();
}

DatabaseObject GetGeometryColumn(const DatabaseObject& table) {
    DatabaseObject column = FindColumn(table, [](const DatabaseObject& c) { return c.IsGeometry(); });
    if (column.IsEmpty())
        throw std::runtime_error("Table does not contain any geometry!");
    return column;
}

// The default applies to an empty table object alone. A real table without a geometry column
// throws from GetGeometryColumn instead of falling back.
std::string GetGeometryColumnName(const DatabaseObject& table, const std::string& defaultName) {
    if (table.IsEmpty())
        return defaultName;
    if (table.GetType() != ObjectKindTable)
        throw std::runtime_error("Database object must be table");
    return GetGeometryColumn(table).GetProperty(PropertyColumnName);
}

// The object's own kind is not enough: a schema without a catalog as its parent gives false.
bool IsSchema(const DatabaseObject& object) {
    if (object.IsEmpty() || object.GetType() != ObjectKindSchema)
        return false;
    const DatabaseObject parent = object.GetParent();
    return !parent.IsEmpty() && parent.GetType() == ObjectKindCatalog;
}

// Accepts a schema, whose parent is the catalog, or a table, whose catalog is two levels up. A
// schema without a parent falls through to the "must be table" error, whereas a table with a
// missing ancestor gets a default DatabaseInfo.
DatabaseInfo GetDatabaseInfo(const DatabaseObject& object) {
    if (object.IsEmpty())
        throw std::runtime_error("Table object cannot be null");
    const auto fromCatalog = [](const DatabaseObject& catalog) {
        DatabaseInfo info;
        info.Name = catalog.GetName();
        // A type name that cannot be parsed becomes Unknown here, while ResolveDatabaseType throws
        // in that case.
        info.Type = ParseDatabaseType(catalog.GetProperty(PropertyDatabaseType)).value_or(DatabaseType::Unknown);
        return info;
    };
    if (object.GetType() == ObjectKindSchema && !object.GetParent().IsEmpty())
        return fromCatalog(object.GetParent());
    if (object.GetType() != ObjectKindTable)
        throw std::runtime_error("Database object must be table");
    const DatabaseObject schema = object.GetParent();
    if (!schema.IsEmpty() && !schema.GetParent().IsEmpty())
        return fromCatalog(schema.GetParent());
    return DatabaseInfo();
}

// Local objects reveal the engine by their implementation class. Remote ones share a single class,
// so the answer is read from a property of their catalog. Values other than Postgres, MSSQL and
// SQLite can therefore come only from the remote branch.
DatabaseType ResolveDatabaseType(const DatabaseObject& column) {
    CheckObject(column);
    ZR::Interfaces::IDatabaseObject* raw = column.GetInterface().GetRaw();
    if (dynamic_cast<impl::PgObjectImpl*>(raw) != nullptr)
        return DatabaseType::Postgres;
    if (dynamic_cast<impl::OdbcObjectImpl*>(raw) != nullptr)
        return DatabaseType::MSSQL;
    if (dynamic_cast<impl::SqliteObjectImpl*>(raw) != nullptr)
        return DatabaseType::SQLite;
    if (dynamic_cast<impl::RemoteObjectImpl*>(raw) != nullptr) {
        // column, table, schema, catalog
        DatabaseObject catalog = column;
        // Stops early when a parent is missing, so the check below sees an empty object instead of
        // asking it for a property.
        for (int level = 0; level < 3 && !catalog.IsEmpty(); ++level)
            catalog = catalog.GetParent();
        if (catalog.IsEmpty())
            ThrowUnsupportedColumn();
        const std::optional<DatabaseType> type = ParseDatabaseType(catalog.GetProperty(PropertyDatabaseType));
        if (!type)
            throw std::runtime_error("Bad optional access");
        return *type;
    }
    ThrowUnsupportedColumn();
}

std::int32_t ResolveColumnType(const DatabaseObject& column) {
    const DatabaseType type = ResolveDatabaseType(column);
    switch (type) {
    case DatabaseType::MSSQL: {
        // Has to come before the numeric type, which would otherwise decide the result and lose
        // the fact that the column holds JSON.
        if (column.GetProperty(PropertyUserType) == "json")
            return Code(ValueType::JsonDocument);
        const std::string text = column.GetProperty(PropertyType);
        std::size_t used = 0;
        long long number = 0;
        try {
            // Parsed as a wider integer and then checked against 32 bits. The text 3000000000
            // parses here but exceeds INT32_MAX, so the check below rejects it with the same
            // message as a number too large for long long.
            number = std::stoll(text, &used);
        } catch (const std::invalid_argument&) {
            throw std::invalid_argument("invalid stoi argument");
        } catch (const std::out_of_range&) {
            throw std::out_of_range("stoi argument out of range");
        }
        if (number < INT32_MIN || number > INT32_MAX)
            throw std::out_of_range("stoi argument out of range");
        return OdbcTypeToValueType(static_cast<std::int32_t>(number));
    }
    case DatabaseType::Postgres:
    case DatabaseType::SQLite:
    case DatabaseType::Geopackage: {
        // Geopackage columns use the mapping registered for SQLite.
        const DatabaseType mappingKind = type == DatabaseType::Geopackage ? DatabaseType::SQLite : type;
        // Loaded once into a local, so the null check and the call use the same pointer even if
        // another thread registers a new mapping in between.
        const ColumnTypeMapping mapping = ColumnTypeMappings()[static_cast<std::size_t>(mappingKind)].load();
        if (mapping == nullptr)
            ThrowUnsupportedColumn();
        return mapping(column.GetProperty(PropertyType));
    }
    // These kinds have no mapping to consult and leave the switch for the throw below.
    case DatabaseType::Unknown:
    case DatabaseType::DDA: break;
    }
    ThrowUnsupportedColumn();
}

// Swaps atomically and returns the earlier mapping, which lets a caller put it back later. Null
// comes back when there was none or when the type lies outside the table. Registering null clears
// the entry, after which ResolveColumnType throws for that engine.
ColumnTypeMapping RegisterColumnTypeMapping(DatabaseType type, ColumnTypeMapping mapping) {
    const auto index = static_cast<std::size_t>(type);
    if (index < ColumnTypeMappings().size())
        return ColumnTypeMappings()[index].exchange(mapping);
    return nullptr;
}

// Walks the text once and reports variables in ascending position, one record per occurrence, so a
// repeated name appears repeatedly. Variables inside quotes, comments or dollar-quoted bodies are
// not reported. In SELECT ${a}, '${b}' it finds just ${a}, with Position 7 and Name a.
std::vector<QueryParameter> ParseQueryParameters(std::string_view sql) {
    std::vector<QueryParameter> found;
    // At most one variable per dollar sign: one allocation instead of a doubling series
    // that copies every record found so far.
    found.reserve(static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '$')));
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // The default is one character ahead; the branches below move it past a whole literal,
        // comment, body or variable, so the scan does not look inside them.
        std::size_t next = i + 1;
        if (c == '\'') {
            // E'...' reads backslash escapes; a plain literal does not.
            const bool escapes =
                i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IsIdentifierChar(sql[i - 2]));
            // The E prefix counts when it stands by itself. If an identifier character comes
            // before it, the E is the end of a name and backslashes are ordinary characters.
            next = SkipQuoted(sql, i, '\'', escapes);
        } else if (c == '"') {
            // In a quoted identifier a backslash has no special meaning; only a doubled quote
            // stays inside.
            next = SkipQuoted(sql, i, '"', false);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            next = sql.find('\n', i);
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            next = SkipBlockComment(sql, i);
        } else if (c == '$') {
            // Inside a name a dollar sign cannot open a dollar-quoted body.
            const bool opensBody = i == 0 || !IsIdentifierChar(sql[i - 1]);
            const std::string_view tag = opensBody ? DollarTag(sql, i) : std::string_view();
            if (!tag.empty()) {
                // The search begins behind the opening tag so that it does not match itself. A
                // body opened by $fn$ closes at the next $fn$, and a $$ within it is passed over.
                const std::size_t close = sql.find(tag, i + tag.size());
                next = close == std::string_view::npos ? close : close + tag.size();
            } else {
                const std::size_t close = sql.find('}', i);
                const std::size_t quote = sql.find('\'', i);
                // A dollar sign that opens no body must start a variable. A single quote before
                // the closing brace is taken as a sign that the brace belongs to later text. When
                // there is no quote, its position is npos, the largest value, and the comparison
                // is false.
                if (close == std::string_view::npos || quote < close)
                    throw std::runtime_error(Core::StringFormat("Parameter at '%s' is not terminated with '}'!",
                                                                std::string(sql.substr(i)).c_str()));
                QueryParameter parameter;
                parameter.Variable = std::string(sql.substr(i, close - i + 1));
                parameter.Name = Core::Trim(parameter.Variable, "${}");
                // A byte offset into the SQL as given; the replacing functions compare it with
                // their own text before using it.
                parameter.Position = static_cast<std::int32_t>(i);
                found.push_back(std::move(parameter));
                next = close + 1;
            }
        }
        // An unterminated literal or comment runs to the end of the text.
        if (next == std::string_view::npos)
            break;
        i = next;
    }
    return found;
}

// On success the first member holds the SQL text and the error is empty; on failure the text is
// empty and the error names the variable.
std::pair<std::string, Core::Ptr<Core::IErrorCode>> ParameterLiteral(const QueryParameter& parameter) {
    const ::Data::Variant& value = parameter.Value;
    switch (value.GetType()) {
    case ValueType::Invalid:
        return {std::string(),
                Core::MakeError(Core::ErrorCodeMessage, "Parameter '" + parameter.Variable + "' value is not set!")};
    // Written as a quoted string of the UUID's text form, without going through ToSqlLiteral.
    case ValueType::Uuid: return {ZR::Data::Sql::QuoteString(value.ToString()), {}};
    // In decimal, as the other integers (SQLite's own literal of them is a blob).
    case ValueType::Int128:
    case ValueType::UInt128: return {value.ToString(), {}};
    case ValueType::Null:
    case ValueType::Bool:
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::String:
    case ValueType::DateTime: {
        ZR::Data::Sql::SqlLiteral literal = ZR::Data::Sql::ToSqlLiteral(value);
        return {std::move(literal.Text), std::move(literal.Error)};
    }
    // Types not listed above, JsonDocument for example, end in the unsupported-type error below.
    default: break;
    }
    return {std::string(),
            Core::MakeError(Core::ErrorCodeMessage,
                            "Parameter '" + parameter.Variable +
                                "' value type is not supported! Must be null, numeric, string, datetime, boolean or "
                                "uuid! Specified type was " +
                                ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(value.GetType())))};
}

// Copies the SQL in one pass and puts a literal where each variable stood. In "a=${x} b" with x =
// 5, the variable is at 2 and 4 long: "a=" and "5" are written, copied becomes 6, and the tail
// gives "a=5 b". Inserted text is not searched again, so a value containing ${y} stays as it is.
std::pair<std::string, Core::Ptr<Core::IErrorCode>>
ApplyParameterValues(std::string_view sql, const std::vector<QueryParameter>& parameters) {
    std::string text;
    text.reserve(sql.size());
    std::size_t copied = 0;
    for (const QueryParameter& parameter : parameters) {
        const auto position = static_cast<std::size_t>(parameter.Position);
        // The list must be in ascending position, as the parser returns it. An entry that does not
        // match the text, or that lies before the part already copied, is passed over and its
        // variable stays in the output.
        if (!Occurs(sql, parameter) || position < copied)
            continue;
        auto [literal, error] = ParameterLiteral(parameter);
        // The first failing value ends the work, and the partly built text is discarded.
        if (error)
            return {std::string(), std::move(error)};
        text.append(sql.substr(copied, position - copied));
        text.append(literal);
        copied = position + parameter.Variable.size();
    }
    text.append(sql.substr(copied));
    return {std::move(text), {}};
}

std::string ConnectionLostText(std::string_view server, std::string_view database, std::string_view reason) {
    std::string text = "The connection to the database server";
    if (!server.empty())
        text.append(" ").append(server);
    if (!database.empty())
        text.append(" (database \"").append(database).append("\")");
    text += " was lost";
    // Trailing dots, spaces and line breaks are cut because the sentence gets its own full stop.
    // The reason "timeout." followed by a line break ends as ": timeout.", and a reason made up of
    // such characters alone is left out together with its colon.
    const std::string cause = Core::TrimEnd(reason, "\n .");
    if (!cause.empty())
        text.append(": ").append(cause);
    return text + ".";
}

// Follows the same copying rules as ApplyParameterValues but needs no values, as it writes what
// marker returns for the running number.
std::string ReplaceParameters(std::string_view sql, const std::vector<QueryParameter>& parameters,
                              std::string (*marker)(std::size_t number)) {
    std::string text;
    text.reserve(sql.size());
    std::size_t copied = 0;
    std::size_t number = 0;
    for (const QueryParameter& parameter : parameters) {
        const auto position = static_cast<std::size_t>(parameter.Position);
        if (!Occurs(sql, parameter) || position < copied)
            continue;
        text.append(sql.substr(copied, position - copied));
        // Numbers start at 1 and rise per replaced occurrence, not per name. If marker writes a
        // dollar sign and the number, "${a}+${a}" becomes "$1+$2", so the value has to be bound
        // twice. Skipped entries use up no number.
        text.append(marker(++number));
        copied = position + parameter.Variable.size();
    }
    text.append(sql.substr(copied));
    return text;
}

} // namespace ZR::Database::Helpers

namespace ZR::Database::impl {

std::vector<Helpers::QueryParameter> ResolveQueryParameters(std::string_view sql,
                                                            ::Data::Interfaces::IProperties* parameters) {
    // Checked before parsing, so a missing property object is an error even for SQL without
    // variables.
    Core::CheckNotNull(parameters);
    std::vector<Helpers::QueryParameter> found = Helpers::ParseQueryParameters(sql);
    for (Helpers::QueryParameter& parameter : found) {
        // Tested ahead of the read so that the message can give both the property name and the
        // variable as written in the SQL.
        if (!parameters->Exists(parameter.Name.c_str()))
            throw std::runtime_error(
                Core::StringFormat("Property '%s' does not exists within parameters object. Variable name is %s",
                                   parameter.Name.c_str(), parameter.Variable.c_str()));
        ::Data::Variant value;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return parameters->GetValue(parameter.Name.c_str(), &value, error); });
        // The value's type is not examined here; one that cannot be written as a literal is
        // reported later by ParameterLiteral.
        parameter.Value = std::move(value);
    }
    return found;
}

// Joins the two steps below for callers that do not need the resolved list in between.
std::string ApplyQueryParameters(std::string_view sql, ::Data::Interfaces::IProperties* parameters) {
    return WriteQueryParameters(sql, ResolveQueryParameters(sql, parameters));
}

std::string WriteQueryParameters(std::string_view sql, const std::vector<Helpers::QueryParameter>& resolved) {
    auto [text, error] = Helpers::ApplyParameterValues(sql, resolved);
    // Turns the returned error object into an exception, so callers at this level deal with
    // exceptions alone.
    if (error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    // Scans the finished text again, since ApplyParameterValues passes over entries that do not
    // fit without reporting them. Values written as quoted literals are skipped by the scanner, so
    // a ${x} inside such a value does not count as left over.
    const std::vector<Helpers::QueryParameter> left = Helpers::ParseQueryParameters(text);
    if (!left.empty())
        throw std::runtime_error(Core::StringFormat(
            "Not all parameters were set! First one that was not set is Name: %s, Variable: %s! Register property and "
            "set the value accordingly.",
            left.front().Name.c_str(), left.front().Variable.c_str()));
    return text;
}

} // namespace ZR::Database::impl
