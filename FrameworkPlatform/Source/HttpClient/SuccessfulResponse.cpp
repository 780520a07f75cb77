/*
 * Wraps a request's response task in an outer task that completes only when the status is below
 * 400 and the callback reports no error. The exported function creates the outer task, starts the
 * request and attaches handlers for completion, failure and cancellation. Completion goes through
 * OnResponse, which lets the callback turn the response into the outer result; every other end
 * goes through FailOuterTask. The handlers share ownership of the outer task, so it outlives the
 * call that made it.
 */
#include <Platform/Http/SuccessfulResponse.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Threading/Threading.h>

#include <stdexcept>
#include <string>

namespace {

constexpr const char* SourceFile = "FrameworkPlatform/Source/HttpClient";
// Error bodies can be long or hold anything: the log gets only their start.
constexpr std::size_t MaximumLoggedText = 1024;

// Ends the outer task as failed, with the full text in its error. The signal comes last, after
// result, error and status are stored.
void FailOuterTask(const Core::Ptr<Platform::Interfaces::IAsyncTask>& task, const std::string& text) {
    // Only the log is shortened: a text of 3000 characters is logged as its first 1024 plus "...".
    std::string logged = text.size() > MaximumLoggedText ? text.substr(0, MaximumLoggedText) + "..." : text;
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "Platform_ReceiveSuccessfulHttpResponse", SourceFile,
                                __LINE__, "%s", logged.c_str());
    Platform::Logger::AppResult error(false);
    error.Message = text;
    error.Function = "Platform_ReceiveSuccessfulHttpResponse";
    error.File = SourceFile;
    // A result that is already there is kept. Only a null value or a reference to no object is
    // replaced, so that a reader of the result finds an error code instead of nothing.
    Data::Variant current;
    task->GetResult(&current);
    if (current.GetType() == Data::Structures::ValueType::Null ||
        (current.GetKind() == Data::Structures::ValueKind::Reference && current.GetObject() == nullptr)) {
        const Data::Variant failure = Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, text));
        task->SetResult(&failure);
    }
    task->SetError(error);
    task->SetTaskStatus(Platform::Interfaces::Failed);
    task->SignalCompletion();
}

void OnResponse(const Core::Ptr<Platform::Interfaces::IHttpRequest>& request,
                const Core::Ptr<Platform::Interfaces::IAsyncTask>& outer, Platform_HttpResultCallback callback,
                const Data::Variant& value) {
    try {
        // A value that is not a reference becomes null here, and dynamic_cast of null gives null,
        // so it ends in the same error as an object of the wrong type. The catch below turns that
        // into a failed outer task.
        Core::IObject* object = value.GetKind() == Data::Structures::ValueKind::Reference ? value.GetObject() : nullptr;
        auto* response = dynamic_cast<Platform::Interfaces::IHttpResponse*>(object);
        if (response == nullptr)
            throw std::runtime_error("Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IHttpResponse>());
        const std::int32_t status = response->GetStatusCode();
        // 399 still reaches the callback and 400 does not, so a redirect status handed back by the
        // request counts as a success here.
        if (status >= 400) {
            const auto* body = reinterpret_cast<const char*>(response->GetBody());
            // The size is passed because the body need not end in NUL. The "%s" below still stops
            // at the first NUL inside it.
            const std::string text = body != nullptr ? std::string(body, response->GetBodySize()) : std::string();
            FailOuterTask(outer, Core::StringFormat("Request failed with status code %d and message: %s", status,
                                                    text.c_str()));
            return;
        }
        Data::Variant result;
        // The callback answers through result or error, and an error wins even when a result was
        // set too. Without a callback the task completes with the empty Variant.
        Core::Ptr<Core::IErrorCode> error;
        if (callback != nullptr)
            callback(request.GetRaw(), response, &result, error.GetAddressOf());
        if (error) {
            FailOuterTask(outer, error->GetMessage());
            return;
        }
        outer->SetResult(&result);
        outer->SetTaskStatus(Platform::Interfaces::Completed);
        outer->SignalCompletion();
    } catch (const std::exception& e) {
        FailOuterTask(outer, e.what());
    }
}

} // namespace

void Platform_ReceiveSuccessfulHttpResponse(Platform::Interfaces::IHttpRequest* request,
                                            Platform_HttpResultCallback callback,
                                            Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckOutPointer(task);
        auto outer = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
        // From here on a standard exception fails the outer task instead of reaching `error`, so
        // the caller learns of a null request or a failed start from the task itself.
        try {
            if (request == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IHttpRequest>());
            Core::Ptr<Platform::Interfaces::IAsyncTask> responseTask;
            if (!request->GetResponseAsync(responseTask.GetAddressOf()))
                throw std::runtime_error("Failed to create response!");
            auto status = Platform::Threading::AsyncTaskStatusCallback::Create();
            const Core::Ptr<Platform::Interfaces::IHttpRequest> held(request);
            // The capture holds the request until the response arrives, since OnResponse passes it
            // to the callback.
            Platform::Threading::AsyncTaskStatusCallback::SetOnCompleted(
                status, [held, outer, callback](Platform::Threading::AsyncTask, Data::Variant value) {
                    OnResponse(held, outer, callback, value);
                });
            Platform::Threading::AsyncTaskStatusCallback::SetOnFailed(
                status, [outer](Platform::Threading::AsyncTask, Core::ErrorCode failure) {
                    FailOuterTask(outer, failure.IsEmpty() ? std::string() : std::string(failure.GetMessage()));
                });
            // Cancelling the inner request shows on the outer task as Failed with this text, not
            // as Cancelled.
            Platform::Threading::AsyncTaskStatusCallback::SetOnCancelled(
                status, [outer](Platform::Threading::AsyncTask) { FailOuterTask(outer, "Request was cancelled!"); });
            // A call that reported success may still have left the task empty, so this is tested
            // before the pointer is used.
            if (responseTask.IsEmpty())
                throw std::runtime_error("Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IAsyncTask>());
            // Attached last, when all three handlers are set, so whichever end is reported finds
            // its handler.
            responseTask->SetStatusCallback(status.GetRaw());
        } catch (const std::exception& e) {
            FailOuterTask(outer, e.what());
        }
        // Runs after success and after a caught failure alike: the caller gets a task in both
        // cases, possibly one that has already failed.
        outer.MoveTo(task);
    });
}

namespace Platform::Network::Http {

// Throws only when no task could be handed out. A request that fails, even at its start, still
// returns a task, and the failure is read from that.
Platform::Threading::AsyncTask ReceiveSuccessfulHttpResponse(Interfaces::IHttpRequest* request,
                                                             Platform_HttpResultCallback callback) {
    Core::Ptr<Interfaces::IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    Platform_ReceiveSuccessfulHttpResponse(request, callback, task.GetAddressOf(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(error->GetMessage());
    if (task.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IAsyncTask>());
    return Platform::Threading::AsyncTask(std::move(task));
}

} // namespace Platform::Network::Http
