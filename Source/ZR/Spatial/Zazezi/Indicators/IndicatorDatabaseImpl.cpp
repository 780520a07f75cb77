/*
 * Keeps indicators, properties, categories, their content, regions, scopes and ranges in eight
 * SQLite tables and works on them through an in-memory cache. Each table has a loaded half, with
 * rows read from the database, and a pending half, with rows inserted but not yet stored; Pairs
 * ties both halves to the next free id. Lookups by value or filter first fetch what has not been
 * read yet, note that in LoadedValues or LoadedTables, and then search loaded rows before pending
 * ones. Inserts and edits stay in memory until SaveChanges writes them in one transaction. The
 * constructors connect first and then run InitTables, which gives the tables the columns, keys and
 * ids that the rest relies on.
 */
#include "IndicatorDatabaseImpl.h"
#include "IndicatorDatabaseSupport.h"
#include "RegionGeometry.h"

#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Properties.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>
#include <Data/VariantList.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cstdio>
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

// Use decides nullability in two places: only Optional columns accept null, both in the memory
// tables set up by InitTables and in the SQL written by CreateTableSql.
struct ColumnSpec {
    const char* Name;
    ValueType Type;
    Kind Use;
};

// Key repeats the name of the column marked Kind::Key, and that column has to stay first in
// Columns: InsertRow takes the first value of a row as its key. The order of Columns is also the
// order in which InsertRow expects the cells.
struct TableSpec {
    const char* Name;
    const char* Key;
    std::vector<ColumnSpec> Columns;
};

// Shared by IndicatorContent and CategoryContent. ReferenceId is unique, so a table created from
// this holds at most one content row per referenced id.
std::vector<ColumnSpec> ContentColumns() {
    return {{"ContentId", ValueType::Int64, Kind::Key},         {"ReferenceId", ValueType::Int64, Kind::Unique},
            {"Abstract", ValueType::String, Kind::Optional},    {"Metadata", ValueType::JsonDocument, Kind::Optional},
            {"ContentType", ValueType::String, Kind::Optional}, {"Content", ValueType::String, Kind::Optional},
            {"Inserted", ValueType::DateTime, Kind::Required},  {"Updated", ValueType::DateTime, Kind::Required}};
}

// The eight tables in the order they are defined.
const std::vector<TableSpec>& Schema() {
    // Built once on first use and kept for the life of the program, so the references handed out
    // by SpecOf stay valid. A new table needs an entry here and in Pairs, and also in the name
    // lists of SaveChanges, DeleteAll and CloneTo, which are written out separately.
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

// An unknown name throws, so callers use the returned reference without a check. InitTables passes
// the names from Pairs, which therefore have to match the schema names exactly.
const TableSpec& SpecOf(const std::string& name) {
    for (const TableSpec& spec : Schema())
        if (name == spec.Name)
            return spec;
    throw std::runtime_error("Table " + name + " does not exists!");
}

// Covers the value types used by the schema. A new column of another type would fall through to
// the default and be declared as NULL, so extend the switch together with the schema.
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
    // For the ScopeKey column of Scopes the loop adds a line with TEXT NOT NULL UNIQUE, for
    // MinValue of Properties one with REAL NULL. No foreign keys are declared, so links such as
    // IndicatorId in Ranges are plain numbers to the database.
    std::string sql = "CREATE TABLE " + QuoteIdentifier(spec.Name) + " (\n";
    for (const ColumnSpec& column : spec.Columns) {
        sql += "\t" + QuoteIdentifier(column.Name) + " " + SqlType(column.Type) +
               (column.Use == Kind::Optional ? " NULL" : " NOT NULL") + (column.Use == Kind::Unique ? " UNIQUE" : "") +
               ",\n";
    }
    // The constraint always follows the columns, which is why every column line above can end in a
    // comma. It also makes the key unique, so Kind::Key needs no UNIQUE of its own. For Ranges the
    // constraint is named pk_Ranges and covers RangeId.
    sql += "\tCONSTRAINT " + QuoteIdentifier(std::string("pk_") + spec.Name) + " PRIMARY KEY (" +
           QuoteIdentifier(spec.Key) + ")\n);";
    return sql;
}

