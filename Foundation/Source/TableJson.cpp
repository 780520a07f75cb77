/*
 * Converts between JSON text and tables, in both directions as a stream and without a document
 * tree. Reading feeds rapidjson's events to a builder that gathers the members of one object and
 * turns them into a row when that object closes. Writing walks the rows in column order and picks
 * the JSON form by the type of each cell. Nested objects and arrays pass through as JSON
 * documents: captured as text on the way in, parsed again and forwarded to the outer writer on the
 * way out. Failures surface as exceptions in both directions.
 */
#include "TableJson.h"

#include "TableConversionText.h"
#include "TableImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Variant.h>

#include <Data/JsonReader.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Data::impl {

namespace {

using Structures::ValueKind;
using Structures::ValueType;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

using Json::MaximumDepth;
// Numbers arrive as their characters through RawNumber, so no digits are lost to a double before
// NumberValue picks a type.
constexpr unsigned ReadFlags = Json::ReadFlags | rapidjson::kParseNumbersAsStringsFlag;

constexpr const char* ContentNotValid = "JsonDocument content is not valid";
constexpr const char* NotAnObject =
    "Object in the array is not of the type object! Data structure is inconsistent across array!";

// rapidjson's length type can be narrower than size_t, and a plain cast would silently cut a long
// text short.
rapidjson::SizeType JsonLength(std::size_t length) {
    if (length > std::numeric_limits<rapidjson::SizeType>::max())
        throw std::runtime_error("Json text is too long!");
    return static_cast<rapidjson::SizeType>(length);
}

// The view borrows the document's own characters and is good only while the document keeps them. A
// missing text gives an empty view, which the parser then refuses.
std::string_view DocumentText(Interfaces::IJsonDocument& document) {
    Interfaces::IString* text = document.GetText();
    const char* utf8 = text != nullptr ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? std::string_view(utf8, std::strlen(utf8)) : std::string_view();
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

// A number as read from the text, without loss: integers in the narrowest of
// Int64, UInt64, Int128 and UInt128 that holds them, everything else as Double.
Variant NumberValue(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A point or an exponent alone decides for Double: "100" becomes an Int64, while "1e2" and
    // "100.0" become Doubles.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t signedValue = 0;
        auto [end, ec] = std::from_chars(first, last, signedValue);
        if (ec == std::errc() && end == last)
            return Variant(signedValue);
        // Reached when Int64 cannot hold the number. 9223372036854775808 is one too large for
        // Int64 and ends here as UInt64, while -9223372036854775809 fails here too, since an
        // unsigned parse takes no minus sign, and goes on to the 128-bit attempt.
        std::uint64_t unsignedValue = 0;
        auto [uend, uec] = std::from_chars(first, last, unsignedValue);
        if (uec == std::errc() && uend == last)
            return Variant(unsignedValue);
        if (std::optional<Variant> wide = Parse128(text))
            return *wide;
    }
    // Integers that the 128-bit attempt turns down also come this way and are read as the nearest
    // Double.
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no number at all.
        const std::size_t exponent = text.find_first_of("eE");
        // The sign of the exponent tells the two range errors apart: 1e-400 gives 0.0 and -1e-400
        // gives -0.0, while 1e400 throws.
        if (exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-')
            return Variant(text.front() == '-' ? -0.0 : 0.0);
        throw std::runtime_error(ContentNotValid);
    }
    if (ec != std::errc() || end != last)
        throw std::runtime_error(ContentNotValid);
    return Variant(value);
}

// The tests run from special to general, and a text that is neither a date-time nor an identifier
// stays a string. The type of a cell thus depends on the text alone, so one column can hold
// several types.
Variant TextValue(std::string_view text) {
    if (Core::Ptr<Interfaces::IDateTime> dateTime = DetectDateTime(text, false, false))
        return Variant(dateTime);
    if (std::optional<Structures::_UUID> id = ParseCanonicalUuid(text))
        return Variant(*id);
    return Variant::FromString(text);
}

// Builds the table from the reader's events. Cells that hold an object or an array
// are captured as compact text and become JSON documents.
class TableBuilder {
public:
    explicit TableBuilder(TableImpl& table) : m_table(table) {}

