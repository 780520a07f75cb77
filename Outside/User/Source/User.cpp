/*
 * Implements Win32-style windows over a back end and cairo surfaces: classes, a window table,
 * message queues, timers, focus, capture and painting. Back-end events enter through the Route
 * functions, which post to the thread of the target window; that thread fetches them through
 * PeekOnce, and DispatchMessageW calls the window procedure. A top-level window owns a surface its
 * descendants draw into: invalidation records areas, PeekOnce turns them into WM_PAINT, and
 * BeginPaint and EndPaint clip the drawing and present it. One recursive lock, g_lock, guards the
 * shared tables. Functions copy what they need under it and release it before running a window
 * procedure, and pointers from Find must not outlive it.
 */
#include "Backend.h"

#include <Outside/Gdi/HandleTable.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/System/ThreadContext.h>

#include <Core/AdaptiveMutex.h>

#include <cairo.h>
#include <pthread.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace Outside::User {
namespace {

using Clock = std::chrono::steady_clock;

// Folds A to Z and leaves other characters alone, so names that differ in the case of an accented
// letter stay different.
std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// Builds the key for class lookups, and for window property names too, so both ignore the case of
// A to Z. An integer name becomes a number sign and its decimal value, 5 giving #5, and null an
// empty key.
std::u16string ClassKey(LPCWSTR name) {
    if (name == nullptr)
        return {};
    if (IS_INTRESOURCE(name))
        return u"#" + ToUtf16(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    return Lower(std::u16string_view(name, Utf16Length(name)));
}

// Windows waiting for WM_PAINT, so that message reads need not look for them otherwise.
std::atomic<int> g_invalidWindows{0};

// RegisterClassExW points Class.lpszClassName at Name, so an entry must not move; std::map leaves
// its elements in place.
struct WindowClass {
    std::u16string Name;
    WNDCLASSEXW Class{};
    ATOM Atom = 0;
};

// A top-level window has a Surface and usually a Native window; a child has neither and draws into
// the surface of the window at the top of its Parent chain. Parent is set for children and Owner
// for top-level windows. The fields are read and changed under g_lock.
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
    // Changed through SetInvalid, which keeps g_invalidWindows in step; setting it directly would
    // make the count drift.
    bool Invalid = false;
    bool Erase = false;
    // In client coordinates, and meaningful only while Invalid is set.
    RECT Update{};
    DPI_AWARENESS_CONTEXT Awareness = DPI_AWARENESS_CONTEXT_UNAWARE;
    BYTE Alpha = 255;
    bool Disabled() const { return (Style & WS_DISABLED) != 0; }
    // Top-level windows only.
    unsigned long Native = 0;
    cairo_surface_t* Surface = nullptr;

    // An invalid window has to leave the count as it goes, or PeekOnce would keep searching for a
    // window to paint. The surface and the thread reference end here as well.
    ~Window() {
        if (Invalid)
            g_invalidWindows.fetch_sub(1);
        if (Surface != nullptr)
            cairo_surface_destroy(Surface);
        ZRSystem_ThreadRelease(Thread);
    }
};

// Holds handles, not pointers. A window can vanish while it is named here, so readers check the
// handle with Find before they trust it.
struct ThreadInput {
    HWND Focus = nullptr;
    HWND Capture = nullptr;
    HWND Active = nullptr;
};

// The text a key press produced, kept from RouteKey until TranslateMessage asks for it. Window,
// time and scan code together identify the press.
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
        // The owner can be read without the mutex: a thread stores its own id only while it holds
        // the lock and clears it before letting go. Whatever another thread has stored, it cannot
        // look like this thread's id.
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
            // Cleared before the mutex is released. Done afterwards, it could wipe out the id of
            // the next owner, whose nested lock would then wait for itself.
            m_owner.store(pthread_t{}, std::memory_order_relaxed);
            m_mutex.unlock();
        }
    }

private:
    Core::AdaptiveMutex m_mutex;
    std::atomic<pthread_t> m_owner{};
    int m_depth = 0; // touched by the owner only
};
WindowLock g_lock;
HandleTable<Window> g_windows;
std::map<std::u16string, WindowClass> g_classes;
ATOM g_nextAtom = 0xC000;
std::unordered_map<std::uint32_t, ThreadInput> g_input;
// Lives until the process ends: closing the display at exit would race the server going away.
Backend* g_backend = nullptr;
std::once_flag g_backendOnce;
// Zero means no override, and the back end's DPI is used.
std::atomic<unsigned> g_dpiOverride{0};
HWND g_foreground = nullptr;
HCURSOR g_cursor = nullptr;
// The one keyboard and mouse of the machine.
xkb_state* g_xkb = nullptr;
// The high bit is set while a key or button is held, as the back end reports it. t_keys follows
// the messages a thread has already retrieved, so the two differ while input still waits in the
// queue.
BYTE g_physical[256] = {};
std::deque<TypedText> g_typed;
// Under the lock.
void SetInvalid(struct Window& w, bool invalid);

// Timers live in a list of the thread that set them, so they need no lock, and PeekOnce looks at
// its own thread's list alone. Due is on the steady clock, which changes to the system time do not
// disturb.
struct Timer {
    HWND Window;
    UINT_PTR Id;
    UINT Period;
    TIMERPROC Procedure;
    Clock::time_point Due;
};

thread_local BYTE t_keys[256] = {};
thread_local std::vector<Timer> t_timers;
thread_local UINT_PTR t_nextTimerId = 1;
// Copied into each window the thread creates; a later change leaves existing windows as they are.
thread_local DPI_AWARENESS_CONTEXT t_awareness = DPI_AWARENESS_CONTEXT_UNAWARE;

// Made once, by whichever thread comes first; others wait in call_once until it is ready. The X11
// back end is tried unless the environment asks for offscreen, which is also the fallback when X11
// yields nothing. Without a keymap g_xkb stays null, and RouteKey then ignores keys.
Backend& GetBackend() {
    std::call_once(g_backendOnce, [] {
        const char* wanted = std::getenv("ZR_WINDOW_BACKEND");
        std::unique_ptr<Backend> backend;
        if (wanted == nullptr || std::strcmp(wanted, "offscreen") != 0)
            backend = CreateX11Backend();
        if (backend == nullptr)
            backend = CreateOffscreenBackend();
        g_backend = backend.release();
        if (xkb_keymap* keymap = g_backend->Keymap())
            g_xkb = xkb_state_new(keymap);
    });
    return *g_backend;
}

std::uintptr_t Value(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }
// The pointer is good only while g_lock is held, because DestroyWindow removes entries under that
// lock. After the lock has been let go, look the handle up again.
Window* Find(HWND window) { return g_windows.Find(Value(window)); }

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. Differences taken as
// DWORD stay right across the wrap, which the double-click test relies on.
DWORD Now() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Rectangles that do not overlap give all zeros instead of an inverted one. {0, 0, 10, 10} with
// {20, 0, 30, 10} would come out as left 20 and right 10, and is reset.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        r = {0, 0, 0, 0};
    return r;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The smallest rectangle around both. An empty one does not count; otherwise an all-zero rectangle
// would stretch the result to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RECT ClientRect(const Window& w) { return {0, 0, w.Rect.right - w.Rect.left, w.Rect.bottom - w.Rect.top}; }

// Under the lock.
Window* TopOf(Window* w) {
    // Climbs by Parent and not by Owner, so an owned window is its own top. A parent that can no
    // longer be found gives null.
    while (w != nullptr && w->Parent != nullptr)
        w = Find(w->Parent);
    return w;
}

// Client origin of a window inside its top-level window's surface.
POINT OriginInTop(const Window* w) {
    // Adds up the positions below the top-level window. A child at (10, 20) inside one at (5, 5)
    // starts at (15, 25). The top's own position is left out, as it is on the screen and not in
    // the surface.
    POINT origin{0, 0};
    while (w != nullptr && w->Parent != nullptr) {
        origin.x += w->Rect.left;
        origin.y += w->Rect.top;
        w = Find(w->Parent);
    }
    return origin;
}

// The top-level window's Rect is in screen coordinates, so adding its corner completes the way
// from the surface to the screen.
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
    // Every rectangle is brought into surface coordinates before it is intersected. A child from
    // 90 to 150 in a parent 100 wide may draw from 90 to 100. Parts covered by siblings are not
    // cut out.
    const POINT origin = OriginInTop(w);
    RECT clip{origin.x, origin.y, origin.x + w->Rect.right - w->Rect.left, origin.y + w->Rect.bottom - w->Rect.top};
    for (const Window* a = w->Parent ? Find(w->Parent) : nullptr; a != nullptr;
         a = a->Parent ? Find(a->Parent) : nullptr) {
        const POINT o = OriginInTop(a);
        clip = Intersect(clip, {o.x, o.y, o.x + a->Rect.right - a->Rect.left, o.y + a->Rect.bottom - a->Rect.top});
    }
    return clip;
}

