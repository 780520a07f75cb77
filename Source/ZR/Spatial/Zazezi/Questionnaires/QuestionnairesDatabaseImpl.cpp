#include "QuestionnairesDatabaseImpl.h"

#include "QuestionnaireAnswers.h"
#include "QuestionnaireRecords.h"

#include <Core/StringFunctions.h>
#include <ZR/Database/SqliteDatabase.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Api::Spatial::Questionnaires::impl {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using ZR::Data::Sql::QuoteIdentifier;
using namespace ZR::Spatial::Zazezi;

constexpr const char* SourceFile = "Source/ZR/Spatial/Zazezi/Questionnaires";
constexpr std::int32_t NextIdLogLine = 727;
constexpr const char* DatabaseName = "QuestionnairesDB";
constexpr std::int64_t FirstDynamicItemId = std::numeric_limits<std::int64_t>::max();

// How a column enters the table: NOT NULL, NULL, or NOT NULL and UNIQUE.
enum class Kind { Required, Optional, Unique };

struct ColumnSpec {
    const char* Name;
    ValueType Type;
    Kind Use;
};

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
    std::string sql = "CREATE TABLE " + QuoteIdentifier(spec.Name) + " (\n";
    for (const ColumnSpec& column : spec.Columns)
        sql += "\t" + QuoteIdentifier(column.Name) + " " + SqlType(column.Type) +
               (column.Use == Kind::Optional ? " NULL" : " NOT NULL") + (column.Use == Kind::Unique ? " UNIQUE" : "") +
               ",\n";
    sql += "\tCONSTRAINT " + QuoteIdentifier(std::string("pk_") + spec.Name) + " PRIMARY KEY (" +
           QuoteIdentifier(spec.Columns.front().Name) + ")\n);";
    return sql;
}

std::string KeyColumnName(const ::Data::Table& table) {
    const char* key = table.GetInterface()->GetKeyColumnName();
    return key != nullptr ? key : "";
}

bool HasColumn(const ::Data::Table& table, const char* column) { return table.GetInterface()->HasColumn(column); }

// A text form of a value that tells the kinds apart: texts keep their bytes.
std::string ValueKey(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "n";
    const ValueType type = value.GetType();
    if (type == ValueType::String)
        return "s:" + value.GetString();
    if (type == ValueType::Double || type == ValueType::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value.ToDouble());
        return std::string("d:") + text;
    }
    if (value.IsNumeric() || type == ValueType::Bool)
        return "i:" + std::to_string(value.ToInt64());
    return std::to_string(static_cast<int>(type)) + ":" + value.ToString();
}

// The comparison of a column with a value: NULL tested as such and the empty text
// written as '' (the SQLite binding stores an empty text as NULL); others are bound.
std::string Condition(const ::Data::Variant& value, ::Data::Properties& parameters, std::size_t& number) {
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
    auto* node = dynamic_cast<ZR::Data::impl::FilterImpl*>(filter);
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

::Data::Variant Text(const char* text) { return ::Data::Variant::FromString(text); }

::Data::Variant CellOf(const RowPtr& row, const std::string& column) {
    return ::Data::Row(row).GetValue(column, ::Data::Variant());
}

void SetCell(const RowPtr& row, const char* column, const ::Data::Variant& value) {
    if (!row->SetValueByName(column, &value, nullptr))
        throw std::runtime_error("Error while setting cell value");
}

void Hand(const RowPtr& row, ::Data::Interfaces::IRow** out) {
    RowPtr copy = row;
    copy.MoveTo(out);
}

void HandList(const std::vector<RowPtr>& rows, ::Data::Interfaces::IObjectList** out) {
    Core::Ptr<::Data::Interfaces::IObjectList> list = ToObjectList(rows);
    list.MoveTo(out);
}

void WaitOnly(const TaskPtr& task) {
    if (task.IsEmpty())
        return;
    task->WaitAlertable(false);
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
}

// An equality filter; integers, identifiers and null values compare by value.
Core::Ptr<ZR::Interfaces::IFilter> EqualsFilter(const std::string& column, const ::Data::Variant& value) {
    return Core::MakeObject<ZR::Data::impl::FilterImpl>(column, 1, value);
}

Core::Ptr<ZR::Interfaces::IFilter> PairFilter(std::int64_t sectionId, std::int64_t variableId) {
    Core::Ptr<ZR::Interfaces::IFilter> filter = EqualsFilter("SectionId", ::Data::Variant(sectionId));
    const Core::Ptr<ZR::Interfaces::IFilter> second = EqualsFilter("VariableId", ::Data::Variant(variableId));
    Core::CallChecked([&](Core::IErrorCode** error) { return filter->AddAndFilter(second.GetRaw(), error); });
    return filter;
}

std::vector<RowPtr> Select(const ::Data::Table& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter) {
    return ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), filter);
}

void Append(std::vector<RowPtr>& rows, const std::vector<RowPtr>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
}

// The operation frame: failures become false (a count: 0) and an error object.
template <class Body>
bool Frame(Core::IErrorCode** error, Body&& body) {
    return Core::CallBoundary(
        error,
        [&] {
            body();
            return true;
        },
        false);
}

template <class Body>
std::int64_t CountFrame(Core::IErrorCode** error, Body&& body) {
    return Core::CallBoundary(
        error, [&]() -> std::int64_t { return body(); }, std::int64_t{0});
}

[[noreturn]] void FunctionNotImplemented() { throw std::runtime_error("Function not implemented"); }

} // namespace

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
    Core::Ptr<::Data::Interfaces::IObjectList> objects;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_GetObjects(objects.GetAddressOf(), error); });
    if (objects.IsEmpty() || objects->GetCount() == 0) {
        TaskPtr refresh;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return Database->_abi_RefreshAsync(refresh.GetAddressOf(), error); });
        WaitOnly(refresh);
        objects = Core::Ptr<::Data::Interfaces::IObjectList>();
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return Database->_abi_GetObjects(objects.GetAddressOf(), error); });
    }
    if (!objects.IsEmpty() && objects->GetCount() > 1)
        throw std::runtime_error("Too many databases and schemas found within database instance! Create new instance "
                                 "so that single database and schema objects exist!");
    SetUpTables();
}

