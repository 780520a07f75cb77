#pragma once

#include <cstddef>
#include <cstdint>

namespace ZR::Structures {

struct _STYLE;

// Colour of a symbol: red, green, blue and alpha, each 0 to 1.
struct _COLOR {
    float r;
    float g;
    float b;
    float a;
};

// One symbol record of a style (64 bytes).
struct _SYMBOL {
    bool Enable;
    bool Show;
    _COLOR Color;
    float Size;
    float Values[3];
    std::int32_t Identifier;
    bool Flag;
    // The record that contains this symbol; re-pointed by every copy, never compared.
    _STYLE* Owner;
    float MinZoom;
    float MaxZoom;

    // Equal when every field but the owner is equal; a NaN never equals.
    bool operator==(const _SYMBOL& other) const noexcept;
};

static_assert(sizeof(_SYMBOL) == 64, "a symbol record is 64 bytes");
static_assert(offsetof(_SYMBOL, Color) == 4);
static_assert(offsetof(_SYMBOL, Identifier) == 36);
static_assert(offsetof(_SYMBOL, Owner) == 48);
static_assert(offsetof(_SYMBOL, MinZoom) == 56);

// The drawing style of a layer, group or shape: a leading flag and eleven symbol
// records in the order of ZR::Api::Spatial::Shape::SymbolFlag.
struct _STYLE {
    static constexpr int Point = 0;
    static constexpr int Breakpoint = 1;
    static constexpr int Outline = 2;
    static constexpr int Fill = 3;
    static constexpr int Text = 4;
    static constexpr int LineDirection = 5;
    static constexpr int TextShade = 10;
    static constexpr int SymbolCount = 11;

    bool Kind;
    _SYMBOL Symbols[SymbolCount];

    _STYLE() noexcept;
    _STYLE(const _COLOR& color, float pointSize, float lineWidth) noexcept;
    _STYLE(const _STYLE& other) noexcept;
    _STYLE& operator=(const _STYLE& other) noexcept;

    // Points every symbol's owner at this record.
    void RefreshOwners() noexcept;
    // Sets red, green and blue of the point, breakpoint, outline and fill symbols; alpha stays.
    void SetColor(float red, float green, float blue) noexcept;
};

static_assert(sizeof(_STYLE) == 8 + 11 * 64, "the style record keeps its layout");

// Bit k set when symbol record k differs between the two styles.
std::uint32_t SymbolChanges(const _STYLE& a, const _STYLE& b) noexcept;

} // namespace ZR::Structures