// One hidden ancestor is enough to hide the window, even if its own style says visible.
bool VisibleChain(const Window* w) {
    for (; w != nullptr; w = w->Parent ? Find(w->Parent) : nullptr)
        if ((w->Style & WS_VISIBLE) == 0)
            return false;
    return true;
}

// A window is not its own descendant; callers that want it included compare the handles
// themselves.
bool IsDescendant(HWND ancestor, HWND window) {
    for (Window* w = Find(window); w != nullptr && w->Parent != nullptr; w = Find(w->Parent))
        if (w->Parent == ancestor)
            return true;
    return false;
}

// Marks a rectangle of a window (client coordinates; null for all of it) and of the
// children it covers for painting: children draw into the same surface.
void InvalidateLocked(Window* w, const RECT* rect, bool erase) {
    // Clipping comes first, so a rectangle wholly outside the window marks nothing and also ends
    // the recursion into children it does not touch.
    RECT area = rect != nullptr ? Intersect(*rect, ClientRect(*w)) : ClientRect(*w);
    if (IsEmpty(area))
        return;
    // The old Update is stale unless the window is still invalid, so it is joined in that case
    // only.
    w->Update = w->Invalid ? Union(w->Update, area) : area;
    SetInvalid(*w, true);
    w->Erase = w->Erase || erase;
    for (HWND child : w->Children)
        if (Window* c = Find(child)) {
            // Shifts the area into the child's coordinates; the call below clips it. An area {0,
            // 0, 50, 50} and a child at (30, 30) give {-30, -30, 20, 20}, of which {0, 0, 20, 20}
            // remains.
            RECT inChild{area.left - c->Rect.left, area.top - c->Rect.top, area.right - c->Rect.left,
                         area.bottom - c->Rect.top};
            // Children are erased whatever the caller asked for, because the parent's painting may
            // have gone over them.
            InvalidateLocked(c, &inChild, true);
        }
}

// The count moves only when the flag really changes, so marking a window twice still counts it
// once.
void SetInvalid(Window& w, bool invalid) {
    if (w.Invalid != invalid)
        g_invalidWindows.fetch_add(invalid ? 1 : -1);
    w.Invalid = invalid;
}

// A window's Rect is already in its parent's client coordinates and can be passed on as it is.
// Top-level windows have nothing of this layer behind them.
void InvalidateInParent(Window* w) {
    if (w->Parent == nullptr)
        return;
    if (Window* parent = Find(w->Parent))
        InvalidateLocked(parent, &w->Rect, true);
}

// Takes surface coordinates, not client ones. The flush finishes cairo's pending drawing before
// the back end reads the pixels, and hidden windows are not sent.
void Present(Window* w, const RECT& surfaceRect) {
    Window* top = TopOf(w);
    if (top == nullptr || top->Surface == nullptr || IsEmpty(surfaceRect))
        return;
    cairo_surface_flush(top->Surface);
    if (top->Native != 0 && (top->Style & WS_VISIBLE) != 0)
        GetBackend().Present(top->Native, top->Surface, surfaceRect);
}

// A window without area still gets a 1 by 1 surface, so that callers have something to draw on.
// The old picture is copied to the top left corner and stays visible until the window is painted
// again; after a shrink the rest is cut off.
void MakeSurface(Window* w) {
    const int width = std::max<LONG>(1, w->Rect.right - w->Rect.left);
    const int height = std::max<LONG>(1, w->Rect.bottom - w->Rect.top);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (w->Surface != nullptr) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_surface(cr, w->Surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(w->Surface);
    }
    w->Surface = surface;
}

// The procedure is copied under the lock and called without it. A handler may send to another
// thread and wait, and that thread needs the lock to answer. A window that has gone, or has no
// procedure, gives 0.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return 0;
        procedure = w->Procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// Creates an empty record on first use. The reference survives later insertions, as unordered_map
// does not move its elements, but the record is shared and needs g_lock.
ThreadInput& InputOf(std::uint32_t threadId) { return g_input[threadId]; }

// Compares thread ids, so it also answers false for a null window.
bool OwnedHere(const Window* w) { return w != nullptr && w->ThreadId == ZRSystem_GetCurrentThreadId(); }

// A message sent from another thread, shared by sender and receiver.
struct SentMessage {
    ZRSystem_WorkItem Item{};
    HWND Window;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result = 0;
    ZRSystem_Event* Done = ZRSystem_CreateEvent();
    // One reference for the sender and one for the receiver. Whoever finishes last deletes the
    // message, since the receiver still touches it after waking the sender.
    std::atomic<int> References{2};

    void Release() {
        if (References.fetch_sub(1) == 1) {
            ZRSystem_DestroyEvent(Done);
            delete this;
        }
    }
    static void Run(void* data) {
        // An exception from the handler stops here, with Result still 0. If it went further, Done
        // would not be set and the sender would wait without end.
        auto* sent = static_cast<SentMessage*>(data);
        try {
            sent->Result = CallProcedure(sent->Window, sent->Message, sent->WParam, sent->LParam);
        } catch (...) {
        }
        ZRSystem_SetEvent(sent->Done);
        sent->Release();
    }
    // Wakes the sender without calling the procedure, so its send returns 0.
    static void Abandon(void* data) {
        auto* sent = static_cast<SentMessage*>(data);
        ZRSystem_SetEvent(sent->Done);
        sent->Release();
    }
};

struct Filter {
    HWND Window;
    UINT Min;
    UINT Max;
};

// A range of 0 to 0 accepts every number. The window value -1 stands for messages without a
// window, and a real window also takes in its descendants. IsDescendant walks the window table, so
// the caller holds g_lock.
bool Accepts(const Filter& filter, HWND window, UINT message) {
    if (filter.Min != 0 || filter.Max != 0)
        if (message < filter.Min || message > filter.Max)
            return false;
    if (filter.Window == reinterpret_cast<HWND>(-1))
        return window == nullptr;
    if (filter.Window != nullptr)
        return window == filter.Window || IsDescendant(filter.Window, window);
    return true;
}

// A filter for the posted queue, settled before the queue is read: the queue calls it
// under its own lock, so it must not take the window lock (posting takes them the
// other way round).
struct PostedFilter {
    Filter Range;
    std::vector<HWND> Windows; // the filter window and its descendants
};

// Follows the same rules as Accepts, but asks the list gathered beforehand instead of the window
// table. A change to one belongs in the other as well.
int AcceptsPosted(const ZRSystem_Message* message, void* data) {
    const PostedFilter& filter = *static_cast<PostedFilter*>(data);
    const UINT number = message->Message;
    if ((filter.Range.Min != 0 || filter.Range.Max != 0) && (number < filter.Range.Min || number > filter.Range.Max))
        return 0;
    const HWND window = reinterpret_cast<HWND>(message->Window);
    if (filter.Range.Window == reinterpret_cast<HWND>(-1))
        return window == nullptr ? 1 : 0;
    if (filter.Range.Window != nullptr)
        return std::find(filter.Windows.begin(), filter.Windows.end(), window) != filter.Windows.end() ? 1 : 0;
    return 1;
}

// The caller holds g_lock. The window goes into the list even if it is unknown, so a filter on a
// dead handle matches just that handle.
void CollectTree(HWND window, std::vector<HWND>& out) {
    out.push_back(window);
    if (Window* w = Find(window))
        for (HWND child : w->Children)
            CollectTree(child, out);
}

