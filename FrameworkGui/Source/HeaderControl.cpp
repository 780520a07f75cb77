/*
 * Turns a list header's native notifications into column events, shows a context menu on right
 * click and maintains the sort arrows. Clicks and filter changes arrive through handlers
 * registered on the parent, because a header notifies its parent window, while the right click is
 * caught on the subclassed header itself.
 */
#include <UI/HeaderControl.h>

namespace UI::impl {

namespace {

int FormatOf(HWND header, int column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    return item.fmt;
}

void SetFormat(HWND header, int column, int format) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    item.fmt = format;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
}

} // namespace

HeaderControlImpl::HeaderControlImpl(HWND header, HwndControl parent) : HwndControlImpl(header, GetDlgCtrlID(header)) {
    // The parent is not kept: it owns this object.
    Subclass();
    const int id = GetId();
    const auto notify = [this](HeaderEvent<int>& event) {
        // Captures a reference to the event member, so this object must exist for as long as the
        // parent can call the handler.
        return [&event](HWND, NMHDR* header, LRESULT&) {
            // The filter button notification carries a different structure, but its iItem also
            // follows directly after the NMHDR, so one cast serves all three codes.
            return event.Raise(reinterpret_cast<NMHEADERW*>(header)->iItem);
        };
    };
    parent->AddNotifyHandler(static_cast<int>(HDN_ITEMCLICKW), id, notify(ItemClicked));
    parent->AddNotifyHandler(static_cast<int>(HDN_FILTERCHANGE), id, notify(FilterChanged));
    parent->AddNotifyHandler(static_cast<int>(HDN_FILTERBTNCLICK), id, notify(FilterButtonClicked));
    AddMessageHandler(WM_RBUTTONDOWN, [this](HWND window, WPARAM, LPARAM lParam, LRESULT&) {
        HDHITTESTINFO hit{};
        hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The column is -1 when the click hits no item, and handlers receive that value too.
        const int column = static_cast<int>(SendMessageW(window, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        ContextMenu menu;
        const bool handled = ContextMenuRequested.Raise(menu, column);
        POINT point = hit.pt;
        ::ClientToScreen(window, &point);
        // A popup menu closes on a click elsewhere only if its window is in the foreground; the
        // WM_NULL posted afterwards completes this known pattern.
        SetForegroundWindow(window);
        const int chosen =
            static_cast<int>(TrackPopupMenuEx(menu->GetHandle(), TPM_RETURNCMD, point.x, point.y, window, nullptr));
        PostMessageW(window, WM_NULL, 0, 0);
        // With TPM_RETURNCMD the call returns the chosen command, or 0 if the menu was dismissed.
        if (chosen > 0)
            menu->InvokeCommand(chosen);
        return handled;
    });
}

HeaderControlImpl::~HeaderControlImpl() = default;

void HeaderControlImpl::ClearSortArrows() {
    const int count = static_cast<int>(SendMessageW(m_window, HDM_GETITEMCOUNT, 0, 0));
    for (int column = 0; column < count; ++column) {
        const int format = FormatOf(m_window, column);
        // Only columns with an arrow are written back, which spares the others a needless update.
        if ((format & (HDF_SORTUP | HDF_SORTDOWN)) != 0)
            SetFormat(m_window, column, format & ~(HDF_SORTUP | HDF_SORTDOWN));
    }
}

// An arrow of 1 points down, 2 points up, and 0 removes it. Going from 1 to 2 clears both sort
// bits and then sets HDF_SORTUP; alignment and the other format bits are carried over.
void HeaderControlImpl::SetSortArrow(int column, int arrow) {
    const int format = FormatOf(m_window, column);
    const int current = (format & HDF_SORTDOWN) != 0 ? 1 : (format & HDF_SORTUP) != 0 ? 2 : 0;
    if (current == arrow)
        return;
    int changed = format & ~(HDF_SORTUP | HDF_SORTDOWN);
    if (arrow == 1)
        changed |= HDF_SORTDOWN;
    else if (arrow == 2)
        changed |= HDF_SORTUP;
    SetFormat(m_window, column, changed);
}

} // namespace UI::impl
