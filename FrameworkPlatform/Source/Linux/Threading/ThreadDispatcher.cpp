/*
 * Represents the thread that constructs it, one it did not create, so that other code can queue
 * work to it. Posted work ends in the shared details helpers, which receive this object and, for
 * PostValue, the thread id recorded at construction. Start, stop and timeout calls only report an
 * error, since there is no loop here to control. Send is the blocking route and must tell its own
 * thread from others before it waits.
 */
#include "Posting.h"

#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>

namespace Platform::Threading::impl {

namespace {
constexpr const char* StartStopText =
    "This thread was consumed. Thread start/stop functions work only on created and owned threads.";
constexpr const char* TimeoutText =
    "This thread was consumed. Thread timeout functions work only on created and owned threads.";
} // namespace

// Both calls describe the calling thread, so the object has to be constructed on the thread that
// is to receive the work. The destructor releases the handle taken here.
ThreadDispatcher::ThreadDispatcher()
    : m_threadHandle(ZRSystem_GetCurrentThread()), m_threadId(ZRSystem_GetCurrentThreadId()) {}

ThreadDispatcher::~ThreadDispatcher() { ZRSystem_ThreadRelease(m_threadHandle); }

AsyncTask ThreadDispatcher::PostVoid(std::function<void()> work) {
    // Empty work is refused here, on the caller's thread, rather than when the queued task runs.
    if (!work)
        throw std::bad_function_call();
    // The empty Variant lets work without a result take the same path as PostValue.
    return PostValue([work = std::move(work)] {
        work();
        return Data::Variant();
    });
}

AsyncTask ThreadDispatcher::PostValue(std::function<Data::Variant()> work) {
    return details::PostFunction(this, std::move(work), "ThreadDispatcher", m_threadId);
}

void ThreadDispatcher::Send(std::function<void()> work) {
    // On the dispatcher's own thread the work could only run in a later wait of this
    // same thread: run it now instead of waiting for ever.
    if (ZRSystem_GetCurrentThreadId() == m_threadId) {
        // An exception from the work goes straight to the caller here, and empty work throws
        // std::bad_function_call just as PostVoid does.
        work();
        return;
    }
    AsyncTask task = PostVoid(std::move(work));
    if (task.IsEmpty())
        return;
    task.Wait(-1);
    (void)task.GetResult();
}

bool ThreadDispatcher::Start(Core::IErrorCode** error) {
    // The explicit bool is needed: a lambda that only throws would be deduced as returning void.
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error(StartStopText); });
}

bool ThreadDispatcher::Stop(Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error(StartStopText); });
}

bool ThreadDispatcher::Post(Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
                            Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return details::AbiPost(
        this, callback, argument, task, error,
        "Platform::Threading::impl::ThreadDispatcher::_abi_Post::<lambda_1>::()::<lambda_1>::operator ()");
}

bool ThreadDispatcher::PostWithResult(Interfaces::ThreadCallbackWithResult callback,
                                      const Data::Structures::_VARIANT* argument, Interfaces::IAsyncTask** task,
                                      Core::IErrorCode** error) {
    return details::AbiPostWithResult(this, callback, argument, task, error);
}

bool ThreadDispatcher::IsRunning() { return ZRSystem_IsThreadAlive(m_threadHandle) != 0; }

void ThreadDispatcher::SetName(const char* name) {
    if (name == nullptr)
        return;
    Platform::Windows::Threading::ThreadHelpers::SetThreadName(m_threadHandle, name);
}

bool ThreadDispatcher::SetTimeout(std::uint32_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { throw std::runtime_error(TimeoutText); });
}

bool ThreadDispatcher::StopAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> bool {
        // Checked before the throw, so a pointer rejected here is reported instead of the
        // start/stop text.
        Core::CheckOutPointer(task);
        throw std::runtime_error(StartStopText);
    });
}

} // namespace Platform::Threading::impl
