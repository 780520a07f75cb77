/*
 * Defines the state that the window functions share, and the helpers that walk the window tree,
 * convert coordinates and reach the back end. GetBackend sets up the display connection, the
 * keyboard state and the standard classes on its first call. Windows refer to each other by
 * handle, so each step up the tree goes through Find, and a walk ends when a handle no longer
 * resolves. The helpers that take a Window pointer rely on the caller holding g_lock, whereas
 * CallProcedure and TreeOf take it themselves and release it before going further.
 */
#include "WindowState.h"

#include "StandardControls.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Outside::User {

namespace {
// Lives until the process ends: closing the display at exit would race the server going away.
Backend* g_backend = nullptr;
std::once_flag g_backendOnce;
} // namespace

std::atomic<int> g_invalidWindows{0};
// The union's empty destructor leaves Value alive at exit, and the reference beside it lets other
// code use a plain name. The other Lasting pairs below work alike.
Lasting<WindowLock> g_lockState;
WindowLock& g_lock = g_lockState.Value;
Lasting<HandleTable<Window>> g_windowsState;
HandleTable<Window>& g_windows = g_windowsState.Value;
Lasting<std::map<std::u16string, WindowClass>> g_classesState;
std::map<std::u16string, WindowClass>& g_classes = g_classesState.Value;
// 0xC000 is where the platform's range for registered messages begins, so these numbers stay clear
// of system and application messages.
ATOM g_nextAtom = 0xC000;
Lasting<std::map<std::u16string, UINT>> g_messagesState;
std::map<std::u16string, UINT>& g_messages = g_messagesState.Value;
Lasting<std::unordered_map<std::uint32_t, ThreadInput>> g_inputState;
std::unordered_map<std::uint32_t, ThreadInput>& g_input = g_inputState.Value;
std::atomic<unsigned> g_dpiOverride{0};
HWND g_foreground = nullptr;
HCURSOR g_cursor = nullptr;
// The one keyboard and mouse of the machine.
xkb_state* g_xkb = nullptr;
BYTE g_physical[256] = {};
Lasting<std::deque<TypedText>> g_typedState;
std::deque<TypedText>& g_typed = g_typedState.Value;
Lasting<std::deque<ZRSystem_Message>> g_keysTypedState;
std::deque<ZRSystem_Message>& g_keysTyped = g_keysTypedState.Value;
Lasting<std::deque<MouseMade>> g_mouseMadeState;
std::deque<MouseMade>& g_mouseMade = g_mouseMadeState.Value;
thread_local BYTE t_keys[256] = {};
thread_local std::vector<Timer> t_timers;
thread_local UINT_PTR t_nextTimerId = 1;
thread_local DPI_AWARENESS_CONTEXT t_awareness = DPI_AWARENESS_CONTEXT_UNAWARE;

Backend& GetBackend() {
    // Concurrent first callers wait here until the setup is done. Code run inside must not call
    // GetBackend, since re-entering the same once_flag would deadlock.
    std::call_once(g_backendOnce, [] {
        const char* wanted = std::getenv("ZR_WINDOW_BACKEND");
        std::unique_ptr<Backend> backend;
        // Only the exact value "offscreen" skips X11. Any other value, or none, tries X11 first
        // and falls back to the offscreen back end when that yields null.
        if (wanted == nullptr || std::strcmp(wanted, "offscreen") != 0)
            backend = CreateX11Backend();
        if (backend == nullptr)
            backend = CreateOffscreenBackend();
        g_backend = backend.release();
        if (xkb_keymap* keymap = g_backend->Keymap())
            g_xkb = xkb_state_new(keymap);
        std::lock_guard lock(g_lock);
        RegisterStandardClasses();
    });
    return *g_backend;
}

std::uintptr_t Value(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }
// The pointer holds only while g_lock is held, because DestroyWindow on another thread can remove
// the entry.
Window* Find(HWND window) { return g_windows.Find(Value(window)); }

