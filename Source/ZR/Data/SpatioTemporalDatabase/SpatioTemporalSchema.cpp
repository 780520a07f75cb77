/*
 * Holds the fixed layouts of the six tables and the helpers that turn them into SQL, empty tables
 * and typed cells. Spec hands out a layout, from which CreateTableSql writes the statement for the
 * store and NewTable builds the matching table in memory. Cells read back as text go through the
 * column conversions before they are used, and the key and time helpers bring cells to plain
 * 64-bit numbers. Apart from the layouts, which are built once, nothing here keeps state between
 * calls.
 */
#include "SpatioTemporalSchema.h"

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ITable.h>

#include <chrono>
#include <stdexcept>

namespace ZR::Data::SpatioTemporal::impl {

namespace {

using ::Data::Structures::ValueType;

// Readable values for ColumnSpec::Nullable in the layouts below.
constexpr bool Optional = true;
constexpr bool Required = false;

// The entries must stay in the order of the Entity enumeration, because Spec uses the enumeration
// value as the array index. A swapped pair would compile and give each of the two tables the
// layout of the other.
std::array<TableSpec, EntityCount> MakeSpecs() {
    // After the columns come KeepsDeletedRows, DateTimeColumns and JsonColumn. Observations and
    // Locations keep Inserted as an Int64 in milliseconds and so list no date-time columns; the
    // other tables declare it as DateTime and must name it in the list, or it would stay text
    // after loading.
    return {{
        {Entity::Objects,
         "Objects",
         "ObjectId",
         {{"ObjectId", ValueType::Int64, Required},
          {"ObjectIdentifier", ValueType::String, Required},
          {"ObjectName", ValueType::String, Required},
          {"ObjectDescription", ValueType::String, Optional},
          {"ObjectMetadata", ValueType::JsonDocument, Optional},
          {"Inserted", ValueType::DateTime, Required},
          {"Updated", ValueType::DateTime, Required}},
         false,
         {"Inserted", "Updated"},
         "ObjectMetadata"},
        {Entity::Properties,
         "Properties",
         "PropertyId",
         {{"PropertyId", ValueType::Int64, Required},
          {"PropertyName", ValueType::String, Required},
          {"PropertyDescription", ValueType::String, Optional},
          {"PropertyMetadata", ValueType::JsonDocument, Optional},
          {"Inserted", ValueType::DateTime, Required},
          {"Updated", ValueType::DateTime, Required}},
         false,
         {"Inserted", "Updated"},
         "PropertyMetadata"},
        {Entity::Datastreams,
         "Datastreams",
         "DatastreamId",
         {{"DatastreamId", ValueType::Int64, Required},
          {"ObjectId", ValueType::Int64, Required},
          {"PropertyId", ValueType::Int64, Required},
          {"StreamIdentifier", ValueType::String, Required},
          {"StreamName", ValueType::String, Required},
          {"StreamSource", ValueType::String, Optional},
          {"StreamPropertyUnit", ValueType::String, Optional},
          {"StreamObservationType", ValueType::String, Optional},
          {"StreamDescription", ValueType::String, Optional},
          {"StreamMetadata", ValueType::JsonDocument, Optional},
          {"DateTimeFrom", ValueType::DateTime, Optional},
          {"DateTimeTo", ValueType::DateTime, Optional},
          {"Inserted", ValueType::DateTime, Required},
          {"Updated", ValueType::DateTime, Required}},
         true,
         {"Inserted", "Updated", "DateTimeFrom", "DateTimeTo"},
         "StreamMetadata"},
        {Entity::Observations,
         "Observations",
         "ObservationId",
         {{"ObservationId", ValueType::Int64, Required},
          {"DatastreamId", ValueType::Int64, Required},
          {"LocationId", ValueType::Int64, Required},
          {"ObservedTimestamp", ValueType::Int64, Required},
          {"ObservedValue", ValueType::Double, Required},
          {"Inserted", ValueType::Int64, Required}},
         true,
         {},
         nullptr},
        {Entity::Locations,
         "Locations",
         "LocationId",
         {{"LocationId", ValueType::Int64, Required},
          {"Longitude", ValueType::Double, Required},
          {"Latitude", ValueType::Double, Required},
          {"Altitude", ValueType::Double, Required},
          {"Inserted", ValueType::Int64, Required}},
         false,
         {},
         nullptr},
        {Entity::ObjectLocations,
         "ObjectLocations",
         "ObjectId",
         {{"ObjectId", ValueType::Int64, Required},
          {"Longitude", ValueType::Double, Required},
          {"Latitude", ValueType::Double, Required},
          {"Altitude", ValueType::Double, Required},
          {"Inserted", ValueType::DateTime, Required},
          {"Updated", ValueType::DateTime, Required}},
         true,
         {"Inserted", "Updated"},
         nullptr},
    }};
}

// Date-times and JSON get declared types that SQLite has no storage class for, so their cells come
// back as text and need the column conversions. A value type without a case of its own is declared
// as TEXT.
const char* SqliteType(ValueType type) {
    switch (type) {
    case ValueType::Int64: return "INTEGER";
    case ValueType::Double: return "REAL";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::JsonDocument: return "JSON";
    default: return "TEXT";
    }
}

// The tick count of 1970-01-01T00:00:00Z on the scale of IDateTime::GetTicks. With 10000 ticks to
// the millisecond, one tick is 100 nanoseconds.
constexpr std::int64_t PosixEpochTicks = 116444736000000000;
constexpr std::int64_t TicksPerMillisecond = 10000;

// C++ division rounds toward zero, so a negative value with a remainder needs one step down: -1 /
// 10000 gives 0 and becomes -1, while -20000 / 10000 leaves no remainder and stays -2. The divisor
// must be positive.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        --quotient;
    return quotient;
}

// A cell is empty in two ways: it has no value type, or it is of a reference type whose object
// pointer is null. Both must be caught before the cell is turned into text for parsing.
bool IsEmptyCell(const ::Data::Variant& value) {
    if (value.GetType() == ValueType::Null || value.GetType() == ValueType::Unknown)
        return true;
    return value.GetKind() == ::Data::Structures::ValueKind::Reference && value.GetObject() == nullptr;
}

// Gives the column its new type, then replaces the cells one by one with the parsed value. Empty
// cells stay empty and cells that already have the type are left alone, so a second run changes
// nothing. An exception from parse ends the loop with the earlier rows already converted.
template <class Parse>
void ConvertColumn(const ::Data::Table& table, const char* name, ValueType type, Parse parse) {
    ::Data::Interfaces::ITable& target = *table.GetInterface();
    ::Data::Interfaces::IColumn* column = target.GetColumn(name, nullptr);
    // A stored table may lack a column of the layout; there is then nothing to convert.
    if (column == nullptr)
        return;
    column->SetValueType(static_cast<std::int32_t>(type));
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : table.GetRows()) {
        const ::Data::Variant value = CellOf(*row, name);
        if (IsEmptyCell(value) || value.GetType() == type)
            continue;
        SetCell(*row, name, parse(value.ToString()));
    }
}

