#include "Posting.h"

#include <Core/StringFormat.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/ThreadWorker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace Platform::Threading::impl {

namespace {

using namespace Platform::Logger;
namespace Helpers = Platform::Windows::Threading::ThreadHelpers;

constexpr const char* LoopEndedText = "Thread event loop ended. New tasks cannot be queued anymore.";

// Destructors of thread objects write to the debugger output, not the application log.
void DebugOutput(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

std::atomic<std::uint32_t> g_nextHandlerId{1};

void NoOperation(void*) {}

// The loop reads the lifetime flag without the loop mutex after its waits, while
// the destructor stores 0 from another thread: every access is atomic.
int LifetimeOf(const std::shared_ptr<int>& lifetime) noexcept { return std::atomic_ref<int>(*lifetime).load(); }
void EndLifetime(const std::shared_ptr<int>& lifetime) noexcept { std::atomic_ref<int>(*lifetime).store(0); }

} // namespace

// Threads that must end before the static objects their last steps (the loop's last log
// line, work still queued, per-thread teardown) may reach are destroyed: those of workers
// destroyed on their own thread, which end by themselves, and those of workers still alive
// when the process exits (held by a registry or by their own work), whose loops the exit
// ends, as the system ends a process's other threads before its libraries go. Never destroyed
// itself, so that a late exit handler still finds it.
class ExitJoins {
public:
    static ExitJoins& Instance() {
        static auto* joins = new ExitJoins();
        return *joins;
    }

    // A dedicated worker whose thread runs.
    void Live(ThreadWorker* worker) {
        {
            std::lock_guard lock(m_mutex);
            m_live.push_back(worker);
            m_process = ::getpid();
        }
        RegisterExit();
    }

    // The worker is being destroyed: its destructor joins or hands over what thread is left.
    void Gone(ThreadWorker* worker) {
        std::lock_guard lock(m_mutex);
        std::erase(m_live, worker);
    }

    void Adopt(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if (it->Ended->load()) {
                    finished.push_back(std::move(it->Thread));
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
            m_threads.push_back({std::move(thread), std::move(ended)});
            m_process = ::getpid();
        }
        // Their per-thread teardown is over: the joins wait for the threads' last steps only.
        for (std::thread& done : finished)
            done.join();
        RegisterExit();
    }

private:
    struct Entry {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Ended;
    };

    // Exit handlers run in the reverse order of their registration interleaved with the
    // destructors of static objects: one registered now runs before the destructors of
    // everything built so far, which the thread may still use.
    static void RegisterExit() { std::atexit(&JoinAtExit); }

