#include "WindowState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace Outside::User {

namespace {

// Messages dispatched other than timers and paints: input, and what other code posted.
std::atomic<unsigned long long> t_activity{0};

// A message sent from another thread, shared by sender and receiver.
struct SentMessage {
    ZRSystem_WorkItem Item{};
    HWND Window;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result = 0;
    ZRSystem_Event* Done = ZRSystem_CreateEvent();
    std::atomic<int> References{2};

    void Release() {
        if (References.fetch_sub(1) == 1) {
            ZRSystem_DestroyEvent(Done);
            delete this;
        }
    }
    static void Run(void* data) {
        auto* sent = static_cast<SentMessage*>(data);
        try {
            sent->Result = CallProcedure(sent->Window, sent->Message, sent->WParam, sent->LParam);
        } catch (...) {
        }
        ZRSystem_SetEvent(sent->Done);
        sent->Release();
    }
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

// Keys go to the window that has the focus when they are read, not when they were
// typed: keys typed ahead of a Tab reach the control the Tab moved to, and keys typed ahead
// of a modal box reach the box, since the window under it takes none.
void ToFocusNow(MSG& msg) {
    if (msg.message < WM_KEYDOWN || msg.message > WM_SYSKEYUP)
        return;
    std::lock_guard lock(g_lock);
    auto it = std::find_if(g_keysTyped.begin(), g_keysTyped.end(), [&](const ZRSystem_Message& m) {
        return m.Window == Value(msg.hwnd) && m.Message == msg.message && m.WParam == msg.wParam &&
               m.LParam == msg.lParam && m.Time == msg.time;
    });
    if (it == g_keysTyped.end())
        return; // posted by the program
    g_keysTyped.erase(g_keysTyped.begin(), it + 1);
    Window* from = Find(msg.hwnd);
    if (from == nullptr)
        return;
    Window* focus = Find(InputOf(ZRSystem_GetCurrentThreadId()).Focus);
    Window* top = TopOf(from);
    Window* modal = top != nullptr && top->Disabled() ? EnabledOwnedWindow(top) : nullptr;
    if (modal != nullptr && modal->ThreadId != from->ThreadId)
        modal = nullptr;
    Window* to = focus != nullptr && TopOf(focus) == (modal != nullptr ? modal : top) ? focus : modal;
    if (to == nullptr || to == from)
        return;
    const UINT scan = static_cast<UINT>((msg.lParam >> 16) & 0xFF);
    for (TypedText& typed : g_typed)
        if (typed.Window == msg.hwnd && typed.Time == msg.time && typed.Scan == scan)
            typed.Window = to->Handle;
    msg.hwnd = to->Handle;
}

// The window of this thread to paint next: invalid, visible, with no invalid ancestor.
HWND NextPaint(const Filter& filter) {
    const std::uint32_t me = ZRSystem_GetCurrentThreadId();
    HWND found = nullptr;
    g_windows.ForEach([&](std::uintptr_t handle, const Window& w) {
        if (found != nullptr || w.ThreadId != me || !w.Invalid || !VisibleChain(&w))
            return;
        for (const Window* a = w.Parent ? Find(w.Parent) : nullptr; a != nullptr;
             a = a->Parent ? Find(a->Parent) : nullptr)
            if (a->Invalid)
                return;
        if (Accepts(filter, reinterpret_cast<HWND>(handle), WM_PAINT))
            found = reinterpret_cast<HWND>(handle);
    });
    return found;
}

// The display's connection is gone (the X server ended).
bool DisplayLost() { return GetBackend().Lost(); }
// Keys, mouse and painting (QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_PAINT, QS_HOTKEY, QS_RAWINPUT).
constexpr DWORD WindowInputMask = 0x0001 | 0x0002 | 0x0004 | 0x0020 | 0x0080 | 0x0400;
// Posted messages (QS_POSTMESSAGE, QS_ALLPOSTMESSAGE) and timers (QS_TIMER).
constexpr DWORD PostedMask = 0x0008 | 0x0100;
constexpr DWORD QueueTimerMask = 0x0010;

bool PeekOnce(MSG* msg, const Filter& filter, bool remove) {
    ZRSystem_ServeSentMessages();
    {
        Backend& backend = GetBackend();
        if (backend.Descriptor() >= 0)
            backend.Pump();
    }
    ZRSystem_Message posted{};
    PostedFilter posting{filter, {}};
    if (filter.Window != nullptr && filter.Window != reinterpret_cast<HWND>(-1)) {
        std::lock_guard lock(g_lock);
        CollectTree(filter.Window, posting.Windows);
    }
    const bool everything = filter.Window == nullptr && filter.Min == 0 && filter.Max == 0;
    if (ZRSystem_PeekPostedMessage(&posted, everything ? nullptr : &AcceptsPosted, &posting, remove ? 1 : 0) != 0) {
        *msg = MSG{
            reinterpret_cast<HWND>(posted.Window), posted.Message, posted.WParam, posted.LParam, posted.Time, {0, 0}};
        if (remove) {
            // Before the key's window changes: its notes name the window it was routed to.
            NoteKeyRead(*msg);
            ToFocusNow(*msg);
            ToPointNow(*msg);
            FrameCloseNow(*msg);
            NoteKeyRetrieved(*msg);
        }
        return true;
    }
    int code = 0;
    if (ZRSystem_GetQuit(&code, remove ? 1 : 0) != 0) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, Now(), {0, 0}};
        return true;
    }
    if (g_invalidWindows.load(std::memory_order_relaxed) > 0) {
        std::lock_guard lock(g_lock);
        if (HWND paint = NextPaint(filter)) {
            *msg = MSG{paint, WM_PAINT, 0, 0, Now(), {0, 0}};
            return true;
        }
    }
    // The timer overdue longest goes first, so that timers which are always due (frames that
    // draw slower than their period) do not starve the ones after them.
    const auto now = Clock::now();
    Timer* next = nullptr;
    for (Timer& timer : t_timers) {
        if (timer.Due > now || (next != nullptr && next->Due <= timer.Due))
            continue;
        {
            std::lock_guard lock(g_lock);
            if (!Accepts(filter, timer.Window, WM_TIMER))
                continue;
        }
        next = &timer;
    }
    if (next == nullptr)
        return false;
    *msg = MSG{next->Window, WM_TIMER, next->Id, reinterpret_cast<LPARAM>(next->Procedure), Now(), {0, 0}};
    if (remove)
        next->Due = now + std::chrono::milliseconds(next->Period);
    return true;
}

