/*
 * Drives the coordinate system picker much as a user would, with keys and clicks sent through an X
 * server, and checks its list, definition text and result. The expected codes and definitions
 * mostly come from the projinfo command, so they follow the installed PROJ database. Input comes
 * back from the server as window messages, so its effect is not there yet when a helper such as
 * Type returns; the tests pump messages until a condition holds. A usual run is Open, FocusFilter,
 * Type, a wait for the list, ClickRow, a wait for the selected code, then a button and ShowModal.
 */
#include "CrsPickerWindowImpl.h"

#include <Core/Utf.h>
#include <Outside/User/CommCtrl.h>
#include <Outside/User/User.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/UI/Components/CrsPickerWindow.h>
#include <ZrTesting/RunCommand.h>

#include <gmock/gmock.h>

#include <algorithm>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ZR::UI::Components::CrsPickerWindow;
using ZR::UI::Components::impl::CrsPickerWindowImpl;
using ZrTesting::ClickAt;
using ZrTesting::PumpUntil;
using ZrTesting::RunCommand;

// Reads lines such as EPSG:4326 "WGS 84": the first five characters are cut off and stoi stops at
// the space after the number. The codes come back in ascending order, so comparing them with the
// picker's list checks its order too.
std::vector<std::int32_t> ProjinfoCodes() {
    std::vector<std::int32_t> codes;
    auto listed = RunCommand({"projinfo", "--list-crs", "--authority", "EPSG"});
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("EPSG:", 0) == 0)
            codes.push_back(std::stoi(line.substr(5)));
    // projinfo lists a few systems twice (one line per area of use); the picker once.
    std::sort(codes.begin(), codes.end());
    // unique drops only equal neighbours, so it depends on the sort before it.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Cuts the line breaks off the end of the output, so that a one-line definition can be joined into
// a longer expected text.
std::string Projinfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"projinfo"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string text = RunCommand(command).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Line breaks as one character, whichever form the control keeps.
std::string Lines(std::string text) {
    // A CR directly before an LF is dropped and the LF kept, while a lone CR turns into an LF.
    // Texts with CR LF, CR or LF breaks therefore compare equal.
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i] == '\r' ? '\n' : text[i];
    }
    return result;
}

// The buffer has one place more than the length for the null that GetWindowTextW writes. The
// resize then cuts the string to the number of characters really copied, which also removes that
// null.
std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Core::Utf::ToUtf8(text);
}

// ClickAt is given screen positions, while the rectangles in these tests are relative to a
// window's client area.
POINT OnScreen(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

// Keys through XTest; upper-case letters with Shift held.
void Type(::Display* display, const std::string& text) {
    for (char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        // The X keysyms of Latin letters and digits equal their ASCII codes, so the character can
        // be cast. 'S' is sent as the key 's' with Shift. Shift is held for capitals only, so the
        // text should keep to letters, digits and spaces.
        ZrTesting::PressKey(display, c == ' ' ? XK_space : static_cast<KeySym>(upper ? c - 'A' + 'a' : c), upper);
    }
}

using ZrTesting::Erase;

// Compares channel by channel: with a tolerance of 24, a red of 240 accepts 216 to 255. The casts
// to int come before the subtraction, which would wrap around in unsigned arithmetic when the
// pixel is darker.
bool Near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
    return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - r) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - g) <= tolerance &&
           std::abs(static_cast<int>(pixel & 0xFF) - b) <= tolerance;
}

class CrsPickerXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // Set before a picker is made, so its layout does not depend on the DPI of the display.
        ZRUser_SetSystemDpi(96);
    }
    void TearDown() override {
        // The window may be gone already, closed by Ok, Cancel or WM_CLOSE, and a test that failed
        // early may have no implementation at all. Both are checked before the handle is
        // destroyed, and this happens while the X connection of the base is still open.
        if (m_picker.GetImpl() && IsWindow(Impl().GetHandle()))
            DestroyWindow(Impl().GetHandle());
        m_picker = CrsPickerWindow();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // Dereferences without a check, so it may be called only while m_picker holds an
    // implementation; TearDown asks for that first.
    CrsPickerWindowImpl& Impl() { return *m_picker.GetImpl().GetRaw(); }

    // The picker made, shown and drawn, its filter edit focused.
    void Open(const std::string& language = "en") {
        // The language is set before Create, so that it is in place when the window is built.
        m_picker.SetLanguage(language);
        m_picker.Create(u"Projection", 700, 650);
        Impl().SetPosition(0, 0);
        Impl().Show(SW_SHOW);
        m_native = ZRUser_GetNativeWindow(Impl().GetHandle());
        ASSERT_NE(m_native, 0u);
        // Waits until the server has worked through the requests sent so far, so that Settle can
        // pump the events they cause.
        XSync(m_display, False);
        Settle();
    }
    // Pumps messages for a full 300 ms, for moments with no state to wait on, such as painting. A
    // plain sleep would leave the messages unhandled.
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    }
    // Gives the window the X focus, then clicks the middle of the edit. The last wait matters:
    // keys typed before the edit has the focus would go elsewhere. A failed ASSERT leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void FocusFilter() {
        XRaiseWindow(m_display, m_native);
        XSetInputFocus(m_display, m_native, RevertToParent, CurrentTime);
        XSync(m_display, False);
        Settle();
        const RECT rect = ClientRect(Impl().GetFilterHandle());
        const POINT at = OnScreen(Impl().GetFilterHandle(), rect.right / 2, rect.bottom / 2);
        ClickAt(m_display, at.x, at.y);
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Impl().GetFilterHandle(); }));
    }
    // A client rectangle starts at 0, 0, so right and bottom are the width and height, and their
    // halves give the centre.
    static RECT ClientRect(HWND window) {
        RECT rect{};
        GetClientRect(window, &rect);
        return rect;
    }
    // Clicks the list's row (it must be on screen).
    void ClickRow(int row) {
        RECT rect{};
        // LVM_GETITEMRECT reads from left which rectangle is wanted, then overwrites the structure
        // with the answer in the list's client coordinates.
        rect.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageW(Impl().GetListHandle(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                 reinterpret_cast<LPARAM>(&rect)));
        const POINT at = OnScreen(Impl().GetListHandle(), rect.left + 20, (rect.top + rect.bottom) / 2);
        ClickAt(m_display, at.x, at.y);
    }
    // Relies on the list showing its rows in the order of GetCodes. A code that the filter has
    // removed gives -1.
    int RowOf(std::int32_t code) {
        const auto& codes = Impl().GetCodes();
        auto found = std::find(codes.begin(), codes.end(), code);
        return found == codes.end() ? -1 : static_cast<int>(found - codes.begin());
    }
    // Asks the list control itself, so comparing this with GetCodes checks that the window and the
    // picker's data agree.
    int ListCount() { return static_cast<int>(SendMessageW(Impl().GetListHandle(), LVM_GETITEMCOUNT, 0, 0)); }

    unsigned long m_native = 0;
    CrsPickerWindow m_picker;
};

TEST_F(CrsPickerXvfb, ListsProjinfosSystemsWithNamesAndKinds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Impl().GetCodes(), ProjinfoCodes());
    EXPECT_EQ(ListCount(), static_cast<int>(ProjinfoCodes().size()));
    struct Case {
        std::int32_t code;
        const char* kind;
    };
    for (Case c : {Case{3794, "Projected"},
                   {3912, "Projected"},
                   {4326, "Geographic"},
                   {4979, "Geographic"},
                   {4978, "Geocentric"},
                   {5972, "Unknown"}}) {
        SCOPED_TRACE(c.code);
        const int row = RowOf(c.code);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Impl().ItemText(0, row), std::to_string(c.code));
        EXPECT_EQ(Impl().ItemText(2, row), c.kind);
        if (c.code != 5972) {
            const std::string listed = Projinfo({"--list-crs", "--authority", "EPSG"});
            // Rebuilds the line as projinfo prints it, such as EPSG:4326 "WGS 84". The search
            // includes the closing quote and the line break, so a name that is merely the
            // beginning of a longer one does not match.
            const std::string line = "EPSG:" + std::to_string(c.code) + " \"" + Impl().ItemText(1, row) + "\"";
            EXPECT_NE(listed.find(line + "\n"), std::string::npos) << line;
        }
        // Columns 0 to 2 are the code, the name and the kind; a column beyond them gives the error
        // text.
        EXPECT_EQ(Impl().ItemText(3, row), "<Error>");
    }
    EXPECT_EQ(WindowText(Impl().GetOkHandle()), "Ok");
    EXPECT_EQ(WindowText(Impl().GetCancelHandle()), "Cancel");
}

