#include <Data/Variant.h>

#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Internal/NumberConversion.h>
#include <Data/Table.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <typeinfo>

namespace Data {

namespace {

using Structures::_VARIANT;
using Structures::MaxValueType;
using Structures::ValueType;

constexpr std::uint16_t ReferenceKind = static_cast<std::uint16_t>(Structures::ValueKind::Reference);
constexpr std::uint16_t PointerKind = static_cast<std::uint16_t>(Structures::ValueKind::Pointer);

constexpr const char* MustBeValueType = "Must be value type!";
constexpr const char* StringToPrimitive = "String cannot be converted to the primitive type!";
constexpr const char* InvalidValue = "Invalid value!";
constexpr const char* MustBeReference = "Must be reference type! Must implement Core::IObject interface!";
constexpr const char* MustBeStringJsonXml = "Must be string, json or xml!";
constexpr const char* CannotBeNull = "Cannot be nullptr!";
constexpr const char* Undefined =
    "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!";

[[noreturn]] void Fail(const char* message) { throw std::runtime_error(message); }

ValueType RecordType(const _VARIANT& v) noexcept { return static_cast<ValueType>(Structures::TypeOf(v)); }
std::uint16_t RecordKind(const _VARIANT& v) noexcept { return Structures::KindOf(v); }
const char* TypeName(const _VARIANT& v) noexcept { return Structures::ValueTypeName(Structures::TypeOf(v)); }

bool IsReference(const _VARIANT& v) noexcept { return RecordKind(v) == ReferenceKind; }
bool IsPointer(const _VARIANT& v) noexcept { return RecordKind(v) == PointerKind; }
bool IsValueKind(const _VARIANT& v) noexcept { return !IsReference(v) && !IsPointer(v); }

// Types whose pointer, when the record holds one, is a Core::IObject.
bool IsObjectType(ValueType type) noexcept {
    switch (type) {
    case ValueType::IObject:
    case ValueType::Array:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::ErrorCode:
    case ValueType::ObjectList:
    case ValueType::StringList:
        return true;
    default:
        return false;
    }
}

void* AddressOf(const _VARIANT& v) noexcept { return Structures::HeldAddress(v); }

void StoreAddress(_VARIANT& v, const void* address) noexcept { std::memcpy(v.Value, &address, sizeof address); }

// The object a record holds: any counted reference, or an uncounted pointer of an
// object type. A raw Pointer address is never treated as an object.
Core::IObject* HeldObject(const _VARIANT& v) noexcept {
    if (IsReference(v) || (IsPointer(v) && IsObjectType(RecordType(v))))
        return static_cast<Core::IObject*>(AddressOf(v));
    return nullptr;
}

bool IsEmptyReference(const _VARIANT& v) noexcept { return (IsReference(v) || IsPointer(v)) && AddressOf(v) == nullptr; }
bool IsSmallString(const _VARIANT& v) noexcept { return RecordType(v) == ValueType::String && IsValueKind(v); }

std::string_view SmallStringView(const _VARIANT& v) noexcept {
    const char* text = reinterpret_cast<const char*>(v.Value);
    return std::string_view(text, strnlen(text, sizeof v.Value));
}

template <class T>
T Read(const _VARIANT& v) noexcept {
    static_assert(sizeof(T) <= sizeof(_VARIANT::Value));
    T value;
    std::memcpy(&value, v.Value, sizeof value);
    return value;
}

void AddReferenceOf(const _VARIANT& v) noexcept {
    if (IsReference(v))
        if (auto* object = static_cast<Core::IObject*>(AddressOf(v)))
            object->AddReference();
}

// Cast of a held object with the guarded pointer's cast message.
template <class X>
X* CastHeld(Core::IObject* object) {
    if (object == nullptr)
        Core::detail::ThrowNull(Core::TypeName<X>());
    X* cast = dynamic_cast<X*>(object);
    if (cast == nullptr)
        Core::detail::ThrowCast(Core::TypeName<Core::IObject>(), " Implementation: ", Core::TypeName<X>());
    return cast;
}

// --- numbers ---

using Internal::NarrowToFloat;
using Internal::TruncateSaturatingToInt64;
using Internal::TruncateSaturatingToUInt64;

// The content of a numeric record; 128-bit values and Uuid by their low 64 bits.
struct Number {
    enum Kind { SignedInteger, UnsignedInteger, FloatingPoint };
    Kind Class = SignedInteger;
    std::int64_t Signed = 0;
    std::uint64_t Unsigned = 0;
    double Floating = 0.0;
};

Number ReadNumber(const _VARIANT& v) noexcept {
    Number n;
    switch (RecordType(v)) {
    case ValueType::Int16: n.Signed = Read<std::int16_t>(v); break;
    case ValueType::Int32: n.Signed = Read<std::int32_t>(v); break;
    case ValueType::Int64:
    case ValueType::Int128: n.Signed = Read<std::int64_t>(v); break;
    case ValueType::SByte: n.Signed = Read<std::int8_t>(v); break;
    case ValueType::UInt16: n.Class = Number::UnsignedInteger; n.Unsigned = Read<std::uint16_t>(v); break;
    case ValueType::UInt32: n.Class = Number::UnsignedInteger; n.Unsigned = Read<std::uint32_t>(v); break;
    case ValueType::UInt64:
    case ValueType::UInt128:
    case ValueType::Uuid: n.Class = Number::UnsignedInteger; n.Unsigned = Read<std::uint64_t>(v); break;
    case ValueType::Byte: n.Class = Number::UnsignedInteger; n.Unsigned = Read<std::uint8_t>(v); break;
    case ValueType::Bool: n.Class = Number::UnsignedInteger; n.Unsigned = Read<std::int32_t>(v) != 0 ? 1 : 0; break;
    case ValueType::Double: n.Class = Number::FloatingPoint; n.Floating = Read<double>(v); break;
    case ValueType::Float: n.Class = Number::FloatingPoint; n.Floating = Read<float>(v); break;
    default: break;
    }
    return n;
}

std::int64_t AsInt64(const Number& n) noexcept {
    switch (n.Class) {
    case Number::SignedInteger: return n.Signed;
    case Number::UnsignedInteger: return static_cast<std::int64_t>(n.Unsigned);
    default: return TruncateSaturatingToInt64(n.Floating);
    }
}

std::uint64_t AsUInt64(const Number& n) noexcept {
    switch (n.Class) {
    case Number::SignedInteger: return static_cast<std::uint64_t>(n.Signed);
    case Number::UnsignedInteger: return n.Unsigned;
    default: return TruncateSaturatingToUInt64(n.Floating);
    }
}

double AsDouble(const Number& n) noexcept {
    switch (n.Class) {
    case Number::SignedInteger: return static_cast<double>(n.Signed);
    case Number::UnsignedInteger: return static_cast<double>(n.Unsigned);
    default: return n.Floating;
    }
}

// Errors of the numeric getters for records that hold no number.
void CheckNotString(const _VARIANT& v) {
    if (RecordType(v) == ValueType::String)
        Fail(IsValueKind(v) ? StringToPrimitive : MustBeValueType);
    if (!IsValueKind(v))
        Fail(MustBeValueType);
}

// Integer getters: numbers converted, other value kinds read at their own width.
template <class R>
R ToInteger(const _VARIANT& v) {
    if (IsNumericValueType(RecordType(v))) {
        Number n = ReadNumber(v);
        if constexpr (std::is_same_v<R, std::uint64_t>)
            return AsUInt64(n);
        else
            return static_cast<R>(AsInt64(n));
    }
    CheckNotString(v);
    return Read<R>(v);
}

// The 16 bytes of a 128-bit record, or a number widened with a zero high half.
template <class R>
R ToWide(const _VARIANT& v) {
    if (!IsValueKind(v))
        Fail(MustBeValueType);
    ValueType type = RecordType(v);
    R result;
    if (type == ValueType::Int128 || type == ValueType::UInt128 || type == ValueType::Uuid) {
        result.Low = Read<std::uint64_t>(v);
        std::memcpy(&result.High, v.Value + 8, sizeof result.High);
        return result;
    }
    if (!IsNumericValueType(type))
        Fail(InvalidValue);
    Number n = ReadNumber(v);
    if constexpr (std::is_same_v<R, UInt128>)
        result.Low = AsUInt64(n);
    else
        result.Low = static_cast<std::uint64_t>(AsInt64(n));
    return result;
}

// --- strings ---

// A string's text as UTF-8: a narrow buffer is viewed as it is, anything else is
// converted in place first.
std::string_view StringText(Interfaces::IString* string) {
    if (string == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    std::uint64_t length = string->GetLength();
    if (string->GetSize() == length + 1) {
        const char* data = static_cast<const char*>(string->GetData());
        return data != nullptr ? std::string_view(data, length) : std::string_view();
    }
    const char* text = string->GetUtf8();
    if (text == nullptr)
        return std::string_view();
    return std::string_view(text, string->GetLength());
}

template <class Document>
std::string_view DocumentText(Document* document) {
    if (document == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Document>());
    return StringText(document->GetText());
}

Core::Ptr<Interfaces::IString> NewString(std::string_view text) {
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (string.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    if (!text.empty())
        string->SetUtf8(text.data(), text.size());
    return string;
}

// Byte order over the shorter length, then the shorter text first.
int CompareBytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    int order = common != 0 ? std::memcmp(a.data(), b.data(), common) : 0;
    if (order != 0)
        return order < 0 ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string_view ErrorText(Core::IErrorCode* error) {
    if (error == nullptr || error->GetMessage() == nullptr)
        return std::string_view();
    return std::string_view(error->GetMessage(), error->GetLength());
}

template <class T>
std::string Decimal(T value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// --- exact numeric values ---

using Magnitude = unsigned __int128;

constexpr double TwoPow128 = 340282366920938463463374607431768211456.0;

// The mathematical value of a numeric record: an integer as sign and magnitude (128-bit
// values and Uuid included, Bool as 0 or 1), or a double (Float widened exactly).
struct ExactNumber {
    bool Floating = false;
    bool Negative = false; // never set for a zero magnitude
    Magnitude Value = 0;
    double Floating64 = 0.0;
};

ExactNumber FromSigned(std::int64_t value) noexcept {
    ExactNumber n;
    n.Negative = value < 0;
    const auto bits = static_cast<std::uint64_t>(value);
    n.Value = n.Negative ? Magnitude(~bits) + 1 : Magnitude(bits);
    return n;
}

ExactNumber FromUnsigned(Magnitude value) noexcept {
    ExactNumber n;
    n.Value = value;
    return n;
}

Magnitude Read128(const _VARIANT& v) noexcept {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, v.Value, 8);
    std::memcpy(&high, v.Value + 8, 8);
    return (Magnitude(high) << 64) | low;
}

ExactNumber ReadExact(const _VARIANT& v) noexcept {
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
    default: return ExactNumber{};
    }
}

int CompareIntegers(const ExactNumber& a, const ExactNumber& b) noexcept {
    if (a.Negative != b.Negative)
        return a.Negative ? -1 : 1;
    if (a.Value == b.Value)
        return 0;
    const int byMagnitude = a.Value < b.Value ? -1 : 1;
    return a.Negative ? -byMagnitude : byMagnitude;
}

// The integer part of a finite double below 2^128 in magnitude, exactly.
ExactNumber IntegerPart(double value) noexcept {
    const double whole = std::trunc(value);
    ExactNumber n;
    n.Negative = whole < 0.0;
    n.Value = static_cast<Magnitude>(std::fabs(whole));
    return n;
}

// An integer against a double that is not NaN.
int CompareIntegerWithDouble(const ExactNumber& integer, double value) noexcept {
    if (value >= TwoPow128)
        return -1;
    if (value <= -TwoPow128)
        return 1;
    const int byWhole = CompareIntegers(integer, IntegerPart(value));
    if (byWhole != 0)
        return byWhole;
    const double fraction = value - std::trunc(value);
    return fraction > 0.0 ? -1 : (fraction < 0.0 ? 1 : 0);
}

// Order by mathematical value; a NaN on either side orders after (1).
int CompareExact(const ExactNumber& a, const ExactNumber& b) noexcept {
    if (a.Floating && b.Floating) {
        if (a.Floating64 == b.Floating64)
            return 0;
        return a.Floating64 < b.Floating64 ? -1 : 1;
    }
    if (a.Floating) {
        if (std::isnan(a.Floating64))
            return 1;
        return -CompareIntegerWithDouble(b, a.Floating64);
    }
    if (b.Floating) {
        if (std::isnan(b.Floating64))
            return 1;
        return CompareIntegerWithDouble(a, b.Floating64);
    }
    return CompareIntegers(a, b);
}

bool IsNaN(const ExactNumber& n) noexcept { return n.Floating && std::isnan(n.Floating64); }

// --- hashing ---

constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t FnvPrime = 0x100000001b3ull;

std::uint64_t Fnv1a(const unsigned char* bytes, std::size_t count) noexcept {
    std::uint64_t hash = FnvOffsetBasis;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= FnvPrime;
    }
    return hash;
}

std::uint64_t Fnv1a(std::uint64_t value) noexcept {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return Fnv1a(bytes, sizeof bytes);
}

std::uint64_t Fnv1aLowered(std::string_view text) noexcept {
    std::uint64_t hash = FnvOffsetBasis;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        hash ^= byte;
        hash *= FnvPrime;
    }
    return hash;
}

std::uint64_t Combine(std::uint64_t seed, std::uint64_t hash) noexcept {
    return seed ^ (hash + 0x9E3779B900000000ull + (seed << 6) + (seed >> 2));
}

// Numbers that are equal hash equal: integral values (whatever their type) by their
// integer, as 64 bits when they fit and as two halves otherwise; other doubles by
// their bits.
std::uint64_t HashExact(const ExactNumber& n) noexcept {
    ExactNumber integer = n;
    if (n.Floating) {
        const double value = n.Floating64;
        if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) >= TwoPow128) {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return Combine(0, Fnv1a(bits));
        }
        integer = IntegerPart(value); // -0.0 is 0
    }
    constexpr Magnitude SignedLimit = Magnitude(1) << 63;
    if (integer.Negative ? integer.Value <= SignedLimit : integer.Value < SignedLimit) {
        const std::uint64_t bits = integer.Negative ? ~static_cast<std::uint64_t>(integer.Value) + 1
                                                    : static_cast<std::uint64_t>(integer.Value);
        return Combine(0, Fnv1a(bits));
    }
    const Magnitude bits = integer.Negative ? ~integer.Value + 1 : integer.Value;
    const std::uint64_t seed = Combine(0, Fnv1a(static_cast<std::uint64_t>(bits >> 64)));
    return Combine(seed, Fnv1a(static_cast<std::uint64_t>(bits)));
}

} // namespace

