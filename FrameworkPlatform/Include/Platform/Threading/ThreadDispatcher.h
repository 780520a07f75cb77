#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Threading/AsyncTask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace Platform::Threading::impl {

// Posts work to the thread that constructed it; the work runs in that thread's alertable waits.
class ThreadDispatcher final : public Core::impl::ObjectImpl<Interfaces::IThread> {
public:
    ThreadDispatcher();

    template <class F>
    AsyncTask Post(F&& work) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            return PostValue([work = std::forward<F>(work)]() mutable {
                work();
                return Data::Variant();
            });
        else
            return PostValue(std::function<Data::Variant()>(std::forward<F>(work)));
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

    // IObject: the dispatcher lives while it is referenced or has pending work (see m_pending).
    void AddReference() noexcept override { m_pending.fetch_add(ReferenceUnit); }
    void Release() noexcept override {
        if (m_pending.fetch_sub(ReferenceUnit) == ReferenceUnit)
            delete this;
    }
    std::int32_t GetReferenceCount() const noexcept { return static_cast<std::int32_t>(m_pending.load() >> 32); }

    // Posting layer: work queued and not yet finished. The last removal may end the dispatcher.
    void AddPending() noexcept { m_pending.fetch_add(1); }
    void RemovePending() noexcept {
        if (m_pending.fetch_sub(1) == 1)
            delete this;
    }
    std::int32_t GetPendingCount() const noexcept { return static_cast<std::int32_t>(m_pending.load()); }
    ZRSystem_Thread* GetContext() const noexcept { return m_threadHandle; }

private:
    ~ThreadDispatcher() override;

    std::string m_name;
    ZRSystem_Thread* m_threadHandle = nullptr;
    std::uint32_t m_threadId = 0;
    static constexpr std::uint64_t ReferenceUnit = std::uint64_t{1} << 32;

    // Pending count (low half) and reference count (high half) in one word, as the
    // worker keeps them; on a cache line of its own.
    alignas(64) std::atomic<std::uint64_t> m_pending{ReferenceUnit};
};

} // namespace Platform::Threading::impl