    static void JoinAtExit() {
        ExitJoins& self = Instance();
        std::vector<Entry> ending;
        std::vector<std::pair<ThreadWorker*, std::shared_ptr<std::atomic<bool>>>> live;
        {
            std::lock_guard lock(self.m_mutex);
            // A forked child has none of these threads: there is nothing to wait for.
            if (self.m_process != ::getpid())
                return;
            // The exiting thread may be one of them; it cannot wait for itself.
            for (auto it = self.m_threads.begin(); it != self.m_threads.end();) {
                if (it->Thread.get_id() != std::this_thread::get_id()) {
                    ending.push_back(std::move(*it));
                    it = self.m_threads.erase(it);
                } else {
                    ++it;
                }
            }
            for (ThreadWorker* worker : self.m_live) {
                if (!worker->m_thread->joinable() || worker->m_thread->get_id() == std::this_thread::get_id())
                    continue;
                // The loop ends after the work under way; nothing new is queued.
                worker->m_keepRunning = false;
                ZRSystem_QueueWork(worker->m_threadHandle, &NoOperation, &NoOperation, nullptr);
                live.emplace_back(worker, worker->m_ended);
            }
        }
        // The exit waits, but not for ever: a thread still in long work when the bound has
        // passed is left to the process's end, as a detached one would be.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto waitFor = [&](const std::atomic<bool>& ended) {
            while (!ended.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ended.load();
        };
        for (Entry& entry : ending) {
            if (waitFor(*entry.Ended))
                entry.Thread.join();
            else
                entry.Thread.detach();
        }
        for (auto& [worker, ended] : live)
            waitFor(*ended);
        std::lock_guard lock(self.m_mutex);
        for (auto& [worker, ended] : live) {
            // A worker destroyed meanwhile joined its thread itself.
            if (std::find(self.m_live.begin(), self.m_live.end(), worker) == self.m_live.end())
                continue;
            if (ended->load())
                worker->m_thread->join();
            else
                worker->m_thread->detach();
            std::erase(self.m_live, worker);
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_threads;
    std::vector<ThreadWorker*> m_live;
    pid_t m_process = 0;
};

ThreadWorker::ThreadWorker(const std::string& name, bool shouldDetach, std::uint32_t timeoutMs)
    : m_timeout(timeoutMs), m_shouldDetach(shouldDetach), m_name(name) {
    if (!shouldDetach)
        Platform::Logger::Fatal("Platform::Threading::impl::ThreadWorker::ThreadWorker", __FILE__, __LINE__,
                                "ShouldDetach must be true!");
    AlertableEvent started;
    m_thread.emplace(&ThreadWorker::ThreadProcedure, this, &started, m_name, m_lifetime, m_loopMutex, m_ended);
    m_dedicated = true;
    Helpers::WaitForSingleObject(started, Helpers::Infinite, false, false);
    ExitJoins::Instance().Live(this);
    // The thread is not detached but joined by the destructor: only a join waits for its
    // whole end, after the libraries' per-thread teardown, as a wait on the thread handle does.
    AppResult(LevelInfo, "Platform::Threading::impl::ThreadWorker::ThreadWorker", __FILE__, __LINE__,
              "ThreadWorker [%s] created with dedicated thread.", m_name.c_str());
}

ThreadWorker::ThreadWorker(const std::string& name, ZRSystem_Thread* threadHandle, std::uint32_t timeoutMs)
    : m_timeout(timeoutMs), m_name(name) {
    ZRSystem_ThreadAddRef(threadHandle);
    m_threadHandle = threadHandle;
    m_ownerThreadId = ZRSystem_GetCurrentThreadId();
    Helpers::SetThreadName(m_threadHandle, m_name.c_str());
    AppResult(LevelInfo, "Platform::Threading::impl::ThreadWorker::ThreadWorker", __FILE__, __LINE__,
              "ThreadWorker [%s] created from existing thread.", m_name.c_str());
}

void ThreadWorker::ThreadProcedure(ThreadWorker* worker, AlertableEvent* started, std::string name,
                                   std::shared_ptr<int> lifetime, std::shared_ptr<std::mutex> loopMutex,
                                   std::shared_ptr<std::atomic<bool>> ended) {
    // Made first of the thread's own objects, so it ends last: the flag is set once the
    // thread's per-thread teardown is over.
    struct EndMark {
        std::shared_ptr<std::atomic<bool>> Ended;
        ~EndMark() { Ended->store(true); }
    };
    thread_local EndMark mark{ended};
    worker->m_threadHandle = ZRSystem_GetCurrentThread();
    worker->m_ownerThreadId = ZRSystem_GetCurrentThreadId();
    Helpers::SetThreadName(worker->m_threadHandle, name.c_str());
    // The loop runs from construction on: it is marked running and announced before
    // the constructor returns, so that nothing of the start happens behind the creator.
    worker->BeginLoop();
    started->Set();
    worker->WorkThreadFunction(std::move(lifetime), std::move(loopMutex), true);
}

void ThreadWorker::BeginLoop() {
    m_running = true;
    m_loopThreadId = ZRSystem_GetCurrentThreadId();
    AppResult(LevelInfo, "Platform::Threading::impl::ThreadWorker::WorkThreadFunction", __FILE__, __LINE__,
              "Starting event loop on [%s](Tid: %d)", m_name.c_str(), static_cast<int>(m_loopThreadId.load()));
}

void ThreadWorker::WorkThreadFunction(std::shared_ptr<int> lifetime, std::shared_ptr<std::mutex> loopMutex,
                                      bool begun) {
    if (!begun)
        BeginLoop();
    for (;;) {
        {
            std::lock_guard lock(*loopMutex);
            if (LifetimeOf(lifetime) == 0)
                break;
        }
        try {
            HandleEvents(this, lifetime);
        } catch (...) {
            // HandleEvents catches what handlers throw; this is the loop's last guard.
            if (LifetimeOf(lifetime) == 1) {
                AppResult(LevelError, "Platform::Threading::impl::ThreadWorker::WorkThreadFunction", __FILE__,
                          __LINE__, "Unknown SEH Exception! [Tid: %d] Name: %s",
                          static_cast<int>(ZRSystem_GetCurrentThreadId()), m_name.c_str());
                m_keepRunning = false;
                m_faulted = true;
            }
        }
        std::lock_guard lock(*loopMutex);
        if (LifetimeOf(lifetime) == 1 && !m_keepRunning)
            break;
    }
    std::lock_guard lock(*loopMutex);
    if (LifetimeOf(lifetime) == 1)
        m_running = false;
}

void ThreadWorker::HandleEvents(ThreadWorker* self, const std::shared_ptr<int>& lifetime) {
    std::uint32_t flags = ZRSYSTEM_WAIT_ALERTABLE;
    // A wake mask asks for window messages of every kind, as the platform's message wait
    // gives them: input, posted messages, timers that fall due and windows to paint.
    if (self->m_wakeMask.load() != 0)
        flags |= ZRSYSTEM_WAIT_INPUTAVAILABLE | ZRSYSTEM_WAIT_POSTEDMESSAGES | ZRSYSTEM_WAIT_WINDOWWORK;
    const std::uint32_t result = ZRSystem_Wait(nullptr, self->m_timeout.load(), flags);
    // The worker may have been destroyed by the work that ran in this wait.
    if (LifetimeOf(lifetime) == 0) {
        AppResult(LevelError, "Platform::Threading::impl::ThreadWorker::HandleEvents", __FILE__, __LINE__,
                  "Thread %d lifetime ended. Event loop will not handle pending callbacks",
                  static_cast<int>(ZRSystem_GetCurrentThreadId()));
        return;
    }
    ThreadEventKind kind = ThreadEventKind::Timeout;
    switch (result) {
    case ZRSYSTEM_WAIT_INPUT:
    case ZRSYSTEM_WAIT_MESSAGE: kind = ThreadEventKind::InputAvailable; break;
    case ZRSYSTEM_WAIT_IO_COMPLETION:
        if (self->GetPendingCount() < 0)
            AppResult(LevelError, "Platform::Threading::impl::ThreadWorker::HandleEvents", __FILE__, __LINE__,
                      "Bugcheck: m_PendingTasks = %d!! This should not happen unless fail in design",
                      static_cast<int>(self->GetPendingCount()));
        kind = ThreadEventKind::AfterWork;
        break;
    case ZRSYSTEM_WAIT_TIMEOUT: kind = ThreadEventKind::Timeout; break;
    default:
        return;
    }
    // The round runs a copy of the list, so handlers may come and go meanwhile; a
    // removal from another thread waits on the round lock until the round has ended.
    std::lock_guard round(self->m_roundLock);
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(self->m_handlerLock);
        const HandlerList& list = self->ListOf(kind);
        handlers.reserve(list.size());
        for (const auto& [id, handler] : list)
            handlers.push_back(handler);
    }
    try {
        for (auto& handler : handlers)
            handler();
    } catch (const std::exception& e) {
        AppResult(LevelError, "Platform::Threading::impl::ThreadWorker::HandleEvents", __FILE__, __LINE__,
                  "Exception: %s [Tid: %d]", e.what(), static_cast<int>(ZRSystem_GetCurrentThreadId()));
        LogStackTrace();
    } catch (...) {
        AppResult(LevelError, "Platform::Threading::impl::ThreadWorker::HandleEvents", __FILE__, __LINE__,
                  "Unknown Exception! [Tid: %d]", static_cast<int>(ZRSystem_GetCurrentThreadId()));
        LogStackTrace();
    }
}

void ThreadWorker::Start() {
    // Another thread hears "different thread" whether or not the loop runs.
    if (ZRSystem_GetCurrentThreadId() != m_ownerThreadId.load())
        Platform::Logger::Fatal(
            "Platform::Threading::impl::ThreadWorker::Start", __FILE__, __LINE__,
            Core::StringFormat("ThreadWorker [%s] cannot start from different thread!", m_name.c_str()));
    if (m_running)
        Platform::Logger::Fatal("Platform::Threading::impl::ThreadWorker::Start", __FILE__, __LINE__,
                                Core::StringFormat("ThreadWorker [%s] is already running!", m_name.c_str()));
    m_keepRunning = true;
    WorkThreadFunction(m_lifetime, m_loopMutex, false);
}

AsyncTask ThreadWorker::Stop() {
    return PostVoid([this] { m_keepRunning = false; });
}

AsyncTask ThreadWorker::PostVoid(std::function<void()> work) {
    if (!work)
        throw std::bad_function_call();
    return PostValue([work = std::move(work)] {
        work();
        return Data::Variant();
    });
}

AsyncTask ThreadWorker::PostValue(std::function<Data::Variant()> work) {
    if (m_thread.has_value() && !m_keepRunning) {
        auto task = Core::Ptr<AsyncTaskImpl>::Adopt(new AsyncTaskImpl());
        Data::Variant error = Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, LoopEndedText));
        task->SetResult(&error);
        task->SetTaskStatus(Interfaces::Completed);
        task->SignalCompletion();
        return AsyncTask(Core::Ptr<Interfaces::IAsyncTask>(task.GetRaw()));
    }
    return details::PostFunction(this, std::move(work), m_name.c_str(), m_loopThreadId.load());
}