// --- construction and lifetime ---

Variant::Variant() noexcept : Structures::_VARIANT{} {
    TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
}

Variant::Variant(const Structures::_VARIANT* record) : Variant() { *this = record; }

Variant::Variant(const Int128& value) noexcept : Variant() {
    unsigned char bytes[16];
    std::memcpy(bytes, &value.Low, 8);
    std::memcpy(bytes + 8, &value.High, 8);
    SetValue(ValueType::Int128, bytes, sizeof bytes);
}

Variant::Variant(const UInt128& value) noexcept : Variant() {
    unsigned char bytes[16];
    std::memcpy(bytes, &value.Low, 8);
    std::memcpy(bytes + 8, &value.High, 8);
    SetValue(ValueType::UInt128, bytes, sizeof bytes);
}

Variant::Variant(const Structures::_UUID& value) noexcept : Variant() {
    SetValue(ValueType::Uuid, &value, sizeof value);
}


Variant::Variant(Variant&& other) noexcept : Structures::_VARIANT(other) {
    static_cast<Structures::_VARIANT&>(other) = Variant::_VARIANT{};
    other.TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
}

void Variant::AddHeldReference() const noexcept { AddReferenceOf(*this); }

Variant& Variant::operator=(const Variant& other) noexcept {
    // Add before release: assigning a Variant to itself keeps the object alive.
    Structures::_VARIANT incoming = other;
    AddReferenceOf(incoming);
    ReleaseReference();
    static_cast<Structures::_VARIANT&>(*this) = incoming;
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        ReleaseReference();
        static_cast<Structures::_VARIANT&>(*this) = other;
        static_cast<Structures::_VARIANT&>(other) = Structures::_VARIANT{};
        other.TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
    }
    return *this;
}

