#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>

namespace Data::impl {

// One allowed value of a schema column: a value, how it is meant to be matched and
// four display texts, all fixed at creation.
class AllowedValueImpl final : public Core::impl::ObjectImpl<Interfaces::IAllowedValue> {
public:
    AllowedValueImpl(Variant value, std::int32_t comparison, std::string displayName, std::string description,
                     std::string category, std::string helpUri);

    const char* GetDisplayName() const override { return m_displayName.c_str(); }
    const char* GetDescription() const override { return m_description.c_str(); }
    const char* GetCategory() const override { return m_category.c_str(); }
    const char* GetHelpUri() const override { return m_helpUri.c_str(); }
    void GetValue(Structures::_VARIANT* value) const override;
    std::int32_t GetComparison() const override { return m_comparison; }
    bool ToString(Interfaces::IString** out, Core::IErrorCode** error) const override;

    // The display text: the value's text form, then " - " and the display name when
    // there is one.
    std::string ToText() const;

private:
    Variant m_value;
    std::int32_t m_comparison;
    std::string m_displayName;
    std::string m_description;
    std::string m_category;
    std::string m_helpUri;
};

} // namespace Data::impl