void ThreadWorker::SetTimeout(std::uint32_t timeoutMs) {
    if (ZRSystem_GetCurrentThreadId() != m_ownerThreadId.load())
        Platform::Logger::Fatal(
            "Platform::Threading::impl::ThreadWorker::SetTimeout", __FILE__, __LINE__,
            Core::StringFormat("Cannot change event loop timeout from different thread on ThreadWorker [%s]!",
                               m_name.c_str()));
    m_timeout = timeoutMs;
}

ThreadWorker::HandlerList& ThreadWorker::ListOf(ThreadEventKind kind) {
    switch (kind) {
    case ThreadEventKind::InputAvailable:
        return m_inputHandlers;
    case ThreadEventKind::Timeout:
        return m_timeoutHandlers;
    default:
        return m_afterWorkHandlers;
    }
}

std::uint32_t ThreadWorker::AddEventHandler(ThreadEventKind kind, std::function<void()> handler) {
    const std::uint32_t id = g_nextHandlerId.fetch_add(1);
    std::lock_guard lock(m_handlerLock);
    ListOf(kind).emplace(id, std::move(handler));
    if (kind == ThreadEventKind::InputAvailable)
        m_wakeMask = 0x1CFF;
    return id;
}

void ThreadWorker::RemoveEventHandler(ThreadEventKind kind, std::uint32_t id) {
    if (id == 0)
        return;
    std::function<void()> removed;
    {
        std::lock_guard lock(m_handlerLock);
        HandlerList& list = ListOf(kind);
        auto found = list.find(id);
        if (found != list.end()) {
            removed = std::move(found->second);
            list.erase(found);
        }
        if (m_inputHandlers.empty())
            m_wakeMask = 0;
    }
    // A round on the loop's own thread is the caller itself: nothing to wait for.
    if (ZRSystem_GetCurrentThreadId() != m_loopThreadId.load()) {
        std::lock_guard round(m_roundLock);
    }
}

