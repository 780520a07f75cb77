// The general property-grid control: an MFC property grid in a framework window, its
// top-level rows kept as property items, a context menu to change them, edits in place.

#include "PropertyControlInternal.h"

#include "PropertyValues.h"
#include <UI/InputWindow.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Structures/Uuid.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace ZR::UI::Components::impl {

using Interfaces::IPropertyItem;
using Interfaces::PropertyItemType;

namespace {

// Goes into log records as the place they come from; nothing branches on it.
constexpr const char* kSource = "ZR.UI.Components.Mfc.Private/Dialogs/PropertyControl";
constexpr int kGridId = 1234;
// Private message the grid window posts to itself to drop a finished editor's wrapper. Values from
// WM_APP up are left to applications, so it does not collide with the system's own messages.
constexpr int kReleaseEdit = WM_APP + 2;

// Switches MFC to this module's own state for as long as the object lives and restores the
// previous state at the end of the scope. Code that makes or changes MFC objects puts one on the
// stack first, since the caller may sit in another module.
struct ModuleState {
    AFX_MAINTAIN_STATE2 State{AfxGetStaticModuleState()};
};

// The item of a row, from the row's data value, with a reference for the caller.
Core::Ptr<IPropertyItem> ItemOfRow(const CMFCPropertyGridProperty* row, bool nullMessage) {
    // The row's data is the bare address written by the PropertyItemImpl constructor. It was
    // stored as an IPropertyItem*, so it must be read back as exactly that type.
    auto* item = row != nullptr ? reinterpret_cast<IPropertyItem*>(row->GetData()) : nullptr;
    // A null row and a row without data end the same way; nullMessage only picks which of the two
    // errors is thrown.
    if (item == nullptr) {
        if (nullMessage)
            Core::detail::ThrowNull(Core::TypeName<IPropertyItem>());
        Core::detail::ThrowNotAccessible(Core::TypeName<IPropertyItem>());
    }
    // Built from the raw pointer, so it counts as a holder of its own: the item stays alive even
    // if the caller's next step takes it out of its map.
    return Core::Ptr<IPropertyItem>(item);
}

// Reads through the interface, as callers here hold an IPropertyItem and not the implementing
// class.
Data::Variant ValueOf(IPropertyItem* item) {
    Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return item->GetValue(&value, error); });
    return value;
}

// The entries of "New item": text and the value a new item starts with; an empty value
// maker marks an entry no row can show.
struct NewValue {
    const char* Text;
    // A plain function pointer: the lambdas in the table capture nothing and convert to it, and
    // the menu commands can copy it cheaply.
    Data::Variant (*Make)();
};

// Gives new DateTime items a real date to start from, second 0 of POSIX time, which is 1 January
// 1970 at 00:00 UTC.
Data::Variant PosixZero() {
    Core::Ptr<Data::Interfaces::IDateTime> time;
    if (!Data_CreateDateTimeFromPosixTime(0, time.GetAddressOf()))
        throw std::runtime_error("Failed to create");
    return Data::Variant(time);
}

// The menu lists the entries in this order. The exact C++ type of each zero matters: it fixes the
// type of the new item's value, and InItemType later holds edits to it. An item made from "Int8"
// thus refuses a typed 200, while one made from "UInt8" takes it.
const NewValue kNewValues[] = {
    {"DateTime", &PosixZero},
    {"String", [] { return Data::Variant::FromString(""); }},
    {"Boolean", [] { return Data::Variant(false); }},
    {"Int8", [] { return Data::Variant(static_cast<std::int8_t>(0)); }},
    {"Int16", [] { return Data::Variant(static_cast<std::int16_t>(0)); }},
    {"Int32", [] { return Data::Variant(static_cast<std::int32_t>(0)); }},
    {"Int64", [] { return Data::Variant(static_cast<std::int64_t>(0)); }},
    {"UInt8", [] { return Data::Variant(static_cast<std::uint8_t>(0)); }},
    {"UInt16", [] { return Data::Variant(static_cast<std::uint16_t>(0)); }},
    {"UInt32", [] { return Data::Variant(static_cast<std::uint32_t>(0)); }},
    {"UInt64", [] { return Data::Variant(static_cast<std::uint64_t>(0)); }},
    {"Float32", [] { return Data::Variant(0.0f); }},
    {"Float64", [] { return Data::Variant(0.0); }},
    // No row shows these: the entries are there, greyed.
    {"Uuid", nullptr},
    {"JsonDocument", nullptr},
};

} // namespace

