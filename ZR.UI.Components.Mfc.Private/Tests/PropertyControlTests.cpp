// The property control: root items and their names, the context menu's commands, edits
// and their veto, and the secret editor.

#include "PropertyControlInternal.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <Data/Interfaces/IDateTime.h>
#include <Data/ObjectList.h>
#include <UI/Theme.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace MfcPrivateTests;
using ZR::Interfaces::IPropertyItem;
using ZR::Interfaces::PropertyItemType;
using ZR::UI::Components::impl::PropertyControlImpl;
using ZR::UI::Components::impl::PropertyControlInternal;
using ZR::UI::Components::impl::PropertyItemImpl;

namespace {

// Runs `user` from inside the next modal loop of this thread, once.
std::function<void()> g_inside;
// A timer without a window reaches its callback through whichever message loop dispatches next, so
// arm it before the call that opens the dialog. A TIMERPROC cannot carry captures, which is why
// the function waits in a global and only one can be pending.
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // The timer repeats every millisecond or so, so it is stopped before anything else can
        // pump messages.
        KillTimer(nullptr, id);
        // Moved to a local and cleared first, so the function may arm another one while it runs
        // without that being wiped afterwards.
        auto run = std::move(g_inside);
        g_inside = nullptr;
        if (run)
            run();
    });
}

// Reads at most 511 characters and the terminator; a longer text is cut. The zeroed buffer gives
// an empty string when there is nothing to read.
std::u16string TextOf(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Writes each call as a verb plus names into one list, so a single comparison checks which calls
// came, in what order, and that no others did.
class RecordingHandler final : public Core::impl::ObjectImpl<ZR::Interfaces::IPropertyControlHandler> {
public:
    bool Allow = true;
    std::vector<std::string> Calls;
    // Grows with every "changing" call, refused ones included, and is not emptied when a test
    // clears Calls.
    std::vector<Data::Variant> Offered;
    IPropertyItem* LastItem = nullptr;

    // The call is recorded before the answer is given, so a refused edit still leaves "changing"
    // without a following "changed".
    bool OnValueChanging(PropertyControlImpl*, IPropertyItem* item, const Data::Structures::_VARIANT* value) override {
        Calls.push_back(std::string("changing ") + item->GetName());
        Offered.emplace_back(value);
        return Allow;
    }
    void OnValueChanged(PropertyControlImpl*, IPropertyItem* item) override {
        Calls.push_back(std::string("changed ") + item->GetName());
    }
    void OnReserved(PropertyControlImpl*, IPropertyItem*) override { Calls.push_back("reserved"); }
    void OnItemAdded(PropertyControlImpl*, IPropertyItem* item) override {
        LastItem = item;
        Calls.push_back(std::string("added ") + item->GetName());
    }
    void OnItemRemoving(PropertyControlImpl*, IPropertyItem* item) override {
        // A null item is written as "-" instead of being asked for its name.
        Calls.push_back(std::string("removing ") + (item != nullptr ? item->GetName() : "-"));
    }
    // Called after the rename has taken effect: the item answers with the new name and the former
    // one comes only from the argument, as in "renamed Mast Tower".
    void OnItemRenamed(PropertyControlImpl*, IPropertyItem* item, const char* old) override {
        Calls.push_back(std::string("renamed ") + old + " " + item->GetName());
    }
};

struct MenuEntry {
    std::string Text;
    bool Greyed;
    bool Separator;
    bool Sub;
    int Id;
};

// Copies the entries out in menu order, so they can be compared after the menu itself is gone. An
// invalid handle has a count of -1 and gives an empty list.
std::vector<MenuEntry> EntriesOf(HMENU menu) {
    std::vector<MenuEntry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char16_t text[128] = {};
        // Fresh on every pass, because GetMenuItemInfoW overwrites cch with the length of the text
        // it found; a reused value would cut the next entry.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_ID;
        info.dwTypeData = text;
        info.cch = 128;
        // TRUE makes the number a position; separators have no useful id to look up.
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        entries.push_back({CString(text).ToUtf8(), (info.fState & MFS_GRAYED) != 0, (info.fType & MFT_SEPARATOR) != 0,
                           info.hSubMenu != nullptr, static_cast<int>(info.wID)});
    }
    return entries;
}