// Cut to 32 bits, the count wraps about every 49.7 days, so compare times by unsigned difference.
DWORD Now() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that don't meet give an inverted result, such as left 20 and right 10, which is
    // normalised to all zeros.
    if (r.right <= r.left || r.bottom <= r.top)
        r = {0, 0, 0, 0};
    return r;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Union(const RECT& a, const RECT& b) {
    // An empty side is left out, or a zero rectangle would pull the result to the origin:
    // {5,5,9,9} with {0,0,0,0} must stay {5,5,9,9}.
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The menu bar of a top-level window sits above its client area.
RECT ClientRect(const Window& w) {
    return {0, 0, w.Rect.right - w.Rect.left, std::max<LONG>(0, w.Rect.bottom - w.Rect.top - w.MenuBar)};
}

// Under the lock.
Window* TopOf(Window* w) {
    while (w != nullptr && w->Parent != nullptr)
        w = Find(w->Parent);
    return w;
}

// Client origin of a window inside its top-level window's surface.
POINT OriginInTop(const Window* w) {
    // Sums positions up to, but not including, the top-level window, whose Rect is in screen
    // coordinates. A child at (10,20) inside one at (5,5) under a 25-high bar gives (15,50).
    POINT origin{0, 0};
    while (w != nullptr && w->Parent != nullptr) {
        origin.x += w->Rect.left;
        origin.y += w->Rect.top;
        w = Find(w->Parent);
    }
    if (w != nullptr)
        origin.y += w->MenuBar;
    return origin;
}

POINT OriginOnScreen(const Window* w) {
    POINT origin = OriginInTop(w);
    if (const Window* top = TopOf(const_cast<Window*>(w))) {
        origin.x += top->Rect.left;
        origin.y += top->Rect.top;
    }
    return origin;
}

// The part of the surface a window may draw on: its client area inside every ancestor's.
RECT ClipInTop(const Window* w) {
    const POINT origin = OriginInTop(w);
    const RECT client = ClientRect(*w);
    RECT clip{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    for (const Window* a = w->Parent ? Find(w->Parent) : nullptr; a != nullptr;
         a = a->Parent ? Find(a->Parent) : nullptr) {
        const POINT o = OriginInTop(a);
        const RECT c = ClientRect(*a);
        clip = Intersect(clip, {o.x, o.y, o.x + c.right, o.y + c.bottom});
    }
    return clip;
}

bool VisibleChain(const Window* w) {
    for (; w != nullptr; w = w->Parent ? Find(w->Parent) : nullptr)
        if ((w->Style & WS_VISIBLE) == 0)
            return false;
    return true;
}

bool IsDescendant(HWND ancestor, HWND window) {
    for (Window* w = Find(window); w != nullptr && w->Parent != nullptr; w = Find(w->Parent))
        if (w->Parent == ancestor)
            return true;
    return false;
}
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The menu bar follows the new DPI before the window hears of it.
    if (message == WM_DPICHANGED)
        RemeasureMenuBar(window);
    WNDPROC procedure;
    {
        // The procedure is copied out and called after this lock is released, since it may destroy
        // the window or send further messages. A window already gone answers 0.
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return 0;
        procedure = w->Procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// The first use for a thread adds an empty entry, so even a read can change the map and needs
// g_lock.
ThreadInput& InputOf(std::uint32_t threadId) { return g_input[threadId]; }

bool OwnedHere(const Window* w) { return w != nullptr && w->ThreadId == ZRSystem_GetCurrentThreadId(); }
void DrainInput(void*) {
    Backend& backend = GetBackend();
    backend.Pump();
    if (backend.Descriptor() < 0) // the connection is gone: stop watching it
        ZRSystem_SetInputHandler(-1, nullptr, nullptr);
}

int InputQueued(void*) { return GetBackend().EventsQueued() ? 1 : 0; }

// The thread reads the back end's events in its message waits.
void AttachInput() {
    WatchWindowWork();
    Backend& backend = GetBackend();
    if (backend.Descriptor() >= 0)
        ZRSystem_SetInputHandlerWithPending(backend.Descriptor(), &DrainInput, &InputQueued, nullptr);
}

// Parents precede their children in the list, which DestroyWindow relies on. The given handle is
// listed even if its window is gone, so callers must check it.
void TreeOf(HWND window, std::vector<HWND>& order) {
    order.push_back(window);
    std::vector<HWND> children;
    {
        std::lock_guard lock(g_lock);
        if (Window* w = Find(window))
            children = w->Children;
    }
    for (HWND child : children)
        TreeOf(child, order);
}
void PostTo(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    ZRSystem_Message m{Value(w->Handle), message, wParam, lParam, Now()};
    ZRSystem_PostMessage(w->Thread, &m);
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

// Error codes here are errno values such as ENOENT, kept per thread; a C library call in between
// may overwrite them.
DWORD GetLastError(void) { return static_cast<DWORD>(errno); }
void SetLastError(DWORD code) { errno = static_cast<int>(code); }

} // extern "C"
