#include <Outside/System/ThreadContext.h>

#include <Core/AdaptiveMutex.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

using Core::AdaptiveMutex;

// Queued entries in posting order, linked through their Next.
struct ItemList {
    ZRSystem_WorkItem* Head = nullptr;
    ZRSystem_WorkItem* Tail = nullptr;

    bool Empty() const noexcept { return Head == nullptr; }
    void Push(ZRSystem_WorkItem* item) noexcept {
        item->Next = nullptr;
        if (Tail != nullptr)
            Tail->Next = item;
        else
            Head = item;
        Tail = item;
    }
    ZRSystem_WorkItem* Pop() noexcept {
        ZRSystem_WorkItem* item = Head;
        Head = item->Next;
        if (Head == nullptr)
            Tail = nullptr;
        return item;
    }
    ItemList Take() noexcept {
        ItemList taken = *this;
        Head = Tail = nullptr;
        return taken;
    }
};

// The entry of ZRSystem_QueueWork, which the queue allocates itself.
struct OwnedItem {
    ZRSystem_WorkItem Entry;
    ZRSystem_Routine Run;
    ZRSystem_Routine Abandon;
    void* Data;

    // Freed before the caller's routine runs: nothing is left to free should it throw.
    static void Call(void* data, bool run) {
        auto* owned = static_cast<OwnedItem*>(data);
        const ZRSystem_Routine routine = run ? owned->Run : owned->Abandon;
        void* const argument = owned->Data;
        delete owned;
        if (routine != nullptr)
            routine(argument);
    }
    static void RunEntry(void* data) { Call(data, true); }
    static void AbandonEntry(void* data) { Call(data, false); }
};

// State of one timer; the thread context keeps it while armed.
struct TimerState {
    std::recursive_mutex Mutex; // held while the routine runs, so destruction waits for it
    ZRSystem_Routine Routine = nullptr;
    void* Data = nullptr;
    bool Dead = false;
};

struct ArmedTimer {
    std::shared_ptr<TimerState> State;
    Clock::time_point Due;
    std::chrono::milliseconds Period{0};
};

// Each item runs inside its own guard: nothing posted may end the waiting thread.
void RunGuarded(ZRSystem_Routine routine, void* data) noexcept {
    if (routine == nullptr)
        return;
    try {
        routine(data);
    } catch (...) {
    }
}

} // namespace

struct ZRSystem_Thread {
    std::atomic<std::int32_t> References{1};
    std::condition_variable_any EndedCondition;
    std::vector<ArmedTimer> Timers; // under Mutex
    // Timers.size(), stored under Mutex. Only the owner arms timers, so when it reads 0
    // here it has none and need not take the lock that every post takes.
    std::atomic<std::size_t> ArmedCount{0};
    int WakeFd = -1;
    int InputFd = -1;
    ZRSystem_Routine InputDrain = nullptr;          // owner only
    ZRSystem_PendingRoutine InputPending = nullptr; // owner only
    void* InputData = nullptr;
    ZRSystem_DueRoutine WindowWorkDue = nullptr; // owner only
    void* WindowWorkData = nullptr;
    bool QuitPosted = false; // owner only
    int QuitCode = 0;
    pthread_t Handle{};
    std::uint32_t Id = 0;

    // What posting threads write, on a cache line of its own: every post writes it,
    // and the owner's running of items must not pull it away from them.
    alignas(64) AdaptiveMutex Mutex;
    ItemList Queue;
    bool Sleeping = false;    // the owner is in poll (or about to be)
    bool WakePending = false; // a wake-up was written and not yet read
    bool Ended = false;
    ItemList Sent; // messages sent from other threads
    // Sent's length, written under Mutex: the owner's waits look at it without the lock,
    // and take the lock only when there is something to serve.
    std::atomic<std::uint32_t> SentCount{0};
    std::deque<ZRSystem_Message> Posted; // the window message queue
    bool NewPosted = false;              // posted since the owner last looked

    // Items taken from Queue in one step and not yet run; touched by the owner thread
    // only. Nested waits run these first, so posting order holds.
    alignas(64) ItemList Running;

