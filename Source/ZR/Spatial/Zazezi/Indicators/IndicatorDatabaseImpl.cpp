#include "IndicatorDatabaseImpl.h"
#include "RegionGeometry.h"

#include <ZR/Database/Sqlite/SqliteDatabase.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Properties.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>
#include <Data/VariantList.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Indicators::impl {

namespace {

using ::Data::Structures::ValueType;
using ZR::Data::Sql::QuoteIdentifier;
using namespace ZR::Spatial::Zazezi;

constexpr const char* SourceFile = "Source/ZR/Spatial/Zazezi/Indicators/IndicatorDatabaseImpl";
constexpr const char* DatabaseName = "IndicatorsDB";

// How a column enters the database table.
enum class Kind { Key, Required, Optional, Unique };

struct ColumnSpec {
    const char* Name;
    ValueType Type;
    Kind Use;
};

struct TableSpec {
    const char* Name;
    const char* Key;
    std::vector<ColumnSpec> Columns;
};

std::vector<ColumnSpec> ContentColumns() {
    return {{"ContentId", ValueType::Int64, Kind::Key},         {"ReferenceId", ValueType::Int64, Kind::Unique},
            {"Abstract", ValueType::String, Kind::Optional},    {"Metadata", ValueType::JsonDocument, Kind::Optional},
            {"ContentType", ValueType::String, Kind::Optional}, {"Content", ValueType::String, Kind::Optional},
            {"Inserted", ValueType::DateTime, Kind::Required},  {"Updated", ValueType::DateTime, Kind::Required}};
}

// The eight tables in the order they are defined.
const std::vector<TableSpec>& Schema() {
    static const std::vector<TableSpec> schema{{"Indicators",
                                                "IndicatorId",
                                                {{"IndicatorId", ValueType::Int64, Kind::Key},
                                                 {"IndicatorKey", ValueType::String, Kind::Unique},
                                                 {"IndicatorName", ValueType::String, Kind::Optional},
                                                 {"IndicatorType", ValueType::String, Kind::Optional},
                                                 {"IndicatorTags", ValueType::String, Kind::Optional},
                                                 {"IndicatorShortDescription", ValueType::String, Kind::Optional},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required}}},
                                               {"Properties",
                                                "PropertyId",
                                                {{"PropertyId", ValueType::Int64, Kind::Key},
                                                 {"PropertyName", ValueType::String, Kind::Optional},
                                                 {"PropertyUnit", ValueType::String, Kind::Optional},
                                                 {"PropertyDescription", ValueType::String, Kind::Optional},
                                                 {"MinValue", ValueType::Double, Kind::Optional},
                                                 {"MaxValue", ValueType::Double, Kind::Optional},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required}}},
                                               {"Categories",
                                                "CategoryId",
                                                {{"CategoryId", ValueType::Int64, Kind::Key},
                                                 {"CategoryParentId", ValueType::Int64, Kind::Optional},
                                                 {"CategoryName", ValueType::String, Kind::Required},
                                                 {"CategoryDescription", ValueType::String, Kind::Optional},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required}}},
                                               {"IndicatorContent", "ContentId", ContentColumns()},
                                               {"CategoryContent", "ContentId", ContentColumns()},
                                               {"Regions",
                                                "Fid",
                                                {{"Fid", ValueType::Int64, Kind::Key},
                                                 {"PublicId", ValueType::String, Kind::Optional},
                                                 {"Name", ValueType::String, Kind::Optional},
                                                 {"Type", ValueType::String, Kind::Optional},
                                                 {"Properties", ValueType::JsonDocument, Kind::Optional},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required},
                                                 {"Geometry", ValueType::Array, Kind::Required}}},
                                               {"Scopes",
                                                "Id",
                                                {{"Id", ValueType::Int64, Kind::Key},
                                                 {"ScopeKey", ValueType::String, Kind::Unique},
                                                 {"Score", ValueType::Double, Kind::Required},
                                                 {"DisplayName", ValueType::String, Kind::Required},
                                                 {"ColorWebHex", ValueType::String, Kind::Required},
                                                 {"IsAlert", ValueType::Bool, Kind::Required},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required}}},
                                               {"Ranges",
                                                "RangeId",
                                                {{"RangeId", ValueType::Int64, Kind::Key},
                                                 {"IndicatorId", ValueType::Int64, Kind::Required},
                                                 {"PropertyId", ValueType::Int64, Kind::Required},
                                                 {"CategoryId", ValueType::Int64, Kind::Optional},
                                                 {"RegionId", ValueType::Int64, Kind::Required},
                                                 {"ScopeKey", ValueType::String, Kind::Required},
                                                 {"LowValue", ValueType::Double, Kind::Required},
                                                 {"HighValue", ValueType::Double, Kind::Required},
                                                 {"Solution", ValueType::String, Kind::Optional},
                                                 {"Inserted", ValueType::DateTime, Kind::Required},
                                                 {"Updated", ValueType::DateTime, Kind::Required}}}};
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
    case ValueType::Int64: return "INTEGER";
    case ValueType::Double: return "REAL";
    case ValueType::Bool: return "BOOLEAN";
    case ValueType::Array: return "BLOB";
    case ValueType::String: return "TEXT";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::JsonDocument: return "JSON";
    default: return "NULL";
    }
}

// The table as the SQLite table builder writes it, with the unique columns marked.
std::string CreateTableSql(const TableSpec& spec) {
    std::string sql = "CREATE TABLE " + QuoteIdentifier(spec.Name) + " (\n";
    for (const ColumnSpec& column : spec.Columns) {
        sql += "\t" + QuoteIdentifier(column.Name) + " " + SqlType(column.Type) +
               (column.Use == Kind::Optional ? " NULL" : " NOT NULL") + (column.Use == Kind::Unique ? " UNIQUE" : "") +
               ",\n";
    }
    sql += "\tCONSTRAINT " + QuoteIdentifier(std::string("pk_") + spec.Name) + " PRIMARY KEY (" +
           QuoteIdentifier(spec.Key) + ")\n);";
    return sql;
}

std::string KeyColumnName(const ::Data::Table& table) {
    const char* key = table.GetInterface()->GetKeyColumnName();
    return key != nullptr ? key : "";
}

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

::Data::Variant Now() { return ::Data::Variant(::Data::DateTime::Now().GetInterface()); }

::Data::Variant Text(const char* text) { return ::Data::Variant::FromString(text); }

using IRowArg = ::Data::Interfaces::IRow;

::Data::Variant CellOf(::Data::Interfaces::IRow* row, const std::string& column) {
    return ::Data::Row(RowPtr(row)).GetValue(column, ::Data::Variant());
}

