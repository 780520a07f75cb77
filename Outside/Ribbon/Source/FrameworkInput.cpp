/*
 * Turns mouse clicks, keys and host window messages into command executions for a ribbon laid out
 * elsewhere. The window procedures find the framework through the window's user data, convert
 * pixels to 96-DPI units and pass the input on; a click is matched against m_hits, the rectangles
 * the last layout left. From there a control runs its command, starts a typed spinner edit or
 * opens a popup whose rows carry their own actions, and all of these reach the handler through
 * Execute. Popup, spinner edit and key tips each borrow the keyboard focus for the ribbon window
 * and remember which window to give it back to. Since changing focus or calling a handler can
 * re-enter this code, state is generally cleared before such calls.
 */
#include "FrameworkImpl.h"

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/KeyTips.h>

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Outside::Ribbon {

namespace {

// Null until WM_NCCREATE has stored the pointer, so the window procedures must test the result
// before using it.
FrameworkImpl* FromWindow(HWND window) {
    return reinterpret_cast<FrameworkImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

// The single way to a command's handler here. A command that is disabled or has no handler is
// ignored without an error, so callers need not test for either first.
void FrameworkImpl::Execute(Command& command, const PROPERTYKEY* key, const PROPVARIANT* value,
                            IUISimplePropertySet* set) {
    if (command.Handler == nullptr || !command.Enabled())
        return;
    // The handler may release this framework's last outside reference (closing the window).
    AddRef();
    // Runs application code, which may change or destroy the ribbon window; m_window is therefore
    // tested only after the call, WM_NCDESTROY having set it to null if the window went.
    command.Handler->Execute(command.Id, UI_EXECUTIONVERB_EXECUTE, key, value, set);
    if (m_window != nullptr)
        InvalidateRect(m_window, nullptr, TRUE);
    // May drop the last reference, so neither this method nor a caller that holds no reference of
    // its own may touch members after it.
    Release();
}

// Takes a point in 96-DPI units and acts on the first hit that holds it and can act; hits that
// cannot are passed over and the search goes on. Key tips come through here too, with the middle
// of their target as the point.
void FrameworkImpl::Click(int x, int y) {
    for (const Hit& hit : m_hits) {
        // Right and bottom edges are excluded, so a point on the border between two neighbouring
        // rectangles belongs to just one of them.
        if (x < hit.Rect.left || x >= hit.Rect.right || y < hit.Rect.top || y >= hit.Rect.bottom)
            continue;
        const MarkupNode& node = m_markup.Nodes[hit.Node];
        // With the ribbon collapsed or minimized only the tab row answers; a hit that starts at or
        // below TabRowHeight is skipped.
        if ((m_collapsed || m_minimized) && hit.Rect.top >= TabRowHeight)
            continue;
        // Handled before the command is looked up, so a collapsed group opens even when its node
        // names no known command.
        if (hit.Kind == Part::GroupButton) {
            OpenGroup(hit);
            return;
        }
        Command* command = Find(node.Command);
        if (command == nullptr || node.Kind == NodeKind::Group)
            continue;
        switch (hit.Kind) {
        case Part::Tab:
            // hit is a reference into m_hits, so the node is taken from it before the relayout and
            // nothing reads it afterwards.
            m_selectedTab = hit.Node;
            Relayout(false);
            return;
        case Part::ApplicationMenu: OpenApplicationMenu(hit); return;
        case Part::Up:
        case Part::Down: Spin(*command, hit.Kind == Part::Up ? 1 : -1); return;
        case Part::Drop: OpenDrop(hit, *command); return;
        case Part::Main:
        case Part::GroupButton: break;
        }
        // The main part of a control. Kinds not listed here, such as a gallery, do nothing on
        // their main part and open through their Drop hit instead.
        if (node.Kind == NodeKind::ToggleButton || node.Kind == NodeKind::CheckBox) {
            Toggle(*command);
        } else if (node.Kind == NodeKind::Spinner) {
            BeginSpinnerEdit(*command);
        } else if (node.Kind == NodeKind::Button) {
            Execute(*command, nullptr, nullptr, nullptr);
        }
        return;
    }
}

// Flips the stored state and then tells the handler, so the new state is already in place while
// the handler runs. A command with no stored state counts as off, which makes its first toggle
// turn it on.
void FrameworkImpl::Toggle(Command& command) {
    if (!command.Enabled())
        return;
    PROPVARIANT value;
    InitPropVariantFromBoolean(!command.Bool(UI_PKEY_BooleanValue, false), &value);
    // One value goes to Store and the other to the handler. A plain copy is enough, as a boolean
    // PROPVARIANT owns no memory.
    PROPVARIANT kept = value;
    command.Store(UI_PKEY_BooleanValue, kept);
    Execute(command, &UI_PKEY_BooleanValue, &value, nullptr);
}

// Gives a group that is shown as one button its controls as popup rows, in the order of the
// markup.
void FrameworkImpl::OpenGroup(const Hit& hit) {
    // The group's controls as rows under its button; a drop-down opens its own list there.
    std::vector<PopupEntry> entries;
    for (int node : ChildrenOf(hit.Node)) {
        const NodeKind kind = m_markup.Nodes[node].Kind;
        Command* command = Find(m_markup.Nodes[node].Command);
        if (command == nullptr || !IsControl(kind))
            continue;
        // The rows capture the id and look the command up again when they run, so no row depends
        // on a Command pointer staying valid while the popup is open.
        const UINT id = command->Id;
        cairo_surface_t* picture = command->Picture(false, m_dpi);
        switch (kind) {
        case NodeKind::Button:
            entries.push_back({command->Label(), std::nullopt, picture, [this, id] {
                                   if (Command* c = Find(id))
                                       Execute(*c, nullptr, nullptr, nullptr);
                               }});
            break;
        case NodeKind::ToggleButton:
        case NodeKind::CheckBox:
            entries.push_back({command->Label(), std::nullopt, picture,
                               [this, id] {
                                   if (Command* c = Find(id))
                                       Toggle(*c);
                               },
                               false, command->Bool(UI_PKEY_BooleanValue, false)});
            break;
        case NodeKind::Spinner:
            // A spinner becomes two rows, one that steps up and one that steps down; typing a
            // value is not offered in the popup.
            for (const int direction : {1, -1})
                entries.push_back({command->Label() + (direction > 0 ? u" \u25B2" : u" \u25BC"), std::nullopt, nullptr,
                                   [this, id, direction] {
                                       if (Command* c = Find(id))
                                           Spin(*c, direction);
                                   }});
            break;
        default: {
            // Pairs the group button's rectangle with the control's own node: the list opens where
            // the group's popup was, while the node tells OpenDrop which kind of control it
            // serves.
            const Hit drop{hit.Rect, node, Part::Drop};
            entries.push_back({command->Label() + u" \u25BE", std::nullopt, picture, [this, id, drop] {
                                   if (Command* c = Find(id))
                                       OpenDrop(drop, *c);
                               }});
            break;
        }
        }
    }
    OpenPopup(hit.Rect, std::move(entries));
    if (m_popup != nullptr) {
        // Set only after OpenPopup, which first closes any earlier popup and so resets this to -1.
        // If no popup came up, for instance because the group had no usable controls, the button
        // is not marked as pressed.
        m_pressedGroup = hit.Node;
        InvalidateRect(m_window, nullptr, TRUE);
    }
}

// Steps from the current value, or from the minimum when none is stored, by the increment (1 by
// default). With a value of 99.5, a step of 1 and a maximum of 100, up asks for 100.5 and
// SetSpinnerValue makes it 100.
void FrameworkImpl::Spin(Command& command, int direction) {
    if (!command.Enabled())
        return;
    const double step = command.Number(UI_PKEY_Increment, 1);
    SetSpinnerValue(command,
                    command.Number(UI_PKEY_DecimalValue, command.Number(UI_PKEY_MinValue, 0)) + direction * step);
}

void FrameworkImpl::SetSpinnerValue(Command& command, double wanted) {
    const double minimum = command.Number(UI_PKEY_MinValue, 0);
    const double maximum = command.Number(UI_PKEY_MaxValue, 100);
    // std::clamp needs an upper bound no lower than the lower one. With a minimum of 150 and no
    // maximum given, the default 100 would break that, so the upper bound becomes 150 and the
    // result is 150.
    const double next = std::clamp(wanted, minimum, std::max(minimum, maximum));
    PROPVARIANT value;
    PropVariantInit(&value);
    // A number that a DECIMAL cannot hold ends here, with the old value kept and the handler not
    // called.
    if (FAILED(VarDecFromR8(next, &value.decVal)))
        return;
    // The DECIMAL overlaps the whole PROPVARIANT, including its type tag, so the tag must be
    // written after the conversion.
    value.vt = VT_DECIMAL;
    PROPVARIANT kept = value;
    command.Store(UI_PKEY_DecimalValue, kept);
    Execute(command, &UI_PKEY_DecimalValue, &value, nullptr);
}

// Starts with an empty text, not with the current value; leaving without typing keeps the value as
// it was. A second click on the same spinner empties the text again but keeps the remembered
// focus.
void FrameworkImpl::BeginSpinnerEdit(Command& command) {
    if (!command.Enabled() || m_window == nullptr)
        return;
    // Another spinner's text is taken before this one starts. That also returns the focus to the
    // window that had it, so the lines below can remember that window anew.
    if (m_spinnerEdited != 0 && m_spinnerEdited != command.Id)
        EndSpinnerEdit(true);
    if (m_spinnerEdited == 0) {
        HWND focus = GetFocus();
        // Null when the ribbon already had the focus: there is then nothing to give back.
        m_focusBeforeSpinner = focus != m_window ? focus : nullptr;
    }
    m_spinnerEdited = command.Id;
    m_spinnerText.clear();
    SetFocus(m_window);
    InvalidateRect(m_window, nullptr, TRUE);
}

// True means the key was used up. Digits and signs are not handled here; they arrive as WM_CHAR
// and go to SpinnerLetter.
bool FrameworkImpl::SpinnerKey(WPARAM key) {
    if (m_spinnerEdited == 0)
        return false;
    switch (key) {
    case VK_RETURN:
    case VK_TAB: EndSpinnerEdit(true); return true;
    case VK_ESCAPE: EndSpinnerEdit(false); return true;
    case VK_BACK:
        // Backspace on an empty text changes nothing but still counts as used while the edit
        // lasts.
        if (!m_spinnerText.empty())
            m_spinnerText.pop_back();
        InvalidateRect(m_window, nullptr, TRUE);
        return true;
    default: return false;
    }
}

// Filters each character as it is typed, dropping those the spinner's settings do not allow. The
// range itself is applied only when the edit ends, so a number outside it can be typed on the way.
void FrameworkImpl::SpinnerLetter(char16_t letter) {
    Command* command = Find(m_spinnerEdited);
    if (command == nullptr)
        return;
    const bool decimals = command->Uint(UI_PKEY_DecimalPlaces, 0) > 0;
    const bool negative = command->Number(UI_PKEY_MinValue, 0) < 0;
    const bool digit = letter >= u'0' && letter <= u'9';
    // A comma is accepted as a point too, and only one point fits in a number. Both are stored as
    // a point below, the only decimal sign std::from_chars reads.
    const bool point =
        (letter == u'.' || letter == u',') && decimals && m_spinnerText.find(u'.') == std::u16string::npos;
    // A minus sign is accepted only as the first character, and only when the minimum is below
    // zero.
    const bool minus = letter == u'-' && negative && m_spinnerText.empty();
    if (!digit && !point && !minus)
        return;
    if (m_spinnerText.size() >= 32)
        return;
    m_spinnerText.push_back(point ? u'.' : letter);
    InvalidateRect(m_window, nullptr, TRUE);
}

void FrameworkImpl::EndSpinnerEdit(bool take) {
    // The edit's state is copied out and cleared before the focus moves. SetFocus sends
    // WM_KILLFOCUS to the ribbon at once, and its handler would end the same edit a second time if
    // m_spinnerEdited were still set.
    const UINT id = m_spinnerEdited;
    const std::string typed = ToUtf8(m_spinnerText);
    m_spinnerEdited = 0;
    m_spinnerText.clear();
    HWND back = m_focusBeforeSpinner;
    m_focusBeforeSpinner = nullptr;
    if (m_window != nullptr)
        InvalidateRect(m_window, nullptr, TRUE);
    // The focus is returned only if the ribbon still holds it, so a window that has taken it
    // meanwhile keeps it.
    if (back != nullptr && IsWindow(back) && GetFocus() == m_window)
        SetFocus(back);
    Command* command = Find(id);
    // An empty text, or a sign or point alone, is no number and leaves the value unchanged.
    if (!take || command == nullptr || typed.empty() || typed == "-" || typed == ".")
        return;
    double number = 0;
    // Reads without regard to the user's locale and accepts unfinished forms: "5." gives 5 and
    // ".5" gives 0.5. A text such as "-." fails and leaves the value alone.
    const auto read = std::from_chars(typed.data(), typed.data() + typed.size(), number);
    if (read.ec != std::errc() || !std::isfinite(number))
        return;
    // The range is applied there: 250 typed into a spinner with a maximum of 100 becomes 100.
    SetSpinnerValue(*command, number);
}

// Flattens the menu's groups into one list of rows, each of which runs its command without a key
// or value.
void FrameworkImpl::OpenApplicationMenu(const Hit& hit) {
    std::vector<PopupEntry> entries;
    Command* recent = nullptr;
    for (int group : ChildrenOf(hit.Node)) {
        // Set aside so that the recent items come last, wherever their group stands in the markup.
        if (m_markup.Nodes[group].Kind == NodeKind::RecentItems) {
            recent = Find(m_markup.Nodes[group].Command);
            continue;
        }
        for (int node : ChildrenOf(group)) {
            Command* command = Find(m_markup.Nodes[node].Command);
            if (command == nullptr)
                continue;
            const UINT id = command->Id;
            entries.push_back({command->Label(), std::nullopt, command->Picture(false, m_dpi), [this, id] {
                                   if (Command* c = Find(id))
                                       Execute(*c, nullptr, nullptr, nullptr);
                               }});
        }
    }
    // The recent items under their heading, as the handler gives them now.
    if (recent != nullptr) {
        ReadRecentItems(*recent);
        // A heading has no action, so the keys pass over it and a click on it merely closes the
        // popup.
        entries.push_back({recent->Label(), std::nullopt, nullptr, nullptr, true});
        const UINT id = recent->Id;
        for (UINT i = 0; i < recent->Items.size(); ++i)
            entries.push_back({recent->Items[i].Label, std::nullopt, nullptr, [this, id, i] { PickItem(id, i); }});
    }
    OpenPopup(hit.Rect, std::move(entries));
}

// Builds the list of a drop-down control: fixed swatches for a colour picker, and the items
// obtained from the handler for the other kinds.
void FrameworkImpl::OpenDrop(const Hit& hit, Command& command) {
    if (!command.Enabled())
        return;
    const UINT id = command.Id;
    std::vector<PopupEntry> entries;
    if (m_markup.Nodes[hit.Node].Kind == NodeKind::DropDownColorPicker) {
        struct Swatch {
            const char16_t* Name;
            UINT Type;
            UINT Color;
        };
        static const Swatch swatches[] = {
            {u"Automatic", UI_SWATCHCOLORTYPE_AUTOMATIC, 0}, {u"No colour", UI_SWATCHCOLORTYPE_NOCOLOR, 0},
            {u"Black", UI_SWATCHCOLORTYPE_RGB, 0x000000},    {u"Red", UI_SWATCHCOLORTYPE_RGB, 0x0000FF},
            {u"Green", UI_SWATCHCOLORTYPE_RGB, 0x00A000},    {u"Blue", UI_SWATCHCOLORTYPE_RGB, 0xFF0000},
            {u"Yellow", UI_SWATCHCOLORTYPE_RGB, 0x00FFFF},   {u"White", UI_SWATCHCOLORTYPE_RGB, 0xFFFFFF},
        };
        for (const Swatch& s : swatches) {
            std::optional<Rgb> swatch;
            // The colour numbers hold red in the lowest byte, then green, then blue. 0x0000FF
            // gives {1, 0, 0}, which is red, and 0x00FFFF gives {1, 1, 0}, yellow. The two entries
            // without a colour of their own get no swatch.
            if (s.Type == UI_SWATCHCOLORTYPE_RGB)
                swatch =
                    Rgb{(s.Color & 0xFF) / 255.0, ((s.Color >> 8) & 0xFF) / 255.0, ((s.Color >> 16) & 0xFF) / 255.0};
            const UINT type = s.Type, color = s.Color;
            entries.push_back({s.Name, swatch, nullptr, [this, id, type, color] { PickColor(id, type, color); }});
        }
    } else {
        // The handler is asked here only if the items have not been asked for yet; otherwise the
        // list kept from before is shown.
        if (!command.ItemsAsked) {
            if (command.Kind == NodeKind::DropDownGallery)
                Refresh(command, UI_PKEY_Categories);
            Refresh(command, UI_PKEY_ItemsSource);
        }
        // Items under the headings of their categories; items of no known category last.
        const auto add = [&](std::size_t i) {
            // The item's place in Items, not its row in the popup: headings and grouping shift the
            // rows, while PickItem needs the original index.
            const UINT index = static_cast<UINT>(i);
            entries.push_back({command.Items[i].Label, std::nullopt, command.Items[i].Picture,
                               [this, id, index] { PickItem(id, index); }});
        };
        // Marks items already listed, so each appears once even if two categories share an id. A
        // category without items still shows its heading.
        std::vector<bool> placed(command.Items.size(), false);
        for (const auto& [category, label] : command.Categories) {
            entries.push_back({label, std::nullopt, nullptr, nullptr, true});
            for (std::size_t i = 0; i < command.Items.size(); ++i)
                if (!placed[i] && command.Items[i].Category == category) {
                    placed[i] = true;
                    add(i);
                }
        }
        for (std::size_t i = 0; i < command.Items.size(); ++i)
            if (!placed[i])
                add(i);
    }
    OpenPopup(hit.Rect, std::move(entries));
}

// The index is tested again here because the item list may have been read anew since the popup's
// rows were built.
void FrameworkImpl::PickItem(UINT id, UINT index) {
    Command* command = Find(id);
    if (command == nullptr || index >= command->Items.size())
        return;
    PROPVARIANT value;
    InitPropVariantFromUInt32(index, &value);
    PROPVARIANT kept = value;
    command->Store(UI_PKEY_SelectedItem, kept);
    // A combo box also shows text, so the picked item's label becomes its string value. If the
    // string cannot be allocated, only the selection changes.
    if (command->Kind == NodeKind::ComboBox) {
        PROPVARIANT text;
        if (SUCCEEDED(InitPropVariantFromString(command->Items[index].Label.c_str(), &text)))
            command->Store(UI_PKEY_StringValue, text);
    }
    // Stays null if the item offers no simple property set; the handler then gets the index alone.
    // The reference gained here is released after the call.
    IUISimplePropertySet* set = nullptr;
    command->Items[index].Set->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set));
    Execute(*command, &UI_PKEY_SelectedItem, &value, set);
    if (set != nullptr)
        set->Release();
}

// Hands over the colour type as the main value, with the colour itself in the accompanying
// property set for an RGB pick only.
void FrameworkImpl::PickColor(UINT id, UINT type, UINT color) {
    Command* command = Find(id);
    if (command == nullptr)
        return;
    PROPVARIANT typeValue, colorValue;
    InitPropVariantFromUInt32(type, &typeValue);
    InitPropVariantFromUInt32(color, &colorValue);
    PROPVARIANT keptType = typeValue, keptColor = colorValue;
    command->Store(UI_PKEY_ColorType, keptType);
    // For "Automatic" and "No colour" the last stored RGB colour is left as it was; only the type
    // changes.
    if (type == UI_SWATCHCOLORTYPE_RGB)
        command->Store(UI_PKEY_Color, keptColor);
    // If this allocation fails, the handler is still called, with the colour type but no set.
    auto* set = new (std::nothrow) ValueSet(UI_PKEY_Color, colorValue);
    Execute(*command, &UI_PKEY_ColorType, &typeValue, type == UI_SWATCHCOLORTYPE_RGB ? set : nullptr);
    if (set != nullptr)
        set->Release();
}

// Takes the rectangle in the ribbon's 96-DPI client units and opens the popup along its lower
// edge. Only one popup is open at a time, and an empty list just closes the earlier one.
void FrameworkImpl::OpenPopup(const RECT& under, std::vector<PopupEntry> entries) {
    ClosePopup();
    if (entries.empty())
        return;
    // A surface of one pixel is enough, since it is used only to measure text and nothing is drawn
    // on it.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    // At least 80 units and at least as wide as the button. The 40 added to a label leaves room
    // for the picture column, since labels start at 26: a label 100 wide asks for 140.
    int width = std::max<int>(under.right - under.left, 80);
    for (const PopupEntry& entry : entries)
        width = std::max(width, TextWidth(cr, entry.Label) + 40);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    POINT corner{ToPixels(under.left), ToPixels(under.bottom)};
    ClientToScreen(m_window, &corner);
    m_entries = std::move(entries);
    // The 2 added to the height is one unit of border above and below the rows. `this` reaches
    // PopupProcedure through WM_NCCREATE; until m_popup is assigned, that procedure leaves the
    // messages to the default handling.
    m_popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, PopupClass, u"", WS_POPUP, corner.x, corner.y,
                              ToPixels(width), ToPixels(static_cast<int>(m_entries.size()) * PopupRowHeight + 2),
                              m_window, nullptr, nullptr, this);
    if (m_popup == nullptr) {
        m_entries.clear();
        return;
    }
    m_hotRow = -1;
    ShowWindow(m_popup, SW_SHOWNA);
    // With the capture, clicks outside the popup reach it too, and PopupClick closes it for them.
    SetCapture(m_popup);
    // The keys reach the popup's rows through the ribbon's own window while it is open.
    if (m_window != nullptr && GetFocus() != m_window) {
        m_focusBeforePopup = GetFocus();
        SetFocus(m_window);
    }
}