    ZRSystem_Thread() {
        // Blocking: an infinite wait sleeps in its read. It is read only after a write.
        WakeFd = eventfd(0, EFD_CLOEXEC);
        Handle = pthread_self();
        Id = static_cast<std::uint32_t>(gettid());
    }
    ~ZRSystem_Thread() {
        if (WakeFd >= 0)
            close(WakeFd);
    }

    // Caller holds Mutex.
    void WakeLocked() noexcept {
        if (Sleeping && !WakePending && WakeFd >= 0) {
            std::uint64_t one = 1;
            ssize_t written = write(WakeFd, &one, sizeof one);
            (void)written;
            WakePending = true;
        }
    }

    void DrainWakeFd() noexcept {
        std::uint64_t value = 0;
        ssize_t got = read(WakeFd, &value, sizeof value);
        (void)got;
    }
};

struct ZRSystem_Event {
    std::mutex Mutex;
    std::condition_variable Condition;
    bool Set = false;
    std::vector<ZRSystem_Thread*> Waiters; // threads in an alertable wait on this event
};

// Callers may keep a flag in the lowest bit of an event's address.
static_assert(alignof(ZRSystem_Event) >= 2);

struct ZRSystem_Timer {
    std::shared_ptr<TimerState> State = std::make_shared<TimerState>();
    ZRSystem_Thread* Owner = nullptr; // context that holds the arming (a reference)
};

namespace {

// The threads that watch an input descriptor, for ZRSystem_WakeInputThreads. A context
// leaves this list before its thread ends.
std::mutex g_inputMutex;
std::vector<ZRSystem_Thread*> g_inputThreads;

void SetWatching(ZRSystem_Thread* context, bool watching) {
    std::lock_guard lock(g_inputMutex);
    auto it = std::find(g_inputThreads.begin(), g_inputThreads.end(), context);
    if (watching && it == g_inputThreads.end())
        g_inputThreads.push_back(context);
    else if (!watching && it != g_inputThreads.end())
        g_inputThreads.erase(it);
}

// Ends the context with its thread: queued items are abandoned, timers dropped.
struct ContextHolder {
    ZRSystem_Thread* Context = nullptr;

