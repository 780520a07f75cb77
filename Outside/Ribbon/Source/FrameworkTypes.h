#pragma once

// What the ribbon framework keeps: its sizes and colours, the commands of the markup with
// their properties and items, the hit areas of a laid-out ribbon, popup rows and pending
// invalidations.

#include "Markup.h"
#include "Objects.h"

#include <cairo.h>

#include <cstring>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Outside::Ribbon {

// Sizes in pixels.
constexpr int TabRowHeight = 24;
constexpr int BodyHeight = 94;
constexpr int GroupLabelHeight = 18;
constexpr int SmallRowHeight = 22;
constexpr int PopupRowHeight = 22;
constexpr UINT FlushMessage = WM_APP + 0x3A1;
constexpr const char* FontName = "DejaVu Sans 8";

struct Rgb {
    double R, G, B;
};

// The inverse of the ribbon's colour packing (hue, saturation, brightness bytes).
Rgb FromHsb(UINT value);

void SetColor(cairo_t* cr, const Rgb& c);
bool IsControl(NodeKind kind);
UI_COMMANDTYPE TypeOf(NodeKind kind);
double ToDouble(const DECIMAL& d);

struct Item {
    std::u16string Label;
    std::u16string Value;
    cairo_surface_t* Picture = nullptr;
    IUnknown* Set = nullptr; // the handler's property set, handed back on execution
    UINT Category = UI_COLLECTION_INVALIDINDEX;
};

struct Command {
    UINT Id = 0;
    NodeKind Kind = NodeKind::Group;
    IUICommandHandler* Handler = nullptr;
    std::u16string MarkupLabel;
    cairo_surface_t* Large = nullptr;
    cairo_surface_t* Small = nullptr;
    cairo_surface_t* Large2x = nullptr; // twice as large, for higher DPI
    cairo_surface_t* Small2x = nullptr;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> Values;
    std::vector<Item> Items;
    std::vector<std::pair<UINT, std::u16string>> Categories; // id, label
    // A gallery or combo box asks for its items and categories when its list opens, unless
    // it has since the last time they were invalidated.
    bool ItemsAsked = false;

    const PROPVARIANT* Find(const PROPERTYKEY& key) const {
        for (const auto& [k, v] : Values)
            if (IsEqualPropertyKey(k, key))
                return &v;
        return nullptr;
    }
    void Store(const PROPERTYKEY& key, PROPVARIANT& value) {
        for (auto& [k, v] : Values)
            if (IsEqualPropertyKey(k, key)) {
                PropVariantClear(&v);
                v = value;
                PropVariantInit(&value);
                return;
            }
        Values.emplace_back(key, value);
        PropVariantInit(&value);
    }
    // The large or small picture for the DPI (the other size when the command lacks it).
    cairo_surface_t* Picture(bool large, UINT dpi) const {
        cairo_surface_t* twice = large ? Large2x : Small2x;
        if (dpi > 96 && twice != nullptr)
            return twice;
        cairo_surface_t* wanted = large ? Large : Small;
        return wanted != nullptr ? wanted : (large ? Small : Large);
    }
    bool Bool(const PROPERTYKEY& key, bool otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_BOOL ? v->boolVal != VARIANT_FALSE : otherwise;
    }
    UINT Uint(const PROPERTYKEY& key, UINT otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_UI4 ? v->ulVal : otherwise;
    }
    double Number(const PROPERTYKEY& key, double otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_DECIMAL ? ToDouble(v->decVal) : otherwise;
    }
    std::u16string Text(const PROPERTYKEY& key, const std::u16string& otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_LPWSTR && v->pwszVal != nullptr ? std::u16string(v->pwszVal) : otherwise;
    }
    std::u16string Label() const { return Text(UI_PKEY_Label, MarkupLabel); }
    bool Enabled() const { return Bool(UI_PKEY_Enabled, true); }

    void ClearItems() {
        for (Item& item : Items) {
            if (item.Picture != nullptr)
                cairo_surface_destroy(item.Picture);
            if (item.Set != nullptr)
                item.Set->Release();
        }
        Items.clear();
    }
    ~Command() {
        ClearItems();
        for (auto& [k, v] : Values)
            PropVariantClear(&v);
        if (Large != nullptr)
            cairo_surface_destroy(Large);
        if (Small != nullptr)
            cairo_surface_destroy(Small);
        for (cairo_surface_t* picture : {Large2x, Small2x})
            if (picture != nullptr)
                cairo_surface_destroy(picture);
        if (Handler != nullptr)
            Handler->Release();
    }
};

enum class Part { Main, Up, Down, Drop, Tab, ApplicationMenu, GroupButton };

// How much room a group takes: as the markup lays it out, with its large buttons small, or as
// one button that opens the group's controls.
enum class GroupSize { Large, Medium, Popup };

struct Hit {
    RECT Rect;
    int Node;
    Part Kind;
};

struct PopupEntry {
    PopupEntry(std::u16string label, std::optional<Rgb> swatch, cairo_surface_t* picture, std::function<void()> action,
               bool heading = false, std::optional<bool> checked = std::nullopt)
        : Label(std::move(label)), Swatch(swatch), Picture(picture), Action(std::move(action)), Heading(heading),
          Checked(checked) {}
    std::u16string Label;
    std::optional<Rgb> Swatch;
    cairo_surface_t* Picture = nullptr; // not owned
    std::function<void()> Action;
    bool Heading = false;
    std::optional<bool> Checked; // toggles and check boxes opened from a group button
};

struct Pending {
    UINT Command;
    UI_INVALIDATIONS Flags;
    std::optional<PROPERTYKEY> Key;

    bool operator==(const Pending& other) const {
        return Command == other.Command && Flags == other.Flags && Key.has_value() == other.Key.has_value() &&
               (!Key || IsEqualPropertyKey(*Key, *other.Key));
    }
};

// A command's property as one flush asks for it.
struct AskedProperty {
    UINT Command;
    PROPERTYKEY Key;

    bool operator<(const AskedProperty& other) const {
        if (Command != other.Command)
            return Command < other.Command;
        if (Key.pid != other.Key.pid)
            return Key.pid < other.Key.pid;
        return std::memcmp(&Key.fmtid, &other.Key.fmtid, sizeof Key.fmtid) < 0;
    }
};

const char16_t* const RibbonClass = u"ZRRibbon";
const char16_t* const PopupClass = u"ZRRibbonPopup";

} // namespace Outside::Ribbon
