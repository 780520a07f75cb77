#include <UI/ControlBase.h>

#include "Internal/EventHandler.h"

#include <Outside/System/ThreadContext.h>
#include <UI/Theme.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using UI::impl::BasicControlImpl;

Core::Ptr<BasicControlImpl> MakeTopLevel(int width = 300, int height = 200) {
    auto control = Core::MakeObject<BasicControlImpl>();
    control->Create(u"Test", width, height);
    return control;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Exposes the protected parts for the tests.
class OpenControl : public BasicControlImpl {
public:
    using BasicControlImpl::SetDefaultEvents;
};

class TestIcon final : public Core::impl::ObjectImpl<UI::IIcon> {
public:
    HICON GetHandle() override { return reinterpret_cast<HICON>(0x77); }
};

struct Destroyer {
    HWND Window;
    ~Destroyer() {
        if (IsWindow(Window))
            DestroyWindow(Window);
    }
};

TEST(ControlBase, HandlerIdsCountPerThreadAndKind) {
    std::vector<std::uint64_t> ids;
    std::thread([&] {
        auto control = Core::MakeObject<OpenControl>();
        ids.push_back(control->AddMessageHandler(WM_USER, nullptr));
        ids.push_back(control->AddMessageHandler(WM_USER + 1, nullptr));
        ids.push_back(control->AddCommandHandler(5, nullptr));
        ids.push_back(control->AddNotifyHandler(-2, 7, nullptr));
        ids.push_back(control->AddMessageHandler(WM_USER, nullptr));
    }).join();
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 1, 1, 3}));
}

TEST(ControlBase, EveryHandlerRunsAndTheLastResultIsKept) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    std::vector<int> order;
    control->AddMessageHandler(WM_USER, [&](HWND, WPARAM, LPARAM, LRESULT& r) {
        order.push_back(1);
        r = 10;
        return true;
    });
    const auto second = control->AddMessageHandler(WM_USER, [&](HWND, WPARAM, LPARAM, LRESULT& r) {
        order.push_back(2);
        r = 20;
        return false;
    });
    EXPECT_EQ(control->SendMessage(WM_USER, 0, 0), 20);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    control->RemoveMessageHandler(WM_USER, second);
    EXPECT_EQ(control->SendMessage(WM_USER, 0, 0), 10);
    // Handlers that all decline: the default procedure answers, whatever they wrote.
    control->SetText(u"abc");
    control->AddMessageHandler(WM_GETTEXTLENGTH, [](HWND, WPARAM, LPARAM, LRESULT& r) {
        r = 77;
        return false;
    });
    EXPECT_EQ(control->SendMessage(WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_EQ(control->GetText(), u"abc");
    control->RemoveMessageHandlers(WM_USER);
    EXPECT_EQ(control->SendMessage(WM_USER, 0, 0), 0);
    EXPECT_EQ(control->SendMessage(WM_GETDLGCODE, 0, 0), 0) << "dialog code never set";
    control->SetDialogCode(0x81);
    EXPECT_EQ(control->SendMessage(WM_GETDLGCODE, 0, 0), 0x81);
}

TEST(ControlBase, AThrowingHandlerIsReportedAndTheNextOneRuns) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    std::vector<std::string> errors;
    control->AddErrorHandler(1, [&](Core::ErrorCode error) { errors.emplace_back(error.GetMessage()); });
    control->AddErrorHandler(2, [](Core::ErrorCode) { throw std::runtime_error("handler fails too"); });
    control->AddErrorHandler(
        3, [&](Core::ErrorCode error) { errors.emplace_back("3:" + std::string(error.GetMessage())); });
    bool secondRan = false;
    control->AddMessageHandler(WM_USER,
                               [](HWND, WPARAM, LPARAM, LRESULT&) -> bool { throw std::runtime_error("bad"); });
    control->AddMessageHandler(WM_USER, [](HWND, WPARAM, LPARAM, LRESULT&) -> bool { throw 5; });
    control->AddMessageHandler(WM_USER, [&](HWND, WPARAM, LPARAM, LRESULT& r) {
        secondRan = true;
        r = 3;
        return true;
    });
    EXPECT_EQ(control->SendMessage(WM_USER, 0, 0), 3);
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(errors, (std::vector<std::string>{"bad", "3:bad", "Unknown exception", "3:Unknown exception"}));
}