    ~ContextHolder() {
        if (Context == nullptr)
            return;
        SetWatching(Context, false);
        ItemList taken = Context->Running.Take(); // older than anything still queued
        ItemList left;
        ItemList sent;
        std::vector<ArmedTimer> timers;
        std::deque<ZRSystem_Message> posted;
        {
            std::lock_guard lock(Context->Mutex);
            Context->Ended = true;
            left = Context->Queue.Take();
            sent = Context->Sent.Take();
            posted.swap(Context->Posted);
            timers.swap(Context->Timers);
            Context->ArmedCount.store(0, std::memory_order_relaxed);
        }
        // Abandon routines may post again; those posts are refused now. An entry may
        // be gone once its routine ran, so it leaves its list first.
        for (ItemList* list : {&sent, &taken, &left})
            while (!list->Empty()) {
                ZRSystem_WorkItem* item = list->Pop();
                RunGuarded(item->Abandon, item->Data);
            }
        timers.clear();
        Context->EndedCondition.notify_all();
        ZRSystem_ThreadRelease(Context);
        Context = nullptr;
    }
};

thread_local ContextHolder t_context;

ZRSystem_Thread* CurrentContext() {
    if (t_context.Context == nullptr)
        t_context.Context = new ZRSystem_Thread();
    return t_context.Context;
}

// Runs every queued item, then every due timer, on the owner thread; true when anything ran.
bool RunQueued(ZRSystem_Thread* context) {
    bool ran = false;
    for (;;) {
        // The whole queue at once: the posting threads and this one meet on the
        // lock once per batch instead of once per item.
        if (context->Running.Empty()) {
            std::lock_guard lock(context->Mutex);
            if (context->Queue.Empty())
                break;
            context->Running = context->Queue.Take();
        }
        // Off the list before it runs: the routine may free the entry.
        ZRSystem_WorkItem* item = context->Running.Pop();
        // The entries were written on other threads: fetch the next one while this one runs.
        if (context->Running.Head != nullptr)
            __builtin_prefetch(context->Running.Head);
        RunGuarded(item->Run, item->Data);
        ran = true;
    }
    // Only timers due when the pass began run, each once: a routine that takes longer
    // than its period would otherwise be due again on return and hold the wait forever,
    // with the queue and the waited event never looked at again.
    const auto passBegan = Clock::now();
    while (context->ArmedCount.load(std::memory_order_relaxed) != 0) {
        std::shared_ptr<TimerState> state;
        {
            std::lock_guard lock(context->Mutex);
            const auto now = Clock::now();
            auto due = std::min_element(context->Timers.begin(), context->Timers.end(),
                                        [](const ArmedTimer& a, const ArmedTimer& b) { return a.Due < b.Due; });
            if (due == context->Timers.end() || due->Due > passBegan)
                break;
            state = due->State;
            if (due->Period.count() > 0) {
                // Keep the cadence; a timer that fell behind does not fire in bursts.
                due->Due += due->Period;
                if (due->Due <= now)
                    due->Due = now + due->Period;
            } else {
                context->Timers.erase(due);
                context->ArmedCount.store(context->Timers.size(), std::memory_order_relaxed);
            }
        }
        std::lock_guard timerLock(state->Mutex);
        if (!state->Dead)
            RunGuarded(state->Routine, state->Data);
        ran = true;
    }
    return ran;
}

// Serves the messages sent to this thread, one at a time; true when any ran.
bool RunSent(ZRSystem_Thread* context) {
    // A message sent meanwhile is seen by the locked check before the wait sleeps.
    if (context->SentCount.load(std::memory_order_relaxed) == 0)
        return false;
    bool ran = false;
    for (;;) {
        ZRSystem_WorkItem* item;
        {
            std::lock_guard lock(context->Mutex);
            if (context->Sent.Empty())
                return ran;
            item = context->Sent.Pop();
            context->SentCount.fetch_sub(1, std::memory_order_relaxed);
        }
        RunGuarded(item->Run, item->Data);
        ran = true;
    }
}

bool InputReady(int fd) {
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool Pending(ZRSystem_Thread* context) noexcept {
    try {
        return context->InputPending(context->InputData) != 0;
    } catch (...) {
        return false;
    }
}

void AddWaiter(ZRSystem_Event* event, ZRSystem_Thread* context) {
    std::lock_guard lock(event->Mutex);
    event->Waiters.push_back(context);
}

void RemoveWaiter(ZRSystem_Event* event, ZRSystem_Thread* context) {
    std::lock_guard lock(event->Mutex);
    auto it = std::find(event->Waiters.begin(), event->Waiters.end(), context);
    if (it != event->Waiters.end())
        event->Waiters.erase(it);
}

bool IsSet(ZRSystem_Event* event) {
    std::lock_guard lock(event->Mutex);
    return event->Set;
}

std::uint32_t PlainWait(ZRSystem_Event* event, std::uint32_t timeoutMs) {
    if (event == nullptr) {
        if (timeoutMs != ZRSYSTEM_INFINITE)
            usleep(static_cast<useconds_t>(timeoutMs) * 1000u);
        else
            for (;;)
                pause();
        return ZRSYSTEM_WAIT_TIMEOUT;
    }
    std::unique_lock lock(event->Mutex);
    if (timeoutMs == ZRSYSTEM_INFINITE) {
        event->Condition.wait(lock, [event] { return event->Set; });
        return ZRSYSTEM_WAIT_OBJECT;
    }
    return event->Condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [event] { return event->Set; })
               ? ZRSYSTEM_WAIT_OBJECT
               : ZRSYSTEM_WAIT_TIMEOUT;
}

// Every wait that does more than sleep on its event: alertable waits run posted
// items and timers; sent messages are served by alertable and message waits; input
// and posted messages end the wait when asked for.
std::uint32_t LoopWait(ZRSystem_Event* event, std::uint32_t timeoutMs, std::uint32_t flags) {
    ZRSystem_Thread* context = CurrentContext();
    const bool infinite = timeoutMs == ZRSYSTEM_INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    const bool alertable = (flags & ZRSYSTEM_WAIT_ALERTABLE) != 0;
    const bool serveSent = (flags & (ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_SENTMESSAGES)) != 0;
    const bool wantPosted = (flags & ZRSYSTEM_WAIT_POSTEDMESSAGES) != 0;
    const bool wantInput = (flags & ZRSYSTEM_WAIT_INPUTAVAILABLE) != 0;
    const bool drainInput = (wantInput || wantPosted) && context->InputDrain != nullptr;
    const bool pollInput = wantInput || drainInput;
    const bool wantWindowWork = (flags & ZRSYSTEM_WAIT_WINDOWWORK) != 0 && context->WindowWorkDue != nullptr;

    if (event != nullptr)
        AddWaiter(event, context);
    struct Unregister {
        ZRSystem_Event* Event;
        ZRSystem_Thread* Context;
        ~Unregister() {
            if (Event != nullptr)
                RemoveWaiter(Event, Context);
        }
    } unregister{event, context};

    for (;;) {
        if (event != nullptr && IsSet(event))
            return ZRSYSTEM_WAIT_OBJECT;
        // A sent message is answered and the wait goes on, as the sender waits for it;
        // a message wait ends, since the answer may have made work for the queue
        // (a window to paint, a timer).
        if (serveSent && RunSent(context)) {
            if (wantPosted)
                return ZRSYSTEM_WAIT_MESSAGE;
            continue;
        }
        if (alertable && RunQueued(context))
            return ZRSYSTEM_WAIT_IO_COMPLETION;
        if (pollInput && InputReady(context->InputFd)) {
            if (drainInput)
                RunGuarded(context->InputDrain, context->InputData);
            if (wantInput)
                return ZRSYSTEM_WAIT_INPUT;
        }

        // Asked outside the lock: the window system looks at its own state.
        std::uint32_t windowWorkIn = ZRSYSTEM_INFINITE;
        if (wantWindowWork) {
            windowWorkIn = context->WindowWorkDue(context->WindowWorkData);
            if (windowWorkIn == 0)
                return ZRSYSTEM_WAIT_MESSAGE;
        }

        int pollTimeout = -1;
        {
            std::lock_guard lock(context->Mutex);
            if (wantPosted && context->NewPosted)
                return ZRSYSTEM_WAIT_MESSAGE;
            if ((alertable && !context->Queue.Empty()) || (serveSent && !context->Sent.Empty()))
                continue;
            const auto now = Clock::now();
            Clock::time_point wakeAt = infinite ? Clock::time_point::max() : deadline;
            if (alertable)
                for (const ArmedTimer& timer : context->Timers)
                    wakeAt = std::min(wakeAt, timer.Due);
            if (windowWorkIn != ZRSYSTEM_INFINITE)
                wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(windowWorkIn));
            if (wakeAt != Clock::time_point::max()) {
                if (wakeAt <= now) {
                    if (!infinite && deadline <= now)
                        return ZRSYSTEM_WAIT_TIMEOUT;
                    continue; // a timer is due
                }
                // Round up, so the wait never ends just before its deadline.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
                pollTimeout = static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
            }
            context->Sleeping = true;
        }
        // Set between the check above and Sleeping: the setter saw no sleeper.
        if (event != nullptr && IsSet(event)) {
            std::lock_guard lock(context->Mutex);
            context->Sleeping = false;
            return ZRSYSTEM_WAIT_OBJECT;
        }
        // Input the source read off its descriptor (perhaps on another thread, before that
        // thread could see a sleeper): the descriptor will not show it, so drain it now.
        if (drainInput && context->InputPending != nullptr && Pending(context)) {
            {
                std::lock_guard lock(context->Mutex);
                context->Sleeping = false;
                if (context->WakePending) {
                    context->DrainWakeFd();
                    context->WakePending = false;
                }
            }
            RunGuarded(context->InputDrain, context->InputData);
            if (wantInput)
                return ZRSYSTEM_WAIT_INPUT;
            continue;
        }

        int rc;
        int saved;
        bool consumed = false;
        if (pollTimeout < 0 && !(pollInput && context->InputFd >= 0) && context->WakeFd >= 0) {
            // Only a wake-up can end this sleep: wait in the read that takes it, one
            // call instead of poll and read.
            std::uint64_t value = 0;
            rc = static_cast<int>(read(context->WakeFd, &value, sizeof value));
            saved = errno;
            consumed = rc == static_cast<int>(sizeof value);
        } else {
            pollfd fds[2] = {{context->WakeFd, POLLIN, 0}, {pollInput ? context->InputFd : -1, POLLIN, 0}};
            rc = poll(fds, 2, pollTimeout);
            saved = errno;
        }
        {
            std::lock_guard lock(context->Mutex);
            context->Sleeping = false;
            // At most one wake-up is written and not yet read (WakePending guards the write).
            if (consumed) {
                context->WakePending = false;
            } else if (context->WakePending) {
                context->DrainWakeFd();
                context->WakePending = false;
            }
        }
        if (rc < 0 && saved != EINTR)
            return ZRSYSTEM_WAIT_FAILED;
        if (!infinite && Clock::now() >= deadline) {
            if (event != nullptr && IsSet(event))
                return ZRSYSTEM_WAIT_OBJECT;
            if (serveSent)
                RunSent(context);
            if (alertable && RunQueued(context))
                return ZRSYSTEM_WAIT_IO_COMPLETION;
            if (wantPosted) {
                std::lock_guard lock(context->Mutex);
                if (context->NewPosted)
                    return ZRSYSTEM_WAIT_MESSAGE;
            }
            return ZRSYSTEM_WAIT_TIMEOUT;
        }
    }
}

} // namespace