void QuestionnairesDatabaseImpl::OpenConnection() {
    if (Database.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDatabase>());
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_CreateConnection(Connection.GetAddressOf(), error); });
    if (Connection.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IConnection>());
}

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

void QuestionnairesDatabaseImpl::SetUpTables() {
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    TaskPtr refreshed;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_RefreshAsync(refreshed.GetAddressOf(), error); });
    WaitOnly(refreshed);
    const std::vector<TableConfig*> configs = Configs();
    for (std::size_t i = 0; i < configs.size(); ++i)
        DefineTable(*configs[i], i);
    TaskPtr again;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_RefreshAsync(again.GetAddressOf(), error); });
    WaitOnly(again);
}

void QuestionnairesDatabaseImpl::DefineTable(TableConfig& config, std::size_t index) {
    const TableSpec& spec = Schema()[index];
    if (spec.Uncached)
        config.Uncached = true;
    config.Table.SetName(spec.Name);
    ::Data::Interfaces::ITable& table = *config.Table.GetInterface();
    for (const ColumnSpec& column : spec.Columns) {
        ::Data::Interfaces::IColumn* added = table.AddColumn(column.Name);
        if (added == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IColumn>());
        added->SetValueType(static_cast<std::int32_t>(column.Type));
        added->SetNullable(column.Use == Kind::Optional);
    }
    Core::CallChecked([&](Core::IErrorCode** error) { table.SetKeyColumnName(spec.Columns.front().Name, error); });
    PrepareTable(config);
}

void QuestionnairesDatabaseImpl::PrepareTable(TableConfig& config) {
    const std::string name = config.Table.GetName();
    config.NewRows = config.Table.Clone(false);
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
    if (stored != std::set<std::string>(defined.begin(), defined.end()))
        throw std::runtime_error("Table " + name + " does not match its definition! Expected columns: " + definedText +
                                 "; found: " + storedText);
    if (config.GenerateIds)
        config.NextId = GetNextId(config);
}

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

namespace {

// A cell read as an integer: null gives 0, doubles are truncated, references fail.
std::int64_t IntegerOf(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return 0;
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float) {
        const double number = std::trunc(value.ToDouble());
        if (std::isnan(number))
            return 0;
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return value.ToInt64();
}

bool IsDeprecatedRow(const RowPtr& row) { return IntegerOf(CellOf(row, "IsDeprecated")) != 0; }

} // namespace

void QuestionnairesDatabaseImpl::LoadTable(TableConfig& config, bool) {
    // Deprecated rows are read too and left out in memory, so that one read serves both
    // kinds of list.
    ::Data::Interfaces::ITable* key = config.Table.GetInterface().GetRaw();
    if (!config.Uncached && LoadedTables.count(key) != 0)
        return;
    MergeRows(QueryTable(*Connection, "SELECT * FROM " + QuoteIdentifier(config.Table.GetName())), config.Table);
    LoadedTables[key] = true;
}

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

QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::FindRowById(std::int64_t key,
                                                                           const TableConfig& config) {
    RowPtr row = FindRowByKey(config.Table, key);
    return row.IsEmpty() ? FindRowByKey(config.NewRows, key) : row;
}

namespace {

std::vector<RowPtr> Matching(const std::vector<RowPtr>& rows, const std::string& column, const ::Data::Variant& value) {
    std::vector<RowPtr> matching;
    for (const RowPtr& row : rows)
        if (!row.IsEmpty() && CellEquals(CellOf(row, column), value))
            matching.push_back(row);
    return matching;
}

} // namespace

QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::GetRowByColumnValue(const std::string& column,
                                                                                   const ::Data::Variant& value,
                                                                                   TableConfig& config) {
    for (const ::Data::Table* table : {&config.Table, &config.NewRows}) {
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
    if (config.Uncached) {
        HeldResults.push_back(result);
        return result.GetRows().back();
    }
    // Merged by key: a row held in memory and changed there keeps its values and is not
    // among the merged ones, since it no longer holds the value.
    const std::vector<RowPtr> rows = MergeRows(result, config.Table);
    return rows.empty() ? RowPtr() : rows.front();
}

std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::GetRowsByColumnValue(const std::string& column, const ::Data::Variant& value,
                                                 TableConfig& config) {
    ::Data::Interfaces::ITable* key = config.Table.GetInterface().GetRaw();
    bool& read = LoadedValues[key][column][ValueKey(value)];
    if (!read) {
        ::Data::Properties parameters;
        std::size_t number = 0;
        const std::string sql = "SELECT * FROM " + QuoteIdentifier(config.Table.GetName()) + " WHERE " +
                                QuoteIdentifier(column) + Condition(value, parameters, number);
        MergeRows(QueryTable(*Connection, sql, parameters), config.Table);
        read = true;
    }
    std::vector<RowPtr> rows = Matching(config.Table.GetRows(), column, value);
    Append(rows, Matching(config.NewRows.GetRows(), column, value));
    return rows;
}

::Data::Table QuestionnairesDatabaseImpl::SelectFromFile(const FilterPtr& filter, const TableConfig& config) {
    ::Data::Properties parameters;
    std::size_t number = 0;
    std::string where;
    const std::string head = "SELECT * FROM " + QuoteIdentifier(config.Table.GetName());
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
        if (::Data::Structures::IsNullOrEmpty(id) || FindRowByKey(config.Table, id.ToInt64()).IsEmpty())
            rows.push_back(row);
    }
    return rows;
}

