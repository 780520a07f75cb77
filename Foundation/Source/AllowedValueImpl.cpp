#include "AllowedValueImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>

#include <utility>

namespace Data::impl {

AllowedValueImpl::AllowedValueImpl(Variant value, std::int32_t comparison, std::string displayName,
                                   std::string description, std::string category, std::string helpUri)
    : m_value(std::move(value)), m_comparison(comparison), m_displayName(std::move(displayName)),
      m_description(std::move(description)), m_category(std::move(category)), m_helpUri(std::move(helpUri)) {}

void AllowedValueImpl::GetValue(Structures::_VARIANT* value) const {
    if (value == nullptr)
        return;
    m_value.CopyTo(value);
}

std::string AllowedValueImpl::ToText() const {
    std::string text = m_value.ToString();
    if (m_displayName.empty())
        return text;
    return Core::StringFormat("%s - %s", text, m_displayName);
}

bool AllowedValueImpl::ToString(Interfaces::IString** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string text = ToText();
        Interfaces::IString* created = nullptr;
        Data_CreateString(&created);
        auto result = Core::Ptr<Interfaces::IString>::Adopt(created);
        Core::CheckNotNull(result.GetRaw());
        result->SetUtf8(text.data(), text.size());
        result.MoveTo(out);
        return true;
    });
}

} // namespace Data::impl
