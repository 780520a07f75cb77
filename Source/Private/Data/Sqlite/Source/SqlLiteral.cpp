/*
 * Turns Variant values into SQL literal text for SQLite, and builds the quoted names, placeholder
 * lists and column choices that inserts and updates need. SqlFormOf picks the storage form of a
 * value, and SqlIntegerOf, SqlRealOf and SqlWideBytesOf supply the number or bytes behind the
 * text. Two policies sit on top of these. ToSqlLiteral is strict and reports a value it cannot
 * express in the result's Error. StreamLiteral, behind the two Append functions, falls back to
 * NULL, 1e999 or quoted text, though an unsigned integer that is too large still throws out of it.
 */
#include <ZR/Data/Sql/SqlLiteral.h>

#include <ZR/Data/Sql/SqlValueForm.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/ValueType.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ZR::Data::Sql {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;

constexpr const char* UnsupportedType =
    "Parameter '{}' value type is not supported! Must be null, numeric, string, datetime, boolean or uuid! Specified "
    "type was {}";

// Replaces the "{}" placeholders in order.
std::string FillPlaceholders(std::string_view format, std::initializer_list<std::string_view> arguments) {
    // The search runs over format and not over the text built so far, so an argument that itself
    // contains "{}" is copied as it is. Placeholders without an argument stay in the text, and
    // arguments without a placeholder are dropped.
    std::string text;
    auto argument = arguments.begin();
    std::size_t position = 0;
    for (;;) {
        const std::size_t found = format.find("{}", position);
        if (found == std::string_view::npos || argument == arguments.end()) {
            text.append(format.substr(position));
            return text;
        }
        text.append(format.substr(position, found - position));
        text.append(*argument++);
        position = found + 2;
    }
}

// An exception from ToString becomes empty text, so an error message about an odd value can still
// be built.
std::string SafeText(const Variant& value) noexcept {
    try {
        return value.ToString();
    } catch (...) {
        return std::string();
    }
}

// A finite double in its shortest round-trip form. A Float is first widened
// exactly, as binding stores it: 0.1f is 0.10000000149011612, not 0.1.
std::string RealText(const Variant& value) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room and its error code is not looked at. Callers must rule
    // out NaN and infinity first: they would end up as "nan.0" and "inf.0".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, SqlRealOf(value));
    std::string text(buffer, result.ptr);
    // Keeps the literal a REAL in SQL: "5" would read back as an INTEGER.
    if (text.find_first_of(".e") == std::string::npos) {
        // 5.0 prints as "5" and becomes "5.0", while 1e22 prints as "1e+22" and is left alone.
        text.push_back('.');
        text.push_back('0');
    }
    return text;
}

std::string IntegerText(const Variant& value) {
    // The longest result, "-9223372036854775808", takes 20 characters. SqlIntegerOf throws
    // std::out_of_range for a UInt64 above INT64_MAX; ToSqlLiteral catches that, StreamLiteral
    // lets it through.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, SqlIntegerOf(value));
    return std::string(buffer, result.ptr);
}

std::string_view TextOf(const Variant& value) {
    return value.GetType() == ValueType::String || value.GetType() == ValueType::JsonDocument ||
                   value.GetType() == ValueType::XmlDocument
               ? value.as_string_view()
               : std::string_view();
}

// Turns it's into 'it''s'. A zero byte passes through unchanged, so callers that take arbitrary
// text look for one first.
std::string DoubledSingleQuotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string HexBlob(const void* data, std::size_t size) { return "X'" + HexDigits(data, size) + "'"; }

// Int128, UInt128 and Uuid: their 16 bytes, as binding stores them.
std::string WideBlob(const Variant& value) {
    const auto bytes = SqlWideBytesOf(value);
    return HexBlob(bytes.data(), bytes.size());
}

// A text as a string literal; one with a zero byte goes through its bytes, since
// SQL text ends at the first zero byte.
std::string TextLiteral(std::string_view text) {
    if (text.find('\0') == std::string_view::npos)
        return DoubledSingleQuotes(text);
    // The bytes 61 00 62 become CAST(X'610062' AS TEXT), which keeps all three bytes and still
    // yields a TEXT value.
    std::string cast("CAST(");
    cast.append(HexBlob(text.data(), text.size())).append(" AS TEXT)");
    return cast;
}

// The literal of the stream writers, without the comma.
std::string StreamLiteral(const Variant& value) {
    switch (SqlFormOf(value)) {
    case SqlForm::Null: return "NULL";
    case SqlForm::Integer: return IntegerText(value);
    case SqlForm::Real: {
        // SQL has no spelling for these values. SQLite itself stores NaN as NULL, and 1e999 is too
        // large for a double, so it is read as infinity.
        const double number = SqlRealOf(value);
        if (std::isnan(number))
            return "NULL";
        if (std::isinf(number))
            return number > 0 ? "1e999" : "-1e999";
        return RealText(value);
    }
    case SqlForm::Text:
        // A DateTime gets its text from ToString; the other text types expose theirs through
        // as_string_view and may hold zero bytes, which TextLiteral copes with.
        if (value.GetType() == ValueType::DateTime)
            return DoubledSingleQuotes(value.ToString());
        return TextLiteral(value.as_string_view());
    case SqlForm::Blob:
        if (value.GetType() != ValueType::Array)
            return WideBlob(value);
        // An empty array is an empty blob, not a missing value.
        return ToHexBlobLiteral(value);
    case SqlForm::None: break;
    }
    // No SQL form (objects, pointers, error codes, lists): their text as a string,
    // never as SQL.
    return TextLiteral(SafeText(value));
}

} // namespace