// SQLite takes the bare columns beside a single MAX from the row that holds the maximum, so
// ObservationId, LocationId and ObservedValue belong to the latest timestamp. Other SQL engines
// may refuse this or pick another row. Without a GROUP BY the inner query gives one row, and when
// nothing matches that row is all NULL and the join drops it. The joins are inner, so an
// observation whose stream, object or location is missing gives no result.
const char* const LatestObservationsTemplate = R"(
	SELECT a.ObjectId, b.DatastreamId, b.StreamPropertyUnit, b.PropertyId, d.LocationId, d.Longitude, d.Latitude,
		d.Altitude, c.ObservationId, c.ObservedTimestamp, c.ObservedValue
	FROM Objects a
	JOIN Datastreams b on b.ObjectId = a.ObjectId
	JOIN (
		SELECT ObservationId, DatastreamId, LocationId, MAX(ObservedTimestamp) as ObservedTimestamp, ObservedValue
		FROM Observations
		${INNER_FILTER}
	) c
	ON c.DatastreamId = b.DatastreamId
	JOIN Locations d on d.LocationId = c.LocationId)";

} // namespace

// The layouts are built on the first call, which C++ makes thread-safe for a local static. The
// reference stays valid for the rest of the program, so a TableChanges can hold a pointer to it.
const TableSpec& Spec(Entity entity) {
    static const std::array<TableSpec, EntityCount> specs = MakeSpecs();
    return specs[static_cast<std::size_t>(entity)];
}

// Writes one line per column and then the primary key as a named constraint, pk_Objects for
// example. Names are quoted, but nothing is bound, so the layout must come from the fixed set.
std::string CreateTableSql(const TableSpec& spec) {
    std::string sql = "CREATE TABLE " + Sql::QuoteIdentifier(spec.Name) + " (\n";
    for (const ColumnSpec& column : spec.Columns) {
        sql += "\t" + Sql::QuoteIdentifier(column.Name) + " " + SqliteType(column.Type) +
               (column.Nullable ? " NULL" : " NOT NULL");
        // ObjectLocations holds one row per object.
        if (spec.Kind == Entity::ObjectLocations && std::string_view(column.Name) == spec.Key)
            sql += " UNIQUE";
        // Each column can end in a comma because the constraint line follows the last one.
        sql += ",\n";
    }
    // In SQLite a single INTEGER primary key is the rowid itself, so looking up a key or the
    // largest key needs no separate index.
    sql += "\tCONSTRAINT " + Sql::QuoteIdentifier(std::string("pk_") + spec.Name) + " PRIMARY KEY (" +
           Sql::QuoteIdentifier(spec.Key) + ")\n);";
    return sql;
}

