#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Threading/AsyncTask.h>

#include <functional>
#include <utility>

namespace Platform::Threading::impl {

// A task that stands for another and whose Cancel first runs a function of its own, for
// work that a status change alone does not stop (a transfer, a statement on a server).
// Everything else, the status callback included, is the other task's.
class CancellingTask final : public Core::impl::ObjectImpl<Interfaces::IAsyncTask> {
public:
    CancellingTask(Core::Ptr<Interfaces::IAsyncTask> inner, std::function<void()> onCancel)
        : m_inner(std::move(inner)), m_onCancel(std::move(onCancel)) {}

    void Cancel() override {
        if (!AsyncTaskImpl::IsFinal(m_inner->GetStatus()) && m_onCancel)
            m_onCancel();
        m_inner->Cancel();
    }
    bool Wait(std::int32_t timeoutMs) override { return m_inner->Wait(timeoutMs); }
    bool WaitAlertable(bool processMessages) override { return m_inner->WaitAlertable(processMessages); }
    bool WaitProcessingMessages() override { return m_inner->WaitProcessingMessages(); }
    bool IsCompleted() override { return m_inner->IsCompleted(); }
    bool IsCancelled() override { return m_inner->IsCancelled(); }
    bool IsFailed() override { return m_inner->IsFailed(); }
    const char* GetErrorMessage() override { return m_inner->GetErrorMessage(); }
    std::int32_t GetStatus() override { return m_inner->GetStatus(); }
    void SetResult(const Data::Structures::_VARIANT* value) override { m_inner->SetResult(value); }
    void GetResult(Data::Structures::_VARIANT* out) override { m_inner->GetResult(out); }
    void SetStatusCallback(Interfaces::IAsyncTaskStatusCallback* callback) override {
        m_inner->SetStatusCallback(callback);
    }
    void SignalCompletion() override { m_inner->SignalCompletion(); }
    void SetTaskStatus(std::int32_t status) override { m_inner->SetTaskStatus(status); }
    void SetError(const Platform::Logger::AppResult& error) override { m_inner->SetError(error); }

private:
    ~CancellingTask() override = default;

    Core::Ptr<Interfaces::IAsyncTask> m_inner;
    std::function<void()> m_onCancel;
};

// The task, standing for itself with the function run first on Cancel; the task as it
// is without a function.
inline AsyncTask WithCancel(AsyncTask task, std::function<void()> onCancel) {
    if (!onCancel)
        return task;
    return AsyncTask(Core::Ptr<Interfaces::IAsyncTask>(
        Core::MakeObject<CancellingTask>(task.GetInterface(), std::move(onCancel)).GetRaw()));
}

} // namespace Platform::Threading::impl
