#include <ZR/Database/Odbc/Internal/OdbcTypes.h>

#include <ZR/Database/Helpers.h>

#include <Data/Structures/ValueType.h>

#include <array>

namespace ZR::Database {

namespace {

using ::Data::Structures::ValueType;

struct OdbcType {
    int Code;
    const char* Name;
    const char* Text;
    ValueType Type;
};

// -151 (SQL Server's user-defined types, geometry among them) and -155 (its
// datetimeoffset) have value types but no names.
constexpr std::array<OdbcType, 40> Types{{
    {0, "SQL_UNKNOWN_TYPE", "Unknown", ValueType::Unknown},
    {1, "SQL_CHAR", "Char", ValueType::String},
    {2, "SQL_NUMERIC", "Numeric", ValueType::Double},
    {3, "SQL_DECIMAL", "Decimal", ValueType::Double},
    {4, "SQL_INTEGER", "Integer", ValueType::Int32},
    {5, "SQL_SMALLINT", "SmallInt", ValueType::Int16},
    {6, "SQL_FLOAT", "Float", ValueType::Double},
    {7, "SQL_REAL", "Real", ValueType::Float},
    {8, "SQL_DOUBLE", "Double", ValueType::Double},
    {9, "SQL_DATETIME", "DateTime", ValueType::DateTime},
    {12, "SQL_VARCHAR", "Varchar", ValueType::String},
    {91, "SQL_TYPE_DATE", "TypeDate", ValueType::DateTime},
    {92, "SQL_TYPE_TIME", "TypeTime", ValueType::DateTime},
    {93, "SQL_TYPE_TIMESTAMP", "TypeTimestamp", ValueType::DateTime},
    {101, "SQL_INTERVAL_YEAR", "IntervalYear", ValueType::Int32},
    {102, "SQL_INTERVAL_MONTH", "IntervalMonth", ValueType::Int32},
    {103, "SQL_INTERVAL_DAY", "IntervalDay", ValueType::Int32},
    {104, "SQL_INTERVAL_HOUR", "IntervalHour", ValueType::Int32},
    {105, "SQL_INTERVAL_MINUTE", "IntervalMinute", ValueType::Int32},
    {106, "SQL_INTERVAL_SECOND", "IntervalSecond", ValueType::Int32},
    {107, "SQL_INTERVAL_YEAR_TO_MONTH", "IntervalYearToMonth", ValueType::Int32},
    {108, "SQL_INTERVAL_DAY_TO_HOUR", "IntervalDayToHour", ValueType::Int32},
    {109, "SQL_INTERVAL_DAY_TO_MINUTE", "IntervalDayToMinute", ValueType::Int32},
    {110, "SQL_INTERVAL_DAY_TO_SECOND", "IntervalDayToSecond", ValueType::Int32},
    {111, "SQL_INTERVAL_HOUR_TO_MINUTE", "IntervalHourToMinute", ValueType::Int32},
    {112, "SQL_INTERVAL_HOUR_TO_SECOND", "IntervalHourToSecond", ValueType::Int32},
    {113, "SQL_INTERVAL_MINUTE_TO_SECOND", "IntervalMinuteToSecond", ValueType::Int32},
    {-1, "SQL_LONGVARCHAR", "LongVarchar", ValueType::String},
    {-2, "SQL_BINARY", "Binary", ValueType::Array},
    {-3, "SQL_VARBINARY", "Varbinary", ValueType::Array},
    {-4, "SQL_LONGVARBINARY", "LongVarbinary", ValueType::Array},
    {-5, "SQL_BIGINT", "BigInt", ValueType::Int64},
    // Unsigned in SQL Server (0 to 255): a signed byte would turn 128 to 255 negative.
    {-6, "SQL_TINYINT", "TinyInt", ValueType::Byte},
    {-7, "SQL_BIT", "Bit", ValueType::Bool},
    {-8, "SQL_WCHAR", "WChar", ValueType::String},
    {-9, "SQL_WVARCHAR", "WVarchar", ValueType::String},
    {-10, "SQL_WLONGVARCHAR", "WLongVarchar", ValueType::String},
    {-11, "SQL_GUID", "Uuid", ValueType::Uuid},
    {-151, nullptr, nullptr, ValueType::Array},
    {-155, nullptr, nullptr, ValueType::DateTime},
}};

const OdbcType* Find(int code) {
    for (const OdbcType& type : Types)
        if (type.Code == code)
            return &type;
    return nullptr;
}

} // namespace

std::string OdbcTypeName(int code) {
    const OdbcType* type = Find(code);
    return type != nullptr && type->Name != nullptr ? type->Name : std::to_string(code);
}

std::string OdbcTypeText(int code) {
    const OdbcType* type = Find(code);
    return type != nullptr && type->Text != nullptr ? type->Text : std::to_string(code);
}

std::int32_t OdbcTypeToValueType(int code) {
    const OdbcType* type = Find(code);
    return static_cast<std::int32_t>(type != nullptr ? type->Type : ValueType::Unknown);
}

} // namespace ZR::Database

namespace ZR::Database::Helpers {
std::int32_t OdbcTypeToValueType(std::int32_t sqlType) { return ZR::Database::OdbcTypeToValueType(sqlType); }
} // namespace ZR::Database::Helpers