std::int64_t KeyOf(const ::Data::Interfaces::IRow& row, const std::string& key) {
    return ::Data::Row(RowPtr(const_cast<::Data::Interfaces::IRow*>(&row))).GetValue(key, ::Data::Variant()).ToInt64();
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

// --- Construction -----------------------------------------------------------------------

IndicatorDatabaseImpl::IndicatorDatabaseImpl() {
    ::Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    const std::string uri = "file:" + ::Data::Uuid(id).ToString() + "?mode=memory&cache=shared";
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, uri, false);
    CreateTables();
    PrepareDatabase();
}

IndicatorDatabaseImpl::IndicatorDatabaseImpl(const std::string& path, bool writable) {
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, path, !writable);
    CreateTables();
    PrepareDatabase();
}

IndicatorDatabaseImpl::IndicatorDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database)
    : Database(std::move(database)) {
    CreateTables();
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
    if (!objects.IsEmpty() && objects->GetCount() >= 2)
        throw std::runtime_error("Too many databases and schemas found within database instance! Create new instance "
                                 "so that single database and schema objects exist!");
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    InitTables(false);
}

IndicatorDatabaseImpl::~IndicatorDatabaseImpl() {
    LoadedValues.clear();
    LoadedTables.clear();
}

void IndicatorDatabaseImpl::CreateTables() {
    // The sixteen tables exist from the members' construction; here the connection.
    if (Database.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDatabase>());
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_CreateConnection(Connection.GetAddressOf(), error); });
    if (Connection.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IConnection>());
}

void IndicatorDatabaseImpl::PrepareDatabase() {
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    TaskPtr refreshed;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_RefreshAsync(refreshed.GetAddressOf(), error); });
    WaitOnly(refreshed);
    InitTables(true);
    TaskPtr again;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_RefreshAsync(again.GetAddressOf(), error); });
    WaitOnly(again);
}

std::vector<IndicatorDatabaseImpl::TablePair> IndicatorDatabaseImpl::Pairs() {
    return {{"Indicators", &IndicatorsTable, &IndicatorsPending, &IndicatorsNextId},
            {"Properties", &PropertiesTable, &PropertiesPending, &PropertiesNextId},
            {"Categories", &CategoriesTable, &CategoriesPending, &CategoriesNextId},
            {"IndicatorContent", &IndicatorContentTable, &IndicatorContentPending, &IndicatorContentNextId},
            {"CategoryContent", &CategoryContentTable, &CategoryContentPending, &CategoryContentNextId},
            {"Regions", &RegionsTable, &RegionsPending, &RegionsNextId},
            {"Scopes", &ScopesTable, &ScopesPending, &ScopesNextId},
            {"Ranges", &RangesTable, &RangesPending, &RangesNextId}};
}

IndicatorDatabaseImpl::TablePair IndicatorDatabaseImpl::PairOf(const std::string& name) {
    for (const TablePair& pair : Pairs())
        if (name == pair.Name)
            return pair;
    throw std::runtime_error("Table " + name + " does not exists!");
}

void IndicatorDatabaseImpl::InitTables(bool create) {
    for (const TablePair& pair : Pairs()) {
        const TableSpec& spec = SpecOf(pair.Name);
        ::Data::Interfaces::ITable& table = *pair.Loaded->GetInterface();
        pair.Loaded->SetName(spec.Name);
        for (const ColumnSpec& column : spec.Columns) {
            ::Data::Interfaces::IColumn* added = table.AddColumn(column.Name);
            if (added == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IColumn>());
            added->SetValueType(static_cast<std::int32_t>(column.Type));
            added->SetNullable(column.Use == Kind::Optional);
        }
        Core::CallChecked([&](Core::IErrorCode** error) { table.SetKeyColumnName(spec.Key, error); });
        InitTable(*pair.Loaded, *pair.Pending, create);
        *pair.NextId = GetNextId(*pair.Loaded);
    }
}

void IndicatorDatabaseImpl::InitTable(::Data::Table definition, ::Data::Table& pending, bool create) {
    const std::string name = definition.GetName();
    pending = definition.Clone(false);
    pending.SetName(name);
    Core::CallChecked([&](Core::IErrorCode** error) {
        pending.GetInterface()->SetKeyColumnName(KeyColumnName(definition).c_str(), error);
    });
    const std::string pattern = "*::*::" + name;
    const ZR::Interfaces::IDatabaseObject* found = Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_FindObject(pattern.c_str(), false, error); });
    if (found != nullptr)
        return;
    if (!create) {
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                    "ZR::Spatial::Indicators::impl::IndicatorDatabaseImpl::InitTable", SourceFile,
                                    __LINE__, "Table %s does not exists!", name.c_str());
        throw std::runtime_error("Table " + name + " does not exists!");
    }
    QueryTable(*Connection, CreateTableSql(SpecOf(name)));
}

// --- Table access -----------------------------------------------------------------------