// The item's current value decides the target type, not the type the row hands back. With a Byte
// as the current value, an edited 200 comes back as the Byte 200 and an edited 300 gives nothing,
// which OnPropertyChanged answers by restoring the row.
std::optional<Data::Variant> InItemType(const Data::Variant& edited, const Data::Variant& current,
                                        PropertyItemType type) {
    using Data::Structures::ValueType;
    // Without a number there is no range to test, so the value passes through as it came.
    if (!edited.IsNumeric())
        return edited;
    // Tested before the value's type, so a colour becomes 32 bits unsigned whatever it was held
    // as. The mask keeps the low 32 bits: a row handing over -1 yields 0xFFFFFFFF instead of a
    // refusal.
    if (type == PropertyItemType::Color)
        return Data::Variant(static_cast<std::uint32_t>(edited.ToInt64() & 0xFFFFFFFFll));
    switch (current.GetType()) {
    case ValueType::Byte: {
        // The range is tested on 64 bits before narrowing. Cast first, 256 would turn into 0 and
        // pass as a valid Byte.
        const std::int64_t number = edited.ToInt64();
        if (number < 0 || number > 0xFF)
            return std::nullopt;
        return Data::Variant(static_cast<std::uint8_t>(number));
    }
    case ValueType::SByte: {
        // Same order as for Byte, with the signed limits: -128 and 127 are still taken, 128 is
        // refused and not wrapped to -128.
        const std::int64_t number = edited.ToInt64();
        if (number < -128 || number > 127)
            return std::nullopt;
        return Data::Variant(static_cast<std::int8_t>(number));
    }
    case ValueType::Float: {
        const double number = edited.ToDouble();
        // Only finite numbers beyond the float range are refused, such as 1e39. Infinities and NaN
        // have a float form and go through, while casting a finite number outside the range would
        // be undefined behaviour.
        if (std::isfinite(number) && std::fabs(number) > FLT_MAX)
            return std::nullopt;
        return Data::Variant(static_cast<float>(number));
    }
    // Types not listed keep the edited value as it is; whether the row can show it is tested
    // later, in the item's own SetValue.
    default: return edited;
    }
}

PropertyControlImpl::~PropertyControlImpl() = default;

// Returns the control without any window; Create has to follow before rows can be shown. Adopt
// takes over the new object's first reference instead of adding a second one.
Core::Ptr<PropertyControlImpl> PropertyControlImpl::CreateInstance() {
    ModuleState state;
    return Core::Ptr<PropertyControlImpl>::Adopt(new PropertyControlInternal());
}

PropertyControlInternal::PropertyControlInternal() = default;

// Takes things down in the order of their dependence: layout, items, grid window, wrappers and
// last the host window. It also copes with a control whose Create never ran, as each step that
// needs a window or the layout tests for it.
PropertyControlInternal::~PropertyControlInternal() {
    ModuleState state;
    // The layout was given the host and the grid's wrapper, so it goes before either of them.
    if (m_layout) {
        m_layout->Clear();
        m_layout = nullptr;
    }
    // Held items must not reach the rows that go with the grid.
    for (auto& [name, item] : m_rootItems)
        item->DetachStorage();
    // No grid window exists if Create was never called or failed early.
    if (m_grid.m_hWnd != nullptr)
        m_grid.DestroyWindow();
    m_rootItems.clear();
    // An editor still open when the grid goes can end up in m_retiredEdit, and its posted
    // kReleaseEdit has no window left to arrive at. Both wrappers are therefore dropped by hand.
    m_inPlaceEdit = nullptr;
    m_retiredEdit = nullptr;
    m_handler = nullptr;
    m_gridControl = nullptr;
    m_scrollBar = nullptr;
    m_parent = nullptr;
    m_font = nullptr;
    // The host window is the control's own: it goes once its object has let it go.
    m_window = nullptr;
    // The handle is read while m_host can still give it. After the release the window may be gone
    // already, for instance together with its parent, hence the IsWindow test.
    HWND host = m_host ? m_host->GetHandle() : nullptr;
    m_host = nullptr;
    if (host != nullptr && IsWindow(host))
        DestroyWindow(host);
}

