#pragma once

// State shared by the window-system sources: windows, classes, per-thread input and
// timers, and the helpers that read them. Everything here is internal to the library.

#include "Backend.h"

#include <Outside/Gdi/HandleTable.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/System/ThreadContext.h>

#include <Core/AdaptiveMutex.h>

#include <cairo.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct xkb_state;

namespace Outside::User {

// State that stands to the process's end, as the GDI's tables do: a thread still in the window
// layer while the process exits (during or after this library's static destruction: a worker
// waiting for its timers, leaked by its owner) finds it whole. Never destroyed; what it holds
// goes with the process.
template <typename T>
union Lasting {
    T Value;
    constexpr Lasting() : Value() {}
    ~Lasting() {}
};

using Clock = std::chrono::steady_clock;

std::u16string Lower(std::u16string_view text);
// Key of a class or property name: lower case, or "#<atom>" for an integer resource.
std::u16string ClassKey(LPCWSTR name);

// Windows waiting for WM_PAINT, so that message reads need not look for them otherwise.
extern std::atomic<int> g_invalidWindows;

struct WindowClass {
    std::u16string Name;
    WNDCLASSEXW Class{};
    ATOM Atom = 0;
};

struct Window {
    HWND Handle = nullptr;
    ZRSystem_Thread* Thread = nullptr; // a counted reference
    std::uint32_t ThreadId = 0;
    WNDPROC Procedure = nullptr;
    HBRUSH Background = nullptr;
    std::u16string ClassName;
    UINT ClassStyle = 0;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    HWND Parent = nullptr;
    HWND Owner = nullptr;
    std::vector<HWND> Children; // bottom to top
    RECT Rect{};                // in the parent's client area (screen for top-level windows)
    std::u16string Text;
    LONG_PTR Id = 0;
    LONG_PTR UserData = 0;
    HINSTANCE Instance = nullptr;
    std::map<std::u16string, HANDLE> Properties;
    std::vector<unsigned char> Extra; // the class's window bytes (cbWndExtra)
    std::u16string Theme;             // from SetWindowTheme
    bool Themed = false;              // SetWindowTheme named one (an empty name is the classic look)
    bool Invalid = false;
    bool Erase = false;
    RECT Update{};
    DPI_AWARENESS_CONTEXT Awareness = DPI_AWARENESS_CONTEXT_UNAWARE;
    BYTE Alpha = 255;
    // The last frame a swap chain presented in the window (its client area, top-left), put
    // back whenever the window paints; `FrameOwner` names the swap chain. The pixels are the
    // window's copy, or the owner's own (`FrameLent`) while it keeps them unchanged.
    std::vector<unsigned char> Frame; // 32-bit BGRX rows, top-down
    const unsigned char* FrameLent = nullptr;
    int FrameWidth = 0;
    int FrameHeight = 0;
    const void* FrameOwner = nullptr;
    const unsigned char* FramePixels() const { return FrameLent != nullptr ? FrameLent : Frame.data(); }
    bool Disabled() const { return (Style & WS_DISABLED) != 0; }
    // Top-level windows only.
    unsigned long Native = 0;
    cairo_surface_t* Surface = nullptr;
    HICON SmallIcon = nullptr; // from WM_SETICON, not owned
    HICON BigIcon = nullptr;
    HICON ClassIcon = nullptr; // the class's, shown while WM_SETICON has set none
    HICON ClassSmallIcon = nullptr;
    HMENU Menu = nullptr; // the menu bar's menu (SetMenu); destroyed with the window
    int MenuBar = 0;      // the bar's height above the client area, 0 without a bar

