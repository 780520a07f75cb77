/*
 * Creates native controls through the helper functions and checks the windows they make: styles,
 * texts, fonts, colours and notifications. The input window is tested too, at several DPI values.
 * It keeps the thread in its own loop until it is answered, so AskWith stores the user's part in a
 * shared callback and a thread timer runs it from inside that loop.
 */
#include <UI/HwndControl.h>
#include <UI/InputWindow.h>

#include <UI/Theme.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The numbering ZRUser_InjectKey takes, not that of the VK_ constants: KeyBack is 22 where VK_BACK
// is 8.
constexpr UINT KeyEscape = 9, KeyReturn = 36, KeyX = 53, KeyBack = 22;

UI::Window MakeHost() { return UI::Window(u"Host", 300, 200); }

// The cast makes the signed result of GetWindowLongPtrW an unsigned value that compares cleanly
// with style bits.
DWORD StyleOf(const UI::HwndControl& control) {
    return static_cast<DWORD>(GetWindowLongPtrW(control.GetHandle(), GWL_STYLE));
}

// Cuts a text beyond 255 characters; the zeroed buffer gives an empty string when nothing is
// written.
std::u16string TextOf(HWND window) {
    char16_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

TEST(NativeControls, EditHelpersGiveTheirStyles) {
    UI::Window host = MakeHost();
    struct Case {
        bool ReadOnly;
        bool MultiLine;
        DWORD Style;
    };
    // Read-only swaps the tab stop, 0x10000, for ES_READONLY, 0x800; several lines add
    // ES_MULTILINE, 4. The bit 0x80, ES_AUTOHSCROLL, is in all four.
    for (const Case& c :
         {Case{false, false, 0x10080}, Case{true, false, 0x880}, Case{false, true, 0x10084}, Case{true, true, 0x884}}) {
        UI::HwndControl edit = UI::CreateEditEx("text", c.ReadOnly, c.MultiLine, host, 5);
        // The low word holds the bits that belong to the edit class. WS_TABSTOP is added to the
        // mask, while general bits such as WS_CHILD stay out of the comparison.
        EXPECT_EQ(StyleOf(edit) & (WS_TABSTOP | 0xFFFF), c.Style) << c.ReadOnly << c.MultiLine;
        EXPECT_EQ(edit->GetId(), 5);
        EXPECT_EQ(TextOf(edit.GetHandle()), u"text");
    }
    UI::HwndControl single = UI::CreateEdit("", false, host, 6);
    EXPECT_EQ(StyleOf(single) & (WS_TABSTOP | 0xFFFF), 0x10080u);
    EXPECT_NE(GetWindowLongPtrW(single.GetHandle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0)
        << "a light edit field has the sunken edge";
    UI::HwndControl number = UI::CreateNumberEdit("", host, 7);
    // Characters are sent one at a time as if typed; the letter is dropped and the digits stay.
    for (char16_t c : std::u16string(u"4a2"))
        SendMessageW(number.GetHandle(), WM_CHAR, c, 0);
    EXPECT_EQ(TextOf(number.GetHandle()), u"42");
}

TEST(NativeControls, LabelsButtonsAndDatePickers) {
    UI::Window host = MakeHost();
    UI::HwndControl label = UI::CreateLabel("Name", host);
    // CreateLabel adds the colon itself, so callers pass the bare name.
    EXPECT_EQ(TextOf(label.GetHandle()), u"Name:");
    EXPECT_NE(StyleOf(label) & SS_CENTERIMAGE, 0u);
    UI::HwndControl plain = UI::CreateStatic("Größe", host, SS_RIGHT, false);
    EXPECT_EQ(TextOf(plain.GetHandle()), u"Größe");
    // The whole low word is compared, so this control has no SS_CENTERIMAGE, unlike the label.
    EXPECT_EQ(StyleOf(plain) & 0xFFFF, static_cast<DWORD>(SS_RIGHT));
    UI::HwndControl button = UI::CreateButton("OK", host, IDOK);
    EXPECT_NE(StyleOf(button) & WS_TABSTOP, 0u);
    // The id given to the button is its child id, by which a parent finds it.
    EXPECT_EQ(GetDlgItem(host.GetPtr()->GetHandle(), IDOK), button.GetHandle());
    UI::HwndControl date = UI::CreateDatePicker("", host, 9);
    EXPECT_EQ(StyleOf(date) & 0xFF, 0x3Cu);
    SYSTEMTIME today{};
    // GDT_VALID means that the picker holds a date from the start, although its text was empty.
    EXPECT_EQ(SendMessageW(date.GetHandle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&today)), GDT_VALID);
    UI::HwndControl bar(UI::ProgressBar, host.GetPtr()->GetHandle(), u"", 3, 0);
    const COLORREF accent = UI::GetThemeColors().accentDark.ToColorRef();
    // PBM_SETBARCOLOR returns the colour it replaces, so this reads what creation had set. It also
    // overwrites it.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar.GetHandle(), PBM_SETBARCOLOR, 0, 0)), accent)
        << "the theme's accent";
    UI::HwndControl nothing(6, host.GetPtr()->GetHandle(), u"", 4, 0);
    EXPECT_EQ(nothing.GetHandle(), nullptr) << "a kind without a class makes no window";
}

TEST(NativeControls, ComboBoxItemsAreSetAndRemoved) {
    UI::Window host = MakeHost();
    // Caught by hand because the start of the message is checked as well; rfind with position 0
    // finds the prefix at the very beginning or not at all.
    try {
        UI::CreateComboBox({"a"}, 2, host, 20);
        ADD_FAILURE() << "a combo box without a font";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Interface is not accessible: ", 0), 0u) << e.what();
    }
    Core::Ptr<UI::IFont> font;
    ASSERT_TRUE(UI::CreateDefaultFont(96, font.GetAddressOf()));
    UI::HwndControl combo =
        UI::CreateComboBox({"Fichte", "Kiefer", "Buche", "Eiche", "Esche", "Ahorn"}, 2, host, 21, font.Get());
    HWND box = combo.GetHandle();
    EXPECT_EQ(SendMessageW(box, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font->GetHandle()));
    EXPECT_EQ(StyleOf(combo) & 0x3, static_cast<DWORD>(CBS_DROPDOWNLIST));
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 6);
    // Takes out three items from index 2, "Buche", "Eiche" and "Esche", so "Ahorn" moves from 5 to
    // 2.
    UI::RemoveComboBoxItems(combo, 2, 3);
    ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 3);
    char16_t item[16] = {};
    SendMessageW(box, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(std::u16string(item), u"Ahorn");

    int storage = 0;
    // Subclassed first, so that messages sent to the native box pass the handler. It counts them
    // and returns false to let the box handle them.
    combo->Subclass();
    combo->AddMessageHandler(CB_INITSTORAGE, [&](HWND, WPARAM, LPARAM, LRESULT&) {
        ++storage;
        return false;
    });
    // An empty list still clears the box.
    UI::SetComboBoxItems(combo, {});
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(storage, 0) << "no storage asked for no items";
    UI::SetComboBoxItems(combo, {"x"});
    EXPECT_EQ(storage, 1);
    // The font is passed, so this refusal is a different one from the missing font above, as the
    // exception type shows too.
    EXPECT_THROW(UI::CreateComboBox({}, 3, host, 22, font.Get()), std::invalid_argument);
}

