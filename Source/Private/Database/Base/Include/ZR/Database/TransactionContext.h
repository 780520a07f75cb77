#pragma once

#include <Data/String.h>
#include <Platform/Threading/Threading.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ZR::Database::impl {

// Whether a task is still to be attached to an item's context. A task-form
// operation announces the attachment before it starts the run, so that an item
// that finishes first waits for its task instead of losing its result; a run that
// cannot start withdraws it, so that no later run waits for a task that never comes.
class TaskAttachment {
public:
    void Announce() noexcept { m_expected.store(true); }
    bool IsExpected() const noexcept { return m_expected.load(); }
    void Withdraw(Platform::Threading::impl::TaskContextImpl& context) noexcept {
        m_expected.store(false);
        context.GetEvent().Set();
    }

private:
    std::atomic<bool> m_expected{false};
};

// What every queueing operation of a kind returns for the item it queued: the
// task context that ties the item to its caller, the item's name, and the two
// completion actions the kind puts into the item.
struct TransactionContext {
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> Context;
    ::Data::String Name;
    std::function<void()> Success;
    std::function<void(const std::string&)> Error;
    std::shared_ptr<TaskAttachment> Attachment;
};

} // namespace ZR::Database::impl
