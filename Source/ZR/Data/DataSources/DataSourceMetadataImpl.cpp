/*
 * Keeps the string pairs of a variant dictionary in a vector in creation order, with a hash map
 * from key to vector position for lookups. The constructor fills both and the other methods just
 * read them, so the positions stay valid for the life of the object. GetValues copies the pairs
 * into a new dictionary, while GetValue hands out a pointer into the vector.
 */
#include "DataSourceMetadataImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Variant.h>

#include <stdexcept>

namespace ZR::Data::impl {

DataSourceMetadataImpl::DataSourceMetadataImpl(::Data::Interfaces::IVariantDictionary* values,
                                               ::Data::Interfaces::ISchema* schema,
                                               ::Data::Interfaces::IJsonDocument* geometryStyle)
    : m_schema(schema), m_geometryStyle(geometryStyle) {
    // Without a dictionary both containers stay empty; the schema and the style are kept all the
    // same.
    if (values == nullptr)
        return;
    Core::Ptr<::Data::Interfaces::IVariantList> keys;
    Core::CallChecked([&](Core::IErrorCode** e) { return values->GetKeys(keys.GetAddressOf(), e); });
    const std::size_t count = keys ? keys->GetCount() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        ::Data::Variant key;
        if (!keys->GetAt(i, &key))
            throw std::runtime_error("VariantList index out of bounds");
        if (key.GetType() != ::Data::Structures::ValueType::String)
            throw std::runtime_error("Key must be of string type!");
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** e) { return values->GetValue(&key, &value, e); });
        if (value.GetType() != ::Data::Structures::ValueType::String)
            throw std::runtime_error("Value must be of string type!");
        std::string text = key.GetString();
        // On a repeated key text the first value stays.
        if (m_index.contains(text))
            continue;
        // The size before the append is the position the pair is about to take: the first key gets
        // 0, the second 1. This must come before text is moved away on the next line.
        m_index.emplace(text, m_values.size());
        m_values.emplace_back(std::move(text), value.GetString());
    }
}

bool DataSourceMetadataImpl::HasValue(const char* key) { return key != nullptr && m_index.contains(key); }

bool DataSourceMetadataImpl::GetValues(::Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return Data_CreateVariantDictionary(dictionary.GetAddressOf(), e); });
        if (!dictionary)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
        for (const auto& [key, value] : m_values) {
            const auto k = ::Data::Variant::FromString(key);
            const auto v = ::Data::Variant::FromString(value);
            Core::CallChecked([&](Core::IErrorCode** e) { return dictionary->SetValue(&k, &v, e); });
        }
        dictionary.MoveTo(out);
        return true;
    });
}

const char* DataSourceMetadataImpl::GetValue(const char* key, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&]() -> const char* {
            Core::CheckNotNull(key);
            const auto found = m_index.find(key);
            if (found == m_index.end())
                throw std::out_of_range("invalid unordered_map<K, T> key");
            // The text belongs to this object, so the caller's pointer is good while the object
            // lives.
            return m_values[found->second].second.c_str();
        },
        static_cast<const char*>(nullptr));
}

} // namespace ZR::Data::impl