void NoteKeyRetrieved(const MSG& msg) {
    auto press = [](int vk, bool down) {
        if (vk <= 0 || vk > 255)
            return;
        if (down) {
            // The low bit is the toggle state, as for Caps Lock. It flips when the key goes from
            // up to down; repeats while the key is held find the high bit set and leave it alone.
            if ((t_keys[vk] & 0x80) == 0)
                t_keys[vk] ^= 1;
            t_keys[vk] |= 0x80;
        } else {
            t_keys[vk] &= static_cast<BYTE>(~0x80);
        }
    };
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: press(static_cast<int>(msg.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: press(static_cast<int>(msg.wParam), false); break;
    case WM_LBUTTONDOWN: press(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: press(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: press(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: press(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: press(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: press(VK_MBUTTON, false); break;
    default: break;
    }
}

// The window of this thread to paint next: invalid, visible, with no invalid ancestor.
HWND NextPaint(const Filter& filter) {
    const std::uint32_t me = ZRSystem_GetCurrentThreadId();
    HWND found = nullptr;
    g_windows.ForEach([&](std::uintptr_t handle, const Window& w) {
        if (found != nullptr || w.ThreadId != me || !w.Invalid || !VisibleChain(&w))
            return;
        // An invalid ancestor goes first, because its painting covers the child; painted the other
        // way round, the child would be drawn over.
        for (const Window* a = w.Parent ? Find(w.Parent) : nullptr; a != nullptr;
             a = a->Parent ? Find(a->Parent) : nullptr)
            if (a->Invalid)
                return;
        if (Accepts(filter, reinterpret_cast<HWND>(handle), WM_PAINT))
            found = reinterpret_cast<HWND>(handle);
    });
    return found;
}

// The order of the steps is the priority: sent messages are served, back-end events are pumped
// into the queues, and then come posted messages, quit, paint and timers. With `remove` false the
// key state and the timers' due times stay as they are.
bool PeekOnce(MSG* msg, const Filter& filter, bool remove) {
    ZRSystem_ServeSentMessages();
    {
        Backend& backend = GetBackend();
        // A negative descriptor means there is no connection to read from.
        if (backend.Descriptor() >= 0)
            backend.Pump();
    }
    ZRSystem_Message posted{};
    PostedFilter posting{filter, {}};
    if (filter.Window != nullptr && filter.Window != reinterpret_cast<HWND>(-1)) {
        std::lock_guard lock(g_lock);
        CollectTree(filter.Window, posting.Windows);
    }
    // Without a filter the queue gets no callback at all, and its first message is taken as it
    // stands.
    const bool everything = filter.Window == nullptr && filter.Min == 0 && filter.Max == 0;
    if (ZRSystem_PeekPostedMessage(&posted, everything ? nullptr : &AcceptsPosted, &posting, remove ? 1 : 0) != 0) {
        *msg = MSG{
            reinterpret_cast<HWND>(posted.Window), posted.Message, posted.WParam, posted.LParam, posted.Time, {0, 0}};
        if (remove)
            NoteKeyRetrieved(*msg);
        return true;
    }
    int code = 0;
    // Asked for only after the queue had no matching message, so what was posted before the quit
    // is still delivered.
    if (ZRSystem_GetQuit(&code, remove ? 1 : 0) != 0) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, Now(), {0, 0}};
        return true;
    }
    // Read without the lock, to spare the search when nothing is invalid.
    if (g_invalidWindows.load(std::memory_order_relaxed) > 0) {
        std::lock_guard lock(g_lock);
        if (HWND paint = NextPaint(filter)) {
            *msg = MSG{paint, WM_PAINT, 0, 0, Now(), {0, 0}};
            return true;
        }
    }
    const auto now = Clock::now();
    // The first due timer in the list wins, not the one longest overdue.
    for (Timer& timer : t_timers) {
        if (timer.Due > now)
            continue;
        {
            std::lock_guard lock(g_lock);
            if (!Accepts(filter, timer.Window, WM_TIMER))
                continue;
        }
        *msg = MSG{timer.Window, WM_TIMER, timer.Id, reinterpret_cast<LPARAM>(timer.Procedure), Now(), {0, 0}};
        // Counted from now and not from the old due time, so missed ticks fold into one. A 100 ms
        // timer read 350 ms late gives a single message and is due again in 100 ms.
        if (remove)
            timer.Due = now + std::chrono::milliseconds(timer.Period);
        return true;
    }
    return false;
}

// Milliseconds to the next timer of the thread, capped by `limit`.
DWORD UntilNextTimer(DWORD limit) {
    const auto now = Clock::now();
    DWORD wait = limit;
    for (const Timer& timer : t_timers) {
        // Rounded up, since a wait cut short would wake just before the timer is due: 0.4 ms
        // becomes 1. An overdue timer gives 0.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timer.Due - now).count();
        wait = std::min<DWORD>(wait, ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFE)));
    }
    return wait;
}

// Runs on the thread that attached the handler. Pumping may find the connection closed, which is
// why the descriptor is checked after it and not before.
void DrainInput(void*) {
    Backend& backend = GetBackend();
    backend.Pump();
    if (backend.Descriptor() < 0) // the connection is gone: stop watching it
        ZRSystem_SetInputHandler(-1, nullptr, nullptr);
}

// The thread reads the back end's events in its message waits.
void AttachInput() {
    Backend& backend = GetBackend();
    if (backend.Descriptor() >= 0)
        ZRSystem_SetInputHandler(backend.Descriptor(), &DrainInput, nullptr);
}

// Lists a window before its descendants, as CollectTree does, but takes the lock for one window at
// a time and works on a copy of its children. Callers need not hold the lock, and may find that
// some handles have died since.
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

// Children are stored bottom to top, so the reverse walk meets the topmost first. Hidden and
// disabled ones are passed over, and the point then falls to what lies beneath. The point is
// changed on the way down: (50, 40) over a child at (30, 30) becomes (20, 10).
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

// Built from g_physical, which RouteMouse updates first, so a button's own press is already
// included and its release already left out.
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

// The caller holds g_lock, which keeps the window and its thread reference alive while the message
// is queued.
void PostTo(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    ZRSystem_Message m{Value(w->Handle), message, wParam, lParam, Now()};
    ZRSystem_PostMessage(w->Thread, &m);
}

} // namespace

// Takes a point in the top-level window's client area and posts the message to the window that
// should have it: the focus window for the wheel, otherwise the one with the capture, otherwise
// the deepest child under the point.
void RouteMouse(HWND topLevel, UINT message, int x, int y, int wheelDelta) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr)
        return;
    switch (message) {
    // Recorded before a target is sought, so the button state is right even if no window takes the
    // message.
    case WM_LBUTTONDOWN: g_physical[VK_LBUTTON] |= 0x80; break;
    case WM_LBUTTONUP: g_physical[VK_LBUTTON] &= 0x7F; break;
    case WM_RBUTTONDOWN: g_physical[VK_RBUTTON] |= 0x80; break;
    case WM_RBUTTONUP: g_physical[VK_RBUTTON] &= 0x7F; break;
    case WM_MBUTTONDOWN: g_physical[VK_MBUTTON] |= 0x80; break;
    case WM_MBUTTONUP: g_physical[VK_MBUTTON] &= 0x7F; break;
    default: break;
    }
    ThreadInput& input = InputOf(top->ThreadId);
    if (message == WM_MOUSEWHEEL) {
        // The focus may lie in another top-level window of the same thread; the wheel then goes to
        // the window the event came from.
        Window* target = Find(input.Focus);
        if (target == nullptr || TopOf(target) != top)
            target = top;
        // Wheel messages carry screen coordinates, unlike the other mouse messages here.
        const LPARAM screen = MAKELPARAM(x + top->Rect.left, y + top->Rect.top);
        PostTo(target, message, MAKEWPARAM(MouseKeys(), static_cast<WORD>(static_cast<short>(wheelDelta))), screen);
        return;
    }
    POINT point{x, y};
    Window* target = Find(input.Capture);
    if (target != nullptr) {
        const POINT origin = OriginOnScreen(target);
        // Goes from the top-level window to the screen and from there to the capturing window.
        // With the top at (100, 100), the target at (130, 120) and the event at (10, 10), the
        // result is (-20, -10): a captured point may well be negative.
        point = {x + top->Rect.left - origin.x, y + top->Rect.top - origin.y};
    } else {
        target = Find(ChildAt(top, point));
    }
    if (target == nullptr)
        return;
    // A second press soon after the first, at nearly the same place, is a double click
    // for windows whose class asks for them.
    static HWND lastWindow = nullptr;
    // These records of the last press are shared by all threads and are guarded by the lock taken
    // on entry.
    static UINT lastMessage = 0;
    static DWORD lastTime = 0;
    static POINT lastPoint{};
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    if (press) {
        const DWORD now = Now();
        // The same window and button, at most 500 ms and 2 pixels apart each way. The point is in
        // the target's own coordinates.
        const bool twice = lastWindow == target->Handle && lastMessage == message && now - lastTime <= 500 &&
                           std::abs(point.x - lastPoint.x) <= 2 && std::abs(point.y - lastPoint.y) <= 2;
        if (twice && (target->ClassStyle & CS_DBLCLKS) != 0) {
            // The distance from a press to its double-click message is the same for the left,
            // right and middle buttons.
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            // Forgets the press, so a third one starts a new click instead of making a second
            // double click.
            lastWindow = nullptr;
        } else {
            lastWindow = target->Handle;
            lastMessage = message;
            lastTime = now;
            lastPoint = point;
        }
    }
    PostTo(target, message, MouseKeys(), MAKELPARAM(point.x, point.y));
}