std::int64_t IndicatorDatabaseImpl::GetNextId(const ::Data::Table& table) {
    const ::Data::Table result = QueryTable(*Connection, "SELECT MAX(" + QuoteIdentifier(KeyColumnName(table)) +
                                                             ") FROM " + QuoteIdentifier(table.GetName()));
    if (result.GetRowCount() == 0)
        return 1;
    return result.GetRow(0).GetValueAt(0).ToInt64() + 1;
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::FindRowById(std::int64_t id, const ::Data::Table& loaded,
                                                                 const ::Data::Table& pending) {
    RowPtr row = FindRowByKey(loaded, id);
    return row.IsEmpty() ? FindRowByKey(pending, id) : row;
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::MatchingRows(const std::string& column,
                                                                               const ::Data::Variant& value,
                                                                               const ::Data::Table& table) const {
    std::vector<RowPtr> rows;
    for (const RowPtr& row : table.GetRows())
        if (CellEquals(::Data::Row(row).GetValue(column, ::Data::Variant()), value))
            rows.push_back(row);
    return rows;
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::FindRowByColumnValue(const std::string& column,
                                                                          const ::Data::Variant& value,
                                                                          const ::Data::Table& loaded,
                                                                          const ::Data::Table& pending) {
    for (const ::Data::Table* table : {&loaded, &pending}) {
        const std::vector<RowPtr> rows = MatchingRows(column, value, *table);
        if (!rows.empty())
            return rows.front();
    }
    return RowPtr();
}

void IndicatorDatabaseImpl::ReadColumnValue(const std::string& column, const ::Data::Variant& value,
                                            const ::Data::Table& loaded) {
    ::Data::Interfaces::ITable* key = loaded.GetInterface().GetRaw();
    const std::string valueKey = ValueKey(value);
    auto table = LoadedValues.find(key);
    if (LoadedTables.count(key) != 0)
        return;
    if (table != LoadedValues.end()) {
        auto values = table->second.find(column);
        if (values != table->second.end() && values->second.count(valueKey) != 0)
            return;
    }
    const std::string head = "SELECT * FROM " + QuoteIdentifier(loaded.GetName()) + " WHERE " + QuoteIdentifier(column);
    ::Data::Table result;
    if (::Data::Structures::IsNullOrEmpty(value)) {
        result = QueryTable(*Connection, head + " IS NULL;");
    } else {
        ::Data::Properties parameters;
        parameters.Register("VALUE", value, "");
        result = QueryTable(*Connection, head + " = ${VALUE};", parameters);
    }
    MergeRows(result, loaded);
    LoadedValues[key][column].insert(valueKey);
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::GetRowByColumnValue(const std::string& column,
                                                                         const ::Data::Variant& value,
                                                                         const ::Data::Table& loaded,
                                                                         const ::Data::Table& pending) {
    ReadColumnValue(column, value, loaded);
    return FindRowByColumnValue(column, value, loaded, pending);
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::GetRowsByColumnValue(const std::string& column,
                                                                                       const ::Data::Variant& value,
                                                                                       const ::Data::Table& loaded,
                                                                                       const ::Data::Table& pending) {
    ReadColumnValue(column, value, loaded);
    std::vector<RowPtr> rows = MatchingRows(column, value, loaded);
    const std::vector<RowPtr> added = MatchingRows(column, value, pending);
    rows.insert(rows.end(), added.begin(), added.end());
    return rows;
}

std::vector<IndicatorDatabaseImpl::RowPtr>
IndicatorDatabaseImpl::GetRowsByFilter(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const ::Data::Table& loaded,
                                       const ::Data::Table& pending) {
    // The stored rows join memory once per table, so that a pending or changed row never
    // hides stored ones; the filter is then evaluated in memory.
    LoadTable(loaded);
    std::vector<RowPtr> rows = ZR::Data::impl::FilterImpl::SelectRows(loaded.GetInterface(), filter);
    const std::vector<RowPtr> added = ZR::Data::impl::FilterImpl::SelectRows(pending.GetInterface(), filter);
    rows.insert(rows.end(), added.begin(), added.end());
    return rows;
}

void IndicatorDatabaseImpl::LoadTable(const ::Data::Table& loaded) {
    ::Data::Interfaces::ITable* key = loaded.GetInterface().GetRaw();
    if (LoadedTables.count(key) != 0)
        return;
    MergeRows(QueryTable(*Connection, "SELECT * FROM " + QuoteIdentifier(loaded.GetName())), loaded);
    LoadedTables.insert(key);
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::InsertRow(const std::vector<::Data::Variant>& values,
                                                               const ::Data::Table& loaded,
                                                               const ::Data::Table& pending, std::int64_t* nextId) {
    if (static_cast<std::int64_t>(values.size()) != loaded.GetInterface()->GetColumnCount())
        throw std::runtime_error("Column count mismatch for table " + loaded.GetName() +
                                 ". This is a bug and must be fixed.");
    if (values.empty() || values.front().GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    std::int64_t key = values.front().ToInt64();
    std::vector<::Data::Variant> cells = values;
    if (!FindRowById(key, loaded, pending).IsEmpty()) {
        // The key is taken: someone else stored rows since the next ids were read. Every
        // next id moves past the stored keys, and this row's past every key held too.
        RefreshNextIds();
        const std::string keyColumn = KeyColumnName(loaded);
        std::int64_t largest = std::max(GetNextId(loaded), nextId != nullptr ? *nextId : key) - 1;
        for (const ::Data::Table* table : {&loaded, &pending})
            for (const RowPtr& row : table->GetRows())
                largest = std::max(largest, KeyOf(*row, keyColumn));
        key = largest + 1;
    }
    cells.front() = ::Data::Variant(key);
    if (nextId != nullptr)
        *nextId = std::max(*nextId, key + 1);
    ::Data::VariantList list;
    for (const ::Data::Variant& cell : cells)
        list.GetInterface()->Add(&cell);
    ::Data::Interfaces::IRow* row = pending.GetInterface()->AddRowWithValues(list.GetInterface().GetRaw());
    if (row == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IRow>());
    row->SetModified(true);
    return RowPtr(row);
}

void IndicatorDatabaseImpl::RefreshNextIds() {
    for (const TablePair& pair : Pairs())
        *pair.NextId = std::max(*pair.NextId, GetNextId(*pair.Loaded));
}

void IndicatorDatabaseImpl::GetAllRows(const ::Data::Table& loaded, const ::Data::Table& pending, IObjectList** rows) {
    Core::CheckOutPointer(rows);
    LoadTable(loaded);
    std::vector<RowPtr> all = ToRowVector(loaded.GetRows());
    const std::vector<RowPtr> added = ToRowVector(pending.GetRows());
    all.insert(all.end(), added.begin(), added.end());
    HandList(all, rows);
}

std::int64_t IndicatorDatabaseImpl::CountStored(const std::string& table) {
    const ::Data::Table result = QueryTable(*Connection, "SELECT COUNT(1) FROM " + QuoteIdentifier(table));
    return result.GetRowCount() == 0 ? 0 : result.GetRow(0).GetValueAt(0).ToInt64();
}

std::int64_t IndicatorDatabaseImpl::CountOf(const char* table, const ::Data::Table& pending) {
    return CountStored(table) + pending.GetRowCount();
}

// --- Operations without behaviour -------------------------------------------------------

bool IndicatorDatabaseImpl::NoOpDatabaseOperation1(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpIndicatorOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpPropertyOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRegionOperation1(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRegionOperation2(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRangeOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation2(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation3(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation4(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation5(Core::IErrorCode**) { return true; }

bool IndicatorDatabaseImpl::NotImplementedIndicatorOperation(void*, Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool IndicatorDatabaseImpl::NotImplementedCategoryOperation(void*, void*, Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool IndicatorDatabaseImpl::NotImplementedRangeOperation1(void*, void*, void*, Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}
bool IndicatorDatabaseImpl::NotImplementedRangeOperation2(void*, void*, Core::IErrorCode** error) {
    return Frame(error, [] { FunctionNotImplemented(); });
}

// --- Indicators -------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddIndicator(const char* name, IRow** indicator, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(indicator);
        const RowPtr row = InsertRow(
            {::Data::Variant(IndicatorsNextId), Text(name), Text(name), Text(""), Text(""), Text(""), Now(), Now()},
            IndicatorsTable, IndicatorsPending, &IndicatorsNextId);
        const std::int64_t id = KeyOf(*row, "IndicatorId");
        InsertRow({::Data::Variant(IndicatorContentNextId), ::Data::Variant(id), ::Data::Variant(), ::Data::Variant(),
                   ::Data::Variant(), ::Data::Variant(), Now(), Now()},
                  IndicatorContentTable, IndicatorContentPending, &IndicatorContentNextId);
        Hand(row, indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorContent(IRow* indicator, IRow** content, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckOutPointer(content);
        const ::Data::Variant id = CellOf(indicator, "IndicatorId");
        Hand(GetRowByColumnValue("ReferenceId", id, IndicatorContentTable, IndicatorContentPending), content);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorById(std::int64_t indicatorId, IRow** indicator, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(indicator);
        Hand(GetRowByColumnValue("IndicatorId", ::Data::Variant(indicatorId), IndicatorsTable, IndicatorsPending),
             indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorByKey(const char* key, IRow** indicator, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(indicator);
        Hand(GetRowByColumnValue("IndicatorKey", Text(key), IndicatorsTable, IndicatorsPending), indicator);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByName(const char* name, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(indicators);
        HandList(GetRowsByColumnValue("IndicatorName", Text(name), IndicatorsTable, IndicatorsPending), indicators);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByType(const char* type, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(type);
        Core::CheckOutPointer(indicators);
        HandList(GetRowsByColumnValue("IndicatorType", Text(type), IndicatorsTable, IndicatorsPending), indicators);
    });
}

bool IndicatorDatabaseImpl::GetIndicatorsByRegion(IRow* region, IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(region);
        const ::Data::Variant fid = CellOf(region, "Fid");
        std::vector<RowPtr> rows;
        std::unordered_set<std::int64_t> seen;
        if (!::Data::Structures::IsNullOrEmpty(fid)) {
            ::Data::Properties parameters;
            parameters.Register("RegionId", fid, "");
            const ::Data::Table result = QueryTable(*Connection,
                                                    "SELECT DISTINCT b.*\n\t\t\t\tFROM Ranges a\n\t\t\t\tJOIN "
                                                    "Indicators as b on b.IndicatorId = a.IndicatorId\n\t\t\t\tWHERE "
                                                    "RegionId = ${RegionId}",
                                                    parameters);
            MergeRows(result, IndicatorsTable);
            // Every indicator the stored ranges link, also one changed in memory.
            for (const RowPtr& stored : result.GetRows()) {
                const std::int64_t id = KeyOf(*stored, "IndicatorId");
                if (!seen.insert(id).second)
                    continue;
                const RowPtr held = FindRowById(id, IndicatorsTable, IndicatorsPending);
                if (!held.IsEmpty())
                    rows.push_back(held);
            }
        }
        // Then those that only a range added in memory links.
        for (const RowPtr& range : MatchingRows("RegionId", fid, RangesPending)) {
            const ::Data::Variant value = ::Data::Row(range).GetValue("IndicatorId", ::Data::Variant());
            if (value.GetKind() != ::Data::Structures::ValueKind::Value)
                throw std::runtime_error("Must be value type!");
            const std::int64_t id = value.ToInt64();
            if (seen.count(id) != 0)
                continue;
            const RowPtr held =
                GetRowByColumnValue("IndicatorId", ::Data::Variant(id), IndicatorsTable, IndicatorsPending);
            if (held.IsEmpty())
                continue;
            rows.push_back(held);
            seen.insert(id);
        }
        HandList(rows, indicators);
    });
}

bool IndicatorDatabaseImpl::GetAllIndicators(IObjectList** indicators, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(IndicatorsTable, IndicatorsPending, indicators); });
}

std::int64_t IndicatorDatabaseImpl::GetIndicatorCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Indicators", IndicatorsPending); });
}

// --- Properties -------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddProperty(const char* name, IRow** property, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        const RowPtr row = InsertRow({::Data::Variant(PropertiesNextId), Text(name), Text(""), Text(""),
                                      ::Data::Variant(-std::numeric_limits<double>::infinity()),
                                      ::Data::Variant(std::numeric_limits<double>::infinity()), Now(), Now()},
                                     PropertiesTable, PropertiesPending, &PropertiesNextId);
        Hand(row, property);
    });
}

bool IndicatorDatabaseImpl::GetAllProperties(IObjectList** properties, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(PropertiesTable, PropertiesPending, properties); });
}

std::int64_t IndicatorDatabaseImpl::GetPropertyCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Properties", PropertiesPending); });
}

bool IndicatorDatabaseImpl::GetPropertyById(std::int64_t propertyId, IRow** property, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(property);
        Hand(GetRowByColumnValue("PropertyId", ::Data::Variant(propertyId), PropertiesTable, PropertiesPending),
             property);
    });
}

// --- Categories -------------------------------------------------------------------------

namespace {
::Data::Variant ParentValue(std::int64_t parentId) {
    return parentId >= 1 ? ::Data::Variant(parentId) : ::Data::Variant();
}
} // namespace

bool IndicatorDatabaseImpl::AddCategory(std::int64_t parentId, const char* name, const char* description,
                                        IRow** category, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(description);
        Core::CheckOutPointer(category);
        const RowPtr row = InsertRow(
            {::Data::Variant(CategoriesNextId), ParentValue(parentId), Text(name), Text(description), Now(), Now()},
            CategoriesTable, CategoriesPending, &CategoriesNextId);
        const std::int64_t id = KeyOf(*row, "CategoryId");
        InsertRow({::Data::Variant(CategoryContentNextId), ::Data::Variant(id), ::Data::Variant(), ::Data::Variant(),
                   ::Data::Variant(), ::Data::Variant(), Now(), Now()},
                  CategoryContentTable, CategoryContentPending, &CategoryContentNextId);
        Hand(row, category);
    });
}

bool IndicatorDatabaseImpl::GetCategoriesByParent(std::int64_t parentId, IObjectList** categories,
                                                  Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(GetRowsByColumnValue("CategoryParentId", ParentValue(parentId), CategoriesTable, CategoriesPending),
                 categories);
    });
}