void FrameworkImpl::ClosePopup() {
    if (m_popup == nullptr)
        return;
    HWND popup = m_popup;
    // Cleared before the window is destroyed, so the messages sent during destruction find no open
    // popup and a nested call returns at once.
    m_popup = nullptr;
    if (m_pressedGroup >= 0 && m_window != nullptr)
        InvalidateRect(m_window, nullptr, TRUE);
    m_pressedGroup = -1;
    if (GetCapture() == popup)
        ReleaseCapture();
    DestroyWindow(popup);
    m_hotRow = -1;
    const HWND previous = m_focusBeforePopup;
    m_focusBeforePopup = nullptr;
    // Gives the focus back only if the ribbon still has it; a window that has taken it since is
    // left alone.
    if (m_window != nullptr && GetFocus() == m_window && previous != nullptr && IsWindow(previous))
        SetFocus(previous);
}

void FrameworkImpl::PopupClick(int x, int y) {
    RECT client{};
    GetClientRect(m_popup, &client);
    client.right = ToLogical(client.right);
    client.bottom = ToLogical(client.bottom);
    int row = -1;
    // The border rows at the top and bottom belong to no entry. The first row covers y from 1 to
    // PopupRowHeight; a point outside leaves row at -1, which closes the popup without running
    // anything.
    if (x >= 0 && x < client.right && y >= 1 && y < client.bottom - 1)
        row = (y - 1) / PopupRowHeight;
    ActivatePopupRow(row);
}