// Updates the keyboard state and posts one key message, to the focus window if it lies inside this
// top-level window and otherwise to the top itself. Characters are not sent from here: the text is
// stored for TranslateMessage.
void RouteKey(HWND topLevel, std::uint32_t keycode, bool down) {
    std::lock_guard lock(g_lock);
    Window* top = Find(topLevel);
    if (top == nullptr || g_xkb == nullptr)
        return;
    xkb_keymap* keymap = xkb_state_get_keymap(g_xkb);
    const xkb_keysym_t* syms = nullptr;
    // Taken from the first level of the first layout, so Shift does not change the virtual key.
    // The text below does follow the modifiers.
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    const UINT vk = count > 0 ? VirtualKeyFromKeysym(syms[0]) : 0;
    std::u16string text;
    if (down) {
        char utf8[64] = {};
        // Read before the state is updated, so that the key's own press does not affect the text
        // it gives.
        xkb_state_key_get_utf8(g_xkb, keycode, utf8, sizeof utf8);
        text = ToUtf16(utf8);
    }
    xkb_state_update_key(g_xkb, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Must be read before the state is overwritten below: it tells a repeat from a first press.
    const bool wasDown = vk != 0 && (g_physical[vk] & 0x80) != 0;
    if (vk != 0)
        g_physical[vk] = down ? 0x80 : 0;
    // When Alt itself is released its bit is already cleared, yet the release still counts as made
    // with Alt and goes out as WM_SYSKEYUP.
    const bool alt = (g_physical[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && !down && wasDown);
    const bool control = (g_physical[VK_CONTROL] & 0x80) != 0;
    // X keycodes lie 8 above the kernel's key numbers, so keycode 38 gives scan code 30.
    const UINT scan = keycode >= 8 ? keycode - 8 : 0;
    // The low word is a repeat count of 1 and the scan code sits in bits 16 to 23: a first press
    // of scan code 30 gives 0x001E0001. Bit 29 marks Alt, bit 30 a key that was already down, bit
    // 31 a release.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (alt)
        lParam |= 1L << 29;
    if (!down)
        lParam |= (1L << 30) | (1L << 31);
    else if (wasDown)
        lParam |= 1L << 30;
    // Control together with Alt, which is also how AltGr shows itself, gives ordinary key
    // messages, so such characters arrive as WM_CHAR. F10 is a system key even without Alt.
    const UINT message =
        (alt && !control) || vk == VK_F1 + 9 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    ThreadInput& input = InputOf(top->ThreadId);
    Window* target = Find(input.Focus);
    if (target == nullptr || TopOf(target) != top)
        target = top;
    // Such a key is not posted, but the keyboard state above has already taken note of it.
    if (vk == 0 && text.empty())
        return;
    const DWORD time = Now();
    if (!text.empty()) {
        // Stored with the same time and scan code as the message below, which is how
        // TranslateMessage finds it.
        g_typed.push_back({target->Handle, time, scan & 0xFF, text});
        // A program that does not translate its keys leaves its texts here, so the oldest are
        // dropped beyond 64.
        while (g_typed.size() > 64)
            g_typed.pop_front();
    }
    ZRSystem_Message m{Value(target->Handle), message, vk, lParam, time};
    ZRSystem_PostMessage(target->Thread, &m);
}

// Posts a request and destroys nothing; DefWindowProcW does that if the window procedure lets
// WM_CLOSE through.
void RouteClose(HWND topLevel) {
    std::lock_guard lock(g_lock);
    if (Window* top = Find(topLevel))
        PostTo(top, WM_CLOSE, 0, 0);
}

// Takes over a place or size the native window already has. Rect and surface change at once, while
// WM_SIZE and WM_MOVE are posted and so reach the program later. A report that repeats the known
// rectangle, as after a SetWindowPos, does nothing.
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
        MakeSurface(top);
        InvalidateLocked(top, nullptr, true);
        PostTo(top, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
    }
    if (moved)
        PostTo(top, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
}

// Sends the stored picture again. The surface still holds what was drawn, so the program gets no
// WM_PAINT.
void RouteExpose(HWND topLevel, const RECT& rect) {
    std::lock_guard lock(g_lock);
    if (Window* top = Find(topLevel))
        Present(top, rect);
}

} // namespace Outside::User

using namespace Outside::User;
using Outside::ToUtf16;
using Outside::ToUtf8;
using Outside::Utf16Length;

extern "C" {

// The last error is errno, so it belongs to the thread, and the codes set in this layer are errno
// values such as EBADF. C library calls may overwrite it, so read it directly after a failure.
DWORD GetLastError(void) { return static_cast<DWORD>(errno); }
void SetLastError(DWORD code) { errno = static_cast<int>(code); }

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpfnWndProc == nullptr) {
        errno = EINVAL;
        return 0;
    }
    std::lock_guard lock(g_lock);
    const std::u16string key = ClassKey(windowClass->lpszClassName);
    // Names are unique for the whole process: the instance is not part of the key, and names
    // differing only in the case of A to Z clash.
    if (g_classes.count(key) != 0) {
        errno = EEXIST;
        return 0;
    }
    WindowClass& entry = g_classes[key];
    // The entry keeps its own copy of the name, as the caller's string need not outlive the call.
    entry.Name.assign(windowClass->lpszClassName, Utf16Length(windowClass->lpszClassName));
    entry.Class = *windowClass;
    entry.Class.lpszClassName = entry.Name.c_str();
    entry.Class.lpszMenuName = nullptr;
    entry.Atom = g_nextAtom++;
    return entry.Atom;
}

// Fails with EBUSY while a window of the class exists. The instance is ignored.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard lock(g_lock);
    const std::u16string key = ClassKey(className);
    auto it = g_classes.find(key);
    if (it == g_classes.end()) {
        errno = ENOENT;
        return FALSE;
    }
    bool used = false;
    // Windows keep the name as it was registered, so it is folded before it is compared with the
    // key.
    g_windows.ForEach([&](std::uintptr_t, const Window& w) { used = used || Lower(w.ClassName) == key; });
    if (used) {
        errno = EBUSY;
        return FALSE;
    }
    g_classes.erase(it);
    return TRUE;
}

// The copy's lpszClassName points into the stored entry and is good only until the class is
// unregistered. A null windowClass just asks whether the class exists.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* windowClass) {
    std::lock_guard lock(g_lock);
    auto it = g_classes.find(ClassKey(className));
    if (it == g_classes.end()) {
        errno = ENOENT;
        return FALSE;
    }
    if (windowClass != nullptr)
        *windowClass = it->second.Class;
    return TRUE;
}

// Builds the window under the lock, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE without
// it, and shows the window last. The handlers may do anything, even destroy the window, so the
// handle is checked again after them.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Fetched before the lock is taken, so that starting the back end does not hold up other
    // threads' window calls.
    Backend& backend = GetBackend();
    HWND handle = nullptr;
    const std::u16string title = windowName != nullptr ? std::u16string(windowName, Utf16Length(windowName)) : u"";
    {
        std::lock_guard lock(g_lock);
        auto found = g_classes.find(ClassKey(className));
        if (found == g_classes.end()) {
            errno = ENOENT;
            return nullptr;
        }
        Window* parentWindow = nullptr;
        if (parent != nullptr) {
            parentWindow = Find(parent);
            if (parentWindow == nullptr) {
                errno = EINVAL;
                return nullptr;
            }
        }
        const bool child = (style & WS_CHILD) != 0;
        if (child && parentWindow == nullptr) {
            errno = EINVAL;
            return nullptr;
        }
        auto w = std::make_unique<Window>();
        w->Thread = ZRSystem_GetCurrentThread();
        w->ThreadId = ZRSystem_GetCurrentThreadId();
        w->Procedure = found->second.Class.lpfnWndProc;
        w->Background = found->second.Class.hbrBackground;
        w->ClassName = found->second.Name;
        w->ClassStyle = found->second.Class.style;
        // The visible bit is held back: ShowWindow returns early for a window already marked
        // visible, and would then neither send WM_SHOWWINDOW nor invalidate it.
        w->Style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w->ExStyle = exStyle;
        w->Instance = instance;
        w->Awareness = t_awareness;
        // There is no automatic placement: a default x puts the window at (0, 0), whatever y says,
        // and a default width makes it empty.
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
        if (child) {
            w->Parent = parent;
            // For a child the menu argument carries its id, the number GetDlgItem looks for.
            w->Id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->Owner = parent;
        }
        w->Rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        // The table takes ownership and `w` is empty from here on, so the window is looked up
        // again by its handle.
        handle = reinterpret_cast<HWND>(g_windows.Add(std::move(w)));
        if (handle == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        Window* made = Find(handle);
        made->Handle = handle;
        if (child) {
            // Added at the end, which is the top of the stacking order.
            parentWindow->Children.push_back(handle);
        } else {
            MakeSurface(made);
            // The native window is made still hidden, with its title; ShowTop follows from
            // ShowWindow.
            made->Native = backend.CreateTop(handle, made->Rect, ToUtf8(title));
        }
    }
    // The thread that makes a top-level window also watches the back end for events while it waits
    // for messages.
    if (parent == nullptr || (style & WS_CHILD) == 0)
        AttachInput();
    // The structure lists height before width and y before x, hence the odd order.
    CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. WM_CREATE is not sent after a
    // refused WM_NCCREATE.
    if (CallProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
        CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        // Set after DestroyWindow, which may change errno itself.
        errno = ECANCELED;
        return nullptr;
    }
    if (!IsWindow(handle)) {
        errno = ECANCELED;
        return nullptr;
    }
    CallProcedure(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(width, 0), std::max(height, 0)));
    CallProcedure(handle, WM_MOVE, 0, MAKELPARAM(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y));
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(handle, SW_SHOW);
    return handle;
}