bool IndicatorDatabaseImpl::GetCategoryContent(IRow* category, IRow** content, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckOutPointer(content);
        const ::Data::Variant id = CellOf(category, "CategoryId");
        Hand(GetRowByColumnValue("ReferenceId", id, CategoryContentTable, CategoryContentPending), content);
    });
}

bool IndicatorDatabaseImpl::GetCategoryById(std::int64_t categoryId, IRow** category, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(category);
        Hand(GetRowByColumnValue("CategoryId", ::Data::Variant(categoryId), CategoriesTable, CategoriesPending),
             category);
    });
}

std::int64_t IndicatorDatabaseImpl::GetCategoryCountByParent(std::int64_t parentId, Core::IErrorCode** error) {
    return CountFrame(error, [&] {
        const ::Data::Variant parent = ParentValue(parentId);
        const auto pending =
            static_cast<std::int64_t>(MatchingRows("CategoryParentId", parent, CategoriesPending).size());
        ::Data::Table result;
        if (::Data::Structures::IsNullOrEmpty(parent)) {
            result = QueryTable(*Connection, "SELECT COUNT(1) FROM Categories WHERE CategoryParentId IS NULL");
        } else {
            ::Data::Properties parameters;
            parameters.Register("VALUE", parent, "");
            result = QueryTable(*Connection, "SELECT COUNT(1) FROM Categories WHERE CategoryParentId = ${VALUE}",
                                parameters);
        }
        const std::int64_t stored = result.GetRowCount() == 0 ? 0 : result.GetRow(0).GetValueAt(0).ToInt64();
        return pending + stored;
    });
}

