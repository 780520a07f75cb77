/*
 * Runs windows on a real X server and checks them as a user and other X clients would. A case
 * creates its controls, finds the native window behind them and opens a second X connection,
 * through which it injects keys and clicks and reads pixels, properties or selections. Input
 * arrives asynchronously, so each step is followed by PumpUntil, which serves this thread's
 * messages until a condition holds, or by a modal loop. Where that thread is blocked, a second
 * thread or a timer plays the user. The last cases add a private session bus whose portal
 * announces the desktop's scheme.
 */
#include <UI/ControlBase.h>
#include <UI/HwndControl.h>
#include <UI/InputWindow.h>
#include <UI/ListView.h>
#include <UI/TaskManager.h>
#include <UI/Window.h>

#include <UI/Theme.h>

#include <Outside/Gdi/Utf16.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp so that a started command inherits this process's environment; POSIX
// leaves the declaration to the program.
extern char** environ;

namespace {

using UI::impl::BasicControlImpl;

using ZrTesting::ClickAt;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

// One X server for the suite: the window system connects to a display once per process.
class Xvfb : public ZrTesting::XServerTest<> {
protected:
    // Runs once before the first case, so windows and connections of all cases share the one
    // display.
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    static const std::string& Display() { return XServer().Display(); }
};

// The standard output of a command run through the shell.
std::string Output(const std::string& command) {
    std::string output;
    // A command that cannot be started gives an empty text, and the exit status is dropped. The
    // call blocks without serving messages, so it suits only commands that need no answer from
    // this thread's windows; OutputWhilePumping is for the others.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST_F(Xvfb, AWindowWithAChildIsShownClickedAndTypedInto) {

    auto top = Core::MakeObject<BasicControlImpl>();
    top->Create(u"Window test", 200, 150);
    auto child = Core::MakeObject<BasicControlImpl>();
    child->Create(top->GetHandle(), 100, 60);
    child->SetPosition(50, 40);

    bool clicked = false;
    int paints = 0;
    std::u16string typed;
    child->AddMessageHandler(WM_PAINT, [&](HWND window, WPARAM, LPARAM, LRESULT&) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // The ground shows the state: blue until the click, red after it. A single pixel then
        // tells whether the repaint has reached the screen.
        HBRUSH brush = CreateSolidBrush(clicked ? RGB(220, 0, 0) : RGB(0, 0, 220));
        RECT all{0, 0, 100, 60};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOutW(dc, 4, 4, typed.c_str(), static_cast<int>(typed.size()));
        EndPaint(window, &paint);
        ++paints;
        return true;
    });
    child->AddMessageHandler(WM_LBUTTONDOWN, [&](HWND window, WPARAM, LPARAM, LRESULT&) {
        clicked = true;
        ::SetFocus(window);
        // Only marks the window for painting; the WM_PAINT comes later from the loop, which is why
        // the checks wait for it.
        InvalidateRect(window, nullptr, TRUE);
        return true;
    });
    child->AddMessageHandler(WM_CHAR, [&](HWND window, WPARAM wParam, LPARAM, LRESULT&) {
        typed += static_cast<char16_t>(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    });
    top->Show(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));

    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top->GetHandle());
    ASSERT_NE(native, 0u);
    // Mapping is asynchronous, and a click sent before the window is on the screen would miss it.
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(display, native); }));
    int rootX = 0, rootY = 0;
    ::Window ignored;
    // XTest wants root coordinates. The point (60, 50) of the top-level window lies in the child,
    // which covers 50 to 150 by 40 to 100, at the child's own (10, 10).
    XTranslateCoordinates(display, native, DefaultRootWindow(display), 60, 50, &rootX, &rootY, &ignored);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Xlib buffers requests. Without the flush the events could stay on this side while the wait
    // below runs out.
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return clicked; }));
    EXPECT_EQ(GetFocus(), child->GetHandle());

    for (KeySym sym : {XK_W, XK_i, XK_r, XK_e}) {
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        // XTest sends key codes, not characters, so the capital W is the code of w with Shift held
        // around it.
        const bool upper = sym == XK_W;
        const KeyCode code = XKeysymToKeycode(display, upper ? XK_w : sym);
        if (upper)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (upper)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return typed == u"Wire"; })) << Outside::ToUtf8(typed);
    const int paintsBefore = paints;
    // The last paint may already have happened before the count was taken, and then the count need
    // not rise again. The red pixel covers that case.
    ASSERT_TRUE(PumpUntil([&] { return paints > paintsBefore || PixelAt(display, native, 140, 95) == 0xDC0000; }));
    XSync(display, False);

    // The screen shows the top-level background, the clicked child and the typed text.
    EXPECT_EQ(PixelAt(display, native, 10, 10), 0xF3F3F3u);
    // This is (90, 55) in the child, near its lower right corner and clear of the text; 0xDC is
    // the brush's 220.
    EXPECT_EQ(PixelAt(display, native, 140, 95), 0xDC0000u);
    int dark = 0;
    // The text starts at the child's offset plus 4, at (54, 44). The red ground has a red part of
    // 220 and fails the limit of 110, so only pixels darkened by glyphs are counted.
    for (int y = 44; y < 70; ++y)
        for (int x = 54; x < 100; ++x) {
            const unsigned long pixel = PixelAt(display, native, x, y);
            if (((pixel >> 16) & 0xFF) < 110 && ((pixel >> 8) & 0xFF) < 60 && (pixel & 0xFF) < 60)
                ++dark;
        }
    EXPECT_GT(dark, 20) << "the typed text is drawn";

    // Another client (a window manager) resizes the window, then asks it to close.
    std::pair<int, int> resized{0, 0};
    top->AddMessageHandler(WM_SIZE, [&](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        resized = {LOWORD(lParam), HIWORD(lParam)};
        // Returning false leaves the message to the control's own handling; this handler only
        // listens.
        return false;
    });
    XResizeWindow(display, native, 260, 190);
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return resized == std::make_pair(260, 190); }));
    EXPECT_EQ(top->GetClientSize(), std::make_pair(260, 190));
    // (250, 180) lies outside the old 200 by 150 area, so it can have this colour only if the
    // grown part was painted.
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(display, native, 250, 180) == 0xF3F3F3; })) << "the new area is painted";

    // Kept because the window itself will be gone when the condition asks about it.
    HWND window = top->GetHandle();
    ZrTesting::SendClose(display, native);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); })) << "WM_CLOSE reached the default procedure";

    XCloseDisplay(display);
    child = nullptr;
    top = nullptr;
}

