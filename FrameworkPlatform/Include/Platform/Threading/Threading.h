#pragma once

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/RefFunction.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadWorker.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// C continuation of a task chain.
using Platform_TaskContinuation = void (*)(const Data::Structures::_VARIANT* userData,
                                           const Data::Structures::_VARIANT* previousResult,
                                           Data::Structures::_VARIANT* result, Core::IErrorCode** error);

// A task that finishes after `first` and the continuation (or the task the continuation returns).
extern "C" bool Platform_CreateTaskChain(Platform::Interfaces::IAsyncTask* first,
                                         Platform_TaskContinuation continuation,
                                         const Data::Structures::_VARIANT* userData,
                                         const Data::Structures::_VARIANT* fallbackResult,
                                         Platform::Interfaces::IAsyncTask** chain, Core::IErrorCode** error);

namespace Platform::Threading {

// Runs a function object on the worker's thread; the task's result is its return value.
Core::Ptr<Interfaces::IAsyncTask> RunAsync(const Core::Ptr<Interfaces::IThread>& worker,
                                           std::function<Data::Variant(Data::Variant)> function);

// C-style creator of a named worker (null name: "ZRThread").
bool CreateThreadWorker(const char* name, Interfaces::IThread** out, Core::IErrorCode** error);
// A new worker with a dedicated thread.
Core::Ptr<impl::ThreadWorker> CreateThreadWorker(const std::string& name, bool shouldDetach, std::uint32_t timeoutMs);
// A new dispatcher over the calling thread.
Core::Ptr<impl::ThreadDispatcher> CreateThreadDispatcher();

namespace ThreadWorkerManager {
// A started worker of that name, idle when one is; a new one when all are busy.
ThreadWorker GetWorker(const std::string& name);
} // namespace ThreadWorkerManager

// The worker registered under the name, created and started on first use: every caller
// of one name shares one thread.
ThreadWorker GetThreadWorker(const std::string& name);

namespace impl {

// Turns a task's notifications into handler calls on the thread that created it.
class AsyncTaskStatusCallbackImpl final : public Core::impl::ObjectImpl<Interfaces::IAsyncTaskStatusCallback> {
public:
    using FailedHandler = std::function<void(AsyncTask, Core::ErrorCode)>;
    using CompletedHandler = std::function<void(AsyncTask, Data::Variant)>;
    using CancelledHandler = std::function<void(AsyncTask)>;

    AsyncTaskStatusCallbackImpl();

    void OnFailed(Interfaces::IAsyncTask* task) override;
    void OnProgress(Interfaces::IAsyncTask*, std::int32_t) override {}
    void OnCompleted(Interfaces::IAsyncTask* task) override;
    void OnCancelled(Interfaces::IAsyncTask* task) override;

    FailedHandler m_failed;
    CompletedHandler m_completed;
    CancelledHandler m_cancelled;

private:
    ~AsyncTaskStatusCallbackImpl() override = default;
    Core::Ptr<ThreadDispatcher> m_dispatcher;
};

// A result that work fills in before it ends, applied to the task by UpdateTask.
class TaskContextImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    TaskContextImpl() = default;

    void SetResult(const Data::Variant& value) { m_result = value; }
    const Data::Variant& GetResult() const noexcept { return m_result; }
    void SetTask(Core::Ptr<Interfaces::IAsyncTask> task) { m_task = std::move(task); }
    bool HasTask() const noexcept { return !m_task.IsEmpty(); }
    AlertableEvent& GetEvent() noexcept { return m_event; }
    // Waits for the context's event, then stores its result in the task.
    void UpdateTask();

private:
    ~TaskContextImpl() override = default;
    Data::Variant m_result;
    AlertableEvent m_event;
    Core::Ptr<Interfaces::IAsyncTask> m_task;
};

// Fixed-size pool running queued functions in arrival order, and idle functions
// each time it runs dry.
class ThreadPoolImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit ThreadPoolImpl(int threadCount);

    void Enqueue(std::function<void()> function);
    void RunWhenIdle(std::function<void()> function);
    // The threads' IDs in creation order, once every thread has started.
    std::vector<std::int32_t> GetThreadIds() const;

private:
    ~ThreadPoolImpl() override;
    void Loop(std::size_t index);
    // Whether a function was queued within a short while: a thread that finished one
    // looks for the next before it sleeps.
    bool AwaitQueued() const noexcept;

    std::vector<std::thread> m_threads;
    std::vector<std::int32_t> m_threadIds;
    std::size_t m_startedThreads = 0;
    mutable std::mutex m_startMutex;
    mutable std::condition_variable m_startCondition;
    std::deque<std::function<void()>> m_queue;
    std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;
    // Functions queued, read without the lock by threads that look before they sleep.
    std::atomic<std::size_t> m_queued{0};
    // Threads waiting on the condition (under the queue's lock).
    std::size_t m_sleepers = 0;
    std::mutex m_idleMutex;
    std::condition_variable m_idleCondition;
    std::vector<std::function<void()>> m_idleFunctions;
    std::mutex m_idleListMutex;
    std::atomic<std::int32_t> m_pending{0};
    bool m_running = true;
};

} // namespace impl

namespace AsyncTaskStatusCallback {
Core::Ptr<impl::AsyncTaskStatusCallbackImpl> Create();
void SetOnFailed(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                 impl::AsyncTaskStatusCallbackImpl::FailedHandler handler);
void SetOnCompleted(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                    impl::AsyncTaskStatusCallbackImpl::CompletedHandler handler);
void SetOnCancelled(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                    impl::AsyncTaskStatusCallbackImpl::CancelledHandler handler);
} // namespace AsyncTaskStatusCallback

} // namespace Platform::Threading