void FrameworkImpl::ActivatePopupRow(int row) {
    // The action is copied out first, because closing and clearing would destroy it, and it may
    // itself open a new popup that fills m_entries again, as a drop-down inside a group's popup
    // does.
    std::function<void()> action;
    if (row >= 0 && static_cast<std::size_t>(row) < m_entries.size())
        action = m_entries[static_cast<std::size_t>(row)].Action;
    ClosePopup();
    m_entries.clear();
    if (action)
        action();
}

void FrameworkImpl::SetHotRow(int row) {
    // Mouse moves within one row arrive often; an unchanged row causes no repaint.
    if (row == m_hotRow)
        return;
    m_hotRow = row;
    if (m_popup != nullptr)
        InvalidateRect(m_popup, nullptr, FALSE);
}

// Works on the open popup only and returns false otherwise, so the caller can offer the key to the
// spinner or the key tips.
bool FrameworkImpl::PopupKey(WPARAM key) {
    if (m_popup == nullptr)
        return false;
    const int count = static_cast<int>(m_entries.size());
    const auto selectable = [&](int row) { return !m_entries[row].Heading && m_entries[row].Action != nullptr; };
    // The next selectable row from `from` in steps of `step`, wrapping round; -1 when none is.
    const auto next = [&](int from, int step) {
        for (int i = 1; i <= count; ++i) {
            // The remainder of a negative number is negative in C++, hence the second addition:
            // with 3 rows, one step up from row 0 gives -1, then 2. The starting row itself is
            // tried last, so a sole selectable row stays highlighted.
            const int row = ((from + step * i) % count + count) % count;
            if (selectable(row))
                return row;
        }
        return -1;
    };
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    switch (key) {
    // With nothing highlighted, Down starts before the first row and so lands on the first
    // selectable one; Up starts from row 0 and wraps to the last. Home and End use the same two
    // starting points.
    case VK_DOWN: SetHotRow(next(m_hotRow < 0 ? -1 : m_hotRow, 1)); return true;
    case VK_UP: SetHotRow(next(m_hotRow < 0 ? 0 : m_hotRow, -1)); return true;
    case VK_TAB:
        SetHotRow(shift ? next(m_hotRow < 0 ? 0 : m_hotRow, -1) : next(m_hotRow < 0 ? -1 : m_hotRow, 1));
        return true;
    case VK_HOME: SetHotRow(next(-1, 1)); return true;
    case VK_END: SetHotRow(next(0, -1)); return true;
    case VK_RETURN:
    case VK_SPACE:
        // With no row highlighted the key is used up and the popup stays open.
        if (m_hotRow >= 0)
            ActivatePopupRow(m_hotRow);
        return true;
    case VK_ESCAPE: ActivatePopupRow(-1); return true;
    default: return false;
    }
}