// Dark (text) pixels of a picture's rectangle.
int DarkIn(cairo_surface_t* shot, int x0, int y0, int x1, int y1) {
    // The right and lower bounds are exclusive. A pixel counts when all three channels are below
    // 0x70, which leaves out strong colours as well as light ones.
    int dark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t pixel = ZrTesting::PixelOf(shot, x, y);
            dark += ((pixel >> 16) & 0xFF) < 0x70 && ((pixel >> 8) & 0xFF) < 0x70 && (pixel & 0xFF) < 0x70 ? 1 : 0;
        }
    return dark;
}

// The input window as its user sees it on the screen: the label, the field with the suggested
// year, and the digits typed over it, then Enter gives them back. XTest types from a thread of
// its own while the window's loop runs.
TEST_F(Xvfb, TheInputWindowShowsItsFieldAndTheDigitsTyped) {
    UI::InputWindow input(u"Leto napovedi", u"2037");
    const HWND window = input->GetHandle();
    struct Seen {
        int suggested = 0, typed = 0;
        std::string picture;
    } seen;
    // Zero means that the window is not known yet. The window's thread stores the id and the
    // typing thread polls it, hence the atomic; the plain fields of seen are read only after the
    // join.
    std::atomic<::Window> native{0};
    std::thread user([&] {
        ::Display* display = XOpenDisplay(Display().c_str());
        if (display == nullptr)
            return;
        // This thread owns no windows, so it sleeps between looks instead of pumping messages. The
        // condition is asked once more after the deadline, and that last answer is returned.
        const auto until = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end && !done())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return done();
        };
        if (until([&] { return native.load() != 0 && ZrTesting::Viewable(display, native.load()); })) {
            const ::Window shown = native.load();
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, shown, &attributes);
            // The field's row under the label's, left of the button.
            const int top = attributes.height / 2, right = attributes.width - 40;
            const auto darkNow = [&] {
                cairo_surface_t* shot = ZrTesting::Screenshot(display, shown);
                const int dark = shot != nullptr ? DarkIn(shot, 3, top, right, attributes.height - 3) : 0;
                if (shot != nullptr)
                    cairo_surface_destroy(shot);
                return dark;
            };
            // The suggested year is selected: drawn light on the accent; the typed digits dark.
            cairo_surface_t* first = ZrTesting::Screenshot(display, shown);
            if (first != nullptr) {
                // Counts whatever is not white, chiefly the selection's ground. It has to happen
                // before the typing, which replaces the selected year.
                for (int y = top; y < attributes.height - 3; ++y)
                    for (int x = 3; x < right; ++x)
                        seen.suggested += ZrTesting::PixelOf(first, x, y) == 0xFFFFFF ? 0 : 1;
                cairo_surface_destroy(first);
            }
            XSetInputFocus(display, shown, RevertToParent, CurrentTime);
            // The selection is overwritten, so the answer is 2042 and not both years in a row.
            ZrTesting::TypeText(display, "2042");
            // The result of the wait is ignored on purpose of the flow: even if the digits never
            // show, Return is still pressed below, so the input loop can end and the counts are
            // judged afterwards.
            until([&] { return darkNow() > 30; });
            seen.typed = darkNow();
            if (cairo_surface_t* shot = ZrTesting::Screenshot(display, shown)) {
                seen.picture = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                               "/input-window-typed.png";
                cairo_surface_write_to_png(shot, seen.picture.c_str());
                cairo_surface_destroy(shot);
            }
            ZrTesting::PressKey(display, XK_Return);
        }
        XCloseDisplay(display);
    });
    // The window's native id once its loop runs, read on the window's own thread.
    static std::function<void()> s_publish;
    // The timer's callback is a plain function pointer and cannot capture, so it reaches the
    // locals through this static function object.
    s_publish = [&] { native = ZRUser_GetNativeWindow(window); };
    // The timer belongs to no window and fires from the loop inside GetUserInput. Killing it first
    // makes it run once.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        s_publish();
    });
    const std::optional<std::string> answer = input.GetUserInput(40, 40, 250, 40, false);
    // The join makes the thread's writes to seen visible here and ends its use of the locals.
    user.join();
    // The function object refers to locals of this case and, being static, would outlive them.
    s_publish = nullptr;
    if (!seen.picture.empty())
        std::remove(seen.picture.c_str());
    EXPECT_EQ(answer, std::optional<std::string>("2042"));
    EXPECT_GT(seen.suggested, 100) << "the field shows the suggested year on its selection";
    EXPECT_GT(seen.typed, 30) << "the typed digits are drawn in the field";
}

