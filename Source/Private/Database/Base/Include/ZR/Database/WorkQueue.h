#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace ZR::Database::impl {

// One queued item: a function that runs the work and completes its caller.
using WorkItem = std::function<void()>;

// A connection's first-in first-out queue of items: any thread pushes, a run takes
// what is queued when it starts.
class WorkQueue {
public:
    void Push(WorkItem item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
    }

    std::deque<WorkItem> TakeAll() {
        std::deque<WorkItem> taken;
        std::lock_guard lock(m_mutex);
        m_taken += m_items.size();
        taken.swap(m_items);
        return taken;
    }

    // The place the next pushed item takes, for Withdraw.
    std::uint64_t Mark() const {
        std::lock_guard lock(m_mutex);
        return m_taken + m_items.size();
    }

    // Drops the items pushed since the mark that no run has taken yet (destroyed
    // outside the lock, as in Clear).
    void Withdraw(std::uint64_t mark) {
        std::deque<WorkItem> dropped;
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t first = mark > m_taken ? mark - m_taken : 0;
            while (m_items.size() > first) {
                dropped.push_back(std::move(m_items.back()));
                m_items.pop_back();
            }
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
    // Items ever taken off the front by runs and clears.
    std::uint64_t m_taken = 0;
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
