#include <UI/ListView.h>

#include <UI/Theme.h>

#include <Core/StringFormat.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/GlobalMemory.h>

#include <algorithm>
#include <stdexcept>

namespace UI::impl {

namespace {

constexpr UINT SelectionBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED;
constexpr UINT CheckedBit = 0x2000;

const std::string& Empty() {
    static const std::string empty;
    return empty;
}

void SetState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool IsSet(const Geometry::Color4<float>& color) { return color.a > 0; }

} // namespace

ListViewImpl::ListViewImpl() {
    m_imageProviders.push_back([](int row) { return row; });
}

ListViewImpl::~ListViewImpl() {
    m_header = nullptr;
    ClearEvents();
    m_imageProviders.clear();
    m_columnNames.clear();
}

void ListViewImpl::ClearColumns() {
    for (std::size_t i = 0; i < m_columnNames.size(); ++i)
        SendMessageW(m_window, LVM_DELETECOLUMN, 0, 0);
    m_nextColumn = 0;
    m_columnNames.clear();
}

void ListViewImpl::ClearEvents() {
    m_clickHandlers.clear();
    m_rightClickHandlers.clear();
    m_doubleClickHandlers.clear();
    m_contextMenuHandlers.clear();
    m_changedHandlers.clear();
    m_textProviders.clear();
    m_checkHandlers.clear();
    m_groupProviders.clear();
    m_styleProviders.clear();
}

void ListViewImpl::Create(int id, ControlBaseImpl* parent, DWORD style, int x, int y, int width, int height) {
    // The window with the default font, attached to the control base.
    HwndControlImpl::Create(parent != nullptr ? parent->GetHandle() : nullptr, ListView, id, u"UIListView", style, x, y,
                            width, height);
    if (m_window == nullptr)
        return;
    if (parent != nullptr)
        SetEvents(parent);
    ApplyTheme();
}

void ListViewImpl::ApplyTheme() {
    // The window layer draws the list itself: no visual style names to set, the dark
    // treatment and the palette's colours do it.
    if (IsDarkMode()) {
        RefreshDarkMode(true);
        if (m_header != nullptr)
            SendMessageW(m_header->GetHandle(), WM_THEMECHANGED, 0, 0);
    }
    const ThemeColors palette = GetThemeColors();
    const COLORREF background = palette.controlBackground.ToColorRef();
    SetBackgroundColor(background);
    SendMessageW(m_window, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
    const COLORREF text = palette.text.ToColorRef();
    SendMessageW(m_window, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
    SetTextColor(text);
    UpdateWindow(m_window);
}

const std::string& ListViewImpl::NameOrEmpty(int column) {
    auto found = m_columnNames.find(column);
    return found != m_columnNames.end() ? found->second : Empty();
}

const std::string& ListViewImpl::GetColumnName(int column, bool throwIfMissing) {
    auto found = m_columnNames.find(column);
    if (found != m_columnNames.end())
        return found->second;
    if (throwIfMissing)
        throw std::runtime_error("Invalid index");
    return Empty();
}

void ListViewImpl::SetEvents(ControlBaseImpl* parent) {
    const int id = GetId();
    const auto life = GetLife();
    parent->AddNotifyHandler(static_cast<int>(LVN_GETDISPINFOW), id, [this, life](HWND, NMHDR* header, LRESULT&) {
        if (!life->Alive)
            return false;
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        const int row = info->item.iItem;
        if (!m_groupProviders.empty())
            info->item.iGroupId = m_groupProviders.back()(row);
        if (m_textProviders.empty())
            return false;
        const int column = info->item.iSubItem;
        const std::optional<std::string> text = m_textProviders.back()(column, NameOrEmpty(column), row);
        if (!text)
            return false;
        if (info->item.pszText != nullptr && info->item.pszText != LPSTR_TEXTCALLBACKW && info->item.cchTextMax > 0) {
            const std::u16string wide = Outside::ToUtf16(*text);
            const std::size_t count =
                std::min<std::size_t>(wide.size(), static_cast<std::size_t>(info->item.cchTextMax) - 1);
            std::copy_n(wide.begin(), count, info->item.pszText);
            info->item.pszText[count] = 0;
        }
        return true;
    });
    parent->AddNotifyHandler(static_cast<int>(LVN_ITEMCHANGED), id, [this, life](HWND, NMHDR* header, LRESULT&) {
        if (!life->Alive)
            return false;
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if ((change->uChanged & LVIF_STATE) == 0)
            return false;
        if (((change->uNewState ^ change->uOldState) & LVIS_SELECTED) != 0) {
            const ItemSelectionState state = (change->uNewState & LVIS_SELECTED) != 0 ? Selected : Deselected;
            const auto handlers = m_changedHandlers;
            for (const ChangedHandler& handler : handlers)
                handler(change->iSubItem, NameOrEmpty(change->iSubItem), change->iItem, state);
            return !handlers.empty();
        }
        if (((change->uNewState ^ change->uOldState) & CheckedBit) != 0) {
            if (m_checkHandlers.empty())
                return false;
            return m_checkHandlers.front()(change->iItem, (change->uNewState & CheckedBit) != 0);
        }
        return false;
    });
    parent->AddNotifyHandler(static_cast<int>(NM_DBLCLK), id, [this, life](HWND, NMHDR* header, LRESULT&) {
        return life->Alive && OnClick(m_doubleClickHandlers, header);
    });
    parent->AddNotifyHandler(static_cast<int>(NM_CLICK), id, [this, life](HWND, NMHDR* header, LRESULT&) {
        return life->Alive && OnClick(m_clickHandlers, header);
    });
    parent->AddNotifyHandler(static_cast<int>(NM_RCLICK), id, [this, life](HWND, NMHDR* header, LRESULT&) {
        return life->Alive && OnRightClick(header);
    });
    AddMessageHandler(WM_CHAR, [this](HWND window, WPARAM wParam, LPARAM, LRESULT&) {
        if (wParam == 1) {
            // Every row at once (one notification, row -1), then the focus on the last row.
            if (!HasStyle(LVS_SINGLESEL) && ItemCount() > 0) {
                SetState(window, -1, LVIS_SELECTED, SelectionBits & ~LVIS_FOCUSED);
                if (const int count = ItemCount(); count > 0)
                    SetState(window, count - 1, LVIS_FOCUSED, LVIS_FOCUSED);
            }
        } else if (wParam == 3) {
            CopyToClipboard(GetSelectedItems());
        }
        return false;
    });
    parent->AddNotifyHandler(static_cast<int>(NM_CUSTOMDRAW), id, [this, life](HWND, NMHDR* header, LRESULT& result) {
        return life->Alive && OnCustomDraw(header, result);
    });
    const Core::Ptr<HeaderControlImpl> headerControl = GetHeader();
    if (headerControl == nullptr)
        return;
    AddNotifyHandler(static_cast<int>(NM_CUSTOMDRAW), headerControl->GetId(),
                     [this](HWND, NMHDR* header, LRESULT& result) {
                         auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
                         if (draw->dwDrawStage == CDDS_PREPAINT) {
                             result = CDRF_NOTIFYITEMDRAW;
                         } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
                             ::SetTextColor(draw->hdc, GetTextColor());
                             result = CDRF_NEWFONT;
                         } else {
                             result = CDRF_SKIPDEFAULT;
                         }
                         return true;
                     });
}

int ListViewImpl::ItemCount() { return static_cast<int>(SendMessageW(m_window, LVM_GETITEMCOUNT, 0, 0)); }

void ListViewImpl::FindCell(NMHDR* header, int& row, int& column, POINT& point) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    row = click->iItem;
    column = click->iSubItem;
    point = click->ptAction;
    if (row < 0 || column < 0) {
        LVHITTESTINFO hit{};
        hit.pt = point;
        if (SendMessageW(m_window, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 || hit.iItem < 0) {
            row = -1;
            column = -1;
        } else {
            row = hit.iItem;
            column = hit.iSubItem;
        }
    }
}

bool ListViewImpl::OnClick(const std::vector<CellHandler>& handlers, NMHDR* header) {
    int row = 0, column = 0;
    POINT point{};
    FindCell(header, row, column, point);
    const auto copy = handlers;
    for (const CellHandler& handler : copy)
        handler(column, NameOrEmpty(column), row);
    return !copy.empty();
}

bool ListViewImpl::OnRightClick(NMHDR* header) {
    if (m_contextMenuHandlers.empty())
        return OnClick(m_rightClickHandlers, header);
    int row = 0, column = 0;
    POINT point{};
    FindCell(header, row, column, point);
    ContextMenu menu;
    const auto handlers = m_contextMenuHandlers;
    for (const MenuHandler& handler : handlers)
        handler(menu, column, NameOrEmpty(column), row);
    ::ClientToScreen(m_window, &point);
    SetForegroundWindow(m_window);
    const int chosen =
        static_cast<int>(TrackPopupMenuEx(menu->GetHandle(), TPM_RETURNCMD, point.x, point.y, m_window, nullptr));
    PostMessageW(m_window, WM_NULL, 0, 0);
    if (chosen > 0)
        menu->InvokeCommand(chosen);
    return true;
}

bool ListViewImpl::OnCustomDraw(NMHDR* header, LRESULT& result) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    result = 0;
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT: result = CDRF_NOTIFYSUBITEMDRAW; break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        draw->clrText = GetTextColor();
        draw->clrTextBk = GetBackgroundColor();
        result = CDRF_NEWFONT;
        if (draw->dwItemType != 0 || m_styleProviders.empty())
            break;
        const int column = draw->iSubItem, row = static_cast<int>(draw->nmcd.dwItemSpec);
        const std::optional<ListViewItemStyle> style =
            m_styleProviders.back()(column, GetColumnName(column, true), row);
        if (style) {
            if (IsSet(style->backgroundColor))
                draw->clrTextBk = style->backgroundColor.ToColorRef();
            if (IsSet(style->textColor))
                draw->clrText = style->textColor.ToColorRef();
            if (style->font != nullptr)
                SelectObject(draw->nmcd.hdc, style->font->GetHandle());
        }
        result = CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
        break;
    }
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: {
        if (draw->dwItemType != 0 || m_styleProviders.empty())
            break;
        const int column = draw->iSubItem, row = static_cast<int>(draw->nmcd.dwItemSpec);
        const std::optional<ListViewItemStyle> style =
            m_styleProviders.back()(column, GetColumnName(column, true), row);
        if (!style || !IsSet(style->backgroundColor))
            break;
        RECT rect{};
        rect.top = column;
        rect.left = LVIR_LABEL;
        SendMessageW(m_window, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        rect.left += 2;
        rect.right -= 2;
        HBRUSH brush = CreateSolidBrush(style->backgroundColor.ToColorRef());
        FillRect(draw->nmcd.hdc, &rect, brush);
        DeleteObject(brush);
        char16_t text[1025] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 1024;
        const int length = static_cast<int>(
            SendMessageW(m_window, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        const int mode = SetBkMode(draw->nmcd.hdc, TRANSPARENT);
        HGDIOBJ previousFont = nullptr;
        if (style->font != nullptr)
            previousFont = SelectObject(draw->nmcd.hdc, style->font->GetHandle());
        COLORREF previousColor = 0;
        if (IsSet(style->textColor))
            previousColor = ::SetTextColor(draw->nmcd.hdc, style->textColor.ToColorRef());
        DrawTextW(draw->nmcd.hdc, text, length, &rect, DT_SINGLELINE | DT_VCENTER);
        if (IsSet(style->textColor))
            ::SetTextColor(draw->nmcd.hdc, previousColor);
        if (previousFont != nullptr)
            SelectObject(draw->nmcd.hdc, previousFont);
        SetBkMode(draw->nmcd.hdc, mode);
        result = CDRF_SKIPDEFAULT;
        break;
    }
    default: break;
    }
    return true;
}

int ListViewImpl::AddColumn(const std::string& name, int width) {
    const int index = m_nextColumn;
    std::u16string text = Outside::ToUtf16(name);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width > 0 ? width * GetDpi() / 96 : width;
    column.pszText = text.data();
    column.iSubItem = index;
    SendMessageW(m_window, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    m_columnNames[index] = name;
    ++m_nextColumn;
    return index;
}

void ListViewImpl::AddGroup(const std::string& header, int id) { AddGroupEx(header, id, false); }

void ListViewImpl::AddGroupEx(const std::string& header, int id, bool collapsible) {
    SendMessageW(m_window, LVM_ENABLEGROUPVIEW, TRUE, 0);
    std::u16string text = Outside::ToUtf16(header);
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = text.data();
    group.iGroupId = id;
    if (collapsible) {
        group.mask |= LVGF_STATE;
        group.stateMask = 0xFFFFFFFFu;
        group.state = LVGS_COLLAPSIBLE;
    }
    SendMessageW(m_window, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
}

void ListViewImpl::SetItemCount(int count) {
    const bool suspend = !m_redrawSuspended;
    if (suspend) {
        SendMessageW(m_window, WM_SETREDRAW, FALSE, 0);
        m_redrawSuspended = true;
    }
    struct Resume {
        ListViewImpl* List;
        bool Active;
        ~Resume() {
            if (!Active)
                return;
            SendMessageW(List->m_window, WM_SETREDRAW, TRUE, 0);
            List->m_redrawSuspended = false;
        }
    } resume{this, suspend};
    const WPARAM flags = LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL;
    SendMessageW(m_window, LVM_DELETEALLITEMS, 0, 0);
    if (HasStyle(LVS_OWNERDATA)) {
        SendMessageW(m_window, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), static_cast<LPARAM>(flags));
        return;
    }
    if (count <= 0)
        return;
    SendMessageW(m_window, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), static_cast<LPARAM>(flags));
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
        item.iItem = row;
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.iImage = m_imageProviders.empty() ? -2 : m_imageProviders.back()(row);
        SendMessageW(m_window, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void ListViewImpl::SetExtendedStyle(DWORD style) {
    SendMessageW(m_window, LVM_SETEXTENDEDLISTVIEWSTYLE, style, static_cast<LPARAM>(style));
}

void ListViewImpl::SelectItem(int row, bool keepOthers) {
    if (!keepOthers)
        SetState(m_window, -1, 0, SelectionBits);
    SetState(m_window, row, LVIS_FOCUSED | LVIS_SELECTED, SelectionBits);
}

void ListViewImpl::ClearSelection() { SetState(m_window, -1, 0, SelectionBits); }

std::vector<int> ListViewImpl::GetSelectedItems() {
    std::vector<int> rows;
    int row = -1;
    while ((row = static_cast<int>(SendMessageW(m_window, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) !=
           -1)
        rows.push_back(row);
    return rows;
}

int ListViewImpl::GetSelectedCount() { return static_cast<int>(SendMessageW(m_window, LVM_GETSELECTEDCOUNT, 0, 0)); }

void ListViewImpl::RedrawItems(int first, int last) {
    SendMessageW(m_window, LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
}

void ListViewImpl::RedrawAllItems() { RedrawItems(0, ItemCount()); }

bool ListViewImpl::GetItemChecked(int row) {
    const auto state = static_cast<UINT>(
        SendMessageW(m_window, LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(LVIS_STATEIMAGEMASK)));
    return (state >> 12) != 1;
}

void ListViewImpl::SetItemChecked(int row, bool checked) {
    SetState(m_window, row, INDEXTOSTATEIMAGEMASK(checked ? 2u : 1u), LVIS_STATEIMAGEMASK);
}

Core::Ptr<HeaderControlImpl> ListViewImpl::GetHeader() {
    if (m_header == nullptr) {
        const auto header = reinterpret_cast<HWND>(SendMessageW(m_window, LVM_GETHEADER, 0, 0));
        if (header == nullptr)
            return nullptr;
        m_header = Core::MakeObject<HeaderControlImpl>(header, HwndControl(Core::Ptr<HwndControlImpl>(this)));
    }
    return m_header;
}

void ListViewImpl::AddItemChangedEvent(const std::function<void(int, const std::string&, int)>& handler) {
    m_changedHandlers.push_back(
        [handler](int column, const std::string& name, int row, ItemSelectionState) { handler(column, name, row); });
}

std::string ListViewImpl::CellText(int column, int row) {
    if (m_textProviders.empty())
        return {};
    return m_textProviders.back()(column, GetColumnName(column, true), row).value_or(std::string());
}

void ListViewImpl::CopyToClipboard(const std::vector<int>& rows) {
    if (rows.empty() || m_columnNames.empty())
        return;
    std::vector<int> columns;
    for (const auto& [index, name] : m_columnNames)
        columns.push_back(index);
    std::sort(columns.begin(), columns.end());
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += '\t';
        text += m_columnNames[columns[i]];
    }
    text += '\n';
    for (int row : rows) {
        for (int column : columns) {
            std::string cell = CellText(column, row);
            std::string quoted;
            for (char c : cell) {
                quoted += c;
                if (c == '"')
                    quoted += '"';
            }
            const bool enclose = quoted.find('\n') != std::string::npos || quoted.find('\t') != std::string::npos;
            text += Core::StringFormat(enclose ? "\"%s\"\t" : "%s\t", quoted);
        }
        text.back() = '\n';
    }
    text.pop_back();
    const std::u16string wide = Outside::ToUtf16(text);
    const SIZE_T bytes = (wide.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr)
        return;
    auto* out = static_cast<char16_t*>(GlobalLock(block));
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr)
        GlobalFree(block);
    CloseClipboard();
}

} // namespace UI::impl
