// The variant: equality, order and comparability.
#include <Data/Variant.h>

#include "VariantRecord.h"

#include <Core/StringFunctions.h>

#include <cmath>

namespace Data {

using namespace VariantRecord;
using Structures::_VARIANT;
using Structures::ValueType;

namespace {

int CompareIntegers(const ExactNumber& a, const ExactNumber& b) noexcept {
    // Different signs settle the order without the magnitudes. This relies on zero never being
    // marked negative; otherwise two zeros could come out as different.
    if (a.Negative != b.Negative)
        return a.Negative ? -1 : 1;
    if (a.Value == b.Value)
        return 0;
    // Below zero the larger magnitude is the smaller number: for -5 and -3, byMagnitude is 1
    // because 5 > 3, and the sign turns it into -1.
    const int byMagnitude = a.Value < b.Value ? -1 : 1;
    return a.Negative ? -byMagnitude : byMagnitude;
}

// An integer against a double that is not NaN.
int CompareIntegerWithDouble(const ExactNumber& integer, double value) noexcept {
    // Both range tests must precede IntegerPart, whose cast to 128 bits is undefined for a double
    // this large. The infinities are settled here as well.
    if (value >= TwoPow128)
        return -1;
    if (value <= -TwoPow128)
        return 1;
    const int byWhole = CompareIntegers(integer, IntegerPart(value));
    if (byWhole != 0)
        return byWhole;
    // The whole parts are equal here, so the fraction decides: 3 against 3.5 leaves 0.5 and gives
    // -1, while -3 against -3.5 leaves -0.5 and gives 1.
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
        // The helper takes the integer first, so the operands are swapped and the result negated:
        // for 2.5 against 2 it reports -1, which becomes 1.
        return -CompareIntegerWithDouble(b, a.Floating64);
    }
    if (b.Floating) {
        if (std::isnan(b.Floating64))
            return 1;
        return CompareIntegerWithDouble(a, b.Floating64);
    }
    return CompareIntegers(a, b);
}

} // namespace

// --- comparison ---

bool Variant::IsComparable(const Variant& other) const noexcept {
    ValueType a = GetType();
    ValueType b = other.GetType();
    // Numbers of different types are comparable with one another, so an Int16 can meet a Double or
    // a Uuid; the width and sign are dealt with when the values are read.
    if (IsNumericValueType(a) && IsNumericValueType(b))
        return true;
    // Same-type objects of a known kind compare whatever their kinds (an inline text
    // with a string object); other references only with references of the same type.
    if (a == b && a != ValueType::IObject && IsObjectType(a))
        return true;
    // The whole TypeAndKind field must match, so a counted IObject reference and an uncounted
    // IObject pointer are not comparable.
    if (IsReference(*this))
        return other.TypeAndKind == TypeAndKind;
    // Two uncounted pointers pass whatever their type codes. The switches in operator== and
    // Compare, which go by the right side's type, can therefore meet a left side of another type.
    if (IsPointer(*this))
        return IsPointer(other);
    return false;
}

namespace {

// Case-insensitive equality of two strings, as the string objects compare them.
bool StringsEqual(Interfaces::IString* a, Interfaces::IString* b) {
    // A null string equals nothing here, not even another null; records that are both empty have
    // been matched earlier by operator==.
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || a->Compare(b, false) == 0;
}

// Gives inline text the message about strings and primitives before a document or date getter can
// report its own type error.
void ThrowIfSmallString(const Variant& a, const Variant& b) {
    if (IsSmallString(a) || IsSmallString(b))
        Fail(StringToPrimitive);
}

} // namespace