TEST_F(Xvfb, AWaitForAConditionLeavesTheQuitMessageToTheOuterLoop) {
    PostQuitMessage(7);
    const auto started = std::chrono::steady_clock::now();
    // The condition never holds, so only the quit message can end the wait. It has to end early,
    // well under ten seconds, and leave the message with its code 7 in the queue.
    EXPECT_FALSE(PumpUntil([] { return false; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Xvfb, TitlesAndKeysReadAsX11ClientsExpect) {
    auto top = Core::MakeObject<BasicControlImpl>();
    // All letters of this title exist in Latin-1, which selects the STRING form; the Omega used
    // later does not.
    top->Create(u"Gr\u00FC\u00DFe", 200, 150);
    std::vector<LPARAM> keyDowns;
    top->AddMessageHandler(WM_KEYDOWN, [&](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        keyDowns.push_back(lParam);
        return true;
    });
    top->Show(SW_SHOW);
    ::SetFocus(top->GetHandle());
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top->GetHandle());
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(display, native); }));

    // WM_NAME is Latin-1 text of type STRING when the title fits, COMPOUND_TEXT otherwise;
    // _NET_WM_NAME is UTF-8 either way.
    const std::string xprop = "xprop -display " + Display() + " -id " + std::to_string(native) + " ";
    XTextProperty name{};
    ASSERT_NE(XGetWMName(display, native, &name), 0);
    EXPECT_EQ(name.encoding, XA_STRING);
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // written together, the final e would become part of the escape after DF.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "Gr\xFC\xDF"
                                                                             "e");
    XFree(name.value);
    EXPECT_EQ(Output(xprop + "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Gr\u00FC\u00DFe\"\n");

    ::SetWindowTextW(top->GetHandle(), u"\u03A9-Trasse");
    XSync(display, False);
    ASSERT_NE(XGetWMName(display, native, &name), 0);
    EXPECT_EQ(name.encoding, XInternAtom(display, "COMPOUND_TEXT", False));
    char** list = nullptr;
    int count = 0;
    // The call returns a positive count when characters could not be converted, so Success also
    // means that none was lost.
    ASSERT_EQ(Xutf8TextPropertyToTextList(display, &name, &list, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], "\u03A9-Trasse");
    XFreeStringList(list);
    XFree(name.value);
    EXPECT_NE(Output(xprop + "WM_NAME").find("WM_NAME(COMPOUND_TEXT)"), std::string::npos);

    // Key messages carry the PC scan code and, for the arrows, the extended-key bit.
    XRaiseWindow(display, native);
    XSetInputFocus(display, native, RevertToParent, CurrentTime);
    XSync(display, False);
    // One extended key and one ordinary key, so that both forms of lParam are seen.
    for (KeySym sym : {XK_Left, XK_a}) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return keyDowns.size() >= 2; }));
    // The low word is the repeat count 1, bits 16 to 23 hold the scan code 0x4B, and bit 24 marks
    // the extended key. The letter below has scan code 0x1E and no such bit.
    EXPECT_EQ(keyDowns[0], 0x014B0001);
    EXPECT_EQ(keyDowns[1], 0x001E0001);

    XCloseDisplay(display);
    top = nullptr;
}

// Keys pressed and released through XTest, with Shift held for the upper-case ones.
void Press(::Display* display, std::initializer_list<std::pair<KeySym, bool>> keys) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // Shift goes down and up around each key that needs it, so both kinds can be mixed in one
    // call. The events are only sent here; the caller has to pump messages before it looks for
    // their effect.
    for (const auto& [sym, shifted] : keys) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XFlush(display);
}

