// The tooltip control: tools added with TTF_IDISHWND | TTF_SUBCLASS, the tip shown once the
// pointer rests on its tool for the hover time, hidden when the pointer leaves or clicks,
// and the tool's own procedure given back when the tool goes.
#include "TestWindows.h"

#include <Outside/User/User.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace OutsideTests;

// Pumps messages and due timers until the condition holds or thirty seconds pass (a bound
// for a busy machine: each wait ends as soon as its state is there).
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        Pump();
        if (done())
            return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_ALERTABLE);
    }
    Pump();
    return done();
}

struct Tooltip : ::testing::Test {
    Handler handler;
    HWND top = MakeWindow(&handler, 400, 300);
    HWND button = CreateWindowExW(0, u"Button", u"Gumb", WS_CHILD | WS_VISIBLE, 20, 20, 100, 30, top,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, top, nullptr, nullptr, nullptr);
    std::u16string text = u"Izberi center";

    void SetUp() override {
        ShowWindow(top, SW_SHOW);
        ASSERT_NE(tip, nullptr);
    }
    void TearDown() override {
        DestroyWindow(tip);
        DestroyWindow(top);
    }
    TOOLINFOW Record() {
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = top;
        info.uId = reinterpret_cast<UINT_PTR>(button);
        info.lpszText = text.data();
        return info;
    }
    bool Add() {
        TOOLINFOW info = Record();
        return SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
    }
};

TEST_F(Tooltip, AddsEachToolOnceAndRefusesShortRecords) {
    const auto before = GetWindowLongPtrW(button, GWLP_WNDPROC);
    EXPECT_TRUE(Add());
    EXPECT_FALSE(Add());
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_NE(GetWindowLongPtrW(button, GWLP_WNDPROC), before);
    TOOLINFOW shortRecord = Record();
    shortRecord.cbSize = 40;
    shortRecord.uId = 99;
    EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&shortRecord)), 0);
    EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, 0), 0);

    TOOLINFOW info = Record();
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), before);
}

TEST_F(Tooltip, ShowsAfterTheHoverTimeAndHidesOnLeaveAndClick) {
    ASSERT_TRUE(Add());
    const auto start = std::chrono::steady_clock::now();
    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 50, 30);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ZRUSER_TOOLTIP_HOVER_TIME - 20));
    // Below the pointer, as wide as its text.
    RECT rect{};
    GetWindowRect(tip, &rect);
    POINT pointer{};
    GetCursorPos(&pointer);
    EXPECT_GT(rect.top, pointer.y);
    EXPECT_GT(rect.right - rect.left, 20);

    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 300, 250); // off the button
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) == 0; }));

    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 60, 35);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != 0; }));
    ZRUser_InjectMouse(top, WM_LBUTTONDOWN, 60, 35);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) == 0; }));
    ZRUser_InjectMouse(top, WM_LBUTTONUP, 60, 35);
}

TEST_F(Tooltip, AToolThatGoesTakesItsTipAlong) {
    ASSERT_TRUE(Add());
    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 50, 30);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != 0; }));
    DestroyWindow(button);
    EXPECT_FALSE(IsWindowVisible(tip));
    // Messages after the tool's end reach no freed state.
    ZRUser_InjectMouse(top, WM_MOUSEMOVE, 55, 30);
    Pump();
}

} // namespace