// Builds the control from the outside in: host window, grid inside it, font, wrappers, layout and
// colours, then the message handlers, and at the end the real size. The name argument is not used.
void PropertyControlInternal::Create(HWND parent, const char16_t*) {
    constexpr const char* kFunction = "ZR::UI::Components::impl::PropertyControlInternal::Create";
    ModuleState state;
    // One window per control: a second call leaves the first one's windows alone.
    if (m_host || m_font)
        throw std::runtime_error("Must be nullptr to prevent memory leaks. Maybe default constructor initialized the "
                                 "object?");
    // Kept so that Escape in the grid can hand the focus back, see OnKey.
    m_parent = Core::MakeObject<::UI::impl::HwndControlImpl>(parent);
    m_host = Core::MakeObject<::UI::impl::BasicControlImpl>();
    m_host->CreateHost(parent);
    m_host->AddStyle(WS_TABSTOP);
    // The host claims no keys for itself; the grid's wrapper asks for them further down.
    m_host->SetDialogCode(0);
    // Starts with an empty rectangle, the size being set at the end. Being a child of the host
    // makes the host the receiver of the grid's change notifications.
    if (!m_grid.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 0, 0), CWnd::FromHandle(m_host->GetHandle()),
                       kGridId)) {
        Platform::Logger::LogRecord(7, kFunction, kSource, __LINE__, "%s", "Failed to create");
        throw std::runtime_error("Failed to create");
    }
    if (m_font)
        throw std::runtime_error("Must be nullptr to prevent memory leaks. Maybe default constructor initialized the "
                                 "object?");
    ::UI::CreateDefaultFont(m_host->GetDpi(), m_font.GetAddressOf());
    // Hides the header, but its first column still has a width, which is set below along with the
    // grid's left column.
    m_grid.EnableHeaderCtrl(FALSE, u"Property", u"Value");
    m_grid.EnableDescriptionArea(TRUE);
    m_grid.SetVSDotNetLook(TRUE);
    m_grid.EnableToolTips(TRUE);
    // Keeps rows in their groups; the alphabetic mode would show them as one sorted list without
    // the tree.
    m_grid.SetAlphabeticMode(FALSE);
    // The grid marks a row whose value differs from the one it was created with, the same value
    // ResetSubtree brings back.
    m_grid.MarkModifiedProperties(TRUE, TRUE);
    // Without a font object the grid simply keeps the one it has.
    if (m_font)
        m_grid.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetHandle()), TRUE);

    // Wraps the existing window, so it has to wait until the grid has been created.
    m_gridControl = Core::MakeObject<::UI::impl::HwndControlImpl>(m_grid.m_hWnd);
    m_window = m_host->GetHandle();
    // The grid makes its scroll bar itself, so it is looked up by window class. When none is found
    // m_scrollBar stays empty, which is why each later use tests it.
    const std::vector<HWND> bars = m_host->FindChildWindows(u"ScrollBar", u"");
    if (!bars.empty())
        m_scrollBar = Core::MakeObject<::UI::impl::HwndControlImpl>(bars.front());

    m_layout = Core::MakeObject<::UI::impl::StackLayoutImpl>(m_host.GetRaw());
    m_layout->Initialize();
    m_layout->SetOrientation(::UI::Vertical);
    m_layout->AddControl(m_gridControl);

    // HDI_WIDTH marks cxy as the only valid field, so the rest of the header's first column stays
    // as it is. The 100 pixels match the left column set next.
    HDITEMW header{};
    header.mask = HDI_WIDTH;
    header.cxy = 100;
    m_grid.GetHeaderCtrl().SendMessage(HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&header));
    m_grid.SetLeftColumnWidth(100);

    const bool dark = ::UI::IsDarkMode();
    if (dark) {
        // The arguments come in pairs of background and text for rows, groups and description,
        // with the line colour last. A COLORREF holds blue, green and red from high to low, but in
        // these greys the three bytes are equal.
        m_grid.SetCustomColors(0x303030, 0xE0E0E0, 0x202020, 0xE0E0E0, 0x202020, 0xE0E0E0, 0x202020);
        if (m_scrollBar) {
            m_scrollBar->SetColors(0x202020, 0x202020, 0x202020);
            m_scrollBar->SetTextColor(0x303030);
        }
        m_gridControl->SetColors(0x202020, 0x202020, 0x202020);
        m_gridControl->SetTextColor(0xE0E0E0);
    } else {
        m_grid.SetCustomColors(0xE6E6E6, 0, 0xEFEFEF, 0, 0xEFEFEF, 0, 0xEFEFEF);
        if (m_scrollBar) {
            m_scrollBar->SetColors(0xEFEFEF, 0xEFEFEF, 0xEFEFEF);
            m_scrollBar->SetTextColor(0xE6E6E6);
        }
        m_gridControl->SetColors(0xD6D6D6, 0xD6D6D6, 0xD6D6D6);
        m_gridControl->SetTextColor(0);
    }
    if (m_scrollBar) {
        if (dark) {
            // The function pointer can be null where the system does not offer the call. It comes
            // before SetWindowTheme, so the window already accepts dark mode when the theme is
            // chosen.
            if (const auto allow = ::UI::Internal::GetDarkModeFunctions().AllowDarkModeForWindow)
                allow(m_scrollBar->GetHandle(), true);
            SetWindowTheme(m_scrollBar->GetHandle(), u"DarkMode_Explorer", nullptr);
            // Sent at once so the bar reloads its theme before it is painted below.
            SendMessageW(m_scrollBar->GetHandle(), WM_THEMECHANGED, 0, 0);
        }
        UpdateWindow(m_scrollBar->GetHandle());
    }
    UpdateWindow(m_grid.m_hWnd);

    // Inside a dialog, Enter and Escape would otherwise go to the default and cancel buttons and
    // never reach OnKey.
    m_gridControl->SetDialogCode(DLGC_WANTALLKEYS | DLGC_WANTCHARS);
    m_gridControl->Subclass();

    m_gridControl->AddMessageHandler(WM_CHAR, [this](HWND, WPARAM key, LPARAM, LRESULT&) { return OnKey(key); });
    // The system sends this when a child window comes or goes, which is how the control learns
    // about the grid's in-place editor.
    m_gridControl->AddMessageHandler(WM_PARENTNOTIFY, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnParentNotify(wParam, lParam);
        return false;
    });
    // By the time this posted message is handled the editor's destruction is over, and its wrapper
    // can go.
    m_gridControl->AddMessageHandler(kReleaseEdit, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        m_retiredEdit = nullptr;
        return true;
    });
    m_gridControl->AddMessageHandler(WM_RBUTTONUP, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        OnContextMenu();
        return false;
    });
    // A registered message, so its number is known only at run time and comes from a variable. The
    // grid passes the changed row in lParam.
    m_host->AddMessageHandler(static_cast<int>(static_cast<UINT>(AFX_WM_PROPERTY_CHANGED)),
                              [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
                                  OnPropertyChanged(reinterpret_cast<CMFCPropertyGridProperty*>(lParam));
                                  return false;
                              });
    // The host has the tab stop but nothing to edit, so it passes the focus on to the grid.
    m_host->AddMessageHandler(WM_SETFOCUS, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        if (m_gridControl)
            m_gridControl->SetFocus();
        return false;
    });
    m_layout->Update();
    // A layout leaves out what is hidden: under a parent not shown yet the grid still
    // fills the host.
    RECT client{};
    GetClientRect(m_host->GetHandle(), &client);
    SetWindowPos(m_grid.m_hWnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Repeated on purpose: the first call came while the grid was still 0 by 0, and this one
    // applies to its real width.
    m_grid.SetLeftColumnWidth(100);
}