// A control's client point on the screen.
POINT OnScreen(HWND window, int x, int y) {
    // The result serves directly as the root position for ClickAt.
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

// The dialog's loop: its keys go through the dialog manager.
bool DialogUntil(HWND dialog, const std::function<bool()>& condition) { return PumpUntil(condition, dialog); }

std::u16string WindowText(HWND window) {
    // Holds 127 characters and the terminator; longer texts are cut. The zeroed buffer gives an
    // empty string when there is no text.
    char16_t buffer[128] = {};
    GetWindowTextW(window, buffer, 128);
    return buffer;
}

// A dialog of the program's kind: a name, a species, two flags, OK and Cancel.
struct SpanDialog {
    Core::Ptr<UI::impl::WindowImpl> Window = Core::MakeObject<UI::impl::WindowImpl>();
    // Optional because the controls need the window, which is created only in the constructor's
    // body; each is filled there by emplace.
    std::optional<UI::HwndControl> Name, Species, Trimmed, Inspected, Ok, Cancel;
    // Copies taken when OK is answered. The controls are destroyed with the window, so a test
    // could not read them after ShowModal.
    std::u16string AcceptedName, AcceptedSpecies;
    bool AcceptedTrimmed = false, AcceptedInspected = false;

    SpanDialog() {
        Window->Create(u"Span properties", 320, 200);
        UI::Control parent(Window);
        UI::CreateLabel("Name", parent)->SetSize(70, 24);
        // The order of creation is also the Tab order: name, species, the two boxes, OK, Cancel.
        // The keys sent by the test depend on it.
        Name.emplace(UI::CreateEdit("", false, parent, 10));
        (*Name)->SetPosition(90, 10);
        (*Name)->SetSize(200, 24);
        Core::Ptr<UI::IFont> font;
        UI::CreateDefaultFont(96, font.GetAddressOf());
        Species.emplace(UI::CreateComboBox({"Oak", "Pine", "Birch"}, 2, parent, 11, font.Get()));
        (*Species)->SetPosition(90, 44);
        (*Species)->SetSize(150, 24);
        Trimmed.emplace(UI::Button, Window->GetHandle(), u"Trimmed", 12, WS_TABSTOP | BS_AUTOCHECKBOX, 90, 80, 150, 20);
        Inspected.emplace(UI::Button, Window->GetHandle(), u"Inspected", 13, WS_TABSTOP | BS_AUTOCHECKBOX, 90, 104, 150,
                          20);
        Ok.emplace(UI::CreateButton("OK", parent, IDOK));
        (*Ok)->SetPosition(130, 160);
        (*Ok)->SetSize(80, 26);
        Cancel.emplace(UI::CreateButton("Cancel", parent, IDCANCEL));
        (*Cancel)->SetPosition(220, 160);
        (*Cancel)->SetSize(80, 26);
        Window->AddCommandHandler(IDOK, [this] {
            // Everything is read before Close, while the controls still exist, and the result is
            // set before it too, so that the modal loop reports Ok.
            AcceptedName = WindowText(Name->GetHandle());
            AcceptedSpecies = WindowText(Species->GetHandle());
            AcceptedTrimmed = SendMessageW(Trimmed->GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
            AcceptedInspected = SendMessageW(Inspected->GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
            Window->SetModalResult(UI::Ok);
            Window->Close();
        });
        // No result is set, so ShowModal falls back to Cancel and the accepted values keep their
        // defaults.
        Window->AddCommandHandler(IDCANCEL, [this] { Window->Close(); });
    }
};

TEST_F(Xvfb, ADialogIsFilledInByKeysAndClicks) {
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    // Looks up the native window of any handle, so it serves the dialog as well as the drop-down
    // list, which has a native window of its own.
    const auto shown = [display](HWND window) {
        const ::Window native = ZRUser_GetNativeWindow(window);
        return PumpUntil([&] { return ZrTesting::Viewable(display, native); });
    };
    {
        SpanDialog dialog;
        HWND window = dialog.Window->GetHandle();
        dialog.Window->Show(SW_SHOW);
        ASSERT_TRUE(shown(window));
        // X sends keys to its own focus window, and with no window manager to give it the focus
        // the dialog has to get it explicitly.
        XSetInputFocus(display, ZRUser_GetNativeWindow(window), RevertToParent, CurrentTime);

        const POINT name = OnScreen(dialog.Name->GetHandle(), 10, 12);
        ClickAt(display, name.x, name.y);
        // Waits for the focus, since keys sent earlier could reach another control.
        ASSERT_TRUE(DialogUntil(window, [&] { return GetFocus() == dialog.Name->GetHandle(); }));
        Press(display, {{XK_s, true}, {XK_p, false}, {XK_a, false}, {XK_n, false}, {XK_space, false}, {XK_7, false}});
        ASSERT_TRUE(DialogUntil(window, [&] { return WindowText(dialog.Name->GetHandle()) == u"Span 7"; }))
            << Outside::ToUtf8(WindowText(dialog.Name->GetHandle()));

        // Tab to the species; the arrows choose, then the open list takes a click.
        Press(display, {{XK_Tab, false}, {XK_Down, false}, {XK_Down, false}});
        HWND species = dialog.Species->GetHandle();
        // Nothing is chosen at first, so the first Down takes Oak and the second Pine. On failure
        // the message shows where the focus was and what the box held.
        ASSERT_TRUE(DialogUntil(window, [&] { return WindowText(species) == u"Pine"; }))
            << (GetFocus() == species) << (GetFocus() == dialog.Name->GetHandle()) << " "
            << SendMessageW(species, CB_GETCURSEL, 0, 0) << " " << SendMessageW(species, CB_GETCOUNT, 0, 0);
        const POINT box = OnScreen(species, 20, 12);
        ClickAt(display, box.x, box.y);
        ASSERT_TRUE(DialogUntil(window, [&] { return SendMessageW(species, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
        // The open list holds the mouse capture, which is how its handle is found.
        HWND list = GetCapture();
        ASSERT_NE(list, nullptr);
        RECT drop{};
        GetWindowRect(list, &drop);
        // Three rows share the height inside a border of one pixel at the top and bottom. For a
        // list 50 high a row is 48 / 3 = 16, and the click goes to 1 + 32 + 8 = 41 below its top,
        // the middle of the third row.
        const int row = (drop.bottom - drop.top - 2) / 3;
        ASSERT_TRUE(PumpUntil([&] { return shown(list); }));
        ClickAt(display, drop.left + 20, drop.top + 1 + 2 * row + row / 2);
        ASSERT_TRUE(DialogUntil(window, [&] { return WindowText(species) == u"Birch"; }));
        EXPECT_FALSE(SendMessageW(species, CB_GETDROPPEDSTATE, 0, 0));

        // A click checks the first box; Tab and Space the second.
        const POINT trimmed = OnScreen(dialog.Trimmed->GetHandle(), 6, 10);
        ClickAt(display, trimmed.x, trimmed.y);
        ASSERT_TRUE(DialogUntil(
            window, [&] { return SendMessageW(dialog.Trimmed->GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
        // The click left the focus on the first box, so one Tab leads to the second and Space
        // checks it.
        Press(display, {{XK_Tab, false}, {XK_space, false}});
        ASSERT_TRUE(DialogUntil(
            window, [&] { return SendMessageW(dialog.Inspected->GetHandle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }));

        // The filled-in dialog as the user sees it.
        XSync(display, False);
        // The picture covers the whole dialog, so the focus has to be settled and outstanding
        // painting done before it is compared.
        ASSERT_TRUE(DialogUntil(window, [&] { return GetFocus() == dialog.Inspected->GetHandle(); }));
        UpdateWindow(window);
        XSync(display, False);
        ExpectLooksLike(display, ZRUser_GetNativeWindow(window), ZR_TEST_PICTURES "/span-dialog.png");

        // Enter answers OK inside the modal loop.
        Press(display, {{XK_Return, false}});
        // The key was sent before the loop starts and waits in the connection until the loop reads
        // it. Enter becomes IDOK, whose handler stores the values and closes the window.
        EXPECT_EQ(dialog.Window->ShowModal(false, false), UI::Ok);
        EXPECT_EQ(dialog.AcceptedName, u"Span 7");
        EXPECT_EQ(dialog.AcceptedSpecies, u"Birch");
        EXPECT_TRUE(dialog.AcceptedTrimmed);
        EXPECT_TRUE(dialog.AcceptedInspected);
        EXPECT_FALSE(IsWindow(window));
    }
    {
        // Escape, and a click on Cancel, leave the dialog without a result.
        for (const bool click : {false, true}) {
            // A closed dialog cannot be shown again, so each way of leaving gets a new one.
            SpanDialog dialog;
            HWND window = dialog.Window->GetHandle();
            dialog.Window->Show(SW_SHOW);
            ASSERT_TRUE(shown(window));
            XSetInputFocus(display, ZRUser_GetNativeWindow(window), RevertToParent, CurrentTime);
            XSync(display, False);
            ::SetFocus(dialog.Name->GetHandle());
            if (click) {
                const POINT cancel = OnScreen(dialog.Cancel->GetHandle(), 40, 13);
                // The button is 80 by 26, so (40, 13) is its centre.
                ClickAt(display, cancel.x, cancel.y);
            } else {
                Press(display, {{XK_Escape, false}});
            }
            EXPECT_EQ(dialog.Window->ShowModal(false, false), UI::Cancel) << click;
            // The name is stored only by the OK handler; an empty one shows that it did not run.
            EXPECT_TRUE(dialog.AcceptedName.empty());
        }
    }
    XCloseDisplay(display);
}

TEST_F(Xvfb, TheClipboardIsSharedAsUtf8String) {
    auto top = Core::MakeObject<BasicControlImpl>();
    top->Create(u"Clipboard", 200, 100);
    // The letters with two UTF-8 bytes and the tree, a surrogate pair in UTF-16 and four bytes in
    // UTF-8, test the conversion in both widths.
    HWND edit = CreateWindowExW(0, u"Edit", u"Gr\u00FC\u00DFe \U0001F332", WS_CHILD | WS_VISIBLE, 0, 0, 180, 24,
                                top->GetHandle(), nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);

    // Another client reads it.
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    // Never mapped: it only gives the selection's owner a window on which to leave the data.
    const ::Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "ZR_TEST", False);
    XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(display);
    XEvent event{};
    // The owner is this process itself, so its messages have to be served for the request to be
    // answered. A blocking wait for the event would never end.
    ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event) != 0; }));
    // A refused request would come back with the property None.
    ASSERT_EQ(event.xselection.property, property);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length 1024 counts 32-bit units, so up to 4096 bytes are read; True deletes the property
    // afterwards.
    ASSERT_EQ(XGetWindowProperty(display, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                                 &after, &data),
              Success);
    EXPECT_EQ(type, utf8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Gr\u00FC\u00DFe \U0001F332");
    XFree(data);

    // Another client owns it: a thread of its own answers our request.
    std::atomic<bool> owned{false};
    // The paste below waits inside SendMessage for the owner's answer, so the owner has to run on
    // another thread with a connection of its own.
    std::thread owner([&] {
        ::Display* other = XOpenDisplay(Display().c_str());
        const ::Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        const Atom board = XInternAtom(other, "CLIPBOARD", False);
        const Atom text = XInternAtom(other, "UTF8_STRING", False);
        XSetSelectionOwner(other, board, window, CurrentTime);
        XSync(other, False);
        // Set only after XSync, when the server knows the new owner. A paste before that would
        // still find the old text.
        owned = true;
        const std::string offered = "Trasse \u03A9\nsecond line";
        // The deadline lets the thread end, and the join return, even if no request arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent request{};
            if (!XCheckTypedWindowEvent(other, window, SelectionRequest, &request)) {
                // Sleeps until the connection has data, but at most 20 ms, so that the deadline is
                // looked at regularly.
                pollfd p{ConnectionNumber(other), POLLIN, 0};
                poll(&p, 1, 20);
                continue;
            }
            const XSelectionRequestEvent& r = request.xselectionrequest;
            // The data is written first and the notification sent second, since the requestor
            // reads the property as soon as it hears of it. The reply repeats the request's fields
            // so that it can be matched.
            XChangeProperty(other, r.requestor, r.property, text, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.property = r.property;
            reply.xselection.time = r.time;
            XSendEvent(other, r.requestor, False, 0, &reply);
            XFlush(other);
            break;
        }
        XCloseDisplay(other);
    });
    while (!owned)
        std::this_thread::yield();
    // Emptied first, so that the text read later can only come from the paste.
    SetWindowTextW(edit, u"");
    SendMessageW(edit, WM_PASTE, 0, 0);
    owner.join();
    char16_t buffer[64] = {};
    GetWindowTextW(edit, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"Trasse \u03A9") << "a single line takes the first line";

    XCloseDisplay(display);
    DestroyWindow(edit);
    top = nullptr;
}

// A command's standard output while this thread keeps serving its windows (the command
// may ask us for the clipboard).
std::optional<std::string> OutputWhilePumping(const std::vector<std::string>& command) {
    int fds[2];
    // The read end must not block, or the pump would stop between two pieces of output.
    // Close-on-exec keeps the pipe's original descriptors out of the command.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made as descriptor 1 does not inherit close-on-exec, so it is the one end the
    // command keeps.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the spawn. The cast is needed
    // because the interface takes non-const pointers, and a null pointer has to end the list.
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, reading would never report the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string output;
    bool done = false;
    const bool finished = PumpUntil([&] {
        char buffer[256];
        // Takes everything available, then returns to the pump. Zero bytes mean that the command
        // closed its output; a negative result, as when nothing is there yet, only leads to
        // another try.
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0)
                done = true;
            break;
        }
        return done;
    });
    close(fds[0]);
    // A command that did not finish is told to stop, because waitpid below waits for it without a
    // limit.
    if (!finished)
        kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Output counts only from a command that ended normally with status 0. Otherwise the caller
    // gets no value, which differs from an empty output.
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

TEST_F(Xvfb, AMillionOwnerDataRowsScrollCopyAndOpenTheirContextMenu) {
    auto top = Core::MakeObject<BasicControlImpl>();
    top->Create(u"Rows", 420, 320);
    class UI::ListView list(5, top.Get(), 0, 0, 400, 300, LVS_REPORT | LVS_OWNERDATA);
    list->AddColumn("Zeile", 150);
    list->AddColumn("H\u00F6he", 150);
    list->SetItemCount(1000000);
    // With LVS_OWNERDATA the list stores no texts and asks for them by row and column, which is
    // what makes a million rows affordable.
    list->SetItemTextProvider([](int column, const std::string&, int row) -> std::optional<std::string> {
        return column == 0 ? "r" + std::to_string(row) : std::to_string(row % 97) + " m\u00B2";
    });
    std::vector<std::string> ran;
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    list->AddContextMenuEvent([&](UI::ContextMenu menu, int, const std::string& name, int row) {
        menu->AddItem("Zoom to " + std::to_string(row), [&ran, row] { ran.push_back("zoom " + std::to_string(row)); });
        menu->AddItem("Hide", [&ran] { ran.push_back("hide"); });
        // Inside the menu's loop: the pointer moves onto "Hide" and clicks.
        SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            // The timer keeps firing until the menu's window exists and is stopped only then. It
            // runs inside the menu's own loop, while the handler that opened the menu has not
            // returned.
            HWND level = ZRUser_GetMenuWindow();
            if (level == nullptr)
                return;
            KillTimer(nullptr, id);
            RECT r{};
            GetWindowRect(level, &r);
            ::Display* inside = XOpenDisplay(nullptr);
            // The menu has two items, so a quarter of its height above the bottom is the middle of
            // the second. In a menu 40 high that is 10 from the bottom. Closing the connection
            // also sends the buffered events.
            XTestFakeMotionEvent(inside, DefaultScreen(inside), r.left + 30, r.bottom - (r.bottom - r.top) / 4,
                                 CurrentTime);
            XTestFakeButtonEvent(inside, 1, True, CurrentTime);
            XTestFakeButtonEvent(inside, 1, False, CurrentTime);
            XCloseDisplay(inside);
        });
    });
    top->Show(SW_SHOW);
    const ::Window native = ZRUser_GetNativeWindow(top->GetHandle());
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(display, native); }));
    HWND window = list.GetHandle();
    RECT cell{};
    // The message reads its input from the rectangle it fills: top is the column's index and left
    // the part wanted.
    cell.top = 0;
    cell.left = LVIR_LABEL;
    SendMessageW(window, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    int rootX = 0, rootY = 0;
    ::Window ignored;
    // The list stands at (0, 0) of the window, so its coordinates can be used as the window's own.
    XTranslateCoordinates(display, native, DefaultRootWindow(display), 40, (cell.top + cell.bottom) / 2, &rootX, &rootY,
                          &ignored);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedItems() == std::vector<int>{0}; }));
    EXPECT_EQ(GetFocus(), window);

    const auto press = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    };
    // Page Down goes to the last visible row, then moves by a page less one, so one row stays in
    // view. With 14 rows to a page the selection goes to 13 and 26, and the top row becomes 13.
    const int page = static_cast<int>(SendMessageW(window, LVM_GETCOUNTPERPAGE, 0, 0));
    press(XK_Next);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedItems() == std::vector<int>{page - 1}; }));
    press(XK_Next);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedItems() == std::vector<int>{2 * page - 2}; }));
    EXPECT_EQ(SendMessageW(window, LVM_GETTOPINDEX, 0, 0), page - 1);
    press(XK_End);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedItems() == std::vector<int>{999999}; }));
    // The last page is full: with 14 rows it starts at 999986.
    EXPECT_EQ(SendMessageW(window, LVM_GETTOPINDEX, 0, 0), 1000000 - page);
    UpdateWindow(top->GetHandle());

    // Shift+Up adds the row above; Ctrl+C copies both with the column names.
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L), control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    // Shift's press and release go through the same connection as the arrow's, so the server sees
    // them in this order.
    press(XK_Up);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedCount() == 2; }));
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    press(XK_c);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    // Columns are joined by tabs and rows by line feeds, with the column names first and no line
    // feed at the end. The remainders are 25 and 26.
    const std::string expected = "Zeile\tH\u00F6he\nr999998\t" + std::to_string(999998 % 97) + " m\u00B2\nr999999\t" +
                                 std::to_string(999999 % 97) + " m\u00B2";
    std::optional<std::string> copied;
    // Ctrl+C may not have been handled at the first try, so the clipboard is read again until it
    // matches. The command asks this process for the text, and therefore the messages have to be
    // served while it runs.
    ASSERT_TRUE(PumpUntil([&] {
        copied = OutputWhilePumping({"xclip", "-o", "-selection", "clipboard", "-display", Display()});
        return copied == expected;
    })) << copied.value_or("(xclip failed)");

    // A right click on the last visible row opens the menu; the click on "Hide" runs it.
    XTranslateCoordinates(display, native, DefaultRootWindow(display), 200, (cell.top + cell.bottom) / 2, &rootX,
                          &rootY, &ignored);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return !ran.empty(); }));
    // Exactly one entry: the first item's action must not have run.
    EXPECT_EQ(ran, std::vector<std::string>{"hide"});
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);
    XCloseDisplay(display);
    top = nullptr;
}

