/*
 * Tests the modal loop, anchored children and dialog keys of a framework window. ShowModal blocks
 * its thread, so the modal cases first post the message that will end it and then enter the loop,
 * which finds that message in the queue. Layout and keys are tested without a loop, by calling the
 * functions directly and reading back rectangles, focus and commands.
 */
#include <UI/Window.h>

#include <gtest/gtest.h>

namespace {

using UI::impl::WindowImpl;

Core::Ptr<WindowImpl> MakeWindow() {
    auto window = Core::MakeObject<WindowImpl>();
    window->Create(u"Modal", 200, 100);
    return window;
}

TEST(Window, ShowModalReturnsTheModalResult) {
    {
        // Closed by the system, never given a result: Cancel.
        auto window = MakeWindow();
        // Posted, not sent: a sent WM_CLOSE would close the window before the loop had started.
        PostMessageW(window->GetHandle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(window->ShowModal(false, false), UI::Cancel);
        EXPECT_FALSE(IsWindow(window->GetHandle()));
    }
    {
        auto window = MakeWindow();
        window->AddMessageHandler(WM_USER, [&](HWND, WPARAM, LPARAM, LRESULT&) {
            // The result is set before Close, so it is in place when the loop ends; otherwise the
            // answer would be Cancel as above.
            window->SetModalResult(UI::Ok);
            window->Close();
            return true;
        });
        PostMessageW(window->GetHandle(), WM_USER, 0, 0);
        EXPECT_EQ(window->ShowModal(true, true), UI::Ok);
    }
}

TEST(Window, ShowModalEndsWhenTheWindowIsDestroyed) {
    auto window = MakeWindow();
    window->AddMessageHandler(WM_USER, [](HWND handle, WPARAM, LPARAM, LRESULT&) {
        // The window goes without passing through Close or WM_CLOSE. The loop has to notice that
        // itself, or it would wait for ever.
        DestroyWindow(handle);
        return true;
    });
    PostMessageW(window->GetHandle(), WM_USER, 0, 0);
    EXPECT_EQ(window->ShowModal(false, false), UI::Cancel);
}

TEST(Window, QuitEndsTheModalLoopAndIsPostedAgain) {
    auto window = MakeWindow();
    PostQuitMessage(7);
    EXPECT_EQ(window->ShowModal(true, true), UI::Cancel);
    EXPECT_TRUE(IsWindow(window->GetHandle()));
    MSG msg{};
    // The loop consumed WM_QUIT and must post it again with its exit code, so that an outer loop
    // ends too. Removing it here keeps it from the next case.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(Window, AnchoredChildrenFollowTheGrowthByTheirShares) {
    auto window = MakeWindow();
    auto child = Core::MakeObject<UI::impl::BasicControlImpl>();
    child->Create(window->GetHandle(), 10, 10);
    // The child is placed before it is anchored, as the expected values start from this rectangle.
    SetWindowPos(child->GetHandle(), nullptr, 5, 5, 10, 10, 0);
    window->AddAnchoredChild(child->GetHandle(), 1.0, 0.0, 0.0, 0.5);
    RECT client{};
    GetClientRect(window->GetHandle(), &client);
    window->SetSize(client.right + 40, client.bottom + 20);
    RECT rect{};
    GetWindowRect(child->GetHandle(), &rect);
    MapWindowPoints(nullptr, window->GetHandle(), reinterpret_cast<POINT*>(&rect), 2);
    // The window grows by 40 and 20. Left takes the full share, 5 + 40 = 45; top and width take
    // none; height takes half, 10 + 20 / 2 = 20.
    EXPECT_EQ(rect.left, 45);
    EXPECT_EQ(rect.top, 5);
    EXPECT_EQ(rect.right - rect.left, 10);
    EXPECT_EQ(rect.bottom - rect.top, 20);
}

TEST(DialogKeys, TabMovesTheFocusAndEnterAndEscapeSendCommands) {
    auto window = MakeWindow();
    std::vector<int> commands;
    window->AddCommandHandler(IDOK, [&] { commands.push_back(IDOK); });
    window->AddCommandHandler(IDCANCEL, [&] { commands.push_back(IDCANCEL); });
    std::vector<Core::Ptr<UI::impl::BasicControlImpl>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(Core::MakeObject<UI::impl::BasicControlImpl>());
        children.back()->Create(window->GetHandle(), 10, 10);
        // The middle child is no tab stop, so Tab goes from the first to the third and then wraps
        // round.
        if (i != 1)
            children.back()->AddStyle(WS_TABSTOP);
    }
    ShowWindow(window->GetHandle(), SW_SHOW);
    SetFocus(children[0]->GetHandle());
    auto key = [&](UINT vk) {
        // The focus is read anew for each key, because the preceding Tab may have moved it.
        MSG msg{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
        return IsDialogMessageW(window->GetHandle(), &msg);
    };
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(GetFocus(), children[2]->GetHandle());
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(GetFocus(), children[0]->GetHandle());
    EXPECT_TRUE(key(VK_RETURN));
    EXPECT_TRUE(key(VK_ESCAPE));
    EXPECT_EQ(commands, (std::vector<int>{IDOK, IDCANCEL}));
    // A message for no window does not belong to the dialog and must be left to the caller.
    MSG outside{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageW(window->GetHandle(), &outside));
}

} // namespace