// Returns true for a key it has dealt with and false for one left to the grid. Key 27 is Escape,
// which moves the focus to the parent; key 13 is Enter, which starts editing the current row.
bool PropertyControlInternal::OnKey(WPARAM key) {
    ModuleState state;
    if (key == 27) {
        if (m_parent)
            m_parent->SetFocus();
        return true;
    }
    if (key == 13) {
        // Enter opens an editor only while the grid itself has the focus; with the focus elsewhere
        // the key passes on.
        if (::GetFocus() != m_grid.m_hWnd)
            return false;
        // The editor's creation notice runs inside EditItem, so m_inPlaceEdit is already set when
        // the call returns. It stays empty for rows whose editor is no edit field. Selecting from
        // 0 to -1 marks the whole text, so typing replaces it.
        if (m_grid.EditItem(m_grid.GetCurSel(), nullptr) && m_inPlaceEdit)
            SendMessageW(m_inPlaceEdit->GetHandle(), EM_SETSEL, 0, -1);
        return true;
    }
    return false;
}

// For a child created or destroyed, the low word of wParam names the event, the high word the
// child's id, and lParam is its window. Children with another id than the in-place editor's are
// ignored.
void PropertyControlInternal::OnParentNotify(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != AFX_PROPLIST_ID_INPLACE)
        return;
    const UINT event = LOWORD(wParam);
    HWND child = reinterpret_cast<HWND>(lParam);
    char16_t name[200] = {};
    // Asks for the underlying window type, so an edit field registered under a derived class name
    // is still reported as "Edit".
    RealGetWindowClassW(child, name, 200);
    if (std::u16string(name) != u"Edit")
        return;
    if (event == WM_CREATE) {
        m_inPlaceEdit = Core::MakeObject<::UI::impl::HwndControlImpl>(child);
        m_inPlaceEdit->SetDialogCode(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS);
        // Enter ends the edit and keeps the text, Escape ends it and drops the text. Either call
        // destroys the editor whose handler is running; moving the wrapper to m_retiredEdit keeps
        // this lambda alive until it has returned.
        m_inPlaceEdit->AddMessageHandler(WM_CHAR, [this](HWND, WPARAM key, LPARAM, LRESULT&) {
            ModuleState state;
            if (key == 13) {
                m_grid.EndEditItem(TRUE);
                return true;
            }
            if (key == 27) {
                m_grid.EndEditItem(FALSE);
                return true;
            }
            return false;
        });
        m_inPlaceEdit->Subclass();
    } else if (event == WM_DESTROY) {
        // The editor is still on its way out: its own procedure must see the end of it,
        // so the wrapper lets it go once the destruction is over.
        m_retiredEdit = std::move(m_inPlaceEdit);
        // Posted and not sent: a sent message would be handled at once, still in the middle of the
        // destruction.
        PostMessageW(m_grid.m_hWnd, kReleaseEdit, 0, 0);
    }
}