// Takes the first entry whose text matches exactly. A missing entry is reported as a failure but
// does not stop the test, and the caller goes on with 0.
int IdOf(HMENU menu, const std::string& text) {
    for (const MenuEntry& entry : EntriesOf(menu))
        if (entry.Text == text)
            return entry.Id;
    ADD_FAILURE() << "no entry " << text;
    return 0;
}

// Members are built in declaration order and released in reverse, so the parent window exists
// before the control and outlasts it.
struct Control : ::testing::Test {
    Core::Ptr<UI::impl::BasicControlImpl> Parent = [] {
        auto parent = Core::MakeObject<UI::impl::BasicControlImpl>();
        parent->Create(u"Parent", 400, 300);
        parent->Show(SW_SHOW);
        return parent;
    }();
    Core::Ptr<PropertyControlImpl> Made = PropertyControlImpl::CreateInstance();
    // Borrowed from Made, which keeps the object alive; this pointer must not be used once Made is
    // released.
    PropertyControlInternal* Grid = static_cast<PropertyControlInternal*>(Made.Get());
    Core::Ptr<RecordingHandler> Handler = Core::MakeObject<RecordingHandler>();

    void SetUp() override { Grid->Create(Parent->GetHandle(), u"Properties"); }

    // The names are sorted because the order of the list is not part of what is tested. It is
    // plain text order, so "Property10" would come before "Property2".
    std::vector<std::string> RootNames() {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        // EXPECT rather than ASSERT, since the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Grid->GetItems(list.GetAddressOf(), nullptr));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list->GetCount(); ++i)
            names.push_back(dynamic_cast<IPropertyItem*>(list->GetAt(i))->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
    CMFCPropertyGridProperty* RowOf(IPropertyItem* item) {
        return static_cast<PropertyItemImpl*>(item)->GetGridProperty();
    }
    // The grid reports a row's edit to its owner, as the in-place editor does.
    void Edit(CMFCPropertyGridProperty* row, const COleVariant& value) {
        // The value goes into the row first, because the message carries only the row and its
        // receiver reads the new value from there. SendMessageW returns after the edit is handled,
        // so a test can check the result at once.
        row->SetValue(value);
        SendMessageW(Grid->GetHandle(), AFX_WM_PROPERTY_CHANGED, 1234, reinterpret_cast<LPARAM>(row));
    }
    // Runs a menu command without showing the menu: builds it for the selected row, finds the id
    // by its text and invokes it. When `sub` is given, it is looked up in the submenu and `text`
    // is ignored.
    void Run(CMFCPropertyGridProperty* selected, const std::string& text, const std::string& sub = "") {
        auto menu = Grid->BuildContextMenu(selected);
        HMENU handle = menu->GetHandle();
        if (!sub.empty()) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_SUBMENU;
            // Position 1 is "New item", the entry with a submenu; moving it in the menu breaks
            // every call that passes `sub`.
            GetMenuItemInfoW(handle, 1, TRUE, &info);
            handle = info.hSubMenu;
        }
        menu->InvokeCommand(IdOf(handle, sub.empty() ? text : sub));
    }
};

TEST_F(Control, StartsEmptyWithItsWindowsAndWithoutAMenu) {
    EXPECT_TRUE(RootNames().empty());
    EXPECT_FALSE(Grid->IsContextMenuEnabled());
    EXPECT_NE(Grid->GetHandle(), nullptr);
    EXPECT_NE(Grid->GetHandle(), Parent->GetHandle());
    // The windows nest as parent, host, grid, scroll bar. GetHandle() is the host, while the
    // grid's own window is reached through GetGrid().
    EXPECT_EQ(GetParent(Grid->GetHandle()), Parent->GetHandle());
    EXPECT_EQ(GetParent(Grid->GetGrid().m_hWnd), Grid->GetHandle());
    // Asserted because the next line dereferences it.
    ASSERT_TRUE(Grid->GetScrollBar());
    EXPECT_EQ(GetParent(Grid->GetScrollBar()->GetHandle()), Grid->GetGrid().m_hWnd);
    EXPECT_EQ(Grid->GetId(), 1234);
    // Host and grid share this id, and Edit sends the same number as the WPARAM of its change
    // message.
    EXPECT_EQ(GetDlgCtrlID(Grid->GetGrid().m_hWnd), 1234);
    EXPECT_EQ(Grid->GetGridControl()->GetDialogCode(), 0x84);
    EXPECT_TRUE(Grid->HasStyle(WS_TABSTOP));
    EXPECT_THROW(Grid->Create(Parent->GetHandle(), u"again"), std::runtime_error) << "one window per control";
    // The grid fills the host.
    Grid->SetSize(300, 200);
    RECT host{};
    GetClientRect(Grid->GetHandle(), &host);
    EXPECT_EQ(host.right, 300);
    EXPECT_EQ(host.bottom, 200);
    RECT grid{};
    GetClientRect(Grid->GetGrid().m_hWnd, &grid);
    EXPECT_EQ(grid.right, 300);
    EXPECT_EQ(grid.bottom, 200);
}

TEST_F(Control, RootItemsTakeDefaultNamesThatSkipNamesInUse) {
    // Null and an empty string both ask for a default name.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Grid->AddItem(i == 0 ? nullptr : "", PropertyItemType::Value, nullptr), nullptr);
    EXPECT_EQ(RootNames(), (std::vector<std::string>{"Property1", "Property2", "Property3"}));

    auto other = PropertyControlImpl::CreateInstance();
    other->Create(Parent->GetHandle(), u"");
    other->AddItem(nullptr, PropertyItemType::Value, nullptr);
    // With "Property1" and the lower-case "property2" present, the next default is "Property3":
    // "Property2" is not given to an item beside a name that differs only in case.
    other->AddItem("property2", PropertyItemType::Group, nullptr);
    EXPECT_STREQ(other->AddItem(nullptr, PropertyItemType::Value, nullptr)->GetName(), "Property3");

    // A name given explicitly is refused when taken, even for an item of another type. The refused
    // call uses up no number, so the next default is still "Property4".
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->AddItem("Property2", PropertyItemType::Group, e); }),
              "Item with same name already exists!");
    EXPECT_EQ(static_cast<PropertyControlInternal*>(Grid)->GetNextDefaultName(), "Property4");
}