// Draws in 96-DPI units, the caller having scaled the context. Row positions must agree with those
// PopupClick and the mouse tracking compute: row i starts at 1 + i * PopupRowHeight.
void FrameworkImpl::PaintPopup(cairo_t* cr) {
    RECT client{};
    GetClientRect(m_popup, &client);
    client.right = ToLogical(client.right);
    client.bottom = ToLogical(client.bottom);
    const bool dark = Dark();
    const Rgb back = dark ? Rgb{0.2, 0.2, 0.2} : Rgb{1, 1, 1};
    const Rgb ink = dark ? Rgb{0.94, 0.94, 0.94} : Rgb{0.12, 0.12, 0.12};
    SetColor(cr, back);
    cairo_paint(cr);
    SetColor(cr, {0.6, 0.6, 0.6});
    cairo_rectangle(cr, 0.5, 0.5, client.right - 1, client.bottom - 1);
    cairo_stroke(cr);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const int top = 1 + static_cast<int>(i) * PopupRowHeight;
        const PopupEntry& entry = m_entries[i];
        if (static_cast<int>(i) == m_hotRow) {
            SetColor(cr, dark ? Rgb{0.25, 0.35, 0.45} : Rgb{0.80, 0.89, 0.97});
            cairo_rectangle(cr, 1, top, client.right - 2, PopupRowHeight);
            cairo_fill(cr);
        }
        if (entry.Swatch) {
            SetColor(cr, *entry.Swatch);
            cairo_rectangle(cr, 5.5, top + 4.5, 13, 13);
            cairo_fill_preserve(cr);
            SetColor(cr, ink);
            cairo_stroke(cr);
        }
        if (entry.Heading) {
            SetColor(cr, dark ? Rgb{0.28, 0.28, 0.28} : Rgb{0.92, 0.92, 0.92});
            cairo_rectangle(cr, 1, top, client.right - 2, PopupRowHeight);
            cairo_fill(cr);
            DrawText(cr, entry.Label, {6, top, client.right, top + PopupRowHeight}, false, {0.45, 0.45, 0.45});
            continue;
        }
        // The optional tells two things apart: whether the row has a check box at all, and whether
        // that box is ticked. Rows without one show their picture in the same place.
        if (entry.Checked) {
            SetColor(cr, ink);
            cairo_rectangle(cr, 5.5, top + 4.5, 13, 13);
            cairo_stroke(cr);
            if (*entry.Checked) {
                cairo_move_to(cr, 8.5, top + 11.5);
                cairo_line_to(cr, 11, top + 14.5);
                cairo_line_to(cr, 15.5, top + 7.5);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
                cairo_set_line_width(cr, 1);
            }
        } else {
            DrawPicture(cr, entry.Picture, 4, top + 3, 16, true);
        }
        DrawText(cr, entry.Label, {26, top, client.right, top + PopupRowHeight}, false, ink);
    }
}

