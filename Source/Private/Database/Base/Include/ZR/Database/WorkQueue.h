#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace ZR::Database::impl {

// One queued item: Run does the work and completes its caller; Dropped tells the caller,
// instead, that a cancel of its run dropped it unrun. RowsInto names the table ("schema.table")
// of an item that does nothing but insert rows into it; empty for every other item.
struct WorkItem {
    std::function<void()> Run;
    std::function<void()> Dropped;
    std::string RowsInto;
};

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

    // While it lives, the places of the items this thread pushes onto the queue, so that
    // the thread can withdraw its own items and none another thread pushed meanwhile.
    class OwnPushes {
    public:
        explicit OwnPushes(WorkQueue& queue) noexcept : m_queue(queue), m_previous(t_recording) { t_recording = this; }
        ~OwnPushes() { t_recording = m_previous; }
        OwnPushes(const OwnPushes&) = delete;
        OwnPushes& operator=(const OwnPushes&) = delete;

        const std::vector<std::uint64_t>& Places() const noexcept { return m_places; }

    private:
        friend class WorkQueue;
        WorkQueue& m_queue;
        OwnPushes* m_previous;
        std::vector<std::uint64_t> m_places;
    };

    // While it lives, the items this thread pushes onto any queue only insert rows into the
    // table.
    class RowsOnly {
    public:
        explicit RowsOnly(std::string table) : m_table(std::move(table)), m_previous(t_rowsInto) {
            t_rowsInto = &m_table;
        }
        ~RowsOnly() { t_rowsInto = m_previous; }
        RowsOnly(const RowsOnly&) = delete;
        RowsOnly& operator=(const RowsOnly&) = delete;

    private:
        std::string m_table;
        const std::string* m_previous;
    };

    void Push(WorkItem item) {
        if (t_rowsInto != nullptr)
            item.RowsInto = *t_rowsInto;
        std::uint64_t place = 0;
        {
            std::lock_guard lock(m_mutex);
            place = m_next++;
            m_items.push_back(std::move(item));
            m_places.push_back(place);
        }
        for (OwnPushes* recording = t_recording; recording != nullptr; recording = recording->m_previous)
            if (&recording->m_queue == this) {
                recording->m_places.push_back(place);
                break;
            }
    }

    std::deque<WorkItem> TakeAll() {
        std::deque<WorkItem> taken;
        std::lock_guard lock(m_mutex);
        taken.swap(m_items);
        m_places.clear();
        return taken;
    }

    // A run about to be posted: the places queued since the previous run was posted,
    // which the run holds as its own.
    Span ClaimRun() {
        std::lock_guard lock(m_mutex);
        const Span span{m_claimed, m_next};
        m_claimed = m_next;
        return span;
    }

    // Drops the items at these places that no run has taken yet, without a word to their
    // callers (destroyed outside the lock, as in Clear).
    void Withdraw(const std::vector<std::uint64_t>& places) {
        std::deque<WorkItem> dropped;
        {
            std::lock_guard lock(m_mutex);
            for (const std::uint64_t place : places) {
                const auto found = std::lower_bound(m_places.begin(), m_places.end(), place);
                if (found == m_places.end() || *found != place)
                    continue;
                const auto item = m_items.begin() + (found - m_places.begin());
                dropped.push_back(std::move(*item));
                m_items.erase(item);
                m_places.erase(found);
            }
        }
        dropped.clear();
    }

    // Takes the items of the span that no run has taken yet, for the caller to tell them
    // of the drop; the items before and after it stay in their order.
    std::deque<WorkItem> Withdraw(Span span) {
        std::deque<WorkItem> dropped;
        std::lock_guard lock(m_mutex);
        // The places ascend: the span's items stand together.
        const auto first = std::lower_bound(m_places.begin(), m_places.end(), span.First);
        const auto last = std::lower_bound(first, m_places.end(), span.End);
        const auto from = m_items.begin() + (first - m_places.begin());
        const auto to = m_items.begin() + (last - m_places.begin());
        std::move(from, to, std::back_inserter(dropped));
        m_items.erase(from, to);
        m_places.erase(first, last);
        return dropped;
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
    static inline thread_local OwnPushes* t_recording = nullptr;
    static inline thread_local const std::string* t_rowsInto = nullptr;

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