TEST_F(Control, RenameGetAndRemoveAnswerByTheMapsNames) {
    Grid->AddItem("Span", PropertyItemType::Group, nullptr);
    Grid->AddItem("Mast", PropertyItemType::Value, nullptr);
    // Renaming an item to its own name counts as a clash too. RenameItem words this differently
    // from AddItem and SetName, so callers that compare texts must expect both.
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->RenameItem("Span", "Span", e); }),
              "Item already exists in the current group!");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->RenameItem("Span", "Mast", e); }),
              "Item already exists in the current group!");
    // The old name is looked up as well: an unknown one has its own message, although "Pole" is
    // free.
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->RenameItem("Tower", "Pole", e); }),
              "Item does not belong into the current group!");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->RenameItem(nullptr, "Pole", e); }),
              "Pointer of char must not be null!");
    ASSERT_TRUE(Grid->RenameItem("Span", "Bay", nullptr));
    EXPECT_TRUE(Grid->HasItem("Bay", nullptr));
    EXPECT_FALSE(Grid->HasItem("Span", nullptr));
    // The row's label has to change along with the map's key, otherwise the grid would go on
    // showing "Span".
    EXPECT_EQ(CString(RowOf(Grid->GetItem("Bay", nullptr))->GetName()).ToUtf8(), "Bay");

    Core::ErrorCode error;
    // An unknown name gives null and also fills the error, so a caller may check either.
    EXPECT_EQ(Grid->GetItem("Stranger", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "invalid unordered_map<K, T> key");

    IPropertyItem* bay = Grid->GetItem("Bay", nullptr);
    const Data::Variant one(1);
    // Holds a reference to an item two levels below "Bay", so it can still be called after its
    // group has been removed.
    Core::Ptr<IPropertyItem> held(bay->AddGroup("Inner", nullptr)->AddItem("Deep", &one, nullptr));
    // Only top-level rows are counted, here "Bay" and "Mast"; "Inner" and "Deep" do not add to the
    // number.
    ASSERT_EQ(Grid->GetGrid().GetPropertyCount(), 2);
    ASSERT_TRUE(Grid->RemoveItem("Bay", nullptr));
    EXPECT_EQ(Grid->GetGrid().GetPropertyCount(), 1) << "the group's rows are gone";
    // Removing a group detaches everything beneath it: the held grandchild still exists but can no
    // longer store a value.
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { held->SetValue(&one, e); }), kStorage);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Grid->RemoveItem("Bay", e); }),
              "Item does not belong into the current group!");

    ASSERT_TRUE(Grid->RemoveAllItems(nullptr));
    EXPECT_EQ(Grid->GetGrid().GetPropertyCount(), 0);
    EXPECT_TRUE(RootNames().empty());
    // Numbering starts over at 1, so default names follow from the names present and not from a
    // counter that keeps running.
    EXPECT_STREQ(Grid->AddItem(nullptr, PropertyItemType::Value, nullptr)->GetName(), "Property1");
}

