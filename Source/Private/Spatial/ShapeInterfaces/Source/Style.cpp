/*
 * Builds, copies and compares style records whose symbols each carry a pointer back to the record
 * holding them. Both value constructors fill the symbols from a table indexed by symbol position
 * and then set the owners; copying does the same after taking over the other record's symbols.
 * Comparison works symbol by symbol and yields a bit mask of the differences.
 */
#include <ZR/Structures/Style.h>

#include <initializer_list>

namespace ZR::Structures {

namespace {

struct SymbolDefaults {
    bool Enable;
    bool Show;
    _COLOR Color;
    float Size;
    bool Flag;
    float MaxZoom;
};

// Leaves Owner untouched, so the caller must run RefreshOwners afterwards.
void FillSymbol(_SYMBOL& symbol, const SymbolDefaults& values) {
    symbol.Enable = values.Enable;
    symbol.Show = values.Show;
    symbol.Color = values.Color;
    symbol.Size = values.Size;
    symbol.Values[0] = symbol.Values[1] = symbol.Values[2] = 0.0f;
    symbol.Identifier = 0;
    symbol.Flag = values.Flag;
    symbol.MinZoom = 0.0f;
    symbol.MaxZoom = values.MaxZoom;
}

} // namespace

// Owner is left out because a copied symbol points at its new record and would otherwise never
// equal its source.
bool _SYMBOL::operator==(const _SYMBOL& other) const noexcept {
    // Float comparisons: a NaN on either side never equals.
    return Enable == other.Enable && Show == other.Show && Flag == other.Flag && Identifier == other.Identifier &&
           Color.r == other.Color.r && Color.g == other.Color.g && Color.b == other.Color.b &&
           Color.a == other.Color.a && Size == other.Size && Values[0] == other.Values[0] &&
           Values[1] == other.Values[1] && Values[2] == other.Values[2] && MinZoom == other.MinZoom &&
           MaxZoom == other.MaxZoom;
}

_STYLE::_STYLE() noexcept : Kind(true), Symbols{} {
    const _COLOR black{0, 0, 0, 1};
    const _COLOR red{1, 0, 0, 1};
    // Rows are matched to symbols by position alone: row 3 is Fill, row 10 is TextShade.
    // Reordering them restyles the wrong symbols.
    const SymbolDefaults defaults[SymbolCount] = {
        {true, true, black, 1, true, 16},
        {true, true, black, 3, true, 16},
        {true, true, black, 1, true, 16},
        {true, true, {0, 0, 0, 0.5f}, 1, true, 16},
        {true, true, {1, 1, 1, 1}, 12, true, 16},
        {true, true, red, 1, false, 16},
        {true, true, red, 4, true, 16},
        {true, true, red, 4, true, 16},
        {true, true, red, 1, true, 16},
        {true, true, {0, 0, 0, 0.5f}, 3, true, 16},
        {false, false, {0, 0, 0, 0}, 0, false, 0},
    };
    for (int i = 0; i < SymbolCount; ++i)
        FillSymbol(Symbols[i], defaults[i]);
    RefreshOwners();
}

// The fill takes only red, green and blue from c, with alpha fixed at 0.5. Breakpoints are 2
// larger than points, so a pointSize of 4 gives 6, but start with Show off.
_STYLE::_STYLE(const _COLOR& c, float pointSize, float lineWidth) noexcept : Kind(true), Symbols{} {
    const _COLOR red{1, 0, 0, 1};
    const SymbolDefaults defaults[SymbolCount] = {
        {true, true, c, pointSize, false, 16},
        {true, false, c, pointSize + 2, false, 16},
        {true, true, c, lineWidth, false, 16},
        {true, true, {c.r, c.g, c.b, 0.5f}, 0, false, 16},
        {true, false, {1, 1, 1, 1}, 12, false, 16},
        {true, false, red, 1, false, 16},
        {true, true, red, 4, false, 16},
        {true, true, red, 6, false, 16},
        {true, true, red, 4, false, 16},
        {true, true, red, 1, false, 16},
        {true, false, {0, 0, 0, 0.5f}, 3, true, 16},
    };
    for (int i = 0; i < SymbolCount; ++i)
        FillSymbol(Symbols[i], defaults[i]);
    RefreshOwners();
}

_STYLE::_STYLE(const _STYLE& other) noexcept : Kind(other.Kind) {
    for (int i = 0; i < SymbolCount; ++i)
        Symbols[i] = other.Symbols[i];
    // The symbol copies brought along owners pointing at the other record, which would dangle once
    // it is destroyed.
    RefreshOwners();
}

_STYLE& _STYLE::operator=(const _STYLE& other) noexcept {
    Kind = other.Kind;
    for (int i = 0; i < SymbolCount; ++i)
        Symbols[i] = other.Symbols[i];
    RefreshOwners();
    return *this;
}

void _STYLE::RefreshOwners() noexcept {
    for (_SYMBOL& symbol : Symbols)
        symbol.Owner = this;
}

// Values are stored without clamping. Keeping alpha lets a half-transparent fill stay so after
// recolouring.
void _STYLE::SetColor(float red, float green, float blue) noexcept {
    for (int index : {Point, Breakpoint, Outline, Fill}) {
        Symbols[index].Color.r = red;
        Symbols[index].Color.g = green;
        Symbols[index].Color.b = blue;
    }
}

// Kind is not compared, so styles differing only there give 0. If just Outline (2) and Text (4)
// differ, the result is 4 + 16 = 20. A symbol holding a NaN counts as changed even against its own
// copy.
std::uint32_t SymbolChanges(const _STYLE& a, const _STYLE& b) noexcept {
    std::uint32_t flags = 0;
    for (int i = 0; i < _STYLE::SymbolCount; ++i) {
        if (!(a.Symbols[i] == b.Symbols[i]))
            flags |= 1u << i;
    }
    return flags;
}

} // namespace ZR::Structures