// Hides the window, tells the whole tree, then removes it under the lock. Only the owning thread
// may do this; others get EPERM.
BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || !OwnedHere(w)) {
            errno = w == nullptr ? EBADF : EPERM;
            return FALSE;
        }
    }
    // Hiding first lets the parent repaint the place and takes the focus out of the tree before
    // the windows go.
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    std::vector<HWND> order;
    // The order is fixed here. A handle that a handler destroys in the meantime is skipped later,
    // as neither CallProcedure nor Find knows it any more.
    TreeOf(window, order);
    for (HWND w : order)
        CallProcedure(w, WM_DESTROY, 0, 0);
    // WM_DESTROY goes from parent to children, WM_NCDESTROY the other way. A parent P with
    // children A and B gets P, A, B and then B, A, P, so a parent outlasts its children.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        CallProcedure(*it, WM_NCDESTROY, 0, 0);
    // Declared outside the block below, so the windows are freed after the lock has been let go.
    std::vector<std::unique_ptr<Window>> gone;
    {
        std::lock_guard lock(g_lock);
        for (HWND handle : order) {
            Window* w = Find(handle);
            if (w == nullptr)
                continue;
            if (w->Parent != nullptr)
                if (Window* parent = Find(w->Parent))
                    parent->Children.erase(std::remove(parent->Children.begin(), parent->Children.end(), handle),
                                           parent->Children.end());
            ThreadInput& input = InputOf(w->ThreadId);
            // No record may go on naming a dead window, so focus, capture, activation and
            // foreground are cleared with it.
            if (input.Focus == handle)
                input.Focus = nullptr;
            if (input.Capture == handle)
                input.Capture = nullptr;
            if (input.Active == handle)
                input.Active = nullptr;
            if (g_foreground == handle)
                g_foreground = nullptr;
            if (w->Native != 0)
                GetBackend().DestroyTop(w->Native);
            gone.push_back(g_windows.Remove(Value(handle)));
        }
    }
    // Timers without a window stay. The list belongs to this thread, so no lock is needed.
    t_timers.erase(std::remove_if(t_timers.begin(), t_timers.end(),
                                  [&](const Timer& t) {
                                      return t.Window != nullptr &&
                                             std::find(order.begin(), order.end(), t.Window) != order.end();
                                  }),
                   t_timers.end());
    return TRUE;
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(g_lock);
    return Find(window) != nullptr;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The title becomes the window's text here, so a procedure that handles WM_NCCREATE itself
        // without passing it on starts with an empty text.
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
            std::lock_guard lock(g_lock);
            if (Window* w = Find(window))
                w->Text.assign(create->lpszName, Utf16Length(create->lpszName));
        }
        // CreateWindowExW takes 0 as a refusal, so this must not be the default result.
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_ERASEBKGND: {
        HBRUSH brush;
        RECT client{};
        {
            std::lock_guard lock(g_lock);
            Window* w = Find(window);
            // Without a class brush the answer is 0, which BeginPaint reports to the painter
            // through fErase.
            if (w == nullptr || w->Background == nullptr)
                return 0;
            brush = w->Background;
            client = ClientRect(*w);
        }
        // Filled after the lock is released, from the copies made under it.
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_PAINT: {
        // Begins and ends an empty painting just to clear the invalid mark. Without it PeekOnce
        // would return WM_PAINT for this window without end.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SETTEXT: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->Text = text != nullptr ? std::u16string(text, Utf16Length(text)) : u"";
        // The native title follows the text, for top-level windows only.
        if (w->Native != 0)
            GetBackend().SetTitle(w->Native, ToUtf8(w->Text));
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (w == nullptr || buffer == nullptr || wParam == 0)
            return 0;
        // One unit of the buffer is kept for the terminator: with room for 4, a text of 5 units is
        // cut to 3, and 3 is returned.
        const std::size_t count = std::min<std::size_t>(w->Text.size(), wParam - 1);
        std::copy_n(w->Text.data(), count, buffer);
        buffer[count] = 0;
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        return w == nullptr ? 0 : static_cast<LRESULT>(w->Text.size());
    }
    default: return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
}

// A stored value can be 0 as well, so the result alone does not show whether the call failed.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
        errno = EBADF;
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->Procedure);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->Instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->Parent != nullptr ? w->Parent : w->Owner);
    case GWLP_ID: return w->Id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->Style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    default: errno = EINVAL; return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
        errno = EBADF;
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A window without a procedure could not answer anything, so null is refused.
        if (value == 0) {
            errno = EINVAL;
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w->Procedure);
        w->Procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(w->Instance);
        w->Instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        previous = reinterpret_cast<LONG_PTR>(w->Owner);
        // Changes the owner of a top-level window. A child's parent is left alone; that is
        // SetParent's work.
        if (w->Parent == nullptr)
            w->Owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_ID:
        previous = w->Id;
        w->Id = value;
        break;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(w->Style);
        // Visibility changes only through ShowWindow.
        w->Style = (static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE)) | (w->Style & WS_VISIBLE);
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(w->ExStyle);
        w->ExStyle = static_cast<DWORD>(value);
        break;
    case GWLP_USERDATA:
        previous = w->UserData;
        w->UserData = value;
        break;
    default: errno = EINVAL; return 0;
    }
    // The previous value may itself be 0. Clearing the error lets the caller tell such a 0 from a
    // failure.
    errno = 0;
    return previous;
}

// Every window in the table belongs to this process, so the process id is simply our own.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    if (processId != nullptr)
        *processId = static_cast<DWORD>(getpid());
    return w->ThreadId;
}

// A window of this thread is called directly. For another thread the message travels as a work
// item, and the sender waits until it has been handled.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ZRSystem_Thread* thread;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return 0;
        }
        if (OwnedHere(w)) {
            thread = nullptr;
        } else {
            thread = w->Thread;
            // The reference is taken under the lock. Once that is released the window may be
            // destroyed, and the thread object must still exist for the send.
            ZRSystem_ThreadAddRef(thread);
        }
    }
    if (thread == nullptr)
        return CallProcedure(window, message, wParam, lParam);
    // On the heap and not on the stack, because the receiver lets go of it only after it has woken
    // the sender.
    auto* sent = new SentMessage();
    sent->Window = window;
    sent->Message = message;
    sent->WParam = wParam;
    sent->LParam = lParam;
    sent->Item.Run = &SentMessage::Run;
    sent->Item.Abandon = &SentMessage::Abandon;
    sent->Item.Data = sent;
    if (ZRSystem_SendWorkItem(thread, &sent->Item) != 0) {
        ZRSystem_ThreadRelease(thread);
        // Without a receiver just one reference is left, so the Release below deletes the message.
        sent->References.store(1); // the receiver never had it
        sent->Release();
        errno = ESRCH;
        return 0;
    }
    ZRSystem_ThreadRelease(thread);
    // Messages sent to this thread meanwhile are served, so two threads sending to
    // each other both get their answers.
    while (ZRSystem_Wait(sent->Done, ZRSYSTEM_INFINITE, ZRSYSTEM_WAIT_SENTMESSAGES) != ZRSYSTEM_WAIT_OBJECT) {
    }
    // Read after Done is set, when the receiver has finished writing it, and before Release, which
    // may delete the message.
    const LRESULT result = sent->Result;
    sent->Release();
    return result;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the calling thread's own queue.
    if (window == nullptr)
        return PostThreadMessageW(ZRSystem_GetCurrentThreadId(), message, wParam, lParam);
    ZRSystem_Thread* thread;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        thread = w->Thread;
        // Keeps the thread alive between the release of the lock and the posting.
        ZRSystem_ThreadAddRef(thread);
    }
    // The time is taken at posting, so it shows when the message was sent and not when it is read.
    ZRSystem_Message m{Value(window), message, wParam, lParam, Now()};
    const int rc = ZRSystem_PostMessage(thread, &m);
    ZRSystem_ThreadRelease(thread);
    if (rc != 0)
        errno = rc;
    return rc == 0;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // Threads are reached through their windows or their own context.
    ZRSystem_Thread* thread = nullptr;
    if (threadId == ZRSystem_GetCurrentThreadId()) {
        thread = ZRSystem_GetCurrentThread();
    } else {
        std::lock_guard lock(g_lock);
        // Another thread is found by any window it owns. One without windows cannot be reached,
        // and the call fails with ESRCH. The reference is taken once, at the first match.
        g_windows.ForEach([&](std::uintptr_t, const Window& w) {
            if (thread == nullptr && w.ThreadId == threadId) {
                thread = w.Thread;
                ZRSystem_ThreadAddRef(thread);
            }
        });
    }
    if (thread == nullptr) {
        errno = ESRCH;
        return FALSE;
    }
    ZRSystem_Message m{0, message, wParam, lParam, Now()};
    const int rc = ZRSystem_PostMessage(thread, &m);
    ZRSystem_ThreadRelease(thread);
    if (rc != 0)
        errno = rc;
    return rc == 0;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    // Messages without PM_REMOVE stay where they are, and so does a due timer.
    return PeekOnce(message, Filter{window, filterMin, filterMax}, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const Filter filter{window, filterMin, filterMax};
    // Looks first and sleeps afterwards, so what is already waiting is returned at once. The sleep
    // lasts no longer than the next timer, and each waking leads to a fresh look, since it need
    // not bring a message that passes the filter.
    while (!PeekOnce(message, filter, true))
        ZRSystem_Wait(nullptr, UntilNextTimer(ZRSYSTEM_INFINITE),
                      ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE);
    // WM_QUIT ends the usual loop by returning FALSE. The -1 for a null message is nonzero, so a
    // loop that tests for truth alone does not stop on it.
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage(void) {
    MSG message;
    // Looks without removing, so the message is still there for the caller to fetch.
    if (PeekOnce(&message, Filter{nullptr, 0, 0}, false))
        return TRUE;
    ZRSystem_Wait(nullptr, UntilNextTimer(ZRSYSTEM_INFINITE),
                  ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE);
    return TRUE;
}

// Waits for messages and for at most one event; more handles are refused with EINVAL.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD, DWORD flags) {
    if (count > 1 || (count == 1 && handles == nullptr)) {
        errno = EINVAL;
        return WAIT_FAILED;
    }
    auto* event = count == 1 ? static_cast<ZRSystem_Event*>(handles[0]) : nullptr;
    // An event already set wins over waiting messages.
    if (event != nullptr && ZRSystem_IsEventSet(event))
        return WAIT_OBJECT_0;
    MSG message;
    // With one handle, messages are reported as WAIT_OBJECT_0 + 1; with none, as WAIT_OBJECT_0.
    if (PeekOnce(&message, Filter{nullptr, 0, 0}, false))
        return WAIT_OBJECT_0 + count;
    // A timer may end the wait before the caller's time is up. With 1000 ms asked and a timer due
    // in 200, the wait times out after 200, and that counts as a message and not as WAIT_TIMEOUT.
    const DWORD limit = UntilNextTimer(milliseconds);
    std::uint32_t waitFlags = ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE;
    if ((flags & MWMO_ALERTABLE) != 0)
        waitFlags |= ZRSYSTEM_WAIT_ALERTABLE;
    switch (ZRSystem_Wait(event, limit, waitFlags)) {
    case ZRSYSTEM_WAIT_OBJECT: return WAIT_OBJECT_0;
    case ZRSYSTEM_WAIT_IO_COMPLETION: return WAIT_IO_COMPLETION;
    case ZRSYSTEM_WAIT_FAILED: return WAIT_FAILED;
    case ZRSYSTEM_WAIT_TIMEOUT:
        if (limit < milliseconds)
            return WAIT_OBJECT_0 + count; // a timer fell due
        return WAIT_TIMEOUT;
    default: return WAIT_OBJECT_0 + count;
    }
}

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
                // Older entries go with it: keys are translated in order, so what lies before this
                // one was passed by.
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
        // The message carries one UTF-16 unit, so a character outside the basic plane arrives as
        // two. For a text of units a and b, b is put in front first and then a before it, which
        // restores the order.
        ZRSystem_Message m{Value(message->hwnd), charMessage, *it, message->lParam, message->time};
        ZRSystem_PostMessageAhead(w->Thread, &m);
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr)
        return 0;
    // A timer with a procedure is served here and does not reach the window procedure, so it works
    // without a window too.
    if (message->message == WM_TIMER && message->lParam != 0) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, Now());
        return 0;
    }
    if (message->hwnd == nullptr)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) { ZRSystem_PostQuit(exitCode); }

