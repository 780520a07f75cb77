#include "WindowState.h"
#include <Outside/Resources/Resources.h>
#include <Outside/User/Controls.h>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace Outside::User {

namespace {

// The virtual key of each key code held down, as the key events said.
UINT g_heldKeys[256] = {};
// Which of them the server pressed (the others were injected, and the server knows nothing of them).
std::bitset<256> g_heldByServer;

// What the reading thread does as it reads a key message (guarded by g_lock): its own key state
// lets go of the modifiers let go ahead of it; an Alt's release after a key that went elsewhere
// while it was down is no Alt alone.
struct KeyNote {
    ZRSystem_Message Key;
    std::vector<UINT> LetGo;
    bool AltNotAlone = false;
};
Lasting<std::deque<KeyNote>> g_keyNotesState;
std::deque<KeyNote>& g_keyNotes = g_keyNotesState.Value;

// The frame closes asked for, until they are read (guarded by g_lock).
Lasting<std::deque<ZRSystem_Message>> g_frameClosesState;
std::deque<ZRSystem_Message>& g_frameCloses = g_frameClosesState.Value;

// Alt is down and a grab took the keyboard since: a key went to another program (guarded by
// g_lock).
bool g_altShared = false;

// A key that goes up over a window already gone (the box Alt+F4 closed) or while a grab holds
// the keyboard (the manager's Alt+Tab) never reaches the routing, and its modifier would stay
// held for good. The server's modifiers at the next key (as they were before it, so also at a
// new press of that modifier) say which are still down: the others go up here.
std::vector<UINT> ReleaseStaleModifiers(int serverModifiers) {
    std::vector<UINT> released;
    constexpr struct {
        UINT Key;
        int Mask; // the core modifier bit: Shift, Control, Mod1
    } modifiers[] = {{VK_SHIFT, 1 << 0}, {VK_CONTROL, 1 << 2}, {VK_MENU, 1 << 3}};
    for (std::uint32_t code = 0; code < 256; ++code) {
        if (g_heldKeys[code] == 0)
            continue;
        for (const auto& modifier : modifiers)
            if (g_heldKeys[code] == modifier.Key && (serverModifiers & modifier.Mask) == 0) {
                xkb_state_update_key(g_xkb, code, XKB_KEY_UP);
                g_heldKeys[code] = 0;
                g_physical[modifier.Key] = 0;
                released.push_back(modifier.Key);
            }
    }
    return released;
}

HWND ChildAt(Window* w, POINT& point) {
    // point is in w's client coordinates; the topmost child under it, recursively.
    for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it) {
        Window* c = Find(*it);
        if (c == nullptr || (c->Style & WS_VISIBLE) == 0 || c->Disabled())
            continue;
        if (point.x >= c->Rect.left && point.x < c->Rect.right && point.y >= c->Rect.top && point.y < c->Rect.bottom) {
            point.x -= c->Rect.left;
            point.y -= c->Rect.top;
            return ChildAt(c, point);
        }
    }
    return w->Handle;
}

// The window that takes the mouse at (x, y) of top's client area with its menu bar: the one
// holding the capture, else the enabled child under the point; point becomes its client point.
Window* MouseTarget(Window* top, ThreadInput& input, int x, int y, POINT& point) {
    if (Window* capture = Find(input.Capture)) {
        const POINT origin = OriginOnScreen(capture);
        point = {x + top->Rect.left - origin.x, y + top->Rect.top - origin.y};
        return capture;
    }
    point = {x, y - top->MenuBar};
    return Find(ChildAt(top, point));
}

WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (g_physical[VK_LBUTTON] & 0x80)
        keys |= MK_LBUTTON;
    if (g_physical[VK_RBUTTON] & 0x80)
        keys |= MK_RBUTTON;
    if (g_physical[VK_MBUTTON] & 0x80)
        keys |= MK_MBUTTON;
    if (g_physical[VK_SHIFT] & 0x80)
        keys |= MK_SHIFT;
    if (g_physical[VK_CONTROL] & 0x80)
        keys |= MK_CONTROL;
    return keys;
}

} // namespace

POINT g_cursorPosition{};

void RoutePointerLeft(int screenX, int screenY) {
    std::lock_guard lock(g_lock);
    g_cursorPosition = {screenX, screenY};
}