TEST_F(Control, TheMenuListsItsCommandsAndGreysWhatCannotBeDone) {
    // Without a selected row, Rename and Remove have nothing to act on and are grey, while "Remove
    // all" stays enabled even on an empty control.
    const auto none = EntriesOf(Grid->BuildContextMenu(nullptr)->GetHandle());
    std::vector<std::string> texts;
    for (const MenuEntry& entry : none)
        texts.push_back(entry.Separator ? "-" : entry.Text + (entry.Greyed ? " (grey)" : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"New group", "New item", "-", "Rename (grey)", "-", "Remove (grey)",
                                               "Remove all"}));
    EXPECT_TRUE(none[1].Sub);

    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU;
    // Kept in a local because the submenu's handle is read from it and used in later statements.
    auto menu = Grid->BuildContextMenu(nullptr);
    GetMenuItemInfoW(menu->GetHandle(), 1, TRUE, &info);
    std::vector<std::string> values;
    for (const MenuEntry& entry : EntriesOf(info.hSubMenu))
        values.push_back(entry.Text + (entry.Greyed ? " (grey)" : ""));
    // The order matters beyond this test, since the keyboard test on the X server reaches Int8 by
    // counting Down keys. The last two types are listed but cannot be chosen.
    EXPECT_EQ(values, (std::vector<std::string>{"DateTime", "String", "Boolean", "Int8", "Int16", "Int32", "Int64",
                                                "UInt8", "UInt16", "UInt32", "UInt64", "Float32", "Float64",
                                                "Uuid (grey)", "JsonDocument (grey)"}));

    // With a group selected every entry is enabled, Rename and Remove included.
    IPropertyItem* item = Grid->AddItem("Span", PropertyItemType::Group, nullptr);
    for (const MenuEntry& entry : EntriesOf(Grid->BuildContextMenu(RowOf(item))->GetHandle()))
        EXPECT_FALSE(entry.Greyed) << entry.Text;
}

TEST_F(Control, NewItemsGoIntoTheSelectedGroupOrTheRootAndAreReported) {
    Grid->SetHandler(Handler.Get());
    // Added by code while the handler is set, yet it does not appear in Calls below: only items
    // added through the menu are reported.
    IPropertyItem* span = Grid->AddItem("Span", PropertyItemType::Group, nullptr);
    Run(RowOf(span), "", "Int8");
    ASSERT_EQ(span->GetItemCount(), 1u);
    // Default names are counted per group, so this "Property1" does not stand in the way of the
    // root's own "Property1" further down.
    IPropertyItem* added = span->GetItem("Property1", nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ValueOf(added).GetType(), Data::Structures::ValueType::SByte);
    EXPECT_EQ(ValueOf(added).ToInt32(), 0);
    EXPECT_EQ(Handler->Calls, std::vector<std::string>{"added Property1"});

    // A selected value row adds beside itself.
    Run(RowOf(added), "", "Boolean");
    EXPECT_EQ(ValueOf(span->GetItem("Property2", nullptr)).GetType(), Data::Structures::ValueType::Bool);
    Run(RowOf(span), "", "DateTime");
    const Data::Variant time = ValueOf(span->GetItem("Property3", nullptr));
    ASSERT_NE(time.GetDateTime(), nullptr);
    // Ticks are 100 nanoseconds counted from 1601. From there to 1970 are 11,644,473,600 seconds,
    // times 10,000,000 ticks each.
    EXPECT_EQ(time.GetDateTime()->GetTicks(), 116444736000000000ll) << "POSIX time 0";
    // With no submenu entry given, Run looks the text up in the main menu.
    Run(RowOf(span), "New group");
    EXPECT_EQ(span->GetItem("Property4", nullptr)->GetType(), PropertyItemType::Group);

    // The root level takes the chosen value and reports it.
    Handler->Calls.clear();
    // A null selection stands for the root level.
    Run(nullptr, "", "UInt16");
    IPropertyItem* root = Grid->GetItem("Property1", nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ValueOf(root).GetType(), Data::Structures::ValueType::UInt16);
    Run(nullptr, "New group");
    EXPECT_EQ(Grid->GetItem("Property2", nullptr)->GetType(), PropertyItemType::Group);
    EXPECT_EQ(Handler->Calls, (std::vector<std::string>{"added Property1", "added Property2"}));
}

