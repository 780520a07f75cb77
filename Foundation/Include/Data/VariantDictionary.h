#pragma once

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>

#include <cstddef>
#include <utility>

namespace Data {

// Value wrapper of a variant dictionary; copies share the dictionary object.
// Errors of the dictionary are thrown as runtime errors with its message.
class VariantDictionary {
public:
    // A new empty dictionary.
    VariantDictionary();
    explicit VariantDictionary(Core::Ptr<Interfaces::IVariantDictionary> dictionary) noexcept
        : m_dictionary(std::move(dictionary)) {}

    const Core::Ptr<Interfaces::IVariantDictionary>& GetInterface() const noexcept { return m_dictionary; }

    std::size_t GetCount() const { return m_dictionary->GetCount(); }
    bool Contains(const Variant& key) const;

    // The value stored under a key; a missing key throws.
    Variant GetValue(const Variant& key) const;
    // Stores a copy of the value under the key, replacing what it held.
    void SetValue(const Variant& key, const Variant& value);
    // The keys, in the dictionary's own order.
    VariantList GetKeys() const;

private:
    Core::Ptr<Interfaces::IVariantDictionary> m_dictionary;
};

} // namespace Data