// The visible, enabled top-level window owned by this one, the last made where there are several
// (with the lock held).
Window* EnabledOwnedWindow(const Window* owner) {
    HWND handle = nullptr;
    g_windows.ForEach([&](std::uintptr_t, const Window& w) {
        if (w.Parent == nullptr && w.Owner == owner->Handle && (w.Style & WS_VISIBLE) != 0 && !w.Disabled())
            handle = w.Handle;
    });
    Window* found = Find(handle);
    // A modal window over a modal window: the one in front.
    if (found != nullptr)
        if (Window* deeper = EnabledOwnedWindow(found); deeper != nullptr)
            return deeper;
    return found;
}

namespace {

// A disabled window hands the keys to the enabled window it owns, its modal one, which becomes
// the active window; false where it owns none shown (with the lock held).
bool ActivateModalOf(Window* top, ThreadInput& input) {
    Window* modal = EnabledOwnedWindow(top);
    if (modal == nullptr || modal->Native == 0)
        return false;
    input.Active = modal->Handle;
    g_foreground = modal->Handle;
    GetBackend().Focus(modal->Native);
    return true;
}

// Where the keys and the wheel the server sends a top-level window go: to the focus inside it,
// else to the window. A disabled window takes none, as on Windows: those sent to the owner of a
// modal box (before the box took the keyboard back) go to the box's focus (with the lock held).
Window* KeysTarget(Window* top, ThreadInput& input) {
    Window* modal = top->Disabled() ? EnabledOwnedWindow(top) : nullptr;
    Window* within = modal != nullptr ? modal : top;
    Window* focus = Find(input.Focus);
    return focus != nullptr && TopOf(focus) == within ? focus : within;
}

} // namespace

void RouteMouse(HWND topLevel, UINT message, int x, int y, int wheelDelta, DWORD eventTime) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    switch (message) {
    case WM_LBUTTONDOWN: g_physical[VK_LBUTTON] |= 0x80; break;
    case WM_LBUTTONUP: g_physical[VK_LBUTTON] &= 0x7F; break;
    case WM_RBUTTONDOWN: g_physical[VK_RBUTTON] |= 0x80; break;
    case WM_RBUTTONUP: g_physical[VK_RBUTTON] &= 0x7F; break;
    case WM_MBUTTONDOWN: g_physical[VK_MBUTTON] |= 0x80; break;
    case WM_MBUTTONUP: g_physical[VK_MBUTTON] &= 0x7F; break;
    default: break;
    }
    g_cursorPosition = {x + top->Rect.left, y + top->Rect.top};
    ThreadInput& input = InputOf(top->ThreadId);
    if (message == WM_MOUSEWHEEL) {
        Window* target = KeysTarget(top, input);
        const LPARAM screen = MAKELPARAM(x + top->Rect.left, y + top->Rect.top);
        PostTo(target, message, MAKEWPARAM(MouseKeys(), static_cast<WORD>(static_cast<short>(wheelDelta))), screen);
        return;
    }
    // A disabled window (the owner of a modal box or window) takes no clicks, nor do its children:
    // a press brings the enabled window it owns, the modal one, back to the front and the keys.
    if (top->Disabled() && Find(input.Capture) == nullptr) {
        if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)
            ActivateModalOf(top, input);
        return;
    }
    POINT point{x, y - top->MenuBar};
    if (Find(input.Capture) == nullptr && point.y < 0) {
        // On the menu bar: a press opens its item.
        if (message == WM_LBUTTONDOWN)
            PostTo(top, WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(x + top->Rect.left, y + top->Rect.top));
        return;
    }
    Window* target = MouseTarget(top, input, x, y, point);
    if (target == nullptr)
        return;
    // A second press soon after the first, at nearly the same place, is a double click
    // for windows whose class asks for them. Soon is by the times the presses were made (the
    // server's, where it gives them), not by when they are read: a slow paint between them does
    // not part them.
    static HWND lastWindow = nullptr;
    static UINT lastMessage = 0;
    static DWORD lastTime = 0;
    static bool lastFromServer = false;
    static POINT lastPoint{};
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    if (press) {
        const bool fromServer = eventTime != 0;
        const DWORD now = fromServer ? eventTime : Now();
        const bool twice = lastWindow == target->Handle && lastMessage == message && lastFromServer == fromServer &&
                           now - lastTime <= 500 && std::abs(point.x - lastPoint.x) <= 2 &&
                           std::abs(point.y - lastPoint.y) <= 2;
        if (twice && (target->ClassStyle & CS_DBLCLKS) != 0) {
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            lastWindow = nullptr;
        } else {
            lastWindow = target->Handle;
            lastMessage = message;
            lastTime = now;
            lastFromServer = fromServer;
            lastPoint = point;
        }
    }
    ZRSystem_Message m{Value(target->Handle), message, MouseKeys(), MAKELPARAM(point.x, point.y), Now()};
    g_mouseMade.push_back({m, top->Handle, x, y});
    while (g_mouseMade.size() > 256)
        g_mouseMade.pop_front();
    ZRSystem_PostMessage(target->Thread, &m);
}

