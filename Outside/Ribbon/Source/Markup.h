#pragma once

// The compiled ribbon markup of a "UIFILE" resource (the resource compiler writes it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Outside::Ribbon {

enum class NodeKind : std::uint8_t {
    ApplicationMenu = 1,
    MenuGroup = 2,
    Tab = 3,
    Group = 4,
    Button = 5,
    ToggleButton = 6,
    CheckBox = 7,
    Spinner = 8,
    ComboBox = 9,
    DropDownGallery = 10,
    DropDownColorPicker = 11,
    TabGroup = 12,
    RecentItems = 13, // the application menu's list of recent items
};

struct MarkupCommand {
    std::uint32_t Id = 0;
    std::u16string Label;
    std::u16string Tooltip;
    std::vector<std::uint8_t> LargeImage;
    std::vector<std::uint8_t> SmallImage;
    // Twice as large, for higher DPI (the "ZR2X" section after the nodes; may be empty).
    std::vector<std::uint8_t> LargeImage2x;
    std::vector<std::uint8_t> SmallImage2x;
};

struct MarkupNode {
    NodeKind Kind = NodeKind::Button;
    bool Small = false;
    int Parent = -1; // an earlier node, or -1 at the top
    std::uint32_t Command = 0;
};

struct Markup {
    std::vector<MarkupCommand> Commands;
    std::vector<MarkupNode> Nodes;
};

// Null when the bytes are not compiled markup (or are cut short).
std::optional<Markup> ReadMarkup(const std::uint8_t* data, std::size_t size);

} // namespace Outside::Ribbon