Variant& Variant::operator=(const Structures::_VARIANT* record) {
    if (record == nullptr)
        Fail(CannotBeNull);
    if (Structures::TypeOf(*record) > MaxValueType)
        Fail(Undefined);
    Structures::_VARIANT incoming = *record;
    AddReferenceOf(incoming);
    ReleaseReference();
    static_cast<Structures::_VARIANT&>(*this) = incoming;
    return *this;
}

void Variant::CopyTo(Structures::_VARIANT* out) const {
    if (out == nullptr)
        Fail(CannotBeNull);
    *out = *this;
    AddReferenceOf(*out);
}

void Variant::SetValue(ValueType type, const void* value, std::size_t size) noexcept {
    ReleaseReference();
    std::memset(Value, 0, sizeof Value);
    if (size != 0)
        std::memcpy(Value, value, size < sizeof Value ? size : sizeof Value);
    TypeAndKind = Structures::MakeTypeAndKind(type, Structures::ValueKind::Value);
    Reserved = 0;
}

void Variant::SetReference(ValueType type, Core::IObject* object) noexcept {
    ReleaseReference();
    std::memset(Value, 0, sizeof Value);
    StoreAddress(*this, object);
    TypeAndKind = Structures::MakeTypeAndKind(type, Structures::ValueKind::Reference);
    Reserved = 0;
    if (object != nullptr)
        object->AddReference();
}

