#pragma once

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Threading/AlertableEvent.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Platform::Threading {

namespace impl {

// The task object: status, result, error, completion event and one status callback.
class AsyncTaskImpl : public Core::impl::ObjectImpl<Interfaces::IAsyncTask> {
public:
    AsyncTaskImpl() = default;

    void Cancel() override;
    bool Wait(std::int32_t timeoutMs) override;
    bool WaitAlertable(bool processMessages) override;
    bool WaitProcessingMessages() override;
    bool IsCompleted() override;
    bool IsCancelled() override;
    bool IsFailed() override;
    const char* GetErrorMessage() override;
    std::int32_t GetStatus() override;
    void SetResult(const Data::Structures::_VARIANT* value) override;
    void GetResult(Data::Structures::_VARIANT* out) override;
    void SetStatusCallback(Interfaces::IAsyncTaskStatusCallback* callback) override;
    void SignalCompletion() override;
    void SetTaskStatus(std::int32_t status) override;
    void SetError(const Platform::Logger::AppResult& error) override;

    // The runner's success in one step: a successful error record, and the returned
    // value as result unless the work stored its own.
    void StoreSuccess(Data::Variant&& returned);

    // The runner's start: Created or InQueue become Running. Returns the status found;
    // the work runs only when that was Created or InQueue.
    std::int32_t BeginRun() noexcept;
    // The runner's end after work that returned: StoreSuccess, Completed (its callback
    // told) and the callback detached, under one lock. The completion event is the
    // caller's to set.
    void CompleteRun(Data::Variant&& returned);

    // True once the task reached Completed, Failed or Cancelled.
    static bool IsFinal(std::int32_t status) noexcept {
        return status == Interfaces::Completed || status == Interfaces::Failed || status == Interfaces::Cancelled;
    }

protected:
    // A task that starts in the given status: posted records are InQueue from the start,
    // as nobody sees them before they are queued.
    explicit AsyncTaskImpl(std::int32_t status) noexcept : m_status(status) {}
    ~AsyncTaskImpl() override = default;

private:
    // Tells the callback of one attachment the final status, at most once.
    void NotifyStatusCallback(const Core::Ptr<Interfaces::IAsyncTaskStatusCallback>& callback, std::uint32_t serial);

    // Copies the texts of an error into m_error; caller holds the lock.
    void AssignErrorLocked(const Platform::Logger::AppResult& error);

    AlertableEvent m_event;
    Data::Variant m_result;
    std::atomic<std::int32_t> m_status{Interfaces::Created};
    bool m_errorSuccess = false; // the error's success flag
    // The error's texts, made when the first error is stored: most tasks never have one,
    // and a task that is posted by the million stays small without them. Null reads as
    // empty texts.
    std::unique_ptr<Platform::Logger::AppResult> m_error;
    Core::Ptr<Interfaces::IAsyncTaskStatusCallback> m_callback;
    // 32 bits tell one attachment from the next well enough, and keep a posted record
    // within three cache lines.
    std::uint32_t m_attachSerial = 0;   // counts SetStatusCallback calls
    std::uint32_t m_notifiedSerial = 0; // the attachment last told a final status
};

} // namespace impl

// Value wrapper of a task.
class AsyncTask {
public:
    AsyncTask() = default;
    AsyncTask(Core::Ptr<Interfaces::IAsyncTask> task) : m_task(std::move(task)) {}
    explicit AsyncTask(Interfaces::IAsyncTask* task) : m_task(task) {}
    // Null or an empty reference give an empty wrapper; other values must hold a task.
    explicit AsyncTask(const Data::Variant& value);

    bool IsEmpty() const noexcept { return m_task.IsEmpty(); }
    explicit operator bool() const noexcept { return !m_task.IsEmpty(); }

    Interfaces::IAsyncTask* operator->() const { return Get(); }
    Interfaces::IAsyncTask* Get() const {
        if (m_task.IsEmpty())
            throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Interfaces::IAsyncTask>());
        return m_task.Get();
    }
    const Core::Ptr<Interfaces::IAsyncTask>& GetInterface() const noexcept { return m_task; }

    void Cancel() const { Get()->Cancel(); }
    bool Wait(std::int32_t timeoutMs = -1) const { return Get()->Wait(timeoutMs); }
    bool WaitAlertable(bool processMessages = false) const { return Get()->WaitAlertable(processMessages); }
    bool WaitProcessingMessages() const { return Get()->WaitProcessingMessages(); }
    bool IsCompleted() const { return Get()->IsCompleted(); }
    bool IsCancelled() const { return Get()->IsCancelled(); }
    bool IsFailed() const { return Get()->IsFailed(); }
    std::int32_t GetStatus() const { return Get()->GetStatus(); }
    std::string GetErrorMessage() const { return Get()->GetErrorMessage(); }

    Data::Variant GetResult() const;

    // Hands the task to a C-style out-parameter; this wrapper becomes empty.
    void MoveTo(Interfaces::IAsyncTask** out);

    // Chains: the continuation runs on this thread after the task completed.
    AsyncTask Then(std::function<Data::Variant(Data::Variant)> continuation) const;
    AsyncTask Then(AsyncTask next) const;

    // A new task, already completed with a copy of the value.
    static AsyncTask FromResult(const Data::Variant& value);

private:
    Core::Ptr<Interfaces::IAsyncTask> m_task;
};