extern "C" {

ZRSystem_Thread* ZRSystem_GetCurrentThread(void) {
    ZRSystem_Thread* context = CurrentContext();
    ZRSystem_ThreadAddRef(context);
    return context;
}

void ZRSystem_ThreadAddRef(ZRSystem_Thread* thread) {
    if (thread != nullptr)
        thread->References.fetch_add(1);
}

void ZRSystem_ThreadRelease(ZRSystem_Thread* thread) {
    if (thread != nullptr && thread->References.fetch_sub(1) == 1)
        delete thread;
}

uint32_t ZRSystem_GetCurrentThreadId(void) { return static_cast<std::uint32_t>(gettid()); }

uint32_t ZRSystem_GetThreadId(ZRSystem_Thread* thread) { return thread == nullptr ? 0 : thread->Id; }

int ZRSystem_IsThreadAlive(ZRSystem_Thread* thread) {
    if (thread == nullptr)
        return 0;
    std::lock_guard lock(thread->Mutex);
    return thread->Ended ? 0 : 1;
}

int ZRSystem_SetThreadName(ZRSystem_Thread* thread, const char* name) {
    if (thread == nullptr || name == nullptr)
        return EINVAL;
    std::string shortName(name);
    if (shortName.size() > 15) {
        std::size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(shortName[cut]) & 0xC0) == 0x80)
            --cut;
        shortName.resize(cut);
    }
    // Under the lock the thread cannot pass its end, so its pthread_t stays valid.
    std::lock_guard lock(thread->Mutex);
    if (thread->Ended)
        return ESRCH;
    if (thread->Id == static_cast<std::uint32_t>(getpid()))
        return 0;
    return pthread_setname_np(thread->Handle, shortName.c_str());
}