void Variant::ReleaseReference() noexcept {
    if (!IsReference(*this))
        return;
    auto* object = static_cast<Core::IObject*>(AddressOf(*this));
    StoreAddress(*this, nullptr);
    if (object != nullptr)
        object->Release();
}

Variant Variant::FromString(std::string_view text) {
    Variant result;
    if (text.size() < sizeof result.Value && text.find('\0') == std::string_view::npos) {
        result.SetValue(ValueType::String, text.data(), text.size());
        return result;
    }
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    result.SetReference(ValueType::String, string.GetRaw());
    return result;
}

Variant Variant::FromObject(const Core::Ptr<Core::IObject>& object) {
    Variant result;
    result.SetReference(DetectReferenceType(object.GetRaw()), object.GetRaw());
    return result;
}

Variant Variant::FromErrorCode(const Core::Ptr<Core::IErrorCode>& error) {
    Variant result;
    result.SetReference(ValueType::ErrorCode, error.GetRaw());
    return result;
}

ValueType Variant::DetectReferenceType(Core::IObject* object) {
    if (object == nullptr)
        return ValueType::IObject;
    if (dynamic_cast<Interfaces::IString*>(object))
        return ValueType::String;
    if (dynamic_cast<Interfaces::IArray*>(object))
        return ValueType::Array;
    if (dynamic_cast<Interfaces::IJsonDocument*>(object))
        return ValueType::JsonDocument;
    if (dynamic_cast<Interfaces::IXmlDocument*>(object))
        return ValueType::XmlDocument;
    if (dynamic_cast<Interfaces::IDateTime*>(object))
        return ValueType::DateTime;
    if (dynamic_cast<Core::IErrorCode*>(object))
        return ValueType::ErrorCode;
    if (dynamic_cast<Interfaces::IObjectList*>(object))
        return ValueType::ObjectList;
    return ValueType::IObject;
}

// --- numbers ---

std::uint8_t Variant::ToByte() const { return ToInteger<std::uint8_t>(*this); }
std::int16_t Variant::ToInt16() const { return ToInteger<std::int16_t>(*this); }
std::int32_t Variant::ToInt32() const { return ToInteger<std::int32_t>(*this); }
std::uint32_t Variant::ToUInt32() const { return ToInteger<std::uint32_t>(*this); }
std::int64_t Variant::ToInt64() const { return ToInteger<std::int64_t>(*this); }
std::uint64_t Variant::ToUInt64() const { return ToInteger<std::uint64_t>(*this); }
Int128 Variant::ToInt128() const { return ToWide<Int128>(*this); }
UInt128 Variant::ToUInt128() const { return ToWide<UInt128>(*this); }

UInt128 Variant::GetBytes16() const {
    // The signed widening: a negative Int32 fills the low half only.
    Int128 wide = ToWide<Int128>(*this);
    return UInt128{wide.Low, static_cast<std::uint64_t>(wide.High)};
}

double Variant::ToDouble() const {
    if (IsNumericValueType(GetType()))
        return AsDouble(ReadNumber(*this));
    CheckNotString(*this);
    Fail(InvalidValue);
}

float Variant::ToFloat() const {
    if (IsNumericValueType(GetType())) {
        Number n = ReadNumber(*this);
        switch (n.Class) {
        case Number::SignedInteger: return static_cast<float>(n.Signed);
        case Number::UnsignedInteger: return static_cast<float>(n.Unsigned);
        default: return GetType() == ValueType::Float ? Read<float>(*this) : NarrowToFloat(n.Floating);
        }
    }
    CheckNotString(*this);
    Fail(InvalidValue);
}

bool Variant::ToBool() const {
    if (!IsValueKind(*this))
        Fail(MustBeValueType);
    if (GetType() == ValueType::Double || GetType() == ValueType::Float)
        return std::trunc(AsDouble(ReadNumber(*this))) != 0.0;
    return Read<std::int32_t>(*this) != 0;
}

// --- borrowed objects ---

Core::IObject* Variant::GetObject() const {
    if (IsNullOrEmpty(*this))
        return nullptr;
    if (IsReference(*this))
        return static_cast<Core::IObject*>(AddressOf(*this));
    Fail("Must be reference type! Meaning: Must implement Core::IObject interface");
}

