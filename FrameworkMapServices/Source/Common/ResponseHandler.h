#pragma once

#include <MapServices/Limits.h>

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequest.h>

#include <functional>

namespace MapServices::impl {

// Told once with the response, or with null when there is none (failure, cancel).
using ResponseHandler = std::function<void(Platform::Interfaces::IHttpResponse*)>;

// Caps the response body of a request not yet sent at the limit of its kind: the client
// ends a transfer that grows beyond it, and nothing of it is kept.
void LimitResponseSize(Platform::Interfaces::IHttpRequest* request, Limits::ResponseKind kind);

// Attaches the handler as the request's completion and sends the request. The handler
// runs exactly once: on the HTTP client's completion thread, on the thread that cancels,
// or at once with null when sending fails. Returns whether sending started.
bool SendWithHandler(const Core::Ptr<Platform::Interfaces::IHttpRequest>& request, ResponseHandler handler);

} // namespace MapServices::impl
