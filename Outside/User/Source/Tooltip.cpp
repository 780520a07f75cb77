/*
 * Shows a short text near the pointer when it rests on a tool's window. Tools added with
 * TTF_SUBCLASS have their window's procedure replaced by ToolProcedure, which reports input to the
 * tooltip and passes each message on. A move makes the tool pending and starts two timers: the
 * hover timer shows the tip, the leave timer hides it once the pointer has gone. Adding, removing
 * and destroying must keep the tool list and the table of subclassed windows in step; that table
 * is shared by all tooltips and has its own mutex.
 */
#include "StandardControls.h"

#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// ValidRecord compares the caller's cbSize with this size, so the layout must stay fixed.
static_assert(sizeof(TOOLINFOW) == 72, "the tool record is 72 bytes");

namespace Outside::User {

namespace {

// Timer ids on the tooltip's own window, told apart in WM_TIMER.
constexpr UINT_PTR HoverTimer = 1;
constexpr UINT_PTR LeaveTimer = 2;
// How often a shown or pending tip checks that the pointer is still over its tool.
constexpr UINT LeaveInterval = 100;
constexpr int Padding = 4;
// Below the pointer, where the cursor does not cover the text.
constexpr int PointerOffset = 20;

// Owner and Id together identify a tool; the flags decide which of the two names the window to
// watch.
struct Tool {
    UINT Flags = 0;
    HWND Owner = nullptr;
    UINT_PTR Id = 0;
    std::u16string Text;
};

// Pending and Shown hold tool windows rather than pointers into Tools, so they survive changes of
// the vector. Text is a copy of what is shown, for painting after the tool itself has gone.
struct TooltipData final : ControlData {
    std::vector<Tool> Tools;
    bool Active = true;
    HWND Pending = nullptr; // the tool the pointer rests on, before the hover time
    HWND Shown = nullptr;   // the tool whose text is shown
    std::u16string Text;
};

// The tools whose window is subclassed: the tooltip that watches it and the procedure before.
struct Subclass {
    HWND Tooltip = nullptr;
    WNDPROC Previous = nullptr;
};
// Guards the table below. It is not recursive, so it must not be held while a window procedure
// that may come back here runs.
std::mutex g_subclassMutex;
// Never freed, so a message that arrives while statics are being destroyed still finds the table.
std::unordered_map<HWND, Subclass>& Subclasses() {
    static auto* table = new std::unordered_map<HWND, Subclass>();
    return *table;
}

HWND ToolWindow(const Tool& tool) {
    return (tool.Flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.Id) : tool.Owner;
}

// Several tools may share a window; the first one added wins. The pointer goes stale once Tools
// changes.
const Tool* FindTool(const TooltipData& data, HWND window) {
    for (const Tool& tool : data.Tools)
        if (ToolWindow(tool) == window)
            return &tool;
    return nullptr;
}

// Both sides are in screen coordinates. The right and bottom edges lie outside, so touching
// windows do not both claim the pointer.
bool PointerOver(HWND window) {
    POINT pointer{};
    RECT rect{};
    if (!IsWindow(window) || !GetCursorPos(&pointer) || !GetWindowRect(window, &rect))
        return false;
    return pointer.x >= rect.left && pointer.x < rect.right && pointer.y >= rect.top && pointer.y < rect.bottom;
}

// Puts the tooltip back to rest from either state: a pending tip is called off and a shown one
// disappears.
void Hide(HWND tooltip, TooltipData& data) {
    KillTimer(tooltip, HoverTimer);
    KillTimer(tooltip, LeaveTimer);
    data.Pending = nullptr;
    data.Shown = nullptr;
    ShowWindow(tooltip, SW_HIDE);
}

void Show(HWND tooltip, TooltipData& data, const Tool& tool) {
    // Without TTS_ALWAYSTIP a tip shows only while the tool's window is the foreground one.
    if ((StyleOf(tooltip) & TTS_ALWAYSTIP) == 0 && GetAncestor(ToolWindow(tool), GA_ROOT) != GetForegroundWindow())
        return;
    // Text and Shown are set before the window appears, since painting and the leave timer depend
    // on them.
    data.Text = tool.Text;
    data.Shown = ToolWindow(tool);
    const SIZE size = MeasureText(data.Font, data.Text);
    POINT at{};
    GetCursorPos(&at);
    // A text of 100 by 16 pixels gives a window of 108 by 24.
    const int width = size.cx + 2 * Padding, height = size.cy + 2 * Padding;
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    at.y += PointerOffset;
    if (desk.right > desk.left) {
        // Kept on the desktop: with a right edge of 1920 and a width of 108, a pointer at 1900
        // puts the tip at 1812. The outer max lets the left edge win when the tip is wider than
        // the desktop.
        at.x = std::max<LONG>(desk.left, std::min<LONG>(at.x, desk.right - width));
        at.y = std::max<LONG>(desk.top, std::min<LONG>(at.y, desk.bottom - height));
    }
    SetWindowPos(tooltip, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(tooltip, SW_SHOWNA);
    InvalidateRect(tooltip, nullptr, TRUE);
}

// What the tooltip sees of its tools' input.
void OnToolInput(HWND tooltip, HWND toolWindow, UINT message) {
    auto* data = StateOf<TooltipData>(tooltip);
    if (data == nullptr)
        return;
    switch (message) {
    case WM_MOUSEMOVE:
        // Moves over the tool whose tip is up change nothing; otherwise the tip would flicker with
        // each move.
        if (!data->Active || data->Shown == toolWindow)
            return;
        if (data->Shown != nullptr)
            Hide(tooltip, *data);
        data->Pending = toolWindow;
        // SetTimer with the same id starts the period again, so each move puts the tip off until
        // the pointer rests.
        SetTimer(tooltip, HoverTimer, ZRUSER_TOOLTIP_HOVER_TIME, nullptr);
        SetTimer(tooltip, LeaveTimer, LeaveInterval, nullptr);
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN: Hide(tooltip, *data); return;
    default: return;
    }
}

// Stands in for the procedure of a subclassed tool window. The tooltip sees the input first, then
// the message goes on unchanged to the procedure that was there before.
LRESULT ToolProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Subclass entry;
    {
        std::lock_guard lock(g_subclassMutex);
        auto it = Subclasses().find(window);
        if (it == Subclasses().end())
            return DefWindowProcW(window, message, wParam, lParam);
        // Copied, so that the lock is free while other procedures run: they may send this window
        // another message, which would take the lock again.
        entry = it->second;
        if (message == WM_NCDESTROY)
            Subclasses().erase(it);
    }
    if (message == WM_NCDESTROY) {
        // The last message for the window: the procedure goes back and the entry is already gone,
        // so a later window with the same handle starts afresh.
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.Previous));
        if (auto* data = StateOf<TooltipData>(entry.Tooltip); data != nullptr && data->Shown == window)
            Hide(entry.Tooltip, *data);
    } else {
        OnToolInput(entry.Tooltip, window, message);
    }
    return CallWindowProcW(entry.Previous, window, message, wParam, lParam);
}

