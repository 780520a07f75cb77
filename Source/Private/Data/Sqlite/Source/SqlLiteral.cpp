#include <ZR/Data/Sql/SqlLiteral.h>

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
using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

constexpr const char* UnsupportedType =
    "Parameter '{}' value type is not supported! Must be null, numeric, string, datetime, boolean or uuid! Specified "
    "type was {}";

void RequireValueKind(const Variant& value) {
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
}

// Replaces the "{}" placeholders in order.
std::string FillPlaceholders(std::string_view format, std::initializer_list<std::string_view> arguments) {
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

std::string SafeText(const Variant& value) noexcept {
    try {
        return value.ToString();
    } catch (...) {
        return std::string();
    }
}

template <class T>
std::string ShortestText(T number) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, result.ptr);
    // Keeps the literal a REAL in SQL: "5" would read back as an INTEGER.
    if (text.find_first_of(".e") == std::string::npos) {
        text.push_back('.');
        text.push_back('0');
    }
    return text;
}

// A finite Double or Float in its shortest round-trip form.
std::string FloatingText(const Variant& value) {
    if (value.GetType() == ValueType::Float)
        return ShortestText(value.ToFloat());
    return ShortestText(value.ToDouble());
}

std::string Unsigned128Text(unsigned __int128 number) {
    char buffer[40];
    char* end = buffer + sizeof buffer;
    char* position = end;
    do {
        *--position = static_cast<char>('0' + static_cast<int>(number % 10));
        number /= 10;
    } while (number != 0);
    return std::string(position, end);
}

// 128-bit integers in decimal, low half first in the value area.
std::string Integer128Text(const Variant& value) {
    RequireValueKind(value);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, value.Value, 8);
    std::memcpy(&high, value.Value + 8, 8);
    const unsigned __int128 bits = (static_cast<unsigned __int128>(high) << 64) | low;
    if (value.GetType() == ValueType::Int128 && (high >> 63) != 0)
        return std::string(1, '-').append(Unsigned128Text(~bits + 1));
    return Unsigned128Text(bits);
}

bool IsInteger(ValueType type) noexcept {
    switch (type) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte:
        return true;
    default:
        return false;
    }
}

std::string_view TextOf(const Variant& value) {
    return value.GetType() == ValueType::String || value.GetType() == ValueType::JsonDocument ||
                   value.GetType() == ValueType::XmlDocument
               ? value.as_string_view()
               : std::string_view();
}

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

std::string HexBlob(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2 + 3);
    text += "X'";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    text += '\'';
    return text;
}

// A text as a string literal; one with a zero byte goes through its bytes, since
// SQL text ends at the first zero byte.
std::string TextLiteral(std::string_view text) {
    if (text.find('\0') == std::string_view::npos)
        return DoubledSingleQuotes(text);
    std::string cast("CAST(");
    cast.append(HexBlob(text.data(), text.size())).append(" AS TEXT)");
    return cast;
}

// The literal of the stream writers, without the comma.
std::string StreamLiteral(const Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "NULL";
    const ValueType type = value.GetType();
    switch (type) {
    case ValueType::Double:
    case ValueType::Float: {
        const double number = value.ToDouble();
        if (std::isnan(number))
            return "NULL";
        if (std::isinf(number))
            return number > 0 ? "1e999" : "-1e999";
        return FloatingText(value);
    }
    case ValueType::Array:
    case ValueType::Uuid:
        return value.size() != 0 ? ToHexBlobLiteral(value) : std::string("NULL");
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        return TextLiteral(value.as_string_view());
    case ValueType::DateTime:
        return DoubledSingleQuotes(value.ToString());
    case ValueType::Int128:
    case ValueType::UInt128:
        return Integer128Text(value);
    case ValueType::Bool:
        return value.ToString();
    default:
        if (IsInteger(type)) {
            RequireValueKind(value);
            return value.ToString();
        }
        // No SQL form (objects, pointers, error codes, lists): their text as a string,
        // never as SQL.
        return TextLiteral(SafeText(value));
    }
}

} // namespace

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

std::string QuoteString(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("SQL string literal must not contain a zero byte");
    return DoubledSingleQuotes(text);
}

SqlLiteral ToSqlLiteral(const Variant& value) {
    SqlLiteral literal;
    if (::Data::Structures::IsNullOrEmpty(value)) {
        literal.Text = "NULL";
        return literal;
    }
    const ValueType type = value.GetType();
    switch (type) {
    case ValueType::Uuid:
        RequireValueKind(value);
        literal.Text = DoubledSingleQuotes(value.ToString());
        return literal;
    case ValueType::Int128:
    case ValueType::UInt128:
        literal.Text = Integer128Text(value);
        return literal;
    case ValueType::Double:
    case ValueType::Float:
        RequireValueKind(value);
        if (!std::isfinite(value.ToDouble())) {
            literal.Error = Core::MakeError(Core::ErrorCodeMessage,
                                            FillPlaceholders("Parameter '{}' value is not a finite number!",
                                                             {SafeText(value)}));
            return literal;
        }
        literal.Text = FloatingText(value);
        return literal;
    case ValueType::Bool:
        literal.Text.assign(1, value.ToBool() ? '1' : '0');
        return literal;
    case ValueType::DateTime:
        literal.Text = DoubledSingleQuotes(value.ToString());
        return literal;
    case ValueType::String: {
        const std::string_view text = value.as_string_view();
        if (text.find('\0') != std::string_view::npos) {
            literal.Error =
                Core::MakeError(Core::ErrorCodeMessage, "Parameter value contains a zero byte and has no text literal!");
            return literal;
        }
        literal.Text = DoubledSingleQuotes(text);
        return literal;
    }
    default:
        if (IsInteger(type)) {
            RequireValueKind(value);
            literal.Text = value.ToString();
            return literal;
        }
        literal.Error = Core::MakeError(
            Core::ErrorCodeMessage,
            FillPlaceholders(UnsupportedType, {SafeText(value), ::Data::Structures::ValueTypeName(
                                                                    static_cast<std::uint32_t>(type))}));
        return literal;
    }
}

std::string ToHexBlobLiteral(const Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "X''";
    switch (value.GetType()) {
    case ValueType::Array:
        return HexBlob(value.data(), value.size());
    case ValueType::Uuid:
        return HexBlob(value.Value, 16);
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

void AppendValueLiteral(std::ostream& stream, const Variant& value) { stream << StreamLiteral(value) << ','; }

void AppendColumnAssignment(std::ostream& stream, const Variant& value, std::string_view column) {
    stream << QuoteIdentifier(column) << " = " << StreamLiteral(value) << ',';
}

std::string MakeParameterPlaceholders(const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    const std::int64_t count = (*header).GetColumnCount();
    std::string text;
    for (std::int64_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

std::vector<Core::Ptr<::Data::Interfaces::IColumn>>
SelectInsertColumns(const Core::Ptr<::Data::Interfaces::ITable>& target,
                    const Core::Ptr<::Data::Interfaces::IRow>& row) {
    Core::Ptr<::Data::Interfaces::ITableHeader> header(row->GetHeader());
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    header->GetColumns(list.GetAddressOf());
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
        if (column == nullptr)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IColumn>());
        if (target->HasColumn(column->GetName()))
            selected.emplace_back(column);
    }
    return selected;
}

} // namespace ZR::Data::Sql