TEST_F(Control, RemoveAndRenameOfARootItemKeepTheMapInStep) {
    Grid->SetHandler(Handler.Get());
    IPropertyItem* mast = Grid->AddItem("Mast", PropertyItemType::Group, nullptr);
    // Armed before Run, because Run returns only once the rename dialog has closed. When the
    // dialog's loop starts, its edit field has the focus, and command 1 to the field's parent
    // confirms it.
    WhenInsideLoop([] {
        HWND edit = GetFocus();
        SetWindowTextW(edit, u"Tower");
        SendMessageW(GetParent(edit), WM_COMMAND, 1, 0);
    });
    Run(RowOf(mast), "Rename");
    EXPECT_EQ(RootNames(), std::vector<std::string>{"Tower"});
    // The same pointer under the new name: the map's entry is renamed and the item is not
    // replaced, so pointers held by callers remain good.
    EXPECT_EQ(Grid->GetItem("Tower", nullptr), mast);

    // Cancelled: nothing changes.
    WhenInsideLoop([] { SendMessageW(GetParent(GetFocus()), WM_CLOSE, 0, 0); });
    Run(RowOf(mast), "Rename");
    EXPECT_EQ(RootNames(), std::vector<std::string>{"Tower"});

    Run(RowOf(mast), "Remove");
    EXPECT_TRUE(RootNames().empty());
    EXPECT_EQ(Grid->GetGrid().GetPropertyCount(), 0);
    // The cancelled rename left no entry, and the removal is reported under the name the item had
    // by then. `mast` is not used after this removal.
    EXPECT_EQ(Handler->Calls, (std::vector<std::string>{"renamed Mast Tower", "removing Tower"}));
    EXPECT_NE(Grid->AddItem("Tower", PropertyItemType::Value, nullptr), nullptr) << "the name is free again";
}

TEST_F(Control, ARootItemsOwnRenameAndRemoveKeepTheMapInStep) {
    // Held by a Ptr because it is called again after it has been removed from the control.
    Core::Ptr<IPropertyItem> pole(Grid->AddItem("Pole", PropertyItemType::Value, nullptr));
    Grid->AddItem("Mast", PropertyItemType::Value, nullptr);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { pole->SetName("Mast", e); }), "Item with same name already exists!");
    // SetName returns the item itself on success, and the control's map must already know the new
    // name on the next line.
    ASSERT_EQ(pole->SetName("Tower", nullptr), pole.Get());
    EXPECT_EQ(Grid->GetItem("Tower", nullptr), pole.Get());
    EXPECT_FALSE(Grid->HasItem("Pole", nullptr));
    // The return value is the parent, so null here does not mean that the removal failed; the
    // checks that follow show that it worked.
    EXPECT_EQ(pole->Remove(nullptr), nullptr) << "a root item has no parent";
    EXPECT_EQ(RootNames(), std::vector<std::string>{"Mast"});
    EXPECT_EQ(Grid->GetGrid().GetPropertyCount(), 1);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { pole->SetName("Again", e); }), kStorage);
    // Held past the control's end, an item only answers from its own data.
    Core::Ptr<IPropertyItem> mast(Grid->GetItem("Mast", nullptr));
    Made = nullptr;
    // Cleared together with Made, because it pointed at the object that was just released.
    Grid = nullptr;
    EXPECT_STREQ(mast->GetName(), "Mast");
    const Data::Variant one(1);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { mast->SetValue(&one, e); }), kStorage);
}