void SubclassTool(HWND tooltip, HWND window) {
    if (!IsWindow(window))
        return;
    std::lock_guard lock(g_subclassMutex);
    // A window has one entry. Hooking it twice would store ToolProcedure as its own previous
    // procedure and recurse without end.
    if (Subclasses().count(window) != 0)
        return;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (previous == nullptr)
        return;
    // The entry goes in before the procedure is replaced, so the first message to ToolProcedure
    // finds it.
    Subclasses()[window] = {tooltip, previous};
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ToolProcedure));
}

// Gives the tool's window its own procedure back, unless another procedure replaced ours.
void Unsubclass(HWND window) {
    Subclass entry;
    {
        std::lock_guard lock(g_subclassMutex);
        auto it = Subclasses().find(window);
        if (it == Subclasses().end())
            return;
        entry = it->second;
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != &ToolProcedure)
            return; // stays in the table: the later procedure still calls ours
        Subclasses().erase(it);
    }
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.Previous));
}

bool SameTool(const Tool& tool, const TOOLINFOW& info) { return tool.Owner == info.hwnd && tool.Id == info.uId; }

// A larger record is accepted, since the fields read here lie within the known size.
bool ValidRecord(LPARAM lParam) {
    const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
    return info != nullptr && info->cbSize >= sizeof(TOOLINFOW);
}

void Paint(HWND window, TooltipData& data) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // Covers the whole client area, which is why WM_ERASEBKGND can claim the erasing as done.
    FillColor(dc, client, RGB(255, 255, 225));
    FrameColor(dc, client, RGB(118, 118, 118));
    HGDIOBJ previous = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    const RECT text{client.left + Padding, client.top + Padding, client.right - Padding, client.bottom - Padding};
    DrawLabel(dc, data.Text, text, DT_LEFT | DT_TOP | DT_SINGLELINE, RGB(0, 0, 0));
    // The font must be out of the DC before the paint ends.
    SelectObject(dc, previous);
    EndPaint(window, &paint);
}

} // namespace