// Every text a window is given, in order: a change and the window's end can come in one
// batch of messages, too quickly for a look at the window between batches.
struct TextRecorder {
    // Static because a window procedure is a plain function without an object, so one window can
    // be recorded at a time.
    static inline WNDPROC Previous = nullptr;
    static inline std::vector<std::u16string> Texts;
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETTEXT && lParam != 0)
            Texts.emplace_back(reinterpret_cast<const char16_t*>(lParam));
        // The message goes on to the former procedure, so the window behaves as before.
        return CallWindowProcW(Previous, window, message, wParam, lParam);
    }
    static void Attach(HWND window) {
        // Texts of an earlier window are dropped, and the procedure that was replaced is kept for
        // passing messages on.
        Texts.clear();
        Previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextRecorder::Procedure)));
    }
};

TEST_F(Xvfb, ATaskIsCancelledByClickingItsProgressRow) {
    auto top = Core::MakeObject<BasicControlImpl>();
    top->Create(u"Tasks", 600, 80);
    Tasks::TaskManager manager{UI::Control(top)};
    // The main window's layout gives the task manager its place.
    manager->SetSize(600, 80);
    top->Show(SW_SHOW);

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> running{false};
    // Steady-clock ticks at which the body saw the cancellation; 0 means that it never did. The
    // body writes these atomics while this thread polls them.
    std::atomic<Clock::rep> seenAt{0};
    std::atomic<int> steps{0};
    std::optional<bool> completed;
    // A three-second task that, on a loaded machine, keeps going until the click has come.
    manager->AddTask(
        "Long", "three seconds", false,
        [&](Tasks::ContextExecution context, Concurrency::cancellation_token token) {
            context.SetProgressRange(0, 3000);
            running = true;
            const auto start = Clock::now();
            for (auto now = start; now - start < std::chrono::seconds(60); now = Clock::now()) {
                if (token.is_canceled()) {
                    seenAt = now.time_since_epoch().count();
                    return;
                }
                // The remainder keeps the value inside the range however long the task runs: after
                // 4200 ms it is 1200.
                context.SetProgress(static_cast<std::int32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() % 3000));
                ++steps;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [&](bool cancelled) { completed = cancelled; });

    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top->GetHandle());
    // The click has to meet a task that is already in its loop, so at least one step is awaited.
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::Viewable(display, native) && running && steps > 0; }));
    // The row's fourth control is its Cancel button.
    std::vector<HWND> controls;
    EnumChildWindows(
        manager->GetHandle(),
        [](HWND child, LPARAM data) {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    ASSERT_EQ(controls.size(), 5u) << "the row and its four controls";
    // The enumeration gives the row first and then its controls, so index 4 is the fourth control.
    // The text is checked next to make sure of it.
    HWND button = controls[4];
    char16_t text[32] = {};
    GetWindowTextW(button, text, 32);
    ASSERT_EQ(std::u16string(text), u"Cancel");
    RECT rect{};
    GetWindowRect(button, &rect);
    // Two points are mapped, the rectangle's corners, from the screen to the top-level window,
    // which is where the X translation below starts.
    MapWindowPoints(nullptr, top->GetHandle(), reinterpret_cast<POINT*>(&rect), 2);
    int rootX = 0, rootY = 0;
    ::Window ignored;
    XTranslateCoordinates(display, native, DefaultRootWindow(display), (rect.left + rect.right) / 2,
                          (rect.top + rect.bottom) / 2, &rootX, &rootY, &ignored);
    // Attached just before the click, so the only text expected is the one that the click causes.
    TextRecorder::Attach(button);
    const auto clickedAt = Clock::now();
    ClickAt(display, rootX, rootY);

    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    EXPECT_TRUE(*completed) << "cancelled";
    EXPECT_EQ(TextRecorder::Texts, std::vector<std::u16string>{u"Cancelling..."});
    ASSERT_NE(seenAt.load(), 0) << "the body returned on the cancellation, not at the end of its three seconds";
    // The stored ticks become a time point again. The clock was read before the click was sent, so
    // the figure includes the click's own way through the server; it is recorded without a limit.
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point(Clock::duration(seenAt.load())) - clickedAt);
    RecordProperty("CancelLatencyMs", static_cast<int>(latency.count()));
    std::printf("the body saw the cancellation %lld ms after the click\n", static_cast<long long>(latency.count()));
    // With its only task gone the manager hides itself.
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle()));

    XCloseDisplay(display);
    DestroyWindow(top->GetHandle());
    top = nullptr;
}

