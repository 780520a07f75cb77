/*
 * Keeps the calling thread's timers in t_timers: SetTimer adds or renews one, KillTimer removes
 * it, and UntilNextTimer tells how long the thread may wait.
 */
#include "WindowState.h"

#include <algorithm>
#include <cerrno>

namespace Outside::User {

// Milliseconds to the next timer of the thread, capped by `limit`.
DWORD UntilNextTimer(DWORD limit) {
    const auto now = Clock::now();
    DWORD wait = limit;
    for (const Timer& timer : t_timers) {
        // Rounded up, so that a wait does not end just before the timer is due: 0.4 ms left gives
        // 1.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timer.Due - now).count();
        wait = std::min<DWORD>(wait, ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFE)));
    }
    return wait;
}

} // namespace Outside::User

using namespace Outside::User;
using Outside::ToUtf16;
using Outside::ToUtf8;
using Outside::Utf16Length;

extern "C" {

// Without a window the given id is ignored and a new one is made and returned; with a window
// success is 1.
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
    // Periods below 10 ms become 10.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    WatchWindowWork();
    const auto due = Clock::now() + std::chrono::milliseconds(elapse);
    // The same window and id renew the timer in place and start its period again.
    for (Timer& timer : t_timers)
        if (timer.Window == window && timer.Id == id) {
            timer = {window, id, elapse, procedure, due};
            return window != nullptr ? 1 : id;
        }
    t_timers.push_back({window, id, elapse, procedure, due});
    return window != nullptr ? 1 : id;
}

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

} // extern "C"