TEST_F(Control, EditsAreOfferedToTheHandlerWhichMayRefuseThem) {
    Grid->SetHandler(Handler.Get());
    IPropertyItem* span = Grid->AddItem("Span", PropertyItemType::Group, nullptr);
    // The width is spelled out so that the row holds a 32-bit integer, which is why the checks
    // read lVal and the edits pass a LONG.
    const Data::Variant five(static_cast<std::int32_t>(5));
    IPropertyItem* count = span->AddItem("Count", &five, nullptr);
    CMFCPropertyGridProperty* row = RowOf(count);

    Handler->Allow = false;
    // The row already shows 9 when the handler is asked. After the refusal both sides must read 5
    // again: the item was never changed and the row is reset from it.
    Edit(row, COleVariant(static_cast<LONG>(9)));
    EXPECT_EQ(ValueOf(count).ToInt32(), 5);
    EXPECT_EQ(row->GetValue().lVal, 5) << "the row is put back";
    EXPECT_EQ(Handler->Calls, std::vector<std::string>{"changing Count"});

    Handler->Allow = true;
    Handler->Calls.clear();
    Edit(row, COleVariant(static_cast<LONG>(9)));
    EXPECT_EQ(ValueOf(count).ToInt32(), 9);
    // An accepted edit gives two calls, the question first and the notice after it.
    EXPECT_EQ(Handler->Calls, (std::vector<std::string>{"changing Count", "changed Count"}));

    // Without a handler the edit is simply taken.
    Grid->SetHandler(nullptr);
    // The handler is detached, so there is nobody to ask and 11 goes straight into the item.
    Edit(row, COleVariant(static_cast<LONG>(11)));
    EXPECT_EQ(ValueOf(count).ToInt32(), 11);
}

TEST_F(Control, EditsComeBackInTheItemsOwnTypeOrAreRefused) {
    Grid->SetHandler(Handler.Get());
    IPropertyItem* span = Grid->AddItem("Span", PropertyItemType::Group, nullptr);
    const Data::Variant byte(static_cast<std::uint8_t>(7)), sbyte(static_cast<std::int8_t>(-7)), single(1.5f);
    IPropertyItem* small = span->AddItem("Byte", &byte, nullptr);
    IPropertyItem* signedSmall = span->AddItem("SByte", &sbyte, nullptr);
    IPropertyItem* real = span->AddItem("Float", &single, nullptr);
    // The grid holds a byte in a wider 16-bit cell, so an edit comes back wider than the item's
    // type and has to be narrowed.
    ASSERT_EQ(RowOf(small)->GetValue().vt, VT_UI2);

    COleVariant wide;
    wide.vt = VT_UI2;
    wide.uiVal = 200;
    // 200 fits into a byte, so the item takes it and remains a Byte instead of becoming a 16-bit
    // value.
    Edit(RowOf(small), wide);
    EXPECT_EQ(ValueOf(small).GetType(), Data::Structures::ValueType::Byte);
    EXPECT_EQ(ValueOf(small).ToInt32(), 200);
    ASSERT_EQ(Handler->Offered.size(), 1u);
    EXPECT_EQ(Handler->Offered[0].GetType(), Data::Structures::ValueType::Byte) << "the handler sees the item's type";

    Handler->Calls.clear();
    // 300 is above 255, the largest byte. The edit is refused before the handler is asked, so
    // Calls stays empty and the row goes back to 200.
    wide.uiVal = 300;
    Edit(RowOf(small), wide);
    EXPECT_EQ(ValueOf(small).ToInt32(), 200);
    EXPECT_EQ(RowOf(small)->GetValue().uiVal, 200) << "out of range is refused like a veto";
    EXPECT_TRUE(Handler->Calls.empty());

    // The signed case: -100 lies within -128 to 127 and must keep its sign through the 16-bit
    // cell.
    COleVariant shortValue(static_cast<short>(-100));
    Edit(RowOf(signedSmall), shortValue);
    EXPECT_EQ(ValueOf(signedSmall).GetType(), Data::Structures::ValueType::SByte);
    EXPECT_EQ(ValueOf(signedSmall).ToInt32(), -100);
    Edit(RowOf(real), COleVariant(2.25));
    EXPECT_EQ(ValueOf(real).GetType(), Data::Structures::ValueType::Float);
    EXPECT_FLOAT_EQ(ValueOf(real).ToFloat(), 2.25f);
    // Finite as a double but far above the largest float, about 3.4e38. It is refused instead of
    // becoming infinity, and 2.25 remains.
    Edit(RowOf(real), COleVariant(1e300));
    EXPECT_FLOAT_EQ(ValueOf(real).ToFloat(), 2.25f);
}

