#include "StatisticsControlImpl.h"

#include <Core/StringFormat.h>
#include <UI/Theme.h>

namespace ZR::UI::Components::impl {

std::string StatisticsControlImpl::FormatDateTimeLabel(const ::Data::DateTime& value) {
    const bool midnight = value->GetHour() == 0 && value->GetMinute() == 0;
    const SYSTEMTIME local = ::UI::ToLocalSystemTime(value);
    std::string text = Core::StringFormat("%02d:%02d", static_cast<int>(local.wHour), static_cast<int>(local.wMinute));
    if (midnight)
        text += Core::StringFormat("\n%04d-%02d-%02d", static_cast<int>(local.wYear), static_cast<int>(local.wMonth),
                                   static_cast<int>(local.wDay));
    return text;
}

} // namespace ZR::UI::Components::impl