bool ThreadWorker::Start(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Start();
        return true;
    });
}

bool ThreadWorker::Stop(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        (void)Stop();
        return true;
    });
}

bool ThreadWorker::Post(Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
                        Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return details::AbiPost(this, callback, argument, task, error,
                            "Platform::Threading::impl::ThreadWorker::_abi_Post::<lambda_1>::()::<lambda_1>::operator ()");
}

bool ThreadWorker::PostWithResult(Interfaces::ThreadCallbackWithResult callback,
                                  const Data::Structures::_VARIANT* argument, Interfaces::IAsyncTask** task,
                                  Core::IErrorCode** error) {
    return details::AbiPostWithResult(this, callback, argument, task, error);
}

void ThreadWorker::SetName(const char* name) {
    if (name == nullptr)
        return;
    m_name = name;
    Helpers::SetThreadName(m_threadHandle, name);
}

bool ThreadWorker::SetTimeout(std::uint32_t timeoutMs, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        SetTimeout(timeoutMs);
        return true;
    });
}

bool ThreadWorker::StopAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        AsyncTask stopped = Stop();
        stopped.MoveTo(task);
        return true;
    });
}

ThreadWorker::~ThreadWorker() {
    DebugOutput(Core::StringFormat("INFO: Destroying ThreadWorker [%s].", m_name.c_str()));
    if (GetPendingCount() != 0)
        DebugOutput(Core::StringFormat("WARN: Not all tasks were executed. m_PendingTasks = %d",
                                       static_cast<int>(GetPendingCount())));
    m_keepRunning = false;
    if (m_dedicated) {
        ExitJoins::Instance().Gone(this);
        if (ZRSystem_GetCurrentThreadId() == m_loopThreadId.load() ||
            std::this_thread::get_id() == m_thread->get_id()) {
            DebugOutput(Core::StringFormat(
                "ERROR: Thread worker [%s] is being destoyed on its own thread. This usually means that task posted "
                "to the worker references worker itself. To prevent program crashes thread resources might be leaked "
                "on purpose.",
                m_name.c_str()));
            EndLifetime(m_lifetime);
            // The thread ends by itself; the process's exit waits for that end.
            if (m_thread->joinable())
                ExitJoins::Instance().Adopt(std::move(*m_thread), m_ended);
        } else {
            // A no-op item ends the loop's current wait.
            ZRSystem_QueueWork(m_threadHandle, &NoOperation, &NoOperation, nullptr);
            {
                std::lock_guard lock(*m_loopMutex);
                EndLifetime(m_lifetime);
            }
            try {
                if (m_thread->joinable())
                    m_thread->join();
            } catch (...) {
                // Only a join of the calling thread itself fails, and that was excluded above.
            }
        }
    }
    ZRSystem_ThreadRelease(m_threadHandle);
    DebugOutput(Core::StringFormat("INFO: ThreadWorker [%s] destroyed", m_name.c_str()));
}

} // namespace Platform::Threading::impl
