/*
 * Reads a variant record as a type code, a kind and raw value bytes. The kind decides how the
 * bytes are understood: a counted reference or uncounted pointer holds an address, anything else
 * holds its content inline, so callers test the kind before they use an address. On top of this
 * lie text views, which borrow from the record or object they were taken from, and ExactNumber,
 * which lets numbers of different types be compared without rounding.
 */
#pragma once

// The record-level helpers that the variant's parts share (construction, numbers,
// borrowing, comparison, hashing). Private to the wrapper module.

#include <Data/Internal/NumberConversion.h>
#include <Data/Variant.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Data::VariantRecord {

using Structures::_VARIANT;
using Structures::MaxValueType;
using Structures::ValueType;

inline constexpr std::uint16_t ReferenceKind = static_cast<std::uint16_t>(Structures::ValueKind::Reference);
inline constexpr std::uint16_t PointerKind = static_cast<std::uint16_t>(Structures::ValueKind::Pointer);

inline constexpr const char* MustBeValueType = "Must be value type!";
inline constexpr const char* StringToPrimitive = "String cannot be converted to the primitive type!";
inline constexpr const char* InvalidValue = "Invalid value!";
inline constexpr const char* MustBeReference = "Must be reference type! Must implement Core::IObject interface!";
inline constexpr const char* MustBeStringJsonXml = "Must be string, json or xml!";
inline constexpr const char* CannotBeNull = "Cannot be nullptr!";
inline constexpr const char* Undefined =
    "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!";

[[noreturn]] inline void Fail(const char* message) { throw std::runtime_error(message); }

inline ValueType RecordType(const _VARIANT& v) noexcept { return static_cast<ValueType>(Structures::TypeOf(v)); }
inline std::uint16_t RecordKind(const _VARIANT& v) noexcept { return Structures::KindOf(v); }
inline const char* TypeName(const _VARIANT& v) noexcept { return Structures::ValueTypeName(Structures::TypeOf(v)); }

inline bool IsReference(const _VARIANT& v) noexcept { return RecordKind(v) == ReferenceKind; }
inline bool IsPointer(const _VARIANT& v) noexcept { return RecordKind(v) == PointerKind; }
// Defined by exclusion: any kind code other than Reference and Pointer counts as an inline value.
inline bool IsValueKind(const _VARIANT& v) noexcept { return !IsReference(v) && !IsPointer(v); }

// Types whose pointer, when the record holds one, is a Core::IObject.
inline bool IsObjectType(ValueType type) noexcept {
    // HeldObject, ListOf and IsComparable depend on this list. An object type left out of it would
    // have its uncounted pointers treated as plain addresses.
    switch (type) {
    case ValueType::IObject:
    case ValueType::Array:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::ErrorCode:
    case ValueType::ObjectList:
    case ValueType::StringList: return true;
    default: return false;
    }
}

inline void* AddressOf(const _VARIANT& v) noexcept { return Structures::HeldAddress(v); }

// Writes the address bytes and nothing else: type, kind and reference count are left to the
// caller.
inline void StoreAddress(_VARIANT& v, const void* address) noexcept { std::memcpy(v.Value, &address, sizeof address); }

// The object a record holds: any counted reference, or an uncounted pointer of an
// object type. A raw Pointer address is never treated as an object.
inline Core::IObject* HeldObject(const _VARIANT& v) noexcept {
    if (IsReference(v) || (IsPointer(v) && IsObjectType(RecordType(v))))
        return static_cast<Core::IObject*>(AddressOf(v));
    // Inline values and raw Pointer records end here, so callers need one null test for both no
    // object and an empty one.
    return nullptr;
}

inline bool IsEmptyReference(const _VARIANT& v) noexcept {
    // The kind test comes first because an inline zero also has zero bytes where an address would
    // be, yet it is a value and not empty.
    return (IsReference(v) || IsPointer(v)) && AddressOf(v) == nullptr;
}
inline bool IsSmallString(const _VARIANT& v) noexcept { return RecordType(v) == ValueType::String && IsValueKind(v); }