namespace {

// The borrowing getters: a reference is cast whatever its type code; an uncounted
// pointer must carry the wanted type code; an inline value holds no object.
template <class X>
X* Borrow(const _VARIANT& v, ValueType wanted, const char* notImplemented, const char* typeMessage,
          bool smallStringFirst) {
    if (RecordType(v) == ValueType::Null)
        return nullptr;
    if (smallStringFirst && IsSmallString(v))
        Fail(StringToPrimitive);
    if (IsEmptyReference(v))
        return nullptr;
    if (!IsReference(v) && (RecordType(v) != wanted || !IsPointer(v)))
        Fail(typeMessage);
    X* cast = dynamic_cast<X*>(static_cast<Core::IObject*>(AddressOf(v)));
    if (cast == nullptr)
        Fail(notImplemented);
    return cast;
}

} // namespace

Interfaces::IString* Variant::GetStringInterface() const {
    return Borrow<Interfaces::IString>(
        *this, ValueType::String, "Object does not implement Interfaces::IString interface!",
        "Must be string type! Meaning: Must implement Data::IString interface. If type is SmallString then this "
        "exception can also occur due SmallString being of ValueType. Use as_string_view() or ToString() methods or "
        "std::string or std::string_view operator to properly handle strings.",
        false);
}

Interfaces::IDateTime* Variant::GetDateTime() const {
    return Borrow<Interfaces::IDateTime>(*this, ValueType::DateTime,
                                         "Object does not implement Interfaces::IDateTime interface!",
                                         "Must be datetime type! Meaning: Must implement Data::IDateTime interface", false);
}

Interfaces::IJsonDocument* Variant::GetJsonDocument() const {
    return Borrow<Interfaces::IJsonDocument>(*this, ValueType::JsonDocument,
                                             "Object does not implement Interfaces::IJsonDocument interface!",
                                             "Must be json type! Meaning: Must implement Data::IJsonDocument interface",
                                             false);
}

Interfaces::IXmlDocument* Variant::GetXmlDocument() const {
    return Borrow<Interfaces::IXmlDocument>(*this, ValueType::XmlDocument,
                                            "Object does not implement Interfaces::IXmlDocument interface!",
                                            "Must be xml type! Meaning: Must implement Data::IXmlDocument interface",
                                            true);
}

Core::IErrorCode* Variant::GetErrorCode() const {
    return Borrow<Core::IErrorCode>(*this, ValueType::ErrorCode, "Object does not implement Core::IErrorCode interface!",
                                    "Must be ErrorCode type! Meaning: Must implement Core::IErrorCode interface", true);
}

// --- owned objects ---

namespace {

// The owning getters: null for Null and empty references (the caller decides what
// that becomes), the held reference cast with an added reference, else an error.
template <class X>
Core::Ptr<X> Own(const _VARIANT& v) {
    if (IsNullOrEmpty(v))
        return Core::Ptr<X>();
    if (!IsReference(v))
        Fail(MustBeReference);
    return Core::Ptr<X>(static_cast<Core::IObject*>(AddressOf(v)));
}

} // namespace

Core::Ptr<Core::IObject> Variant::ToObject() const {
    if (!IsReference(*this))
        Fail(MustBeReference);
    if (IsNullOrEmpty(*this))
        return Core::Ptr<Core::IObject>();
    return Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(AddressOf(*this)));
}

Array Variant::ToArray() const {
    if (IsNullOrEmpty(*this))
        return Array();
    return Array(Own<Interfaces::IArray>(*this));
}

Table Variant::ToTable() const { return Table::FromVariant(*this); }

ObjectList Variant::ToObjectList() const {
    if (IsNullOrEmpty(*this))
        return ObjectList();
    return ObjectList(Own<Interfaces::IObjectList>(*this));
}

Core::ErrorCode Variant::ToErrorCode() const { return Core::ErrorCode(Own<Core::IErrorCode>(*this)); }
JsonDocument Variant::ToJsonDocument() const { return JsonDocument(Own<Interfaces::IJsonDocument>(*this)); }
XmlDocument Variant::ToXmlDocument() const { return XmlDocument(Own<Interfaces::IXmlDocument>(*this)); }

Core::Ptr<Interfaces::IString> Variant::ToStringInterface() const {
    if (IsNullOrEmpty(*this))
        return NewString(std::string_view());
    if (IsSmallString(*this))
        return NewString(SmallStringView(*this));
    return Own<Interfaces::IString>(*this);
}

Core::Ptr<Interfaces::IString> Variant::ToStringInterfaceOrNull() const {
    if (IsNullOrEmpty(*this))
        return Core::Ptr<Interfaces::IString>();
    if (IsReference(*this))
        return Core::Ptr<Interfaces::IString>(GetStringInterface());
    if (IsSmallString(*this))
        return NewString(SmallStringView(*this));
    Fail("Variant is neither null nor value type string nor reference type string!");
}

Core::Ptr<Interfaces::IString> Variant::GetIString() const {
    if (IsPointer(*this) && GetType() == ValueType::String && AddressOf(*this) != nullptr)
        Fail(MustBeStringJsonXml);
    return ToStringInterfaceOrNull();
}

// --- text ---

std::string_view Variant::as_string_view() const {
    switch (GetType()) {
    case ValueType::String:
        if (IsValueKind(*this))
            return SmallStringView(*this);
        if (IsReference(*this)) {
            if (AddressOf(*this) == nullptr)
                return std::string_view();
            return StringText(GetStringInterface());
        }
        break;
    case ValueType::JsonDocument:
        if (IsReference(*this))
            return DocumentText(GetJsonDocument());
        break;
    case ValueType::XmlDocument:
        if (IsReference(*this))
            return DocumentText(GetXmlDocument());
        break;
    default:
        break;
    }
    Fail(MustBeStringJsonXml);
}

