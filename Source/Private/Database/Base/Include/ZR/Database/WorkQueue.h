#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>

namespace ZR::Database::impl {

// One queued item: a function that runs the work and completes its caller.
using WorkItem = std::function<void()>;

// A connection's first-in first-out queue of items: any thread pushes, a run takes
// what is queued when it starts. Every item pushed gets the next place number, so
// that a place marks the same item whatever was taken or dropped since.
class WorkQueue {
public:
    // The places of the items queued for one run: from First up to, not including, End.
    struct Span {
        std::uint64_t First = 0;
        std::uint64_t End = 0;
    };

    void Push(WorkItem item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_places.push_back(m_next++);
    }

    std::deque<WorkItem> TakeAll() {
        std::deque<WorkItem> taken;
        std::lock_guard lock(m_mutex);
        taken.swap(m_items);
        m_places.clear();
        return taken;
    }

    // The place the next pushed item takes, for Withdraw.
    std::uint64_t Mark() const {
        std::lock_guard lock(m_mutex);
        return m_next;
    }

    // A run about to be posted: the places queued since the previous run was posted,
    // which the run holds as its own.
    Span ClaimRun() {
        std::lock_guard lock(m_mutex);
        const Span span{m_claimed, m_next};
        m_claimed = m_next;
        return span;
    }

    // Drops the items pushed since the mark that no run has taken yet (destroyed
    // outside the lock, as in Clear).
    void Withdraw(std::uint64_t mark) { Withdraw(Span{mark, UINT64_MAX}); }

    // Drops the items of the span that no run has taken yet; the items before and
    // after it stay in their order.
    void Withdraw(Span span) {
        std::deque<WorkItem> dropped;
        {
            std::lock_guard lock(m_mutex);
            // The places ascend: the span's items stand together.
            const auto first = std::lower_bound(m_places.begin(), m_places.end(), span.First);
            const auto last = std::lower_bound(first, m_places.end(), span.End);
            const auto from = m_items.begin() + (first - m_places.begin());
            const auto to = m_items.begin() + (last - m_places.begin());
            std::move(from, to, std::back_inserter(dropped));
            m_items.erase(from, to);
            m_places.erase(first, last);
        }
        dropped.clear();
    }

    // Drops every item without running it; true once the queue is empty. The items
    // are destroyed outside the lock, since they may release the last reference of
    // objects whose release takes locks of their own.
    bool Clear() {
        std::deque<WorkItem> dropped = TakeAll();
        dropped.clear();
        return true;
    }

    std::size_t Size() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<WorkItem> m_items;
    // Each item's place, in the same order.
    std::deque<std::uint64_t> m_places;
    // The place the next pushed item takes.
    std::uint64_t m_next = 0;
    // The end of the places claimed by runs posted so far.
    std::uint64_t m_claimed = 0;
};

// A kind's database handle that a run uses while the caller's thread may connect or
// disconnect: a run reads a copy once and keeps it until it ends, so a handle replaced
// meanwhile stays alive for the run that uses it.
template <class Handle>
class GuardedHandle {
public:
    Handle Get() const {
        std::lock_guard lock(m_mutex);
        return m_handle;
    }
    // The handle it replaces, released by the caller outside the lock.
    Handle Replace(Handle handle) {
        std::lock_guard lock(m_mutex);
        std::swap(m_handle, handle);
        return handle;
    }

private:
    mutable std::mutex m_mutex;
    Handle m_handle{};
};

} // namespace ZR::Database::impl