bool IndicatorDatabaseImpl::GetCategoriesByName(const char* name, IObjectList** categories, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(categories);
        HandList(GetRowsByColumnValue("CategoryName", Text(name), CategoriesTable, CategoriesPending), categories);
    });
}

// --- Scopes -----------------------------------------------------------------------------

bool IndicatorDatabaseImpl::AddScope(const char* key, double score, const char* displayName,
                                     const ZR::Structures::_COLORF* color, bool isAlert, IRow** scope,
                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckNotNull(displayName);
        Core::CheckNotNull(color);
        Core::CheckOutPointer(scope);
        const std::string hex = ColorToWebHex(*color);
        RowPtr row = GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending);
        if (row.IsEmpty()) {
            row = InsertRow({::Data::Variant(ScopesNextId), Text(key), ::Data::Variant(score), Text(displayName),
                             ::Data::Variant::FromString(hex), ::Data::Variant(isAlert), Now(), Now()},
                            ScopesTable, ScopesPending, &ScopesNextId);
        } else {
            SetCell(row, "Score", ::Data::Variant(score));
            SetCell(row, "DisplayName", Text(displayName));
            SetCell(row, "ColorWebHex", ::Data::Variant::FromString(hex));
            SetCell(row, "IsAlert", ::Data::Variant(isAlert));
        }
        Hand(row, scope);
    });
}

bool IndicatorDatabaseImpl::GetScopeByKey(const char* key, IRow** scope, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(scope);
        Hand(GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending), scope);
    });
}

bool IndicatorDatabaseImpl::HasScope(const char* key, Core::IErrorCode** error) {
    bool found = false;
    const bool done = Frame(error, [&] {
        Core::CheckNotNull(key);
        found = !GetRowByColumnValue("ScopeKey", Text(key), ScopesTable, ScopesPending).IsEmpty();
    });
    return done && found;
}

std::int64_t IndicatorDatabaseImpl::GetScopeCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Scopes", ScopesPending); });
}

bool IndicatorDatabaseImpl::GetAllScopes(IObjectList** scopes, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(ScopesTable, ScopesPending, scopes); });
}

// --- Regions ------------------------------------------------------------------------------

namespace {

using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// An id column of an argument row as a 64-bit integer: doubles truncate, null is 0.
std::int64_t IdOf(IRowArg* row, const char* column) {
    const ::Data::Variant value = CellOf(row, column);
    if (::Data::Structures::IsNullOrEmpty(value))
        return 0;
    if (value.GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    return value.ToInt64();
}

::Data::Variant TextOf(IRowArg* row, const char* column) {
    const ::Data::Variant value = CellOf(row, column);
    return ::Data::Structures::IsNullOrEmpty(value) ? Text("") : value;
}

Core::Ptr<ZR::Interfaces::IFilter> Condition(const char* field, std::int32_t op, const ::Data::Variant& value) {
    return Core::MakeObject<ZR::Data::impl::FilterImpl>(field, op, value);
}

// Equality conditions on the columns, joined by AND.
Core::Ptr<ZR::Interfaces::IFilter> AllOf(const std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& conditions) {
    Core::Ptr<ZR::Interfaces::IFilter> root = conditions.front();
    for (std::size_t i = 1; i < conditions.size(); ++i)
        Core::CallChecked([&](Core::IErrorCode** error) { return root->AddAndFilter(conditions[i].GetRaw(), error); });
    return root;
}

constexpr std::int32_t Equal = 1;
constexpr std::int32_t GreaterOrEqual = 4;
constexpr std::int32_t LessOrEqual = 5;

} // namespace

namespace {

// A new in-memory shape layer of the regions in the table: polygons in EPSG:4326.
Core::Ptr<ZR::Interfaces::IShapeLayer> RegionsTableToLayer(const ::Data::Table& table) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeopackageTable(table.GetInterface().GetRaw(), "Geometry",
                                                                layer.GetAddressOf(), error);
    });
    if (layer.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    layer->ChangeShapeType(3);
    layer->SetSourceCrs(Wgs84().GetRaw());
    return layer;
}

::Data::Variant AttributeOf(ZR::Interfaces::IShapeObject& shape, const char* name) {
    Core::Ptr<ZR::Interfaces::IAttributeValue> value;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return shape.GetAttributeValueByNameOrAlias(name, value.GetAddressOf(), error);
    });
    ::Data::Variant result;
    if (!value.IsEmpty())
        value->GetValue(&result);
    return result;
}

// The shape's polygons: each outer ring opens one, each hole joins the one before it.
std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> PolygonsOf(ZR::Interfaces::IShapeObject& shape) {
    const std::uint32_t type = shape.GetGeometryType();
    if (type != 3 && type != 6)
        throw std::runtime_error("ShapeObject is not of polygon type");
    std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> polygons;
    const auto parts = static_cast<std::int32_t>(shape.CountParts());
    for (std::int32_t part = 0; part < parts; ++part) {
        const Geometry::Point3<double>* points = shape.GetPartPointsConst(part);
        const std::uint64_t count = shape.CountPartPoints(part);
        std::vector<Geometry::Point3<double>> ring;
        if (points != nullptr)
            ring.assign(points, points + count);
        if (shape.IsOuterPart(part))
            polygons.emplace_back();
        else if (polygons.empty())
            throw std::runtime_error("ShapeObject parts are not classified correctly!");
        polygons.back().push_back(std::move(ring));
    }
    return polygons;
}

} // namespace

bool IndicatorDatabaseImpl::CreateRegionsLayer(ZR::Interfaces::IShapeLayer** layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::Ptr<ZR::Interfaces::IShapeLayer> made = RegionsTableToLayer(RegionsTable.Clone(false));
        made.MoveTo(layer);
    });
}

bool IndicatorDatabaseImpl::LoadRegionsIntoLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(layer);
        LoadTable(RegionsTable);
        for (const ::Data::Table* table : {&RegionsTable, &RegionsPending}) {
            const Core::Ptr<ZR::Interfaces::IShapeLayer> regions = RegionsTableToLayer(*table);
            Core::Ptr<::Data::Interfaces::IObjectList> added;
            Core::CallChecked([&](Core::IErrorCode** e) {
                return layer->AddShapeObjectsFromShapeLayer(regions.GetRaw(), added.GetAddressOf(), e);
            });
        }
    });
}