inline std::string_view SmallStringView(const _VARIANT& v) noexcept {
    const char* text = reinterpret_cast<const char*>(v.Value);
    // The length is bounded by the field, since text that fills all 16 bytes leaves no room for a
    // terminator. The view points into the record and must not outlive it or a change to its
    // bytes.
    return std::string_view(text, strnlen(text, sizeof v.Value));
}

template <class T>
inline T Read(const _VARIANT& v) noexcept {
    // A wider type would read past the value field, so it is stopped at compile time.
    static_assert(sizeof(T) <= sizeof(_VARIANT::Value));
    T value;
    // Copying bytes avoids the alignment and aliasing trouble of a pointer cast. A type narrower
    // than the stored value gets its first bytes.
    std::memcpy(&value, v.Value, sizeof value);
    return value;
}

inline void AddReferenceOf(const _VARIANT& v) noexcept {
    // Uncounted pointers are left alone, and so are inline values, whose bytes are no address. An
    // empty reference has nothing to count.
    if (IsReference(v))
        if (auto* object = static_cast<Core::IObject*>(AddressOf(v)))
            object->AddReference();
}

// Cast of a held object with the guarded pointer's cast message.
template <class X>
inline X* CastHeld(Core::IObject* object) {
    if (object == nullptr)
        Core::detail::ThrowNull(Core::TypeName<X>());
    // The cast result is borrowed: no reference is added for it.
    X* cast = dynamic_cast<X*>(object);
    if (cast == nullptr)
        Core::detail::ThrowCast(Core::TypeName<Core::IObject>(), " Implementation: ", Core::TypeName<X>());
    return cast;
}

// --- strings ---