std::string Variant::GetString() const {
    if (IsSmallString(*this))
        return std::string(SmallStringView(*this));
    if (IsNullOrEmpty(*this))
        return std::string();
    Interfaces::IString* string = GetStringInterface();
    const char* text = string->GetUtf8();
    if (text == nullptr)
        return std::string();
    return std::string(text, string->GetLength());
}

std::string Variant::ToString() const {
    switch (GetType()) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::SByte:
        return Decimal(ToInt64());
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
        return Decimal(ToUInt64());
    case ValueType::Int128:
        return "Int128_ToStringNotImplemented";
    case ValueType::UInt128:
        return "UInt128_ToStringNotImplemented";
    case ValueType::Double:
    case ValueType::Float:
        return Core::StringFormat("%f", ToDouble());
    case ValueType::Bool:
        return ToBool() ? "true" : "false";
    case ValueType::IObject: {
        Core::IObject* object = HeldObject(*this);
        return object != nullptr ? Core::DynamicTypeName(typeid(*object)) : std::string("null");
    }
    case ValueType::Array: {
        auto* array = CastHeld<Interfaces::IArray>(HeldObject(*this));
        return Core::StringFormat("[Array] (Stride: %" PRIu64 ", Count: %" PRIu64 ")", array->GetElementSize(),
                                  array->GetCount());
    }
    case ValueType::String:
        return std::string(as_string_view());
    case ValueType::DateTime: {
        Interfaces::IDateTime* dateTime = GetDateTime();
        if (dateTime == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
        Core::Ptr<Interfaces::IString> text;
        dateTime->ToIso8601(text.GetAddressOf());
        return std::string(StringText(text.GetRaw()));
    }
    case ValueType::JsonDocument: {
        Interfaces::IJsonDocument* document = GetJsonDocument();
        if (document == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
        return document->IsValid() ? std::string(DocumentText(document)) : std::string("{}");
    }
    case ValueType::XmlDocument: {
        Interfaces::IXmlDocument* document = GetXmlDocument();
        if (document == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IXmlDocument>());
        return document->IsValid() ? std::string(DocumentText(document))
                                   : std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    case ValueType::Uuid: {
        Structures::_UUID uuid = Read<Structures::_UUID>(*this);
        Core::Ptr<Interfaces::IString> text;
        Data_UuidToString(&uuid, text.GetAddressOf());
        return std::string(StringText(text.GetRaw()));
    }
    case ValueType::ErrorCode:
        return std::string(ErrorText(GetErrorCode()));
    case ValueType::ObjectList:
    case ValueType::StringList: {
        std::string text = "[ ";
        Core::IObject* held = HeldObject(*this);
        if (held != nullptr) {
            auto* list = CastHeld<Interfaces::IObjectList>(held);
            const bool strings = GetType() == ValueType::StringList;
            for (std::size_t i = 0, count = list->GetCount(); i < count; ++i) {
                Core::IObject* item = list->GetAt(i);
                if (strings) {
                    auto* string = dynamic_cast<Interfaces::IString*>(item);
                    if (string == nullptr)
                        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
                    const char* utf8 = string->GetUtf8();
                    text += Core::StringFormat("\"%s\" ", utf8 != nullptr ? utf8 : "");
                } else {
                    if (item == nullptr)
                        Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
                    text += Core::DynamicTypeName(typeid(*item));
                    text += ' ';
                }
            }
        }
        text += ']';
        return text;
    }
    default:
        return std::string();
    }
}

// --- raw access ---

std::size_t Variant::size() const {
    if (IsNullOrEmpty(*this))
        return 0;
    switch (GetType()) {
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Bool:
        return 1;
    case ValueType::Int16:
    case ValueType::UInt16:
        return 2;
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Float:
        return 4;
    case ValueType::Int64:
    case ValueType::UInt64:
    case ValueType::Double:
        return 8;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid:
        return 16;
    case ValueType::Array:
        return static_cast<std::size_t>(CastHeld<Interfaces::IArray>(HeldObject(*this))->GetSize());
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        return as_string_view().size();
    default:
        Fail(".size() method not supported on current variant type");
    }
}

const void* Variant::data() const {
    if (IsNullOrEmpty(*this))
        Fail("Variant contains no data. It's null!");
    ValueType type = GetType();
    if (IsNumericValueType(type))
        return Value;
    switch (type) {
    case ValueType::Array:
        return CastHeld<Interfaces::IArray>(HeldObject(*this))->GetData();
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        return as_string_view().data();
    default:
        Fail(".data() method not supported on current variant type");
    }
}

// --- comparison ---

bool Variant::IsComparable(const Variant& other) const noexcept {
    ValueType a = GetType();
    ValueType b = other.GetType();
    if (IsNumericValueType(a) && IsNumericValueType(b))
        return true;
    // Same-type objects compare whatever their kinds (an inline text with a string
    // object); other references only with references of the same type.
    switch (a) {
    case ValueType::Array:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::ErrorCode:
    case ValueType::ObjectList:
    case ValueType::StringList:
        if (a == b)
            return true;
        break;
    default:
        break;
    }
    if (IsReference(*this))
        return other.TypeAndKind == TypeAndKind;
    if (IsPointer(*this))
        return IsPointer(other);
    return false;
}

namespace {

// Case-insensitive equality of two strings, as the string objects compare them.
bool StringsEqual(Interfaces::IString* a, Interfaces::IString* b) {
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || a->Compare(b, false) == 0;
}

Interfaces::IObjectList* ListOf(const _VARIANT& v) {
    if (!IsObjectType(RecordType(v)))
        return nullptr;
    Core::IObject* held = HeldObject(v);
    return held != nullptr ? CastHeld<Interfaces::IObjectList>(held) : nullptr;
}

void ThrowIfSmallString(const Variant& a, const Variant& b) {
    if (IsSmallString(a) || IsSmallString(b))
        Fail(StringToPrimitive);
}

} // namespace

bool Variant::operator==(const Variant& other) const {
    const Variant& a = *this;
    const Variant& b = other;
    if (IsNullOrEmpty(a))
        return IsNullOrEmpty(b);
    if (!a.IsComparable(b))
        return false;
    if (a.IsNumeric() && b.IsNumeric()) {
        // Numbers are equal by their mathematical value, whichever side decides the
        // type; a NaN equals nothing.
        if (b.GetType() == ValueType::Bool && (!IsValueKind(a) || !IsValueKind(b)))
            Fail(MustBeValueType);
        const ExactNumber left = ReadExact(a);
        const ExactNumber right = ReadExact(b);
        return !IsNaN(left) && !IsNaN(right) && CompareExact(left, right) == 0;
    }
    switch (b.GetType()) {
    case ValueType::String: {
        auto left = a.ToStringInterfaceOrNull();
        auto right = b.ToStringInterfaceOrNull();
        return StringsEqual(left.GetRaw(), right.GetRaw());
    }
    case ValueType::IObject: {
        Core::IObject* left = HeldObject(a);
        return left != nullptr && left == HeldObject(b);
    }
    case ValueType::DateTime: {
        ThrowIfSmallString(a, b);
        Interfaces::IDateTime* left = a.GetDateTime();
        Interfaces::IDateTime* right = b.GetDateTime();
        if (left == nullptr || right == nullptr)
            return false;
        return left == right || left->CompareTo(right) == 0;
    }
    case ValueType::JsonDocument: {
        ThrowIfSmallString(a, b);
        Interfaces::IJsonDocument* left = a.GetJsonDocument();
        Interfaces::IJsonDocument* right = b.GetJsonDocument();
        if (left == nullptr || right == nullptr)
            return false;
        return left == right || left->Equals(right);
    }
    case ValueType::XmlDocument: {
        ThrowIfSmallString(a, b);
        Interfaces::IXmlDocument* left = a.GetXmlDocument();
        Interfaces::IXmlDocument* right = b.GetXmlDocument();
        if (left == nullptr || right == nullptr)
            return false;
        return left == right || left->Equals(right);
    }
    case ValueType::ErrorCode: {
        Core::IErrorCode* left = a.GetErrorCode();
        Core::IErrorCode* right = b.GetErrorCode();
        if (left == nullptr || right == nullptr)
            return left == right;
        return left == right || ErrorText(left) == ErrorText(right);
    }
    case ValueType::ObjectList:
    case ValueType::StringList: {
        Interfaces::IObjectList* left = ListOf(a);
        Interfaces::IObjectList* right = ListOf(b);
        if (left == nullptr || right == nullptr)
            return false;
        std::size_t count = left->GetCount();
        if (count != right->GetCount())
            return false;
        const bool strings = b.GetType() == ValueType::StringList;
        for (std::size_t i = 0; i < count; ++i) {
            Core::IObject* l = left->GetAt(i);
            Core::IObject* r = right->GetAt(i);
            if (strings ? !StringsEqual(dynamic_cast<Interfaces::IString*>(l), dynamic_cast<Interfaces::IString*>(r))
                        : l != r)
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

namespace {

template <class T>
int Order(T left, T right) noexcept {
    return left < right ? -1 : (right < left ? 1 : 0);
}

// 128-bit pairs: high halves first, then low halves, each read signed or unsigned.
template <class High, class Low>
int OrderPairs(const UInt128& left, const UInt128& right) noexcept {
    if (left.High != right.High)
        return Order(static_cast<High>(left.High), static_cast<High>(right.High));
    return Order(static_cast<Low>(left.Low), static_cast<Low>(right.Low));
}

// Document texts: the shorter first, texts of one length case-sensitively.
int CompareTexts(Interfaces::IString* left, Interfaces::IString* right) {
    if (left == nullptr || right == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    std::uint64_t leftLength = left->GetLength();
    std::uint64_t rightLength = right->GetLength();
    if (leftLength != rightLength)
        return leftLength < rightLength ? -1 : 1;
    return left->Compare(right, true);
}

template <class Document>
int CompareDocuments(Document* left, Document* right) {
    if (left == right)
        return 0;
    if (left == nullptr || right == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Document>());
    if (left->Equals(right))
        return 0;
    return CompareTexts(left->GetText(), right->GetText());
}

} // namespace

int Variant::Compare(const Variant& other, bool caseSensitive) const {
    const Variant& a = *this;
    const Variant& b = other;
    if (!a.IsComparable(b))
        throw std::runtime_error(Core::StringFormat(
            "Values cannot be compared due type mismatch! Left type is %s, Right type is %s", TypeName(a), TypeName(b)));
    if (IsNullOrEmpty(a) || IsNullOrEmpty(b))
        throw std::runtime_error(Core::StringFormat("Null values cannot be compared! Left type is %s, Right type is %s",
                                                    TypeName(a), TypeName(b)));

    // Numbers by their mathematical value, the same from either side (Uuid as an
    // unsigned 128-bit number); a NaN on either side orders after.
    if (a.IsNumeric() && b.IsNumeric())
        return CompareExact(ReadExact(a), ReadExact(b));

    switch (b.GetType()) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Bool:
        return Order(a.ToInt64(), b.ToInt64());
    case ValueType::Double:
    case ValueType::Float: {
        double left = a.ToDouble();
        double right = b.ToDouble();
        if (left == right)
            return 0;
        return left < right ? -1 : 1;
    }
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid:
        return OrderPairs<std::int64_t, std::uint64_t>(a.GetBytes16(), b.GetBytes16());
    case ValueType::Pointer:
        if (!IsPointer(a) || !IsPointer(b))
            Fail("Must be pointer type!");
        return Order(reinterpret_cast<std::uintptr_t>(AddressOf(a)), reinterpret_cast<std::uintptr_t>(AddressOf(b)));
    case ValueType::IObject:
    case ValueType::ObjectList:
    case ValueType::StringList:
        return Order(reinterpret_cast<std::uintptr_t>(AddressOf(a)), reinterpret_cast<std::uintptr_t>(AddressOf(b)));
    case ValueType::String: {
        if (caseSensitive)
            return CompareBytes(a.as_string_view(), b.as_string_view());
        if (IsReference(a) && IsReference(b))
            return a.GetStringInterface()->Compare(b.GetStringInterface(), false);
        Core::Ptr<Interfaces::IString> left = a.GetIString();
        Core::Ptr<Interfaces::IString> right = b.GetIString();
        if (left.GetRaw() == right.GetRaw())
            return 0;
        return CastHeld<Interfaces::IString>(left.GetRaw())->Compare(right.GetRaw(), false);
    }
    case ValueType::DateTime: {
        ThrowIfSmallString(a, b);
        Interfaces::IDateTime* left = a.GetDateTime();
        Interfaces::IDateTime* right = b.GetDateTime();
        if (left == right)
            return 0;
        return CastHeld<Interfaces::IDateTime>(left)->CompareTo(right);
    }
    case ValueType::JsonDocument:
        ThrowIfSmallString(a, b);
        return CompareDocuments(a.GetJsonDocument(), b.GetJsonDocument());
    case ValueType::XmlDocument:
        ThrowIfSmallString(a, b);
        return CompareDocuments(a.GetXmlDocument(), b.GetXmlDocument());
    case ValueType::ErrorCode: {
        Core::IErrorCode* left = a.GetErrorCode();
        Core::IErrorCode* right = b.GetErrorCode();
        if (left == right)
            return 0;
        return CompareBytes(ErrorText(left), ErrorText(right));
    }
    default: // Array, and the codes that hold no comparable value
        throw std::runtime_error(
            Core::StringFormat("Compare is not implemented for specified value types: Left type is %s, Right type is %s",
                               TypeName(a), TypeName(b)));
    }
}

namespace {

// Items of a list: objects by address, strings by their text without case.
std::uint64_t HashList(Interfaces::IObjectList* list, bool strings) {
    const std::size_t count = list->GetCount();
    std::uint64_t seed = Combine(0, Fnv1a(static_cast<std::uint64_t>(count)));
    for (std::size_t i = 0; i < count; ++i) {
        Core::IObject* item = list->GetAt(i);
        if (!strings) {
            seed = Combine(seed, Fnv1a(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item))));
            continue;
        }
        auto* string = dynamic_cast<Interfaces::IString*>(item);
        seed = Combine(seed, string != nullptr ? Fnv1aLowered(StringText(string)) : 0);
    }
    return seed;
}

// Valid documents are equal by their content, which two texts may spell differently:
// they share one hash per type. Texts that are no valid document are equal only when
// the bytes are, and hash by them.
template <class Document>
std::uint64_t HashDocument(Document* document, ValueType type) {
    if (document == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Document>());
    if (document->IsValid())
        return Combine(0, Fnv1a(static_cast<std::uint64_t>(type)));
    Interfaces::IString* text = document->GetText();
    return Combine(0, Fnv1aLowered(text != nullptr ? StringText(text) : std::string_view()));
}

} // namespace

std::uint64_t Variant::Hash() const {
    // Null and empty references are equal to one another, so they share one hash.
    if (IsNullOrEmpty(*this))
        return 0;
    ValueType type = GetType();
    switch (type) {
    case ValueType::Unknown:
    case ValueType::Invalid:
    case ValueType::Null:
        return 0;
    case ValueType::ObjectList:
    case ValueType::StringList:
        // Lists are equal item by item, so they hash by their items.
        if (Interfaces::IObjectList* list = ListOf(*this))
            return HashList(list, type == ValueType::StringList);
        return Combine(0, Fnv1a(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(AddressOf(*this)))));
    case ValueType::IObject:
    case ValueType::Array:
    case ValueType::Pointer:
        return Combine(0, Fnv1a(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(AddressOf(*this)))));
    case ValueType::String:
        return Combine(0, Fnv1aLowered(as_string_view()));
    case ValueType::JsonDocument:
        return HashDocument(GetJsonDocument(), type);
    case ValueType::XmlDocument:
        return HashDocument(GetXmlDocument(), type);
    case ValueType::ErrorCode:
        return Combine(0, Fnv1aLowered(ErrorText(GetErrorCode())));
    case ValueType::DateTime: {
        Interfaces::IDateTime* dateTime = GetDateTime();
        return Combine(0, Fnv1a(static_cast<std::uint64_t>(CastHeld<Interfaces::IDateTime>(dateTime)->GetTicks())));
    }
    default:
        if (IsNumericValueType(type))
            return HashExact(ReadExact(*this));
        return 0;
    }
}

} // namespace Data