// Used when an edit is refused: the item still has its old value and the row already shows the new
// one, so the row is set back. Colour rows take a plain colour number, the others an OLE variant.
void PropertyControlInternal::RestoreRow(IPropertyItem* item, CMFCPropertyGridProperty* row) {
    const Data::Variant value = ValueOf(item);
    if (item->GetType() == PropertyItemType::Color)
        static_cast<CMFCPropertyGridColorProperty*>(row)->SetColor(value.ToUInt32());
    else
        row->SetValue(VariantToOleVariant(value));
}

// The row already holds the new value when this runs, the item still the old one. The value
// travels from the row through InItemType and the handler's consent into the item, whose SetValue
// writes the row once more; only then is the handler told of the change.
void PropertyControlInternal::OnPropertyChanged(CMFCPropertyGridProperty* row) {
    if (row == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<IPropertyItem>());
    const COleVariant shown = row->GetValue();
    Core::Ptr<IPropertyItem> item = ItemOfRow(row, false);
    // Handler code runs below and may let go of the control; this reference keeps it alive until
    // the method is done.
    Core::Ptr<PropertyControlImpl> self(static_cast<PropertyControlImpl*>(this));
    // EditSecret has stored the new secret before it raises the notice, and the row holds only a
    // placeholder text. Going on would write that placeholder over the secret, so the change is
    // just reported.
    if (item->GetType() == PropertyItemType::Secret) {
        if (m_handler)
            m_handler->OnValueChanged(this, item.GetRaw());
        return;
    }
    const Data::Variant edited = OleVariantToVariant(shown);
    // The row may have widened the item's type: the value goes back in it, or is refused.
    const std::optional<Data::Variant> value = InItemType(edited, ValueOf(item.GetRaw()), item->GetType());
    if (!value) {
        RestoreRow(item.GetRaw(), row);
        return;
    }
    // Asked before anything is stored, so a false needs no undoing in the item, only in the row.
    if (m_handler && !m_handler->OnValueChanging(this, item.GetRaw(), &*value)) {
        RestoreRow(item.GetRaw(), row);
        return;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return item->SetValue(&*value, error); });
    if (m_handler)
        m_handler->OnValueChanged(this, item.GetRaw());
}

