/*
 * Wraps a dictionary interface, keyed and valued by variants, in a class that reports failures
 * through ThrowIfError. The constructor has the exported function fill m_dictionary, and the other
 * methods work on that one object. In them the interface pointer is fetched first, then the call
 * runs in a lambda that is handed the error slot.
 */
#include <Data/VariantDictionary.h>

#include <Data/Errors.h>

namespace Data {

VariantDictionary::VariantDictionary() {
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateVariantDictionary(m_dictionary.GetAddressOf(), error);
    });
}

bool VariantDictionary::Contains(const Variant& key) const {
    Interfaces::IVariantDictionary* dictionary = m_dictionary.operator->();
    return ThrowIfError([&](Core::IErrorCode** error) { return dictionary->Contains(&key, error); });
}

Variant VariantDictionary::GetValue(const Variant& key) const {
    Interfaces::IVariantDictionary* dictionary = m_dictionary.operator->();
    // The callee fills this local record through its address, and it is returned after
    // ThrowIfError has let the call pass.
    Variant value;
    ThrowIfError([&](Core::IErrorCode** error) { return dictionary->GetValue(&key, &value, error); });
    return value;
}

void VariantDictionary::SetValue(const Variant& key, const Variant& value) {
    Interfaces::IVariantDictionary* dictionary = m_dictionary.operator->();
    ThrowIfError([&](Core::IErrorCode** error) { return dictionary->SetValue(&key, &value, error); });
}

VariantList VariantDictionary::GetKeys() const {
    Interfaces::IVariantDictionary* dictionary = m_dictionary.operator->();
    Core::Ptr<Interfaces::IVariantList> keys;
    ThrowIfError([&](Core::IErrorCode** error) { return dictionary->GetKeys(keys.GetAddressOf(), error); });
    // Moving hands the received pointer over to the wrapper, leaving the local one without a share
    // in the list.
    return VariantList(std::move(keys));
}

} // namespace Data
