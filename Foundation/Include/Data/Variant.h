#pragma once

#include <Core/ErrorCode.h>
#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/ValueType.h>
#include <Data/Structures/Variant.h>
#include <Data/XmlDocument.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Data {

// 128-bit integers as their two 64-bit halves, the way the value area stores them.
struct Int128 {
    std::uint64_t Low = 0;
    std::int64_t High = 0;
    friend bool operator==(const Int128&, const Int128&) = default;
};

struct UInt128 {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
    friend bool operator==(const UInt128&, const UInt128&) = default;
};

// The numeric group: the integers, Double, Float, Bool and Uuid, all held inline.
constexpr bool IsNumericValueType(std::uint16_t code) noexcept {
    return (code >= static_cast<std::uint16_t>(Structures::ValueType::Int16) &&
            code <= static_cast<std::uint16_t>(Structures::ValueType::Bool)) ||
           code == static_cast<std::uint16_t>(Structures::ValueType::Uuid);
}

constexpr bool IsNumericValueType(Structures::ValueType type) noexcept {
    return IsNumericValueType(static_cast<std::uint16_t>(type));
}

namespace detail {

template <class T>
inline constexpr bool IsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
                                    std::is_same_v<T, char32_t>;

// Arithmetic types a Variant stores as a number (characters are text, not numbers).
template <class T>
inline constexpr bool IsVariantNumber = std::is_arithmetic_v<T> && !IsCharacter<T> && !std::is_same_v<T, long double>;

template <class T>
constexpr Structures::ValueType NumberType() {
    using Structures::ValueType;
    if constexpr (std::is_same_v<T, bool>)
        return ValueType::Bool;
    else if constexpr (std::is_same_v<T, float>)
        return ValueType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return ValueType::Double;
    else if constexpr (sizeof(T) == 1)
        return std::is_signed_v<T> ? ValueType::SByte : ValueType::Byte;
    else if constexpr (sizeof(T) == 2)
        return std::is_signed_v<T> ? ValueType::Int16 : ValueType::UInt16;
    else if constexpr (sizeof(T) == 4)
        return std::is_signed_v<T> ? ValueType::Int32 : ValueType::UInt32;
    else {
        static_assert(sizeof(T) == 8, "no value type for this integer width");
        return std::is_signed_v<T> ? ValueType::Int64 : ValueType::UInt64;
    }
}

// Type code of an object held through a pointer of static type T; IObject itself
// is probed at run time.
template <class T>
constexpr Structures::ValueType StaticReferenceType() {
    using Structures::ValueType;
    if constexpr (std::is_base_of_v<Interfaces::IString, T>)
        return ValueType::String;
    else if constexpr (std::is_base_of_v<Interfaces::IArray, T>)
        return ValueType::Array;
    else if constexpr (std::is_base_of_v<Interfaces::IJsonDocument, T>)
        return ValueType::JsonDocument;
    else if constexpr (std::is_base_of_v<Interfaces::IXmlDocument, T>)
        return ValueType::XmlDocument;
    else if constexpr (std::is_base_of_v<Interfaces::IDateTime, T>)
        return ValueType::DateTime;
    else if constexpr (std::is_base_of_v<Core::IErrorCode, T>)
        return ValueType::ErrorCode;
    else if constexpr (std::is_base_of_v<Interfaces::IObjectList, T>)
        return ValueType::ObjectList;
    else
        return ValueType::IObject;
}

} // namespace detail

// The value type over the tagged record _VARIANT. Its only state is the record, so a
// Variant can be passed wherever a _VARIANT is read or filled. It owns the one
// reference of a reference-kind record. Getters named Get* borrow, To* return their
// own reference. Every misuse throws std::runtime_error.
class Table;

class Variant : public Structures::_VARIANT {
public:
    // Null, value kind, zero value area.
    Variant() noexcept;

    // Copies a record; a reference-kind record gets one added reference.
    explicit Variant(const Structures::_VARIANT* record);

    template <class T, std::enable_if_t<detail::IsVariantNumber<T>, int> = 0>
    Variant(T value) noexcept : Variant() {
        if constexpr (std::is_same_v<T, bool>) {
            std::int32_t stored = value ? 1 : 0;
            SetValue(Structures::ValueType::Bool, &stored, sizeof stored);
        } else {
            SetValue(detail::NumberType<T>(), &value, sizeof value);
        }
    }

    Variant(const Int128& value) noexcept;
    Variant(const UInt128& value) noexcept;
    Variant(const Structures::_UUID& value) noexcept;

    // Reference to an object, typed by the pointer's interface (an IObject is probed);
    // a null object gives an empty reference of that type.
    template <class T, std::enable_if_t<std::is_base_of_v<Core::IObject, T>, int> = 0>
    explicit Variant(const Core::Ptr<T>& object) : Variant() {
        T* raw = object.GetRaw();
        if constexpr (std::is_same_v<T, Core::IObject>)
            SetReference(DetectReferenceType(raw), raw);
        else
            SetReference(detail::StaticReferenceType<T>(), static_cast<Core::IObject*>(raw));
    }

