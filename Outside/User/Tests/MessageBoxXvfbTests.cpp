// The message box on a real X server with a window manager: a text longer than the box's
// widest line wraps, and the box grows to show every wrapped line above its buttons.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace OutsideTests;

namespace {

const char16_t LongText[] =
    u"The layer could not be written because the folder it was to be written to is on a drive that "
    u"is full; free some space on the drive or choose another folder, then write the layer again. "
    u"Nothing of the layer was lost.";

// The lowest row (from the top of the box) holding a pixel darker than mid grey, or -1.
int LowestInk(cairo_surface_t* shot, int left, int top, int width, int height) {
    int lowest = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = ZrTesting::PixelOf(shot, left + x, top + y);
            if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128) {
                lowest = y;
                break;
            }
        }
    return lowest;
}

// The same text drawn without a height limit in a box of this width: its lowest inked row.
int LowestInkUnbounded(HFONT font, const std::u16string& text, int width) {
    const int height = 600;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    HGDIOBJ previousFont = SelectObject(dc, font);
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &all, DT_LEFT);
    int lowest = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            if (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 3 * 128) {
                lowest = y;
                break;
            }
        }
    SelectObject(dc, previousFont);
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return lowest;
}

HWND ChildOfClass(HWND parent, const std::u16string& name) {
    return ZrTesting::FindChild(parent, [&](HWND child) {
        char16_t buffer[64] = {};
        GetClassNameW(child, buffer, 64);
        return name == buffer;
    });
}

// What the box showed, read from a timer inside its own loop.
struct Seen {
    bool Read = false;
    int BoxWidth = 0;
    int LabelWidth = 0;
    int LabelBottom = 0;     // in the client area
    int ButtonsTop = 0;      // in the client area
    int InkBottom = -1;      // the label's lowest inked row as the server shows it
    int ExpectedBottom = -1; // the same text drawn without a height limit
    int Ticks = 0;
};

class MessageBoxOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }

    static inline Seen s_seen;
    static inline ::Display* s_display = nullptr;
    static inline UINT_PTR s_timer = 0;

    static void Look(HWND box) {
        HWND label = ChildOfClass(box, u"Static");
        HWND button = ChildOfClass(box, u"Button");
        const ::Window native = static_cast<::Window>(ZRUser_GetNativeWindow(box));
        if (label == nullptr || button == nullptr || native == 0)
            return;
        RECT client{}, labelRect{}, buttonRect{};
        GetClientRect(box, &client);
        GetWindowRect(label, &labelRect);
        GetWindowRect(button, &buttonRect);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&labelRect), 2);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&buttonRect), 2);
        s_seen.BoxWidth = client.right;
        s_seen.LabelWidth = labelRect.right - labelRect.left;
        s_seen.LabelBottom = labelRect.bottom;
        s_seen.ButtonsTop = buttonRect.top;
        // The client area's place in the server's window.
        POINT origin{0, 0};
        MapWindowPoints(box, nullptr, &origin, 1);
        RECT outer{};
        GetWindowRect(box, &outer);
        const int dx = origin.x - outer.left, dy = origin.y - outer.top;
        cairo_surface_t* shot = ZrTesting::Screenshot(s_display, native);
        if (shot == nullptr)
            return;
        if (const char* folder = std::getenv("ZR_TEST_SHOTS"); folder != nullptr)
            cairo_surface_write_to_png(shot, (std::string(folder) + "/messagebox-long.png").c_str());
        const int left = dx + labelRect.left, top = dy + labelRect.top;
        const int width = std::min(labelRect.right - labelRect.left, cairo_image_surface_get_width(shot) - left);
        const int height = std::min(static_cast<int>(client.bottom) - static_cast<int>(labelRect.top),
                                    cairo_image_surface_get_height(shot) - top);
        // Everything the label shows, down to the buttons' band.
        s_seen.InkBottom = LowestInk(shot, left, top, width, std::min<int>(height, buttonRect.top - labelRect.top));
        cairo_surface_destroy(shot);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
        s_seen.ExpectedBottom = LowestInkUnbounded(font, LongText, labelRect.right - labelRect.left);
        s_seen.Read = true;
    }
};

