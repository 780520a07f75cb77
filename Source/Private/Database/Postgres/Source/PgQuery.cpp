#include <ZR/Database/Postgres/Internal/PgQuery.h>

#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Variant.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <pqxx/pqxx>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace ZR::Database::Helpers {

namespace {

using ::Data::Structures::ValueType;

constexpr const char* FunctionName = "ZR::Database::Helpers::ExecuteQuery";

[[noreturn]] void FailConversion(std::string_view text, const char* type) {
    throw pqxx::conversion_error("Could not convert '" + std::string(text) + "' to " + type);
}

template <class T>
T Number(std::string_view text, const char* type) {
    T value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size())
        FailConversion(text, type);
    return value;
}

// A character that is not a digit counts as 0.
int HexDigit(char c) noexcept { return std::max(Core::HexDigitValue(c), 0); }

::Data::Variant Bytes(std::string_view text) {
    // bytea's hexadecimal form starts with "\x"; geometry and patches are bare hex.
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x')
        text.remove_prefix(2);
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IArray>());
    const std::size_t count = text.size() / 2;
    array->Resize(1, count);
    auto* bytes = static_cast<unsigned char*>(array->GetBuffer());
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return ::Data::Variant(array);
}

::Data::Variant DateTime(std::string_view text) {
    // PostgreSQL's ISO style separates date and time by a blank.
    std::string iso(text);
    if (iso.size() > 10 && iso[10] == ' ')
        iso[10] = 'T';
    Core::Ptr<::Data::Interfaces::IDateTime> value;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateDateTimeFromIso8601(iso.c_str(), value.GetAddressOf(), error.GetAddressOf()) || value.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Invalid date-time text: " + std::string(text));
    return ::Data::Variant(value);
}

::Data::Variant Json(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateJsonDocument1(text.data(), text.size(), false, document.GetAddressOf(), error.GetAddressOf()) ||
        document.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Invalid JSON document");
    return ::Data::Variant(document);
}

::Data::Variant Cell(ValueType type, std::string_view text) {
    switch (type) {
    case ValueType::Int16: return ::Data::Variant(Number<std::int16_t>(text, "smallint"));
    case ValueType::Int32: return ::Data::Variant(Number<std::int32_t>(text, "integer"));
    case ValueType::Int64: return ::Data::Variant(Number<std::int64_t>(text, "bigint"));
    case ValueType::Float: return ::Data::Variant(Number<float>(text, "real"));
    case ValueType::Double: return ::Data::Variant(Number<double>(text, "double precision"));
    case ValueType::Bool: {
        bool value = false;
        pqxx::from_string(std::string(text), value);
        return ::Data::Variant(std::int32_t{value ? 1 : 0});
    }
    case ValueType::SByte: return ::Data::Variant(static_cast<std::int8_t>(text.empty() ? 0 : text[0]));
    case ValueType::DateTime: return DateTime(text);
    case ValueType::JsonDocument: return Json(text);
    case ValueType::Array: return Bytes(text);
    default: return ::Data::Variant::FromString(text);
    }
}

::Data::Table NewTable() {
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateTable(table.GetAddressOf(), error.GetAddressOf()) || table.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    return ::Data::Table(table);
}

} // namespace

::Data::Table ResultToTable(const pqxx::result& result, const PgTypes& types) {
    ::Data::Table table = NewTable();
    ::Data::Interfaces::ITable& into = *table.GetInterface();
    const auto columnCount = static_cast<pqxx::row::size_type>(result.columns());
    // Per result column: the table column (the last of a repeated name wins) and its type.
    std::vector<::Data::Interfaces::IColumn*> columns(columnCount);
    std::vector<ValueType> valueTypes(columnCount);
    for (pqxx::row::size_type i = 0; i < columnCount; ++i) {
        columns[i] = into.AddColumn(result.column_name(i));
        valueTypes[i] = static_cast<ValueType>(PgTypes::GetValueType(types.GetTypeName(result.column_type(i))));
    }
    for (const pqxx::row& source : result) {
        ::Data::Interfaces::IRow* row = into.AddRow();
        if (row == nullptr)
            throw std::runtime_error("Error while setting cell value");
        for (pqxx::row::size_type i = 0; i < columnCount; ++i) {
            const pqxx::field field = source[i];
            if (field.is_null() || columns[i] == nullptr)
                continue;
            const ::Data::Variant value = Cell(valueTypes[i], std::string_view(field.c_str(), field.size()));
            if (!row->SetValue(columns[i], &value, nullptr))
                throw std::runtime_error("Error while setting cell value");
        }
        row->SetModified(false);
    }
    return table;
}

std::string NumberParameterMarks(const std::string& sql, std::size_t expected) {
    std::string text;
    text.reserve(sql.size() + expected * 2);
    std::size_t number = 0;
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            // A doubled quote closes and reopens: the same state either way.
            if (c == quote)
                quote = 0;
            text += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            text += c;
        } else if (c == '?') {
            text += "$" + std::to_string(++number);
        } else {
            text += c;
        }
    }
    if (number != expected)
        throw std::runtime_error("The statement's parameter marks do not match its bound values");
    return text;
}

pqxx::result ExecuteBound(const std::string& sql, const ZR::Data::Sql::SqlParameters& values,
                          pqxx::transaction_base* transaction, const char* function) {
    if (transaction == nullptr)
        throw std::runtime_error("Work item not specified!");
    const std::string text = NumberParameterMarks(sql, values.size());
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, __FILE__, __LINE__, "SQL Query: %s",
                                text.c_str());
    if (values.empty())
        return transaction->exec(text);
    std::vector<std::optional<std::string>> texts;
    texts.reserve(values.size());
    for (const ::Data::Variant& value : values)
        texts.push_back(value.GetType() == ValueType::Null ? std::nullopt
                                                           : std::optional<std::string>(value.ToString()));
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::optional<std::string>& value : texts)
        pointers.push_back(value ? value->c_str() : nullptr);
    return transaction->exec_params(text, pqxx::prepare::make_dynamic_params(pointers));
}

::Data::Table ExecuteQuery(const std::string& sql, const PgTypes& types, pqxx::transaction_base* transaction) {
    if (dynamic_cast<pqxx::nontransaction*>(transaction) == nullptr &&
        dynamic_cast<pqxx::work*>(transaction) == nullptr) {
        Platform::Logger::Fatal(FunctionName, __FILE__, __LINE__, "Work item not specified!");
    }
    return ResultToTable(transaction->exec(sql), types);
}

} // namespace ZR::Database::Helpers
