// The text editor window: its font, its layout, Save with and without a validator, Cancel
// and a close by the frame.

#include "TextEditorWindow.h"

#include <gtest/gtest.h>

#include <Core/Utf.h>
#include <UI/Theme.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using ZR::UI::Components::impl::TextEditorWindowImpl;

namespace {

std::function<void()> g_inside;
// ShowModal blocks the test, so the callable registered here has to close the window; one that
// leaves it open would keep the test from ending.
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        // Taken out of the slot before it runs, and the slot is reset explicitly because a
        // moved-from std::function has no specified content.
        auto run = std::move(g_inside);
        g_inside = nullptr;
        if (run)
            run();
    });
}

// Reads what the control shows, as opposed to the window's Text member. The buffer holds 1023
// units and the terminator; longer text would be cut.
std::string EditorText(TextEditorWindowImpl& window) {
    char16_t buffer[1024] = {};
    GetWindowTextW(window.GetEditor()->GetHandle(), buffer, 1024);
    return Core::Utf::ToUtf8(std::u16string(buffer));
}

std::string TextOf(HWND window) {
    char16_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return Core::Utf::ToUtf8(std::u16string(buffer));
}

RECT RectIn(HWND parent, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // A RECT is laid out as two POINTs, so a count of 2 converts both corners; the null source
    // window means screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

Core::Ptr<TextEditorWindowImpl> MakeEditor() {
    auto window = Core::MakeObject<TextEditorWindowImpl>();
    window->Create(u"Edit...", 800, 600);
    return window;
}

TEST(TextEditorWindow, TakesAFourteenPixelMonospacedFontScaledWithTheDpi) {
    auto window = MakeEditor();
    ASSERT_TRUE(window->GetEditorFont());
    EXPECT_EQ(window->GetEditorFont()->GetHeight(), 14);
    EXPECT_EQ(window->GetEditorFont()->GetFaceName(), u"Cascadia Mono");
    EXPECT_EQ(TextOf(window->GetLabelHandle()), "Editor");
    EXPECT_FALSE(window->GetEditor()->HasStyle(WS_HSCROLL));
    EXPECT_TRUE(window->GetEditor()->HasStyle(WS_VSCROLL | ES_MULTILINE));
    EXPECT_EQ(GetDlgCtrlID(window->GetEditor()->GetHandle()), 102);
    EXPECT_EQ(window->Cancelled, 1) << "a window closed any other way reads as cancelled";

    // A thread that is not DPI aware is told 96, so the awareness has to be raised for the 144 to
    // count.
    const DPI_AWARENESS_CONTEXT before = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ZRUser_SetSystemDpi(144);
    auto high = MakeEditor();
    // The DPI and the awareness are put back before the check, so later tests run with the usual
    // values. The font is made with the window: 14 * 144 / 96 = 21.
    ZRUser_SetSystemDpi(0);
    SetThreadDpiAwarenessContext(before);
    EXPECT_EQ(high->GetEditorFont()->GetHeight(), 21);
}

// The second call must replace the first text, not append to it. Text keeps the line feeds it was
// given even though the control reports carriage returns.
TEST(TextEditorWindow, SetTextShowsExactlyTheLastText) {
    auto window = MakeEditor();
    window->SetText("first");
    window->SetText("{\n    \"a\": 1\n}");
    // The rich-text control keeps its line breaks as carriage returns.
    EXPECT_EQ(EditorText(*window), "{\r    \"a\": 1\r}");
    EXPECT_EQ(window->Text, "{\n    \"a\": 1\n}");
    window->SetText("");
    EXPECT_EQ(EditorText(*window), "");
}

TEST(TextEditorWindow, SaveWithoutValidatorClosesWithTheEditedText) {
    auto window = MakeEditor();
    window->SetText("old");
    // Kept in a variable because saving destroys the window, and the last check needs the old
    // handle.
    HWND handle = window->GetHandle();
    WhenInsideLoop([&] {
        // The ü checks the way from the control's UTF-16 to the UTF-8 in Text.
        SetWindowTextW(window->GetEditor()->GetHandle(), u"new ü");
        SendMessageW(handle, WM_COMMAND, 1, 0);
    });
    window->ShowModal(true);
    EXPECT_EQ(window->Cancelled, 0);
    EXPECT_EQ(window->Text, "new ü");
    EXPECT_FALSE(IsWindow(handle));
}

TEST(TextEditorWindow, CancelKeepsTheTextSetBeforeAndAFrameCloseReadsAsCancelled) {
    auto window = MakeEditor();
    window->SetText("kept");
    WhenInsideLoop([&] {
        // The control's content changes but Text does not: command 2 closes the window without
        // copying the edit.
        SetWindowTextW(window->GetEditor()->GetHandle(), u"thrown away");
        SendMessageW(window->GetHandle(), WM_COMMAND, 2, 0);
    });
    window->ShowModal(true);
    EXPECT_EQ(window->Cancelled, 1);
    EXPECT_EQ(window->Text, "kept");

    auto closed = MakeEditor();
    closed->SetText("kept too");
    // The close is posted, so the modal loop handles it after the timer callback has returned.
    WhenInsideLoop([&] { PostMessageW(closed->GetHandle(), WM_CLOSE, 0, 0); });
    closed->ShowModal(true);
    EXPECT_EQ(closed->Cancelled, 1);
    EXPECT_EQ(closed->Text, "kept too");
}

// The validator accepts text containing '}'. The first Save offers "{" and is refused, so the
// window stays modal; the second offers "{}" and closes it. The recorded list shows one validator
// call per Save.
TEST(TextEditorWindow, ARefusingValidatorKeepsTheWindowOpen) {
    auto window = MakeEditor();
    std::vector<std::string> seen;
    window->Validator = [&](const std::string& text) {
        seen.push_back(text);
        return text.find('}') != std::string::npos;
    };
    window->SetText("{");
    bool openAfterRefusal = false;
    std::string textAfterRefusal;
    WhenInsideLoop([&] {
        SendMessageW(window->GetHandle(), WM_COMMAND, 1, 0);
        // SendMessage returns after the command has been handled, so the refusal can be observed
        // on the next line, before the second Save closes the window.
        openAfterRefusal = IsWindow(window->GetHandle()) && window->IsModal();
        textAfterRefusal = window->Text;
        SetWindowTextW(window->GetEditor()->GetHandle(), u"{}");
        SendMessageW(window->GetHandle(), WM_COMMAND, 1, 0);
    });
    window->ShowModal(true);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(textAfterRefusal, "{");
    EXPECT_EQ(seen, (std::vector<std::string>{"{", "{}"}));
    EXPECT_EQ(window->Cancelled, 0);
    EXPECT_EQ(window->Text, "{}");
}

TEST(TextEditorWindow, ResizingKeepsTheRowsAndTheButtonsAndGivesTheRestToTheEditor) {
    auto window = MakeEditor();
    HWND handle = window->GetHandle();
    window->Show(SW_SHOW);
    MSG msg;
    // Handles the messages left by showing the window before the sizes are set and measured.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // One step shrinks the window and the next enlarges it, so the layout has to follow in both
    // directions.
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{500, 400}, std::pair{900, 700}}) {
        window->SetClientSize(width, height);
        RECT client{};
        GetClientRect(handle, &client);
        ASSERT_EQ(client.right, width);
        ASSERT_EQ(client.bottom, height);
        const RECT label = RectIn(handle, window->GetLabelHandle());
        const RECT editor = RectIn(handle, window->GetEditor()->GetHandle());
        const RECT save = RectIn(handle, window->GetSaveHandle());
        const RECT cancel = RectIn(handle, window->GetCancelHandle());
        EXPECT_EQ(label.bottom - label.top, 20);
        EXPECT_EQ(editor.top, label.bottom);
        // The label takes 20 at the top and the button row 30 at the bottom: at a height of 600
        // the editor spans 20 to 570, at 400 it spans 20 to 370.
        EXPECT_EQ(editor.bottom, height - 30);
        EXPECT_EQ(editor.right - editor.left, width);
        // 100 each, the row's margins inside.
        EXPECT_EQ(save.right - save.left, 90);
        EXPECT_EQ(cancel.right - cancel.left, 90);
        EXPECT_EQ(save.left, 5) << "the buttons sit at the row's left end";
        // Save spans 5 to 95 and Cancel starts at 105, the gap being the two margins of 5 between
        // them.
        EXPECT_EQ(cancel.left, save.right + 10);
        // A margin of 2 above and below leaves buttons 26 high, from 572 to 598 at a height of
        // 600.
        EXPECT_EQ(save.top, height - 30 + 2);
        EXPECT_EQ(save.bottom, height - 2);
    }
}

} // namespace
