#pragma once

// The items of the main window's two status bars: names, first texts, widths and colours in
// the order of their making.

#include <Geometry/Color4.h>

#include <string>
#include <vector>

namespace Arb {

// A colour of the item table: the theme's default text or background, or a fixed one.
struct StatusColor {
    enum Kind { DefaultText, DefaultBackground, Fixed } kind = Fixed;
    const char* hex = ""; // "#RRGGBB" when fixed
};

struct StatusItemSpec {
    bool taskBar = false; // the task status bar, else the main one
    const char* name = "";
    const char* text = ""; // the user line is made from the signed-in user
    int width = 0;
    StatusColor textColor;
    StatusColor background;
    bool visible = true; // after the bars are set up
};

// The 21 items, in the order of their making.
const std::vector<StatusItemSpec>& StatusItemTable();

// An item as the main window made it and last wrote it.
struct StatusItem {
    bool taskBar = false;
    std::string name;
    std::string text;
    int width = 0;
    Geometry::Color4<float> textColor{};
    Geometry::Color4<float> background{};
    bool visible = true;
};

// The theme's defaults: RGBA (0.0627, 0.0627, 0.0627, 1) text on "#EFEFEF", swapped when dark.
Geometry::Color4<float> ResolveStatusColor(const StatusColor& color, bool dark);

} // namespace Arb