// What the thread's message waits wait for besides input and posted messages: a window to
// paint, or the next timer.
std::uint32_t WindowWorkDue(void*) {
    if (g_invalidWindows.load(std::memory_order_relaxed) > 0) {
        std::lock_guard lock(g_lock);
        if (NextPaint(Filter{nullptr, 0, 0}) != nullptr)
            return 0;
    }
    return UntilNextTimer(ZRSYSTEM_INFINITE);
}

} // namespace

void WatchWindowWork() {
    static thread_local bool watched = false;
    if (watched)
        return;
    ZRSystem_SetWindowWorkDue(&WindowWorkDue, nullptr);
    watched = true;
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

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
            ZRSystem_ThreadAddRef(thread);
        }
    }
    if (thread == nullptr)
        return CallProcedure(window, message, wParam, lParam);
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
    const LRESULT result = sent->Result;
    sent->Release();
    return result;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr)
        return PostThreadMessageW(ZRSystem_GetCurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard lock(g_lock);
            g_windows.ForEach([&](std::uintptr_t handle, const Window& w) {
                if (w.Parent == nullptr && (w.Style & WS_CHILD) == 0)
                    tops.push_back(reinterpret_cast<HWND>(handle));
            });
        }
        for (HWND top : tops)
            PostMessageW(top, message, wParam, lParam); // one gone meanwhile is left out
        return TRUE;
    }
    ZRSystem_Thread* thread;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr) {
            errno = EBADF;
            return FALSE;
        }
        thread = w->Thread;
        ZRSystem_ThreadAddRef(thread);
    }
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
    return PeekOnce(message, Filter{window, filterMin, filterMax}, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const Filter filter{window, filterMin, filterMax};
    for (;;) {
        if (DisplayLost()) {
            *message = MSG{};
            errno = ECONNRESET;
            return -1;
        }
        if (PeekOnce(message, filter, true))
            break;
        ZRSystem_Wait(nullptr, UntilNextTimer(ZRSYSTEM_INFINITE),
                      ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE);
    }
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage(void) {
    MSG message;
    if (DisplayLost()) {
        errno = ECONNRESET;
        return FALSE;
    }
    if (PeekOnce(&message, Filter{nullptr, 0, 0}, false))
        return TRUE;
    ZRSystem_Wait(nullptr, UntilNextTimer(ZRSYSTEM_INFINITE),
                  ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE);
    if (DisplayLost()) {
        errno = ECONNRESET;
        return FALSE;
    }
    return TRUE;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
    if (count > 1 || (count == 1 && handles == nullptr)) {
        errno = EINVAL;
        return WAIT_FAILED;
    }
    auto* event = count == 1 ? static_cast<ZRSystem_Event*>(handles[0]) : nullptr;
    if (event != nullptr && ZRSystem_IsEventSet(event))
        return WAIT_OBJECT_0;
    // Input from windows never comes once the display is gone.
    const bool windowInput = (wakeMask & WindowInputMask) != 0;
    if (windowInput && DisplayLost()) {
        errno = ECONNRESET;
        return WAIT_FAILED;
    }
    // After a wait that ended on waiting input, an alertable wait first runs the queued calls
    // and due timers of the thread: when frames draw slower than their timers, input is always
    // waiting and would starve them, as always-due thread timers would starve input if they
    // always went first.
    static thread_local bool inputServedLast = false;
    if ((flags & MWMO_ALERTABLE) != 0 && inputServedLast) {
        inputServedLast = false;
        if (ZRSystem_Wait(nullptr, 0, ZRSYSTEM_WAIT_ALERTABLE) == ZRSYSTEM_WAIT_IO_COMPLETION)
            return WAIT_IO_COMPLETION;
    }
    // A wait for timers (or sent messages) alone leaves posted messages and window input
    // waiting in the queue: they neither end it nor count as its input.
    const bool queueInput = (wakeMask & (PostedMask | WindowInputMask)) != 0;
    const bool timers = (wakeMask & QueueTimerMask) != 0;
    MSG message;
    const bool waiting = queueInput ? PeekOnce(&message, Filter{nullptr, 0, 0}, false)
                         : timers   ? PeekOnce(&message, Filter{nullptr, WM_TIMER, WM_TIMER}, false)
                                    : false;
    if (waiting) {
        inputServedLast = true;
        return WAIT_OBJECT_0 + count;
    }
    inputServedLast = false;
    const DWORD limit = timers || queueInput ? UntilNextTimer(milliseconds) : milliseconds;
    std::uint32_t waitFlags = ZRSYSTEM_WAIT_SENTMESSAGES;
    if (queueInput)
        waitFlags |= ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_INPUTAVAILABLE;
    if ((flags & MWMO_ALERTABLE) != 0)
        waitFlags |= ZRSYSTEM_WAIT_ALERTABLE;
    const std::uint32_t outcome = ZRSystem_Wait(event, limit, waitFlags);
    if (windowInput && outcome != ZRSYSTEM_WAIT_OBJECT && DisplayLost()) {
        errno = ECONNRESET;
        return WAIT_FAILED;
    }
    switch (outcome) {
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

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr)
        return 0;
    if (message->message != WM_TIMER && message->message != WM_PAINT && message->message != WM_NULL)
        t_activity.fetch_add(1, std::memory_order_relaxed);
    if (message->message == WM_TIMER && message->lParam != 0) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, Now());
        return 0;
    }
    if (message->hwnd == nullptr)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) { ZRSystem_PostQuit(exitCode); }

unsigned long long ZRUser_GetActivitySerial(void) { return t_activity.load(std::memory_order_relaxed); }

} // extern "C"