// Typed result of a task whose result is an interface object; T is the interface
// (Data::Interfaces::ITable, Core::IErrorCode, ...).
template <class T>
class AsyncTaskWithResultBase : public AsyncTask {
public:
    using AsyncTask::AsyncTask;
    AsyncTaskWithResultBase(AsyncTask task) : AsyncTask(std::move(task)) {}

    Core::Ptr<T> GetValue() const { return ReadResult(GetResult()); }

    static Core::Ptr<T> ReadResult(const Data::Variant& result) {
        if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
            throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
        // A task without a result (cancelled, or never set) reads as a null object.
        if (result.GetType() == Data::Structures::ValueType::Null)
            throw std::runtime_error("Result is nullptr! Did you set the result? Cancelled tasks do not have any result!");
        if (result.GetKind() != Data::Structures::ValueKind::Reference)
            throw std::runtime_error(
                "Task result must be of reference type (derived from Core::IObject)! Current type is: " +
                Core::TypeName<T>());
        Core::IObject* object = result.GetObject();
        if (object == nullptr) {
            if (result.GetType() == Data::Structures::ValueType::ErrorCode)
                return {};
            throw std::runtime_error("Result is nullptr! Did you set the result? Cancelled tasks do not have any result!");
        }
        T* cast = dynamic_cast<T*>(object);
        if (cast == nullptr)
            throw std::runtime_error("Cannot cast to desired result type: IObject -> " + Core::TypeName<T>());
        return Core::Ptr<T>(cast);
    }
};

// Typed result of a task whose result is a plain value (bool, int).
template <class T>
class AsyncTaskWithResultValue : public AsyncTask {
public:
    using AsyncTask::AsyncTask;
    AsyncTaskWithResultValue(AsyncTask task) : AsyncTask(std::move(task)) {}

    T GetValue() const {
        Data::Variant result = GetResult();
        if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
            throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
        if (result.GetKind() != Data::Structures::ValueKind::Value)
            throw std::runtime_error("Task result must be of value type! Current type is: " + Core::TypeName<T>());
        if constexpr (std::is_same_v<T, bool>)
            return result.ToBool();
        else if constexpr (std::is_same_v<T, double>)
            return result.ToDouble();
        else if constexpr (sizeof(T) == 8)
            return static_cast<T>(result.ToInt64());
        else
            return static_cast<T>(result.ToInt32());
    }
};

// Explicit completion of a task: result, Completed, completion event.
void Complete(const Core::Ptr<Interfaces::IAsyncTask>& task, const Data::Variant& value);
// Explicit failure: an ErrorCode result when none is set, the error, Failed, completion event.
void Fail(const Core::Ptr<Interfaces::IAsyncTask>& task, const Platform::Logger::AppResult& error);

} // namespace Platform::Threading