    // Each value event passes two callables to Scalar, and just one of them runs: the first makes
    // a cell value, the second copies the event into a capture.
    bool Null() { return Scalar([] { return Variant(); }, [](JsonWriter& w) { return w.Null(); }); }
    bool Bool(bool value) {
        return Scalar([&] { return Variant(value); }, [&](JsonWriter& w) { return w.Bool(value); });
    }
    // The typed number events are not raised under ReadFlags. Returning false would end the parse
    // with an error.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        std::string_view number(text, length);
        return Scalar([&] { return NumberValue(number); },
                      [&](JsonWriter& w) { return w.RawValue(text, length, rapidjson::kNumberType); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        std::string_view value(text, length);
        return Scalar([&] { return TextValue(value); }, [&](JsonWriter& w) { return w.String(text, length); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        // Keys inside a capture belong to the captured text. Leaving m_key alone here keeps the
        // name of the cell that will receive the whole document.
        if (m_capturing)
            return m_writer.Key(text, length);
        m_key.assign(text, length);
        return true;
    }
    bool StartObject() { return Start(true); }
    bool EndObject(rapidjson::SizeType) { return End(true); }
    bool StartArray() { return Start(false); }
    bool EndArray(rapidjson::SizeType) { return End(false); }

    // Call this after a successful parse, since the name depends on the root kind that the first
    // event sets.
    void Finish() {
        const char* name = m_rootKind == Root::Array ? "JsonArray" : m_rootKind == Root::Object ? "JsonObject" : "JsonValue";
        Core::CallChecked([&](Core::IErrorCode** e) { return m_table.SetName(name, e); });
    }

private:
    enum class Root { None, Array, Object, Value };

    // Depth at which values are cells: inside the row objects of an array, inside
    // the root object, or the root itself.
    std::size_t CellDepth() const noexcept {
        // In [{"a":1}] the array raises the depth to 1 and the object to 2, so the 1 is read at
        // depth 2. In {"a":1} it is read at depth 1.
        return m_rootKind == Root::Array ? 2 : m_rootKind == Root::Object ? 1 : 0;
    }

    template <class MakeValue, class Forward>
    bool Scalar(MakeValue&& make, Forward&& forward) {
        // While capturing, the value is only copied as text, so no date-time or identifier
        // detection happens inside nested documents.
        if (m_capturing)
            return forward(m_writer);
        if (m_depth == 0) {
            m_rootKind = Root::Value;
            StoreScalarRoot(make());
            return true;
        }
        // An element such as the 5 in [5] has no member name and so no column to go to.
        if (m_rootKind == Root::Array && m_depth == 1)
            throw std::runtime_error(NotAnObject);
        m_members.emplace_back(std::move(m_key), make());
        // A moved-from string has an unspecified value, so it is cleared before the next key.
        m_key.clear();
        return true;
    }

    // Handles an opening bracket by where it stands: inside a capture, at the root, in place of a
    // cell value, or as an element of the root array. In [{"a":[1,2]}] the inner array opens at
    // depth 2, the cell depth, so capturing starts with m_captureDepth 2 and m_depth goes to 3.
    bool Start(bool object) {
        if (m_capturing) {
            // Only captures need this limit, because outside them the depth does not pass 2. False
            // stops the parser, and JsonToTable turns that into an exception.
            if (++m_depth > MaximumDepth)
                return false;
            return object ? m_writer.StartObject() : m_writer.StartArray();
        }
        if (m_depth == 0) {
            m_rootKind = object ? Root::Object : Root::Array;
        } else if (m_depth == CellDepth()) {
            // A nested value of a cell: its text is kept as it comes.
            m_buffer.Clear();
            // The writer is built without a stream and takes one complete root value at a time, so
            // each capture has to attach the buffer and start it afresh.
            m_writer.Reset(m_buffer);
            m_capturing = true;
            m_captureDepth = m_depth;
            ++m_depth;
            return object ? m_writer.StartObject() : m_writer.StartArray();
        } else if (!object) {
            throw std::runtime_error(NotAnObject);
        }
        if (object)
            m_members.clear();
        ++m_depth;
        return true;
    }

    // The depth is lowered first, so the checks below compare with the level outside the closing
    // bracket.
    bool End(bool object) {
        --m_depth;
        if (m_capturing) {
            if (!(object ? m_writer.EndObject() : m_writer.EndArray()))
                return false;
            // Only the bracket that opened the capture brings the depth back to this value. For
            // [{"a":[1,2]}] that is 2, and the cell gets the document [1,2].
            if (m_depth == m_captureDepth) {
                m_capturing = false;
                std::string text(m_buffer.GetString(), m_buffer.GetSize());
                m_members.emplace_back(std::move(m_key), Variant(TrustedJsonDocument(text)));
                m_key.clear();
            }
            return true;
        }
        // The closing object was a row if its inside was the cell depth: from 2 to 1 under a root
        // array, from 1 to 0 for a root object. The end of the root array adds nothing, as it is
        // no object.
        if (object && m_depth + 1 == CellDepth())
            AddObjectRow();
        return true;
    }

    // Stores the gathered members in the order read, so for a repeated name the later value is
    // written last. An empty object still adds a row.
    void AddObjectRow() {
        if (m_table.GetColumnCount() == 0)
            for (const auto& member : m_members)
                m_table.AddColumn(member.first.c_str());
        Interfaces::IRow* row = m_table.AddRow();
        for (const auto& member : m_members) {
            // Later objects may bring names the first one lacked. Those columns are appended now,
            // after the row already exists.
            if (!m_table.HasColumn(member.first.c_str()))
                m_table.AddColumn(member.first.c_str());
            Store(row, member.first.c_str(), member.second);
        }
        m_members.clear();
    }

    void StoreScalarRoot(const Variant& value) {
        m_table.AddColumn("Value");
        Store(m_table.AddRow(), "Value", value);
    }

    // Counts as failed when the call returns false or when it leaves an error object behind,
    // whichever happens.
    static void Store(Interfaces::IRow* row, const char* name, const Variant& value) {
        Core::Ptr<Core::IErrorCode> error;
        if (!row->SetValueByName(name, &value, error.GetAddressOf()) || error)
            throw std::runtime_error("Error while setting cell value");
    }

    TableImpl& m_table;
    Root m_rootKind = Root::None;
    std::size_t m_depth = 0;
    std::string m_key;
    // Members of the row object now being read. They wait here until it closes, because the row is
    // added only then.
    std::vector<std::pair<std::string, Variant>> m_members;
    bool m_capturing = false;
    std::size_t m_captureDepth = 0;
    rapidjson::StringBuffer m_buffer;
    JsonWriter m_writer;
};

// Passes a document's events on to a writer, numbers as their own text.
class Forwarder {
public:
    // The depth counts from zero for each nested document, whatever the nesting of the writer it
    // feeds.
    explicit Forwarder(JsonWriter& writer) : m_writer(writer) {}

    bool Null() { return m_writer.Null(); }
    bool Bool(bool value) { return m_writer.Bool(value); }
    bool Int(int value) { return m_writer.Int(value); }
    bool Uint(unsigned value) { return m_writer.Uint(value); }
    bool Int64(std::int64_t value) { return m_writer.Int64(value); }
    bool Uint64(std::uint64_t value) { return m_writer.Uint64(value); }
    bool Double(double value) { return m_writer.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return m_writer.RawValue(text, length, rapidjson::kNumberType);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) { return m_writer.String(text, length); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return m_writer.Key(text, length); }
    // Past the depth limit this returns false without touching the writer, and the parser stops
    // with an error.
    bool StartObject() { return ++m_depth <= MaximumDepth && m_writer.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        --m_depth;
        return m_writer.EndObject(count);
    }
    bool StartArray() { return ++m_depth <= MaximumDepth && m_writer.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --m_depth;
        return m_writer.EndArray(count);
    }

private:
    JsonWriter& m_writer;
    std::size_t m_depth = 0;
};

void WriteRaw(JsonWriter& writer, const std::string& number) {
    // Raw output puts no quotes around the digits and does not pass them through a narrower number
    // type.
    writer.RawValue(number.data(), number.size(), rapidjson::kNumberType);
}

// The document is replayed event by event into the outer writer, which keeps the result compact
// whatever spacing the stored text has. A parse error may leave half a value in the writer, but
// the exception abandons that output as a whole.
void WriteNestedDocument(JsonWriter& writer, const Variant& value) {
    Interfaces::IJsonDocument* document = value.GetJsonDocument();
    if (document == nullptr || !document->IsValid())
        throw std::runtime_error("Json document is not valid!");
    std::string_view text = WithoutByteOrderMark(DocumentText(*document));
    rapidjson::MemoryStream stream(text.data(), text.size());
    Forwarder forwarder(writer);
    rapidjson::Reader reader;
    if (reader.Parse<ReadFlags>(stream, forwarder).IsError())
        throw std::runtime_error("Json document is not valid!");
}

void WriteCell(JsonWriter& writer, const Structures::_VARIANT& cell) {
    if (Structures::IsNullOrEmpty(cell)) {
        writer.Null();
        return;
    }
    const Variant value(&cell);
    switch (value.GetType()) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::SByte:
    case ValueType::Byte:
    case ValueType::UInt16:
    case ValueType::UInt32:
        // Each of these types fits into Int64. UInt64 has its own case because its upper half does
        // not.
        writer.Int64(value.ToInt64());
        break;
    case ValueType::UInt64:
        writer.Uint64(value.ToUInt64());
        break;
    case ValueType::Int128:
        WriteRaw(writer, Int128Text(value.ToInt128()));
        break;
    case ValueType::UInt128:
        WriteRaw(writer, UInt128Text(value.ToUInt128()));
        break;
    case ValueType::Double:
    case ValueType::Float: {
        const double number = value.ToDouble();
        // JSON has no notation for NaN or infinity, so both are written as null.
        if (std::isfinite(number))
            WriteRaw(writer, ShortestDoubleText(number));
        else
            writer.Null();
        break;
    }
    case ValueType::Bool:
        writer.Bool(value.ToBool());
        break;
    case ValueType::JsonDocument:
        WriteNestedDocument(writer, value);
        break;
    // Types without a JSON form of their own, such as date-times, are written as strings.
    default: {
        const std::string text = value.ToString();
        writer.String(text.data(), JsonLength(text.size()));
        break;
    }
    }
}

std::vector<Interfaces::IColumn*> HeaderColumns(Interfaces::ITableHeader& header) {
    std::vector<Interfaces::IColumn*> columns;
    const std::int64_t count = header.GetColumnCount();
    columns.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        columns.push_back(Core::CallChecked(
            [&](Core::IErrorCode** e) { return header.GetColumnAt(static_cast<std::int32_t>(i), e); }));
    return columns;
}

// The columns must be those of the table the rows belong to.
void CheckColumns(Interfaces::ITable* table, const std::vector<Interfaces::IColumn*>& columns) {
    // WriteRowObject addresses cells by column index, and the index of another table's column
    // would pick an unrelated cell.
    for (Interfaces::IColumn* column : columns) {
        Interfaces::ITable* owner = Core::CallChecked([&](Core::IErrorCode** e) { return column->GetTable(e); });
        if (owner != table)
            throw std::runtime_error(Core::StringFormat("Column %s does not belong to the %s", column->GetName(),
                                                        table != nullptr ? table->GetName() : ""));
    }
}

// A row of this library is read without unpacking its cells for good (scratch holds
// them meanwhile).
void WriteRowObject(JsonWriter& writer, Interfaces::IRow& row, const std::vector<Interfaces::IColumn*>& columns,
                    std::vector<Variant>& scratch) {
    // Members follow the column list. A cell comes from the unpacked scratch values or from
    // GetCell, and GetValueAt is the fallback when the index lies outside the row or GetCell gives
    // null.
    writer.StartObject();
    const std::int32_t cellCount = row.GetCount();
    auto* own = dynamic_cast<RowImpl*>(&row);
    // The pointer may lead into scratch, so it is used for this row only. The next call fills the
    // same vector again, which saves an allocation per row.
    const Variant* cells = own != nullptr ? own->ReadCells(scratch) : nullptr;
    for (Interfaces::IColumn* column : columns) {
        const char* name = column->GetName();
        writer.Key(name, JsonLength(std::strlen(name)));
        const std::int32_t index = column->GetIndex();
        if (index >= 0 && index < cellCount) {
            if (const Structures::_VARIANT* cell = cells != nullptr ? &cells[index] : row.GetCell(index)) {
                WriteCell(writer, *cell);
                continue;
            }
        }
        Variant value;
        Core::CallChecked([&](Core::IErrorCode** e) { return row.GetValueAt(index, &value, e); });
        WriteCell(writer, value);
    }
    writer.EndObject();
}

std::string Text(const rapidjson::StringBuffer& buffer) { return std::string(buffer.GetString(), buffer.GetSize()); }

} // namespace

// The text has to be complete JSON already. A call that reports success but yields no document is
// treated as an error as well.
Core::Ptr<Interfaces::IJsonDocument> TrustedJsonDocument(const std::string& text) {
    Core::Ptr<Interfaces::IJsonDocument> document;
    Core::CallChecked([&](Core::IErrorCode** e) {
        return Data_CreateJsonDocument1(text.c_str(), text.size(), true, document.GetAddressOf(), e);
    });
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    return document;
}

Core::Ptr<Interfaces::ITable> JsonToTable(Interfaces::IJsonDocument& json) {
    if (!json.IsValid())
        throw std::runtime_error(ContentNotValid);
    // The document skipped a byte-order mark when it validated the text; so do we.
    std::string_view text = WithoutByteOrderMark(DocumentText(json));
    auto table = Core::MakeObject<TableImpl>();
    // The builder keeps a reference to the table, and the reader's text view borrows from the json
    // argument, so both must outlive the parse.
    TableBuilder builder(*table);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    // A text that does not parse (a trusted document, or one nested too deeply) is
    // refused rather than read as a Null value.
    if (reader.Parse<ReadFlags>(stream, builder).IsError())
        throw std::runtime_error(ContentNotValid);
    builder.Finish();
    return table;
}

std::string TableToJsonText(Interfaces::ITable& table) {
    std::vector<Interfaces::IColumn*> columns = HeaderColumns(*table.GetHeader());
    // One check before the loop is enough, since the same columns serve each row. A table without
    // rows gives "[]".
    CheckColumns(&table, columns);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    const std::int64_t rows = table.GetRowCount();
    std::vector<Variant> scratch;
    for (std::int64_t i = 0; i < rows; ++i) {
        Interfaces::IRow* row = Core::CallChecked([&](Core::IErrorCode** e) { return table.GetRow(i, e); });
        WriteRowObject(writer, *row, columns, scratch);
    }
    writer.EndArray();
    return Text(buffer);
}

std::string RowToJsonText(Interfaces::IRow& row) {
    Interfaces::ITableHeader* header = row.GetHeader();
    if (header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ITableHeader>());
    std::vector<Interfaces::IColumn*> columns = HeaderColumns(*header);
    CheckColumns(Core::CallChecked([&](Core::IErrorCode** e) { return row.GetTable(e); }), columns);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    std::vector<Variant> scratch;
    WriteRowObject(writer, row, columns, scratch);
    return Text(buffer);
}

} // namespace Data::impl