void ToPointNow(MSG& msg) {
    if (msg.message < WM_MOUSEMOVE || msg.message > WM_MBUTTONDBLCLK)
        return;
    std::lock_guard lock(g_lock);
    auto it = std::find_if(g_mouseMade.begin(), g_mouseMade.end(), [&](const MouseMade& c) {
        return c.Message.Window == Value(msg.hwnd) && c.Message.Message == msg.message &&
               c.Message.WParam == msg.wParam && c.Message.LParam == msg.lParam && c.Message.Time == msg.time;
    });
    if (it == g_mouseMade.end())
        return; // posted by the program
    const MouseMade made = *it;
    g_mouseMade.erase(g_mouseMade.begin(), it + 1);
    Window* top = Find(made.Top);
    Window* from = Find(msg.hwnd);
    if (top == nullptr || from == nullptr)
        return;
    ThreadInput& input = InputOf(top->ThreadId);
    const bool captured = Find(input.Capture) != nullptr;
    // A window disabled since (under a box) keeps the message where it was routed; so does one
    // made for the capture over the menu bar, which the capture has let go of since.
    if (!captured && (top->Disabled() || made.Y < top->MenuBar))
        return;
    POINT point{};
    Window* target = MouseTarget(top, input, made.X, made.Y, point);
    if (target == nullptr || target == from || target->Thread != from->Thread)
        return;
    msg.hwnd = target->Handle;
    msg.lParam = MAKELPARAM(point.x, point.y);
    // A double click only for classes that ask for them.
    if (msg.message >= WM_LBUTTONDOWN && (msg.message - WM_LBUTTONDOWN) % 3 == 2 &&
        (target->ClassStyle & CS_DBLCLKS) == 0)
        msg.message -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
}

