#include <Core/ObjectLock.h>
#include <Platform/AppResult.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/RefFunction.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <stdexcept>

namespace Platform::Threading {

namespace {

namespace Helpers = Platform::Windows::Threading::ThreadHelpers;

constexpr const char* UndefinedVariantText =
    "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!";

void CheckDefined(const Data::Structures::_VARIANT* value) {
    if (Data::Structures::TypeOf(*value) > Data::Structures::MaxValueType)
        throw std::runtime_error(UndefinedVariantText);
}

} // namespace

namespace impl {

void AsyncTaskImpl::Cancel() {
    // A finished task stays finished: a late cancel changes nothing.
    std::int32_t current = m_status.load();
    do {
        if (IsFinal(current))
            return;
    } while (!m_status.compare_exchange_weak(current, Interfaces::CancelRequested));
    Data::Variant old;
    {
        Core::ObjectLock lock(*this);
        std::swap(m_result, old);
    }
    SignalCompletion();
}

bool AsyncTaskImpl::Wait(std::int32_t timeoutMs) {
    const std::uint32_t timeout = timeoutMs < 0 ? Helpers::Infinite : static_cast<std::uint32_t>(timeoutMs);
    return Helpers::WaitForSingleObject(m_event, timeout, false, false);
}

bool AsyncTaskImpl::WaitAlertable(bool processMessages) {
    return Helpers::WaitForSingleObject(m_event, Helpers::Infinite, true, processMessages);
}

bool AsyncTaskImpl::WaitProcessingMessages() { return WaitAlertable(true); }

bool AsyncTaskImpl::IsCompleted() {
    const std::int32_t status = m_status.load();
    return status == Interfaces::Completed || status == Interfaces::Failed;
}

bool AsyncTaskImpl::IsCancelled() {
    const std::int32_t status = m_status.load();
    return status == Interfaces::CancelRequested || status == Interfaces::Cancelled;
}

bool AsyncTaskImpl::IsFailed() { return m_status.load() == Interfaces::Failed; }

const char* AsyncTaskImpl::GetErrorMessage() { return m_error ? m_error->Message.c_str() : ""; }

std::int32_t AsyncTaskImpl::GetStatus() { return m_status.load(); }

void AsyncTaskImpl::SetResult(const Data::Structures::_VARIANT* value) {
    Data::Variant copy;
    if (value != nullptr) {
        CheckDefined(value);
        copy = Data::Variant(value);
    }
    {
        Core::ObjectLock lock(*this);
        std::swap(m_result, copy);
    }
    // The old result is released here, outside the lock.
}

void AsyncTaskImpl::GetResult(Data::Structures::_VARIANT* out) {
    if (out == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    Data::Variant copy;
    {
        Core::ObjectLock lock(*this);
        copy = m_result;
    }
    copy.CopyTo(out);
}

void AsyncTaskImpl::SetStatusCallback(Interfaces::IAsyncTaskStatusCallback* callback) {
    Core::Ptr<Interfaces::IAsyncTaskStatusCallback> incoming(callback);
    Core::Ptr<Interfaces::IAsyncTaskStatusCallback> old = incoming;
    std::uint32_t serial = 0;
    {
        Core::ObjectLock lock(*this);
        std::swap(m_callback, old);
        serial = ++m_attachSerial;
    }
    old.Reset();
    // The callback attached here, even when the runner has detached it meanwhile.
    NotifyStatusCallback(incoming, serial);
}

void AsyncTaskImpl::SignalCompletion() { m_event.Set(); }

void AsyncTaskImpl::SetTaskStatus(std::int32_t status) {
    if (status == Interfaces::InQueue) {
        std::int32_t expected = Interfaces::Created;
        if (!m_status.compare_exchange_strong(expected, Interfaces::InQueue))
            Platform::Logger::AppResult(Platform::Logger::LevelError,
                                        "Platform::Threading::impl::AsyncTaskImpl::SetTaskStatus",
                                        "FrameworkPlatform/Source/Threading_Common", 80,
                                        "Task status is in %d and cannot be set to InQueue!", expected);
        return;
    }
    // A finished task keeps its status; the runner's move from CancelRequested stays allowed.
    std::int32_t current = m_status.load();
    do {
        if (IsFinal(current))
            return;
    } while (!m_status.compare_exchange_weak(current, status));
    if (!IsFinal(status) && status != Interfaces::CancelRequested)
        return; // nothing to tell
    Core::Ptr<Interfaces::IAsyncTaskStatusCallback> callback;
    std::uint32_t serial = 0;
    {
        Core::ObjectLock lock(*this);
        callback = m_callback;
        serial = m_attachSerial;
    }
    NotifyStatusCallback(callback, serial);
}

void AsyncTaskImpl::SetError(const Platform::Logger::AppResult& error) {
    Core::ObjectLock lock(*this);
    AssignErrorLocked(error);
}

void AsyncTaskImpl::AssignErrorLocked(const Platform::Logger::AppResult& error) {
    m_errorSuccess = error.Success;
    if (!m_error)
        m_error = std::make_unique<Platform::Logger::AppResult>(error.Success);
    // Assigned in place: a message read earlier stays valid until the text changes.
    m_error->Success = error.Success;
    m_error->Message = error.Message;
    m_error->Function = error.Function;
    m_error->File = error.File;
    m_error->Line = error.Line;
}

void AsyncTaskImpl::StoreSuccess(Data::Variant&& returned) {
    std::unique_ptr<Platform::Logger::AppResult> texts;
    {
        Core::ObjectLock lock(*this);
        m_errorSuccess = true;
        std::swap(m_error, texts); // a successful error has empty texts
        if (m_result.GetType() == Data::Structures::ValueType::Null)
            std::swap(m_result, returned);
    }
    // A result the work stored itself stays; the returned value is released here.
}

std::int32_t AsyncTaskImpl::BeginRun() noexcept {
    std::int32_t current = m_status.load();
    while (current == Interfaces::Created || current == Interfaces::InQueue) {
        const std::int32_t found = current;
        if (m_status.compare_exchange_weak(current, Interfaces::Running))
            return found;
    }
    return current;
}

void AsyncTaskImpl::CompleteRun(Data::Variant&& returned) {
    std::unique_ptr<Platform::Logger::AppResult> texts;
    Core::Ptr<Interfaces::IAsyncTaskStatusCallback> callback;
    bool finished = false;
    std::uint32_t serial = 0;
    {
        Core::ObjectLock lock(*this);
        m_errorSuccess = true;
        std::swap(m_error, texts);
        if (m_result.GetType() == Data::Structures::ValueType::Null)
            std::swap(m_result, returned);
        // A status made final meanwhile (an explicit completion) stays, as in SetTaskStatus.
        std::int32_t current = m_status.load();
        while (!IsFinal(current)) {
            if (m_status.compare_exchange_weak(current, Interfaces::Completed)) {
                finished = true;
                break;
            }
        }
        // Told and detached in one step: what SetTaskStatus and SetStatusCallback(nullptr) do.
        std::swap(m_callback, callback);
        serial = m_attachSerial++;
    }
    if (finished)
        NotifyStatusCallback(callback, serial);
}

void AsyncTaskImpl::NotifyStatusCallback(const Core::Ptr<Interfaces::IAsyncTaskStatusCallback>& callback,
                                         std::uint32_t serial) {
    if (!callback)
        return;
    const std::int32_t status = m_status.load();
    if (!IsFinal(status) && status != Interfaces::CancelRequested)
        return;
    // Attaching and finishing may race: whichever comes last tells the callback.
    bool told = false;
    {
        Core::ObjectLock lock(*this);
        told = m_notifiedSerial == serial;
        m_notifiedSerial = serial;
    }
    if (told)
        return;
    if (IsFailed())
        callback.Get()->OnFailed(this);
    else if (IsCompleted())
        callback.Get()->OnCompleted(this);
    else if (IsCancelled())
        callback.Get()->OnCancelled(this);
}

} // namespace impl

AsyncTask::AsyncTask(const Data::Variant& value) {
    if (value.GetType() == Data::Structures::ValueType::Null)
        return;
    if (value.GetKind() == Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    Core::IObject* object = value.GetObject();
    if (object == nullptr)
        return;
    m_task = Core::Ptr<Interfaces::IAsyncTask>(object);
}

Data::Variant AsyncTask::GetResult() const {
    Data::Variant result;
    Get()->GetResult(&result);
    return result;
}

void AsyncTask::MoveTo(Interfaces::IAsyncTask** out) { m_task.MoveTo(out); }

AsyncTask AsyncTask::FromResult(const Data::Variant& value) {
    CheckDefined(&value);
    auto task = Core::Ptr<Interfaces::IAsyncTask>::Adopt(new impl::AsyncTaskImpl());
    Complete(task, value);
    return AsyncTask(std::move(task));
}

AsyncTask AsyncTask::Then(std::function<Data::Variant(Data::Variant)> continuation) const {
    auto holder = Core::Ptr<details::RefFunctionImpl>::Adopt(new details::RefFunctionImpl());
    std::swap(holder->GetFunction(), continuation);
    Data::Variant userData(Core::Ptr<Core::IObject>(holder.GetRaw()));
    Core::Ptr<Interfaces::IAsyncTask> chain;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform_CreateTaskChain(Get(), &details::RefFunctionImpl::Invoke, &userData, nullptr,
                                        chain.GetAddressOf(), error);
    });
    return AsyncTask(std::move(chain));
}

AsyncTask AsyncTask::Then(AsyncTask next) const {
    return Then([next](Data::Variant) { return Data::Variant(next.GetInterface()); });
}

void Complete(const Core::Ptr<Interfaces::IAsyncTask>& task, const Data::Variant& value) {
    if (task.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<impl::AsyncTaskImpl>());
    task->SetResult(&value);
    task->SetTaskStatus(Interfaces::Completed);
    task->SignalCompletion();
}

void Fail(const Core::Ptr<Interfaces::IAsyncTask>& task, const Platform::Logger::AppResult& error) {
    if (task.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<impl::AsyncTaskImpl>());
    Data::Variant current;
    task->GetResult(&current);
    if (current.GetType() == Data::Structures::ValueType::Null ||
        (current.GetKind() == Data::Structures::ValueKind::Reference && current.GetObject() == nullptr)) {
        Data::Variant failure = Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, error.Message));
        task->SetResult(&failure);
    }
    task->SetError(error);
    task->SetTaskStatus(Interfaces::Failed);
    task->SignalCompletion();
}

} // namespace Platform::Threading