// A desktop settings portal on a private session bus (Testing/Servers/settings_portal.py),
// answering and announcing the number last written to its file.
class SchemePortal {
public:
    explicit SchemePortal(const std::string& scheme) {
        char pattern[] = "/tmp/zr-scheme-XXXXXX";
        m_folder = mkdtemp(pattern);
        // The file has to exist before the script starts, which is given its name.
        Set(scheme);
        const std::string script = std::string(ZR_TEST_PICTURES) + "/../../Servers/settings_portal.py";
        // The bus writes its address and process id to files, then the script starts in a session
        // of its own. Up to 100 looks, 0.05 s apart, wait for its ready line, and only then is the
        // address printed. Both background processes have their standard output redirected; had
        // they kept the pipe, reading it would not end.
        const std::string started =
            Output("cd '" + m_folder +
                   "' && dbus-daemon --session --fork --print-address=3 --print-pid=4 3>addr 4>pid "
                   "</dev/null >/dev/null 2>&1 && (DBUS_SESSION_BUS_ADDRESS=\"$(cat addr)\" setsid /usr/bin/python3 '" +
                   script +
                   "' scheme </dev/null >ready 2>portal.log & echo $! >portal) && "
                   "for i in $(seq 100); do grep -q ready ready && break; sleep 0.05; done; "
                   "grep -q ready ready && head -1 addr");
        // If the bus or the script did not start, nothing was printed and the address is empty,
        // which the tests check first.
        m_address = started.substr(0, started.find('\n'));
    }
    ~SchemePortal() {
        // Stops the script and the bus by the ids saved at the start. The shell leaves the folder
        // before deleting it.
        Output("cd '" + m_folder + "' && kill $(cat portal) $(cat pid) 2>/dev/null; cd / && rm -rf '" + m_folder + "'");
    }
    const std::string& Address() const { return m_address; }
    // Only the file changes, hence const. The tests use 1 for the dark scheme and 2 for the light
    // one.
    void Set(const std::string& scheme) const { Output("echo " + scheme + " > '" + m_folder + "/scheme'"); }

private:
    std::string m_folder;
    std::string m_address;
};