void RouteKey(HWND topLevel, std::uint32_t keycode, bool down, int serverModifiers) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr || g_xkb == nullptr)
        return;
    const std::vector<UINT> released =
        serverModifiers >= 0 ? ReleaseStaleModifiers(serverModifiers) : std::vector<UINT>();
    xkb_keymap* keymap = xkb_state_get_keymap(g_xkb);
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    xkb_keysym_t sym = count > 0 ? syms[0] : XKB_KEY_NoSymbol;
    // Keypad keys follow Num Lock (Shift reverses it), as their virtual keys and characters do:
    // digits with it on, moves with it off. The server's modifiers say whether it is on.
    const bool keypad = sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
    if (keypad) {
        const xkb_mod_index_t num = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
        bool numLock = xkb_state_mod_name_is_active(g_xkb, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED) > 0;
        if (serverModifiers >= 0 && num != XKB_MOD_INVALID && num < 8)
            numLock = (serverModifiers & (1 << num)) != 0;
        const bool shift = (g_physical[VK_SHIFT] & 0x80) != 0;
        const xkb_keysym_t* shifted = nullptr;
        if (numLock != shift && xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 1, &shifted) > 0)
            sym = shifted[0];
    }
    const UINT vk = sym != XKB_KEY_NoSymbol ? VirtualKeyFromKeysym(sym) : 0;
    std::u16string text;
    if (down) {
        char utf8[64] = {};
        if (keypad)
            xkb_keysym_to_utf8(sym, utf8, sizeof utf8);
        else
            xkb_state_key_get_utf8(g_xkb, keycode, utf8, sizeof utf8);
        text = ToUtf16(utf8);
    }
    xkb_state_update_key(g_xkb, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (keycode < 256) {
        g_heldKeys[keycode] = down ? vk : 0;
        g_heldByServer[keycode] = down && serverModifiers >= 0;
    }
    const bool wasDown = vk != 0 && (g_physical[vk] & 0x80) != 0;
    if (vk != 0)
        g_physical[vk] = down ? 0x80 : 0;
    bool altNotAlone = false;
    if (vk == VK_MENU && (!down || !wasDown)) {
        altNotAlone = !down && g_altShared;
        g_altShared = false;
    }
    const bool alt = (g_physical[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && !down && wasDown);
    const bool control = (g_physical[VK_CONTROL] & 0x80) != 0;
    const UINT scan = ScanCodeOfKeycode(keycode);
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if ((scan & 0x100) != 0)
        lParam |= 1L << 24;
    if (alt)
        lParam |= 1L << 29;
    if (!down)
        lParam |= (1L << 30) | (1L << 31);
    else if (wasDown)
        lParam |= 1L << 30;
    const UINT message =
        (alt && !control) || vk == VK_F1 + 9 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    ThreadInput& input = InputOf(top->ThreadId);
    Window* target = KeysTarget(top, input);
    if (vk == 0 && text.empty())
        return;
    const DWORD time = Now();
    if (!text.empty()) {
        g_typed.push_back({target->Handle, time, scan & 0xFF, text});
        while (g_typed.size() > 64)
            g_typed.pop_front();
    }
    ZRSystem_Message m{Value(target->Handle), message, vk, lParam, time};
    g_keysTyped.push_back(m);
    while (g_keysTyped.size() > 256)
        g_keysTyped.pop_front();
    if (!released.empty() || altNotAlone) {
        g_keyNotes.push_back({m, released, altNotAlone});
        while (g_keyNotes.size() > 64)
            g_keyNotes.pop_front();
    }
    ZRSystem_PostMessage(target->Thread, &m);
}

void NoteKeyRead(const MSG& msg) {
    if ((msg.message < WM_KEYDOWN || msg.message > WM_SYSKEYUP) && msg.message != WM_NULL)
        return;
    std::lock_guard lock(g_lock);
    auto it = std::find_if(g_keyNotes.begin(), g_keyNotes.end(), [&](const KeyNote& entry) {
        const ZRSystem_Message& m = entry.Key;
        return m.Window == Value(msg.hwnd) && m.Message == msg.message && m.WParam == msg.wParam &&
               m.LParam == msg.lParam && m.Time == msg.time;
    });
    if (it == g_keyNotes.end())
        return;
    for (UINT key : it->LetGo)
        t_keys[key] &= static_cast<BYTE>(~0x80);
    if (it->AltNotAlone)
        BreakAltAlone();
    g_keyNotes.erase(g_keyNotes.begin(), it + 1);
}

void RouteKeysHeld(HWND topLevel, const std::bitset<256>& down, const std::bitset<256>& pending) {
    std::lock_guard lock(g_lock);
    if (g_xkb == nullptr)
        return;
    std::vector<UINT> released;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const UINT vk = g_heldKeys[code];
        if (vk == 0 || !g_heldByServer[code] || down[code] || pending[code])
            continue;
        xkb_state_update_key(g_xkb, code, XKB_KEY_UP);
        g_heldKeys[code] = 0;
        released.push_back(vk);
    }
    if (released.empty())
        return;
    // A virtual key goes up once no key code of it is held (both Alts are VK_MENU).
    for (UINT vk : released)
        if (std::find(std::begin(g_heldKeys), std::end(g_heldKeys), vk) == std::end(g_heldKeys))
            g_physical[vk] = 0;
    const bool alt = (g_physical[VK_MENU] & 0x80) == 0 &&
                     std::find(released.begin(), released.end(), static_cast<UINT>(VK_MENU)) != released.end();
    if (alt)
        g_altShared = false;
    // The reading thread lets go of them once it has read what came before: a message of nothing
    // behind those keys carries the note.
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    static std::uint32_t s_marks = 0;
    ZRSystem_Message m{Value(top->Handle), WM_NULL, 0, static_cast<LPARAM>(++s_marks), Now()};
    std::vector<UINT> letGo;
    for (UINT vk : released)
        if ((g_physical[vk] & 0x80) == 0)
            letGo.push_back(vk);
    g_keyNotes.push_back({m, letGo, alt});
    while (g_keyNotes.size() > 64)
        g_keyNotes.pop_front();
    ZRSystem_PostMessage(top->Thread, &m);
}

void RouteKeysGrabbed() {
    std::lock_guard lock(g_lock);
    if ((g_physical[VK_MENU] & 0x80) != 0)
        g_altShared = true;
}

