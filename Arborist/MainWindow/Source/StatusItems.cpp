/*
 * Holds the fixed list of status-bar entries and turns their colours into RGBA for the light or
 * dark theme. The list is built once, on first use, and handed out by reference, so callers share
 * one read-only copy. Its entries name a kind of colour instead of a value; ResolveStatusColor
 * picks the value when it is told the theme, so the same list serves both.
 */
#include <Arb/MainWindow/StatusItems.h>
#include <ZR/UI/Components/ColorFromHex.h>

namespace Arb {

namespace {

// Entries with Text and Back follow the theme; those with Hex keep their colour in both.
constexpr StatusColor Text{StatusColor::DefaultText};
constexpr StatusColor Back{StatusColor::DefaultBackground};
constexpr StatusColor Hex(const char* hex) { return {StatusColor::Fixed, hex}; }

} // namespace

const std::vector<StatusItemSpec>& StatusItemTable() {
    // A function-local static is initialised on the first call, and concurrent first calls wait
    // for it.
    static const std::vector<StatusItemSpec> table = {
        {false, "loadingTARSEL", "Not Ready", 110, Text, Back, true},
        {false, "user", "", 300, Text, Back, true},
        {false, "projection", "Projection", 200, Text, Back, true},
        {false, "coordinatesIcon", "📍", 10, Text, Back, true},
        {false, "coordinates", "CX", 70, Text, Back, true},
        {false, "longlat", "GX", 70, Text, Back, true},
        {false, "zoom", "Zoom", 70, Text, Back, true},
        {false, "predictChm", "🌲 Aktualno stanje vegetacije", 150, Hex("#FFFFFF"), Hex("#3F326F"), true},
        {false, "height", "0", 70, Text, Hex("#AAAAAA"), false},
        {false, "drawGrabMode", "None", 120, Text, Back, true},
        {false, "snapModemode", "None", 150, Text, Back, true},
        {false, "snapshot", "Privzeto", 150, Text, Hex("#78909C"), false},
        {false, "planning", "", 150, Text, Hex("#CBB458"), false},
        {true, "refreshLocalData", "⟳", 210, Hex("#FFFFFF"), Hex("#009999"), false},
        {true, "remoteTaskSymbol", "🗎", 10, Hex("#FFFFFF"), Hex("#105892"), false},
        {true, "remoteTaskListProgress", "None", 100, Hex("#FFFFFF"), Hex("#0E639C"), false},
        {true, "remoteTaskList", "None", 300, Hex("#FFFFFF"), Hex("#0E639C"), false},
        {true, "remoteTaskProgress", "None", 100, Hex("#FFFFFF"), Hex("#1677C5"), false},
        {true, "remoteTaskProgressMessage", "None", 400, Hex("#FFFFFF"), Hex("#1677C5"), false},
        {true, "remoteSnapshot", "Privzeto", 150, Text, Hex("#78909C"), false},
        {false, "distanceAndAreaDisplayIcon", "", 70, Text, Back, true},
        // Shown when a raster map's server answers with something that is no image.
        {false, "rasterMaps", "", 420, Hex("#000000"), Hex("#F2C14E"), false},
    };
    return table;
}

// The two defaults swap with the theme: light gives text of 0.0627 grey (16 of 255) on #EFEFEF,
// dark the reverse. Any other kind reads hex, which must then be set.
Geometry::Color4<float> ResolveStatusColor(const StatusColor& color, bool dark) {
    const Geometry::Color4<float> darkGrey{0.0627f, 0.0627f, 0.0627f, 1.0f};
    const Geometry::Color4<float> light = ZR::UI::Components::ColorFromHex("#EFEFEF");
    switch (color.kind) {
    case StatusColor::DefaultText: return dark ? light : darkGrey;
    case StatusColor::DefaultBackground: return dark ? darkGrey : light;
    default: return ZR::UI::Components::ColorFromHex(color.hex);
    }
}

} // namespace Arb
