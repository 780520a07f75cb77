#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Threading/AsyncTask.h>

// Computes a task's result from a successful response: fills the result or stores an error.
using Platform_HttpResultCallback = void (*)(Platform::Interfaces::IHttpRequest* request,
                                             Platform::Interfaces::IHttpResponse* response,
                                             Data::Structures::_VARIANT* result, Core::IErrorCode** error);

// Sends the request and hands out a task that completes with the callback's result
// for a status below 400 and fails with a readable text otherwise. The callback and
// the task's status callbacks run on the calling thread, in its alertable waits.
void Platform_ReceiveSuccessfulHttpResponse(Platform::Interfaces::IHttpRequest* request,
                                            Platform_HttpResultCallback callback,
                                            Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error);

namespace Platform::Network::Http {

// Throwing form of Platform_ReceiveSuccessfulHttpResponse.
Platform::Threading::AsyncTask ReceiveSuccessfulHttpResponse(Interfaces::IHttpRequest* request,
                                                             Platform_HttpResultCallback callback);

} // namespace Platform::Network::Http