QuestionnairesDatabaseImpl::RowPtr QuestionnairesDatabaseImpl::NewRow(TableConfig& config) {
    std::int64_t key = config.NextId;
    if (config.GenerateIds && !FindRowById(key, config).IsEmpty()) {
        // The key is taken: rows were stored by someone else since the next id was read.
        // The new row goes past every stored and held key.
        const std::string keyColumn = KeyColumnName(config.Table);
        std::int64_t largest = std::max(GetNextId(config), config.NextId) - 1;
        for (const ::Data::Table* table : {&config.Table, &config.NewRows})
            for (const RowPtr& row : table->GetRows())
                largest = std::max(largest, IntegerOf(CellOf(row, keyColumn)));
        if (largest == std::numeric_limits<std::int64_t>::max())
            throw std::runtime_error("No further id available for " + config.Table.GetName());
        key = largest + 1;
    }
    if (config.GenerateIds)
        config.NextId = key + 1;
    ::Data::Interfaces::IRow* added = config.NewRows.GetInterface()->AddRow();
    if (added == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IRow>());
    const RowPtr row(added);
    row->SetModified(true);
    SetCell(row, KeyColumnName(config.Table).c_str(), ::Data::Variant(key));
    if (HasColumn(config.Table, "IsDeprecated"))
        SetCell(row, "IsDeprecated", ::Data::Variant(std::int32_t{0}));
    if (HasColumn(config.Table, "Inserted"))
        SetCell(row, "Inserted", Now());
    if (HasColumn(config.Table, "Updated"))
        SetCell(row, "Updated", Now());
    return row;
}

void QuestionnairesDatabaseImpl::RemoveRows(const FilterPtr& filter, TableConfig& config) {
    for (const ::Data::Table* table : {&config.Table, &config.NewRows})
        for (const RowPtr& row : Select(*table, filter))
            table->RemoveRow(::Data::Row(row));
}

// --- Variables --------------------------------------------------------------------------

bool QuestionnairesDatabaseImpl::AddVariable(const char* name, std::int32_t variableType, IRow** out,
                                             Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        if (!GetRowByColumnValue("VariableName", Text(name), Variables).IsEmpty())
            throw std::runtime_error(std::string("Variable with name '") + name + "' already exists!");
        const RowPtr row = NewRow(Variables);
        SetCell(row, "VariableName", Text(name));
        SetCell(row, "VariableType", ::Data::Variant(variableType));
        SetCell(row, "IsOptional", ::Data::Variant(false));
        SetCell(row, "IsPersonal", ::Data::Variant(false));
        SetCell(row, "IsSensitive", ::Data::Variant(false));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetVariableByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("VariableName", Text(name), Variables), out);
    });
}

bool QuestionnairesDatabaseImpl::GetVariableById(std::int64_t variableId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("VariableId", ::Data::Variant(variableId), Variables), out); });
}

bool QuestionnairesDatabaseImpl::GetVariables(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Variables, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetVariableCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Variables, includeDeprecated); });
}

// --- Questions --------------------------------------------------------------------------

void QuestionnairesDatabaseImpl::AddQuestionRow(const std::string& key, const std::string& text, IRow** out) {
    if (!GetRowByColumnValue("QuestionKey", Text(key.c_str()), Questions).IsEmpty())
        throw std::runtime_error("Question with key '" + key + "' already exists!");
    const RowPtr row = NewRow(Questions);
    SetCell(row, "QuestionKey", ::Data::Variant::FromString(key));
    SetCell(row, "QuestionText", ::Data::Variant::FromString(text));
    Hand(row, out);
}

bool QuestionnairesDatabaseImpl::AddQuestionWithKey(const char* key, const char* text, IRow** out,
                                                    Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(text);
        AddQuestionRow(key, text, out);
    });
}

bool QuestionnairesDatabaseImpl::AddQuestion(const char* text, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(text);
        AddQuestionRow(MakeQuestionKey(text), text, out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionKey(const char* text, IString** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(text);
        const std::string key = MakeQuestionKey(text);
        Core::Ptr<IString> made;
        Data_CreateString(made.GetAddressOf());
        if (made.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<IString>());
        made->SetUtf8(key.data(), key.size());
        made.MoveTo(out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionById(std::int64_t questionId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("QuestionId", ::Data::Variant(questionId), Questions), out); });
}

bool QuestionnairesDatabaseImpl::GetQuestionByKey(const char* key, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Hand(GetRowByColumnValue("QuestionKey", Text(key), Questions), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestions(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Questions, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetQuestionCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Questions, includeDeprecated); });
}

// --- Sections and section attributes ----------------------------------------------------

bool QuestionnairesDatabaseImpl::AddSection(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        const RowPtr row = NewRow(Sections);
        SetCell(row, "SectionName", Text(name));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("SectionName", Text(name), Sections), out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionById(std::int64_t sectionId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("SectionId", ::Data::Variant(sectionId), Sections), out); });
}

bool QuestionnairesDatabaseImpl::GetSections(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Sections, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetSectionAttributeCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(SectionAttributes, includeDeprecated); });
}

bool QuestionnairesDatabaseImpl::AddSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = GetRowsByFilter(PairFilter(sectionId, variableId), SectionAttributes);
        if (!rows.empty()) {
            Hand(rows.front(), out);
            return;
        }
        const RowPtr row = NewRow(SectionAttributes);
        SetCell(row, "SectionId", ::Data::Variant(sectionId));
        SetCell(row, "VariableId", ::Data::Variant(variableId));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = GetRowsByFilter(PairFilter(sectionId, variableId), SectionAttributes);
        Hand(rows.empty() ? RowPtr() : rows.front(), out);
    });
}