TEST_F(MessageBoxOnX, ALongLineWrapsAndTheBoxGrowsToShowAllOfIt) {
    s_seen = {};
    s_display = m_display;
    s_timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = GetForegroundWindow();
        char16_t name[64] = {};
        if (box == nullptr || GetClassNameW(box, name, 64) == 0 || std::u16string(name) != u"ZR.MessageBox")
            return;
        // A few ticks after it shows, so that the server holds what was drawn.
        if (++s_seen.Ticks < 8)
            return;
        if (!s_seen.Read)
            Look(box);
        // Enter answers the default button, as a user closes it; should the key go astray, OK is sent.
        if (s_seen.Ticks % 20 == 8) {
            ZrTesting::PressKey(s_display, XK_Return);
            XSync(s_display, False);
        }
        if (s_seen.Ticks > 100)
            SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(MessageBoxW(nullptr, LongText, u"Arborist", MB_OK | MB_ICONERROR), IDOK);
    KillTimer(nullptr, s_timer);
    s_timer = 0;
    EXPECT_LT(s_seen.Ticks, 100) << "Enter closed the box";
    ASSERT_TRUE(s_seen.Read);
    // The width stays capped; the text takes several lines.
    EXPECT_LE(s_seen.LabelWidth, 562);
    EXPECT_LT(s_seen.BoxWidth, 700);
    ASSERT_GT(s_seen.ExpectedBottom, 40) << "the text wraps to three lines or more";
    // Every wrapped line is shown, the last one too, and the buttons stand below the text.
    EXPECT_NEAR(s_seen.InkBottom, s_seen.ExpectedBottom, 2);
    EXPECT_LE(s_seen.LabelBottom, s_seen.ButtonsTop);
}

// What the window manager lets the user do with a window: its _NET_WM_ALLOWED_ACTIONS' names.
std::vector<std::string> AllowedActions(::Display* display, ::Window native) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, native, XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) != Success ||
        data == nullptr)
        return names;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
        if (char* name = XGetAtomName(display, atoms[i]); name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    XFree(data);
    return names;
}

struct Framed {
    bool Read = false;
    std::vector<std::string> Actions;
    int BoxWidth = 0;
    int Ticks = 0;
    int ReadAt = 0;
};