// The commands hold the bare row pointer, so the menu must be used and dropped while that row
// exists. Adding works without a selection and then goes to the root; renaming and removing need a
// row and are greyed without one.
Core::Ptr<::UI::impl::ContextMenuImpl> PropertyControlInternal::BuildContextMenu(CMFCPropertyGridProperty* selected) {
    auto values = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    for (const NewValue& entry : kNewValues) {
        if (entry.Make == nullptr) {
            values->AddDisabledItem(entry.Text);
            continue;
        }
        auto make = entry.Make;
        // The starting value is made when the entry is chosen, not while the menu is built.
        values->AddItem(entry.Text, [this, selected, make] { NewItem(selected, make(), false); });
    }
    auto menu = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    menu->AddItem("New group", [this, selected] { NewItem(selected, Data::Variant(), true); });
    menu->AddSubMenu("New item", values);
    menu->AddSeparator();
    if (selected != nullptr)
        menu->AddItem("Rename", [this, selected] { Rename(selected); });
    else
        menu->AddDisabledItem("Rename");
    menu->AddSeparator();
    if (selected != nullptr)
        menu->AddItem("Remove", [this, selected] { Remove(selected); });
    else
        menu->AddDisabledItem("Remove");
    menu->AddItem("Remove all", [this] { RemoveAllItems(nullptr); });
    return menu;
}

void PropertyControlInternal::OnContextMenu() {
    if (!m_contextMenu)
        return;
    // A chosen command calls the handler, which may release the control before Refresh runs.
    Core::Ptr<PropertyControlImpl> self(static_cast<PropertyControlImpl*>(this));
    CMFCPropertyGridProperty* selected = m_grid.GetCurSel();
    Core::Ptr<::UI::impl::ContextMenuImpl> menu = BuildContextMenu(selected);
    POINT cursor{};
    GetCursorPos(&cursor);
    if (m_gridControl) {
        // The window has to be in the foreground while the menu is open, and gets an empty message
        // afterwards; otherwise a click elsewhere may fail to close the menu.
        SetForegroundWindow(m_grid.m_hWnd);
        const int chosen =
            TrackPopupMenuEx(menu->GetHandle(), TPM_RETURNCMD, cursor.x, cursor.y, m_grid.m_hWnd, nullptr);
        PostMessageW(m_grid.m_hWnd, WM_NULL, 0, 0);
        // With TPM_RETURNCMD the call returns the chosen command's id, or 0 when the menu is
        // dismissed, so the command runs after the menu has closed.
        if (chosen > 0)
            menu->InvokeCommand(chosen);
    }
    Refresh();
}

// The selection decides where the item lands: inside a selected group, beside a selected item in
// that item's group, or at the root if there is no selection or the selected item has no group
// around it.
void PropertyControlInternal::NewItem(CMFCPropertyGridProperty* selected, const Data::Variant& value, bool group) {
    ModuleState state;
    IPropertyItem* added = nullptr;
    Core::Ptr<IPropertyItem> item = selected != nullptr ? ItemOfRow(selected, false) : Core::Ptr<IPropertyItem>();
    IPropertyItem* target = nullptr;
    if (item)
        target = item->GetType() == PropertyItemType::Group ? item.GetRaw() : item->GetParent();
    if (target != nullptr) {
        // The empty name asks for the group's next default name, "Property1" and so on. The
        // pointer returned is borrowed; the group's map owns the item.
        added = Core::CallChecked([&](Core::IErrorCode** error) {
            return group ? target->AddGroup("", error) : target->AddItem("", &value, error);
        });
    } else {
        // The root level: the control's own items, with the chosen value.
        added = AddRoot("", group ? PropertyItemType::Group : PropertyItemType::Value, value);
    }
    // Told last, when the item is in its map and has its row, so the handler can use it at once.
    if (m_handler && added != nullptr)
        m_handler->OnItemAdded(this, added);
}