TEST_F(CrsPickerXvfb, SlovenianTextsAndACodeWithoutSystemShowsTheErrorText) {
    ASSERT_NO_FATAL_FAILURE(Open("sl"));
    EXPECT_EQ(Impl().ItemText(2, RowOf(3794)), "Projeciran KS");
    EXPECT_EQ(Impl().ItemText(2, RowOf(4326)), "Geografski KS");
    EXPECT_EQ(Impl().ItemText(2, RowOf(4978)), "Geocentrični KS");
    EXPECT_EQ(Impl().ItemText(2, RowOf(5972)), "Neznano");
    EXPECT_EQ(WindowText(Impl().GetOkHandle()), "V redu");
    EXPECT_EQ(WindowText(Impl().GetCancelHandle()), "Prekliči");
    // Row -1 belongs to no entry, so the answer is the error text in the chosen language.
    EXPECT_EQ(Impl().ItemText(1, -1), "<Napaka>");

    // A row selected by the list's own message writes the Slovenian heading.
    LVITEMW item{};
    // The mask names the state bits that the list is to change; bits set in state but not in the
    // mask are ignored.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(Impl().GetListHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(RowOf(4326)),
                 reinterpret_cast<LPARAM>(&item));
    ASSERT_TRUE(PumpUntil([&] { return Impl().GetSelectedCode() == 4326; }));
    // Compares only as far as the CR, which fits a control that keeps CR alone as well as one that
    // keeps CR LF.
    EXPECT_THAT(WindowText(Impl().GetDefinitionHandle()), ::testing::StartsWith("Projekcija: 4326 (WGS 84)\r"));
}

TEST_F(CrsPickerXvfb, TypedFilterNarrowsTheListAndAFilterMatchingNothingEmptiesIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(FocusFilter());
    Type(m_display, "Slovene");
    ASSERT_TRUE(PumpUntil([&] { return WindowText(Impl().GetFilterHandle()) == "Slovene"; }));
    const std::vector<std::int32_t> slovene = Impl().GetCodes();
    // Other systems may have the word in their names too, so these two codes are only the least
    // that must be there; the loop then checks the name in each row.
    EXPECT_THAT(slovene, ::testing::IsSupersetOf({3794, 3912}));
    EXPECT_EQ(ListCount(), static_cast<int>(slovene.size()));
    for (std::size_t row = 0; row < slovene.size(); ++row)
        EXPECT_THAT(Impl().ItemText(1, static_cast<int>(row)), ::testing::HasSubstr("Slovene"));
    Type(m_display, "qqq");
    ASSERT_TRUE(PumpUntil([&] { return ListCount() == 0; }));
    EXPECT_TRUE(Impl().GetCodes().empty());
    // Seven letters of "Slovene" and three of "qqq" make ten, so the filter ends up empty and the
    // whole list returns.
    Erase(m_display, 10);
    ASSERT_TRUE(PumpUntil([&] { return ListCount() == static_cast<int>(ProjinfoCodes().size()); }));
}

TEST_F(CrsPickerXvfb, SelectingARowWritesTheDefinitionInColouredSections) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(FocusFilter());
    Type(m_display, "3794");
    // Waits for the code to be in the first row and not for a row count, because ClickRow(0) needs
    // just that.
    ASSERT_TRUE(PumpUntil([&] { return !Impl().GetCodes().empty() && Impl().GetCodes()[0] == 3794; }));
    EXPECT_FALSE(IsWindowEnabled(Impl().GetOkHandle()));
    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    ASSERT_TRUE(PumpUntil([&] { return Impl().GetSelectedCode() == 3794; }));
    EXPECT_TRUE(IsWindowEnabled(Impl().GetOkHandle()));

    std::string proj4 = Projinfo({"EPSG:3794", "-o", "PROJ", "-q"});
    const std::string suffix = " +type=crs";
    // projinfo may end its PROJ string with this suffix, which the expected text leaves out. The
    // size is compared first, since the subtraction would wrap around for a shorter string.
    if (proj4.size() >= suffix.size() && proj4.compare(proj4.size() - suffix.size(), suffix.size(), suffix) == 0)
        proj4.erase(proj4.size() - suffix.size());
    const std::string wkt = Projinfo({"EPSG:3794", "-o", "WKT1_GDAL", "--single-line", "-q"});
    const std::string expected = "Projection: 3794 (Slovenia 1996 / Slovene National Grid)\r\n[Proj4]\r\n" + proj4 +
                                 "\r\n[OGC WKT]\r\n" + wkt + "\r\n";
    EXPECT_EQ(Lines(WindowText(Impl().GetDefinitionHandle())), Lines(expected));

    // The headings' colours on the screen.
    Settle();
    XSync(m_display, False);
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
    ASSERT_NE(shot, nullptr);
    int orange = 0, green = 0;
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = ZrTesting::PixelOf(shot, x, y);
            // Near gives 0 or 1, so these sums count pixels. The edges of letters are blended with
            // the background, so the test asks for more than 20 pixels close to each colour and
            // not for an exact number.
            orange += Near(pixel, 240, 112, 32, 24);
            green += Near(pixel, 112, 208, 13, 24);
        }
    // With ZR_KEEP_SCREENSHOTS set to an existing directory, the picture is kept there for a look
    // by eye; the test result does not depend on it.
    if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOTS"); keep != nullptr)
        cairo_surface_write_to_png(shot, (std::string(keep) + "/CrsPickerDefinition.png").c_str());
    cairo_surface_destroy(shot);
    EXPECT_GT(orange, 20);
    EXPECT_GT(green, 20);
}