// The input window runs its own loop: what the user does comes from a thread timer in it.
std::function<void()> g_inside;

// Returns what the window answers: the text, or nothing when it was dismissed. The callback and
// timer must be in place before GetUserInput, which blocks. The handle is fetched first and copied
// into the callback.
std::optional<std::string> AskWith(UI::InputWindow& input, std::function<void(HWND)> user) {
    HWND window = input.operator->()->GetHandle();
    g_inside = [window, user] { user(window); };
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Stopped first, since the timer would otherwise repeat while the callback's input is
        // handled.
        KillTimer(nullptr, id);
        g_inside();
    });
    return input.GetUserInput(10, 20, 250, 40, false);
}

// Does not run messages, as the input window's own loop takes them.
void Press(HWND window, UINT key) {
    ZRUser_InjectKey(window, key, TRUE);
    ZRUser_InjectKey(window, key, FALSE);
}

TEST(InputWindow, EnterAcceptsTheTextAndEscapeGivesNothing) {
    {
        UI::InputWindow input(u"Layer name", u"Spans");
        // Return on the untouched field gives back the text the window was opened with.
        EXPECT_EQ(AskWith(input, [](HWND w) { Press(w, KeyReturn); }), std::optional<std::string>("Spans"));
    }
    {
        UI::InputWindow input(u"Layer name", u"Spans");
        EXPECT_EQ(AskWith(input, [](HWND w) { Press(w, KeyEscape); }), std::nullopt);
    }
    {
        UI::InputWindow input(u"Layer name", u"Spans");
        const auto typed = AskWith(input, [](HWND w) {
            Press(w, KeyX); // replaces the selected text
            Press(w, KeyReturn);
        });
        EXPECT_EQ(typed, std::optional<std::string>("x"));
    }
    {
        UI::InputWindow input(u"Layer name", u"S");
        const auto typed = AskWith(input, [](HWND w) {
            // Removes the one character, so Return accepts an empty field. The answer is then an
            // empty string, which callers must tell apart from the missing value after Escape.
            Press(w, KeyBack);
            Press(w, KeyReturn);
        });
        EXPECT_EQ(typed, std::optional<std::string>("")) << "an empty field accepted is an empty text";
    }
}

// A text's extent in a control's own font.
SIZE ExtentIn(HWND control, const std::u16string& text) {
    HDC dc = GetDC(control);
    // A fresh device context has the system font, so the control's own is selected for measuring.
    // The previous one goes back before the context is released.
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent;
}

