#pragma once

#include <Outside/Gdi/Gdi.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>

#include <string>

namespace Arb::Components::impl {

// Widens a list column whose heading does not fit, in the header's font and within the
// header's margins of 6 pixels on either side; a wider column stays. The system font may draw
// a heading wider than the column's own width.
inline void FitHeading(HWND list, int column, const std::string& heading) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    HDC dc = header != nullptr ? GetDC(header) : nullptr;
    if (dc == nullptr)
        return;
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(header, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    const std::u16string text = Outside::ToUtf16(heading);
    SIZE extent{};
    const bool measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent) != FALSE;
    SelectObject(dc, previous);
    ReleaseDC(header, dc);
    const int needed = static_cast<int>(extent.cx) + 2 * 6;
    if (measured && needed > SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0))
        SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(needed, 0));
}

} // namespace Arb::Components::impl