bool QuestionnairesDatabaseImpl::DeleteSectionAttribute(std::int64_t sectionId, std::int64_t variableId,
                                                        Core::IErrorCode** error) {
    return Frame(error, [&] {
        ::Data::Properties parameters;
        parameters.Register("SectionId", ::Data::Variant(sectionId), "");
        parameters.Register("VariableId", ::Data::Variant(variableId), "");
        QueryTable(*Connection,
                   "DELETE FROM SectionAttributes WHERE SectionId = ${SectionId} AND VariableId = ${VariableId}",
                   parameters);
        RemoveRows(PairFilter(sectionId, variableId), SectionAttributes);
    });
}

std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::SectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated) {
    const FilterPtr filter = EqualsFilter("VariableId", ::Data::Variant(variableId));
    if (includeDeprecated)
        return GetRowsByFilter(filter, SectionAttributes);
    LoadTable(Sections, true);
    std::unordered_map<std::int64_t, bool> deprecated;
    for (const ::Data::Table* table : {&Sections.Table, &Sections.NewRows})
        for (const RowPtr& row : ToRowVector(table->GetRows())) {
            const bool flag = IsDeprecatedRow(row);
            deprecated[IntegerOf(CellOf(row, "SectionId"))] = flag;
        }
    std::vector<RowPtr> rows;
    for (const RowPtr& row : GetRowsByFilter(filter, SectionAttributes)) {
        auto entry = deprecated.find(IntegerOf(CellOf(row, "SectionId")));
        if (entry != deprecated.end() && !entry->second)
            rows.push_back(row);
    }
    return rows;
}

bool QuestionnairesDatabaseImpl::GetSectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated,
                                                                IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(SectionAttributesOfVariable(variableId, includeDeprecated), out); });
}

bool QuestionnairesDatabaseImpl::GetSectionAttributes(std::int64_t sectionId, IObjectList** out,
                                                      Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(GetRowsByFilter(EqualsFilter("SectionId", ::Data::Variant(sectionId)), SectionAttributes), out);
    });
}

// --- Lists and list items ---------------------------------------------------------------

bool QuestionnairesDatabaseImpl::AddList(const char* name, std::int32_t listType, const std::int64_t* variableId,
                                         IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        const bool dynamic = listType == static_cast<std::int32_t>(ListType::DynamicVariable);
        if (dynamic && variableId == nullptr)
            throw std::runtime_error(std::string("Dynamic list ") + name +
                                     " must have variableId associated with it! Please provide variable id");
        const RowPtr row = NewRow(Lists);
        SetCell(row, "ListName", Text(name));
        SetCell(row, "ListType", ::Data::Variant(listType));
        if (dynamic)
            SetCell(row, "VariableId", ::Data::Variant(*variableId));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetListByName(const char* name, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Hand(GetRowByColumnValue("ListName", Text(name), Lists), out);
    });
}

bool QuestionnairesDatabaseImpl::GetListById(std::int64_t listId, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] { Hand(GetRowByColumnValue("ListId", ::Data::Variant(listId), Lists), out); });
}

bool QuestionnairesDatabaseImpl::GetLists(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Lists, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetListCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Lists, includeDeprecated); });
}

namespace {

struct ItemKind {
    ListType Required;
    const char* Cell;
    ListItemType Stored;
    const char* Mismatch;
};

// The kind of list an item value belongs to; null for a value no list takes.
const ItemKind* ItemKindOf(ValueType type) {
    static const ItemKind integer{ListType::Integer, "ListItemInteger", ListItemType::Integer,
                                  "Type of the list '%s' is set to %s which is not integer. Only integer values can "
                                  "be assigned to the list item"};
    static const ItemKind boolean{ListType::Boolean, "ListItemInteger", ListItemType::Boolean,
                                  "Type of the list '%s' is set to %s which is not boolean. Only boolean values can "
                                  "be assigned to the list item for this list"};
    static const ItemKind numeric{ListType::Numeric, "ListItemFloat", ListItemType::Numeric,
                                  "Type of the list '%s' is set to %s which is not numeric. Only numeric values can "
                                  "be assigned to the list item for this list"};
    static const ItemKind text{ListType::Text, "ListItemText", ListItemType::Text,
                               "Type of the list '%s' is set to %s which is not text. Only text values can be "
                               "assigned to the list item for this list"};
    if (::Data::Structures::IsIntegerOrUuidType(type))
        return &integer;
    switch (type) {
    case ValueType::Bool: return &boolean;
    case ValueType::Double:
    case ValueType::Float: return &numeric;
    case ValueType::String: return &text;
    default: return nullptr;
    }
}

std::int32_t ListTypeOf(const RowPtr& list) { return CellOf(list, "ListType").ToInt32(); }

} // namespace

bool QuestionnairesDatabaseImpl::AddListItem(IRow* list, const VARIANT* value, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(list);
        const RowPtr listRow(list);
        // No value stands for an empty value of no type, which no list takes.
        const ::Data::Structures::_VARIANT unknown{};
        const ::Data::Variant item(value != nullptr ? value : &unknown);
        const std::int32_t listType = ListTypeOf(listRow);
        const std::string listName = CellOf(listRow, "ListName").GetString();
        if (listType == static_cast<std::int32_t>(ListType::DynamicVariable))
            throw std::runtime_error("List " + listName +
                                     " is dynamic which means that it's populated automatically on the fly based on "
                                     "the given variable. Static list items cannot be provided");
        if (item.GetType() == ValueType::Null ||
            (item.GetKind() != ValueKind::Value && ::Data::Structures::IsNullOrEmpty(item)))
            throw std::runtime_error("Value cannot be null!");
        const ItemKind* kind = ItemKindOf(item.GetType());
        if (kind == nullptr)
            throw std::runtime_error("Item value type is not compatible with list items! Only Integers, Floats, "
                                     "Boolean and String values are supported.");
        if (listType != static_cast<std::int32_t>(kind->Required))
            throw std::runtime_error(Core::StringFormat(kind->Mismatch, listName, std::string(ListTypeName(listType))));
        const ::Data::Variant listId = CellOf(listRow, "ListId");
        const RowPtr row = NewRow(ListItems);
        SetCell(row, "ListId", listId);
        SetCell(row, kind->Cell, item);
        SetCell(row, "ListItemType", ::Data::Variant(static_cast<std::int32_t>(kind->Stored)));
        Hand(row, out);
    });
}

