#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/PostingThreadImpl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace Platform::Threading {

enum class ThreadEventKind { InputAvailable, Timeout, AfterWork };

namespace impl {

class ExitJoins;

// A named thread with an event loop; posted work runs in the loop's alertable waits.
class ThreadWorker final : public PostingThreadImpl<Interfaces::IThread> {
public:
    // Creates a dedicated thread whose loop runs at once; the destructor joins it. Destroyed
    // on that thread, it leaves the thread to end by itself, and the process's exit waits for
    // that end before its static objects go. One still alive when the process exits (held by
    // a registry or its own work) has its loop ended there and its thread joined, as the
    // system ends a process's threads before its libraries go. shouldDetach must be true.
    ThreadWorker(const std::string& name, bool shouldDetach, std::uint32_t timeoutMs);
    // Adopts the calling thread (threadHandle is its context); the loop runs in Start.
    ThreadWorker(const std::string& name, ZRSystem_Thread* threadHandle, std::uint32_t timeoutMs);

    void Start();
    AsyncTask Stop();

    // Work returning nothing gives a Null result; work returning a Variant gives that value.
    template <class F>
    AsyncTask Post(F&& work) {
        return PostWork(*this, std::forward<F>(work));
    }
    AsyncTask PostVoid(std::function<void()> work);
    AsyncTask PostValue(std::function<Data::Variant()> work);

    void SetTimeout(std::uint32_t timeoutMs);

    // Handlers run on the loop's thread in the order they were added. Any thread may add
    // or remove them; a removal from another thread returns once a running round of
    // handlers has ended, so the removed handler is not running any more.
    std::uint32_t AddEventHandler(ThreadEventKind kind, std::function<void()> handler);
    void RemoveEventHandler(ThreadEventKind kind, std::uint32_t id);

    // IThread
    bool Start(Core::IErrorCode** error) override;
    bool Stop(Core::IErrorCode** error) override;
    bool Post(Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
              Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool PostWithResult(Interfaces::ThreadCallbackWithResult callback, const Data::Structures::_VARIANT* argument,
                        Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void SetShouldDetach(bool shouldDetach) override { m_shouldDetach = shouldDetach; }
    bool IsRunning() override { return m_running.load(); }
    void SetName(const char* name) override;
    const char* GetName() override { return m_name.c_str(); }
    std::uint32_t GetThreadId() override { return m_loopThreadId.load(); }
    void* GetThreadHandle() override { return m_threadHandle; }
    bool SetTimeout(std::uint32_t timeoutMs, Core::IErrorCode** error) override;
    bool IsFaulted() override { return m_faulted.load(); }
    bool IsIdle() override { return GetPendingCount() < 1; }
    bool StopAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    ZRSystem_Thread* GetContext() const noexcept { return m_threadHandle; }

private:
    friend class ExitJoins;

    ~ThreadWorker() override;

    using HandlerList = std::map<std::uint32_t, std::function<void()>>;

    static void ThreadProcedure(ThreadWorker* worker, AlertableEvent* started, std::string name,
                                std::shared_ptr<int> lifetime, std::shared_ptr<std::mutex> loopMutex,
                                std::shared_ptr<std::atomic<bool>> ended);
    // Marks the loop running on the calling thread and announces it.
    void BeginLoop();
    // The event loop; begun: BeginLoop already ran on this thread.
    void WorkThreadFunction(std::shared_ptr<int> lifetime, std::shared_ptr<std::mutex> loopMutex, bool begun);
    static void HandleEvents(ThreadWorker* self, const std::shared_ptr<int>& lifetime);
    HandlerList& ListOf(ThreadEventKind kind);

    std::shared_ptr<std::mutex> m_loopMutex = std::make_shared<std::mutex>();
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(1);
    // Set by the dedicated thread when its procedure has returned.
    std::shared_ptr<std::atomic<bool>> m_ended = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::thread> m_thread;
    ZRSystem_Thread* m_threadHandle = nullptr;
    std::atomic<std::uint32_t> m_ownerThreadId{0};
    std::atomic<std::uint32_t> m_loopThreadId{0};
    std::atomic<std::uint32_t> m_timeout{ZRSYSTEM_INFINITE};
    std::atomic<bool> m_keepRunning{true};
    std::atomic<bool> m_running{false};
    bool m_shouldDetach = false;
    std::atomic<bool> m_faulted{false};
    std::atomic<std::uint32_t> m_wakeMask{0};
    bool m_dedicated = false;
    // Guards the three lists; a round of handlers holds m_roundLock while it runs.
    std::mutex m_handlerLock;
    std::mutex m_roundLock;
    HandlerList m_inputHandlers;
    HandlerList m_timeoutHandlers;
    HandlerList m_afterWorkHandlers;
    std::string m_name;
};

} // namespace impl

using ThreadWorker = Core::Ptr<impl::ThreadWorker>;

} // namespace Platform::Threading
