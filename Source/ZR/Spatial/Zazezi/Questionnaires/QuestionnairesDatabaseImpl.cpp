/*
 * Keeps the questionnaire tables in memory over a SQLite database and writes changes back
 * together. Construction opens the database, connects, and creates each table of the schema or
 * checks it against its definition. Each table then has two parts: Table for rows read from the
 * database and NewRows for rows added since the last save. Lookups join both parts with a query
 * where memory may not hold the rows yet, and records of what has been read spare repeated
 * queries. SaveChanges stores modified and added rows in one transaction and empties what was
 * written; ClearCache drops everything unsaved.
 */
#include "QuestionnairesDatabaseImpl.h"
#include "QuestionnairesDatabaseSupport.h"

#include "QuestionnaireAnswers.h"
#include "QuestionnaireRecords.h"

#include <Core/StringFunctions.h>
#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/ITableChanges.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>

namespace ZR::Api::Spatial::Questionnaires::impl {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::QuoteIdentifier;
using namespace ZR::Spatial::Zazezi;

constexpr const char* SourceFile = "Source/ZR/Spatial/Zazezi/Questionnaires";
constexpr std::int32_t NextIdLogLine = 727;
constexpr const char* DatabaseName = "QuestionnairesDB";

// How a column enters the table: NOT NULL, NULL, or NOT NULL and UNIQUE.
enum class Kind { Required, Optional, Unique };

struct ColumnSpec {
    const char* Name;
    ValueType Type;
    Kind Use;
};

// Uncached marks a table that LoadTable and GetRowsByFilter read from the database on every call
// rather than once. Columns must not be empty, since its front is taken as the key.
struct TableSpec {
    const char* Name;
    bool Uncached;
    std::vector<ColumnSpec> Columns;
};

constexpr Kind R = Kind::Required;
constexpr Kind O = Kind::Optional;
constexpr Kind U = Kind::Unique;

// The ten tables in the order they are defined, saved and discarded; the key is the
// first column.
const std::vector<TableSpec>& Schema() {
    // An entry's position ties it to a TableConfig: Configs lists the tables in the same order, so
    // an entry moved or added here must be moved or added there too. Changing a table's column
    // names makes PrepareTable refuse databases that already hold the table with the old ones.
    static const std::vector<TableSpec> schema{{"Variables",
                                                false,
                                                {{"VariableId", ValueType::Int64, R},
                                                 {"VariableName", ValueType::String, U},
                                                 {"VariableType", ValueType::Int32, R},
                                                 {"VariableDisplayName", ValueType::String, O},
                                                 {"VariableDescription", ValueType::String, O},
                                                 {"VariablePropertyTag", ValueType::String, O},
                                                 {"VariablePropertyUnit", ValueType::String, O},
                                                 {"MinValue", ValueType::Double, O},
                                                 {"MaxValue", ValueType::Double, O},
                                                 {"IsOptional", ValueType::Bool, R},
                                                 {"IsPersonal", ValueType::Bool, R},
                                                 {"IsSensitive", ValueType::Bool, R},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"Questions",
                                                false,
                                                {{"QuestionId", ValueType::Int64, R},
                                                 {"QuestionKey", ValueType::String, U},
                                                 {"QuestionText", ValueType::String, R},
                                                 {"QuestionDescription", ValueType::String, O},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"Sections",
                                                false,
                                                {{"SectionId", ValueType::Int64, R},
                                                 {"SectionName", ValueType::String, U},
                                                 {"SectionDescription", ValueType::String, O},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"SectionAttributes",
                                                true,
                                                {{"SectionAttributeId", ValueType::Int64, R},
                                                 {"SectionId", ValueType::Int64, R},
                                                 {"VariableId", ValueType::Int64, R},
                                                 {"AttributeValue", ValueType::String, O},
                                                 {"AttributeDescription", ValueType::String, O},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"Lists",
                                                false,
                                                {{"ListId", ValueType::Int64, R},
                                                 {"VariableId", ValueType::Int64, O},
                                                 {"ListName", ValueType::String, U},
                                                 {"ListType", ValueType::Int32, R},
                                                 {"ListDescription", ValueType::String, O},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"ListItems",
                                                true,
                                                {{"ListItemId", ValueType::Int64, R},
                                                 {"ListId", ValueType::Int64, R},
                                                 {"ListItemType", ValueType::Int32, R},
                                                 {"ListItemInteger", ValueType::Int64, O},
                                                 {"ListItemFloat", ValueType::Double, O},
                                                 {"ListItemText", ValueType::String, O},
                                                 {"ListItemDescription", ValueType::String, O},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"Questionnaires",
                                                false,
                                                {{"QuestionnaireId", ValueType::Int64, R},
                                                 {"QuestionnaireUuid", ValueType::Uuid, U},
                                                 {"QuestionnaireName", ValueType::String, R},
                                                 {"QuestionnaireDescription", ValueType::String, O},
                                                 {"QuestionnairePrivacyConsent", ValueType::String, O},
                                                 {"QuestionnairePrivacyConsentUrl", ValueType::String, O},
                                                 {"IsPublished", ValueType::Bool, R},
                                                 {"IsDeprecated", ValueType::Bool, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"QuestionnaireItems",
                                                true,
                                                {{"QuestionnaireItemId", ValueType::Int64, R},
                                                 {"QuestionnaireId", ValueType::Int64, R},
                                                 {"OrderIndex", ValueType::Int32, R},
                                                 {"ParentSectionId", ValueType::Int64, O},
                                                 {"SectionId", ValueType::Int64, O},
                                                 {"SectionConditionVariableId", ValueType::Int64, O},
                                                 {"SectionTestVariableId", ValueType::Int64, O},
                                                 {"QuestionId", ValueType::Int64, O},
                                                 {"VariableId", ValueType::Int64, O},
                                                 {"ListId", ValueType::Int64, O},
                                                 {"AnswerType", ValueType::Int32, O},
                                                 {"IsQuestionOptional", ValueType::Bool, O},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"QuestionnaireInstances",
                                                true,
                                                {{"QuestionnaireInstanceId", ValueType::Int64, R},
                                                 {"QuestionnaireInstanceTag", ValueType::String, O},
                                                 {"QuestionnaireId", ValueType::Int64, R},
                                                 {"QuestionnaireInstanceUuid", ValueType::Uuid, U},
                                                 {"InstanceStatus", ValueType::Int32, R},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}},
                                               {"QuestionnaireInstanceState",
                                                true,
                                                {{"QuestionnaireInstanceStateId", ValueType::Int64, R},
                                                 {"QuestionnaireInstanceId", ValueType::Int64, R},
                                                 {"QuestionnaireId", ValueType::Int64, R},
                                                 {"SectionId", ValueType::Int64, O},
                                                 {"QuestionId", ValueType::Int64, R},
                                                 {"VariableId", ValueType::Int64, R},
                                                 {"ListId", ValueType::Int64, O},
                                                 {"AnswerType", ValueType::Int32, R},
                                                 {"IsQuestionOptional", ValueType::Bool, R},
                                                 {"OrderIndex", ValueType::Int32, R},
                                                 {"AnswerJson", ValueType::JsonDocument, O},
                                                 {"Inserted", ValueType::DateTime, R},
                                                 {"Updated", ValueType::DateTime, R}}}};
    return schema;
}

const TableSpec& SpecOf(const std::string& name) {
    for (const TableSpec& spec : Schema())
        if (name == spec.Name)
            return spec;
    throw std::runtime_error("Table " + name + " does not exists!");
}

// SQLite stores an integer in as many bytes as it needs, up to eight, so Int32 and Int64 share
// INTEGER. The types used in Schema each have a case here and do not reach the default.
const char* SqlType(ValueType type) {
    switch (type) {
    case ValueType::Int32:
    case ValueType::Int64: return "INTEGER";
    case ValueType::Double: return "REAL";
    case ValueType::Bool: return "BOOLEAN";
    case ValueType::String: return "TEXT";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::JsonDocument: return "JSON";
    case ValueType::Uuid: return "UUID";
    default: return "NULL";
    }
}

// The table as the SQLite table builder writes it, with the unique columns marked.
std::string CreateTableSql(const TableSpec& spec) {
    // Every column line can end in a comma because the key constraint follows. For Sections, the
    // name column comes out as SectionName TEXT NOT NULL UNIQUE, with the name quoted, and the
    // last part is a constraint pk_Sections on SectionId.
    std::string sql = "CREATE TABLE " + QuoteIdentifier(spec.Name) + " (\n";
    for (const ColumnSpec& column : spec.Columns)
        sql += "\t" + QuoteIdentifier(column.Name) + " " + SqlType(column.Type) +
               (column.Use == Kind::Optional ? " NULL" : " NOT NULL") + (column.Use == Kind::Unique ? " UNIQUE" : "") +
               ",\n";
    // A single key column declared INTEGER becomes an alias of SQLite's row id, so it needs no
    // separate index and its largest value is quick to read.
    sql += "\tCONSTRAINT " + QuoteIdentifier(std::string("pk_") + spec.Name) + " PRIMARY KEY (" +
           QuoteIdentifier(spec.Columns.front().Name) + ")\n);";
    return sql;
}

// A table without a key column gives an empty name, since a std::string must not be built from a
// null pointer.
std::string KeyColumnName(const ::Data::Table& table) {
    const char* key = table.GetInterface()->GetKeyColumnName();
    return key != nullptr ? key : "";
}

bool HasColumn(const ::Data::Table& table, const char* column) { return table.GetInterface()->HasColumn(column); }

// The comparison of a column with a value: NULL tested as such and the empty text
// written as '' (the SQLite binding stores an empty text as NULL); others are bound.
std::string Condition(const ::Data::Variant& value, ::Data::Properties& parameters, std::size_t& number) {
    // Null is tested first because = NULL is never true in SQL. number moves on only when a value
    // is bound, which keeps the names within one statement distinct: with number at 0, the value 7
    // is registered as V0 and gives = ${V0}, and the next bound value becomes V1.
    if (::Data::Structures::IsNullOrEmpty(value))
        return " IS NULL";
    if (value.GetType() == ValueType::String && value.as_string_view().empty())
        return " = ''";
    const std::string name = "V" + std::to_string(number++);
    parameters.Register(name, value, "");
    return " = ${" + name + "}";
}

// An AND chain of equality filters as a WHERE clause; false for any other filter.
bool RenderFilter(ZR::Interfaces::IFilter* filter, ::Data::Properties& parameters, std::size_t& number,
                  std::string& sql) {
    // Appends the filter and its AND children to sql, or gives up at the first part that is more
    // than a plain equality; operator 1 is the one EqualsFilter uses. On false, sql and parameters
    // may be partly filled and the caller must drop both. No brackets are needed because AND is
    // the only connective.
    auto* node = ZR::Data::AsFilterImpl(filter);
    if (node == nullptr || node->IsNegated() || !node->OrFilters().empty() || !node->ValueList().empty() ||
        node->GetOperator() != 1 || node->GetFieldName() == nullptr || *node->GetFieldName() == '\0')
        return false;
    sql += QuoteIdentifier(node->GetFieldName()) + Condition(node->Value(), parameters, number);
    for (const Core::Ptr<ZR::Interfaces::IFilter>& child : node->AndFilters()) {
        sql += " AND ";
        if (!RenderFilter(child.GetRaw(), parameters, number, sql))
            return false;
    }
    return true;
}

::Data::Variant Now() { return ::Data::Variant(::Data::DateTime::Now().GetInterface()); }

std::vector<RowPtr> Select(const ::Data::Table& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter) {
    return ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), filter);
}

} // namespace

::Data::Variant Text(const char* text) { return ::Data::Variant::FromString(text); }

::Data::Variant CellOf(const RowPtr& row, const std::string& column) {
    return ::Data::Row(row).GetValue(column, ::Data::Variant());
}

// An equality filter; integers, identifiers and null values compare by value.
Core::Ptr<ZR::Interfaces::IFilter> EqualsFilter(const std::string& column, const ::Data::Variant& value) {
    return Core::MakeObject<ZR::Data::impl::FilterImpl>(column, 1, value);
}
void Append(std::vector<RowPtr>& rows, const std::vector<RowPtr>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
}

// The text's own hyphens must go before spaces are replaced, or the new hyphens would be removed
// with them. "Do you smoke?" gives do-you-smoke and "E-mail" gives email. Each space counts, so "a
// - b" gives a--b.
std::string MakeQuestionKey(const std::string& text) {
    std::string key = Core::ToLower(text);
    for (const char removed : {'?', '-', '_', '!', '.'})
        key.erase(std::remove(key.begin(), key.end(), removed), key.end());
    std::replace(key.begin(), key.end(), ' ', '-');
    return key;
}

// --- Construction -----------------------------------------------------------------------

QuestionnairesDatabaseImpl::QuestionnairesDatabaseImpl() {
    ::Data::Structures::_UUID id{};
    // A new UUID in the name gives each object a database of its own. With cache=shared,
    // connections in this process that open the same name see the same data, where plain memory
    // databases would be separate for each connection. The data lasts as long as a connection to
    // it is open.
    Data_NewUuid(&id);
    const std::string uri = "file:" + ::Data::Uuid(id).ToString() + "?mode=memory&cache=shared";
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, uri, false);
    OpenConnection();
    SetUpTables();
}

QuestionnairesDatabaseImpl::QuestionnairesDatabaseImpl(const std::string& path, bool writable) {
    // Answers may hold personal data: a file made here is readable by its owner only.
    // An empty file is an empty SQLite database.
    if (writable && !path.empty() && path.rfind("file:", 0) != 0) {
        // O_EXCL makes this succeed only if nothing is at the path, so an existing file keeps its
        // content and permissions. A failure is passed over, and the opening below takes the path
        // as it is. The condition above skips file: URIs, which are not plain paths.
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, path, !writable);
    OpenConnection();
    SetUpTables();
}

QuestionnairesDatabaseImpl::QuestionnairesDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database)
    : Database(std::move(database)) {
    OpenConnection();
    // Comes before SetUpTables because the lookup there uses a pattern that matches any schema, so
    // with several schemas a table of the right name could belong to the wrong one.
    RequireSingleSchema(*Database);
    SetUpTables();
}

void QuestionnairesDatabaseImpl::OpenConnection() { Connection = CreateConnection(Database); }

// The order is that of Schema, since Config and SetUpTables pair the two lists by index.
// SaveChanges writes in this order too, which puts variables, questions and sections before the
// rows that refer to them.
std::vector<TableConfig*> QuestionnairesDatabaseImpl::Configs() {
    return {&Variables, &Questions,      &Sections,           &SectionAttributes,      &Lists,
            &ListItems, &Questionnaires, &QuestionnaireItems, &QuestionnaireInstances, &QuestionnaireInstanceState};
}

TableConfig& QuestionnairesDatabaseImpl::Config(const std::string& name) {
    const std::vector<TableConfig*> configs = Configs();
    for (std::size_t i = 0; i < configs.size(); ++i)
        if (name == Schema()[i].Name)
            return *configs[i];
    throw std::runtime_error("Table " + name + " does not exists!");
}

// Connects and waits, since the statements that follow need an open connection, then defines each
// table. The first refresh lets PrepareTable see which tables exist; the second brings in those it
// has just created.
void QuestionnairesDatabaseImpl::SetUpTables() {
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    RefreshObjects(*Database);
    const std::vector<TableConfig*> configs = Configs();
    for (std::size_t i = 0; i < configs.size(); ++i)
        DefineTable(*configs[i], i);
    RefreshObjects(*Database);
}

// PrepareTable clones the table for NewRows and compares its columns with the stored ones, so the
// name, the columns and the key must be in place before it runs.
void QuestionnairesDatabaseImpl::DefineTable(TableConfig& config, std::size_t index) {
    const TableSpec& spec = Schema()[index];
    if (spec.Uncached)
        config.Uncached = true;
    config.Table.SetName(spec.Name);
    ::Data::Interfaces::ITable& table = *config.Table.GetInterface();
    for (const ColumnSpec& column : spec.Columns) {
        AddColumn(table, column.Name, column.Type, column.Use == Kind::Optional);
    }
    Core::CallChecked([&](Core::IErrorCode** error) { table.SetKeyColumnName(spec.Columns.front().Name, error); });
    PrepareTable(config);
}

// Gives the table its NewRows part, then creates it in the database or checks what is stored
// there, and sets the next id. A table just created has no rows, so its ids start at 1 without a
// query.
void QuestionnairesDatabaseImpl::PrepareTable(TableConfig& config) {
    const std::string name = config.Table.GetName();
    // The new rows go to a table of their own: no index may outlive the one it was built on.
    TextIndexes.clear();
    config.NewRows = config.Table.Clone(false);
    // CountRows takes the table name from NewRows, and FindByKeyIndex reads the key column from
    // whichever part it is given, so the clone is given both.
    config.NewRows.SetName(name);
    Core::CallChecked([&](Core::IErrorCode** error) {
        config.NewRows.GetInterface()->SetKeyColumnName(KeyColumnName(config.Table).c_str(), error);
    });
    const std::string pattern = "*::*::" + name;
    const ZR::Interfaces::IDatabaseObject* found = Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_FindObject(pattern.c_str(), false, error); });
    if (found == nullptr) {
        QueryTable(*Connection, CreateTableSql(SpecOf(name)));
        config.NextId = 1;
        return;
    }
    // Rows are written by column name, so a table of other columns would take values it
    // cannot hold or lose them: it is refused here rather than at the first save.
    ::Data::Properties parameters;
    parameters.Register("NAME", Text(name.c_str()), "");
    const ::Data::Table info = QueryTable(*Connection, "SELECT name FROM pragma_table_info(${NAME})", parameters);
    std::set<std::string> stored;
    std::string storedText;
    for (const RowPtr& row : info.GetRows()) {
        const std::string column = CellOf(row, "name").ToString();
        stored.insert(column);
        storedText += (storedText.empty() ? "" : ", ") + column;
    }
    const std::vector<std::string> defined = ColumnNames(config.Table);
    std::string definedText;
    for (const std::string& column : defined)
        definedText += (definedText.empty() ? "" : ", ") + column;
    // Compared as sets, so the order of columns is free but a missing or extra one is refused.
    // Types and constraints are not compared. The two texts built above serve only the message.
    if (stored != std::set<std::string>(defined.begin(), defined.end()))
        throw std::runtime_error("Table " + name + " does not match its definition! Expected columns: " + definedText +
                                 "; found: " + storedText);
    if (config.GenerateIds)
        config.NextId = GetNextId(config);
}

// One more than the largest stored key: 41 gives 42. MAX over no rows gives a single null, which
// leaves largest at 0 and so gives 1. Unsaved rows are not seen here, which is why NewRow looks
// through them itself.
std::int64_t QuestionnairesDatabaseImpl::GetNextId(const TableConfig& config) {
    const std::string table = config.Table.GetName();
    const std::string key = KeyColumnName(config.Table);
    const ::Data::Table result =
        QueryTable(*Connection, "SELECT MAX(" + QuoteIdentifier(key) + ") FROM " + QuoteIdentifier(table));
    std::int64_t largest = 0;
    if (result.GetRowCount() != 0) {
        const ::Data::Variant value = result.GetRow(0).GetValueAt(0);
        if (!::Data::Structures::IsNullOrEmpty(value))
            largest = value.ToInt64();
    }
    if (largest == std::numeric_limits<std::int64_t>::max())
        throw std::runtime_error("No further id available for " + table + "(" + key + ")");
    const std::int64_t next = largest + 1;
    Platform::Logger::LogRecord(
        Platform::Logger::LevelTrace, "ZR::Api::Spatial::Questionnaires::impl::QuestionnairesDatabaseImpl::GetNextId",
        SourceFile, NextIdLogLine, "Next id for %s(%s) is %lld", table, key, static_cast<long long>(next));
    return next;
}

// --- Table access -----------------------------------------------------------------------

// A cell read as an integer: null gives 0, doubles are truncated, references fail.
std::int64_t IntegerOf(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return 0;
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float) {
        // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2. The tests that follow keep
        // the cast defined, since converting NaN or a number outside the int64 range is undefined
        // behaviour.
        const double number = std::trunc(value.ToDouble());
        if (std::isnan(number))
            return 0;
        // As a double this literal is rounded up to 2^63, one above the int64 maximum, so >=
        // catches the first value that would not fit. The lower bound is exact.
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return value.ToInt64();
}

// A null flag reads as 0, so such a row counts as current.
bool IsDeprecatedRow(const RowPtr& row) { return IntegerOf(CellOf(row, "IsDeprecated")) != 0; }

// Brings the whole stored table into memory. A cached table is read once and then skipped until
// SaveChanges or ClearCache forgets it; an uncached one is read on every call. The unnamed flag
// has no effect.
void QuestionnairesDatabaseImpl::LoadTable(TableConfig& config, bool) {
    // Deprecated rows are read too and left out in memory, so that one read serves both
    // kinds of list.
    ::Data::Interfaces::ITable* key = config.Table.GetInterface().GetRaw();
    if (!config.Uncached && LoadedTables.count(key) != 0)
        return;
    MergeRows(QueryTable(*Connection, "SELECT * FROM " + QuoteIdentifier(config.Table.GetName())), config.Table);
    // Marked after the read, so that an exception from the query leaves the table to be read
    // again.
    LoadedTables[key] = true;
}

// Lists the stored rows first and the unsaved ones after them. A table with no IsDeprecated column
// is listed in full whatever the flag says.
void QuestionnairesDatabaseImpl::ListRows(TableConfig& config, bool includeDeprecated, IObjectList** out) {
    Core::CheckOutPointer(out);
    LoadTable(config, includeDeprecated);
    const bool all = includeDeprecated || !HasColumn(config.Table, "IsDeprecated");
    std::vector<RowPtr> rows;
    for (const ::Data::Table* table : {&config.Table, &config.NewRows})
        for (const RowPtr& row : ToRowVector(table->GetRows()))
            if (all || !IsDeprecatedRow(row))
                rows.push_back(row);
    HandList(rows, out);
}

// Unsaved rows are not in the database yet, so adding them counts none twice: 5 stored and 2 new
// give 7. Stored rows are judged by their values in the database, not by changes held in memory.
std::int64_t QuestionnairesDatabaseImpl::CountRows(TableConfig& config, bool includeDeprecated) {
    const bool onlyCurrent = !includeDeprecated && HasColumn(config.Table, "IsDeprecated");
    const std::string sql = "SELECT COUNT(1) FROM " + QuoteIdentifier(config.NewRows.GetName()) +
                            (onlyCurrent ? " WHERE IsDeprecated = 0" : "");
    const ::Data::Table result = QueryTable(*Connection, sql);
    std::int64_t count = result.GetRowCount() == 0 ? 0 : result.GetRow(0).GetValueAt(0).ToInt64();
    for (const RowPtr& row : ToRowVector(config.NewRows.GetRows()))
        if (!onlyCurrent || !IsDeprecatedRow(row))
            ++count;
    return count;
}

// Looks in memory only, so NewRow can test a key without a query.
QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::FindRowById(std::int64_t key,
                                                                           const TableConfig& config) {
    RowPtr row = FindByKeyIndex(config.Table, key);
    return row.IsEmpty() ? FindByKeyIndex(config.NewRows, key) : row;
}

namespace {

// A text the text indexes take: inline or held by reference alike. An empty text equals a
// Null cell, so it is looked up by a scan.
bool IsIndexedText(const ::Data::Variant& value) {
    return value.GetType() == ValueType::String && !::Data::Structures::IsNullOrEmpty(value);
}

std::vector<RowPtr> Matching(const std::vector<RowPtr>& rows, const std::string& column, const ::Data::Variant& value) {
    std::vector<RowPtr> matching;
    for (const RowPtr& row : rows)
        if (!row.IsEmpty() && CellEquals(CellOf(row, column), value))
            matching.push_back(row);
    return matching;
}

} // namespace

// Finds a key by its position instead of scanning. The index grows with the table, each call
// reading only the rows added since the last. A position is just a hint, because rows can be
// removed or edited without the index being told, so the row is checked before it is returned.
// After an empty result GetRowByColumnValue goes on to scan.
QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::FindByKeyIndex(const ::Data::Table& table,
                                                                              std::int64_t key) {
    ::Data::Interfaces::ITable& held = *table.GetInterface();
    const std::string keyColumn = KeyColumnName(table);
    KeyIndex& index = KeyIndexes[&held];
    const std::int64_t count = held.GetRowCount();
    // Fewer rows than were indexed means that some were removed and positions have shifted, as
    // after ClearRows in SaveChanges.
    if (count < index.Indexed)
        index = KeyIndex{};
    for (; index.Indexed < count; ++index.Indexed) {
        ::Data::Interfaces::IRow* row = held.GetRow(index.Indexed, nullptr);
        if (row == nullptr)
            continue;
        const ::Data::Variant cell = CellOf(RowPtr(row), keyColumn);
        // emplace keeps the first position for a key, so of two rows with the same key the earlier
        // one is found.
        if (!::Data::Structures::IsNullOrEmpty(cell) && cell.IsNumeric())
            index.Positions.emplace(cell.ToInt64(), index.Indexed);
    }
    const auto found = index.Positions.find(key);
    if (found == index.Positions.end())
        return RowPtr();
    ::Data::Interfaces::IRow* row = held.GetRow(found->second, nullptr);
    // Catches what the row count cannot show: with one row removed and another added the count is
    // the same, yet the position may hold a different row.
    if (row != nullptr && CellEquals(CellOf(RowPtr(row), keyColumn), ::Data::Variant(key)))
        return RowPtr(row);
    // Rows were removed or changed under the index: it is built again on the next lookup.
    index = KeyIndex{};
    return RowPtr();
}

std::uint64_t QuestionnairesDatabaseImpl::ChangeCount(const ::Data::Table& table) {
    auto* counted = dynamic_cast<::Data::Interfaces::ITable2*>(table.GetInterface().GetRaw());
    return counted == nullptr ? 0 : counted->GetChangeCount();
}

// found tells whether the index could answer, not whether a row was found. True with an empty row
// means that no row here holds the text, so the caller may skip its scan. False means the table
// has no change count to check an index against, and the caller has to scan.
QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::FindByTextIndex(const ::Data::Table& table,
                                                                               const std::string& column,
                                                                               const ::Data::Variant& text,
                                                                               bool& found) {
    ::Data::Interfaces::ITable& held = *table.GetInterface();
    auto* counted = dynamic_cast<::Data::Interfaces::ITable2*>(&held);
    found = counted != nullptr;
    if (!found)
        return RowPtr();
    TextIndex& index = TextIndexes[&held][column];
    const std::int64_t count = held.GetRowCount();
    const std::uint64_t changes = counted->GetChangeCount();
    // A text can be edited in place without the number of rows changing, so the index is thrown
    // away whenever the change count differs. KeepTextIndexes spares it for plain additions.
    if (!index.Built || changes != index.Changes || count < index.Indexed) {
        index = TextIndex{};
        index.Built = true;
    }
    for (; index.Indexed < count; ++index.Indexed) {
        ::Data::Interfaces::IRow* row = held.GetRow(index.Indexed, nullptr);
        if (row == nullptr)
            continue;
        const ::Data::Variant cell = CellOf(RowPtr(row), column);
        // A text may occur in several rows, so its positions are kept as a list, in rising order,
        // and the earliest match is returned.
        if (IsIndexedText(cell))
            index.Positions[std::string(cell.as_string_view())].push_back(index.Indexed);
    }
    // Reading cells leaves the count as it was; should it not, the next lookup builds again.
    index.Changes = changes;
    const auto positions = index.Positions.find(std::string(text.as_string_view()));
    if (positions == index.Positions.end())
        return RowPtr();
    for (const std::int64_t position : positions->second) {
        ::Data::Interfaces::IRow* row = held.GetRow(position, nullptr);
        if (row != nullptr && CellEquals(CellOf(RowPtr(row), column), text))
            return RowPtr(row);
    }
    return RowPtr();
}

// Tells the text indexes that the changes since before were only added rows. With before at 40 and
// the count now 47, an index at 40 moves to 47 and will read just the rows past Indexed, while one
// at 35 stays behind and is built again. No older row may have been changed in between, or an
// index would miss its new text.
void QuestionnairesDatabaseImpl::KeepTextIndexes(const ::Data::Table& table, std::uint64_t before) {
    const auto indexes = TextIndexes.find(table.GetInterface().GetRaw());
    if (indexes == TextIndexes.end())
        return;
    const std::uint64_t now = ChangeCount(table);
    for (auto& entry : indexes->second)
        if (entry.second.Built && entry.second.Changes == before)
            entry.second.Changes = now;
}

// Returns the first match or an empty pointer. It tries the key index, then the text index or a
// scan on Table and NewRows, and asks the database last, so a matching row in memory takes
// precedence over a stored one.
QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::GetRowByColumnValue(const std::string& column,
                                                                                   const ::Data::Variant& value,
                                                                                   TableConfig& config) {
    // A key is found through the index; a miss scans as any other column does.
    if (value.GetType() == ::Data::Structures::ValueType::Int64 && column == KeyColumnName(config.Table))
        for (const ::Data::Table* table : {&config.Table, &config.NewRows})
            if (const RowPtr row = FindByKeyIndex(*table, value.ToInt64()); !row.IsEmpty())
                return row;
    const bool text = IsIndexedText(value);
    for (const ::Data::Table* table : {&config.Table, &config.NewRows}) {
        bool indexed = false;
        if (text) {
            if (const RowPtr row = FindByTextIndex(*table, column, value, indexed); !row.IsEmpty())
                return row;
        }
        // The index has answered for this table, so its miss needs no scan.
        if (indexed)
            continue;
        const std::vector<RowPtr> rows = Matching(table->GetRows(), column, value);
        if (!rows.empty())
            return rows.front();
    }
    ::Data::Properties parameters;
    std::size_t number = 0;
    const std::string sql = "SELECT * FROM " + QuoteIdentifier(config.Table.GetName()) + " WHERE " +
                            QuoteIdentifier(column) + Condition(value, parameters, number);
    const ::Data::Table result = QueryTable(*Connection, sql, parameters);
    if (result.GetRowCount() == 0)
        return RowPtr();
    // The row stays in its result table, which HeldResults keeps until the next save or clear. It
    // does not join config.Table, where SaveChanges looks for modified rows. Of several matches
    // the last is taken.
    if (config.Uncached) {
        HeldResults.push_back(result);
        return result.GetRows().back();
    }
    // Merged by key: a row held in memory and changed there keeps its values and is not
    // among the merged ones, since it no longer holds the value.
    const std::vector<RowPtr> rows = MergeRows(result, config.Table);
    return rows.empty() ? RowPtr() : rows.front();
}

// Queries the database the first time a column and value are asked for and works from memory after
// that, until SaveChanges or ClearCache forgets it. The rows join config.Table even for an
// uncached table, so changes made to them are seen by SaveChanges.
std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::GetRowsByColumnValue(const std::string& column, const ::Data::Variant& value,
                                                 TableConfig& config) {
    ::Data::Interfaces::ITable* key = config.Table.GetInterface().GetRaw();
    // The entry starts as false and turns true only after the rows are merged, so an exception
    // leaves the read to be repeated.
    bool& read = LoadedValues[key][column][ValueKey(value)];
    if (!read) {
        ::Data::Properties parameters;
        std::size_t number = 0;
        const std::string sql = "SELECT * FROM " + QuoteIdentifier(config.Table.GetName()) + " WHERE " +
                                QuoteIdentifier(column) + Condition(value, parameters, number);
        MergeRows(QueryTable(*Connection, sql, parameters), config.Table);
        read = true;
    }
    // Matched again in memory, since unsaved changes may have taken a row out of the result or
    // brought one into it.
    std::vector<RowPtr> rows = Matching(config.Table.GetRows(), column, value);
    Append(rows, Matching(config.NewRows.GetRows(), column, value));
    return rows;
}

::Data::Table QuestionnairesDatabaseImpl::SelectFromFile(const FilterPtr& filter, const TableConfig& config) {
    ::Data::Properties parameters;
    std::size_t number = 0;
    std::string where;
    const std::string head = "SELECT * FROM " + QuoteIdentifier(config.Table.GetName());
    // An empty filter, or one that RenderFilter cannot write, leads to a read of the whole table,
    // so the caller has to apply the filter again, as GetRowsByFilter does.
    if (!filter.IsEmpty() && RenderFilter(filter.GetRaw(), parameters, number, where))
        return QueryTable(*Connection, head + " WHERE " + where, parameters);
    return QueryTable(*Connection, head);
}

std::vector<QuestionnairesDatabaseImpl::RowPtr> QuestionnairesDatabaseImpl::GetRowsByFilter(const FilterPtr& filter,
                                                                                            TableConfig& config) {
    if (!config.Uncached) {
        // The stored rows join memory once per table, so that a new row never hides
        // stored ones; the filter then runs in memory.
        LoadTable(config, true);
        std::vector<RowPtr> rows = Select(config.Table, filter);
        Append(rows, Select(config.NewRows, filter));
        return rows;
    }
    std::vector<RowPtr> rows = Select(config.Table, filter);
    Append(rows, Select(config.NewRows, filter));
    // The file's rows as read, past those the working set already holds under their key.
    const std::string key = KeyColumnName(config.Table);
    const ::Data::Table result = SelectFromFile(filter, config);
    HeldResults.push_back(result);
    for (const RowPtr& row : Select(result, filter)) {
        const ::Data::Variant id = CellOf(row, key);
        // A stored row is left out if Table holds its key, even when the held row did not match.
        // If row 5 was changed in memory so that it no longer fits the filter, its old stored
        // version must not come back.
        if (::Data::Structures::IsNullOrEmpty(id) || FindRowByKey(config.Table, id.ToInt64()).IsEmpty())
            rows.push_back(row);
    }
    return rows;
}

// Adds a row under the next free id and fills the key and the columns that several tables share.
// The row stays in NewRows until SaveChanges inserts it, and the caller has to set the other
// required columns.
QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::NewRow(TableConfig& config) {
    std::int64_t key = config.NextId;
    if (config.GenerateIds && !FindRowById(key, config).IsEmpty()) {
        // The key is taken: rows were stored by someone else since the next id was read.
        // The new row goes past every stored and held key.
        const std::string keyColumn = KeyColumnName(config.Table);
        // Subtracting 1 turns a next id back into a largest id. With NextId 8, a stored maximum of
        // 11 and an unsaved row 12, largest starts at 11, the loop raises it to 12, and the new
        // key is 13.
        std::int64_t largest = std::max(GetNextId(config), config.NextId) - 1;
        for (const ::Data::Table* table : {&config.Table, &config.NewRows})
            for (const RowPtr& row : table->GetRows())
                largest = std::max(largest, IntegerOf(CellOf(row, keyColumn)));
        if (largest == std::numeric_limits<std::int64_t>::max())
            throw std::runtime_error("No further id available for " + config.Table.GetName());
        key = largest + 1;
    }
    // Moved on before the row is added, so the id is not handed out again if a later step fails.
    if (config.GenerateIds)
        config.NextId = key + 1;
    ::Data::Interfaces::IRow* added = config.NewRows.GetInterface()->AddRow();
    if (added == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IRow>());
    const RowPtr row(added);
    row->SetModified(true);
    SetCell(row, KeyColumnName(config.Table).c_str(), ::Data::Variant(key));
    // The flag and the times are required columns wherever they exist, so they are filled here for
    // every table that has them.
    if (HasColumn(config.Table, "IsDeprecated"))
        SetCell(row, "IsDeprecated", ::Data::Variant(std::int32_t{0}));
    if (HasColumn(config.Table, "Inserted"))
        SetCell(row, "Inserted", Now());
    if (HasColumn(config.Table, "Updated"))
        SetCell(row, "Updated", Now());
    return row;
}

// Works on memory only; stored rows need a statement of their own, as in DeleteSectionAttribute.
// Select returns a separate list, so removing rows does not disturb the loop.
void QuestionnairesDatabaseImpl::RemoveRows(const FilterPtr& filter, TableConfig& config) {
    for (const ::Data::Table* table : {&config.Table, &config.NewRows})
        for (const RowPtr& row : Select(*table, filter))
            table->RemoveRow(::Data::Row(row));
}

// --- The database as a whole ------------------------------------------------------------

bool QuestionnairesDatabaseImpl::EnableWriteAheadLog(bool enable, Core::IErrorCode** error) {
    return Frame(error, [&] {
        // False leaves the journal mode as it is and does not switch it back. Write-ahead logging
        // is kept in the database file and stays on for later connections.
        if (enable)
            QueryTable(*Connection, "PRAGMA journal_mode=WAL");
    });
}

// Updates run before inserts, so a unique value given up by a modified row is free for a new one.
// SaveChanges calls this inside its transaction, so the tables are stored together or not at all.
void QuestionnairesDatabaseImpl::WriteBack(const TableConfig& config, const std::vector<RowPtr>& modified,
                                           const std::vector<RowPtr>& added) {
    if (modified.empty() && added.empty())
        return;
    const std::string table = config.Table.GetName();
    FindTable(*Database, table);
    const std::vector<std::string> columns = ColumnNames(config.Table);
    const std::string key = KeyColumnName(config.Table);
    for (const RowPtr& row : modified)
        UpdateRowBound(*Connection, table, key, columns, *row);
    for (const RowPtr& row : added)
        InsertRowBound(*Connection, table, columns, *row);
}

// Works in three stages: collect the rows of every table, store them in one transaction, then
// clear memory. Collecting first shows whether a transaction is needed at all.
bool QuestionnairesDatabaseImpl::SaveChanges(Core::IErrorCode** error) {
    return Frame(error, [&] {
        struct Work {
            TableConfig* Config;
            std::vector<RowPtr> Modified;
            std::vector<RowPtr> Added;
        };
        std::vector<Work> work;
        bool any = false;
        for (TableConfig* config : Configs()) {
            Work item{config, GetModifiedRows(config->Table.GetRows()), ToRowVector(config->NewRows.GetRows())};
            any = any || !item.Modified.empty() || !item.Added.empty();
            work.push_back(std::move(item));
        }
        any = any || !PendingItemDeletes.empty();
        if (any) {
            // One time for all modified rows of a save. Added rows keep the times NewRow gave
            // them.
            const ::Data::Variant now = Now();
            for (const Work& item : work)
                if (HasColumn(item.Config->Table, "Updated"))
                    for (const RowPtr& row : item.Modified)
                        SetCell(row, "Updated", now);
            // One transaction over all tables: a failure stores nothing and keeps every row.
            RunInTransaction(*Connection, [&] {
                // Deletes go before inserts: when a questionnaire's items are replaced, the new
                // ones wait in NewRows under the same QuestionnaireId, and in the other order they
                // would be deleted with the old.
                for (const std::int64_t id : PendingItemDeletes) {
                    ::Data::Properties parameters;
                    parameters.Register("QuestionnaireId", ::Data::Variant(id), "");
                    QueryTable(*Connection, "DELETE FROM QuestionnaireItems WHERE QuestionnaireId = ${QuestionnaireId}",
                               parameters);
                }
                for (const Work& item : work)
                    WriteBack(*item.Config, item.Modified, item.Added);
            });
            // Reached only once the transaction has gone through. A table with a modified row is
            // emptied as a whole and read afresh when needed; one without modified rows keeps what
            // it holds.
            for (const Work& item : work) {
                if (!item.Modified.empty())
                    item.Config->Table.GetInterface()->ClearRows();
                if (!item.Added.empty())
                    item.Config->NewRows.GetInterface()->ClearRows();
            }
            PendingItemDeletes.clear();
        }
        // Done even when nothing was written, so that later lookups ask the database again and can
        // find rows stored by others in the meantime.
        LoadedTables.clear();
        LoadedValues.clear();
        HeldResults.clear();
    });
}

// Drops unsaved rows, unsaved changes and queued item deletes along with everything read. NextId
// is not set back: if rows 8 and 9 were added and dropped, the next new row gets 10.
bool QuestionnairesDatabaseImpl::ClearCache(Core::IErrorCode** error) {
    return Frame(error, [&] {
        for (TableConfig* config : Configs())
            config->NewRows.GetInterface()->ClearRows();
        for (TableConfig* config : Configs())
            config->Table.GetInterface()->ClearRows();
        PendingItemDeletes.clear();
        LoadedTables.clear();
        LoadedValues.clear();
        HeldResults.clear();
    });
}

bool QuestionnairesDatabaseImpl::GetDatabase(ZR::Interfaces::IDatabase** database, Core::IErrorCode** error) {
    return Frame(error, [&] {
        // MoveTo gives the pointer away, so it is called on a copy and the object keeps its own
        // reference.
        Core::Ptr<ZR::Interfaces::IDatabase> copy = Database;
        copy.MoveTo(database);
    });
}

} // namespace ZR::Api::Spatial::Questionnaires::impl