std::vector<QuestionnairesDatabaseImpl::RowPtr>
QuestionnairesDatabaseImpl::ListItemsOf(IRow* list, bool includeDeprecated, bool build) {
    Core::CheckNotNull(list);
    const RowPtr listRow(list);
    if (ListTypeOf(listRow) != static_cast<std::int32_t>(ListType::DynamicVariable)) {
        FilterPtr filter = EqualsFilter("ListId", CellOf(listRow, "ListId"));
        if (!includeDeprecated) {
            const FilterPtr current = EqualsFilter("IsDeprecated", ::Data::Variant(std::int32_t{0}));
            Core::CallChecked([&](Core::IErrorCode** error) { return filter->AddAndFilter(current.GetRaw(), error); });
        }
        return GetRowsByFilter(filter, ListItems);
    }
    const std::int64_t variableId = CellOf(listRow, "VariableId").ToInt64();
    const std::vector<RowPtr> attributes = SectionAttributesOfVariable(variableId, includeDeprecated);
    if (!build)
        return attributes;
    // Items made afresh from the attributes, outside the working set.
    const ::Data::Table items = ListItems.Table.Clone(false);
    HeldResults.push_back(items);
    const ::Data::Variant listId = CellOf(listRow, "ListId");
    std::int64_t id = FirstDynamicItemId;
    std::vector<RowPtr> rows;
    for (const RowPtr& attribute : attributes) {
        ::Data::Interfaces::IRow* added = items.GetInterface()->AddRow();
        if (added == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        const RowPtr row(added);
        SetCell(row, "ListItemId", ::Data::Variant(id--));
        SetCell(row, "ListId", listId);
        SetCell(row, "ListItemType", ::Data::Variant(static_cast<std::int32_t>(ListItemType::Text)));
        SetCell(row, "ListItemText", CellOf(attribute, "AttributeValue"));
        SetCell(row, "ListItemDescription", CellOf(attribute, "AttributeDescription"));
        SetCell(row, "Inserted", CellOf(attribute, "Inserted"));
        SetCell(row, "Updated", CellOf(attribute, "Updated"));
        rows.push_back(row);
    }
    return rows;
}

bool QuestionnairesDatabaseImpl::GetListItems(IRow* list, bool includeDeprecated, IObjectList** out,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(ListItemsOf(list, includeDeprecated, true), out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetListItemCount(IRow* list, bool includeDeprecated,
                                                          Core::IErrorCode** error) {
    return CountFrame(error,
                      [&] { return static_cast<std::int64_t>(ListItemsOf(list, includeDeprecated, false).size()); });
}

// --- Questionnaires, instances and answers: with their own work ---------------------------

// --- Questionnaires and questionnaire items --------------------------------------------

namespace {

// The item columns copied from a caller's row, in order; its key and time stamps are not.
constexpr const char* ItemColumns[] = {
    "QuestionnaireId",       "OrderIndex", "ParentSectionId", "SectionId", "SectionConditionVariableId",
    "SectionTestVariableId", "QuestionId", "VariableId",      "ListId",    "AnswerType",
    "IsQuestionOptional"};

void HandTable(const ::Data::Table& table, ::Data::Interfaces::ITable** out) {
    Core::Ptr<::Data::Interfaces::ITable> copy = table.GetInterface();
    copy.MoveTo(out);
}

} // namespace

bool QuestionnairesDatabaseImpl::AddQuestionnaire(const UUID* uuid, const char* name, IRow** out,
                                                  Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Core::CheckNotNull(name);
        if (!GetRowByColumnValue("QuestionnaireUuid", ::Data::Variant(*uuid), Questionnaires).IsEmpty())
            throw std::runtime_error("Questionnaire with uuid " + ::Data::Uuid(*uuid).ToString() + " already exists!");
        const RowPtr row = NewRow(Questionnaires);
        SetCell(row, "QuestionnaireUuid", ::Data::Variant(*uuid));
        SetCell(row, "QuestionnaireName", Text(name));
        SetCell(row, "IsPublished", ::Data::Variant(std::int32_t{0}));
        Hand(row, out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Hand(GetRowByColumnValue("QuestionnaireUuid", ::Data::Variant(*uuid), Questionnaires), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireById(std::int64_t questionnaireId, IRow** out,
                                                      Core::IErrorCode** error) {
    return Frame(error, [&] {
        Hand(GetRowByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), Questionnaires), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaires(bool includeDeprecated, IObjectList** out,
                                                   Core::IErrorCode** error) {
    return Frame(error, [&] { ListRows(Questionnaires, includeDeprecated, out); });
}

std::int64_t QuestionnairesDatabaseImpl::GetQuestionnaireCount(bool includeDeprecated, Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountRows(Questionnaires, includeDeprecated); });
}

bool QuestionnairesDatabaseImpl::CreateQuestionnaireItemsTable(ITable** out, Core::IErrorCode** error) {
    return Frame(error, [&] { HandTable(QuestionnaireItems.Table.Clone(false), out); });
}

void QuestionnairesDatabaseImpl::DropItemsOf(std::int64_t questionnaireId) {
    const ::Data::Variant id(questionnaireId);
    RemoveRows(EqualsFilter("QuestionnaireId", id), QuestionnaireItems);
    // The stored items are deleted by the next save; until then lookups must not read
    // them back from the file.
    LoadedValues[QuestionnaireItems.Table.GetInterface().GetRaw()]["QuestionnaireId"][ValueKey(id)] = true;
    PendingItemDeletes.insert(questionnaireId);
}

bool QuestionnairesDatabaseImpl::SetQuestionnaireItems(ITable* items, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(items);
        const ::Data::Table given{Core::Ptr<::Data::Interfaces::ITable>(items)};
        const std::vector<RowPtr> rows = ToRowVector(given.GetRows());
        std::vector<std::int64_t> ids;
        std::unordered_map<std::int64_t, std::vector<RowPtr>> byId;
        for (const RowPtr& row : rows) {
            const ::Data::Variant value = CellOf(row, "QuestionnaireId");
            if (::Data::Structures::IsNullOrEmpty(value))
                continue;
            const std::int64_t id = IntegerOf(value);
            auto [entry, added] = byId.try_emplace(id);
            if (added)
                ids.push_back(id);
            entry->second.push_back(row);
        }
        for (const std::int64_t id : ids) {
            DropItemsOf(id);
            for (const RowPtr& source : byId[id]) {
                const RowPtr row = NewRow(QuestionnaireItems);
                for (const char* column : ItemColumns)
                    SetCell(row, column, CellOf(source, column));
            }
        }
    });
}

bool QuestionnairesDatabaseImpl::DeleteQuestionnaireItems(std::int64_t questionnaireId, Core::IErrorCode** error) {
    return Frame(error, [&] { DropItemsOf(questionnaireId); });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireItems(std::int64_t questionnaireId, ITable** out,
                                                       Core::IErrorCode** error) {
    return Frame(error, [&] {
        const ::Data::Table table = QuestionnaireItems.Table.Clone(false);
        table.AddRows(GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireItems));
        HandTable(table, out);
    });
}

// --- Instances ----------------------------------------------------------------------------

namespace {

using Questionnaires::DatabasePtr;

bool IsAbsent(const ::Data::Variant& value) { return ::Data::Structures::IsNullOrEmpty(value); }

constexpr const char* StateColumnsFromItem[] = {"QuestionnaireId", "SectionId",  "QuestionId",         "VariableId",
                                                "ListId",          "AnswerType", "IsQuestionOptional", "OrderIndex"};

} // namespace

DatabasePtr QuestionnairesDatabaseImpl::Self() {
    return DatabasePtr(static_cast<ZR::Interfaces::IQuestionnairesDatabase*>(this));
}

bool QuestionnairesDatabaseImpl::InstantiateQuestionnaire(std::int64_t questionnaireId, const UUID* uuid,
                                                          IRow** instance, ITable** state, Core::IErrorCode** error) {
    return InstantiateQuestionnaireWithAnswers(questionnaireId, nullptr, uuid, instance, state, error);
}

bool QuestionnairesDatabaseImpl::InstantiateQuestionnaireWithAnswers(std::int64_t questionnaireId, ITable* answers,
                                                                     const UUID* uuid, IRow** instance, ITable** state,
                                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        const std::vector<RowPtr> items =
            GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireItems);
        if (items.empty())
            throw std::runtime_error(Core::StringFormat(
                "Questionnaire with id %lld is not composed! Cannot instantiate uncomposed questionnaires!",
                static_cast<long long>(questionnaireId)));
        if (!GetRowByColumnValue("QuestionnaireInstanceUuid", ::Data::Variant(*uuid), QuestionnaireInstances).IsEmpty())
            throw std::runtime_error("Questionnaire instance with uuid " + ::Data::Uuid(*uuid).ToString() +
                                     " already exists!");
        // A failure takes back the rows made so far.
        std::vector<RowPtr> made;
        try {
            const RowPtr row = NewRow(QuestionnaireInstances);
            made.push_back(row);
            SetCell(row, "QuestionnaireId", ::Data::Variant(questionnaireId));
            SetCell(row, "QuestionnaireInstanceUuid", ::Data::Variant(*uuid));
            SetCell(row, "InstanceStatus", ::Data::Variant(std::int32_t{1}));
            const ::Data::Table states = QuestionnaireInstanceState.Table.Clone(false);
            std::optional<Questionnaires::QuestionnaireInstanceRecord> record;
            if (answers != nullptr)
                record.emplace(row, Core::Ptr<::Data::Interfaces::ITable>(answers), Self());
            for (const RowPtr& item : items) {
                if (IsAbsent(CellOf(item, "QuestionId")))
                    continue;
                if (record && !Questionnaires::EvaluateItemCondition(Self(), item, record->GetStateRecords()))
                    continue;
                const RowPtr stateRow = NewRow(QuestionnaireInstanceState);
                made.push_back(stateRow);
                SetCell(stateRow, "QuestionnaireInstanceId", CellOf(row, "QuestionnaireInstanceId"));
                for (const char* column : StateColumnsFromItem)
                    SetCell(stateRow, column, CellOf(item, column));
                states.AddRows({stateRow});
            }
            Core::CheckOutPointer(instance);
            Core::CheckOutPointer(state);
            Hand(row, instance);
            HandTable(states, state);
        } catch (...) {
            for (const RowPtr& row : made) {
                for (TableConfig* config : {&QuestionnaireInstances, &QuestionnaireInstanceState})
                    for (const RowPtr& held : config->NewRows.GetRows())
                        if (held.GetRaw() == row.GetRaw())
                            config->NewRows.RemoveRow(::Data::Row(held));
            }
            throw;
        }
    });
}

bool QuestionnairesDatabaseImpl::IsQuestionApplicable(IRow* instance, IRow* item, ITable* state,
                                                      Core::IErrorCode** error) {
    bool applies = false;
    Frame(error, [&] {
        Core::CheckNotNull(instance);
        Core::CheckNotNull(item);
        Core::CheckNotNull(state);
        const Questionnaires::QuestionnaireInstanceRecord record(RowPtr(instance),
                                                                 Core::Ptr<::Data::Interfaces::ITable>(state), Self());
        applies = Questionnaires::EvaluateItemCondition(Self(), RowPtr(item), record.GetStateRecords());
    });
    return applies;
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireInstanceByUuid(const UUID* uuid, IRow** out,
                                                                Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(uuid);
        Hand(GetRowByColumnValue("QuestionnaireInstanceUuid", ::Data::Variant(*uuid), QuestionnaireInstances), out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireInstances(std::int64_t questionnaireId, IObjectList** out,
                                                           Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(GetRowsByColumnValue("QuestionnaireId", ::Data::Variant(questionnaireId), QuestionnaireInstances),
                 out);
    });
}

bool QuestionnairesDatabaseImpl::GetQuestionnaireInstanceState(std::int64_t questionnaireInstanceId, ITable** out,
                                                               Core::IErrorCode** error) {
    return Frame(error, [&] {
        const ::Data::Table table = QuestionnaireInstanceState.Table.Clone(false);
        table.AddRows(StateRowsOf(questionnaireInstanceId));
        HandTable(table, out);
    });
}

std::vector<QuestionnairesDatabaseImpl::RowPtr> QuestionnairesDatabaseImpl::StateRowsOf(std::int64_t instanceId) {
    return GetRowsByColumnValue("QuestionnaireInstanceId", ::Data::Variant(instanceId), QuestionnaireInstanceState);
}

// --- Answers ------------------------------------------------------------------------------

namespace {

using Questionnaires::VariableRecord;

VariableRecord VariableRecordOf(const DatabasePtr& self, ::Data::Interfaces::IRow* row) {
    const VariableRecord variable{RowPtr(row), self};
    if (variable.VariableId() < 1)
        throw std::runtime_error("Row ID is not set!");
    return variable;
}

// The root of caller JSON, read with the foundation's depth-limited reader.
::Data::JsonObject RootOf(::Data::Interfaces::IJsonDocument* json) {
    return Json::FromJsonDocument(::Data::JsonDocument(Core::Ptr<::Data::Interfaces::IJsonDocument>(json)));
}

// A member as a 64-bit integer: missing or null 0 unless required.
std::int64_t IntegerMember(const rapidjson::Value& element, const char* name, bool required) {
    const auto member = element.FindMember(name);
    if (member == element.MemberEnd()) {
        if (required)
            throw std::runtime_error(std::string("Key ") + name + " does not exist!");
        return 0;
    }
    if (member->value.IsNull())
        return 0;
    return IntegerOf(Json::ToVariant(member->value));
}

} // namespace

bool QuestionnairesDatabaseImpl::UpdateAnswers(ITable* states, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(states);
        const std::vector<RowPtr> given = ::Data::Table(Core::Ptr<::Data::Interfaces::ITable>(states)).GetRows();
        std::vector<std::int64_t> instances;
        std::unordered_map<std::int64_t, std::vector<RowPtr>> byInstance;
        for (const RowPtr& row : given) {
            const std::int64_t id = IntegerOf(CellOf(row, "QuestionnaireInstanceId"));
            auto [entry, added] = byInstance.try_emplace(id);
            if (added)
                instances.push_back(id);
            entry->second.push_back(row);
        }
        // Every row is checked before any is changed: an unknown state id or an answer its
        // variable does not take changes nothing.
        std::vector<std::pair<RowPtr, ::Data::Variant>> changes;
        for (const std::int64_t instanceId : instances) {
            std::unordered_map<std::int64_t, RowPtr> stored;
            for (const RowPtr& row : StateRowsOf(instanceId))
                stored[IntegerOf(CellOf(row, "QuestionnaireInstanceStateId"))] = row;
            for (const RowPtr& row : byInstance[instanceId]) {
                const ::Data::Variant stateId = CellOf(row, "QuestionnaireInstanceStateId");
                if (!IsAbsent(stateId) && stateId.GetKind() != ValueKind::Value)
                    throw std::runtime_error("Must be value type!");
                const std::int64_t id = IntegerOf(stateId);
                const auto target = stored.find(id);
                if (target == stored.end())
                    throw std::runtime_error(
                        Core::StringFormat("Questionnaire instance state %lld of instance %lld does not exist!",
                                           static_cast<long long>(id), static_cast<long long>(instanceId)));
                const ::Data::Variant cell = CellOf(row, "AnswerJson");
                Core::Ptr<::Data::Interfaces::IJsonDocument> json;
                if (!IsAbsent(cell))
                    json = cell.ToJsonDocument().GetInterface();
                const RowPtr variableRow =
                    GetRowByColumnValue("VariableId", CellOf(target->second, "VariableId"), Variables);
                if (variableRow.IsEmpty())
                    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                             Core::TypeName<::Data::Interfaces::IRow>());
                const VariableRecord variable = VariableRecordOf(Self(), variableRow.GetRaw());
                Questionnaires::ValidateVariableValue(
                    variable, Questionnaires::JsonToAnswerValue(json.GetRaw(), variable.VariableType()));
                changes.emplace_back(target->second, json.IsEmpty() ? ::Data::Variant() : ::Data::Variant(json));
            }
        }
        for (const auto& [row, value] : changes)
            SetCell(row, "AnswerJson", value);
    });
}

