#pragma once

// Posting work to threads: a task record queued to the target thread's context,
// run there in an alertable wait.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/AppResult.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Threading/AsyncTask.h>

#include <functional>
#include <string>

namespace Platform::Threading::impl {

// One posted item: the task, the work and the thread it was posted to.
template <class T>
class AsyncData final : public AsyncTaskImpl {
public:
    std::function<Data::Variant()> Work;
    Core::Ptr<T> Target;

private:
    ~AsyncData() override = default;
};

namespace details {

// Text of the failure of work whose thread ended before it ran.
inline constexpr const char* ThreadEndedText = "Thread ended before the posted work could run.";

// Ends the record: target released, event set, work dropped, callback detached.
template <class T>
void FinishRecord(AsyncData<T>* record) {
    if (record->Target) {
        T* target = record->Target.Get();
        target->GetPendingCounter().fetch_sub(1);
        record->Target.Reset();
    }
    record->SignalCompletion();
    record->Work = nullptr;
    record->SetStatusCallback(nullptr);
}

// Runs one posted record on its target thread.
template <class T>
void Impl_ThreadworkCallback(AsyncData<T>* record) {
    using namespace Platform::Logger;
    const std::int32_t status = record->GetStatus();
    if (status == Interfaces::Created || status == Interfaces::InQueue) {
        try {
            record->SetTaskStatus(Interfaces::Running);
            Data::Variant returned = record->Work();
            record->SetError(AppResult(true));
            Data::Variant current;
            record->GetResult(&current);
            if (current.GetType() == Data::Structures::ValueType::Null)
                record->SetResult(&returned);
            record->SetTaskStatus(Interfaces::Completed);
        } catch (const std::exception& e) {
            AppResult failed(false);
            failed.Message = e.what();
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        } catch (...) {
            AppResult failed(LevelError, "Platform::Threading::impl::details::Impl_ThreadworkCallback", __FILE__,
                             __LINE__, "Unknown Exception in Async Task: (Tid: %d)",
                             static_cast<int>(ZRSystem_GetCurrentThreadId()));
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        }
    } else if (status == Interfaces::CancelRequested) {
        record->SetTaskStatus(Interfaces::Cancelled);
    }
    FinishRecord(record);
}

template <class T>
void ApcRoutine(void* data) {
    auto* record = static_cast<AsyncData<T>*>(data);
    try {
        Impl_ThreadworkCallback(record);
    } catch (...) {
    }
    record->Release();
}

// The thread ended with the record still queued: fail it so that its waiters wake.
// Runs while the thread ends, so nothing is logged here.
template <class T>
void AbandonRoutine(void* data) {
    auto* record = static_cast<AsyncData<T>*>(data);
    try {
        if (!AsyncTaskImpl::IsFinal(record->GetStatus())) {
            Platform::Logger::AppResult failed(false);
            failed.Message = ThreadEndedText;
            Data::Variant error = Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, ThreadEndedText));
            record->SetResult(&error);
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        }
        FinishRecord(record);
    } catch (...) {
    }
    record->Release();
}

// Queues the record (which carries one reference for the queue) to the target thread.
template <class T>
bool PostInternal(T* target, AsyncData<T>* record, const char* threadName, std::uint32_t targetId) {
    target->GetPendingCounter().fetch_add(1);
    const int rc = ZRSystem_QueueWork(target->GetContext(), &ApcRoutine<T>, &AbandonRoutine<T>, record);
    if (rc != 0) {
        target->GetPendingCounter().fetch_sub(1);
        Platform::Logger::AppResult failed(Platform::Logger::LevelError,
                                           "Platform::Threading::impl::details::PostInternal", __FILE__, __LINE__,
                                           "QueueUserAPC Error: %d, Thread: [%s] (Posting from %d to %d)", rc,
                                           threadName, static_cast<int>(ZRSystem_GetCurrentThreadId()),
                                           static_cast<int>(targetId));
        Platform::Logger::LogStackTrace();
        return false;
    }
    return true;
}

// Common tail of Post of both thread kinds; an empty task when queuing failed.
template <class T>
AsyncTask PostFunction(T* target, std::function<Data::Variant()> work, const char* threadName,
                       std::uint32_t targetId) {
    auto record = Core::Ptr<AsyncData<T>>::Adopt(new AsyncData<T>());
    record->Work = std::move(work);
    record->Target = Core::Ptr<T>(target);
    // Queued before the runner can see it, so the runner never races this change.
    record->SetTaskStatus(Interfaces::InQueue);
    record->AddReference(); // the queue's reference
    if (!PostInternal(target, record.GetRaw(), threadName, targetId)) {
        record->Target.Reset();
        record->SignalCompletion();
        record->Work = nullptr;
        record->SetStatusCallback(nullptr);
        record->Release();
        return {};
    }
    return AsyncTask(Core::Ptr<Interfaces::IAsyncTask>(record.GetRaw()));
}

// Copy of a C-style argument: null gives Null; an undefined type code is refused.
inline Data::Variant CopyArgument(const Data::Structures::_VARIANT* argument) {
    if (argument == nullptr)
        return Data::Variant();
    if (Data::Structures::TypeOf(*argument) > Data::Structures::MaxValueType)
        throw std::runtime_error(
            "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    return Data::Variant(argument);
}

// The C-style entries of both thread kinds.
template <class T>
bool AbiPost(T* thread, Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
             Interfaces::IAsyncTask** task, Core::IErrorCode** error, const char* logFunction) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(reinterpret_cast<const void*>(callback));
        Data::Variant copy = CopyArgument(argument);
        std::string function = logFunction;
        AsyncTask posted = thread->PostVoid([callback, copy, function] {
            Core::Ptr<Core::IErrorCode> failure;
            callback(&copy, failure.GetAddressOf());
            if (failure)
                Platform::Logger::AppResult(Platform::Logger::LevelError, function.c_str(), __FILE__, __LINE__, "%s",
                                            failure->GetMessage());
        });
        posted.MoveTo(task);
        return true;
    });
}

template <class T>
bool AbiPostWithResult(T* thread, Interfaces::ThreadCallbackWithResult callback,
                       const Data::Structures::_VARIANT* argument, Interfaces::IAsyncTask** task,
                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(reinterpret_cast<const void*>(callback));
        Data::Variant copy = CopyArgument(argument);
        AsyncTask posted = thread->PostValue([callback, copy] {
            Core::Ptr<Core::IErrorCode> failure;
            Data::Variant result;
            callback(&copy, &result, failure.GetAddressOf());
            if (failure)
                return Data::Variant::FromErrorCode(failure);
            return result;
        });
        posted.MoveTo(task);
        return true;
    });
}

} // namespace details

} // namespace Platform::Threading::impl
