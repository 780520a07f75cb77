// The variant: hashes that agree with equality.
#include <Data/Variant.h>

#include "VariantRecord.h"

#include <Core/Fnv.h>
#include <Core/StringFunctions.h>

namespace Data {

using namespace VariantRecord;
using Structures::_VARIANT;
using Structures::ValueType;

namespace {

// --- hashing ---

using Core::Fnv1a64;

std::uint64_t Fnv1aLowered(std::string_view text) noexcept {
    std::uint64_t hash = Core::Fnv1a64Basis;
    for (char c : text)
        hash = Core::Fnv1a64Add(hash, static_cast<unsigned char>(Core::ToLower(c)));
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
            return Combine(0, Fnv1a64(bits));
        }
        integer = IntegerPart(value); // -0.0 is 0
    }
    constexpr Magnitude SignedLimit = Magnitude(1) << 63;
    if (integer.Negative ? integer.Value <= SignedLimit : integer.Value < SignedLimit) {
        const std::uint64_t bits = integer.Negative ? ~static_cast<std::uint64_t>(integer.Value) + 1
                                                    : static_cast<std::uint64_t>(integer.Value);
        return Combine(0, Fnv1a64(bits));
    }
    const Magnitude bits = integer.Negative ? ~integer.Value + 1 : integer.Value;
    const std::uint64_t seed = Combine(0, Fnv1a64(static_cast<std::uint64_t>(bits >> 64)));
    return Combine(seed, Fnv1a64(static_cast<std::uint64_t>(bits)));
}

} // namespace

namespace {

// Items of a list: objects by address, strings by their text without case.
std::uint64_t HashList(Interfaces::IObjectList* list, bool strings) {
    const std::size_t count = list->GetCount();
    std::uint64_t seed = Combine(0, Fnv1a64(static_cast<std::uint64_t>(count)));
    for (std::size_t i = 0; i < count; ++i) {
        Core::IObject* item = list->GetAt(i);
        if (!strings) {
            seed = Combine(seed, Fnv1a64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item))));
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
        return Combine(0, Fnv1a64(static_cast<std::uint64_t>(type)));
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
    case ValueType::Null: return 0;
    case ValueType::ObjectList:
    case ValueType::StringList:
        // Lists are equal item by item, so they hash by their items.
        if (Interfaces::IObjectList* list = ListOf(*this))
            return HashList(list, type == ValueType::StringList);
        return Combine(0, Fnv1a64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(AddressOf(*this)))));
    case ValueType::IObject:
    case ValueType::Array:
    case ValueType::Pointer:
        return Combine(0, Fnv1a64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(AddressOf(*this)))));
    case ValueType::String: return Combine(0, Fnv1aLowered(as_string_view()));
    case ValueType::JsonDocument: return HashDocument(GetJsonDocument(), type);
    case ValueType::XmlDocument: return HashDocument(GetXmlDocument(), type);
    case ValueType::ErrorCode: return Combine(0, Fnv1aLowered(ErrorText(GetErrorCode())));
    case ValueType::DateTime: {
        Interfaces::IDateTime* dateTime = GetDateTime();
        return Combine(0, Fnv1a64(static_cast<std::uint64_t>(CastHeld<Interfaces::IDateTime>(dateTime)->GetTicks())));
    }
    default:
        if (IsNumericValueType(type))
            return HashExact(ReadExact(*this));
        return 0;
    }
}

} // namespace Data