bool QuestionnairesDatabaseImpl::SetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument* answers,
                                            Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(answers);
        const Core::Ptr<::Data::Interfaces::IJsonDocument> held(answers);
        const ::Data::JsonObject root = RootOf(answers);
        const rapidjson::Value& array = root.GetValue();
        if (!array.IsArray())
            throw std::runtime_error("Json array is expected on the input of the current function!");
        std::map<std::pair<std::int64_t, std::int64_t>, RowPtr> index;
        for (const RowPtr& row : StateRowsOf(questionnaireInstanceId))
            index[{IntegerOf(CellOf(row, "SectionId")), IntegerOf(CellOf(row, "QuestionId"))}] = row;
        std::vector<std::pair<RowPtr, ::Data::JsonDocument>> changes;
        for (const rapidjson::Value& element : array.GetArray()) {
            if (!element.IsObject())
                throw std::runtime_error("Json object is expected for every answer!");
            const std::int64_t section = IntegerMember(element, "sectionId", false);
            const std::int64_t question = IntegerMember(element, "questionId", true);
            const auto found = index.find({section, question});
            if (found == index.end())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IRow>());
            const RowPtr variableRow =
                GetRowByColumnValue("VariableId", CellOf(found->second, "VariableId"), Variables);
            if (variableRow.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IRow>());
            const VariableRecord variable = VariableRecordOf(Self(), variableRow.GetRaw());
            const auto answer = element.FindMember("answer");
            if (answer == element.MemberEnd())
                throw std::runtime_error("Key answer does not exist!");
            const ::Data::JsonDocument json = ::Data::JsonDocument::Parse(Json::ToCompactText(answer->value));
            Questionnaires::ValidateVariableValue(
                variable, Questionnaires::JsonToAnswerValue(json.GetInterface().GetRaw(), variable.VariableType()));
            changes.emplace_back(found->second, json);
        }
        for (const auto& [row, json] : changes)
            SetCell(row, "AnswerJson", ::Data::Variant(json.GetInterface()));
    });
}

