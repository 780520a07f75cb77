// The input form of named hidden fields, and the window helpers it stands on: client sizes,
// the one-flag modal loop, child-window search, sized layout entries and the rich-text
// control's end position.

#include <UI/InputForm.h>
#include <UI/TextControl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using UI::impl::InputFormImpl;

// Reads at most 255 UTF-16 units plus the terminator; longer text is cut. The zeroed buffer gives
// an empty string when the window has no text.
std::u16string TextOf(HWND window) {
    char16_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

// Starts with height 0, because the form sets its own height as fields are added. The width of 400
// stays as the client width.
Core::Ptr<InputFormImpl> MakeForm() {
    auto form = Core::MakeObject<InputFormImpl>();
    form->Create(u"Change Password", 400, 0);
    return form;
}

TEST(InputForm, MasksItsFieldsAndSizesItselfToThem) {
    auto form = MakeForm();
    form->AddPasswordField("pw", "Password", "start");
    HWND field = form->GetFieldHandle("pw");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TextOf(form->GetHandle()), u"Change Password");
    // The mask changes only what is drawn: the window text still reads back as typed.
    EXPECT_EQ(TextOf(field), u"start");
    EXPECT_EQ(SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_NE(GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_NE(GetWindowLongPtrW(field, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetFocus(), field);
    EXPECT_EQ(TextOf(form->GetOkHandle()), u"Ok");
    EXPECT_EQ(TextOf(form->GetCancelHandle()), u"Cancel");
    RECT client{};
    GetClientRect(form->GetHandle(), &client);
    // Each field takes a row of 30 and the rest of the form takes 46, so one field gives 76 and
    // two give 106.
    EXPECT_EQ(client.bottom, 30 + 46);
    EXPECT_EQ(client.right, 400);
    form->AddPasswordField("again", "Again", "");
    GetClientRect(form->GetHandle(), &client);
    EXPECT_EQ(client.bottom, 2 * 30 + 46);
    EXPECT_EQ(GetFocus(), field) << "the first field keeps the focus";
    // The map is filled by Ok and not by adding a field, so at() finds no "pw" even though the
    // field already holds "start".
    EXPECT_THROW(form->Values().at("pw"), std::out_of_range) << "nothing before Ok";
}

TEST(InputForm, OkGivesResultZeroAndTheValuesAnythingElseOne) {
    {
        auto form = MakeForm();
        form->AddPasswordField("pw", "Password", "");
        SetWindowTextW(form->GetFieldHandle("pw"), u"s3cret ü");
        // Posted, not sent: the message waits in the queue until the loop in ShowModal fetches it.
        // The 1 is the command id of Ok and the 2 further down that of Cancel; they are not modal
        // results.
        PostMessageW(form->GetHandle(), WM_COMMAND, 1, 0);
        EXPECT_EQ(form->GetModalResult(), UI::Cancel) << "1 until Ok";
        EXPECT_EQ(form->ShowModal(true), UI::Ok);
        // The field holds UTF-16 and the map narrow strings, so the ü checks the conversion as
        // well.
        EXPECT_EQ(form->Values().at("pw"), "s3cret ü");
        form->WipeValues();
        EXPECT_TRUE(form->Values().empty());
    }
    {
        auto form = MakeForm();
        form->AddPasswordField("pw", "Password", "typed");
        PostMessageW(form->GetHandle(), WM_COMMAND, 2, 0);
        EXPECT_EQ(form->ShowModal(false), UI::Cancel);
        // Cancelling leaves the typed text out of the map.
        EXPECT_TRUE(form->Values().empty());
    }
    {
        auto form = MakeForm();
        form->AddPasswordField("pw", "Password", "typed");
        PostMessageW(form->GetHandle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(form->ShowModal(true), UI::Cancel);
    }
}

TEST(InputForm, TabsThroughTheFieldsThenOkThenCancel) {
    auto form = MakeForm();
    form->AddPasswordField("a", "A", "");
    form->AddPasswordField("b", "B", "");
    HWND a = form->GetFieldHandle("a"), b = form->GetFieldHandle("b");
    // GetNextDlgTabItem passes over controls that are not visible, so the form is shown before the
    // order is checked. FALSE asks for the next control, not the previous one.
    form->Show(SW_SHOW);
    EXPECT_EQ(GetNextDlgTabItem(form->GetHandle(), a, FALSE), b);
    EXPECT_EQ(GetNextDlgTabItem(form->GetHandle(), b, FALSE), form->GetOkHandle());
    EXPECT_EQ(GetNextDlgTabItem(form->GetHandle(), form->GetOkHandle(), FALSE), form->GetCancelHandle());
}

TEST(WindowHelpers, SetClientSizeGivesTheClientAreaTheSize) {
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Sized", 300, 200);
    window->SetClientSize(420, 310);
    RECT client{};
    GetClientRect(window->GetHandle(), &client);
    EXPECT_EQ(client.right, 420);
    EXPECT_EQ(client.bottom, 310);
    RECT outer{};
    GetWindowRect(window->GetHandle(), &outer);
    // The outer width is worked out from the window's actual styles, so the check does not depend
    // on the frame width of the system.
    RECT expected{0, 0, 420, 310};
    AdjustWindowRectEx(&expected, static_cast<DWORD>(GetWindowLongPtrW(window->GetHandle(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window->GetHandle(), GWL_EXSTYLE)));
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
}

TEST(WindowHelpers, FindChildWindowsMatchesClassAndTextAmongAllDescendants) {
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Children", 300, 200);
    UI::HwndControl first(UI::Button, window->GetHandle(), u"Ok", 1, 0);
    UI::HwndControl second(UI::Static, window->GetHandle(), u"Ok", 2, 0);
    // Its parent is the static control, not the window, so it is found only if the search goes
    // below the direct children.
    UI::HwndControl deep(UI::Button, second.GetHandle(), u"Deep", 3, 0);
    // An empty class or text matches everything, and results come in creation order here. Both
    // empty gives all three descendants; no match gives an empty vector.
    EXPECT_EQ(window->FindChildWindows(u"Button", u""), (std::vector<HWND>{first.GetHandle(), deep.GetHandle()}));
    EXPECT_EQ(window->FindChildWindows(u"", u"Ok"), (std::vector<HWND>{first.GetHandle(), second.GetHandle()}));
    EXPECT_EQ(window->FindChildWindows(u"Static", u"Ok"), std::vector<HWND>{second.GetHandle()});
    EXPECT_TRUE(window->FindChildWindows(u"ScrollBar", u"").empty());
    EXPECT_EQ(window->FindChildWindows(u"", u"").size(), 3u);
}

TEST(WindowHelpers, SizedControlsKeepTheirRuleAndTheRestShares) {
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Stack", 300, 200);
    window->Show(SW_SHOW);
    UI::HwndControl top(UI::Static, window->GetHandle(), u"Top", 1, 0);
    UI::HwndControl rest(UI::Static, window->GetHandle(), u"Rest", 2, 0);
    UI::StackLayout layout(UI::Control(window), UI::Vertical);
    layout->AddControlSized(top.GetPtr(), UI::Scaled, 20);
    layout->AddControl(rest.GetPtr());
    layout->AddControlSized(top.GetPtr(), UI::Pixels, 35); // the same window: replaced
    ASSERT_EQ(layout->GetEntryCount(), 2u);
    // Fixes the client height at exactly 200, whatever the frame takes, so the unsized entry gets
    // 200 - 35 = 165.
    window->SetClientSize(300, 200);
    layout->Update();
    RECT a{}, b{};
    GetClientRect(top.GetHandle(), &a);
    GetClientRect(rest.GetHandle(), &b);
    EXPECT_EQ(a.bottom, 35);
    EXPECT_EQ(b.bottom, 200 - 35);
}

TEST(WindowHelpers, TheEndPositionIsOnePastTheLastLine) {
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(u"Text", 300, 200);
    auto text = Core::MakeObject<UI::impl::TextControlImpl>();
    text->Create(window.GetRaw());
    EXPECT_EQ(text->GetEndPosition(), 1);
    SetWindowTextW(text->GetHandle(), u"abc");
    EXPECT_EQ(text->GetEndPosition(), 4);
    // The line break counts as one position: "ab" and the break make 3, "cdef" makes 4, and one
    // past the end gives 8. Empty text therefore gives 1.
    SetWindowTextW(text->GetHandle(), u"ab\rcdef");
    EXPECT_EQ(text->GetEndPosition(), 3 + 4 + 1);
}

} // namespace