RECT ChildRect(HWND parent, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // A null source window means screen coordinates. The rectangle is passed as two points, its
    // upper left and lower right corners.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The window is the size asked for, scaled, or larger where its content needs it: at every DPI
// the label, the field's text with room to type and the button's mark show whole inside it.
TEST(InputWindow, SizeIsScaledToTheWindowsDpiAndHoldsItsContent) {
    // The context belongs to the thread, so it is kept and put back after the loop.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    for (const int dpi : {96, 120, 144, 192, 288}) {
        // Set before the window is made, so that it is laid out for this DPI.
        ZRUser_SetSystemDpi(static_cast<UINT>(dpi));
        UI::InputWindow input(u"Leto napovedi", u"2037");
        RECT window{}, client{}, label{}, edit{}, button{};
        SIZE labelText{}, fieldText{}, mark{};
        // Everything is measured from inside the loop, while the window is up, and written to
        // locals that outlive it.
        const auto answer = AskWith(input, [&](HWND w) {
            GetWindowRect(w, &window);
            GetClientRect(w, &client);
            label = ChildRect(w, input->GetLabelHandle());
            edit = ChildRect(w, input->GetEditHandle());
            button = ChildRect(w, input->GetAcceptHandle());
            labelText = ExtentIn(input->GetLabelHandle(), u"Leto napovedi");
            // Six digits, two more than the field holds, stand for the room to type.
            fieldText = ExtentIn(input->GetEditHandle(), u"203799");
            mark = ExtentIn(input->GetAcceptHandle(), u"\u2713");
            // Posted, not sent, so that this callback has returned before the window closes.
            // Closing counts as giving no answer.
            PostMessageW(w, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(answer, std::nullopt);
        EXPECT_EQ(window.left, 10) << "the position is not scaled";
        // At 144 DPI the least width is 250 * 144 / 96, that is 375, and the least height 60. The
        // content may ask for more.
        EXPECT_GE(window.right - window.left, 250 * dpi / 96) << dpi;
        EXPECT_GE(window.bottom - window.top, 40 * dpi / 96) << dpi;
        for (const RECT& part : {label, edit, button}) {
            EXPECT_GE(part.left, client.left) << dpi;
            EXPECT_GE(part.top, client.top) << dpi;
            EXPECT_LE(part.right, client.right) << dpi;
            EXPECT_LE(part.bottom, client.bottom) << dpi;
        }
        EXPECT_GE(label.bottom - label.top, labelText.cy) << dpi;
        EXPECT_GE(label.right - label.left, labelText.cx) << dpi;
        // The field's line with its inner margin above and below, and more digits than the year.
        EXPECT_GE(edit.bottom - edit.top, fieldText.cy + 2) << dpi;
        EXPECT_GT(edit.right - edit.left, fieldText.cx) << dpi;
        EXPECT_GE(button.right - button.left, mark.cx) << dpi;
        EXPECT_GE(button.bottom - button.top, mark.cy) << dpi;
        // The field ends before the button begins, so the two do not overlap.
        EXPECT_LE(edit.right, button.left) << dpi;
    }
    SetThreadDpiAwarenessContext(previous);
    ZRUser_SetSystemDpi(0);
}

} // namespace

namespace {

TEST(NativeControls, TheTreeViewKindMakesAWorkingTree) {
    UI::Window host = MakeHost();
    std::vector<UINT> notes;
    // Added before the tree is made, so that no notification is missed. Returning false leaves the
    // message to the host's usual handling.
    host.GetPtr()->AddMessageHandler(WM_NOTIFY, [&](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        notes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        return false;
    });
    UI::HwndControl tree(UI::TreeView, host.GetPtr()->GetHandle(), u"", 2036, TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                         200, 150);
    ASSERT_NE(tree.GetHandle(), nullptr) << "SysTreeView32 is a class of the window system";
    EXPECT_EQ(UI::NativeControlClass(UI::TreeView), u"SysTreeView32");
    EXPECT_NE(SendMessageW(tree.GetHandle(), WM_GETFONT, 0, 0), 0) << "the default font for the DPI";
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    // Names the fields that are filled in; the text would be ignored without it.
    insert.item.mask = TVIF_TEXT;
    // The structure wants a pointer to writable text, but inserting just reads it.
    insert.item.pszText = const_cast<LPWSTR>(u"Layer");
    HTREEITEM layer = TreeView_InsertItem(tree.GetHandle(), &insert);
    insert.hParent = layer;
    // An unnamed child, there so that the layer has something to expand.
    insert.item.pszText = const_cast<LPWSTR>(u"");
    ASSERT_NE(TreeView_InsertItem(tree.GetHandle(), &insert), nullptr);
    EXPECT_EQ(TreeView_GetCount(tree.GetHandle()), 2u);
    ASSERT_TRUE(TreeView_Expand(tree.GetHandle(), layer, TVE_EXPAND));
    ASSERT_TRUE(TreeView_SelectItem(tree.GetHandle(), layer));
    const std::vector<UINT> expected{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW, TVN_SELCHANGINGW, TVN_SELCHANGEDW};
    std::vector<UINT> tree_notes;
    // Drawing notifications depend on when the tree is painted, so they are left out and the order
    // of the others can be compared exactly.
    for (UINT code : notes)
        if (code != NM_CUSTOMDRAW)
            tree_notes.push_back(code);
    EXPECT_EQ(tree_notes, expected) << "the parent hears the tree";
}

} // namespace