// A frame's close goes into the queue behind the input read before it; whether the window takes
// it is settled when it is read (FrameCloseNow), after the keys ahead of it: an Enter that closed
// a box and enabled its owner comes first.
void RouteClose(HWND topLevel) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    ZRSystem_Message m{Value(top->Handle), WM_CLOSE, 0, 0, Now()};
    g_frameCloses.push_back(m);
    while (g_frameCloses.size() > 64)
        g_frameCloses.pop_front();
    ZRSystem_PostMessage(top->Thread, &m);
}

// A disabled window (the owner of a modal box) takes no close from its frame, as on Windows:
// closing it would destroy the window the box's caller still runs in.
void FrameCloseNow(MSG& msg) {
    if (msg.message != WM_CLOSE)
        return;
    std::lock_guard lock(g_lock);
    auto it = std::find_if(g_frameCloses.begin(), g_frameCloses.end(), [&](const ZRSystem_Message& m) {
        return m.Window == Value(msg.hwnd) && m.WParam == msg.wParam && m.LParam == msg.lParam && m.Time == msg.time;
    });
    if (it == g_frameCloses.end())
        return; // posted by the program
    g_frameCloses.erase(g_frameCloses.begin(), it + 1);
    if (Window* top = Find(msg.hwnd); top == nullptr || top->Disabled())
        msg.message = WM_NULL;
}

void RouteFocusLost(HWND topLevel, bool unclaimed) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    ThreadInput& input = InputOf(top->ThreadId);
    if (!unclaimed) {
        if (Window* capture = Find(input.Capture); capture != nullptr)
            PostTo(capture, WM_CANCELMODE, 0, 0);
        return;
    }
    // No program took the keys (a manager's late fallback after a box closed): the window this
    // layer counts active, or the modal box over it, asks for them again.
    Window* active = Find(input.Active);
    if (active == nullptr)
        active = top;
    if (active->Disabled()) {
        ActivateModalOf(active, input);
        return;
    }
    if (active->Native != 0 && (active->Style & WS_VISIBLE) != 0 && (active->Style & WS_MINIMIZE) == 0)
        GetBackend().Focus(active->Native);
}

