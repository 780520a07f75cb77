/*
 * Builds one task that stands for a first task and the continuation run on its result.
 * Platform_CreateTaskChain puts callbacks on the first task, and the one that fires settles the
 * chain task or, when the continuation returns a further task, puts similar callbacks on that one.
 * The callbacks share a ChainState through a shared_ptr, which keeps it alive after the creating
 * call has returned. A fallback result, when given, takes the place of a failure or cancellation.
 */
#include <Platform/AppResult.h>
#include <Platform/Threading/Threading.h>

#include <memory>

namespace Platform::Threading {

namespace {

using Callback = impl::AsyncTaskStatusCallbackImpl;

// What every step of one chain shares.
struct ChainState {
    Core::Ptr<Interfaces::IAsyncTask> Chain;
    // Kept apart from Fallback because CopyDefined turns a null pointer into an empty variant,
    // which a caller may also pass as a real fallback.
    bool HasFallback = false;
    Data::Variant Fallback;
    Platform_TaskContinuation Continuation = nullptr;
    Data::Variant UserData;
};

Platform::Logger::AppResult FailedResult(const std::string& message) {
    Platform::Logger::AppResult failed(false);
    failed.Message = message;
    return failed;
}

// With a fallback the chain completes as a success and the error is dropped. Without one, only the
// message text of the error is carried over into the chain's failure.
void FailureStep(const std::shared_ptr<ChainState>& state, const Core::ErrorCode& error) {
    if (state->HasFallback)
        Complete(state->Chain, state->Fallback);
    else
        Fail(state->Chain, FailedResult(std::string(error.GetMessage())));
}

void CancellationStep(const std::shared_ptr<ChainState>& state) {
    if (state->HasFallback)
        Complete(state->Chain, state->Fallback);
    else
        Fail(state->Chain, FailedResult("Task was cancelled!"));
}

// A task can complete with an error object as its value. That counts as a failure only if there is
// a fallback to put in its place; otherwise the error is passed on as the result, like any other
// value.
void PassThroughStep(const std::shared_ptr<ChainState>& state, const Data::Variant& result) {
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr &&
        state->HasFallback)
        Complete(state->Chain, state->Fallback);
    else
        Complete(state->Chain, result);
}

// The chain stays pending until the follow-up task settles. Its result goes through
// PassThroughStep, which does not look for another task, so only the task returned by the
// continuation itself is followed.
void AttachFollowUp(const std::shared_ptr<ChainState>& state, const Core::Ptr<Interfaces::IAsyncTask>& next) {
    auto callback = AsyncTaskStatusCallback::Create();
    AsyncTaskStatusCallback::SetOnCompleted(
        callback, [state](AsyncTask, Data::Variant result) { PassThroughStep(state, result); });
    AsyncTaskStatusCallback::SetOnFailed(callback,
                                         [state](AsyncTask, Core::ErrorCode error) { FailureStep(state, error); });
    AsyncTaskStatusCallback::SetOnCancelled(callback, [state](AsyncTask) { CancellationStep(state); });
    next->SetStatusCallback(callback.GetRaw());
}

void ContinuationStep(const std::shared_ptr<ChainState>& state, const Data::Variant& previous) {
    Data::Variant result;
    Core::Ptr<Core::IErrorCode> error;
    state->Continuation(&state->UserData, &previous, &result, error.GetAddressOf());
    if (error) {
        // Without a fallback the error becomes the chain's result value: the chain completes here,
        // whereas FailureStep fails it.
        if (state->HasFallback)
            Complete(state->Chain, state->Fallback);
        else
            Complete(state->Chain, Data::Variant::FromErrorCode(error));
        return;
    }
    if (result.GetType() == Data::Structures::ValueType::IObject && result.GetObject() != nullptr) {
        // Only an object that is itself a task delays the chain; any other object is an ordinary
        // result and completes it below.
        if (auto* next = dynamic_cast<Interfaces::IAsyncTask*>(result.GetObject())) {
            AttachFollowUp(state, Core::Ptr<Interfaces::IAsyncTask>(next));
            return;
        }
    }
    Complete(state->Chain, result);
}

Data::Variant CopyDefined(const Data::Structures::_VARIANT* value) {
    if (value == nullptr)
        return {};
    // Tested before the copy, so that a type tag out of range is reported instead of being used to
    // copy the value.
    if (Data::Structures::TypeOf(*value) > Data::Structures::MaxValueType)
        throw std::runtime_error(
            "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    return Data::Variant(value);
}

} // namespace

} // namespace Platform::Threading

extern "C" bool Platform_CreateTaskChain(Platform::Interfaces::IAsyncTask* first, Platform_TaskContinuation continuation,
                                         const Data::Structures::_VARIANT* userData,
                                         const Data::Structures::_VARIANT* fallbackResult,
                                         Platform::Interfaces::IAsyncTask** chain, Core::IErrorCode** error) {
    using namespace Platform::Threading;
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(chain);
        Core::CheckNotNull(reinterpret_cast<const void*>(continuation));
        auto state = std::make_shared<ChainState>();
        state->Chain = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new impl::AsyncTaskImpl());
        // An undefined variant throws outside the inner try, so it reaches the call boundary and
        // no chain is handed out.
        state->UserData = CopyDefined(userData);
        state->HasFallback = fallbackResult != nullptr;
        state->Fallback = CopyDefined(fallbackResult);
        state->Continuation = continuation;
        // From here a failure, such as a null first task, settles the chain instead of leaving
        // this block. The caller still gets a task and a true return, and learns of the problem
        // from the task.
        try {
            if (first == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IAsyncTask>());
            auto callback = AsyncTaskStatusCallback::Create();
            if (!callback)
                throw std::runtime_error("Interface is not accessible: " + Core::TypeName<impl::AsyncTaskStatusCallbackImpl>());
            AsyncTaskStatusCallback::SetOnCompleted(
                callback, [state](AsyncTask, Data::Variant result) { ContinuationStep(state, result); });
            AsyncTaskStatusCallback::SetOnFailed(
                callback, [state](AsyncTask, Core::ErrorCode failure) { FailureStep(state, failure); });
            AsyncTaskStatusCallback::SetOnCancelled(callback, [state](AsyncTask) { CancellationStep(state); });
            // Comes after the whole state is filled in, since the steps read the continuation,
            // user data and fallback from it.
            first->SetStatusCallback(callback.GetRaw());
        } catch (const std::exception& e) {
            if (state->HasFallback) {
                Complete(state->Chain, state->Fallback);
            } else {
                const char* text = e.what();
                Platform::Logger::AppResult failed(Platform::Logger::LevelError,
                                                   "Platform_CreateTaskChain::<lambda_1>::operator ()",
                                                   "FrameworkPlatform/Source/Threading_Common", 434, "%s",
                                                   (text != nullptr && *text != '\0') ? text : "Unknown exception");
                Fail(state->Chain, failed);
            }
        }
        // A second pointer is moved out to the caller, because later steps still need the one in
        // the state to settle the chain.
        Core::Ptr<Platform::Interfaces::IAsyncTask> result = state->Chain;
        result.MoveTo(chain);
        return true;
    });
}