// Without a window the caller's id is ignored and a fresh one returned, which KillTimer then
// needs. With a window the result is just 1 for success.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    if (window != nullptr) {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || !OwnedHere(w)) {
            errno = w == nullptr ? EBADF : EPERM;
            return 0;
        }
    } else {
        id = t_nextTimerId++;
    }
    // Shorter periods are raised to 10 ms, so a zero period cannot keep the message loop busy.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    const auto due = Clock::now() + std::chrono::milliseconds(elapse);
    for (Timer& timer : t_timers)
        if (timer.Window == window && timer.Id == id) {
            // Setting a timer that exists starts it anew with the new values; there are no two
            // with the same window and id.
            timer = {window, id, elapse, procedure, due};
            return window != nullptr ? 1 : id;
        }
    t_timers.push_back({window, id, elapse, procedure, due});
    return window != nullptr ? 1 : id;
}

// Searches the calling thread's list, so a timer can be ended only by the thread that set it.
BOOL KillTimer(HWND window, UINT_PTR id) {
    auto it = std::find_if(t_timers.begin(), t_timers.end(),
                           [&](const Timer& t) { return t.Window == window && t.Id == id; });
    if (it == t_timers.end()) {
        errno = ENOENT;
        return FALSE;
    }
    t_timers.erase(it);
    return TRUE;
}

// The result is whether the window was visible before, not whether the call worked. Commands other
// than SW_HIDE all mean show.
BOOL ShowWindow(HWND window, int command) {
    const bool show = command != SW_HIDE;
    bool was;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        was = (w->Style & WS_VISIBLE) != 0;
        if (was == show)
            return was;
    }
    // Sent before the style changes and without the lock. The handler may destroy the window, so
    // it is looked up again below.
    CallProcedure(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return was;
        if (show)
            w->Style |= WS_VISIBLE;
        else
            w->Style &= ~static_cast<DWORD>(WS_VISIBLE);
        // Showing paints the window and its children; hiding has the parent repaint the place left
        // behind.
        if (show)
            InvalidateLocked(w, nullptr, true);
        else
            InvalidateInParent(w);
        if (w->Native != 0)
            GetBackend().ShowTop(w->Native, show);
        if (!show) {
            ThreadInput& input = InputOf(w->ThreadId);
            // A hidden window cannot keep the focus, and neither can a window inside it.
            if (input.Focus != nullptr && (input.Focus == window || IsDescendant(window, input.Focus)))
                input.Focus = nullptr;
        }
    }
    return was;
}

BOOL IsWindowVisible(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w != nullptr && VisibleChain(w);
}

// Works out the new rectangle, applies it under the lock and sends WM_SIZE and WM_MOVE afterwards.
// The window to insert after is ignored, so the stacking order stays as it is.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    bool moved = false, sized = false;
    RECT rect{};
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        rect = w->Rect;
        if ((flags & SWP_NOMOVE) == 0) {
            moved = x != rect.left || y != rect.top;
            // Moves the corner and keeps the size; the size step below then starts from the moved
            // corner.
            rect = {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
        }
        if ((flags & SWP_NOSIZE) == 0) {
            width = std::max(width, 0);
            height = std::max(height, 0);
            sized = width != rect.right - rect.left || height != rect.bottom - rect.top;
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
        if (moved || sized) {
            // The old place has to be marked before Rect changes, as InvalidateInParent reads it
            // from there. The new place is marked after the change.
            if ((w->Style & WS_VISIBLE) != 0)
                InvalidateInParent(w);
            w->Rect = rect;
            if (w->Parent == nullptr) {
                // Only a top-level window has a surface, and a mere move can keep it.
                if (sized)
                    MakeSurface(w);
                if (w->Native != 0)
                    GetBackend().PlaceTop(w->Native, rect);
            }
            if ((w->Style & WS_VISIBLE) != 0 && (flags & SWP_NOREDRAW) == 0) {
                InvalidateLocked(w, nullptr, true);
                InvalidateInParent(w);
            }
        }
    }
    // Sent only for a real change, so repeating the present size and place causes no messages.
    if (sized)
        CallProcedure(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
    if (moved)
        CallProcedure(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(window, SW_SHOWNA);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// The corner is (0, 0) in client coordinates, so right and bottom are the width and height.
BOOL GetClientRect(HWND window, RECT* rect) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr) {
        errno = w == nullptr ? EBADF : EINVAL;
        return FALSE;
    }
    *rect = ClientRect(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr) {
        errno = w == nullptr ? EBADF : EINVAL;
        return FALSE;
    }
    // A child's Rect is relative to its parent, so the screen place is worked out from the whole
    // chain.
    const POINT origin = OriginOnScreen(w);
    *rect = {origin.x, origin.y, origin.x + w->Rect.right - w->Rect.left, origin.y + w->Rect.bottom - w->Rect.top};
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) {
    // Windows of this layer have no frame of their own.
    return rect != nullptr;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || point == nullptr)
        return FALSE;
    const POINT origin = OriginOnScreen(w);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || point == nullptr)
        return FALSE;
    const POINT origin = OriginOnScreen(w);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Moves a window between being a child and being top-level. Rect keeps its numbers, which from now
