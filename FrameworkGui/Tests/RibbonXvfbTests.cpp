#include "RibbonFramework.h"
#include "Window.h"

#include <Outside/Ribbon/UIRibbon.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <cairo.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A headless X server for this test program: started with -displayfd, stopped by its pid.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                              "800x600x24", "-nolisten",  "tcp", "-noreset", nullptr};
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = 0;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// Runs the thread's messages until the condition holds or five seconds pass.
bool PumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// The window's picture as the X server shows it.
cairo_surface_t* Screenshot(::Display* display, ::Window native) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, native, &attributes);
    XImage* image = XGetImage(display, native, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return nullptr;
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
    auto* pixels = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            reinterpret_cast<std::uint32_t*>(pixels + y * stride)[x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    cairo_surface_mark_dirty(shot);
    return shot;
}

std::uint32_t PixelOf(cairo_surface_t* shot, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                  y * cairo_image_surface_get_stride(shot))[x] &
           0xFFFFFF;
}

// The window's picture against a stored one: at most one pixel in a hundred may differ by
// more than a quarter of the scale in a channel (text may be drawn slightly apart).
// ZR_UPDATE_PICTURES=1 stores the picture instead.
void ExpectLooksLike(::Display* display, ::Window native, const std::string& name) {
    cairo_surface_t* shot = Screenshot(display, native);
    ASSERT_NE(shot, nullptr);
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name;
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(shot);
        return;
    }
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(stored) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(stored) == width &&
        cairo_image_surface_get_height(stored) == height) {
        cairo_surface_flush(stored);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t a = PixelOf(shot, x, y), b = PixelOf(stored, x, y);
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_LE(differing, width * height / 100) << name;
    } else {
        ADD_FAILURE() << "no stored picture of this size: " << path;
    }
    cairo_surface_destroy(stored);
    cairo_surface_destroy(shot);
}

// Records what the ribbon tells its command handlers.
struct RecordingApplication : IUIApplication, IUICommandHandler {
    struct Call {
        UINT Command;
        UI_EXECUTIONVERB Verb;
        bool Boolean;
    };
    std::vector<Call> Calls;
    ULONG Count = 1;
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IUIApplication)
            *object = static_cast<IUIApplication*>(this);
        else if (riid == IID_IUICommandHandler)
            *object = static_cast<IUICommandHandler*>(this);
        else
            return E_NOINTERFACE;
        ++Count;
        return S_OK;
    }
    ULONG AddRef() override { return ++Count; }
    ULONG Release() override { return --Count; }
    HRESULT OnViewChanged(UINT, UI_VIEWTYPE, IUnknown*, UI_VIEWVERB, INT) override { return S_OK; }
    HRESULT OnCreateUICommand(UINT, UI_COMMANDTYPE, IUICommandHandler** handler) override {
        return QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
    }
    HRESULT OnDestroyUICommand(UINT, UI_COMMANDTYPE, IUICommandHandler*) override { return S_OK; }
    HRESULT Execute(UINT command, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* value,
                    IUISimplePropertySet*) override {
        const bool boolean = key != nullptr && IsEqualPropertyKey(*key, UI_PKEY_BooleanValue) && value != nullptr &&
                             value->boolVal != VARIANT_FALSE;
        Calls.push_back({command, verb, boolean});
        return S_OK;
    }
    HRESULT UpdateProperty(UINT, REFPROPERTYKEY, const PROPVARIANT*, PROPVARIANT*) override { return E_FAIL; }
};

class RibbonOnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new XvfbServer();
        if (!s_server->Display().empty())
            setenv("DISPLAY", s_server->Display().c_str(), 1);
        setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(s_server->Display().empty()) << "Xvfb did not start (scripts/packages.txt installs it)";
        ASSERT_STREQ(ZRUser_GetBackendName(), "x11");
        m_display = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    bool Shown(HWND window) {
        const ::Window native = ZRUser_GetNativeWindow(window);
        return PumpUntil([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, native, &attributes);
            return attributes.map_state == IsViewable;
        });
    }

    // A click through the X server at a client point of the window.
    void ClickAt(HWND window, int x, int y) {
        POINT point{x, y};
        ClientToScreen(window, &point);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), point.x, point.y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    ::Display* m_display = nullptr;

private:
    static inline XvfbServer* s_server = nullptr;
};

