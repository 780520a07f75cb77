/*
 * Works out the order in which rows appear when sorted by one column, without moving the rows.
 * Each cell is reduced once to a small key with a group number and the one field its type is
 * compared by. A stable sort then orders the keys by group first and by value within a group. The
 * result lists the original positions in sorted order. Text keys borrow from the cells, so the
 * cells must stay alive and unchanged until the sort ends.
 */
#include "TableSortKey.h"

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace Data::impl {

namespace {

using Structures::ValueKind;
using Structures::ValueType;

// Groups in ascending order; the last two keep their place when descending.
constexpr int NumberGroup = 0;
// The type code is added to the base, so a code used with this group must stay below 100 or it
// would run into the reference groups.
constexpr int SameTypeGroup = 100;  // + type code
constexpr int ReferenceGroup = 200; // + type code
constexpr int PointerGroup = 300;
constexpr int OtherGroup = 400; // + type code
constexpr int NaNGroup = 998;
constexpr int NullGroup = 999;

// Sorted by value (not through positions), so the merge passes read memory in order.
struct SortKey {
    // The default makes an untouched key a Null key, which KeyOf relies on for its early return.
    std::int32_t Group = NullGroup;
    std::uint32_t Position = 0;
    long double Number = 0;
    std::string_view Text;
    std::int64_t Integer = 0; // ticks of a date-time, or an object's address
};

std::uintptr_t AddressOf(const Variant& v) noexcept {
    void* address;
    // Copies the pointer's bytes out of the value storage, which avoids reading that storage
    // through a pointer of another type.
    std::memcpy(&address, v.Value, sizeof address);
    return reinterpret_cast<std::uintptr_t>(address);
}

constexpr long double TwoTo64 = 18446744073709551616.0L;

long double NumberOf(const Variant& v) {
    switch (v.GetType()) {
    case ValueType::Double:
    case ValueType::Float:
        return v.ToDouble();
    case ValueType::Byte:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
        return static_cast<long double>(v.ToUInt64());
    case ValueType::Int128: {
        Int128 value = v.ToInt128();
        // The halves are joined as High times 2 to the 64th plus Low: High 2 and Low 0 give
        // 36893488147419103232.
        return static_cast<long double>(value.High) * TwoTo64 + static_cast<long double>(value.Low);
    }
    case ValueType::UInt128:
    case ValueType::Uuid: {
        UInt128 value = v.ToUInt128();
        return static_cast<long double>(value.High) * TwoTo64 + static_cast<long double>(value.Low);
    }
    default: // signed integers, Bool
        return static_cast<long double>(v.ToInt64());
    }
}

std::string_view ErrorText(Core::IErrorCode* error) {
    // A missing error or message becomes an empty text, which sorts before the other error texts.
    if (error == nullptr || error->GetMessage() == nullptr)
        return {};
    return std::string_view(error->GetMessage(), error->GetLength());
}

SortKey KeyOf(const Variant& v) {
    SortKey key;
    if (Structures::IsNullOrEmpty(v))
        return key;
    const std::uint16_t code = Structures::TypeOf(v);
    // Numeric types share one group, so an Int32 and a Double in the same column are ordered by
    // value and not by type.
    if (v.IsNumeric()) {
        key.Number = NumberOf(v);
        key.Group = std::isnan(key.Number) ? NaNGroup : NumberGroup;
        return key;
    }
    switch (static_cast<ValueType>(code)) {
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        key.Group = SameTypeGroup + code;
        key.Text = v.as_string_view();
        return key;
    case ValueType::DateTime:
        key.Group = SameTypeGroup + code;
        key.Integer = v.GetDateTime()->GetTicks();
        return key;
    case ValueType::ErrorCode:
        key.Group = SameTypeGroup + code;
        key.Text = ErrorText(v.GetErrorCode());
        return key;
    case ValueType::Array:
    case ValueType::ObjectList:
    case ValueType::StringList:
        key.Group = SameTypeGroup + code;
        key.Integer = static_cast<std::int64_t>(AddressOf(v));
        return key;
    default:
        break;
    }
    if (v.GetKind() == ValueKind::Reference) {
        key.Group = ReferenceGroup + code;
        key.Integer = static_cast<std::int64_t>(AddressOf(v));
    } else if (v.GetKind() == ValueKind::Pointer) {
        key.Group = PointerGroup;
        key.Integer = static_cast<std::int64_t>(AddressOf(v));
    } else {
        // No value field is set, so keys of one such type compare equal and keep their input
        // order.
        key.Group = OtherGroup + code;
    }
    return key;
}

// Compares lowered bytes as unsigned, so bytes above 127 come after ASCII. When one text begins
// the other, the shorter is first: "Ab" comes before "abc".
int CompareCaseless(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Core::ToLower(a[i]));
        const auto y = static_cast<unsigned char>(Core::ToLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class T>
int Order(const T& a, const T& b) noexcept {
    // Relies on the less-than operator alone, under which a NaN would seem equal to any number.
    // KeyOf keeps NaN out of the number group for that reason.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Three-way comparison of two keys of the same group.
int CompareWithin(const SortKey& a, const SortKey& b) noexcept {
    if (a.Group == NumberGroup)
        return Order(a.Number, b.Number);
    switch (a.Group - SameTypeGroup) {
    case static_cast<int>(ValueType::String):
        return CompareCaseless(a.Text, b.Text);
    case static_cast<int>(ValueType::JsonDocument):
    case static_cast<int>(ValueType::XmlDocument):
        // Documents are ordered by length before content, so "[9]" comes before "[10]".
        if (a.Text.size() != b.Text.size())
            return a.Text.size() < b.Text.size() ? -1 : 1;
        return Order(a.Text, b.Text);
    case static_cast<int>(ValueType::ErrorCode):
        return Order(a.Text, b.Text);
    case static_cast<int>(ValueType::DateTime):
        return Order(a.Integer, b.Integer);
    default: // addresses, as unsigned numbers
        return Order(static_cast<std::uint64_t>(a.Integer), static_cast<std::uint64_t>(b.Integer));
    }
}

} // namespace

std::vector<std::size_t> SortedRowOrder(const std::vector<const Variant*>& cells, bool descending) {
    std::vector<SortKey> keys;
    keys.reserve(cells.size());
    std::size_t arrays = 0;
    if (cells.size() > UINT32_MAX)
        throw std::runtime_error("Too many rows to sort!");
    for (const Variant* cell : cells) {
        keys.push_back(KeyOf(*cell));
        keys.back().Position = static_cast<std::uint32_t>(keys.size() - 1);
        // A single array can be placed by its group alone. The second one found ends the call
        // before sorting starts.
        if (keys.back().Group == SameTypeGroup + static_cast<int>(ValueType::Array) && ++arrays == 2)
            throw std::runtime_error(
                "Compare is not implemented for specified value types: Left type is Array, Right type is Array");
    }

    auto before = [descending](const SortKey& a, const SortKey& b) {
        // NaN and Null keep their places at the end whatever the direction.
        if (a.Group >= NaNGroup || b.Group >= NaNGroup)
            return a.Group < b.Group;
        if (a.Group != b.Group)
            return descending ? b.Group < a.Group : a.Group < b.Group;
        int result = CompareWithin(a, b);
        // Both directions use a strict comparison, as stable_sort requires, so equal cells keep
        // their input order when descending too.
        return descending ? result > 0 : result < 0;
    };
    std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<std::size_t> order(keys.size());
    // Entry i names the input row that belongs at place i, not the new place of row i.
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].Position;
    return order;
}

} // namespace Data::impl
