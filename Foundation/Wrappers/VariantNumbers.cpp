// The variant: numeric getters and their conversions.
#include <Data/Variant.h>

#include "VariantRecord.h"

#include <Data/Internal/NumberConversion.h>

#include <cmath>
#include <type_traits>

namespace Data {

using namespace VariantRecord;
using Structures::_VARIANT;
using Structures::ValueType;

namespace {

// --- numbers ---

using Internal::NarrowToFloat;
using Internal::TruncateSaturatingToInt64;
using Internal::TruncateSaturatingToUInt64;

// The content of a numeric record; 128-bit values and Uuid by their low 64 bits.
struct Number {
    enum Kind { SignedInteger, UnsignedInteger, FloatingPoint };
    // Tells which of the three fields below holds the number; the other two stay zero. A default
    // Number is therefore the signed integer 0.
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
    // For Int128 the low half is reread as signed: -1 stays -1, while 2^64 has an empty low half
    // and reads as 0. Callers that need the full width use ToWide or ReadExact.
    case ValueType::Int128: n.Signed = Read<std::int64_t>(v); break;
    case ValueType::SByte: n.Signed = Read<std::int8_t>(v); break;
    case ValueType::UInt16:
        n.Class = Number::UnsignedInteger;
        n.Unsigned = Read<std::uint16_t>(v);
        break;
    case ValueType::UInt32:
        n.Class = Number::UnsignedInteger;
        n.Unsigned = Read<std::uint32_t>(v);
        break;
    case ValueType::UInt64:
    case ValueType::UInt128:
    case ValueType::Uuid:
        n.Class = Number::UnsignedInteger;
        n.Unsigned = Read<std::uint64_t>(v);
        break;
    case ValueType::Byte:
        n.Class = Number::UnsignedInteger;
        n.Unsigned = Read<std::uint8_t>(v);
        break;
    case ValueType::Bool:
        n.Class = Number::UnsignedInteger;
        // A Bool occupies four bytes, and any nonzero pattern is brought to 1, so converting a
        // Bool to a number gives 0 or 1.
        n.Unsigned = Read<std::int32_t>(v) != 0 ? 1 : 0;
        break;
    case ValueType::Double:
        n.Class = Number::FloatingPoint;
        n.Floating = Read<double>(v);
        break;
    case ValueType::Float:
        n.Class = Number::FloatingPoint;
        n.Floating = Read<float>(v);
        break;
    // A type that is not numeric reads as 0; the callers here test the type first, so that they
    // can raise an error instead.
    default: break;
    }
    return n;
}

std::int64_t AsInt64(const Number& n) noexcept {
    switch (n.Class) {
    case Number::SignedInteger: return n.Signed;
    // Unsigned values above the signed range wrap: 18446744073709551615 becomes -1, with the bits
    // unchanged.
    case Number::UnsignedInteger: return static_cast<std::int64_t>(n.Unsigned);
    // Doubles go through the shared conversion, because a plain cast is undefined for NaN and for
    // values outside the 64-bit range.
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
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.0. Comparison
    // and hashing read exact values for this reason.
    case Number::UnsignedInteger: return static_cast<double>(n.Unsigned);
    default: return n.Floating;
    }
}

// Errors of the numeric getters for records that hold no number.
void CheckNotString(const _VARIANT& v) {
    // Inline text gets the message about strings and primitives; a string held by address is
    // reported as not being a value. Other inline records pass both tests, and the caller decides
    // what happens to them.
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
        // The unsigned 64-bit getter has its own path for the sake of doubles: 1e19 fits in 64
        // unsigned bits but not in 64 signed ones.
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
    // These types fill all 16 bytes, so both halves are copied unchanged and no sign or range is
    // checked. UInt128 values above the signed range thus turn negative in an Int128.
    if (type == ValueType::Int128 || type == ValueType::UInt128 || type == ValueType::Uuid) {
        result.Low = Read<std::uint64_t>(v);
        std::memcpy(&result.High, v.Value + 8, sizeof result.High);
        return result;
    }
    if (!IsNumericValueType(type))
        Fail(InvalidValue);
    Number n = ReadNumber(v);
    // As in ToInteger, the choice matters for doubles above the signed 64-bit range; for integers
    // both conversions yield the same 64 bits.
    if constexpr (std::is_same_v<R, UInt128>)
        result.Low = AsUInt64(n);
    else
        result.Low = static_cast<std::uint64_t>(AsInt64(n));
    return result;
}

} // namespace

// --- numbers ---

std::uint8_t Variant::ToByte() const { return ToInteger<std::uint8_t>(*this); }
// The value passes through 64 bits and is then cut to the target width without a range error:
// 70000 becomes 70000 - 65536 = 4464.
std::int16_t Variant::ToInt16() const { return ToInteger<std::int16_t>(*this); }
std::int32_t Variant::ToInt32() const { return ToInteger<std::int32_t>(*this); }
// A negative number wraps as well: Int32 -1 gives 4294967295.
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
    // Chooses the error for text and for records held by address; other inline records without a
    // number come back and get the general message below.
    CheckNotString(*this);
    Fail(InvalidValue);
}

float Variant::ToFloat() const {
    if (IsNumericValueType(GetType())) {
        Number n = ReadNumber(*this);
        switch (n.Class) {
        // Integers go straight to float and so are rounded once; going through double first could
        // round twice and end on a neighbouring value.
        case Number::SignedInteger: return static_cast<float>(n.Signed);
        case Number::UnsignedInteger: return static_cast<float>(n.Unsigned);
        // A Float record is read back directly, so its own bits are returned without a trip
        // through double.
        default: return GetType() == ValueType::Float ? Read<float>(*this) : NarrowToFloat(n.Floating);
        }
    }
    CheckNotString(*this);
    Fail(InvalidValue);
}

bool Variant::ToBool() const {
    if (!IsValueKind(*this))
        Fail(MustBeValueType);
    // Floating values are truncated first, so 0.5 and -0.5 are false and 1.5 is true. NaN stays
    // NaN, which differs from zero and gives true.
    if (GetType() == ValueType::Double || GetType() == ValueType::Float)
        return std::trunc(AsDouble(ReadNumber(*this))) != 0.0;
    return Read<std::int32_t>(*this) != 0;
}

} // namespace Data