LRESULT FrameworkImpl::RibbonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // First chance to tie the window to its framework, whose pointer was given as the creation
    // parameter.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FrameworkImpl* self = FromWindow(window);
    // While the window is being created m_window is not yet set, so its early messages,
    // WM_NCCREATE among them, get the default handling.
    if (self == nullptr || self->m_window != window)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    // Claims the background as erased, since the painting covers it; this avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // Without a cairo context nothing is drawn, but EndPaint must still run, or the window
        // would keep asking to be painted.
        if (auto* cr = static_cast<cairo_t*>(ZRGdi_GetCairoContext(dc))) {
            cairo_save(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            // Lets the painting use layout units: at 144 DPI the factor is 1.5.
            cairo_scale(cr, self->m_dpi / 96.0, self->m_dpi / 96.0);
            self->Paint(cr);
            // Painted last so that the tips lie on top of the controls.
            self->PaintKeyTips(cr);
            cairo_restore(cr);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        self->Click(self->ToLogical(static_cast<short>(LOWORD(lParam))),
                    self->ToLogical(static_cast<short>(HIWORD(lParam))));
        return 0;
    case WM_KEYDOWN:
        // The order sets who gets a key: an open popup first, then a spinner being edited, then
        // the key tips, which swallow whatever is left while they show.
        if (self->PopupKey(wParam) || self->SpinnerKey(wParam))
            return 0;
        if (self->m_keyTipLevel != 0) {
            if (wParam == VK_ESCAPE)
                self->KeyTipEscape();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_CHAR:
        // Control characters, space and 0x7F are dropped; Enter, Escape and Backspace have already
        // been dealt with as WM_KEYDOWN. Key tips take precedence over a spinner's text.
        if (self->m_keyTipLevel != 0 && wParam > u' ' && wParam != 0x7F)
            self->KeyTipLetter(static_cast<char16_t>(wParam));
        else if (self->m_spinnerEdited != 0 && wParam > u' ' && wParam != 0x7F)
            self->SpinnerLetter(static_cast<char16_t>(wParam));
        return 0;
    case WM_KILLFOCUS:
        // Another window took the keys: the tips go, a typed spinner value is taken, and the
        // focus stays where it went.
        self->HideKeyTips(false);
        if (self->m_spinnerEdited != 0) {
            // Forgotten first, so that ending the edit does not pull the focus back from the
            // window that has just received it.
            self->m_focusBeforeSpinner = nullptr;
            self->EndSpinnerEdit(true);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETDLGCODE:
        // Inside a dialog, this keeps Tab, Enter, Escape and the arrows from being used for dialog
        // navigation while the ribbon needs them.
        return self->m_popup != nullptr || self->m_keyTipLevel != 0 || self->m_spinnerEdited != 0 ? DLGC_WANTALLKEYS
                                                                                                  : 0;
    case FlushMessage: self->FlushPendingInvalidations(); return 0;
    case WM_NCDESTROY:
        // Gone with its host: the framework no longer draws or asks about a view.
        self->m_window = nullptr;
        self->m_hits.clear();
        return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT FrameworkImpl::PopupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FrameworkImpl* self = FromWindow(window);
    if (self == nullptr || self->m_popup != window)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (auto* cr = static_cast<cairo_t*>(ZRGdi_GetCairoContext(dc))) {
            cairo_save(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_scale(cr, self->m_dpi / 96.0, self->m_dpi / 96.0);
            self->PaintPopup(cr);
            cairo_restore(cr);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The cast to short keeps the sign: with the mouse captured, points left of or above the
        // popup have negative coordinates, which would otherwise read as large positive ones.
        self->PopupClick(self->ToLogical(static_cast<short>(LOWORD(lParam))),
                         self->ToLogical(static_cast<short>(HIWORD(lParam))));
        return 0;
    case WM_MOUSEMOVE: {
        // The row under the pointer is the highlighted one (the popup holds the capture).
        const int x = self->ToLogical(static_cast<short>(LOWORD(lParam)));
        const int y = self->ToLogical(static_cast<short>(HIWORD(lParam)));
        RECT client{};
        GetClientRect(window, &client);
        int row = -1;
        // The lower edge needs no test here, as a row past the last entry is turned into -1 below,
        // as is a heading.
        if (x >= 0 && x < self->ToLogical(client.right) && y >= 1)
            row = (y - 1) / PopupRowHeight;
        if (row >= static_cast<int>(self->m_entries.size()) || (row >= 0 && self->m_entries[row].Heading))
            row = -1;
        self->SetHotRow(row);
        return 0;
    }
    case WM_KEYDOWN: self->PopupKey(wParam); return 0;
    // ClosePopup has already cleared m_popup when it destroys the window; this covers a popup
    // destroyed in another way, such as together with its owner.
    case WM_NCDESTROY: self->m_popup = nullptr; return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The host window's procedure while a ribbon sits on it: the ribbon follows its width.
LRESULT FrameworkImpl::HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The property holds an untyped pointer to the IUIFramework base. It has to be cast to that
    // type first and only then to the class, because with several bases the addresses may differ.
    auto* framework = static_cast<IUIFramework*>(GetPropW(window, u"ZRRibbonFramework"));
    auto* self = static_cast<FrameworkImpl*>(framework);
    if (self == nullptr || self->m_hostPrevious == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Kept in a local variable because unhooking, further down, may clear the member before the
    // message is passed on.
    const WNDPROC previous = self->m_hostPrevious;
    if (message == WM_SIZE && self->m_window != nullptr) {
        // The application's own size handling runs inside the next call and may release the
        // framework, so a reference is held until the relayout is done.
        self->AddRef();
        const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
        RECT client{};
        GetClientRect(window, &client);
        RECT ribbon{};
        GetClientRect(self->m_window, &ribbon);
        // Only a change of width calls for a new layout; a change in the host's height alone
        // leaves the ribbon as it is.
        if (ribbon.right != client.right)
            self->Relayout(false);
        self->Release();
        return result;
    }
    // Alt alone shows the key tips (or hides them), Alt with a letter goes to them at once.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU && self->m_window != nullptr && self->m_viewable) {
        self->AddRef();
        // lParam is 0 for Alt alone and otherwise holds the character; KeyTipLetter shows the tips
        // itself if they are hidden.
        if (lParam == 0)
            self->ShowKeyTips();
        else
            self->KeyTipLetter(static_cast<char16_t>(lParam));
        self->Release();
        return 0;
    }
    if (message == WM_DESTROY) {
        // Done before the message is forwarded, while the host window still exists.
        self->Unhook();
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

// Key tips.

std::vector<FrameworkImpl::KeyTip> FrameworkImpl::KeyTips() const {
    // Worked out afresh on each call from the hits and the level, with nothing stored. Painting
    // and letter matching both call this, so the letters shown are the letters that work.
    std::vector<KeyTip> tips;
    if (m_keyTipLevel == 0 || m_window == nullptr)
        return tips;
    std::vector<Hit> targets;
    for (const Hit& hit : m_hits) {
        const bool tabRow = hit.Kind == Part::Tab || hit.Kind == Part::ApplicationMenu;
        // Level 1 covers only tabs and the application menu. Level 2 covers only the controls, and
        // none of them while the ribbon is collapsed or minimized.
        if (m_keyTipLevel == 1 ? !tabRow : (tabRow || m_collapsed || m_minimized))
            continue;
        const MarkupNode& node = m_markup.Nodes[hit.Node];
        if (hit.Kind != Part::GroupButton && node.Kind == NodeKind::Group)
            continue;
        if (hit.Kind == Part::Up || hit.Kind == Part::Down)
            continue;
        // One tip a control: a drop-down's opens its list.
        auto same = std::find_if(targets.begin(), targets.end(), [&](const Hit& h) { return h.Node == hit.Node; });
        if (same == targets.end())
            targets.push_back(hit);
        else if (hit.Kind == Part::Drop)
            *same = hit;
    }
    // The markup's keys, else the first letter of the label no other tip of the level has,
    // else a digit.
    std::vector<std::u16string> keys(targets.size());
    std::vector<const Command*> commands(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Find is not const, but the command is only read here.
        commands[i] = const_cast<FrameworkImpl*>(this)->Find(m_markup.Nodes[targets[i].Node].Command);
        // This loop gathers all given keys before the next one makes any up, so a made-up letter
        // cannot take one that a later control brings along.
        if (commands[i] != nullptr)
            keys[i] = commands[i]->Text(UI_PKEY_Keytip, commands[i]->MarkupKeytip);
    }
    // A made-up tip neither starts another tip nor is started by one.
    auto taken = [&](const std::u16string& k) {
        // Both directions matter. If "FA" exists, "F" is refused, as typing it would run its
        // command before "A" could follow; if "F" exists, "FA" is refused, as it could never be
        // reached.
        const Outside::User::KeyTipMatch match = Outside::User::MatchKeyTip(keys, k);
        return match.Exact >= 0 || match.Prefix ||
               std::any_of(keys.begin(), keys.end(), [&](const std::u16string& other) {
                   return !other.empty() && Outside::User::MatchKeyTip({k}, other).Prefix;
               });
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!keys[i].empty() || commands[i] == nullptr)
            continue;
        // With "Copy" and "Cut" both lacking keys, Copy gets C; for Cut, C is taken, so it gets U.
        // Only A to Z and 0 to 9 are used.
        for (char16_t c : commands[i]->Label()) {
            const char16_t upper = Outside::User::KeyTipUpper(c);
            if (((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9')) && !taken({upper})) {
                keys[i] = {upper};
                break;
            }
        }
        // Once "1" is given, "10" to "19" are refused because they start with it. A control for
        // which no number is free keeps an empty key and shows no tip.
        for (int n = 1; keys[i].empty() && n < 100; ++n) {
            const std::string digits = std::to_string(n);
            const std::u16string candidate(digits.begin(), digits.end());
            if (!taken(candidate))
                keys[i] = candidate;
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Disabled controls drop out only now, after the keys are shared out, so the letters of
        // the others do not change when one is enabled or disabled.
        if (keys[i].empty() || commands[i] == nullptr || (m_keyTipLevel == 2 && !commands[i]->Enabled()))
            continue;
        // Under the middle of tabs and large controls, at the left of a small one's row.
        const RECT& r = targets[i].Rect;
        // Eight units a letter plus eight of margin: "FA" is 24 wide, and over a tab from 100 to
        // 160 it starts at (260 - 24) / 2 = 118.
        const int width = 8 * static_cast<int>(keys[i].size()) + 8, height = 16;
        const bool large = m_keyTipLevel == 1 || r.bottom - r.top > 2 * SmallRowHeight;
        const int x = large ? (r.left + r.right - width) / 2 : r.left + 2;
        const int y = m_keyTipLevel == 1 ? r.bottom - 8
                      : large            ? r.bottom - height - 2
                                         : r.top + (r.bottom - r.top - height) / 2 + 6;
        tips.push_back({keys[i], {x, y, x + width, y + height}, targets[i]});
    }
    return tips;
}

void FrameworkImpl::PaintKeyTips(cairo_t* cr) {
    for (const KeyTip& tip : KeyTips()) {
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        cairo_rectangle(cr, tip.At.left, tip.At.top, tip.At.right - tip.At.left, tip.At.bottom - tip.At.top);
        cairo_fill(cr);
        DrawText(cr, tip.Keys, tip.At, true, {1.0, 1.0, 1.0});
    }
}

void FrameworkImpl::ShowKeyTips() {
    if (m_window == nullptr || !m_viewable)
        return;
    // Acts as a switch: Alt pressed again hides the tips and returns the focus.
    if (m_keyTipLevel != 0) {
        HideKeyTips(true);
        return;
    }
    // Closing a popup gives the focus back to the window it was taken from, so the focus read
    // below is that window and not the ribbon.
    ClosePopup();
    m_keyTipLevel = 1;
    m_keyTyped.clear();
    // The ribbon takes the keys while its tips show; the window that had them gets them back.
    const HWND focus = GetFocus();
    m_focusBeforeKeyTips = focus != m_window ? focus : nullptr;
    SetFocus(m_window);
    InvalidateRect(m_window, nullptr, FALSE);
}

void FrameworkImpl::HideKeyTips(bool giveFocusBack) {
    if (m_keyTipLevel == 0)
        return;
    // Reset before any focus change, since SetFocus triggers WM_KILLFOCUS and with it a nested
    // call, which then returns at once.
    m_keyTipLevel = 0;
    m_keyTyped.clear();
    const HWND focus = m_focusBeforeKeyTips;
    m_focusBeforeKeyTips = nullptr;
    if (m_window == nullptr)
        return;
    InvalidateRect(m_window, nullptr, FALSE);
    // The host gets the focus when no earlier window was remembered or it no longer exists.
    // Callers pass false when the focus has already gone elsewhere.
    if (giveFocusBack && GetFocus() == m_window)
        SetFocus(focus != nullptr && IsWindow(focus) ? focus : m_host);
}

// Returns true if the letter completed a tip or could begin one. Hidden tips are shown first; if
// that is not possible, the letter is refused.
bool FrameworkImpl::KeyTipLetter(char16_t letter) {
    if (m_keyTipLevel == 0)
        ShowKeyTips();
    if (m_keyTipLevel == 0)
        return false;
    const std::vector<KeyTip> tips = KeyTips();
    std::vector<std::u16string> keys;
    for (const KeyTip& tip : tips)
        keys.push_back(tip.Keys);
    const std::u16string typed = m_keyTyped + letter;
    const Outside::User::KeyTipMatch match = Outside::User::MatchKeyTip(keys, typed);
    if (match.Exact < 0) {
        // With tips "FA" and "FB", F alone is kept and waits for the next letter. A letter that
        // fits no tip discards what was typed, but the tips stay visible.
        m_keyTyped = match.Prefix ? typed : std::u16string();
        return match.Prefix;
    }
    m_keyTyped.clear();
    const Hit target = tips[match.Exact].Target;
    const int x = (target.Rect.left + target.Rect.right) / 2, y = (target.Rect.top + target.Rect.bottom) / 2;
    if (target.Kind == Part::Tab) {
        Click(x, y);
        // The click has selected the tab and laid the ribbon out again, so the tips of level 2 are
        // taken from the new tab's controls. The ribbon keeps the focus for the next letter.
        m_keyTipLevel = 2;
        InvalidateRect(m_window, nullptr, FALSE);
        return true;
    }
    // The keys go back before the control acts: it may open a popup or a dialog.
    AddRef();
    HideKeyTips(true);
    Click(x, y);
    Release();
    return true;
}

// Goes back one stage at a time: first the letters typed so far, then from the controls to the
// tabs, and finally the tips themselves, with the focus returned.
void FrameworkImpl::KeyTipEscape() {
    if (!m_keyTyped.empty()) {
        m_keyTyped.clear();
    } else if (m_keyTipLevel == 2) {
        m_keyTipLevel = 1;
        InvalidateRect(m_window, nullptr, FALSE);
    } else {
        HideKeyTips(true);
    }
}

} // namespace Outside::Ribbon