    // Copies are on every path that moves values around; the inline part keeps
    // value records free of calls.
    Variant(const Variant& other) noexcept : Structures::_VARIANT(other) {
        if (IsCountedReference())
            AddHeldReference();
    }
    // Takes the record over; the source becomes Null.
    Variant(Variant&& other) noexcept;
    ~Variant() {
        if (IsCountedReference())
            ReleaseReference();
    }

    Variant& operator=(const Variant& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;
    Variant& operator=(const Structures::_VARIANT* record);
    void Assign(const Variant& other) noexcept { *this = other; }
    void Assign(const Structures::_VARIANT* record) { *this = record; }

    // Writes the record into a caller's empty _VARIANT with one added reference.
    void CopyTo(Structures::_VARIANT* out) const;

    static Variant FromString(std::string_view text);
    static Variant FromObject(const Core::Ptr<Core::IObject>& object);
    static Variant FromErrorCode(const Core::Ptr<Core::IErrorCode>& error);
    static Structures::ValueType DetectReferenceType(Core::IObject* object);

    Structures::ValueType GetType() const noexcept { return static_cast<Structures::ValueType>(Structures::TypeOf(*this)); }
    Structures::ValueKind GetKind() const noexcept { return static_cast<Structures::ValueKind>(Structures::KindOf(*this)); }
    bool IsNumeric() const noexcept { return IsNumericValueType(Structures::TypeOf(*this)); }
    bool IsDateTime() const noexcept { return GetType() == Structures::ValueType::DateTime; }

    // Numbers
    std::uint8_t ToByte() const;
    std::int8_t ToSByte() const { return static_cast<std::int8_t>(ToByte()); }
    std::int16_t ToInt16() const;
    std::uint16_t ToUInt16() const { return static_cast<std::uint16_t>(ToInt16()); }
    std::int32_t ToInt32() const;
    std::uint32_t ToUInt32() const;
    std::int64_t ToInt64() const;
    std::uint64_t ToUInt64() const;
    Int128 ToInt128() const;
    UInt128 ToUInt128() const;
    // A numeric value as a 128-bit pair: 128-bit values and Uuid as stored, the
    // others widened into the low half (Double and Float truncated), high half 0.
    UInt128 GetBytes16() const;
    float ToFloat() const;
    double ToDouble() const;
    bool ToBool() const;

    // Borrowed objects: valid while this Variant holds them.
    Core::IObject* GetObject() const;
    Interfaces::IString* GetStringInterface() const;
    Interfaces::IDateTime* GetDateTime() const;
    Interfaces::IJsonDocument* GetJsonDocument() const;
    Interfaces::IXmlDocument* GetXmlDocument() const;
    Core::IErrorCode* GetErrorCode() const;

    // Objects with their own reference.
    Core::Ptr<Core::IObject> ToObject() const;
    Array ToArray() const;
    // The table held: Null or an empty reference give a new empty table; an inline
    // value or a non-empty uncounted pointer throw.
    Table ToTable() const;
    ObjectList ToObjectList() const;
    Core::ErrorCode ToErrorCode() const;
    JsonDocument ToJsonDocument() const;
    XmlDocument ToXmlDocument() const;
    Core::Ptr<Interfaces::IString> ToStringInterface() const;
    Core::Ptr<Interfaces::IString> ToStringInterfaceOrNull() const;
    // As ToStringInterfaceOrNull, but an uncounted String pointer is refused.
    Core::Ptr<Interfaces::IString> GetIString() const;

    // Text
    std::string_view as_string_view() const;
    std::string GetString() const;
    operator std::string_view() const { return as_string_view(); }
    operator std::string() const { return GetString(); }
    std::string ToString() const;

    // Raw access
    std::size_t size() const;
    std::size_t Size() const { return size(); }
    const void* data() const;

    // Comparison and hashing. Numbers (Bool as 0 or 1, Uuid as an unsigned 128-bit
    // number) compare by their mathematical value from either side; a NaN orders after
    // everything and equals nothing. For the other kinds the right operand's type
    // decides how both values are read. Strings compare without regard to ASCII case
    // unless asked otherwise. Values that are equal hash equal.
    bool IsComparable(const Variant& other) const noexcept;
    bool operator==(const Variant& other) const;
    int Compare(const Variant& other, bool caseSensitive = false) const;
    std::uint64_t Hash() const;

private:
    void SetValue(Structures::ValueType type, const void* value, std::size_t size) noexcept;
    // Stores an object pointer as reference kind and adds one reference.
    void SetReference(Structures::ValueType type, Core::IObject* object) noexcept;
    bool IsCountedReference() const noexcept {
        return Structures::KindOf(*this) == static_cast<std::uint16_t>(Structures::ValueKind::Reference);
    }
    void AddHeldReference() const noexcept;
    void ReleaseReference() noexcept;
};

} // namespace Data

template <>
struct std::hash<Data::Variant> {
    std::size_t operator()(const Data::Variant& value) const { return static_cast<std::size_t>(value.Hash()); }
};