bool Variant::operator==(const Variant& other) const {
    const Variant& a = *this;
    const Variant& b = other;
    // An empty left side is settled first and equals just another empty record, whatever the two
    // type codes are. After this line the left side holds something, but the right side may still
    // be empty.
    if (IsNullOrEmpty(a))
        return IsNullOrEmpty(b);
    if (!a.IsComparable(b))
        return false;
    if (a.IsNumeric() && b.IsNumeric()) {
        // Numbers are equal by their mathematical value, whichever side decides the
        // type; a NaN equals nothing.
        if (b.GetType() == ValueType::Bool && (!IsValueKind(a) || !IsValueKind(b)))
            Fail(MustBeValueType);
        // Exact values keep apart what a conversion to double would merge: Int64 9007199254740993
        // and Double 9007199254740992.0 differ by one and are unequal here.
        const ExactNumber left = ReadExact(a);
        const ExactNumber right = ReadExact(b);
        return !IsNaN(left) && !IsNaN(right) && CompareExact(left, right) == 0;
    }
    switch (b.GetType()) {
    case ValueType::String: {
        // Inline text is wrapped in a temporary string object so that it can meet a real one. The
        // two owning pointers must outlive the comparison, which works on their raw pointers.
        auto left = a.ToStringInterfaceOrNull();
        auto right = b.ToStringInterfaceOrNull();
        return StringsEqual(left.GetRaw(), right.GetRaw());
    }
    case ValueType::IObject: {
        // Plain objects are equal by identity, not content. HeldObject gives null for a raw
        // Pointer on the left, so such a pair is unequal even at the same address.
        Core::IObject* left = HeldObject(a);
        return left != nullptr && left == HeldObject(b);
    }
    case ValueType::DateTime: {
        ThrowIfSmallString(a, b);
        Interfaces::IDateTime* left = a.GetDateTime();
        Interfaces::IDateTime* right = b.GetDateTime();
        // With the left side known to be filled, a null here means an empty right side, and the
        // answer is false rather than an error.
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
        // Two distinct error objects are equal when their messages match byte for byte; unlike
        // strings, case counts here.
        return left == right || ErrorText(left) == ErrorText(right);
    }
    case ValueType::ObjectList:
    case ValueType::StringList: {
        // A raw Pointer on the left can get this far, and ListOf turns it into null, so the lists
        // are reported unequal.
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
            // String lists compare their items as text without case, so "Ab" matches "ab"; object
            // lists need the very same object at each index.
            if (strings ? !StringsEqual(dynamic_cast<Interfaces::IString*>(l), dynamic_cast<Interfaces::IString*>(r))
                        : l != r)
                return false;
        }
        return true;
    }
    default: return false;
    }
}

namespace {

// Uses nothing but the less-than operator and gives 0 when neither side is smaller.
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
    // Length outranks content: "b" comes before "aa" because 1 < 2, although its first letter is
    // the later one. This is not alphabetical order.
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
    // Equality is asked of the documents before their texts are compared, so Compare returns 0 for
    // a pair that operator== calls equal, even when the two texts differ.
    if (left->Equals(right))
        return 0;
    return CompareTexts(left->GetText(), right->GetText());
}

} // namespace

int Variant::Compare(const Variant& other, bool caseSensitive) const {
    const Variant& a = *this;
    const Variant& b = other;
    if (!a.IsComparable(b))
        throw std::runtime_error(
            Core::StringFormat("Values cannot be compared due type mismatch! Left type is %s, Right type is %s",
                               TypeName(a), TypeName(b)));
    // Unlike operator==, ordering has no answer for empty records and throws, even when both sides
    // are empty.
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
    case ValueType::Bool: return Order(a.ToInt64(), b.ToInt64());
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
    case ValueType::Uuid: return OrderPairs<std::int64_t, std::uint64_t>(a.GetBytes16(), b.GetBytes16());
    case ValueType::Pointer:
        if (!IsPointer(a) || !IsPointer(b))
            Fail("Must be pointer type!");
        // Addresses are compared as integers, because the built-in less-than on pointers to
        // unrelated objects has no specified result. The order holds within one run of the process
        // and says nothing about content.
        return Order(reinterpret_cast<std::uintptr_t>(AddressOf(a)), reinterpret_cast<std::uintptr_t>(AddressOf(b)));
    case ValueType::IObject:
    case ValueType::ObjectList:
    case ValueType::StringList:
        return Order(reinterpret_cast<std::uintptr_t>(AddressOf(a)), reinterpret_cast<std::uintptr_t>(AddressOf(b)));
    case ValueType::String: {
        // The case-sensitive path works on text views and so takes inline text and string objects
        // alike, ordering by bytes: "Z" (90) comes before "a" (97).
        if (caseSensitive)
            return CompareBytes(a.as_string_view(), b.as_string_view());
        // When both sides are counted references their objects can be borrowed; the path below has
        // to create an object for each inline text.
        if (IsReference(a) && IsReference(b))
            return a.GetStringInterface()->Compare(b.GetStringInterface(), false);
        Core::Ptr<Interfaces::IString> left = a.GetIString();
        Core::Ptr<Interfaces::IString> right = b.GetIString();
        if (left.GetRaw() == right.GetRaw())
            return 0;
        // CastHeld throws on a null left string, where a direct call would go through a null
        // pointer.
        return CastHeld<Interfaces::IString>(left.GetRaw())->Compare(right.GetRaw(), false);
    }
    case ValueType::DateTime: {
        ThrowIfSmallString(a, b);
        Interfaces::IDateTime* left = a.GetDateTime();
        Interfaces::IDateTime* right = b.GetDateTime();
        if (left == right)
            return 0;
        // Identical objects have been answered with 0 above, so a null left side here is an error
        // and CastHeld throws for it.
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
        // Orders by message bytes, in step with operator==, which calls two errors equal when the
        // same texts match.
        return CompareBytes(ErrorText(left), ErrorText(right));
    }
    default: // Array, and the codes that hold no comparable value
        throw std::runtime_error(Core::StringFormat(
            "Compare is not implemented for specified value types: Left type is %s, Right type is %s", TypeName(a),
            TypeName(b)));
    }
}

} // namespace Data