void PropertyControlInternal::Rename(CMFCPropertyGridProperty* selected) {
    // The reference is taken before the input window opens, as messages handled meanwhile could
    // remove the item.
    Core::Ptr<IPropertyItem> item = ItemOfRow(selected, true);
    POINT cursor{};
    GetCursorPos(&cursor);
    const std::optional<std::string> text = ::UI::InputWindow(u"Enter new name", Core::Utf::ToUtf16(item->GetName()))
                                                .GetUserInput(cursor.x, cursor.y, 250, 40, false);
    // No text means the input was cancelled and the name stays.
    if (!text)
        return;
    // Copied before the change, since the handler is given the old name afterwards.
    const std::string old = item->GetName();
    ModuleState state;
    // Root items are renamed through the control, whose map is keyed by name. Items inside a group
    // look after their group's map in SetName.
    if (item->GetParent() == nullptr && HasItem(old.c_str(), nullptr))
        Core::CallChecked([&](Core::IErrorCode** error) { return RenameItem(old.c_str(), text->c_str(), error); });
    else
        Core::CallChecked([&](Core::IErrorCode** error) { return item->SetName(text->c_str(), error); });
    if (m_handler)
        m_handler->OnItemRenamed(this, item.GetRaw(), old.c_str());
}

void PropertyControlInternal::Remove(CMFCPropertyGridProperty* selected) {
    auto* raw = selected != nullptr ? reinterpret_cast<IPropertyItem*>(selected->GetData()) : nullptr;
    // The handler hears of the removal before it happens, while the item still has its name, value
    // and place.
    if (m_handler)
        m_handler->OnItemRemoving(this, raw);
    Core::Ptr<IPropertyItem> item = ItemOfRow(selected, true);
    ModuleState state;
    const std::string name = item->GetName();
    // Found by name and then compared by address, so only the very object in the root map takes
    // the control's way. Items in a group remove themselves through their parent.
    const auto root = m_rootItems.find(name);
    if (item->GetParent() == nullptr && root != m_rootItems.end() &&
        static_cast<IPropertyItem*>(root->second.GetRaw()) == item.GetRaw())
        Core::CallChecked([&](Core::IErrorCode** error) { return RemoveItem(name.c_str(), error); });
    else
        Core::CallChecked([&](Core::IErrorCode** error) { return item->Remove(error); });
}

// Replaces the previous handler. Passing null switches the callbacks off, as they are all behind a
// test of m_handler.
void PropertyControlInternal::SetHandler(Interfaces::IPropertyControlHandler* handler) {
    m_handler = Core::Ptr<Interfaces::IPropertyControlHandler>(handler);
}

void PropertyControlInternal::EnableDescriptionArea(bool enable) {
    ModuleState state;
    m_grid.EnableDescriptionArea(enable ? TRUE : FALSE);
}

// Makes an item at the top level and returns a borrowed pointer, the map being the owner. A null
// or empty name takes the prepared default name. A name already in use throws before any row is
// made, so a failed call leaves grid and map as they were.
PropertyItemImpl* PropertyControlInternal::AddRoot(const char* name, PropertyItemType type,
                                                   const Data::Variant& value) {
    const std::string itemName = (name != nullptr && *name != '\0') ? std::string(name) : m_nextDefaultName;
    if (m_rootItems.count(itemName) != 0)
        throw std::runtime_error("Item with same name already exists!");
    ModuleState state;
    // The default name is advanced on a copy, so an exception while the item is made leaves the
    // member untouched.
    std::string next = m_nextDefaultName;
    auto item = Core::MakeObject<PropertyItemImpl>(itemName, type, value, nullptr, &m_grid);
    // Taken now, because the move into the map empties the smart pointer.
    PropertyItemImpl* raw = item.GetRaw();
    // Lets the item find its own map entry when it is renamed or removed directly and not through
    // the control.
    raw->SetRootMap(&m_rootItems);
    m_rootItems.emplace(itemName, std::move(item));
    try {
        // Taking "Property1" leaves "Property2" for the next unnamed item, or "Property3" if
        // "Property2" is already there.
        AdvanceDefaultName(itemName, next, m_rootItems);
    } catch (...) {
        // An unreadable default name keeps the item: it is made and shown.
    }
    m_nextDefaultName = next;
    return raw;
}

