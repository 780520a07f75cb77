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
#include <string>
#include <type_traits>

namespace Platform::Threading::impl {

// Posts work to the thread that constructed it; the work runs in that thread's alertable waits.
class ThreadDispatcher final : public PostingThreadImpl<Interfaces::IThread> {
public:
    ThreadDispatcher();

    template <class F>
    AsyncTask Post(F&& work) {
        return PostWork(*this, std::forward<F>(work));
    }
    AsyncTask PostVoid(std::function<void()> work);
    AsyncTask PostValue(std::function<Data::Variant()> work);

    // Posts and blocks until the work has run; on the dispatcher's own thread it runs inline.
    void Send(std::function<void()> work);

    // IThread
    bool Start(Core::IErrorCode** error) override;
    bool Stop(Core::IErrorCode** error) override;
    bool Post(Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
              Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool PostWithResult(Interfaces::ThreadCallbackWithResult callback, const Data::Structures::_VARIANT* argument,
                        Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    void SetShouldDetach(bool) override {}
    bool IsRunning() override;
    void SetName(const char* name) override;
    const char* GetName() override { return m_name.c_str(); }
    std::uint32_t GetThreadId() override { return m_threadId; }
    void* GetThreadHandle() override { return m_threadHandle; }
    bool SetTimeout(std::uint32_t timeoutMs, Core::IErrorCode** error) override;
    bool IsFaulted() override { return false; }
    bool IsIdle() override { return GetPendingCount() < 1; }
    bool StopAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    ZRSystem_Thread* GetContext() const noexcept { return m_threadHandle; }

private:
    ~ThreadDispatcher() override;

    std::string m_name;
    ZRSystem_Thread* m_threadHandle = nullptr;
    std::uint32_t m_threadId = 0;
};

} // namespace Platform::Threading::impl
