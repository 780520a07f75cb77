/*
 * Converts packed or framework-specific values for the rest of the ribbon code: colour bytes into
 * RGB fractions for cairo, node kinds into command types, and DECIMAL numbers into doubles. The
 * functions are independent of each other and keep no state.
 */
#include "FrameworkTypes.h"

#include <Outside/Com/OleAuto.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace Outside::Ribbon {

Rgb FromHsb(UINT value) {
    // Byte 255 gives 360 degrees, where the last branch yields the same red as hue 0.
    const double h = (value & 0xFF) / 255.0 * 360.0;
    const double s = ((value >> 8) & 0xFF) / 255.0;
    const int b = (value >> 16) & 0xFF;
    // Brightness is logarithmic: byte 255 gives about 0.987 and byte 0 still gives about 0.18.
    const double l = std::clamp(std::exp((b - 257.0) / 149.9), 0.0, 1.0);
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    const double m = l - c / 2;
    double r = 0, g = 0, bl = 0;
    if (h < 60)
        r = c, g = x;
    else if (h < 120)
        r = x, g = c;
    else if (h < 180)
        g = c, bl = x;
    else if (h < 240)
        g = x, bl = c;
    else if (h < 300)
        r = x, bl = c;
    else
        r = c, bl = x;
    return {r + m, g + m, bl + m};
}

void SetColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.R, c.G, c.B); }

// Relies on the enumerators from Button (5) to DropDownColorPicker (11) staying contiguous.
bool IsControl(NodeKind kind) { return kind >= NodeKind::Button && kind <= NodeKind::DropDownColorPicker; }

UI_COMMANDTYPE TypeOf(NodeKind kind) {
    switch (kind) {
    case NodeKind::Button: return UI_COMMANDTYPE_ACTION;
    case NodeKind::ToggleButton:
    case NodeKind::CheckBox: return UI_COMMANDTYPE_BOOLEAN;
    case NodeKind::Spinner: return UI_COMMANDTYPE_DECIMAL;
    case NodeKind::ComboBox:
    case NodeKind::DropDownGallery: return UI_COMMANDTYPE_COLLECTION;
    case NodeKind::DropDownColorPicker: return UI_COMMANDTYPE_COLORANCHOR;
    case NodeKind::ApplicationMenu: return UI_COMMANDTYPE_ANCHOR;
    case NodeKind::TabGroup: return UI_COMMANDTYPE_CONTEXT;
    case NodeKind::RecentItems: return UI_COMMANDTYPE_RECENTITEMS;
    default: return UI_COMMANDTYPE_GROUP;
    }
}

double ToDouble(const DECIMAL& d) {
    // The integer has 96 bits, so Hi32 is weighted by 2 to the 64th. Lo64 125 with scale 1 and the
    // negative sign gives -12.5.
    const double magnitude = static_cast<double>(d.Lo64) + static_cast<double>(d.Hi32) * 18446744073709551616.0;
    return (d.sign & DECIMAL_NEG ? -magnitude : magnitude) / std::pow(10.0, d.scale);
}

} // namespace Outside::Ribbon