bool QuestionnairesDatabaseImpl::GetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument** answers,
                                            Core::IErrorCode** error) {
    return Frame(error, [&] {
        ::Data::JsonObject array = ::Data::JsonObject::CreateArray();
        for (const RowPtr& row : StateRowsOf(questionnaireInstanceId)) {
            ::Data::JsonObject element = ::Data::JsonObject::CreateObject();
            const ::Data::Variant section = CellOf(row, "SectionId");
            if (IsAbsent(section))
                element.AddNullMember("sectionId");
            else
                element.AddMember("sectionId", IntegerOf(section));
            element.AddMember("questionId", IntegerOf(CellOf(row, "QuestionId")));
            const ::Data::Variant answer = CellOf(row, "AnswerJson");
            if (IsAbsent(answer))
                element.AddNullMember("answer");
            else
                element.AddMember("answer", Json::FromJsonDocument(answer.ToJsonDocument()));
            array.Append(element);
        }
        Core::Ptr<::Data::Interfaces::IJsonDocument> document = array.ToJsonDocument().GetInterface();
        document.MoveTo(answers);
    });
}

bool QuestionnairesDatabaseImpl::ValidateAnswer(IRow* variable, const VARIANT* value, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        Questionnaires::ValidateVariableValue(VariableRecordOf(Self(), variable), ::Data::Variant(value));
    });
}

