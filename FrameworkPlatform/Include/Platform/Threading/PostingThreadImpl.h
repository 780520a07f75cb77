#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Variant.h>
#include <Platform/Threading/AsyncTask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Platform::Threading::impl {

// Base of the thread objects that take posted work (workers and dispatchers). The
// reference count (high half) and the count of work posted and not yet finished
// (low half) share one word: pending work keeps the object alive exactly as a counted
// reference per item would, while a post and a run each write one word once. The
// word has a cache line of its own, so that the fields posting only reads stay shared.
template <class Interface>
class PostingThreadImpl : public Core::impl::ObjectImpl<Interface> {
public:
    void AddReference() noexcept override { m_counts.fetch_add(ReferenceUnit); }
    void Release() noexcept override {
        if (m_counts.fetch_sub(ReferenceUnit) == ReferenceUnit)
            delete this;
    }
    std::int32_t GetReferenceCount() const noexcept { return static_cast<std::int32_t>(m_counts.load() >> 32); }

    // Posting layer: work queued and not yet finished. The last removal may end the object.
    void AddPending() noexcept { m_counts.fetch_add(1); }
    void RemovePending() noexcept {
        if (m_counts.fetch_sub(1) == 1)
            delete this;
    }
    std::int32_t GetPendingCount() const noexcept { return static_cast<std::int32_t>(m_counts.load()); }

protected:
    PostingThreadImpl() = default;
    ~PostingThreadImpl() override = default;

    // Post of a function object: work returning nothing gives a Null result, work
    // returning a Variant gives that value.
    template <class Thread, class F>
    static AsyncTask PostWork(Thread& thread, F&& work) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            return thread.PostValue([work = std::forward<F>(work)]() mutable {
                work();
                return Data::Variant();
            });
        else
            return thread.PostValue(std::function<Data::Variant()>(std::forward<F>(work)));
    }

private:
    static constexpr std::uint64_t ReferenceUnit = std::uint64_t{1} << 32;

    alignas(64) std::atomic<std::uint64_t> m_counts{ReferenceUnit};
};

} // namespace Platform::Threading::impl
