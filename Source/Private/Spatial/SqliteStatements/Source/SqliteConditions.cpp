#include <ZR/Data/SQLite/SqliteStatements.h>

#include <Core/StringFunctions.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/TypeName.h>

#include <Data/Structures/ValueType.h>

#include <charconv>
#include <stdexcept>
#include <string>

namespace ZR::Data::SQLite {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

constexpr std::int32_t OperatorNone = 0;
constexpr std::int32_t OperatorEqual = 1;
constexpr std::int32_t OperatorGreater = 2;
constexpr std::int32_t OperatorLess = 3;
constexpr std::int32_t OperatorGreaterOrEqual = 4;
constexpr std::int32_t OperatorLessOrEqual = 5;
constexpr std::int32_t OperatorLike = 6;
constexpr std::int32_t OperatorNotLike = 7;
constexpr std::int32_t OperatorNotEqual = 8;
constexpr std::int32_t OperatorLikeCaseInsensitive = 9;
constexpr std::int32_t OperatorNotLikeCaseInsensitive = 10;
constexpr std::int32_t OperatorContains = 11;

std::string Number(std::size_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A cell's text form as the in-memory filter sees it: Null as the empty text,
// doubles with six decimals, identifiers (16-byte blobs, GUID byte order) in their
// canonical lower-case form, everything else as SQLite's text of it.
std::string TextForm(const std::string& column) {
    const auto hex = [&column](int start, int length) {
        return "hex(substr(" + column + ", " + std::to_string(start) + ", " + std::to_string(length) + "))";
    };
    const std::string uuid = "lower(" + hex(4, 1) + " || " + hex(3, 1) + " || " + hex(2, 1) + " || " + hex(1, 1) +
                             " || '-' || " + hex(6, 1) + " || " + hex(5, 1) + " || '-' || " + hex(8, 1) + " || " +
                             hex(7, 1) + " || '-' || " + hex(9, 2) + " || '-' || " + hex(11, 6) + ")";
    return "COALESCE(CASE typeof(" + column + ") WHEN 'real' THEN printf('%f', " + column +
           ") WHEN 'blob' THEN CASE WHEN length(" + column + ") = 16 THEN " + uuid + " ELSE CAST(" + column +
           " AS TEXT) END ELSE CAST(" + column + " AS TEXT) END, '')";
}

// The filter's pattern rule on a text expression: "%" is a wildcard only as the first
// or the last character, every other character (also "_") matches itself.
std::string PatternMatch(const Sql::SqlStatements& dialect, std::string pattern, std::string text, bool ignoreCase,
                         Sql::SqlParameters* parameters) {
    if (ignoreCase) {
        pattern = Core::ToLower(pattern);
        text = "lower(" + text + ")";
    }
    const bool leading = !pattern.empty() && pattern.front() == '%';
    const bool trailing = pattern.size() > 1 && pattern.back() == '%';
    const auto blob = [&](const std::string& part) {
        return "CAST(" + dialect.ValueSql(Variant::FromString(part), parameters) + " AS BLOB)";
    };
    if (leading && (trailing || pattern.size() == 1)) {
        const std::string inner = pattern.size() > 2 ? pattern.substr(1, pattern.size() - 2) : std::string();
        if (inner.empty())
            return "1";
        return "instr(CAST(" + text + " AS BLOB), " + blob(inner) + ") > 0";
    }
    if (leading) {
        const std::string suffix = pattern.substr(1);
        return "COALESCE(substr(CAST(" + text + " AS BLOB), -" + Number(suffix.size()) + "), X'') = " + blob(suffix);
    }
    if (trailing) {
        const std::string prefix = pattern.substr(0, pattern.size() - 1);
        return "COALESCE(substr(CAST(" + text + " AS BLOB), 1, " + Number(prefix.size()) + "), X'') = " + blob(prefix);
    }
    return "CAST(" + text + " AS BLOB) = " + blob(pattern);
}

// SQL's unknown for a null cell: the match where the cell holds a value, NULL where it
// does not, so that NOT and the groups around it keep three-valued logic.
std::string UnknownWhereNull(const std::string& column, const std::string& match) {
    return "(CASE WHEN " + column + " IS NOT NULL THEN " + match + " END)";
}

const char* OrderOperator(std::int32_t code) {
    switch (code) {
    case OperatorGreater: return ">";
    case OperatorLess: return "<";
    case OperatorGreaterOrEqual: return ">=";
    default: return "<=";
    }
}

} // namespace

std::string SqliteStatements::QuoteIdentifier(std::string_view name) const { return Sql::QuoteIdentifier(name); }

std::string SqliteStatements::ValueLiteralSql(const Variant& value) const {
    switch (value.GetType()) {
    case ValueType::Uuid:
    case ValueType::Int128:
    case ValueType::UInt128:
        // Stored as 16-byte blobs by the SQLite module.
        if (value.GetKind() != ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        return Sql::ToHexBlobLiteral(value);
    default: {
        Sql::SqlLiteral literal = Sql::ToSqlLiteral(value);
        if (literal.Error)
            throw std::runtime_error(std::string(literal.Error->GetMessage(), literal.Error->GetLength()));
        return literal.Text;
    }
    }
}

bool SqliteStatements::BindsExactly(const Variant& value) const {
    return value.GetType() != ValueType::String || !value.as_string_view().empty();
}

// The same decisions as the in-memory comparison, in its order: text operators on
// the text forms first, then nulls, then values of one family.
std::string SqliteStatements::FilterConditionSql(const Sql::FilterCondition& condition,
                                                 Sql::SqlParameters* parameters) const {
    const std::int32_t code = condition.Operator;
    if (code == OperatorNone)
        return "1";
    if (code >= 4096 && code <= 8191)
        throw std::runtime_error(
            "Spatial implementation was lost. This happens when filter is duplicated from interface which doesn't "
            "preserve evaluate function pointer. In other words somewhere FilterImpl(ZR::Api::Data::Filter filter) "
            "was called.");
    if (condition.Value == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    const Variant& value = *condition.Value;
    const std::string column = QuoteIdentifier(condition.Field);
    const bool valueNull = ::Data::Structures::IsNullOrEmpty(value);
    const bool valueText = value.GetType() == ValueType::String;

    if (m_sqlComparisons) {
        switch (code) {
        case OperatorLike:
        case OperatorNotLike: {
            // SQL's LIKE, "\" escaping a wildcard, as GDAL and sqlite3 read it.
            const std::string match =
                column + " LIKE " + ValueSql(Variant::FromString(value.ToString()), parameters) + " ESCAPE '\\'";
            return UnknownWhereNull(column, (code == OperatorLike ? "(" : "NOT (") + match + ")");
        }
        case OperatorEqual:
        case OperatorNotEqual:
            if (valueNull)
                return column + (code == OperatorEqual ? " IS NULL" : " IS NOT NULL");
            if (valueText) {
                // TRUE and FALSE are 1 and 0 in SQL: a number cell (a GeoPackage
                // BOOLEAN) compares with the number, a text cell as text.
                const std::string word = Core::ToLower(value.ToString());
                if (word == "true" || word == "false") {
                    static const SqliteStatements plain;
                    Sql::FilterCondition equal = condition;
                    equal.Operator = OperatorEqual;
                    const std::string number = std::string("+") + column + " = " + (word == "true" ? "1" : "0");
                    const std::string match = "CASE WHEN typeof(" + column + ") IN ('integer', 'real') THEN " + number +
                                              " ELSE " + plain.FilterConditionSql(equal, parameters) + " END";
                    return UnknownWhereNull(column, (code == OperatorEqual ? "(" : "NOT (") + match + ")");
                }
            }
            [[fallthrough]];
        case OperatorLikeCaseInsensitive:
        case OperatorNotLikeCaseInsensitive: {
            // The in-memory rule on the cells that are not null.
            static const SqliteStatements plain;
            return UnknownWhereNull(column, plain.FilterConditionSql(condition, parameters));
        }
        case OperatorGreater:
        case OperatorLess:
        case OperatorGreaterOrEqual:
        case OperatorLessOrEqual:
            if (valueNull)
                return "NULL";
            return UnknownWhereNull(column, "+" + column + " " + OrderOperator(code) + " " +
                                                ValueSql(value, parameters) + (valueText ? " COLLATE NOCASE" : ""));
        default: break;
        }
    }

    switch (code) {
    case OperatorLike:
    case OperatorNotLike:
    case OperatorLikeCaseInsensitive:
    case OperatorNotLikeCaseInsensitive: {
        const bool ignoreCase = code == OperatorLikeCaseInsensitive || code == OperatorNotLikeCaseInsensitive;
        std::string match = PatternMatch(*this, value.ToString(), TextForm(column), ignoreCase, parameters);
        return code == OperatorLike || code == OperatorLikeCaseInsensitive ? match : "NOT (" + match + ")";
    }
    case OperatorEqual:
    case OperatorNotEqual: {
        std::string match;
        if (valueText) {
            match = PatternMatch(*this, value.ToString(), TextForm(column), true, parameters);
        } else {
            // A text cell takes the text rule; a null cell equals only a null value.
            // Parts are built one statement at a time so that "?" marks and
            // parameters keep one order.
            const std::string textRule = PatternMatch(*this, value.ToString(), TextForm(column), true, parameters);
            const std::string valueRule =
                valueNull ? std::string("0") : "+" + column + " = " + ValueSql(value, parameters);
            match = "CASE WHEN typeof(" + column + ") = 'text' THEN " + textRule + " WHEN " + column +
                    " IS NULL THEN " + (valueNull ? "1" : "0") + " ELSE " + valueRule + " END";
        }
        return code == OperatorEqual ? match : "NOT (" + match + ")";
    }
    case OperatorGreater:
    case OperatorLess:
    case OperatorGreaterOrEqual:
    case OperatorLessOrEqual:
        // A null on either side passes the ordering operators.
        if (valueNull)
            return "1";
        return "(" + column + " IS NULL OR +" + column + " " + OrderOperator(code) + " " + ValueSql(value, parameters) +
               (valueText ? " COLLATE NOCASE)" : ")");
    case OperatorContains: {
        const std::vector<Variant>* values = condition.Values;
        if (values == nullptr || values->empty())
            return "0";
        bool nullEntry = false;
        std::string list;
        for (const Variant& entry : *values) {
            if (::Data::Structures::IsNullOrEmpty(entry)) {
                nullEntry = true;
                continue;
            }
            if (!list.empty())
                list += ", ";
            list += ValueSql(entry, parameters);
        }
        // IN gives NULL for a null cell; the null test keeps the result 0 or 1, except
        // under SQL comparisons, where a null cell without a null entry stays unknown.
        const std::string found = list.empty() ? std::string("0") : "+" + column + " IN (" + list + ")";
        if (m_sqlComparisons && !nullEntry)
            return UnknownWhereNull(column, found);
        return "(" + column + (nullEntry ? " IS NULL OR " : " IS NOT NULL AND ") + found + ")";
    }
    default:
        // No other operator passes a row.
        return "0";
    }
}

std::string SqliteStatements::VariantToLiteral(const ::Data::Structures::_VARIANT& record) const {
    // Unknown, Invalid and the codes past Uuid (error codes, lists) have no literal.
    const std::uint16_t code = ::Data::Structures::TypeOf(record);
    if (code < static_cast<std::uint16_t>(ValueType::Null) || code > static_cast<std::uint16_t>(ValueType::Uuid))
        throw std::runtime_error("Value conversion is not possible!");
    const Variant value(&record);
    switch (value.GetType()) {
    case ValueType::Pointer:
    case ValueType::IObject:
    case ValueType::Array: throw std::runtime_error("Value conversion is not possible!");
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        // Documents compare as their text.
        return Sql::QuoteString(value.ToString());
    default: return ValueLiteralSql(value);
    }
}

std::string SqliteStatements::FilterToSql(Filter filter) const {
    const Core::Ptr<ZR::Interfaces::IFilter>& node = filter.GetInterface();
    if (node.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IFilter>());
    const auto* impl = ZR::Data::AsFilterImpl(node.GetRaw());
    if (impl == nullptr)
        Core::detail::ThrowCast(Core::TypeName<ZR::Interfaces::IFilter>(),
                                " Implementation: ", Core::TypeName<ZR::Data::impl::FilterImpl>());
    Sql::FilterCondition condition;
    condition.Field = impl->GetFieldName();
    condition.Operator = impl->GetOperator();
    condition.Value = &impl->Value();
    condition.Values = &impl->ValueList();
    return FilterConditionSql(condition, nullptr);
}

} // namespace ZR::Data::SQLite