    ~Window() {
        if (Invalid)
            g_invalidWindows.fetch_sub(1);
        if (Surface != nullptr)
            cairo_surface_destroy(Surface);
        ZRSystem_ThreadRelease(Thread);
    }
};

struct ThreadInput {
    HWND Focus = nullptr;
    HWND Capture = nullptr;
    HWND Active = nullptr;
};

struct TypedText {
    HWND Window;
    DWORD Time;
    UINT Scan;
    std::u16string Text;
};

// The window lock: recursive (window operations nest), and spinning a little before it
// sleeps, since the posting and the receiving thread hold it a few instructions long.
class WindowLock {
public:
    void lock() noexcept {
        const pthread_t self = pthread_self();
        if (pthread_equal(m_owner.load(std::memory_order_relaxed), self)) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    void unlock() noexcept {
        if (--m_depth == 0) {
            m_owner.store(pthread_t{}, std::memory_order_relaxed);
            m_mutex.unlock();
        }
    }

private:
    Core::AdaptiveMutex m_mutex;
    std::atomic<pthread_t> m_owner{};
    int m_depth = 0; // touched by the owner only
};

extern WindowLock& g_lock;
extern HandleTable<Window>& g_windows;
// The last mouse position on the screen (guarded by g_lock).
extern POINT g_cursorPosition;
extern std::map<std::u16string, WindowClass>& g_classes;
// Registered message numbers by name (lower case); numbers come from g_nextAtom.
extern std::map<std::u16string, UINT>& g_messages;
extern ATOM g_nextAtom;
extern std::unordered_map<std::uint32_t, ThreadInput>& g_input;
extern std::atomic<unsigned> g_dpiOverride;
extern HWND g_foreground;
extern HCURSOR g_cursor;
// The one keyboard and mouse of the machine.
extern xkb_state* g_xkb;
extern BYTE g_physical[256];
extern std::deque<TypedText>& g_typed;
// Key messages of the keyboard waiting in queues, to find their target when read.
extern std::deque<ZRSystem_Message>& g_keysTyped;
// Moves and buttons of the mouse waiting in queues, with the top-level window and the point of
// its client area they were made at, to find their target when read.
struct MouseMade {
    ZRSystem_Message Message;
    HWND Top;
    int X, Y;
};
extern std::deque<MouseMade>& g_mouseMade;

struct Timer {
    HWND Window;
    UINT_PTR Id;
    UINT Period;
    TIMERPROC Procedure;
    Clock::time_point Due;
};

extern thread_local BYTE t_keys[256];
extern thread_local std::vector<Timer> t_timers;
extern thread_local UINT_PTR t_nextTimerId;
extern thread_local DPI_AWARENESS_CONTEXT t_awareness;

Backend& GetBackend();

std::uintptr_t Value(HWND window);
Window* Find(HWND window);
DWORD Now();

RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
RECT Union(const RECT& a, const RECT& b);
RECT ClientRect(const Window& w);

// Under the lock.
Window* TopOf(Window* w);
// The visible, enabled top-level window the window owns, its modal one (the one in front where
// there are several), or null (with the lock held).
Window* EnabledOwnedWindow(const Window* owner);
// Client origin of a window inside its top-level window's surface.
POINT OriginInTop(const Window* w);
POINT OriginOnScreen(const Window* w);
// The part of the surface a window may draw on: its client area inside every ancestor's.
RECT ClipInTop(const Window* w);
bool VisibleChain(const Window* w);
// Draws a top-level window's menu bar into its surface and shows it (under the lock).
void PaintMenuBar(Window* w);
// The height of one row of a menu bar at a DPI.
int MenuBarHeight(UINT dpi);
// Lays a top-level window's menu bar out again for the window's width and DPI, in as many
// rows as its items take (under the lock): true when the bar's height, and so the client
// area, changed.
bool MeasureMenuBar(Window* w);
// The same for a window's bar after its DPI or its items changed, with the bar drawn again
// and WM_SIZE sent when the client area changed.
void RemeasureMenuBar(HWND window);
// The menu bar's keyboard entry: Alt or F10 alone (0) selects its first item, Alt with a
// letter opens the item of that mnemonic; nothing for a window without a bar.
void KeyMenu(HWND window, char16_t letter);
// A press on the menu bar at a screen point opens the item under it.
void MenuBarPressed(HWND window, POINT screen);
bool IsDescendant(HWND ancestor, HWND window);
// A key message read from the queue: the thread's own key state lets go of the modifiers the
// server let go of before that key (their key-up went to a window already gone), and an Alt
// released after a key a grab took is no Alt alone.
void NoteKeyRead(const MSG& msg);
// A close from the window manager, read: a window disabled by then (under a modal box) or gone
// takes none, and the message becomes WM_NULL.
void FrameCloseNow(MSG& msg);
// The Alt this thread holds is not alone: a key went down since.
void BreakAltAlone();

// Marks a rectangle of a window (client coordinates; null for all of it) and of the
// children it covers for painting: children draw into the same surface.
void InvalidateLocked(Window* w, const RECT* rect, bool erase);
// The same, the children left alone when `children` is false.
void InvalidateTree(Window* w, const RECT* rect, bool erase, bool children);
// Under the lock.
void SetInvalid(Window& w, bool invalid);
void InvalidateInParent(Window* w);
void Present(Window* w, const RECT& surfaceRect);
// Draws the window's kept frame over a rectangle of the top-level surface, leaving out its
// visible children.
void PutBackFrame(Window* w, const RECT& surfaceRect);
// Draws the pictures waiting in a batch for the windows of a top-level window (under g_lock).
void SettlePictures(Window* top);
void MakeSurface(Window* w);

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ThreadInput& InputOf(std::uint32_t threadId);
bool OwnedHere(const Window* w);
// The window and its descendants, depth first; takes the lock itself.
void TreeOf(HWND window, std::vector<HWND>& order);
void PostTo(Window* w, UINT message, WPARAM wParam, LPARAM lParam);

// The thread reads the back end's events in its message waits.
void AttachInput();
// Milliseconds to the next timer of the thread, capped by `limit`.
DWORD UntilNextTimer(DWORD limit);
// Message loops of the thread that wait with ZRSYSTEM_WAIT_WINDOWWORK (an event loop that
// pumps messages) wake for its timers and windows to paint, not only for input.
void WatchWindowWork();

} // namespace Outside::User