TEST_F(MessageBoxOnX, TheFrameOffersOnlyClosingAndTheBoxIsWideEnoughForItsCaption) {
    static Framed seen;
    static ::Display* display = nullptr;
    display = m_display;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = GetForegroundWindow();
        char16_t name[64] = {};
        if (box == nullptr || GetClassNameW(box, name, 64) == 0 || std::u16string(name) != u"ZR.MessageBox")
            return;
        ++seen.Ticks;
        const ::Window native = static_cast<::Window>(ZRUser_GetNativeWindow(box));
        // The manager sets the actions once it manages the window.
        if (!seen.Read && native != 0) {
            seen.Actions = AllowedActions(display, native);
            if (!seen.Actions.empty() || seen.Ticks > 40) {
                RECT client{};
                GetClientRect(box, &client);
                seen.BoxWidth = client.right;
                seen.Read = true;
                seen.ReadAt = seen.Ticks;
            }
        }
        // A few ticks later the frame is drawn as the manager set it up.
        if (!seen.Read || seen.Ticks < seen.ReadAt + 8)
            return;
        if (const char* folder = std::getenv("ZR_TEST_SHOTS"); folder != nullptr) {
            RECT outer{};
            GetWindowRect(box, &outer);
            static int shots = 0;
            const std::string path = std::string(folder) + "/messagebox-frame-" + std::to_string(++shots) + ".png";
            if (cairo_surface_t* shot = ZrTesting::Screenshot(display, DefaultRootWindow(display))) {
                cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 420, 200);
                cairo_t* cr = cairo_create(part);
                cairo_set_source_surface(cr, shot, -(outer.left - 40), -(outer.top - 60));
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_write_to_png(part, path.c_str());
                cairo_surface_destroy(part);
                cairo_surface_destroy(shot);
            }
        }
        SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // A short text under a short caption, and under a caption wider than text and buttons.
    const struct {
        const char16_t* Text;
        const char16_t* Caption;
        bool Owned; // over a program's main window, as a program shows it
    } cases[] = {{u"File does not exist!", u"Dalvo", true},
                 {u"File does not exist!", u"Dalvo", false},
                 {u"Saved.", u"Vegetation along the line 110 kV Beričevo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Caption, c.Caption + 5) + (c.Owned ? " owned" : ""));
        seen = {};
        HWND owner = nullptr;
        if (c.Owned) {
            owner = MakeWindow(nullptr, 400, 300);
            ShowWindow(owner, SW_SHOW);
        }
        EXPECT_EQ(MessageBoxW(owner, c.Text, c.Caption, MB_OK), IDOK);
        if (owner != nullptr)
            DestroyWindow(owner);
        ASSERT_TRUE(seen.Read);
        const auto allows = [&](const char* action) {
            return std::find(seen.Actions.begin(), seen.Actions.end(), action) != seen.Actions.end();
        };
        ASSERT_FALSE(seen.Actions.empty()) << "the window manager lists what the box allows";
        EXPECT_TRUE(allows("_NET_WM_ACTION_CLOSE"));
        EXPECT_TRUE(allows("_NET_WM_ACTION_MOVE"));
        // (openbox offers minimising for every framed window, whatever its hints say)
        for (const char* refused :
             {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
            EXPECT_FALSE(allows(refused)) << refused;

        // The caption in the title bar's font, set bold, beside the icon, minimise and close.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96));
        metrics.lfCaptionFont.lfWeight = FW_BOLD;
        HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE caption{};
        const std::u16string text = c.Caption;
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &caption);
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(font);
        EXPECT_GE(seen.BoxWidth, caption.cx + 3 * metrics.iCaptionWidth);
    }
    KillTimer(nullptr, timer);
}

// A dialog of a fixed size still takes the sizes the program gives it: the limits the manager
// holds it to follow each placement.
TEST_F(MessageBoxOnX, AFixedDialogTakesTheSizesTheProgramGivesIt) {
    HWND dialog = CreateWindowExW(0, TestClass(), u"Fixed", WS_POPUP | WS_CAPTION | WS_SYSMENU, 40, 40, 200, 120,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(dialog));
    const auto serverSize = [&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, native, &attributes);
        return std::make_pair(attributes.width, attributes.height);
    };
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return !AllowedActions(m_display, native).empty(); }));
    for (const auto& size : {std::make_pair(260, 150), std::make_pair(180, 100)}) {
        SetWindowPos(dialog, nullptr, 0, 0, size.first, size.second, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        GetClientRect(dialog, &client);
        EXPECT_TRUE(ZrTesting::PumpUntil([&] {
            return serverSize() == std::make_pair(static_cast<int>(client.right), static_cast<int>(client.bottom));
        })) << serverSize().first
            << "x" << serverSize().second;
        RECT outer{};
        GetWindowRect(dialog, &outer);
        EXPECT_EQ(outer.right - outer.left, size.first);
    }
    DestroyWindow(dialog);
}

// The measure the box sizes itself by: with DT_WORDBREAK the text wraps at the rectangle's
// width, as the label draws it; without, each line is measured whole.
TEST(MessageBoxMeasure, AMeasureWithWordBreakWrapsAtTheRectangleWidth) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const std::u16string text = LongText;
    RECT whole{0, 0, 300, 0}, wrapped{0, 0, 300, 0};
    const int oneLine = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &whole, DT_LEFT | DT_CALCRECT);
    const int lines =
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GT(whole.right, 300);
    EXPECT_LE(wrapped.right, 300);
    EXPECT_GE(lines, 3 * oneLine);
    EXPECT_EQ(wrapped.bottom, lines);
    SelectObject(dc, previous);
    DeleteDC(dc);
}

} // namespace