IPropertyItem* PropertyControlInternal::AddItem(const char* name, PropertyItemType type, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* { return AddRoot(name, type, Data::Variant()); });
}

// Covers root items only. The entry leaves the map first, then the item forgets its row, and last
// the grid deletes the row.
bool PropertyControlInternal::RemoveItem(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        const auto found = m_rootItems.find(name);
        if (found == m_rootItems.end())
            throw std::runtime_error("Item does not belong into the current group!");
        ModuleState state;
        // Holds the item past the erase, which may drop the last other reference.
        Core::Ptr<PropertyItemImpl> item = found->second;
        m_rootItems.erase(found);
        // Clears the row pointers of the item and everything below it, so that whoever still holds
        // one of them gets an error from CheckStorage and not a deleted row.
        CMFCPropertyGridProperty* row = item->DetachStorage();
        if (row != nullptr)
            m_grid.DeleteProperty(row, TRUE, TRUE);
        return true;
    });
}

// Both names are checked before anything changes: the old one must exist at the root and the new
// one must be free there.
bool PropertyControlInternal::RenameItem(const char* oldName, const char* newName, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(oldName);
        Core::CheckNotNull(newName);
        const auto found = m_rootItems.find(oldName);
        if (found == m_rootItems.end())
            throw std::runtime_error("Item does not belong into the current group!");
        if (m_rootItems.count(newName) != 0)
            throw std::runtime_error("Item already exists in the current group!");
        ModuleState state;
        Core::Ptr<PropertyItemImpl> item = found->second;
        // The item moves its own entry of the map.
        Core::CallChecked([&](Core::IErrorCode** inner) { return item->SetName(newName, inner); });
        // The map ends up right whether or not the item has moved its entry: an old key that still
        // leads to this item is dropped, and writing the new one again changes nothing if it is
        // there.
        const auto stale = m_rootItems.find(oldName);
        if (stale != m_rootItems.end() && stale->second.GetRaw() == item.GetRaw())
            m_rootItems.erase(stale);
        m_rootItems.insert_or_assign(newName, item);
        return true;
    });
}

// An unknown name throws from ItemAt. The pointer returned carries no reference of its own, so it
// lasts as long as some holder, normally the map, keeps the item.
IPropertyItem* PropertyControlInternal::GetItem(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> IPropertyItem* {
        Core::CheckNotNull(name);
        return ItemAt(m_rootItems, name).GetRaw();
    });
}

bool PropertyControlInternal::HasItem(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        return m_rootItems.count(name) != 0;
    });
}

// Lists root items only; the contents of groups are reached through the groups. The list goes out
// as the last step, so a failure on the way leaves it with the local pointer, which releases it.
bool PropertyControlInternal::GetItems(Data::Interfaces::IObjectList** items, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(items);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()))
            throw std::runtime_error("Failed to create");
        for (const auto& [name, item] : m_rootItems)
            list->Add(static_cast<Core::IObject*>(item.GetRaw()));
        *items = list.Detach();
        return true;
    });
}

bool PropertyControlInternal::RemoveAllItems(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        ModuleState state;
        // The items are moved out first, so the control's own map is already empty while rows are
        // being deleted. A moved-from map has no guaranteed content, hence the clear.
        PropertyItemMap items = std::move(m_rootItems);
        m_rootItems.clear();
        for (auto& [name, item] : items) {
            CMFCPropertyGridProperty* row = item->DetachStorage();
            if (row != nullptr)
                m_grid.DeleteProperty(row, TRUE, TRUE);
        }
        items.clear();
        // Sweeps up whatever rows the grid still has, provided it has a window. The default name
        // is not set back: after "Property1" and "Property2" the next one is still "Property3".
        if (m_grid.m_hWnd != nullptr)
            m_grid.RemoveAll();
        return true;
    });
}

// Takes the visible style off and puts it straight back, so the grid ends up with the style even
// if it lacked it before. Does nothing before Create.
void PropertyControlInternal::Refresh() {
    ModuleState state;
    if (!m_gridControl)
        return;
    m_gridControl->RemoveStyle(WS_VISIBLE);
    m_gridControl->AddStyle(WS_VISIBLE);
}

} // namespace ZR::UI::Components::impl