TEST_F(CrsPickerXvfb, PickSurvivesALaterFilterAndOkReturnsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(FocusFilter());
    Type(m_display, "Slovene");
    // Code 3912 is in the unfiltered list as well, so finding it proves nothing by itself. The
    // count below 100 shows that the filter has worked; otherwise the row could move between
    // looking it up and clicking it.
    ASSERT_TRUE(PumpUntil([&] { return RowOf(3912) >= 0 && ListCount() < 100; }));
    ASSERT_NO_FATAL_FAILURE(ClickRow(RowOf(3912)));
    ASSERT_TRUE(PumpUntil([&] { return Impl().GetSelectedCode() == 3912; }));
    // The click on the row took the focus to the list, so the edit needs it again before more is
    // typed.
    ASSERT_NO_FATAL_FAILURE(FocusFilter());
    Type(m_display, " zzz");
    ASSERT_TRUE(PumpUntil([&] { return ListCount() == 0; }));
    EXPECT_EQ(Impl().GetSelectedCode(), 3912);
    const RECT ok = ClientRect(Impl().GetOkHandle());
    const POINT at = OnScreen(Impl().GetOkHandle(), ok.right / 2, ok.bottom / 2);
    ClickAt(m_display, at.x, at.y);
    // The click may still be waiting as an event at this point; the message loop of ShowModal
    // handles it and returns the pick once the window has closed.
    EXPECT_EQ(m_picker.ShowModal(), std::optional<std::int32_t>(3912));
    EXPECT_EQ(Impl().GetResult(), 0);
}

TEST_F(CrsPickerXvfb, OkWithoutARowCancelAndTheTitleBarCloseAreNoPick) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The result is 1 from the start and 0 only after Ok, so a window closed in another way reads
    // as no pick.
    EXPECT_EQ(Impl().GetResult(), 1);
    // A disabled Ok does nothing, even when its command arrives.
    SendMessageW(Impl().GetHandle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Impl().GetOkHandle()));
    EXPECT_TRUE(IsWindow(Impl().GetHandle()));
    EXPECT_EQ(Impl().GetResult(), 1);
    // Posted and not sent, so the close waits in the queue until ShowModal runs its loop.
    PostMessageW(Impl().GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(m_picker.ShowModal(), std::nullopt);
    EXPECT_EQ(Impl().GetSelectedCode(), 0);

    // The first window is closed by now, so the second half needs a new picker.
    m_picker = CrsPickerWindow();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(FocusFilter());
    Type(m_display, "4326");
    ASSERT_TRUE(PumpUntil([&] { return !Impl().GetCodes().empty() && Impl().GetCodes()[0] == 4326; }));
    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    ASSERT_TRUE(PumpUntil([&] { return Impl().GetSelectedCode() == 4326; }));
    const RECT cancel = ClientRect(Impl().GetCancelHandle());
    const POINT at = OnScreen(Impl().GetCancelHandle(), cancel.right / 2, cancel.bottom / 2);
    ClickAt(m_display, at.x, at.y);
    // Unlike the first half, a row was selected here, so an empty result shows that Cancel
    // discards the pick.
    EXPECT_EQ(m_picker.ShowModal(), std::nullopt);
    EXPECT_EQ(Impl().GetResult(), 1);
}

TEST_F(CrsPickerXvfb, AddedSystemsReplaceTheirEntries) {
    Core::Ptr<ZR::Interfaces::ICrs> renamed;
    // Makes the same system under another name, so the code stays 3794 and the name alone tells
    // the two apart.
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromOgcWkt("EPSG:3794", "D96/TM", renamed.GetAddressOf(), nullptr));
    ASSERT_TRUE(m_picker.AddCrs(renamed.GetRaw(), 0));
    EXPECT_FALSE(m_picker.AddCrs(nullptr, 0));
    ASSERT_NO_FATAL_FAILURE(Open());
    // An unchanged list of codes shows that the entry was replaced and not added a second time.
    EXPECT_EQ(Impl().GetCodes(), ProjinfoCodes());
    EXPECT_EQ(Impl().ItemText(1, RowOf(3794)), "D96/TM");
    // The lower-case text has to find "D96/TM", so the filter must ignore case and search the new
    // name.
    Impl().FilterEntries("d96");
    EXPECT_EQ(Impl().GetCodes(), std::vector<std::int32_t>{3794});
}

} // namespace
