// Text laid out with the machine's own font configuration, as the programs run, not with the
// pinned one of the other canvas tests.
#include <Outside/Direct2D/DWrite.h>

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs during static initialisation, before any test can make fontconfig load its configuration.
// The last argument, 1, replaces a value already in the environment.
const int g_fonts = [] {
    setenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf", 1);
    return 0;
}();

// The family of the font of each run of the layout, in order.
std::vector<std::string> RunFamilies(const char16_t* family, const std::u16string& text) {
    IUnknown* unknown = nullptr;
    EXPECT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, ZR_UUIDOF(IDWriteFactory), &unknown), S_OK);
    auto* factory = static_cast<IDWriteFactory*>(unknown);
    IDWriteTextFormat* format = nullptr;
    EXPECT_EQ(factory->CreateTextFormat(family, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                        DWRITE_FONT_STRETCH_NORMAL, 12.0f, u"", &format),
              S_OK);
    IDWriteTextLayout* layout = nullptr;
    EXPECT_EQ(factory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format, 400.0f, 40.0f, &layout),
              S_OK);
    std::vector<std::string> families;
    // The Pango layout is only borrowed from the text layout, so it is not released here and must
    // not be used after the layout's Release.
    auto* pango = static_cast<PangoLayout*>(ZRDirectWrite_GetPangoLayout(layout));
    PangoLayoutIter* iter = pango_layout_get_iter(pango);
    do {
        // Pango gives a null run at the end of each line; it has no font and is passed over.
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter)) {
            // The description is a new object to be freed here, and it owns the family string, so
            // the name is copied into the vector first.
            PangoFontDescription* described = pango_font_describe(run->item->analysis.font);
            families.emplace_back(pango_font_description_get_family(described));
            pango_font_description_free(described);
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    layout->Release();
    format->Release();
    factory->Release();
    return families;
}

// The machine must have both DejaVu Sans and Noto Color Emoji installed. The last case mixes a
// symbol with digits and must split into exactly two runs, in text order.
TEST(SystemFonts, TheStatusBarFamilyDrawsTextInTheSansFamilyAndSymbolsInTheEmojiFont) {
    const struct {
        std::u16string text;
        std::vector<std::string> families;
    } cases[] = {
        {u"397491.04 m", {"DejaVu Sans"}},
        {u"Povezan na strežnik", {"DejaVu Sans"}},
        {u"📍", {"Noto Color Emoji"}},
        {u"📐 3528.28", {"Noto Color Emoji", "DejaVu Sans"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RunFamilies(u"Segoe UI Emoji", cases[i].text), cases[i].families) << "case " << i;
}

} // namespace