// A time 15000 ticks after the epoch gives 1, and a time one tick before it gives -1, not 0.
std::int64_t ToMilliseconds(const ::Data::Interfaces::IDateTime& time) {
    return FloorDivide(time.GetTicks() - PosixEpochTicks, TicksPerMillisecond);
}

std::int64_t NowMilliseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Floored in the same way as ToMilliseconds, so stored times from both functions can be
    // compared.
    return std::chrono::floor<std::chrono::milliseconds>(now).count();
}

// A reference is refused before its type is looked at. Since Null gives 0, a caller that needs a
// real key must test the result, as GetOrAddDatastream does with its "less than 1" checks.
std::int64_t KeyNumber(const ::Data::Variant& value) {
    if (value.GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    const ValueType type = value.GetType();
    if (type == ValueType::Null || type == ValueType::Unknown)
        return 0;
    // Fractions are cut off, not rounded: 3.9 becomes 3.
    if (type == ValueType::Double || type == ValueType::Float)
        return static_cast<std::int64_t>(value.ToDouble());
    return value.ToInt64();
}

::Data::Variant CellOf(::Data::Interfaces::IRow& row, const char* name) {
    ::Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row.TryGetValue(name, &value, error); });
    return value;
}

void SetCell(::Data::Interfaces::IRow& row, const char* name, const ::Data::Variant& value) {
    // A false result and an error object each count as failure, even if just one of them is
    // present. The exception has a fixed text and does not carry the message of the error object.
    Core::Ptr<Core::IErrorCode> error;
    if (!row.SetValueByName(name, &value, error.GetAddressOf()) || error)
        throw std::runtime_error("Error while setting cell value");
}

void ConvertColumnToDateTime(const ::Data::Table& table, const char* column) {
    ConvertColumn(table, column, ValueType::DateTime, [](const std::string& text) {
        Core::Ptr<::Data::Interfaces::IDateTime> parsed;
        Core::Ptr<Core::IErrorCode> error;
        // A false result, an error object or a missing date-time all end the conversion. The
        // message of the error object is used when there is one, otherwise the text that failed is
        // shown.
        if (!Data_CreateDateTimeFromIso8601(text.c_str(), parsed.GetAddressOf(), error.GetAddressOf()) || error ||
            parsed.IsEmpty())
            throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                           : "Invalid date-time text: " + text);
        return ::Data::Variant(parsed);
    });
}

void ConvertColumnToJson(const ::Data::Table& table, const char* column) {
    ConvertColumn(table, column, ValueType::JsonDocument, [](const std::string& text) {
        Core::Ptr<::Data::Interfaces::IJsonDocument> document;
        Data_CreateJsonDocument(document.GetAddressOf());
        // The length is passed along, so the text does not depend on a terminating zero.
        document->SetText(text.data(), text.size());
        return ::Data::Variant(document);
    });
}

::Data::Table NewTable(const TableSpec& spec) {
    // Used for the tables the working set starts with and for a table that the store does not
    // have.
    Core::Ptr<::Data::Interfaces::ITable> created;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(created.GetAddressOf(), error); });
    ::Data::Table table(created);
    for (const ColumnSpec& column : spec.Columns) {
        ::Data::Interfaces::IColumn* added = created->AddColumn(column.Name);
        added->SetValueType(static_cast<std::int32_t>(column.Type));
        added->SetNullable(column.Nullable);
    }
    table.SetName(spec.Name);
    // The key is one of the columns added just above.
    created->SetKeyColumnName(spec.Key, nullptr);
    return table;
}

// Copies the template up to each placeholder, adds the filter there and goes on behind the
// placeholder. The filter becomes part of the SQL text as it stands, so values belong in bound
// parameters and not in this string.
std::string LatestObservationsSql(std::string_view innerFilter) {
    // Filled in one pass: the inserted text is never searched again.
    const std::string_view text = LatestObservationsTemplate;
    const std::string_view placeholder = "${INNER_FILTER}";
    std::string sql;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
        sql.append(text.substr(from, at - from)).append(innerFilter);
        from = at + placeholder.size();
    }
    // Adds what follows the last placeholder; without a placeholder this would be the whole
    // template.
    sql.append(text.substr(from));
    return sql;
}

// The columns must include ObservationId, which becomes the key. Clearing the modified marks keeps
// rows that were just read from looking like edits.
void NameResult(const ::Data::Table& table, const char* name) {
    table.SetName(name);
    table.GetInterface()->SetKeyColumnName("ObservationId", nullptr);
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : table.GetRows())
        row->SetModified(false);
}

} // namespace ZR::Data::SpatioTemporal::impl
