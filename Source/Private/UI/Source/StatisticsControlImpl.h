#pragma once

// The attribute statistics window. So far it carries the label text of date-time values that
// its cells and charts show.

#include "Window.h"

#include <Data/DateTime.h>

#include <string>

namespace ZR::UI::Components::impl {

class StatisticsControlImpl : public ::UI::impl::WindowImpl {
public:
    // "hh:mm" of the value in the local time zone; with "\nyyyy-mm-dd" (local date) appended
    // when the value's own hour and minute are both 0. An empty value throws the null-pointer
    // access error of the date-time interface.
    static std::string FormatDateTimeLabel(const ::Data::DateTime& value);
};

} // namespace ZR::UI::Components::impl
