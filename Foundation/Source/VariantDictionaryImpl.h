#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>

#include <cstddef>
#include <unordered_map>

namespace Data::impl {

// Hash of a key by its type group; error codes cannot serve as keys.
struct VariantKeyHash {
    std::size_t operator()(const Variant& key) const;
};

// Two keys are one key when the variant comparison finds them comparable and equal.
struct VariantKeyEqual {
    bool operator()(const Variant& left, const Variant& right) const;
};

// Hash map from a value to a value.
class VariantDictionaryImpl final : public Core::impl::ObjectImpl<Interfaces::IVariantDictionary> {
public:
    VariantDictionaryImpl();

    bool GetValue(const Structures::_VARIANT* key, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool Contains(const Structures::_VARIANT* key, Core::IErrorCode** error) override;
    bool Add(const Structures::_VARIANT* key, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool IsEmpty() const override { return m_values.empty(); }
    bool Clear() override;
    std::size_t GetCount() const override { return m_values.size(); }
    bool GetKeys(Interfaces::IVariantList** out, Core::IErrorCode** error) override;
    const Structures::_VARIANT* GetValuePointer(const Structures::_VARIANT* key, Core::IErrorCode** error) override;
    bool SetValue(const Structures::_VARIANT* key, const Structures::_VARIANT* value,
                  Core::IErrorCode** error) override;
    bool Remove(const Structures::_VARIANT* key, Core::IErrorCode** error) override;

private:
    using Map = std::unordered_map<Variant, Variant, VariantKeyHash, VariantKeyEqual>;

    Map m_values;
};

} // namespace Data::impl
