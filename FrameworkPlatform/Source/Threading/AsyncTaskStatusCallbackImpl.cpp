#include <Platform/Threading/Threading.h>

namespace Platform::Threading {

namespace impl {

namespace {

// The task as the implementation whose operations the handlers apply.
AsyncTaskImpl* TaskImpl(const Core::Ptr<Interfaces::IAsyncTask>& task) {
    return Core::PtrCast<AsyncTaskImpl>(task);
}

} // namespace

AsyncTaskStatusCallbackImpl::AsyncTaskStatusCallbackImpl() : m_dispatcher(CreateThreadDispatcher()) {}

void AsyncTaskStatusCallbackImpl::OnFailed(Interfaces::IAsyncTask* task) {
    if (!m_failed)
        return;
    Core::Ptr<AsyncTaskStatusCallbackImpl> self(this);
    Core::Ptr<Interfaces::IAsyncTask> held(task);
    (void)m_dispatcher->Post([self, held] {
        if (!self->m_failed)
            return;
        if (held.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Interfaces::IAsyncTask>());
        Interfaces::IAsyncTask* live = held.Get();
        Core::ErrorCode error(Core::MakeError(Core::ErrorCodeValidation, live->GetErrorMessage()));
        self->m_failed(AsyncTask(held), std::move(error));
        AsyncTaskImpl* impl = TaskImpl(held);
        impl->SetStatusCallback(nullptr);
        impl->SetResult(nullptr);
    });
}

void AsyncTaskStatusCallbackImpl::OnCompleted(Interfaces::IAsyncTask* task) {
    if (!m_completed)
        return;
    Core::Ptr<AsyncTaskStatusCallbackImpl> self(this);
    Core::Ptr<Interfaces::IAsyncTask> held(task);
    (void)m_dispatcher->Post([self, held] {
        if (!self->m_completed)
            return;
        if (held.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Interfaces::IAsyncTask>());
        Data::Variant result = AsyncTask(held).GetResult();
        self->m_completed(AsyncTask(held), std::move(result));
        TaskImpl(held)->SetStatusCallback(nullptr);
    });
}

void AsyncTaskStatusCallbackImpl::OnCancelled(Interfaces::IAsyncTask* task) {
    if (!m_cancelled)
        return;
    Core::Ptr<AsyncTaskStatusCallbackImpl> self(this);
    Core::Ptr<Interfaces::IAsyncTask> held(task);
    (void)m_dispatcher->Post([self, held] {
        if (!self->m_cancelled)
            return;
        if (held.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Interfaces::IAsyncTask>());
        self->m_cancelled(AsyncTask(held));
        AsyncTaskImpl* impl = TaskImpl(held);
        impl->SetStatusCallback(nullptr);
        impl->SetResult(nullptr);
    });
}

} // namespace impl

namespace AsyncTaskStatusCallback {

Core::Ptr<impl::AsyncTaskStatusCallbackImpl> Create() { return Core::MakeObject<impl::AsyncTaskStatusCallbackImpl>(); }

void SetOnFailed(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                 impl::AsyncTaskStatusCallbackImpl::FailedHandler handler) {
    std::swap(callback->m_failed, handler);
}

void SetOnCompleted(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                    impl::AsyncTaskStatusCallbackImpl::CompletedHandler handler) {
    std::swap(callback->m_completed, handler);
}

void SetOnCancelled(const Core::Ptr<impl::AsyncTaskStatusCallbackImpl>& callback,
                    impl::AsyncTaskStatusCallbackImpl::CancelledHandler handler) {
    std::swap(callback->m_cancelled, handler);
}

} // namespace AsyncTaskStatusCallback

} // namespace Platform::Threading