TEST(ControlBase, CommandsNotificationsAndUnknownTimersRoute) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    int commands = 0;
    control->AddCommandHandler(40, [&] { ++commands; });
    control->AddCommandHandler(40, [&] { throw std::runtime_error("x"); });
    control->AddCommandHandler(40, [&] { ++commands; });
    EXPECT_EQ(control->SendMessage(WM_COMMAND, MAKEWPARAM(40, 0), 0), 0);
    EXPECT_EQ(commands, 2);
    control->AddNotifyHandler(-12, 9, [](HWND, NMHDR* header, LRESULT& r) {
        r = static_cast<LRESULT>(header->code) * 2;
        return true;
    });
    NMHDR header{nullptr, 9 | (static_cast<UINT_PTR>(1) << 32), static_cast<UINT>(-12)};
    EXPECT_EQ(control->SendMessage(WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&header)),
              static_cast<LRESULT>(static_cast<UINT>(-12)) * 2)
        << "the low 32 bits of idFrom select the list";
    EXPECT_FALSE(control->SetTimerInterval(99, 10));
    LRESULT result = 0;
    EXPECT_FALSE(control->HandleEvents(WM_TIMER, 99, 0, result)) << "a timer the control did not make";
}

TEST(ControlBase, TimersCountUpAndMayRemoveThemselves) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    int ticks = 0;
    int first = 0;
    first = control->AddTimer(10, [&] {
        ++ticks;
        control->RemoveTimer(static_cast<std::uint64_t>(first));
        PostQuitMessage(0);
    });
    EXPECT_EQ(first, 1);
    const int second = control->AddTimer(100000, [] {});
    EXPECT_EQ(second, 2);
    control->RemoveTimer(2);
    EXPECT_EQ(control->AddTimer(100000, [] {}), 3) << "ids are not reused";
    EXPECT_TRUE(control->SetTimerInterval(3, 50000));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    EXPECT_EQ(ticks, 1);
    control->RemoveAllTimers();
    EXPECT_FALSE(control->SetTimerInterval(3, 10));
}

TEST(ControlBase, ChangeTimerRestartsARunningTimerWithTheNewInterval) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    int ticks = 0;
    const int id = control->AddTimer(1000000, [&] {
        ++ticks;
        PostQuitMessage(0);
    });
    EXPECT_FALSE(control->ChangeTimer(static_cast<std::uint64_t>(id) + 1, 10)) << "an unknown id";
    ASSERT_TRUE(control->ChangeTimer(static_cast<std::uint64_t>(id), 5));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    EXPECT_EQ(ticks, 1) << "the timer fired at the new interval";
    control->RemoveTimer(static_cast<std::uint64_t>(id));
    EXPECT_FALSE(control->ChangeTimer(static_cast<std::uint64_t>(id), 10)) << "a removed timer";
}

TEST(ControlBase, TheDispatchQueueDrainsPastAThrowingItem) {
    auto control = MakeTopLevel();
    Destroyer destroy{control->GetHandle()};
    EXPECT_EQ(control->SendMessage(UI::WM_USER_DISPATCH, 0, 0), 0) << "an empty queue does nothing";
    std::vector<int> ran;
    std::string error;
    control->AddErrorHandler(0, [&](Core::ErrorCode e) { error = std::string(e.GetMessage()); });
    control->GetDispatchQueue().Push([&] { ran.push_back(1); });
    control->GetDispatchQueue().Push([] { throw std::runtime_error("queued failure"); });
    control->GetDispatchQueue().Push([&] { ran.push_back(3); });
    LRESULT result = 0;
    EXPECT_FALSE(control->HandleEvents(UI::WM_USER_DISPATCH, 0, 0, result)) << "never claimed";
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(error, "queued failure");
    EXPECT_TRUE(control->GetDispatchQueue().Empty());
}

TEST(ControlBase, OtherThreadsQueueWorkAndSendWhileTheWindowThreadWaits) {
    std::atomic<BasicControlImpl*> made{nullptr};
    std::atomic<bool> done{false};
    std::atomic<DWORD> ranOn{0};
    std::thread uiThread([&] {
        auto control = MakeTopLevel();
        made = control.GetRaw();
        // The program's main loop waits alertably.
        while (!done)
            ZRSystem_Wait(nullptr, ZRSYSTEM_INFINITE, ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES);
        DestroyWindow(control->GetHandle());
    });
    while (made.load() == nullptr)
        std::this_thread::yield();
    BasicControlImpl* control = made.load();
    control->GetDispatchQueue().Push([&] { ranOn = ZRSystem_GetCurrentThreadId(); });
    SendMessageW(control->GetHandle(), UI::WM_USER_DISPATCH, 0, 0);
    EXPECT_EQ(ranOn.load(), GetWindowThreadProcessId(control->GetHandle(), nullptr));
    EXPECT_NE(ranOn.load(), ZRSystem_GetCurrentThreadId());
    done = true;
    PostMessageW(control->GetHandle(), WM_NULL, 0, 0);
    uiThread.join();
}