int ZRSystem_WaitThreadEnd(ZRSystem_Thread* thread, uint32_t timeoutMs) {
    if (thread == nullptr)
        return 1;
    std::unique_lock lock(thread->Mutex);
    if (timeoutMs == ZRSYSTEM_INFINITE) {
        thread->EndedCondition.wait(lock, [thread] { return thread->Ended; });
        return 1;
    }
    return thread->EndedCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [thread] { return thread->Ended; })
               ? 1
               : 0;
}

int ZRSystem_QueueWorkItem(ZRSystem_Thread* thread, ZRSystem_WorkItem* item) {
    if (thread == nullptr || item == nullptr || item->Run == nullptr)
        return EINVAL;
    std::lock_guard lock(thread->Mutex);
    if (thread->Ended)
        return ESRCH;
    thread->Queue.Push(item);
    thread->WakeLocked();
    return 0;
}

int ZRSystem_QueueWork(ZRSystem_Thread* thread, ZRSystem_Routine run, ZRSystem_Routine abandon, void* data) {
    if (thread == nullptr || run == nullptr)
        return EINVAL;
    auto* owned = new (std::nothrow) OwnedItem{{nullptr, &OwnedItem::RunEntry, &OwnedItem::AbandonEntry, nullptr},
                                               run, abandon, data};
    if (owned == nullptr)
        return ENOMEM;
    owned->Entry.Data = owned;
    const int rc = ZRSystem_QueueWorkItem(thread, &owned->Entry);
    if (rc != 0)
        delete owned;
    return rc;
}