TEST_F(Control, SecretEditorAsksForANewSecretInAnEmptyMaskedField) {
    Grid->SetHandler(Handler.Get());
    IPropertyItem* span = Grid->AddItem("Account", PropertyItemType::Group, nullptr);
    const Data::SecureString start("old-secret");
    const Data::Variant value = Data::Variant::FromObject(Core::Ptr<Core::IObject>(start.GetInterface().GetRaw()));
    IPropertyItem* password = span->AddSecretItem("Password", &value, nullptr);
    CMFCPropertyGridProperty* row = RowOf(password);

    std::u16string title, shown;
    LRESULT mask = 0;
    bool hidden = false;
    // Arms the answer, then clicks the row's button, which returns only when the form has closed.
    // What the form showed is copied to the locals outside, because its windows are gone by the
    // time the checks run.
    auto typeAndPress = [&](const char16_t* text, WPARAM command) {
        WhenInsideLoop([&, text, command] {
            HWND field = GetFocus();
            HWND form = GetParent(field);
            title = TextOf(form);
            shown = TextOf(field);
            mask = SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0);
            hidden = (GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0;
            SetWindowTextW(field, text);
            SendMessageW(form, WM_COMMAND, command, 0);
        });
        row->OnClickButton(CPoint(0, 0));
    };

    typeAndPress(u"new-secret", 2); // Cancel
    EXPECT_EQ(title, u"Change Password");
    EXPECT_EQ(shown, u"") << "the current secret is never shown";
    EXPECT_EQ(mask, u'*');
    EXPECT_TRUE(hidden);
    // Compares object identity: after Cancel the item still holds the very same secure string, not
    // an equal copy.
    EXPECT_EQ(ValueOf(password).GetObject(), static_cast<Core::IObject*>(start.GetInterface().GetRaw()));
    EXPECT_EQ(RowText(row), "<Hidden>");

    // An empty field cannot be told apart from an untouched one, so Ok does not clear the secret
    // and the handler hears nothing.
    typeAndPress(u"", 1); // Ok with nothing typed keeps the secret
    EXPECT_EQ(ValueOf(password).GetObject(), static_cast<Core::IObject*>(start.GetInterface().GetRaw()));
    EXPECT_TRUE(Handler->Calls.empty());

    typeAndPress(u"new-secret", 1);
    const Data::Variant changed = ValueOf(password);
    auto* secret = dynamic_cast<Data::Interfaces::ISecureString*>(changed.GetObject());
    ASSERT_NE(secret, nullptr);
    // A new secret arrives as a new object; the one the item was created with is not rewritten.
    EXPECT_NE(changed.GetObject(), static_cast<Core::IObject*>(start.GetInterface().GetRaw()));
    EXPECT_EQ(changed.GetType(), Data::Structures::ValueType::IObject);
    EXPECT_EQ(Data::SecureString(Core::Ptr<Data::Interfaces::ISecureString>(secret)).GetText(), "new-secret");
    EXPECT_EQ(RowText(row), "<Changed>");
    // Only "changed" arrives. A new secret is not offered to the handler beforehand, so it cannot
    // be vetoed there.
    EXPECT_EQ(Handler->Calls, std::vector<std::string>{"changed Password"});

    // A secret row whose value is no secure string: the button does nothing.
    const Data::Variant text = Data::Variant::FromString("plain");
    IPropertyItem* other = span->AddSecretItem("Other", &text, nullptr);
    // Clicked directly instead of through typeAndPress: no form opens, so an armed timer would be
    // left over for some later loop.
    RowOf(other)->OnClickButton(CPoint(0, 0));
    EXPECT_EQ(ValueOf(other).GetString(), "plain");
}

TEST_F(Control, ColoursFollowTheDarkMode) {
    COLORREF colors[7];
    // The order is background, text, group background, group text, description background,
    // description text and line; only the first, third and fourth are checked.
    Grid->GetGrid().GetCustomColors(colors[0], colors[1], colors[2], colors[3], colors[4], colors[5], colors[6]);
    // The test does not set the mode, so a run covers just the column for the mode in force.
    const bool dark = UI::IsDarkMode();
    EXPECT_EQ(colors[0], dark ? 0x303030u : 0xE6E6E6u);
    EXPECT_EQ(colors[2], dark ? 0x202020u : 0xEFEFEFu);
    EXPECT_EQ(colors[3], dark ? 0xE0E0E0u : 0u);
    EXPECT_EQ(Grid->GetGridControl()->GetBackgroundColor(), dark ? 0x202020u : 0xD6D6D6u);
    EXPECT_EQ(Grid->GetGridControl()->GetTextColor(), dark ? 0xE0E0E0u : 0u);
    // The scroll bar's text colour is expected to equal the grid's row background, so the two
    // values change together.
    EXPECT_EQ(Grid->GetScrollBar()->GetTextColor(), dark ? 0x303030u : 0xE6E6E6u);
}

} // namespace
