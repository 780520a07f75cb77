#include <ZR/Database/Odbc/Internal/OdbcQuery.h>

#include <ZR/Database/Odbc/Internal/OdbcTypes.h>

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/String.h>
#include <Data/Variant.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ZR::Database::Helpers {

namespace {

using ::Data::Structures::ValueType;

::Data::Table NewTable() {
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateTable(table.GetAddressOf(), error.GetAddressOf()) || table.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    return ::Data::Table(table);
}

::Data::Variant Bytes(const std::vector<std::uint8_t>& bytes) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IArray>());
    array->Resize(1, bytes.size());
    if (!bytes.empty())
        std::memcpy(array->GetBuffer(), bytes.data(), bytes.size());
    return ::Data::Variant(array);
}

::Data::Variant DateTime(std::string text) {
    // Drivers separate date and time by a blank, and SQL Server's datetimeoffset
    // the time and its offset too ("2024-03-05 10:20:30.1234567 +01:00").
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    const std::size_t offset = text.find_first_of("+-", 11);
    if (offset != std::string::npos && text[offset - 1] == ' ')
        text.erase(offset - 1, 1);
    Core::Ptr<::Data::Interfaces::IDateTime> value;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateDateTimeFromIso8601(text.c_str(), value.GetAddressOf(), error.GetAddressOf()) || value.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : "Invalid date-time text: " + text);
    return ::Data::Variant(value);
}

::Data::Variant Cell(ValueType type, nanodbc::result& result, std::int16_t column) {
    switch (type) {
    case ValueType::Int16: return ::Data::Variant(result.get<std::int16_t>(column));
    case ValueType::Int32: return ::Data::Variant(result.get<std::int32_t>(column));
    case ValueType::Int64: return ::Data::Variant(result.get<std::int64_t>(column));
    case ValueType::Float: return ::Data::Variant(result.get<float>(column));
    case ValueType::Double: return ::Data::Variant(result.get<double>(column));
    case ValueType::Byte: return ::Data::Variant(result.get<std::uint8_t>(column));
    case ValueType::SByte: return ::Data::Variant(result.get<std::int8_t>(column));
    case ValueType::Bool: return ::Data::Variant(result.get<std::int32_t>(column) == 1);
    case ValueType::Array: return Bytes(result.get<std::vector<std::uint8_t>>(column));
    // The layer's own conversion: no temporary string object per field.
    case ValueType::DateTime: return DateTime(result.get<std::string>(column));
    default: return ::Data::Variant::FromString(result.get<std::string>(column));
    }
}

} // namespace

::Data::Table ResultToTable(nanodbc::result& result) {
    ::Data::Table table = NewTable();
    ::Data::Interfaces::ITable& into = *table.GetInterface();
    const std::int16_t columnCount = result.columns();
    // Per result column: the table column (the last of a repeated name wins) and its type.
    std::vector<::Data::Interfaces::IColumn*> columns(static_cast<std::size_t>(columnCount));
    std::vector<ValueType> valueTypes(static_cast<std::size_t>(columnCount));
    for (std::int16_t i = 0; i < columnCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        columns[at] = into.AddColumn(::Data::ToUtf8(result.column_name(i)).c_str());
        valueTypes[at] = static_cast<ValueType>(OdbcTypeToValueType(result.column_datatype(i)));
    }
    while (result.next()) {
        ::Data::Interfaces::IRow* row = into.AddRow();
        if (row == nullptr)
            throw std::runtime_error("Error while setting cell value");
        for (std::int16_t i = 0; i < columnCount; ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (columns[at] == nullptr || result.is_null(i))
                continue;
            const ::Data::Variant value = Cell(valueTypes[at], result, i);
            if (!row->SetValue(columns[at], &value, nullptr))
                throw std::runtime_error("Error while setting cell value");
        }
        row->SetModified(false);
    }
    return table;
}

::Data::Table ExecuteQuery(nanodbc::statement& statement) {
    nanodbc::result result = statement.execute(1, 0);
    ::Data::Table table = ResultToTable(result);
    result.drain();
    return table;
}

} // namespace ZR::Database::Helpers