void ZRSystem_WakeThread(ZRSystem_Thread* thread) {
    if (thread == nullptr)
        return;
    std::lock_guard lock(thread->Mutex);
    thread->WakeLocked();
}

ZRSystem_Event* ZRSystem_CreateEvent(void) { return new (std::nothrow) ZRSystem_Event(); }

void ZRSystem_DestroyEvent(ZRSystem_Event* event) { delete event; }

void ZRSystem_SetEvent(ZRSystem_Event* event) {
    if (event == nullptr)
        return;
    std::lock_guard lock(event->Mutex);
    event->Set = true;
    event->Condition.notify_all();
    for (ZRSystem_Thread* waiter : event->Waiters) {
        std::lock_guard waiterLock(waiter->Mutex);
        waiter->WakeLocked();
    }
}

void ZRSystem_ResetEvent(ZRSystem_Event* event) {
    if (event == nullptr)
        return;
    std::lock_guard lock(event->Mutex);
    event->Set = false;
}

int ZRSystem_IsEventSet(ZRSystem_Event* event) { return event != nullptr && IsSet(event) ? 1 : 0; }

uint32_t ZRSystem_Wait(ZRSystem_Event* event, uint32_t timeoutMs, uint32_t flags) {
    try {
        constexpr std::uint32_t loopFlags =
            ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_SENTMESSAGES | ZRSYSTEM_WAIT_POSTEDMESSAGES;
        if ((flags & loopFlags) == 0)
            return PlainWait(event, timeoutMs);
        return LoopWait(event, timeoutMs, flags);
    } catch (...) {
        return ZRSYSTEM_WAIT_FAILED;
    }
}

ZRSystem_Timer* ZRSystem_CreateTimer(ZRSystem_Routine routine, void* data) {
    auto* timer = new (std::nothrow) ZRSystem_Timer();
    if (timer != nullptr) {
        timer->State->Routine = routine;
        timer->State->Data = data;
    }
    return timer;
}

void ZRSystem_CancelTimer(ZRSystem_Timer* timer) {
    if (timer == nullptr || timer->Owner == nullptr)
        return;
    ZRSystem_Thread* owner = timer->Owner;
    {
        std::lock_guard lock(owner->Mutex);
        auto& timers = owner->Timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [timer](const ArmedTimer& a) { return a.State == timer->State; }),
                     timers.end());
        owner->ArmedCount.store(timers.size(), std::memory_order_relaxed);
    }
    timer->Owner = nullptr;
    ZRSystem_ThreadRelease(owner);
}