// A desktop in the dark scheme for one case: the portal on its own bus, a configuration
// folder of the case's own and no GTK theme; the settings, the bus watch and the dark mode
// are undone at the end.
class DarkDesktop {
public:
    // The portal is a member and so is complete before this body runs; its address can go straight
    // into the environment.
    DarkDesktop() : m_portal("1") {
        char pattern[] = "/tmp/zr-scheme-config-XXXXXX";
        m_config = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        unsetenv("GTK_THEME");
        setenv("DBUS_SESSION_BUS_ADDRESS", m_portal.Address().c_str(), 1);
    }
    ~DarkDesktop() {
        // The address has to go before the refresh, which then finds no bus. The portal itself is
        // still running here, as members are destroyed after this body.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The table may hold no such function, so the pointer is checked before the call.
        if (const auto refresh = UI::Internal::GetDarkModeFunctions().RefreshImmersiveColorPolicyState)
            refresh(); // no bus: the watch ends
        UI::Internal::SetDarkMode(false);
        unsetenv("XDG_CONFIG_HOME");
        Output("rm -rf '" + m_config + "'");
    }
    // A copy would clear the environment and stop the portal a second time.
    DarkDesktop(const DarkDesktop&) = delete;
    DarkDesktop& operator=(const DarkDesktop&) = delete;

    const SchemePortal& Portal() const { return m_portal; }

private:
    SchemePortal m_portal;
    std::string m_config;
};