// Turns we"ird into "we""ird". A name cannot be written as a CAST expression the way a text value
// can, so a zero byte has to be refused.
std::string QuoteIdentifier(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL identifier must not contain a zero byte");
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Throws on a zero byte instead of switching to the CAST form, so a returned text is a plain
// quoted literal.
std::string QuoteString(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL string literal must not contain a zero byte");
    return DoubledSingleQuotes(text);
}

// Sets either Text or Error, so callers test Error before using Text. A break out of the switch
// leads to the unsupported type error at the end.
SqlLiteral ToSqlLiteral(const Variant& value) {
    SqlLiteral literal;
    const ValueType type = value.GetType();
    switch (SqlFormOf(value)) {
    case SqlForm::Null: literal.Text = "NULL"; return literal;
    case SqlForm::Integer:
        // Bool by its form too: "1" or "0".
        try {
            // A UInt64 of 2^63 or more throws here; the catch turns it into an Error so that this
            // function reports it like its other refusals.
            literal.Text = IntegerText(value);
        } catch (const std::out_of_range&) {
            literal.Error = Core::MakeError(Core::ErrorCodeMessage, SqlIntegerRangeMessage(value));
        }
        return literal;
    case SqlForm::Real:
        if (!std::isfinite(SqlRealOf(value))) {
            literal.Error = Core::MakeError(Core::ErrorCodeMessage,
                                            FillPlaceholders("Parameter '{}' value is not a finite number!",
                                                             {SafeText(value)}));
            return literal;
        }
        literal.Text = RealText(value);
        return literal;
    case SqlForm::Blob:
        // Arrays are refused here although StreamLiteral writes them as blobs; the forms left are
        // the 16-byte values.
        if (type == ValueType::Array)
            break;
        literal.Text = WideBlob(value);
        return literal;
    case SqlForm::Text:
        if (type == ValueType::DateTime) {
            literal.Text = DoubledSingleQuotes(value.ToString());
            return literal;
        }
        // JSON and XML documents share the Text form but are refused, so that only String and
        // DateTime give a quoted text.
        if (type != ValueType::String)
            break;
        if (value.as_string_view().find('\0') != std::string_view::npos) {
            literal.Error = Core::MakeError(Core::ErrorCodeMessage,
                                            "Parameter value contains a zero byte and has no text literal!");
            return literal;
        }
        literal.Text = DoubledSingleQuotes(value.as_string_view());
        return literal;
    case SqlForm::None: break;
    }
    literal.Error = Core::MakeError(
        Core::ErrorCodeMessage,
        FillPlaceholders(UnsupportedType,
                         {SafeText(value), ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(type))}));
    return literal;
}

// Writes the high half of each byte first, so 0x5A gives "5A". Reading through unsigned char keeps
// the table index between 0 and 15 for bytes of 0x80 and above. With size 0 the pointer is not
// read.
std::string HexDigits(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Works from the raw bytes of a value: the text AB gives X'4142'. Null, empty and unsupported
// values all give X'', so a caller cannot tell them apart from the result; an Int32 of 5 gives X''
// too.
std::string ToHexBlobLiteral(const Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "X''";
    switch (value.GetType()) {
    case ValueType::Array:
        return HexBlob(value.data(), value.size());
    case ValueType::Uuid:
    case ValueType::Int128:
    case ValueType::UInt128: return WideBlob(value);
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: {
        const std::string_view text = TextOf(value);
        return HexBlob(text.data(), text.size());
    }
    default:
        return "X''";
    }
}

// The comma follows the last value of a list as well, so whoever completes the statement has to
// deal with it.
void AppendValueLiteral(std::ostream& stream, const Variant& value) { stream << StreamLiteral(value) << ','; }

void AppendColumnAssignment(std::ostream& stream, const Variant& value, std::string_view column) {
    stream << QuoteIdentifier(column) << " = " << StreamLiteral(value) << ',';
}

// Three columns give "?, ?, ?", and no columns give an empty text.
std::string MakeParameterPlaceholders(const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    const std::int64_t count = (*header).GetColumnCount();
    std::string text;
    for (std::int64_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// Picks the columns of the row that the target table also has, in the order of the row's header
// and not in that of the target.
std::vector<Core::Ptr<::Data::Interfaces::IColumn>>
SelectInsertColumns(const Core::Ptr<::Data::Interfaces::ITable>& target,
                    const Core::Ptr<::Data::Interfaces::IRow>& row) {
    Core::Ptr<::Data::Interfaces::ITableHeader> header(row->GetHeader());
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    header->GetColumns(list.GetAddressOf());
    // A target that reports no columns gives nothing to match against, so every column of the row
    // is taken.
    const bool filter = target->GetColumnCount() > 0;
    std::vector<Core::Ptr<::Data::Interfaces::IColumn>> selected;
    const std::size_t count = list->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        Core::IObject* item = list->GetAt(i);
        auto* column = dynamic_cast<::Data::Interfaces::IColumn*>(item);
        if (!filter) {
            selected.emplace_back(column);
            continue;
        }
        // The name is needed for the lookup below, so an item that is not an IColumn ends the
        // selection with an error.
        if (column == nullptr)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IColumn>());
        if (target->HasColumn(column->GetName()))
            selected.emplace_back(column);
    }
    return selected;
}

} // namespace ZR::Data::Sql
