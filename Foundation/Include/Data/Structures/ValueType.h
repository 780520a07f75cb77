#pragma once

#include <cstdint>

namespace Data::Structures {

// Type codes of the tagged value; codes above Reserved mark an uninitialised record.
enum class ValueType : std::uint16_t {
    Unknown = 0,
    Invalid = 1,
    Null = 2,
    Int16 = 3,
    Int32 = 4,
    Int64 = 5,
    Int128 = 6,
    UInt16 = 7,
    UInt32 = 8,
    UInt64 = 9,
    UInt128 = 10,
    Byte = 11,
    SByte = 12,
    Double = 13,
    Float = 14,
    Bool = 15,
    Pointer = 16,
    IObject = 17,
    Array = 18,
    String = 19,
    DateTime = 20,
    JsonDocument = 21,
    XmlDocument = 22,
    Uuid = 23,
    ErrorCode = 24,
    ObjectList = 25,
    StringList = 26,
    Reserved = 27,
};

// How the value area is held: inline, as a counted reference, or as an uncounted pointer.
enum class ValueKind : std::uint16_t {
    Value = 0,
    Reference = 1,
    Pointer = 2,
};

inline constexpr std::uint16_t MaxValueType = static_cast<std::uint16_t>(ValueType::Reserved);

// Enumerator name as messages print it; the empty text for codes beyond Reserved.
inline const char* ValueTypeName(std::uint32_t code) noexcept {
    static constexpr const char* names[] = {
        "Unknown", "Invalid", "Null",   "Int16",    "Int32",        "Int64",       "Int128",
        "UInt16",  "UInt32",  "UInt64", "UInt128",  "Byte",         "SByte",       "Double",
        "Float",   "Bool",    "Pointer", "IObject", "Array",        "String",      "DateTime",
        "JsonDocument", "XmlDocument", "Uuid", "ErrorCode", "ObjectList", "StringList", "Reserved",
    };
    return code <= MaxValueType ? names[code] : "";
}

// Integer types of at most 64 bits, by signedness. The 128-bit types are apart
// (IsWideIntegerType): they do not fit a 64-bit integer.
constexpr bool IsSignedIntegerType(ValueType type) noexcept {
    return type == ValueType::Int16 || type == ValueType::Int32 || type == ValueType::Int64 || type == ValueType::SByte;
}

constexpr bool IsUnsignedIntegerType(ValueType type) noexcept {
    return type == ValueType::UInt16 || type == ValueType::UInt32 || type == ValueType::UInt64 ||
           type == ValueType::Byte;
}

constexpr bool IsIntegerType(ValueType type) noexcept {
    return IsSignedIntegerType(type) || IsUnsignedIntegerType(type);
}

constexpr bool IsWideIntegerType(ValueType type) noexcept {
    return type == ValueType::Int128 || type == ValueType::UInt128;
}

// Every integer type, the 128-bit ones too (codes 3 to 12).
constexpr bool IsAnyIntegerType(ValueType type) noexcept { return IsIntegerType(type) || IsWideIntegerType(type); }

// The types whose value reads as an integer: every integer type and Uuid (codes 3 to 12
// and 23), whose 16 bytes are a 128-bit integer.
constexpr bool IsIntegerOrUuidType(ValueType type) noexcept {
    return IsAnyIntegerType(type) || type == ValueType::Uuid;
}

} // namespace Data::Structures