TEST(ControlBase, AControlReleasedOnAnotherThreadNoLongerGetsMessages) {
    auto control = MakeTopLevel();
    HWND window = control->GetHandle();
    Destroyer destroy{window};
    int seen = 0;
    control->AddMessageHandler(WM_USER, [&](HWND, WPARAM, LPARAM, LRESULT& r) {
        ++seen;
        r = 1;
        return true;
    });
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 1);
    std::thread([c = std::move(control)]() mutable { c = nullptr; }).join();
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0) << "before the detach message arrives";
    Pump();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(UI::Internal::EventHandler::Current().IsRegistered(window));
}

TEST(ControlBase, ForeignWindowsKeepTheirProcedureForUnclaimedMessages) {
    auto host = MakeTopLevel();
    Destroyer destroy{host->GetHandle()};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1)
            return 111;
        if (m == WM_GETDLGCODE)
            return 0x0F;
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"Foreign.Control";
    RegisterClassExW(&wc);
    HWND foreign = CreateWindowExW(0, u"Foreign.Control", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host->GetHandle(),
                                   reinterpret_cast<HMENU>(30), nullptr, nullptr);
    auto wrapper = Core::MakeObject<OpenControl>();
    wrapper->AttachDialogItem(host->GetHandle(), 30);
    EXPECT_EQ(wrapper->GetHandle(), foreign);
    EXPECT_EQ(wrapper->GetId(), 30);
    auto& handler = UI::Internal::EventHandler::Current();
    ASSERT_TRUE(handler.Subclass(foreign, wrapper.GetRaw()));
    EXPECT_FALSE(handler.Subclass(foreign, wrapper.GetRaw()));
    wrapper->AddMessageHandler(WM_USER + 2, [](HWND, WPARAM, LPARAM, LRESULT& r) {
        r = 222;
        return true;
    });
    EXPECT_EQ(SendMessageW(foreign, WM_USER + 1, 0, 0), 111) << "unclaimed: the previous procedure";
    EXPECT_EQ(SendMessageW(foreign, WM_USER + 2, 0, 0), 222);
    wrapper->SetDialogCodeMask(0x03);
    EXPECT_EQ(SendMessageW(foreign, WM_GETDLGCODE, 0, 0), 0x0C);
    wrapper->SetDialogCode(0x100);
    EXPECT_EQ(SendMessageW(foreign, WM_GETDLGCODE, 0, 0), 0x100);
    SendMessageW(foreign, UI::Internal::DetachMessage, 0, 0);
    EXPECT_FALSE(handler.IsSubclassed(foreign));
    EXPECT_EQ(SendMessageW(foreign, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(handler.GetPreviousProcedure(foreign), &DefWindowProcW);
    EXPECT_THROW(wrapper->AttachDialogItem(host->GetHandle(), 31), std::runtime_error);
}

TEST(ControlBase, ClassesAndCreationFailures) {
    EXPECT_EQ(UI::Internal::RegisterWindowClass(u"HalvernWin32"), u"HalvernWin32");
    EXPECT_EQ(UI::Internal::RegisterWindowClass(u"HalvernWin32"), u"HalvernWin32");
    UI::Internal::SetDarkMode(true);
    EXPECT_EQ(UI::Internal::RegisterWindowClass(u"HalvernWin32"), u"HalvernWin32_DarkMode");
    UI::Internal::SetDarkMode(false);
    WNDCLASSEXW found{};
    EXPECT_TRUE(GetClassInfoExW(nullptr, u"HalvernWin32_DarkMode", &found));
    EXPECT_EQ(found.style, 0x2Bu);

    const Core::Ptr<Core::IObject> windowClass =
        Core::MakeObject<UI::impl::WindowClassImpl>(u"Own.Class", RGB(1, 2, 3), nullptr);
    try {
        UI::impl::WindowClassImpl again(u"Own.Class", nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Class name already exists: Own.Class");
    }
    // Icons are checked: another object fails the cast and registers nothing.
    const Core::Ptr<Core::IObject> notAnIcon = Core::MakeObject<OpenControl>();
    try {
        UI::impl::WindowClassImpl withIcon(u"Icon.Class", notAnIcon);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot cast to desired interface: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"Icon.Class", &found));
    {
        const Core::Ptr<Core::IObject> icon = Core::MakeObject<TestIcon>();
        UI::impl::WindowClassImpl withIcon(u"Icon.Class", icon);
        ASSERT_TRUE(GetClassInfoExW(nullptr, u"Icon.Class", &found));
        EXPECT_EQ(found.hIcon, reinterpret_cast<HICON>(0x77));
        EXPECT_EQ(found.hbrBackground != nullptr, true);
    }
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"Icon.Class", &found)) << "unregistered with its object";
    auto control = Core::MakeObject<BasicControlImpl>();
    control->Create(windowClass, u"Own", 50, 40);
    Destroyer destroy{control->GetHandle()};
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"Own.Class", &found));
    EXPECT_EQ(found.style, 0x23u);

    auto orphan = Core::MakeObject<BasicControlImpl>();
    try {
        orphan->CreateEx(0, u"", WS_CHILD, 0, 0, 10, 10, reinterpret_cast<HWND>(0x12345));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Window could not be created"), std::string::npos) << e.what();
    }
    EXPECT_EQ(orphan->GetHandle(), nullptr);
}