// A string's text as UTF-8: a narrow buffer is viewed as it is, anything else is
// converted in place first.
inline std::string_view StringText(Interfaces::IString* string) {
    if (string == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    std::uint64_t length = string->GetLength();
    // One byte per character plus a terminator marks a narrow buffer: a length of 5 with a size of
    // 6 is viewed directly, while two-byte characters would need more and take the conversion
    // below.
    if (string->GetSize() == length + 1) {
        const char* data = static_cast<const char*>(string->GetData());
        return data != nullptr ? std::string_view(data, length) : std::string_view();
    }
    const char* text = string->GetUtf8();
    if (text == nullptr)
        return std::string_view();
    // The length is asked for again because the conversion can change it: a letter that was one
    // wide character may take two bytes in UTF-8.
    return std::string_view(text, string->GetLength());
}

template <class Document>
inline std::string_view DocumentText(Document* document) {
    if (document == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Document>());
    // A document without text throws as well, since StringText refuses a null string.
    return StringText(document->GetText());
}

inline Core::Ptr<Interfaces::IString> NewString(std::string_view text) {
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    // Creation reports through the pointer alone, so an empty one is turned into an exception
    // before it is used.
    if (string.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    // An empty view may carry a null data pointer, so the call is skipped and the string stays as
    // it was created.
    if (!text.empty())
        string->SetUtf8(text.data(), text.size());
    return string;
}

// Byte order over the shorter length, then the shorter text first.
inline int CompareBytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned, so those of non-ASCII UTF-8 sort after ASCII. With
    // nothing in common it is not called, as an empty view may have no data.
    int order = common != 0 ? std::memcmp(a.data(), b.data(), common) : 0;
    if (order != 0)
        return order < 0 ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    // One text is a prefix of the other here: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

inline std::string_view ErrorText(Core::IErrorCode* error) {
    // A missing error and a missing message both read as empty text, so callers can compare or
    // hash the result without a null test.
    if (error == nullptr || error->GetMessage() == nullptr)
        return std::string_view();
    return std::string_view(error->GetMessage(), error->GetLength());
}

template <class T>
inline std::string Decimal(T value) {
    // The longest 64-bit integer takes 20 characters, sign included, so it fits. No terminator is
    // written; the returned pointer marks the end.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// --- exact numeric values ---

using Magnitude = unsigned __int128;

using Data::Internal::Decimal128;

// A power of two, so the double is exact. It is the first value that no longer fits Magnitude,
// which is why the range tests reject equality too.
inline constexpr double TwoPow128 = 340282366920938463463374607431768211456.0;

// The mathematical value of a numeric record: an integer as sign and magnitude (128-bit
// values and Uuid included, Bool as 0 or 1), or a double (Float widened exactly).
struct ExactNumber {
    // Selects the valid part: Floating64 when set, otherwise Negative and Value.
    bool Floating = false;
    bool Negative = false; // never set for a zero magnitude
    Magnitude Value = 0;
    double Floating64 = 0.0;
};

inline ExactNumber FromSigned(std::int64_t value) noexcept {
    ExactNumber n;
    n.Negative = value < 0;
    const auto bits = static_cast<std::uint64_t>(value);
    // The magnitude is formed in 128 bits without negating the signed value, which would overflow
    // for the smallest one. For -5 the inverted bits are 4, plus 1 gives 5; for -2^63 the result
    // is 2^63.
    n.Value = n.Negative ? Magnitude(~bits) + 1 : Magnitude(bits);
    return n;
}

inline ExactNumber FromUnsigned(Magnitude value) noexcept {
    ExactNumber n;
    n.Value = value;
    return n;
}

inline Magnitude Read128(const _VARIANT& v) noexcept {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, v.Value, 8);
    std::memcpy(&high, v.Value + 8, 8);
    // The low half lies first in the record; the high half is widened before the shift, since
    // shifting a 64-bit value by 64 is undefined.
    return (Magnitude(high) << 64) | low;
}

inline ExactNumber ReadExact(const _VARIANT& v) noexcept {
    switch (RecordType(v)) {
    case ValueType::Int16: return FromSigned(Read<std::int16_t>(v));
    case ValueType::Int32: return FromSigned(Read<std::int32_t>(v));
    case ValueType::Int64: return FromSigned(Read<std::int64_t>(v));
    case ValueType::SByte: return FromSigned(Read<std::int8_t>(v));
    case ValueType::UInt16: return FromUnsigned(Read<std::uint16_t>(v));
    case ValueType::UInt32: return FromUnsigned(Read<std::uint32_t>(v));
    case ValueType::UInt64: return FromUnsigned(Read<std::uint64_t>(v));
    case ValueType::Byte: return FromUnsigned(Read<std::uint8_t>(v));
    case ValueType::Bool: return FromUnsigned(Read<std::int32_t>(v) != 0 ? 1 : 0);
    case ValueType::Int128: {
        const Magnitude bits = Read128(v);
        ExactNumber n;
        // The top bit is the sign, and inverting and adding 1 gives the magnitude. The smallest
        // value, -2^127, yields 2^127, which still fits.
        n.Negative = (bits >> 127) != 0;
        n.Value = n.Negative ? ~bits + 1 : bits;
        return n;
    }
    case ValueType::UInt128:
    case ValueType::Uuid: return FromUnsigned(Read128(v));
    case ValueType::Double:
    case ValueType::Float: {
        ExactNumber n;
        n.Floating = true;
        n.Floating64 = RecordType(v) == ValueType::Double ? Read<double>(v) : static_cast<double>(Read<float>(v));
        return n;
    }
    // A record without a number reads as integer 0, so callers have to test for a numeric type
    // beforehand.
    default: return ExactNumber{};
    }
}

inline bool IsNaN(const ExactNumber& n) noexcept { return n.Floating && std::isnan(n.Floating64); }

// The integer part of a finite double below 2^128 in magnitude, exactly.
inline ExactNumber IntegerPart(double value) noexcept {
    const double whole = std::trunc(value);
    ExactNumber n;
    // Testing the truncated value keeps zero unsigned: -0.7 truncates to -0.0, which is not below
    // 0.0, so Negative stays false.
    n.Negative = whole < 0.0;
    n.Value = static_cast<Magnitude>(std::fabs(whole));
    return n;
}

// The list a list-typed record holds; null for other types and empty records.
inline Interfaces::IObjectList* ListOf(const _VARIANT& v) {
    // Needed on top of HeldObject, which accepts a counted reference whatever its type code.
    if (!IsObjectType(RecordType(v)))
        return nullptr;
    Core::IObject* held = HeldObject(v);
    // An object that does not implement the list interface makes CastHeld throw; null stands for
    // no object at all.
    return held != nullptr ? CastHeld<Interfaces::IObjectList>(held) : nullptr;
}

} // namespace Data::VariantRecord