// A table without a key column gives an empty string instead of a null pointer, which std::string
// could not be built from.
std::string KeyColumnName(const ::Data::Table& table) {
    const char* key = table.GetInterface()->GetKeyColumnName();
    return key != nullptr ? key : "";
}

[[noreturn]] void FunctionNotImplemented() { throw std::runtime_error("Function not implemented"); }

} // namespace

::Data::Variant Now() { return ::Data::Variant(::Data::DateTime::Now().GetInterface()); }

::Data::Variant Text(const char* text) { return ::Data::Variant::FromString(text); }

::Data::Variant CellOf(::Data::Interfaces::IRow* row, const std::string& column) {
    // The empty Variant is the fallback handed to GetValue for a cell that has no value to return.
    return ::Data::Row(RowPtr(row)).GetValue(column, ::Data::Variant());
}

// The row wrapper takes a non-const interface, hence the const_cast; the row is only read here.
std::int64_t KeyOf(const ::Data::Interfaces::IRow& row, const std::string& key) {
    return ::Data::Row(RowPtr(const_cast<::Data::Interfaces::IRow*>(&row))).GetValue(key, ::Data::Variant()).ToInt64();
}

// --- Construction -----------------------------------------------------------------------

IndicatorDatabaseImpl::IndicatorDatabaseImpl() {
    ::Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    // The fresh UUID gives each instance a memory database of its own. With cache=shared, further
    // connections in this process that open the same URI reach the same data, which CloneTo needs
    // when it opens a second connection to its target. SQLite drops such a database once its last
    // connection closes, so the content lives no longer than the connections to it.
    const std::string uri = "file:" + ::Data::Uuid(id).ToString() + "?mode=memory&cache=shared";
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, uri, false);
    CreateTables();
    PrepareDatabase();
}

// Opens the database at the given path and creates the tables it lacks. The flag is passed on
// inverted: writable true becomes false in the last argument, the same value the in-memory
// constructor uses.
IndicatorDatabaseImpl::IndicatorDatabaseImpl(const std::string& path, bool writable) {
    Database = ZR::Database::OpenSqliteDatabase(DatabaseName, path, !writable);
    CreateTables();
    PrepareDatabase();
}

// Works on a database that the caller supplies and never creates tables in it: InitTables(false)
// throws as soon as one of the eight is missing. The single schema is required up front because
// InitTable later looks tables up by a pattern that leaves the leading name parts open.
IndicatorDatabaseImpl::IndicatorDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database)
    : Database(std::move(database)) {
    CreateTables();
    RequireSingleSchema(*Database);
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    InitTables(false);
}

// Nothing is written here, so rows that were inserted or changed since the last SaveChanges are
// lost. The two containers are keyed by raw table pointers and own no table.
IndicatorDatabaseImpl::~IndicatorDatabaseImpl() {
    LoadedValues.clear();
    LoadedTables.clear();
}

// Builds no table; it only makes the connection from Database, which has to be set before.
// Connecting is left to the caller, and no query may run until that has finished.
void IndicatorDatabaseImpl::CreateTables() {
    // The sixteen tables exist from the members' construction; here the connection.
    Connection = CreateConnection(Database);
}

// The first refresh has to come before InitTables, because InitTable asks the database's object
// list whether a table exists, and creating one that is already there fails in SQLite. The second
// refresh brings in the tables just created.
void IndicatorDatabaseImpl::PrepareDatabase() {
    TaskPtr connected;
    Connection->_abi_ConnectAsync(connected.GetAddressOf());
    WaitOnly(connected);
    RefreshObjects(*Database);
    InitTables(true);
    RefreshObjects(*Database);
}

// The entries point at members of this object, so writing through Loaded, Pending or NextId
// changes the object itself, and a TablePair must not outlive it. The list is built anew on each
// call, in the order of Schema.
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

// Returns a copy of the entry, which still points at the same members. As in SpecOf, an unknown
// name throws.
IndicatorDatabaseImpl::TablePair IndicatorDatabaseImpl::PairOf(const std::string& name) {
    for (const TablePair& pair : Pairs())
        if (name == pair.Name)
            return pair;
    throw std::runtime_error("Table " + name + " does not exists!");
}