TEST(ControlBase, SizesScaleWithTheSystemDpi) {
    ZRUser_SetSystemDpi(144);
    auto control = MakeTopLevel(800, 600);
    Destroyer destroy{control->GetHandle()};
    EXPECT_EQ(control->GetClientSize(), std::make_pair(1200, 900));
    auto host = Core::MakeObject<BasicControlImpl>();
    host->CreateHost(static_cast<HWND>(nullptr));
    Destroyer destroyHost{host->GetHandle()};
    EXPECT_EQ(host->GetClientSize(), std::make_pair(800, 600)) << "hosts are not scaled";
    auto child = Core::MakeObject<BasicControlImpl>();
    child->Create(control->GetHandle(), 100, 50);
    EXPECT_EQ(child->GetClientSize(), std::make_pair(100, 50)) << "the parent's DPI: its thread is not aware";
    EXPECT_EQ(child->NextControlId(), 12);
    EXPECT_EQ(child->NextControlId(), 13);
    ZRUser_SetSystemDpi(0);
    EXPECT_FALSE(control->IsDpiAware());
    EXPECT_EQ(control->GetDpi(), 96);
}

TEST(ControlBase, PlacementCursorsAndColours) {
    auto control = MakeTopLevel(200, 100);
    Destroyer destroy{control->GetHandle()};
    control->CenterAt(500, 400);
    EXPECT_EQ(control->ClientToScreen(0, 0), std::make_pair(400, 350));
    auto child = Core::MakeObject<BasicControlImpl>();
    child->Create(control->GetHandle(), 20, 10);
    child->SetPosition(30, 40);
    EXPECT_EQ(child->GetPositionInParent(), std::make_pair(30, 40));
    for (int kind : {12, -1, 0}) {
        control->SetCursorType(kind);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    }
    control->SetCursorType(UI::Hand);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_TRUE(control->HasStyle(WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    control->RemoveStyle(WS_CLIPSIBLINGS);
    EXPECT_FALSE(control->HasStyle(WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    control->SetOpacity(100);
    EXPECT_NE(GetWindowLongPtrW(control->GetHandle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_FALSE(control->IsVisible());
    EXPECT_FALSE(control->Show(SW_SHOW));
    EXPECT_TRUE(control->IsVisible());
    EXPECT_EQ(GetForegroundWindow(), control->GetHandle());
    EXPECT_TRUE(control->Show(SW_HIDE));

    // A colour message before any colours: claimed with result 0. After them: the brush.
    auto bare = Core::MakeObject<OpenControl>();
    bare->SetDefaultEvents(false);
    LRESULT result = 5;
    EXPECT_TRUE(bare->HandleEvents(WM_CTLCOLOREDIT, 0, 0, result));
    EXPECT_EQ(result, 5);
    HWND window = control->GetHandle();
    PAINTSTRUCT unused{};
    (void)unused;
    HDC dc = GetDC(window);
    control->SetTextColor(RGB(9, 9, 9));
    control->SetBackgroundMode(1);
    control->SetColors(RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3));
    const LRESULT brush = control->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
    LOGBRUSH logical{};
    ASSERT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(brush), sizeof logical, &logical), static_cast<int>(sizeof logical));
    EXPECT_EQ(logical.lbColor, RGB(2, 2, 2));
    EXPECT_EQ(GetTextColor(dc), RGB(9, 9, 9));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(GetBkColor(dc), RGB(2, 2, 2));
    ReleaseDC(window, dc);
}

} // namespace