int ZRSystem_SetTimer(ZRSystem_Timer* timer, int64_t dueNs, uint32_t periodMs) {
    if (timer == nullptr)
        return EINVAL;
    try {
        ZRSystem_CancelTimer(timer);
        ZRSystem_Thread* context = CurrentContext();
        ArmedTimer armed{timer->State, Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(dueNs, 0)),
                         std::chrono::milliseconds(periodMs)};
        {
            std::lock_guard lock(context->Mutex);
            if (context->Ended)
                return ESRCH;
            context->Timers.push_back(std::move(armed));
            context->ArmedCount.store(context->Timers.size(), std::memory_order_relaxed);
        }
        ZRSystem_ThreadAddRef(context);
        timer->Owner = context;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

void ZRSystem_DestroyTimer(ZRSystem_Timer* timer) {
    if (timer == nullptr)
        return;
    ZRSystem_CancelTimer(timer);
    {
        // Waits for a routine that is running on the arming thread.
        std::lock_guard lock(timer->State->Mutex);
        timer->State->Dead = true;
    }
    delete timer;
}

void ZRSystem_SetInputSource(int fd) { ZRSystem_SetInputHandler(fd, nullptr, nullptr); }

void ZRSystem_SetWindowWorkDue(ZRSystem_DueRoutine due, void* data) {
    ZRSystem_Thread* context = CurrentContext();
    std::lock_guard lock(context->Mutex);
    context->WindowWorkDue = due;
    context->WindowWorkData = due != nullptr ? data : nullptr;
}

void ZRSystem_SetInputHandler(int fd, ZRSystem_Routine drain, void* data) {
    ZRSystem_SetInputHandlerWithPending(fd, drain, nullptr, data);
}

void ZRSystem_SetInputHandlerWithPending(int fd, ZRSystem_Routine drain, ZRSystem_PendingRoutine pending, void* data) {
    ZRSystem_Thread* context = CurrentContext();
    {
        std::lock_guard lock(context->Mutex);
        context->InputFd = fd;
        context->InputDrain = fd < 0 ? nullptr : drain;
        context->InputPending = fd < 0 || drain == nullptr ? nullptr : pending;
        context->InputData = fd < 0 ? nullptr : data;
    }
    try {
        SetWatching(context, fd >= 0);
    } catch (...) {
    }
}

void ZRSystem_WakeInputThreads(int fd) {
    if (fd < 0)
        return;
    std::lock_guard lock(g_inputMutex);
    for (ZRSystem_Thread* context : g_inputThreads) {
        std::lock_guard contextLock(context->Mutex);
        if (context->InputFd == fd)
            context->WakeLocked();
    }
}

namespace {
int PostMessageAt(ZRSystem_Thread* thread, const ZRSystem_Message* message, bool ahead) {
    if (thread == nullptr || message == nullptr)
        return EINVAL;
    try {
        std::lock_guard lock(thread->Mutex);
        if (thread->Ended)
            return ESRCH;
        if (ahead)
            thread->Posted.push_front(*message);
        else
            thread->Posted.push_back(*message);
        thread->NewPosted = true;
        thread->WakeLocked();
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}
} // namespace

int ZRSystem_PostMessage(ZRSystem_Thread* thread, const ZRSystem_Message* message) {
    return PostMessageAt(thread, message, false);
}

int ZRSystem_PostMessageAhead(ZRSystem_Thread* thread, const ZRSystem_Message* message) {
    return PostMessageAt(thread, message, true);
}

int ZRSystem_PeekPostedMessage(ZRSystem_Message* out, ZRSystem_MessageFilter filter, void* data, int remove) {
    ZRSystem_Thread* context = CurrentContext();
    std::lock_guard lock(context->Mutex);
    context->NewPosted = false;
    for (auto it = context->Posted.begin(); it != context->Posted.end(); ++it) {
        if (filter != nullptr && filter(&*it, data) == 0)
            continue;
        if (out != nullptr)
            *out = *it;
        if (remove != 0)
            context->Posted.erase(it);
        return 1;
    }
    return 0;
}

void ZRSystem_PostQuit(int exitCode) {
    ZRSystem_Thread* context = CurrentContext();
    context->QuitPosted = true;
    context->QuitCode = exitCode;
}

int ZRSystem_GetQuit(int* exitCode, int remove) {
    ZRSystem_Thread* context = CurrentContext();
    if (!context->QuitPosted)
        return 0;
    if (exitCode != nullptr)
        *exitCode = context->QuitCode;
    if (remove != 0)
        context->QuitPosted = false;
    return 1;
}

int ZRSystem_SendWorkItem(ZRSystem_Thread* thread, ZRSystem_WorkItem* item) {
    if (thread == nullptr || item == nullptr || item->Run == nullptr)
        return EINVAL;
    std::lock_guard lock(thread->Mutex);
    if (thread->Ended)
        return ESRCH;
    thread->Sent.Push(item);
    thread->SentCount.fetch_add(1, std::memory_order_relaxed);
    thread->WakeLocked();
    return 0;
}

int ZRSystem_ServeSentMessages(void) {
    ZRSystem_Thread* context = CurrentContext();
    if (context->SentCount.load(std::memory_order_relaxed) == 0)
        return 0;
    int served = 0;
    for (;;) {
        ZRSystem_WorkItem* item;
        {
            std::lock_guard lock(context->Mutex);
            if (context->Sent.Empty())
                return served;
            item = context->Sent.Pop();
            context->SentCount.fetch_sub(1, std::memory_order_relaxed);
        }
        RunGuarded(item->Run, item->Data);
        ++served;
    }
}

} // extern "C"
