/*
 * Checks three things the status bar and its texts rest on: the lookup of translated texts, the
 * parsing of hexadecimal colours and the fonts that supply the symbols. The text and colour tests
 * are plain calls without a window. The font test starts fontconfig's command-line tools, so its
 * outcome also depends on the fonts installed on the machine and on the configuration named by
 * ZR_TEST_FONTS_CONF.
 */
#include <ZR/UI/Components/ColorFromHex.h>
#include <ZR/UI/Components/TextTable.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using ZR::UI::Components::TextTable;

TEST(TextTable, GivesTheTextOfItsLanguageAndMarksWhatIsMissing) {
    TextTable table("en");
    table.Set("Mean", "en", "Mean");
    table.Set("LoadingData", "sl", "Nalaganje podatkov...");
    table.Set("Variance", "sl", "Varianca");
    EXPECT_EQ(table.Translate("Mean"), "Mean");
    // The key has only an "sl" entry, so the "en" table marks the key itself and does not fall
    // back to the Slovenian text.
    EXPECT_EQ(table.Translate("LoadingData"), "l\u03B8\u03B1d1ngd\u03B1t\u03B1");
    EXPECT_EQ(table.Translate("Variance"), "v\u03B1r1\u03B1nc\u03B5");
    // Without a vowel or a capital the marked form equals the key, so such a missing text cannot
    // be told from a present one.
    EXPECT_EQ(table.Translate("xyz"), "xyz");
    EXPECT_EQ(table.Translate(""), "");

    // Setting a key again for the same language replaces its text.
    table.Set("Mean", "en", "Average");
    EXPECT_EQ(table.Translate("Mean"), "Average");
    TextTable slovenian("sl");
    // Copying the entries leaves the language alone: the copy still answers in "sl", where "Mean"
    // is now the missing one.
    slovenian.Entries() = table.Entries();
    EXPECT_EQ(slovenian.Translate("Variance"), "Varianca");
    EXPECT_EQ(slovenian.Translate("Mean"), "m\u03B5\u03B1n");
}

TEST(TextTable, MarkingLowerCasesOnlyAsciiAndNeverReplacesWhatItInserted) {
    struct Case {
        const char* key;
        const char* marked;
    };
    const Case cases[] = {
        {"AEIOU", "\u03B1\u03B51\u03B8\u2A42"},
        {"Queue", "q\u2A42\u03B5\u2A42\u03B5"},
        // Letters outside ASCII and other bytes stay as they are.
        {"\u00C4a-\u010C 7", "\u00C4\u03B1-\u010C 7"},
        {"\u03B1\u03B5", "\u03B1\u03B5"},
        {"ErrorOccured", "\u03B5rr\u03B8r\u03B8cc\u2A42r\u03B5d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextTable::MarkMissing(c.key), c.marked) << c.key;
}

TEST(ColorFromHex, ReadsThreeSixAndEightDigits) {
    const auto green = ZR::UI::Components::ColorFromHex("#05c128");
    EXPECT_FLOAT_EQ(green.r, 5 / 255.0f);
    EXPECT_FLOAT_EQ(green.g, 193 / 255.0f);
    EXPECT_FLOAT_EQ(green.b, 40 / 255.0f);
    EXPECT_FLOAT_EQ(green.a, 1.0f);
    // Each digit of the short form is doubled, so "a" becomes 0xaa = 170; both letter cases are
    // read.
    const auto shortForm = ZR::UI::Components::ColorFromHex("#F0a");
    EXPECT_FLOAT_EQ(shortForm.r, 1.0f);
    EXPECT_FLOAT_EQ(shortForm.g, 0.0f);
    EXPECT_FLOAT_EQ(shortForm.b, 170 / 255.0f);
    const auto translucent = ZR::UI::Components::ColorFromHex("#10589280");
    EXPECT_FLOAT_EQ(translucent.b, 146 / 255.0f);
    EXPECT_FLOAT_EQ(translucent.a, 128 / 255.0f);
}

TEST(ColorFromHex, RefusesOtherTexts) {
    const std::string length = "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported";
    // The prefix is checked before the length: six good digits without # and the empty text both
    // give the prefix message.
    ZR_EXPECT_THROW_MESSAGE(ZR::UI::Components::ColorFromHex("05c128"), "String must start with #");
    ZR_EXPECT_THROW_MESSAGE(ZR::UI::Components::ColorFromHex(""), "String must start with #");
    for (const char* text : {"#", "#1", "#12", "#1234", "#12345", "#1234567", "#123456789"})
        ZR_EXPECT_THROW_MESSAGE(ZR::UI::Components::ColorFromHex(text), length);
    ZR_EXPECT_THROW_MESSAGE(ZR::UI::Components::ColorFromHex("#05c12g"),
                            "String contains a character that is not a hexadecimal digit");
}

// The bar's family "Segoe UI Emoji" falls back to DejaVu Sans, Noto Color Emoji and Symbola:
// each symbol the program's items show is in one of them.
TEST(Fonts, EverySymbolOfTheStatusItemsHasAFont) {
    // Set before the first command, so that the tools can find the test's configuration; the 1
    // replaces a value already in the environment.
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    const char* symbols[][2] = {{"\U0001F4CA", "1f4ca"}, {"\U0001F4C8", "1f4c8"}, {"\u23F3", "23f3"},
                                {"\u2716", "2716"},      {"\u2139", "2139"},      {"\u29EF", "29ef"},
                                {"\u2A42", "2a42"},      {"\u00B0", "b0"}};
    for (const auto& [symbol, code] : symbols) {
        const auto listed = ZrTesting::RunCommand({"fc-list", std::string(":charset=") + code, "family"});
        ASSERT_EQ(listed.status, 0);
        // The newline or comma after the name keeps "DejaVu Sans Mono" from counting as "DejaVu
        // Sans".
        const bool known = listed.output.find("DejaVu Sans\n") != std::string::npos ||
                           listed.output.find("DejaVu Sans,") != std::string::npos ||
                           listed.output.find("Noto Color Emoji") != std::string::npos ||
                           listed.output.find("Symbola") != std::string::npos;
        EXPECT_TRUE(known) << symbol << " U+" << code << ": " << listed.output;
        // fc-match names its closest font even when that font lacks the character, which is why
        // the listing is checked first.
        const auto matched =
            ZrTesting::RunCommand({"fc-match", std::string("Segoe UI Emoji:charset=") + code, "family"});
        ASSERT_EQ(matched.status, 0);
        EXPECT_TRUE(matched.output == "DejaVu Sans\n" || matched.output == "Noto Color Emoji\n" ||
                    matched.output == "Symbola\n")
            << symbol << ": " << matched.output;
    }
    const auto plain = ZrTesting::RunCommand({"fc-match", "Segoe UI Emoji", "family"});
    EXPECT_EQ(plain.output, "DejaVu Sans\n");
}

} // namespace