TEST_F(RibbonOnX11, AClickRunsTheButtonsHandlerWithItsCommandAndVerb) {
    UI::Window window(u"Ribbon layer", 640, 240);
    RecordingApplication application;
    IUIFramework* framework = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_UIRibbonFramework, nullptr, CLSCTX_INPROC_SERVER, IID_IUIFramework,
                               reinterpret_cast<void**>(&framework)),
              S_OK);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_EQ(framework->Initialize(host, &application), S_OK);
    ASSERT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"APPLICATION_RIBBON"), S_OK);
    window->Show(SW_SHOW);
    ASSERT_TRUE(Shown(host));

    RECT open{}, grid{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 400, &open));
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 402, &grid));
    ClickAt(host, (open.left + open.right) / 2, (open.top + open.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return !application.Calls.empty(); }));
    EXPECT_EQ(application.Calls[0].Command, 400u);
    EXPECT_EQ(application.Calls[0].Verb, UI_EXECUTIONVERB_EXECUTE);
    ClickAt(host, (grid.left + grid.right) / 2, (grid.top + grid.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return application.Calls.size() == 2; }));
    EXPECT_EQ(application.Calls[1].Command, 402u);
    EXPECT_TRUE(application.Calls[1].Boolean) << "the toggle goes down";

    framework->Destroy();
    framework->Release();
    EXPECT_EQ(application.Count, 1u) << "the framework let go of the application";
}

TEST_F(RibbonOnX11, AToggleChangesStateAndTheRibbonLooksAsStored) {
    UI::Window window(u"Ribbon host", 640, 240);
    UI::RibbonFramework ribbon{UI::Control(window)};
    bool grid = false;
    int gridAsked = 0;
    ribbon->SetOnBooleanValue(402, [&] {
        ++gridAsked;
        return grid;
    });
    ribbon->SetOnCommandExecute(402, [&] {
        grid = !grid;
        ribbon->InvalidateValue(402);
    });
    ribbon->SetOnBooleanValue(403, [] { return true; });
    ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    ribbon->SetOnDecimalValue(404, [] { return 2024.0; });
    ribbon->SetOnComboBoxText(405, [] { return std::u16string(u"Smreka"); });
    ribbon->SetOnColor(407, [] { return 0x0000C0; });
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));
    const ::Window native = ZRUser_GetNativeWindow(host);

    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(ribbon.Get())->GetFramework();
    RECT r{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 402, &r));
    const int asked = gridAsked;
    ClickAt(host, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return grid && gridAsked > asked; })) << "the handler ran and invalidated the value";
    EXPECT_TRUE(ribbon->GetBooleanValue(402));
    // The pressed toggle is drawn highlighted.
    XSync(m_display, False);
    std::uint32_t corner = 0;
    ASSERT_TRUE(PumpUntil([&] {
        XSync(m_display, False);
        cairo_surface_t* shot = Screenshot(m_display, native);
        if (shot == nullptr)
            return false;
        corner = PixelOf(shot, r.left + 2, r.top + 2);
        cairo_surface_destroy(shot);
        return corner == 0xCCE0F7;
    })) << std::hex
        << corner;
    ExpectLooksLike(m_display, native, "ribbon.png");
}

TEST_F(RibbonOnX11, AContextMenuBuiltFromTheRibbonRunsTheCommandsHandler) {
    UI::Window window(u"Ribbon menu", 640, 240);
    UI::RibbonFramework ribbon{UI::Control(window)};
    int opened = 0;
    ribbon->SetOnCommandExecute(400, [&] { ++opened; });
    ribbon->AddContextMenuItem(400, "Datei", "Projekt", "\u00D6ffnen");
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));

    UI::ContextMenu menu;
    ribbon->BuildContextMenu(menu);
    // Inside the menu's loop: Down onto "Datei", Right into it and into "Projekt", Return.
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        if (ZRUser_GetMenuWindow() == nullptr)
            return;
        KillTimer(nullptr, id);
        ::Display* inside = XOpenDisplay(nullptr);
        for (KeySym sym : {XK_Down, XK_Right, XK_Right, XK_Return}) {
            const KeyCode code = XKeysymToKeycode(inside, sym);
            XTestFakeKeyEvent(inside, code, True, CurrentTime);
            XTestFakeKeyEvent(inside, code, False, CurrentTime);
        }
        XCloseDisplay(inside);
    });
    POINT at{40, 120};
    ClientToScreen(host, &at);
    menu->Show(window.GetPtr().Get(), at.x, at.y);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);
}

} // namespace