bool QuestionnairesDatabaseImpl::ConvertAnswerToJson(IRow* variable, const VARIANT* value, IJsonDocument** json,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        const ::Data::Variant answer(value);
        Questionnaires::ValidateVariableValue(VariableRecordOf(Self(), variable), answer);
        Core::Ptr<::Data::Interfaces::IJsonDocument> document =
            Questionnaires::AnswerValueToJson(answer).GetInterface();
        document.MoveTo(json);
    });
}

bool QuestionnairesDatabaseImpl::ConvertJsonToAnswer(IRow* variable, IJsonDocument* json, VARIANT* value,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(variable);
        Core::CheckNotNull(value);
        const VariableRecord record = VariableRecordOf(Self(), variable);
        const ::Data::Variant answer = Questionnaires::JsonToAnswerValue(json, record.VariableType());
        Questionnaires::ValidateVariableValue(record, answer);
        if (value == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        answer.CopyTo(value);
    });
}

bool QuestionnairesDatabaseImpl::ReservedOperation1(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool QuestionnairesDatabaseImpl::ReservedOperation2(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool QuestionnairesDatabaseImpl::ReservedOperation3(Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}

// --- The database as a whole ------------------------------------------------------------

bool QuestionnairesDatabaseImpl::EnableWriteAheadLog(bool enable, Core::IErrorCode** error) {
    return Frame(error, [&] {
        if (enable)
            QueryTable(*Connection, "PRAGMA journal_mode=WAL");
    });
}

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
            const ::Data::Variant now = Now();
            for (const Work& item : work)
                if (HasColumn(item.Config->Table, "Updated"))
                    for (const RowPtr& row : item.Modified)
                        SetCell(row, "Updated", now);
            // One transaction over all tables: a failure stores nothing and keeps every row.
            RunInTransaction(*Connection, [&] {
                for (const std::int64_t id : PendingItemDeletes) {
                    ::Data::Properties parameters;
                    parameters.Register("QuestionnaireId", ::Data::Variant(id), "");
                    QueryTable(*Connection, "DELETE FROM QuestionnaireItems WHERE QuestionnaireId = ${QuestionnaireId}",
                               parameters);
                }
                for (const Work& item : work)
                    WriteBack(*item.Config, item.Modified, item.Added);
            });
            for (const Work& item : work) {
                if (!item.Modified.empty())
                    item.Config->Table.GetInterface()->ClearRows();
                if (!item.Added.empty())
                    item.Config->NewRows.GetInterface()->ClearRows();
            }
            PendingItemDeletes.clear();
        }
        LoadedTables.clear();
        LoadedValues.clear();
        HeldResults.clear();
    });
}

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
        Core::Ptr<ZR::Interfaces::IDatabase> copy = Database;
        copy.MoveTo(database);
    });
}

} // namespace ZR::Api::Spatial::Questionnaires::impl