void RouteFocusGained(HWND topLevel) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    ThreadInput& input = InputOf(top->ThreadId);
    // The owner of a modal box, given the keys by the manager, hands them to the box.
    if (top->Disabled()) {
        ActivateModalOf(top, input);
        return;
    }
    // The focus this layer gave (SetFocus) comes back from the server: nothing changes.
    Window* focus = Find(input.Focus);
    if (input.Active == top->Handle && focus != nullptr && TopOf(focus) == top)
        return;
    const HWND previous = Find(input.Active) != nullptr ? input.Active : nullptr;
    input.Active = top->Handle;
    g_foreground = top->Handle;
    PostTo(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

void RouteConfigure(HWND topLevel, const RECT& rect) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    const bool sized = rect.right - rect.left != top->Rect.right - top->Rect.left ||
                       rect.bottom - rect.top != top->Rect.bottom - top->Rect.top;
    const bool moved = rect.left != top->Rect.left || rect.top != top->Rect.top;
    top->Rect = rect;
    if (sized) {
        MeasureMenuBar(top);
        MakeSurface(top);
        InvalidateLocked(top, nullptr, true);
        const RECT client = ClientRect(*top);
        PostTo(top, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    if (moved)
        PostTo(top, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
}

void RouteExpose(HWND topLevel, const RECT& rect) {
    std::lock_guard lock(g_lock);
    if (Window* top = Find(topLevel))
        Present(top, rect);
}

} // namespace Outside::User

using namespace Outside::User;
using Outside::ToUtf16;

extern "C" {

BOOL TranslateMessage(const MSG* message) {
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    std::u16string text;
    {
        std::lock_guard lock(g_lock);
        const UINT scan = static_cast<UINT>((message->lParam >> 16) & 0xFF);
        for (auto it = g_typed.begin(); it != g_typed.end(); ++it)
            if (it->Window == message->hwnd && it->Time == message->time && it->Scan == scan) {
                text = it->Text;
                g_typed.erase(g_typed.begin(), it + 1);
                break;
            }
    }
    const UINT charMessage = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    std::lock_guard lock(g_lock);
    Window* w = Find(message->hwnd);
    if (w == nullptr)
        return FALSE;
    // Ahead of the queue, last unit first: the characters come right after their key.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        ZRSystem_Message m{Value(message->hwnd), charMessage, *it, message->lParam, message->time};
        ZRSystem_PostMessageAhead(w->Thread, &m);
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    HWND top;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        Window* t = TopOf(w);
        if (t == nullptr)
            return FALSE;
        top = t->Handle;
        g_foreground = top;
        InputOf(t->ThreadId).Active = top;
        if (t->Native != 0 && (t->Style & WS_VISIBLE) != 0)
            GetBackend().Focus(t->Native);
    }
    HWND focus = GetFocus();
    if (focus == nullptr || (focus != top && !IsChild(top, focus)))
        SetFocus(top);
    return TRUE;
}

HWND GetForegroundWindow(void) {
    std::lock_guard lock(g_lock);
    return Find(g_foreground) != nullptr ? g_foreground : nullptr;
}

HWND SetFocus(HWND window) {
    HWND previous;
    {
        std::lock_guard lock(g_lock);
        ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
        previous = Find(input.Focus) != nullptr ? input.Focus : nullptr;
        if (window != nullptr) {
            Window* w = Find(window);
            // A window takes no focus while it or a window it lies in is disabled (as under a
            // modal box): the box keeps the keyboard.
            bool disabled = false;
            for (Window* a = w; a != nullptr && !disabled; a = a->Parent != nullptr ? Find(a->Parent) : nullptr)
                disabled = a->Disabled();
            if (w == nullptr || !OwnedHere(w) || disabled) {
                errno = w == nullptr ? EBADF : EPERM;
                return nullptr;
            }
        }
        // The focus given to a window of another top-level window activates that one, and
        // with it the keyboard (a window manager may have handed it elsewhere meanwhile). The
        // active window asks again where no program's window holds the keys.
        if (Window* top = window != nullptr ? TopOf(Find(window)) : nullptr;
            top != nullptr && top->Native != 0 && (top->Style & WS_VISIBLE) != 0 &&
            (top->Handle != input.Active || GetBackend().KeyboardFrom(top->Native) == Backend::Keyboard::Nobody)) {
            input.Active = top->Handle;
            g_foreground = top->Handle;
            GetBackend().Focus(top->Native);
        }
        if (previous == window)
            return previous;
        input.Focus = window;
    }
    if (previous != nullptr)
        CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr)
        CallProcedure(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus(void) {
    std::lock_guard lock(g_lock);
    const ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
    return Find(input.Focus) != nullptr ? input.Focus : nullptr;
}

HWND SetCapture(HWND window) {
    HWND previous;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || !OwnedHere(w))
            return nullptr;
        ThreadInput& input = InputOf(w->ThreadId);
        previous = Find(input.Capture) != nullptr ? input.Capture : nullptr;
        input.Capture = window;
    }
    if (previous != nullptr && previous != window)
        CallProcedure(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture(void) {
    HWND previous;
    {
        std::lock_guard lock(g_lock);
        ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
        previous = Find(input.Capture) != nullptr ? input.Capture : nullptr;
        input.Capture = nullptr;
    }
    if (previous != nullptr)
        CallProcedure(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture(void) {
    std::lock_guard lock(g_lock);
    const ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
    return Find(input.Capture) != nullptr ? input.Capture : nullptr;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    const BYTE state = t_keys[virtualKey];
    return static_cast<SHORT>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 1));
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    std::lock_guard lock(g_lock);
    return static_cast<SHORT>((g_physical[virtualKey] & 0x80) != 0 ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state) {
    if (state == nullptr)
        return FALSE;
    std::memcpy(state, t_keys, 256);
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state) {
    if (state == nullptr)
        return FALSE;
    std::memcpy(t_keys, state, 256);
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance != nullptr || !IS_INTRESOURCE(name) || name == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (instance != nullptr)
        return ZRResources_LoadIcon(instance, name);
    if (!IS_INTRESOURCE(name) || name == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HICON>(const_cast<LPWSTR>(name));
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT) {
    if (instance == nullptr || name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (type == IMAGE_ICON)
        return ZRResources_LoadIconOfSize(instance, name, std::max(cx, cy) > 0 ? std::max(cx, cy) : 32);
    if (type == IMAGE_BITMAP)
        return LoadBitmapW(instance, name);
    errno = EINVAL;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_lock);
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    if (Window* active = Find(InputOf(ZRSystem_GetCurrentThreadId()).Active); active != nullptr && active->Native != 0)
        GetBackend().SetCursor(active->Native, static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor)));
    return previous;
}

HCURSOR GetCursor(void) {
    std::lock_guard lock(g_lock);
    return g_cursor;
}

} // extern "C"