// The desktop turns light and dark again while a program in dark mode runs: the dark flag,
// the title bar's setting and the system's scroll bars of its windows allowed dark follow,
// drawn again at once; the window keeps the colours it was made with, and the Windows
// version reported stays the same.
TEST_F(Xvfb, AChangeOfTheDesktopsSchemeRepaintsARunningProgram) {
    DarkDesktop desktop;
    const SchemePortal& portal = desktop.Portal();
    ASSERT_FALSE(portal.Address().empty()) << "dbus-daemon and the portal script";
    DWORD version[3] = {}, later[3] = {};
    RtlGetNtVersionNumbers(&version[0], &version[1], &version[2]);

    // Comes after the desktop is set up, whose scheme it reads, and before the window is created,
    // which takes its colours at that moment.
    UI::InitDarkMode();
    ASSERT_TRUE(UI::IsDarkMode()) << "the portal's dark scheme";
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Scheme", 200, 120);
    const HWND top = window->GetHandle();
    // A tree of spans, taller than its window: its scroll bar is the system's, allowed dark.
    HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 10, 10,
                                160, 100, top, nullptr, nullptr, nullptr);
    SetWindowTheme(tree, u"Explorer", nullptr);
    for (int span = 1; span <= 20; ++span) {
        const std::u16string text = u"Span " + Core::Utf::ToUtf16(std::to_string(span));
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        // The item's field is not const, though the text is only read. The tree keeps a copy, so
        // the string need not outlive the call.
        insert.item.pszText = const_cast<LPWSTR>(text.c_str());
        TreeView_InsertItem(tree, &insert);
    }
    const auto& functions = UI::Internal::GetDarkModeFunctions();
    ASSERT_NE(functions.AllowDarkModeForWindow, nullptr);
    // The permission is given to the tree itself, because the scroll bar examined here belongs to
    // it.
    functions.AllowDarkModeForWindow(tree, true);
    ShowWindow(top, SW_SHOW);
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top);
    // The tree ends at x = 170 and the bar is 17 wide, so x = 154 is one pixel inside the bar.
    const auto barPixel = [&] { return PixelAt(display, native, 10 + 160 - 17 + 1, 60); };
    ASSERT_TRUE(PumpUntil([&] { return barPixel() == 0x171717u; })) << "dark at the start";
    // A point right of the tree, on the window's own ground, to be compared after the change.
    const auto background = PixelAt(display, native, 190, 100);
    ExpectLooksLike(display, native, std::string(ZR_TEST_PICTURES) + "/scheme-dark.png");

    // Nothing is sent to the window from here; the change has to come through the portal's signal.
    portal.Set("2");
    EXPECT_TRUE(PumpUntil([&] { return !UI::IsDarkMode(); })) << "the portal's signal reaches the window";
    EXPECT_TRUE(PumpUntil([&] { return barPixel() == 0xF0F0F0u; })) << "drawn again light, unasked";
    EXPECT_EQ(GetPropW(top, u"UseImmersiveDarkModeColors"), nullptr) << "the title bar's setting";
    EXPECT_EQ(PixelAt(display, native, 190, 100), background) << "the window keeps the colours it was made with";
    ExpectLooksLike(display, native, std::string(ZR_TEST_PICTURES) + "/scheme-light.png");

    portal.Set("1");
    // The flag can change before the bar is drawn, so the wait asks for both at once.
    EXPECT_TRUE(PumpUntil([&] { return UI::IsDarkMode() && barPixel() == 0x171717u; })) << "and dark again";
    EXPECT_NE(GetPropW(top, u"UseImmersiveDarkModeColors"), nullptr);
    RtlGetNtVersionNumbers(&later[0], &later[1], &later[2]);
    // The three version numbers are the same after two changes of scheme.
    EXPECT_EQ(std::vector<DWORD>(later, later + 3), std::vector<DWORD>(version, version + 3));

    XCloseDisplay(display);
    window->Close();
}

// A scroll-bar control allowed dark in a framework window made dark follows the desktop to
// light and back, drawn again at once, though its window keeps its dark ground.
TEST_F(Xvfb, AScrollBarControlOfADarkWindowFollowsTheDesktopsScheme) {
    DarkDesktop desktop;
    const SchemePortal& portal = desktop.Portal();
    ASSERT_FALSE(portal.Address().empty()) << "dbus-daemon and the portal script";

    UI::InitDarkMode();
    ASSERT_TRUE(UI::IsDarkMode()) << "the portal's dark scheme";
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Scheme", 200, 120);
    const HWND top = window->GetHandle();
    HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 150, 10, 17, 100, top, nullptr,
                               nullptr, nullptr);
    // A range of 0 to 100 with a page of 20 at position 0 gives a short thumb at the top, which
    // leaves the lower part of the bar free for the pixel that is read.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 20, 0, 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    const auto& functions = UI::Internal::GetDarkModeFunctions();
    ASSERT_NE(functions.AllowDarkModeForWindow, nullptr);
    // Here the bar is a window of its own, so it gets the permission directly and not its parent.
    functions.AllowDarkModeForWindow(bar, true);
    ShowWindow(top, SW_SHOW);
    ::Display* display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(top);
    // Below the thumb, which stands two pixels in: the bar's own ground.
    const auto barPixel = [&] { return PixelAt(display, native, 150 + 1, 10 + 80); };
    ASSERT_TRUE(PumpUntil([&] { return barPixel() == 0x171717u; })) << "dark at the start";
    // Left of the bar, on the window's ground, which has to stay dark while the bar changes.
    const auto background = PixelAt(display, native, 60, 60);
    ExpectLooksLike(display, native, std::string(ZR_TEST_PICTURES) + "/scheme-bar-dark.png");

    portal.Set("2");
    EXPECT_TRUE(PumpUntil([&] { return !UI::IsDarkMode(); })) << "the portal's signal reaches the window";
    // No repaint is requested here, so the new colour shows that the change of scheme itself
    // caused the drawing.
    EXPECT_TRUE(PumpUntil([&] { return barPixel() == 0xF0F0F0u; })) << "drawn again light, unasked";
    EXPECT_EQ(PixelAt(display, native, 60, 60), background) << "the window keeps the colours it was made with";
    ExpectLooksLike(display, native, std::string(ZR_TEST_PICTURES) + "/scheme-bar-light.png");

    portal.Set("1");
    EXPECT_TRUE(PumpUntil([&] { return UI::IsDarkMode() && barPixel() == 0x171717u; })) << "and dark again";

    XCloseDisplay(display);
    window->Close();
}

} // namespace
