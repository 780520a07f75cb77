/*
 * Implements a hash map keyed by variants, where hash and equality work together: the hash rejects
 * error codes, and equality accepts identical records first and then falls back to the variant
 * comparison. Records are copied in through StoredCopy and lookups use a temporary Variant, so the
 * map holds its own copies. Methods that can fail throw inside CallBoundary, which is given the
 * caller's error slot.
 */
#include "VariantDictionaryImpl.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace Data::impl {

namespace {

using Structures::_VARIANT;
using Structures::ValueKind;
using Structures::ValueType;

bool IsInline(const _VARIANT& v) noexcept { return Structures::KindOf(v) == static_cast<std::uint16_t>(ValueKind::Value); }

// The same record: same type and kind and the same value bytes (the pointer for a
// reference). Unknown, Invalid and Null values carry no value.
bool SameRecord(const _VARIANT& a, const _VARIANT& b) noexcept {
    if (a.TypeAndKind != b.TypeAndKind)
        return false;
    if (IsInline(a))
        return Structures::TypeOf(a) <= static_cast<std::uint16_t>(ValueType::Null) ||
               std::memcmp(a.Value, b.Value, sizeof a.Value) == 0;
    // For a reference only the pointer is compared: two keys on one object match here, while
    // separate objects with equal content are left to the later checks.
    return std::memcmp(a.Value, b.Value, sizeof(void*)) == 0;
}

// Copy of a caller's key for a lookup: the key must exist and be defined.
Variant LookupKey(const _VARIANT* key) {
    Core::CheckNotNull(key);
    return Variant(key);
}

} // namespace

// An insertion has to hash its key, so this throw keeps error codes out of the map.
std::size_t VariantKeyHash::operator()(const Variant& key) const {
    if (key.GetType() == ValueType::ErrorCode)
        throw std::runtime_error("Must be string, json or xml!");
    return static_cast<std::size_t>(key.Hash());
}

bool VariantKeyEqual::operator()(const Variant& left, const Variant& right) const {
    // A key always finds an identical record, also where the comparison cannot order
    // it (Null, an empty reference, an array, NaN).
    if (SameRecord(left, right))
        return true;
    if (!left.IsComparable(right))
        return false;
    if (Structures::IsNullOrEmpty(left) || Structures::IsNullOrEmpty(right))
        return false;
    // Arrays have no order; distinct arrays are distinct keys.
    if (right.GetType() == ValueType::Array)
        return false;
    return left.Compare(right, false) == 0;
}

VariantDictionaryImpl::VariantDictionaryImpl() : m_values(8) {
    m_values.max_load_factor(1.0f);
}

bool VariantDictionaryImpl::GetValue(const _VARIANT* key, _VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Variant lookup = LookupKey(key);
        Core::CheckNotNull(out);
        auto found = m_values.find(lookup);
        if (found == m_values.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        CopyVariantTo(found->second, out);
        return true;
    });
}

bool VariantDictionaryImpl::Contains(const _VARIANT* key, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // A null key is simply absent here, while the other lookups refuse it.
        if (key == nullptr)
            return false;
        return m_values.find(Variant(key)) != m_values.end();
    });
}

// Adding a key twice succeeds both times: after Add(k, 1) and Add(k, 2) the value is still 1.
// SetValue is the call that replaces.
bool VariantDictionaryImpl::Add(const _VARIANT* key, const _VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // StoredCopy would turn null into an all-zero record, so null is refused first.
        Core::CheckNotNull(key);
        Core::CheckNotNull(value);
        Variant storedKey = StoredCopy(key);
        Variant storedValue = StoredCopy(value);
        // A present key keeps its value; the copies are dropped.
        m_values.try_emplace(std::move(storedKey), std::move(storedValue));
        return true;
    });
}

bool VariantDictionaryImpl::Clear() {
    m_values.clear();
    return true;
}

// The list is a snapshot: its keys are copies, in the map's unspecified order, and later changes
// to the map do not reach it.
bool VariantDictionaryImpl::GetKeys(Interfaces::IVariantList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Interfaces::IVariantList> keys = Core::MakeObject<VariantListImpl>();
        for (const auto& entry : m_values)
            keys->Add(&entry.first);
        keys.MoveTo(out);
        return true;
    });
}

// Returns the address of the value inside the map, which still owns it. Growth of the map does not
// move it; it lasts until that key is removed, the map is cleared or the dictionary dies. SetValue
// on the key changes the value behind it.
const _VARIANT* VariantDictionaryImpl::GetValuePointer(const _VARIANT* key, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&]() -> const _VARIANT* {
            Variant lookup = LookupKey(key);
            auto found = m_values.find(lookup);
            if (found != m_values.end())
                return &found->second;
            // An error the caller already holds is kept, not overwritten; the result is null
            // either way.
            if (error != nullptr && *error == nullptr)
                Core::StoreError(error, Core::ErrorCodeMessage,
                                 Core::StringFormat("Key %s not found in variant dictionary", lookup.ToString().c_str()));
            return nullptr;
        },
        static_cast<const _VARIANT*>(nullptr));
}

bool VariantDictionaryImpl::SetValue(const _VARIANT* key, const _VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        // Both copies are made (and checked) before the map changes.
        Variant storedKey = StoredCopy(key);
        Variant storedValue = StoredCopy(value);
        // On a match only the value changes; the key stored first stays, even if the new one is
        // equal but not identical.
        auto found = m_values.find(storedKey);
        if (found != m_values.end())
            found->second = std::move(storedValue);
        else
            m_values.emplace(std::move(storedKey), std::move(storedValue));
        return true;
    });
}

bool VariantDictionaryImpl::Remove(const _VARIANT* key, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Variant lookup = LookupKey(key);
        // Erasing an absent key does nothing, so Remove still succeeds.
        m_values.erase(lookup);
        return true;
    });
}

} // namespace Data::impl