// on count from the new parent or from the screen. The style bits are not touched.
HWND SetParent(HWND child, HWND parent) {
    std::lock_guard lock(g_lock);
    Window* w = Find(child);
    Window* p = parent != nullptr ? Find(parent) : nullptr;
    // A window cannot go into itself or into one of its descendants, as that would make a ring the
    // parent walks could not leave.
    if (w == nullptr || (parent != nullptr && (p == nullptr || parent == child || IsDescendant(child, parent)))) {
        errno = EINVAL;
        return nullptr;
    }
    HWND previous = w->Parent;
    // Done while the window still names its old parent, whose area it uncovers.
    if ((w->Style & WS_VISIBLE) != 0)
        InvalidateInParent(w);
    if (Window* old = Find(w->Parent))
        old->Children.erase(std::remove(old->Children.begin(), old->Children.end(), child), old->Children.end());
    if (p != nullptr) {
        // As a child it draws into the new top's surface, so its native window and its own surface
        // are given up.
        if (w->Native != 0) {
            GetBackend().DestroyTop(w->Native);
            w->Native = 0;
        }
        if (w->Surface != nullptr) {
            cairo_surface_destroy(w->Surface);
            w->Surface = nullptr;
        }
        w->Parent = parent;
        p->Children.push_back(child);
    } else if (w->Parent != nullptr) {
        w->Parent = nullptr;
        // Now on its own, the window needs a surface and a native window, which must be shown
        // explicitly if the window was visible.
        MakeSurface(w);
        w->Native = GetBackend().CreateTop(child, w->Rect, ToUtf8(w->Text));
        if (w->Native != 0 && (w->Style & WS_VISIBLE) != 0)
            GetBackend().ShowTop(w->Native, true);
    }
    if ((w->Style & WS_VISIBLE) != 0)
        InvalidateLocked(w, nullptr, true);
    return previous != nullptr ? previous : reinterpret_cast<HWND>(0);
}

HWND GetParent(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return nullptr;
    // A top-level window answers with its owner. GetAncestor with GA_PARENT gives the true parent
    // alone.
    return w->Parent != nullptr ? w->Parent : w->Owner;
}

HWND GetAncestor(HWND window, UINT flags) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return nullptr;
    if (flags == GA_PARENT)
        return w->Parent;
    Window* top = TopOf(w);
    // Climbs from owner to owner, each time going to the top of the owner's tree, and stops at an
    // owner that no longer exists.
    if (flags == GA_ROOTOWNER)
        while (top != nullptr && top->Owner != nullptr && Find(top->Owner) != nullptr)
            top = TopOf(Find(top->Owner));
    return top != nullptr ? top->Handle : nullptr;
}

BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard lock(g_lock);
    return IsDescendant(parent, window);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC procedure, LPARAM lParam) {
    if (procedure == nullptr)
        return FALSE;
    std::vector<HWND> all;
    TreeOf(parent, all); // the window and its descendants, depth first
    // Starts at 1 to leave out the parent itself. The list is a copy, so the callback may destroy
    // windows; those are passed over when their turn comes.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (IsWindow(all[i]) && !procedure(all[i], lParam))
            break;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(g_lock);
    Window* w = Find(dialog);
    if (w == nullptr)
        return nullptr;
    // Looks at direct children only, from the bottom up, so with equal ids the one created first
    // is normally found.
    for (HWND child : w->Children)
        if (Window* c = Find(child); c != nullptr && c->Id == id)
            return child;
    errno = ENOENT;
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w == nullptr ? 0 : static_cast<int>(w->Id);
}

// The result is whether the window was disabled before, so 0 also comes back for one that was
// enabled.
BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr)
            return FALSE;
        wasDisabled = w->Disabled();
        // No change means no WM_ENABLE.
        if (wasDisabled == !enable)
            return wasDisabled;
        if (enable)
            w->Style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->Style |= WS_DISABLED;
    }
    CallProcedure(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w != nullptr && !w->Disabled();
}

// Works on the top-level window above the one given.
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
    // A control inside the window that already has the focus keeps it; otherwise the top-level
    // window takes it.
    if (focus == nullptr || (focus != top && !IsChild(top, focus)))
        SetFocus(top);
    return TRUE;
}

HWND GetForegroundWindow(void) {
    std::lock_guard lock(g_lock);
    return Find(g_foreground) != nullptr ? g_foreground : nullptr;
}

// Changes the focus of the calling thread, to one of its own enabled windows or, with null, to
// none.
HWND SetFocus(HWND window) {
    HWND previous;
    {
        std::lock_guard lock(g_lock);
        ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
        previous = Find(input.Focus) != nullptr ? input.Focus : nullptr;
        if (window != nullptr) {
            Window* w = Find(window);
            if (w == nullptr || !OwnedHere(w) || w->Disabled()) {
                errno = w == nullptr ? EBADF : EPERM;
                return nullptr;
            }
        }
        if (previous == window)
            return previous;
        // Stored before the messages go out, so GetFocus inside a handler already gives the new
        // window.
        input.Focus = window;
    }
    // The old window hears of it first, then the new one. An old window that has gone was turned
    // into null above and is not told.
    if (previous != nullptr)
        CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr)
        CallProcedure(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus(void) {
    std::lock_guard lock(g_lock);
    const ThreadInput& input = InputOf(ZRSystem_GetCurrentThreadId());
    // A handle left behind by a destroyed window is reported as null.
    return Find(input.Focus) != nullptr ? input.Focus : nullptr;
}

// Directs this thread's mouse messages to the window until the capture is released or passed on;
// RouteMouse looks at the record first.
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
    // Capturing again for the same window sends nothing.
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
        // Cleared before the message, so the handler finds the capture already gone.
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

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window))
        return FALSE;
    // Goes through the window procedure, on the window's own thread, so a control with its own
    // text storage can handle it.
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0 || !IsWindow(window))
        return 0;
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    if (!IsWindow(window))
        return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Needs WS_EX_LAYERED. Alpha is remembered in the window, but it takes effect only where there is
// a native window.
BOOL SetLayeredWindowAttributes(HWND window, COLORREF, BYTE alpha, DWORD flags) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || (w->ExStyle & WS_EX_LAYERED) == 0) {
        errno = EINVAL;
        return FALSE;
    }
    if ((flags & LWA_ALPHA) != 0) {
        w->Alpha = alpha;
        if (w->Native != 0)
            GetBackend().SetOpacity(w->Native, alpha);
    }
    return TRUE;
}

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE value) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || name == nullptr)
        return FALSE;
    // Setting a name again replaces its value. The table does not own what the value points to.
    w->Properties[ClassKey(name)] = value;
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || name == nullptr)
        return nullptr;
    auto it = w->Properties.find(ClassKey(name));
    return it == w->Properties.end() ? nullptr : it->second;
}

// Returns the value, so the caller can free what belongs to it.
HANDLE RemovePropW(HWND window, LPCWSTR name) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr || name == nullptr)
        return nullptr;
    auto it = w->Properties.find(ClassKey(name));
    if (it == w->Properties.end())
        return nullptr;
    HANDLE value = it->second;
    w->Properties.erase(it);
    return value;
}

// The state as of the last message this thread retrieved, not as of now. Held and toggled on,
// stored as 0x81, comes back as 0x8001.
SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    const BYTE state = t_keys[virtualKey];
    return static_cast<SHORT>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 1));
}

// The state of the key at this moment, whatever the thread has read so far. There is no toggle bit
// here.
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

// Changes this thread's view alone; GetAsyncKeyState and other threads do not see it.
BOOL SetKeyboardState(const BYTE* state) {
    if (state == nullptr)
        return FALSE;
    std::memcpy(t_keys, state, 256);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    // Nothing is painted here. The area is recorded, and WM_PAINT follows once the queue has
    // nothing more urgent.
    InvalidateLocked(w, rect, erase != 0);
    if (!OwnedHere(w)) {
        // Another thread's window: its message wait looks at the queue again.
        ZRSystem_Message nothing{Value(window), WM_NULL, 0, 0, Now()};
        ZRSystem_PostMessage(w->Thread, &nothing);
    }
    return TRUE;
}

// Clears the whole window, whatever rectangle is given.
BOOL ValidateRect(HWND window, const RECT*) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    SetInvalid(*w, false);
    w->Erase = false;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    // Paints the window and then its children, at once, outside the queue.
    std::vector<HWND> tree;
    TreeOf(window, tree);
    for (HWND w : tree) {
        bool invalid;
        {
            std::lock_guard lock(g_lock);
            Window* found = Find(w);
            // Tested for each window just before its turn, since painting an earlier one can
            // validate or destroy it.
            invalid = found != nullptr && found->Invalid && VisibleChain(found);
        }
        if (invalid)
            CallProcedure(w, WM_PAINT, 0, 0);
    }
    return IsWindow(window);
}

// Turns the recorded update area into a DC on the top-level surface, clears the mark and has the
// background erased. EndPaint must follow, as it deletes the DC and sends the result to the
// screen.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        Window* top = TopOf(w);
        if (w == nullptr || top == nullptr || top->Surface == nullptr)
            return nullptr;
        const POINT origin = OriginInTop(w);
        // A window that is not invalid gets an empty area, so whatever it draws is clipped away.
        RECT update = w->Invalid ? w->Update : RECT{0, 0, 0, 0};
        RECT clip = Intersect(ClipInTop(w), {update.left + origin.x, update.top + origin.y, update.right + origin.x,
                                             update.bottom + origin.y});
        // The origin makes (0, 0) the window's own corner, while the clip is given in surface
        // coordinates.
        paint->hdc = ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip);
        paint->rcPaint = update;
        erase = w->Erase;
        // Cleared before the painter starts, so an invalidation made during the painting counts as
        // new and leads to another WM_PAINT.
        SetInvalid(*w, false);
        w->Erase = false;
    }
    if (erase && paint->hdc != nullptr)
        paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr || paint->hdc == nullptr)
        return FALSE;
    // The DC goes first, and the finished area is presented after it.
    ZRGdi_DeleteDC(paint->hdc);
    std::lock_guard lock(g_lock);
    if (Window* w = Find(window)) {
        const POINT origin = OriginInTop(w);
        // Only the part handed out by BeginPaint can have changed, so no more than that is sent.
        const RECT& r = paint->rcPaint;
        Present(
            w, Intersect(ClipInTop(w), {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y}));
    }
    return TRUE;
}