bool IndicatorDatabaseImpl::SaveRegionsFromLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(layer);
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t index = 0; index < count; ++index) {
            ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(index);
            if (shape == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ZR::Interfaces::IShapeObject>());
            const ::Data::Variant fidValue = AttributeOf(*shape, "Fid");
            std::int64_t fid = 0;
            if (!::Data::Structures::IsNullOrEmpty(fidValue)) {
                if (fidValue.GetKind() != ::Data::Structures::ValueKind::Value)
                    throw std::runtime_error("Must be value type!");
                fid = fidValue.ToInt64();
            }
            if (!shape->IsModified())
                continue;
            // The region in memory or in the file; a new one hands its Fid back to the shape.
            RowPtr row = FindRowById(fid, RegionsTable, RegionsPending);
            if (row.IsEmpty() && fid != 0)
                row = GetRowByColumnValue("Fid", ::Data::Variant(fid), RegionsTable, RegionsPending);
            if (row.IsEmpty()) {
                const auto empty = ZR::Spatial::Shape::Gpkg::CreateEmptyGeometryInstance(4326);
                ::Data::Array bytes;
                bytes.GetInterface()->Assign(empty.GetData(), 1, empty.GetSize());
                row =
                    InsertRow({::Data::Variant(RegionsNextId), ::Data::Variant(), ::Data::Variant(), ::Data::Variant(),
                               ::Data::Variant(), Now(), Now(), ::Data::Variant(bytes.GetInterface())},
                              RegionsTable, RegionsPending, &RegionsNextId);
                const ::Data::Variant assigned(KeyOf(*row, "Fid"));
                Core::CallChecked(
                    [&](Core::IErrorCode** e) { return shape->SetAttributeValueByNameOrAlias("Fid", &assigned, e); });
            }
            for (const char* column : {"PublicId", "Name", "Type", "Properties"})
                SetCell(row, column, AttributeOf(*shape, column));
            std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> polygons = PolygonsOf(*shape);
            ZR::Interfaces::IShapeHeader* header = layer->GetShapeHeader();
            ZR::Interfaces::ICrs* source = nullptr;
            if (header != nullptr)
                source = header->GetTargetCrs() != nullptr ? header->GetTargetCrs() : header->GetSourceCrs();
            TransformToWgs84(source, polygons);
            const auto blob = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(polygons, 4326);
            ::Data::Array bytes;
            bytes.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
            SetCell(row, "Geometry", ::Data::Variant(bytes.GetInterface()));
        }
    });
}

bool IndicatorDatabaseImpl::AddRegion(IRow** region, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(region);
        const auto blob = ZR::Spatial::Shape::Gpkg::CreateEmptyGeometryInstance(4326);
        ::Data::Array bytes;
        bytes.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
        const RowPtr row =
            InsertRow({::Data::Variant(RegionsNextId), ::Data::Variant(), ::Data::Variant(), ::Data::Variant(),
                       ::Data::Variant(), Now(), Now(), ::Data::Variant(bytes.GetInterface())},
                      RegionsTable, RegionsPending, &RegionsNextId);
        Hand(row, region);
    });
}

bool IndicatorDatabaseImpl::GetAllRegions(IObjectList** regions, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(RegionsTable, RegionsPending, regions); });
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::AllRows(const ::Data::Table& loaded,
                                                                          const ::Data::Table& pending) {
    LoadTable(loaded);
    std::vector<RowPtr> all = ToRowVector(loaded.GetRows());
    const std::vector<RowPtr> added = ToRowVector(pending.GetRows());
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::SearchRegionsAtPoint(double x, double y,
                                                                                       ZR::Interfaces::ICrs* crs) {
    const std::vector<RowPtr> rows = AllRows(RegionsTable, RegionsPending);
    std::vector<Geometry::Point2<double>> place{{x, y}};
    TransformToWgs84(crs, place);
    return RegionsAtPoint(rows, place.front().x, place.front().y);
}

bool IndicatorDatabaseImpl::GetRegionsInBoundingBox(double x1, double y1, double x2, double y2,
                                                    ZR::Interfaces::ICrs* crs, IObjectList** regions,
                                                    Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = AllRows(RegionsTable, RegionsPending);
        const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
        const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
        std::vector<Geometry::Point2<double>> corners{{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
        TransformToWgs84(crs, corners);
        Box2 box = Box2::Empty();
        for (const auto& corner : corners)
            box.Extend(corner);
        HandList(RegionsInBox(rows, box), regions);
    });
}

bool IndicatorDatabaseImpl::GetRegionsAtPoint(double x, double y, ZR::Interfaces::ICrs* crs, IObjectList** regions,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(SearchRegionsAtPoint(x, y, crs), regions); });
}

std::int64_t IndicatorDatabaseImpl::GetRegionCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Regions", RegionsPending); });
}

bool IndicatorDatabaseImpl::GetRegionById(std::int64_t fid, IRow** region, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(region);
        Hand(GetRowByColumnValue("Fid", ::Data::Variant(fid), RegionsTable, RegionsPending), region);
    });
}

// --- Ranges -------------------------------------------------------------------------------

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::InsertRange(IRow* indicator, IRow* property,
                                                                 const ::Data::Variant& category, IRow* region,
                                                                 IRow* scope, double lowValue, double highValue,
                                                                 const char* solution) {
    const ::Data::Variant text = Text(solution != nullptr ? solution : "");
    const ::Data::Variant scopeKey = TextOf(scope, "ScopeKey");
    const std::int64_t regionId = IdOf(region, "Fid");
    const std::int64_t propertyId = IdOf(property, "PropertyId");
    const std::int64_t indicatorId = IdOf(indicator, "IndicatorId");
    return InsertRow({::Data::Variant(RangesNextId), ::Data::Variant(indicatorId), ::Data::Variant(propertyId),
                      category, ::Data::Variant(regionId), scopeKey, ::Data::Variant(lowValue),
                      ::Data::Variant(highValue), text, Now(), Now()},
                     RangesTable, RangesPending, &RangesNextId);
}

bool IndicatorDatabaseImpl::AddCategoryRange(IRow* indicator, IRow* property, IRow* category, IRow* region, IRow* scope,
                                             double lowValue, double highValue, const char* solution, IRow** range,
                                             Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        Core::CheckNotNull(category);
        Core::CheckNotNull(scope);
        Core::CheckOutPointer(range);
        // Read in the order scope, region, category, property, indicator.
        (void)TextOf(scope, "ScopeKey");
        (void)IdOf(region, "Fid");
        const std::int64_t categoryId = IdOf(category, "CategoryId");
        Hand(
            InsertRange(indicator, property, ::Data::Variant(categoryId), region, scope, lowValue, highValue, solution),
            range);
    });
}

bool IndicatorDatabaseImpl::AddRange(IRow* indicator, IRow* property, IRow* region, IRow* scope, double lowValue,
                                     double highValue, const char* solution, IRow** range, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        Core::CheckNotNull(scope);
        Core::CheckOutPointer(range);
        Hand(InsertRange(indicator, property, ::Data::Variant(), region, scope, lowValue, highValue, solution), range);
    });
}