// Gives every memory table its shape, matches it with the database table and reads the first free
// id. With create false, a missing table is an error instead of being created.
void IndicatorDatabaseImpl::InitTables(bool create) {
    for (const TablePair& pair : Pairs()) {
        const TableSpec& spec = SpecOf(pair.Name);
        ::Data::Interfaces::ITable& table = *pair.Loaded->GetInterface();
        // The order matters from here on: InitTable looks the table up by this name and clones its
        // columns and key for the pending half, and GetNextId can query the table only after
        // InitTable has found or created it.
        pair.Loaded->SetName(spec.Name);
        for (const ColumnSpec& column : spec.Columns)
            AddColumn(table, column.Name, column.Type, column.Use == Kind::Optional);
        Core::CallChecked([&](Core::IErrorCode** error) { table.SetKeyColumnName(spec.Key, error); });
        InitTable(*pair.Loaded, *pair.Pending, create);
        *pair.NextId = GetNextId(*pair.Loaded);
    }
}

// Sets up the pending half as a clone of the definition and then makes sure that the database has
// the table. Both halves need the same columns, because InsertRow checks the number of values
// against the loaded half but adds the row to the pending one.
void IndicatorDatabaseImpl::InitTable(::Data::Table definition, ::Data::Table& pending, bool create) {
    const std::string name = definition.GetName();
    pending = definition.Clone(false);
    pending.SetName(name);
    Core::CallChecked([&](Core::IErrorCode** error) {
        pending.GetInterface()->SetKeyColumnName(KeyColumnName(definition).c_str(), error);
    });
    // The first two parts of the object name are wildcards, so only the table name has to match.
    // For Scopes the pattern is *::*::Scopes.
    const std::string pattern = "*::*::" + name;
    const ZR::Interfaces::IDatabaseObject* found = Core::CallChecked(
        [&](Core::IErrorCode** error) { return Database->_abi_FindObject(pattern.c_str(), false, error); });
    // An existing table is accepted as it is: apart from the geometry check for Regions, its
    // columns are not compared with the schema.
    if (found != nullptr) {
        // The region searches read the geometry: a Regions table without it is refused.
        if (name == "Regions") {
            // The condition WHERE 0 matches no row, so this fetches just the column names, however
            // large the table is.
            const ::Data::Table existing =
                QueryTable(*Connection, "SELECT * FROM " + QuoteIdentifier(name) + " WHERE 0");
            if (!existing.GetInterface()->HasColumn("Geometry"))
                throw std::runtime_error("Table Regions has no column Geometry!");
        }
        return;
    }
    // Only the constructor that is given an open database gets here with create false. The failure
    // is logged before the throw, and the exception then ends the construction.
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
    // Looks at stored rows only, so ids of pending rows are not seen; RefreshNextIds and InsertRow
    // therefore take the larger of this result and their own counter. With 41 as the highest
    // stored key the result is 42. For an empty table SQL still returns one row, holding a null
    // maximum.
    const ::Data::Table result = QueryTable(*Connection, "SELECT MAX(" + QuoteIdentifier(KeyColumnName(table)) +
                                                             ") FROM " + QuoteIdentifier(table.GetName()));
    if (result.GetRowCount() == 0)
        return 1;
    return result.GetRow(0).GetValueAt(0).ToInt64() + 1;
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::FindRowById(std::int64_t id, const ::Data::Table& loaded,
                                                                 const ::Data::Table& pending) {
    // The loaded half is asked first, so a loaded row wins over a pending one with the same key.
    // An empty pointer means that neither half has the id.
    RowPtr row = FindRowByKey(loaded, id);
    return row.IsEmpty() ? FindRowByKey(pending, id) : row;
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::MatchingRows(const std::string& column,
                                                                               const ::Data::Variant& value,
                                                                               const ::Data::Table& table) const {
    // Scans the whole table and keeps its row order. It sees only what is in memory, so callers
    // that also want stored rows run ReadColumnValue or LoadTable first.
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
    // Loaded before pending, and the first match wins. When several rows share the value, the
    // others are ignored; GetRowsByColumnValue returns them all.
    for (const ::Data::Table* table : {&loaded, &pending}) {
        const std::vector<RowPtr> rows = MatchingRows(column, value, *table);
        if (!rows.empty())
            return rows.front();
    }
    return RowPtr();
}

// Brings the stored rows whose column has this value into the loaded table, at most one query per
// table, column and value until the marks are cleared. A value that matched nothing is marked as
// well, so asking again for a missing IndicatorKey does not reach the database a second time.
void IndicatorDatabaseImpl::ReadColumnValue(const std::string& column, const ::Data::Variant& value,
                                            const ::Data::Table& loaded) {
    ::Data::Interfaces::ITable* key = loaded.GetInterface().GetRaw();
    const std::string valueKey = ValueKey(value);
    auto table = LoadedValues.find(key);
    // Once the whole table has been read, no single value needs a query.
    if (LoadedTables.count(key) != 0)
        return;
    if (table != LoadedValues.end()) {
        auto values = table->second.find(column);
        if (values != table->second.end() && values->second.count(valueKey) != 0)
            return;
    }
    const std::string head = "SELECT * FROM " + QuoteIdentifier(loaded.GetName()) + " WHERE " + QuoteIdentifier(column);
    ::Data::Table result;
    // In SQL a comparison with = never matches null, so null and empty values need IS NULL. Other
    // values are bound as a parameter and do not become part of the SQL text.
    if (::Data::Structures::IsNullOrEmpty(value)) {
        result = QueryTable(*Connection, head + " IS NULL;");
    } else {
        ::Data::Properties parameters;
        parameters.Register("VALUE", value, "");
        result = QueryTable(*Connection, head + " = ${VALUE};", parameters);
    }
    MergeRows(result, loaded);
    // Marked only after the query and the merge have succeeded. If either throws, the value stays
    // unmarked and the next call tries again.
    LoadedValues[key][column].insert(valueKey);
}

IndicatorDatabaseImpl::RowPtr IndicatorDatabaseImpl::GetRowByColumnValue(const std::string& column,
                                                                         const ::Data::Variant& value,
                                                                         const ::Data::Table& loaded,
                                                                         const ::Data::Table& pending) {
    // Has to run before the search, which looks in memory only; without it a stored row that
    // nobody has read yet would seem to be absent.
    ReadColumnValue(column, value, loaded);
    return FindRowByColumnValue(column, value, loaded, pending);
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::GetRowsByColumnValue(const std::string& column,
                                                                                       const ::Data::Variant& value,
                                                                                       const ::Data::Table& loaded,
                                                                                       const ::Data::Table& pending) {
    ReadColumnValue(column, value, loaded);
    // Loaded matches come first, pending ones after them, each group in table order.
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
    // One full read per table until SaveChanges, ClearCache or DeleteAll clears the mark. Rows
    // that another connection stores in the meantime do not show up through this path.
    if (LoadedTables.count(key) != 0)
        return;
    MergeRows(QueryTable(*Connection, "SELECT * FROM " + QuoteIdentifier(loaded.GetName())), loaded);
    LoadedTables.insert(key);
}

// Adds a row to the pending half only; the database sees it at the next SaveChanges. The values
// must cover all columns in schema order with the key first. The row returned may carry a
// different key than the one passed in, so callers should read the id from the row.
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
        // Example: key 5 is taken, the highest stored key is 7 and the highest pending one is 9.
        // GetNextId gives 8, as does the refreshed counter, so the search starts at 7, the loop
        // raises it to 9 and the row gets key 10. Without a counter the requested key takes its
        // place in the comparison.
        std::int64_t largest = std::max(GetNextId(loaded), nextId != nullptr ? *nextId : key) - 1;
        for (const ::Data::Table* table : {&loaded, &pending})
            for (const RowPtr& row : table->GetRows())
                largest = std::max(largest, KeyOf(*row, keyColumn));
        key = largest + 1;
    }
    cells.front() = ::Data::Variant(key);
    // The counter only moves forward. In the example above it becomes 11; a caller that chose key
    // 3 itself while the counter stood at 20 leaves it at 20.
    if (nextId != nullptr)
        *nextId = std::max(*nextId, key + 1);
    ::Data::VariantList list;
    for (const ::Data::Variant& cell : cells)
        list.GetInterface()->Add(&cell);
    ::Data::Interfaces::IRow* row = pending.GetInterface()->AddRowWithValues(list.GetInterface().GetRaw());
    if (row == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IRow>());
    // The flag is set explicitly on the new row. SaveChanges does not use it to find new rows: it
    // takes everything in the pending half.
    row->SetModified(true);
    return RowPtr(row);
}

// Never lowers a counter: ids already given to pending rows can lie above the stored maximum and
// must not be handed out twice.
void IndicatorDatabaseImpl::RefreshNextIds() {
    for (const TablePair& pair : Pairs())
        *pair.NextId = std::max(*pair.NextId, GetNextId(*pair.Loaded));
}

void IndicatorDatabaseImpl::GetAllRows(const ::Data::Table& loaded, const ::Data::Table& pending, IObjectList** rows) {
    Core::CheckOutPointer(rows);
    // The stored rows have to be in memory before the list is built. Pending rows follow the
    // loaded ones in it.
    LoadTable(loaded);
    std::vector<RowPtr> all = ToRowVector(loaded.GetRows());
    const std::vector<RowPtr> added = ToRowVector(pending.GetRows());
    all.insert(all.end(), added.begin(), added.end());
    HandList(all, rows);
}

// Asks the database directly, so it needs no loaded rows and does not see pending ones. A result
// without rows counts as zero.
std::int64_t IndicatorDatabaseImpl::CountStored(const std::string& table) {
    const ::Data::Table result = QueryTable(*Connection, "SELECT COUNT(1) FROM " + QuoteIdentifier(table));
    return result.GetRowCount() == 0 ? 0 : result.GetRow(0).GetValueAt(0).ToInt64();
}

// The two halves do not overlap: 10 stored and 2 pending rows give 12. Changed rows are already
// among the stored ones, so they must not be added again.
std::int64_t IndicatorDatabaseImpl::CountOf(const char* table, const ::Data::Table& pending) {
    return CountStored(table) + pending.GetRowCount();
}

// --- Operations without behaviour -------------------------------------------------------

bool IndicatorDatabaseImpl::NoOpDatabaseOperation1(Core::IErrorCode**) { return true; }
// These operations report success and leave the error argument untouched.
bool IndicatorDatabaseImpl::NoOpIndicatorOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpPropertyOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRegionOperation1(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRegionOperation2(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpRangeOperation(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation2(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation3(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation4(Core::IErrorCode**) { return true; }
bool IndicatorDatabaseImpl::NoOpDatabaseOperation5(Core::IErrorCode**) { return true; }

// The exception is raised inside Frame, which has the error pointer, as in the working operations
// of this class.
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

// --- The database as a whole ------------------------------------------------------------

bool IndicatorDatabaseImpl::EnableWriteAheadLog(bool enable, Core::IErrorCode** error) {
    return Frame(error, [&] {
        if (enable)
            QueryTable(*Connection, "PRAGMA journal_mode=WAL");
    });
}

// Collects the changes of all tables, checks the regions, stamps the changed rows, writes
// everything in one transaction and only then empties the memory tables. Each step that can fail
// on bad data comes before the clearing, so after an error the unsaved rows are still there for
// another try.
bool IndicatorDatabaseImpl::SaveChanges(Core::IErrorCode** error) {
    return Frame(error, [&] {
        // Fixes what will be written for one table before anything is touched: changed rows come
        // from the loaded half and are updated, added rows come from the pending half and are
        // inserted.
        struct Work {
            TablePair Pair;
            std::vector<RowPtr> Modified;
            std::vector<RowPtr> Added;
        };
        std::vector<Work> work;
        bool any = false;
        // Ranges comes last because its rows refer to indicators, properties, categories, regions
        // and scopes, and the content tables come after Indicators and Categories. Referenced rows
        // are thus written before the rows that name them.
        for (const char* name : {"Indicators", "Categories", "Properties", "IndicatorContent", "CategoryContent",
                                 "Scopes", "Regions", "Ranges"}) {
            const TablePair pair = PairOf(name);
            Work item{pair, GetModifiedRows(pair.Loaded->GetRows()), ToRowVector(pair.Pending->GetRows())};
            any = any || !item.Modified.empty() || !item.Added.empty();
            work.push_back(std::move(item));
        }
        // A region that is not a polygon (or a point, or the empty geometry) is refused: nothing is stored.
        for (const Work& item : work) {
            if (std::string(item.Pair.Name) != "Regions")
                continue;
            for (const std::vector<RowPtr>* rows : {&item.Modified, &item.Added})
                for (const RowPtr& row : *rows) {
                    try {
                        // The object is built only for its checks: its constructor throws on a
                        // geometry it does not accept. The handler adds the Fid so that the caller
                        // can tell which region stopped the save.
                        const RegionGeometry checked(row);
                    } catch (const std::exception& e) {
                        throw std::runtime_error("Region " +
                                                 ::Data::Row(row).GetValue("Fid", ::Data::Variant()).ToString() +
                                                 " is not stored: " + e.what());
                    }
                }
        }
        if (any) {
            for (const Work& item : work) {
                if (item.Modified.empty() || !item.Pair.Loaded->GetInterface()->HasColumn("Updated"))
                    continue;
                // Only changed rows get a new time; added rows keep the one they were inserted
                // with. The stamp is set before the transaction because WriteBack stores whatever
                // the cells hold at that moment.
                for (const RowPtr& row : item.Modified)
                    SetCell(row, "Updated", Now());
            }
            // One transaction over all tables: a failure stores nothing and keeps every row.
            RunInTransaction(*Connection, [&] {
                for (const Work& item : work)
                    WriteBack(item.Pair.Name, *item.Pair.Loaded, item.Modified, item.Added);
            });
            // Reached only if the transaction went through. A loaded table without changed rows
            // keeps its rows, and one with changes is emptied and read again on demand.
            for (const Work& item : work) {
                if (!item.Modified.empty())
                    item.Pair.Loaded->GetInterface()->ClearRows();
                if (!item.Added.empty())
                    item.Pair.Pending->GetInterface()->ClearRows();
            }
        }
        // The marks have to go even if nothing was written. A row just stored has left the pending
        // half, so with its value still marked as read, GetRowByColumnValue would skip the query
        // and not find it. Clearing them also lets later lookups see rows stored by other
        // connections.
        LoadedTables.clear();
        LoadedValues.clear();
    });
}

void IndicatorDatabaseImpl::WriteBack(const std::string& table, const ::Data::Table& loaded,
                                      const std::vector<RowPtr>& modified, const std::vector<RowPtr>& pending) {
    const std::vector<std::string> columns = ColumnNames(loaded);
    const std::string key = KeyColumnName(loaded);
    // Updates run before inserts so that unique values can change hands in one save. If indicator
    // 3 changes its IndicatorKey from A to B and a new row uses A, the update frees A first; the
    // other way round the insert would break the UNIQUE constraint.
    for (const RowPtr& row : modified)
        UpdateRowBound(*Connection, table, key, columns, *row);
    for (const RowPtr& row : pending)
        InsertRowBound(*Connection, table, columns, *row);
}

// Drops all rows in memory, including inserts and changes not yet saved, and does not touch the
// database. The next ids stay where they are.
void IndicatorDatabaseImpl::ClearTables() {
    for (const TablePair& pair : Pairs()) {
        pair.Loaded->GetInterface()->ClearRows();
        pair.Pending->GetInterface()->ClearRows();
    }
    // Marks and rows must be cleared together: a table still marked as loaded would not be queried
    // again and would look empty.
    LoadedTables.clear();
    LoadedValues.clear();
}

// Discards unsaved work too, so call SaveChanges first if it is to be kept.
bool IndicatorDatabaseImpl::ClearCache(Core::IErrorCode** error) {
    return Frame(error, [&] { ClearTables(); });
}

bool IndicatorDatabaseImpl::DeleteAll(Core::IErrorCode** error) {
    return Frame(error, [&] {
        ClearTables();
        // Ranges goes first because its rows refer to the other tables, and content goes before
        // the indicators and categories it belongs to. The id counters are not reset: if the next
        // indicator id was 42, it is still 42 afterwards.
        for (const char* sql : {"DELETE FROM Ranges", "DELETE FROM Regions", "DELETE FROM Scopes",
                                "DELETE FROM IndicatorContent", "DELETE FROM CategoryContent", "DELETE FROM Properties",
                                "DELETE FROM Categories", "DELETE FROM Indicators"})
            QueryTable(*Connection, sql);
    });
}

// Copies the stored rows of all eight tables into an empty target. It first checks that the target
// is empty, then that this database has no unsaved changes, then reads everything and writes it in
// one transaction on the target. Keys are copied unchanged, so a range with IndicatorId 7 still
// refers to the same indicator there.
bool IndicatorDatabaseImpl::CloneTo(ZR::Interfaces::IIndicatorDatabase* target, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(target);
        // Returns the exception instead of throwing it, so that each check below has a visible
        // throw.
        const auto notEmpty = [](const std::string& table) {
            return std::runtime_error("Table " + table +
                                      " is not empty. Ensure that entire target database is empty before cloning the "
                                      "data");
        };
        using Count = std::int64_t (*)(ZR::Interfaces::IIndicatorDatabase&, Core::IErrorCode**);
        // These counts go through the public interface and so work with any implementation of the
        // target. They do not cover the content tables, which the later checks add.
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
            // The error is looked at before the number, since a failed call's count says nothing
            // about the table.
            if (failure)
                throw std::runtime_error(std::string(failure.GetMessage()));
            if (n != 0)
                throw notEmpty(table);
        }
        // Every table of the target, the content tables and child categories included:
        // what it holds in memory, then what is stored.
        auto* targetImpl = dynamic_cast<IndicatorDatabaseImpl*>(target);
        // Pending rows can be inspected only if the target is of this class. For another
        // implementation the cast gives null, and the interface counts above and the stored counts
        // below have to suffice.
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
        // The interface gives access to the target's database but not to its connection, so a
        // separate one is opened. The emptiness check below and the copy itself both run on it.
        Core::Ptr<ZR::Interfaces::IConnection> targetConnection;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return targetDatabase->_abi_CreateConnection(targetConnection.GetAddressOf(), e);
        });
        TaskPtr connected;
        targetConnection->_abi_ConnectAsync(connected.GetAddressOf());
        WaitForBool(connected);
        // Counts the stored rows directly, with no filter by parent, so child categories and
        // content rows are found as well.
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
        // The copy is read from the database and not from memory, so unsaved rows would be left
        // out silently. The second name in each entry only words the message.
        for (const auto& [table, words] : pendingChecks) {
            const TablePair pair = PairOf(table);
            if (pair.Pending->GetRowCount() != 0 || HasModifiedRows(*pair.Loaded))
                throw std::runtime_error(std::string("There are pending ") + words +
                                         " changes that are not yet stored within the source database. Call "
                                         "SaveChanges before cloning");
        }

        // Everything is read before the target transaction begins, so an error while reading
        // leaves the target untouched. The column names for the inserts come from these results,
        // so each source column must exist in the target table too.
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
        // The target read its next ids while its tables were still empty. With indicators up to 41
        // copied, its counter moves to 42 here; otherwise it would go on offering ids that are now
        // taken.
        if (targetImpl != nullptr)
            targetImpl->RefreshNextIds();
    });
}

bool IndicatorDatabaseImpl::GetDatabase(ZR::Interfaces::IDatabase** database, Core::IErrorCode** error) {
    return Frame(error, [&] {
        // The copy is moved out to the caller, so the Database member itself stays set.
        Core::Ptr<ZR::Interfaces::IDatabase> copy = Database;
        copy.MoveTo(database);
    });
}

} // namespace ZR::Spatial::Indicators::impl