LRESULT TooltipProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The state must exist before the lines below look it up. Messages before creation or after
    // WM_NCDESTROY find none, hence the null checks in the cases.
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<TooltipData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<TooltipData>(window);
    switch (message) {
    case TTM_ADDTOOLW: {
        if (data == nullptr || !ValidRecord(lParam))
            return FALSE;
        const auto& info = *reinterpret_cast<const TOOLINFOW*>(lParam);
        Tool tool;
        tool.Flags = info.uFlags;
        tool.Owner = info.hwnd;
        tool.Id = info.uId;
        // A text pointer may also be a resource id or the callback marker: only real texts.
        if (info.lpszText != nullptr && !IS_INTRESOURCE(info.lpszText) &&
            info.lpszText != reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1)))
            tool.Text.assign(info.lpszText, Utf16Length(info.lpszText));
        // A tool with the same owner and id is refused, and the one already there stays as it was.
        for (Tool& existing : data->Tools)
            if (SameTool(existing, info))
                return FALSE;
        data->Tools.push_back(tool);
        if ((tool.Flags & TTF_SUBCLASS) != 0)
            SubclassTool(window, ToolWindow(tool));
        return TRUE;
    }
    case TTM_DELTOOLW: {
        if (data == nullptr || !ValidRecord(lParam))
            return 0;
        const auto& info = *reinterpret_cast<const TOOLINFOW*>(lParam);
        const auto it = std::find_if(data->Tools.begin(), data->Tools.end(),
                                     [&](const Tool& tool) { return SameTool(tool, info); });
        if (it == data->Tools.end())
            return 0;
        // Read before the erase, which makes the iterator invalid.
        const HWND toolWindow = ToolWindow(*it);
        const bool subclassed = (it->Flags & TTF_SUBCLASS) != 0;
        data->Tools.erase(it);
        if (data->Shown == toolWindow || data->Pending == toolWindow)
            Hide(window, *data);
        // Another tool may still use the same window; its procedure is given back with the last of
        // them.
        if (subclassed && FindTool(*data, toolWindow) == nullptr)
            Unsubclass(toolWindow);
        return 0;
    }
    case TTM_GETTOOLCOUNT: return data != nullptr ? static_cast<LRESULT>(data->Tools.size()) : 0;
    case TTM_ACTIVATE:
        if (data != nullptr) {
            data->Active = wParam != 0;
            if (!data->Active)
                Hide(window, *data);
        }
        return 0;
    case TTM_POP:
        if (data != nullptr)
            Hide(window, *data);
        return 0;
    case WM_TIMER:
        if (data == nullptr)
            return 0;
        if (wParam == HoverTimer) {
            // Timers repeat until they are killed, and this one is meant to fire once for each
            // rest of the pointer.
            KillTimer(window, HoverTimer);
            const HWND pending = data->Pending;
            // Cleared before Show, which may decline; the leave timer then finds nothing to watch
            // and hides the tip at its next tick.
            data->Pending = nullptr;
            const Tool* tool = FindTool(*data, pending);
            // The tool may have been removed, or the pointer may have left, during the hover time.
            if (tool != nullptr && PointerOver(pending))
                Show(window, *data, *tool);
            else if (data->Shown == nullptr)
                Hide(window, *data);
        } else if (wParam == LeaveTimer) {
            // Polled, because a window hears nothing when the pointer moves off it to somewhere
            // else.
            const HWND watched = data->Shown != nullptr ? data->Shown : data->Pending;
            if (watched == nullptr || !PointerOver(watched))
                Hide(window, *data);
        }
        return 0;
    case WM_PAINT:
        if (data != nullptr) {
            Paint(window, *data);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (data != nullptr)
            Hide(window, *data);
        return 0;
    case WM_DESTROY:
        if (data != nullptr) {
            // The windows may outlive the tooltip, so they get their procedures back while the
            // list still names them.
            for (const Tool& tool : data->Tools)
                if ((tool.Flags & TTF_SUBCLASS) != 0)
                    Unsubclass(ToolWindow(tool));
            data->Tools.clear();
        }
        break;
    case WM_NCDESTROY: DetachData(window); break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