void IndicatorDatabaseImpl::SelectRanges(const std::vector<std::pair<const char*, ::Data::Variant>>& equalities,
                                         IObjectList** ranges) {
    std::vector<Core::Ptr<ZR::Interfaces::IFilter>> conditions;
    for (const auto& [column, value] : equalities)
        conditions.push_back(Condition(column, Equal, value));
    const std::vector<RowPtr> rows = GetRowsByFilter(AllOf(conditions), RangesTable, RangesPending);
    HandList(rows, ranges);
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorPropertyCategoryRegion(IRow* indicator, IRow* property, IRow* category,
                                                                       IRow* region, IObjectList** ranges,
                                                                       Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")},
                      {"CategoryId", CellOf(category, "CategoryId")}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorPropertyRegion(IRow* indicator, IRow* property, IRow* region,
                                                               IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")},
                      {"CategoryId", ::Data::Variant()}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetAllRanges(IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(RangesTable, RangesPending, ranges); });
}

bool IndicatorDatabaseImpl::GetRangesByIndicator(IRow* indicator, IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")}, {"CategoryId", ::Data::Variant()}}, ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByIndicatorProperty(IRow* indicator, IRow* property, IObjectList** ranges,
                                                         Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(indicator);
        Core::CheckNotNull(property);
        SelectRanges({{"IndicatorId", CellOf(indicator, "IndicatorId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"CategoryId", ::Data::Variant()}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategory(IRow* category, IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")}}, ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategoryProperty(IRow* category, IRow* property, IObjectList** ranges,
                                                        Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckNotNull(property);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")}, {"PropertyId", CellOf(property, "PropertyId")}},
                     ranges);
    });
}

bool IndicatorDatabaseImpl::GetRangesByCategoryPropertyRegion(IRow* category, IRow* property, IRow* region,
                                                              IObjectList** ranges, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(category);
        Core::CheckNotNull(property);
        Core::CheckNotNull(region);
        SelectRanges({{"CategoryId", CellOf(category, "CategoryId")},
                      {"PropertyId", CellOf(property, "PropertyId")},
                      {"RegionId", CellOf(region, "Fid")}},
                     ranges);
    });
}

std::int64_t IndicatorDatabaseImpl::GetRangeCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Ranges", RangesPending); });
}

// --- Scoring ------------------------------------------------------------------------------

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::BestRanges(double value, IRow* indicator,
                                                                             IRow* property, CategoryRule rule,
                                                                             IRow* category, double x, double y,
                                                                             ZR::Interfaces::ICrs* crs, bool first) {
    Core::CheckNotNull(indicator);
    std::vector<RowPtr> best;
    for (const RowPtr& region : SearchRegionsAtPoint(x, y, crs)) {
        std::vector<Core::Ptr<ZR::Interfaces::IFilter>> conditions{
            Condition("IndicatorId", Equal, CellOf(indicator, "IndicatorId")),
            Condition("PropertyId", Equal, CellOf(property, "PropertyId")),
            Condition("RegionId", Equal, CellOf(region.GetRaw(), "Fid"))};
        if (rule == CategoryRule::None)
            conditions.push_back(Condition("CategoryId", Equal, ::Data::Variant()));
        else if (rule == CategoryRule::Given || category != nullptr)
            conditions.push_back(Condition("CategoryId", Equal, CellOf(category, "CategoryId")));
        conditions.push_back(Condition("LowValue", LessOrEqual, ::Data::Variant(value)));
        conditions.push_back(Condition("HighValue", GreaterOrEqual, ::Data::Variant(value)));
        const std::vector<RowPtr> matches = GetRowsByFilter(AllOf(conditions), RangesTable, RangesPending);
        if (matches.empty())
            continue;
        RowPtr winner;
        double top = 0.0;
        for (const RowPtr& range : matches) {
            const RowPtr scope =
                GetRowByColumnValue("ScopeKey", CellOf(range.GetRaw(), "ScopeKey"), ScopesTable, ScopesPending);
            const double score = ::Data::Row(scope).GetValue("Score").ToDouble();
            if (winner.IsEmpty() || score > top) {
                winner = range;
                top = score;
            }
        }
        best.push_back(winner);
        if (first)
            break;
    }
    return best;
}

void IndicatorDatabaseImpl::HandScope(const std::vector<RowPtr>& best, IRow** scope) {
    if (best.empty())
        return;
    Hand(GetRowByColumnValue("ScopeKey", CellOf(best.front().GetRaw(), "ScopeKey"), ScopesTable, ScopesPending), scope);
}

bool IndicatorDatabaseImpl::GetScopeForCategoryValue(double value, IRow* indicator, IRow* property, IRow* category,
                                                     double x, double y, ZR::Interfaces::ICrs* crs, IRow** scope,
                                                     Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandScope(BestRanges(value, indicator, property, CategoryRule::Given, category, x, y, crs, true), scope);
    });
}

bool IndicatorDatabaseImpl::GetScopeForValue(double value, IRow* indicator, IRow* property, double x, double y,
                                             ZR::Interfaces::ICrs* crs, IRow** scope, Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandScope(BestRanges(value, indicator, property, CategoryRule::None, nullptr, x, y, crs, true), scope);
    });
}

bool IndicatorDatabaseImpl::GetRangesForValue(double value, IRow* indicator, IRow* property, IRow* category, double x,
                                              double y, ZR::Interfaces::ICrs* crs, IObjectList** ranges,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] {
        HandList(BestRanges(value, indicator, property, CategoryRule::Optional, category, x, y, crs, false), ranges);
    });
}

// --- The database as a whole ------------------------------------------------------------

bool IndicatorDatabaseImpl::EnableWriteAheadLog(bool enable, Core::IErrorCode** error) {
    return Frame(error, [&] {
        if (enable)
            QueryTable(*Connection, "PRAGMA journal_mode=WAL");
    });
}

bool IndicatorDatabaseImpl::SaveChanges(Core::IErrorCode** error) {
    return Frame(error, [&] {
        struct Work {
            TablePair Pair;
            std::vector<RowPtr> Modified;
            std::vector<RowPtr> Added;
        };
        std::vector<Work> work;
        bool any = false;
        for (const char* name : {"Indicators", "Categories", "Properties", "IndicatorContent", "CategoryContent",
                                 "Scopes", "Regions", "Ranges"}) {
            const TablePair pair = PairOf(name);
            Work item{pair, GetModifiedRows(pair.Loaded->GetRows()), ToRowVector(pair.Pending->GetRows())};
            any = any || !item.Modified.empty() || !item.Added.empty();
            work.push_back(std::move(item));
        }
        if (any) {
            for (const Work& item : work) {
                if (item.Modified.empty() || !item.Pair.Loaded->GetInterface()->HasColumn("Updated"))
                    continue;
                for (const RowPtr& row : item.Modified)
                    SetCell(row, "Updated", Now());
            }
            // One transaction over all tables: a failure stores nothing and keeps every row.
            RunInTransaction(*Connection, [&] {
                for (const Work& item : work)
                    WriteBack(item.Pair.Name, *item.Pair.Loaded, item.Modified, item.Added);
            });
            for (const Work& item : work) {
                if (!item.Modified.empty())
                    item.Pair.Loaded->GetInterface()->ClearRows();
                if (!item.Added.empty())
                    item.Pair.Pending->GetInterface()->ClearRows();
            }
        }
        LoadedTables.clear();
        LoadedValues.clear();
    });
}