// Covers the whole client area and not just the invalid part, and leaves the invalid mark alone.
HDC GetDC(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    Window* top = TopOf(w);
    if (w == nullptr || top == nullptr || top->Surface == nullptr)
        return nullptr;
    const POINT origin = OriginInTop(w);
    const RECT clip = ClipInTop(w);
    return ZRGdi_CreateSurfaceDC(top->Surface, origin.x, origin.y, &clip);
}

int ReleaseDC(HWND window, HDC dc) {
    if (!ZRGdi_DeleteDC(dc))
        return 0;
    std::lock_guard lock(g_lock);
    if (Window* w = Find(window))
        Present(w, ClipInTop(w));
    return 1;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the system's own cursors are known: no instance and a number for a name. That number
    // itself serves as the handle, and SetCursor passes it to the back end.
    if (instance != nullptr || !IS_INTRESOURCE(name) || name == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
}

// As with cursors, the handle is just the system icon's number; nothing is loaded.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (instance != nullptr || !IS_INTRESOURCE(name) || name == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HICON>(const_cast<LPWSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_lock);
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    // Reaches the screen through this thread's active window. Without one the cursor is only
    // remembered.
    if (Window* active = Find(InputOf(ZRSystem_GetCurrentThreadId()).Active); active != nullptr && active->Native != 0)
        GetBackend().SetCursor(active->Native, static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor)));
    return previous;
}

HCURSOR GetCursor(void) {
    std::lock_guard lock(g_lock);
    return g_cursor;
}

// The override set with ZRUser_SetSystemDpi comes before the back end's value.
UINT GetDpiForSystem(void) {
    const unsigned dpi = g_dpiOverride.load();
    return dpi != 0 ? dpi : GetBackend().SystemDpi();
}

UINT GetDpiForWindow(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    // Windows of threads that are not DPI aware are drawn at 96 DPI.
    return GetAwarenessFromDpiAwarenessContext(w->Awareness) == DPI_AWARENESS_UNAWARE ? 96 : GetDpiForSystem();
}

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    // Checked first, so a bad value leaves the thread's setting alone and returns null.
    if (GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_INVALID) {
        errno = EINVAL;
        return nullptr;
    }
    DPI_AWARENESS_CONTEXT previous = t_awareness;
    t_awareness = context;
    return previous;
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext(void) { return t_awareness; }

DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND window) {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    return w == nullptr ? nullptr : w->Awareness;
}

// The contexts are small negative numbers in place of real handles, and several of them share one
// kind of awareness.
DPI_AWARENESS GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
    switch (reinterpret_cast<std::intptr_t>(context)) {
    case -1:
    case -5: return DPI_AWARENESS_UNAWARE;
    case -2: return DPI_AWARENESS_SYSTEM_AWARE;
    case -3:
    case -4: return DPI_AWARENESS_PER_MONITOR_AWARE;
    default: return DPI_AWARENESS_INVALID;
    }
}

BOOL SystemParametersInfoForDpi(UINT action, UINT param, LPVOID data, UINT, UINT dpi) {
    if (data == nullptr || dpi == 0) {
        errno = EINVAL;
        return FALSE;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* metrics = static_cast<NONCLIENTMETRICSW*>(data);
        // The size is checked both in the parameter and in the structure, so nothing is written
        // into one laid out differently.
        if (param != sizeof(NONCLIENTMETRICSW) || metrics->cbSize != sizeof(NONCLIENTMETRICSW)) {
            errno = EINVAL;
            return FALSE;
        }
        // Multiplied in 64 bits, then divided with truncation towards zero: 17 at 144 DPI gives 25
        // and -12 gives -18.
        auto scale = [dpi](int value) { return static_cast<int>(static_cast<std::int64_t>(value) * dpi / 96); };
        auto font = [&](LOGFONTW& f, int points9Height, int weight) {
            f = LOGFONTW{};
            // A negative height asks for the size of the characters themselves, without the extra
            // space above them.
            f.lfHeight = scale(points9Height);
            f.lfWeight = weight;
            f.lfCharSet = DEFAULT_CHARSET;
            f.lfQuality = CLEARTYPE_QUALITY;
            const std::u16string face = u"Segoe UI";
            // The structure was just zeroed, so the copied name is already terminated.
            std::copy(face.begin(), face.end(), f.lfFaceName);
        };
        metrics->iBorderWidth = scale(1);
        metrics->iScrollWidth = metrics->iScrollHeight = scale(17);
        metrics->iCaptionWidth = metrics->iCaptionHeight = scale(22);
        metrics->iSmCaptionWidth = metrics->iSmCaptionHeight = scale(22);
        metrics->iMenuWidth = metrics->iMenuHeight = scale(19);
        metrics->iPaddedBorderWidth = 0;
        font(metrics->lfCaptionFont, -12, FW_NORMAL);
        font(metrics->lfSmCaptionFont, -12, FW_NORMAL);
        font(metrics->lfMenuFont, -12, FW_NORMAL);
        font(metrics->lfStatusFont, -12, FW_NORMAL);
        font(metrics->lfMessageFont, -12, FW_NORMAL);
        return TRUE;
    }
    if (action == SPI_GETHIGHCONTRAST) {
        auto* contrast = static_cast<HIGHCONTRASTW*>(data);
        if (param != sizeof(HIGHCONTRASTW) || contrast->cbSize != sizeof(HIGHCONTRASTW)) {
            errno = EINVAL;
            return FALSE;
        }
        // High contrast is reported as off.
        contrast->dwFlags = 0;
        contrast->lpszDefaultScheme = nullptr;
        return TRUE;
    }
    errno = ENOSYS;
    return FALSE;
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni) {
    return SystemParametersInfoForDpi(action, param, data, winIni, GetDpiForSystem());
}

void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
    if (major != nullptr)
        *major = 10;
    if (minor != nullptr)
        *minor = 0;
    if (build != nullptr)
        *build = 19045u | 0xF0000000u;
}

const char* ZRUser_GetBackendName(void) { return GetBackend().Name(); }

// Affects later queries; windows are not told of the change. Zero goes back to the back end's
// value.
void ZRUser_SetSystemDpi(UINT dpi) { g_dpiOverride.store(dpi); }

// Feeds a key through RouteKey, the path for real input, so the message is posted and not handled
// yet when this returns. The keycode is xkb's, not a virtual key.
BOOL ZRUser_InjectKey(HWND topLevel, UINT keycode, BOOL down) {
    GetBackend();
    if (!IsWindow(topLevel))
        return FALSE;
    RouteKey(GetAncestor(topLevel, GA_ROOT), keycode, down != 0);
    return TRUE;
}

BOOL ZRUser_InjectMouse(HWND topLevel, UINT message, int x, int y) {
    if (!IsWindow(topLevel))
        return FALSE;
    // A wheel message stands for one notch, turned away from the user. The coordinates count from
    // the top-level window, even if a child was given.
    RouteMouse(GetAncestor(topLevel, GA_ROOT), message, x, y, message == WM_MOUSEWHEEL ? WHEEL_DELTA : 0);
    return TRUE;
}

// Reads the surface and not the screen, so it works for hidden windows too. A child has no surface
// of its own and gives CLR_INVALID.
COLORREF ZRUser_ReadPixel(HWND topLevel, int x, int y) {
    std::lock_guard lock(g_lock);
    Window* w = Find(topLevel);
    if (w == nullptr || w->Surface == nullptr)
        return CLR_INVALID;
    // Finishes pending drawing, so the memory read below is up to date.
    cairo_surface_flush(w->Surface);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(w->Surface) ||
        y >= cairo_image_surface_get_height(w->Surface))
        return CLR_INVALID;
    std::uint32_t pixel;
    std::memcpy(&pixel,
                cairo_image_surface_get_data(w->Surface) + y * cairo_image_surface_get_stride(w->Surface) + x * 4, 4);
    // The surface keeps red in the high byte and COLORREF in the low one: 0x112233 comes back as
    // 0x332211.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

unsigned long ZRUser_GetNativeWindow(HWND topLevel) {
    std::lock_guard lock(g_lock);
    Window* w = Find(topLevel);
    return w == nullptr ? 0 : w->Native;
}

// Uses the same unshifted lookup as RouteKey, so it names the key that would be posted. 0 means no
// keymap or no symbol for the keycode.
UINT ZRUser_VirtualKeyOf(UINT keycode) {
    Backend& backend = GetBackend();
    xkb_keymap* keymap = backend.Keymap();
    if (keymap == nullptr)
        return 0;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
    return count > 0 ? VirtualKeyFromKeysym(syms[0]) : 0;
}

} // extern "C"