void IndicatorDatabaseImpl::WriteBack(const std::string& table, const ::Data::Table& loaded,
                                      const std::vector<RowPtr>& modified, const std::vector<RowPtr>& pending) {
    const std::vector<std::string> columns = ColumnNames(loaded);
    const std::string key = KeyColumnName(loaded);
    for (const RowPtr& row : modified)
        UpdateRowBound(*Connection, table, key, columns, *row);
    for (const RowPtr& row : pending)
        InsertRowBound(*Connection, table, columns, *row);
}

void IndicatorDatabaseImpl::ClearTables() {
    for (const TablePair& pair : Pairs()) {
        pair.Loaded->GetInterface()->ClearRows();
        pair.Pending->GetInterface()->ClearRows();
    }
    LoadedTables.clear();
    LoadedValues.clear();
}

bool IndicatorDatabaseImpl::ClearCache(Core::IErrorCode** error) {
    return Frame(error, [&] { ClearTables(); });
}

bool IndicatorDatabaseImpl::DeleteAll(Core::IErrorCode** error) {
    return Frame(error, [&] {
        ClearTables();
        for (const char* sql : {"DELETE FROM Ranges", "DELETE FROM Regions", "DELETE FROM Scopes",
                                "DELETE FROM IndicatorContent", "DELETE FROM CategoryContent", "DELETE FROM Properties",
                                "DELETE FROM Categories", "DELETE FROM Indicators"})
            QueryTable(*Connection, sql);
    });
}

bool IndicatorDatabaseImpl::CloneTo(ZR::Interfaces::IIndicatorDatabase* target, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(target);
        const auto notEmpty = [](const std::string& table) {
            return std::runtime_error("Table " + table +
                                      " is not empty. Ensure that entire target database is empty before cloning the "
                                      "data");
        };
        using Count = std::int64_t (*)(ZR::Interfaces::IIndicatorDatabase&, Core::IErrorCode**);
        const std::vector<std::pair<const char*, Count>> counts{
            {"Indicators", [](auto& t, auto e) { return t.GetIndicatorCount(e); }},
            {"Categories", [](auto& t, auto e) { return t.GetCategoryCountByParent(-1, e); }},
            {"Scopes", [](auto& t, auto e) { return t.GetScopeCount(e); }},
            {"Ranges", [](auto& t, auto e) { return t.GetRangeCount(e); }},
            {"Regions", [](auto& t, auto e) { return t.GetRegionCount(e); }},
            {"Properties", [](auto& t, auto e) { return t.GetPropertyCount(e); }}};
        for (const auto& [table, count] : counts) {
            Core::ErrorCode failure;
            const std::int64_t n = count(*target, failure.GetAddressOf());
            if (failure)
                throw std::runtime_error(std::string(failure.GetMessage()));
            if (n != 0)
                throw notEmpty(table);
        }
        // Every table of the target, the content tables and child categories included:
        // what it holds in memory, then what is stored.
        auto* targetImpl = dynamic_cast<IndicatorDatabaseImpl*>(target);
        if (targetImpl != nullptr)
            for (const char* table : {"Indicators", "Categories", "Scopes", "Ranges", "Regions", "Properties",
                                      "IndicatorContent", "CategoryContent"})
                if (targetImpl->PairOf(table).Pending->GetRowCount() != 0)
                    throw notEmpty(table);
        Core::Ptr<ZR::Interfaces::IDatabase> targetDatabase;
        Core::CallChecked([&](Core::IErrorCode** e) { return target->GetDatabase(targetDatabase.GetAddressOf(), e); });
        if (targetDatabase.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<ZR::Interfaces::IDatabase>());
        Core::Ptr<ZR::Interfaces::IConnection> targetConnection;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return targetDatabase->_abi_CreateConnection(targetConnection.GetAddressOf(), e);
        });
        TaskPtr connected;
        targetConnection->_abi_ConnectAsync(connected.GetAddressOf());
        WaitForBool(connected);
        for (const char* table : {"Indicators", "Categories", "Scopes", "Ranges", "Regions", "Properties",
                                  "IndicatorContent", "CategoryContent"}) {
            const ::Data::Table result =
                QueryTable(*targetConnection, std::string("SELECT COUNT(1) FROM ") + QuoteIdentifier(table));
            if (result.GetRowCount() != 0 && result.GetRow(0).GetValueAt(0).ToInt64() != 0)
                throw notEmpty(table);
        }

        const std::vector<std::pair<const char*, const char*>> pendingChecks{{"Indicators", "indicators"},
                                                                             {"Categories", "categories"},
                                                                             {"Properties", "indicator properties"},
                                                                             {"IndicatorContent", "indicators content"},
                                                                             {"CategoryContent", "categories content"},
                                                                             {"Ranges", "ranges"},
                                                                             {"Scopes", "scopes"},
                                                                             {"Regions", "regions"}};
        for (const auto& [table, words] : pendingChecks) {
            const TablePair pair = PairOf(table);
            if (pair.Pending->GetRowCount() != 0 || HasModifiedRows(*pair.Loaded))
                throw std::runtime_error(std::string("There are pending ") + words +
                                         " changes that are not yet stored within the source database. Call "
                                         "SaveChanges before cloning");
        }

        std::vector<std::pair<std::string, ::Data::Table>> copies;
        for (const char* table : {"Indicators", "Categories", "Properties", "IndicatorContent", "CategoryContent",
                                  "Regions", "Scopes", "Ranges"})
            copies.emplace_back(table, QueryTable(*Connection, std::string("SELECT * FROM ") + QuoteIdentifier(table)));
        RunInTransaction(*targetConnection, [&] {
            for (const auto& [table, rows] : copies) {
                const std::vector<std::string> columns = ColumnNames(rows);
                if (columns.empty())
                    continue;
                for (const RowPtr& row : rows.GetRows())
                    InsertRowBound(*targetConnection, table, columns, *row);
            }
        });
        if (targetImpl != nullptr)
            targetImpl->RefreshNextIds();
    });
}

bool IndicatorDatabaseImpl::GetDatabase(ZR::Interfaces::IDatabase** database, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::Ptr<ZR::Interfaces::IDatabase> copy = Database;
        copy.MoveTo(database);
    });
}

} // namespace ZR::Spatial::Indicators::impl
