#include <Common/ResponseHandler.h>

#include <Platform/Http/HttpHelpers.h>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace MapServices::impl {

namespace {

// The completion callback is a plain function without a way back to its context, so the
// handlers wait here under their request; each is taken out once.
struct HandlerRegistry {
    std::mutex Mutex;
    std::unordered_map<Platform::Interfaces::IHttpRequest*, ResponseHandler> Handlers;
};

HandlerRegistry& Registry() {
    // Never destroyed: completions may still arrive while the process exits.
    static auto* registry = new HandlerRegistry();
    return *registry;
}

ResponseHandler Take(Platform::Interfaces::IHttpRequest* request) {
    HandlerRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.Mutex);
    auto found = registry.Handlers.find(request);
    if (found == registry.Handlers.end())
        return {};
    ResponseHandler handler = std::move(found->second);
    registry.Handlers.erase(found);
    return handler;
}

void OnCompletion(Platform::Interfaces::IHttpRequest* request, Platform::Interfaces::IHttpResponse* response) {
    ResponseHandler handler = Take(request);
    if (!handler)
        return;
    try {
        handler(response);
    } catch (...) {
        // Handlers report their own failures; nothing may leave a completion callback.
    }
}

} // namespace

void LimitResponseSize(Platform::Interfaces::IHttpRequest* request, Limits::ResponseKind kind) {
    // A request of another client without limits is still checked after it arrives.
    if (request != nullptr)
        Platform::Network::Http::SetMaximumResponseSize(request, Limits::MaxResponseBytes(kind));
}

bool SendWithHandler(const Core::Ptr<Platform::Interfaces::IHttpRequest>& request, ResponseHandler handler) {
    Platform::Interfaces::IHttpRequest* raw = request.Get();
    {
        HandlerRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.Mutex);
        registry.Handlers[raw] = std::move(handler);
    }
    raw->SetCompletionCallback(&OnCompletion);
    bool sent = false;
    try {
        sent = raw->Send();
    } catch (...) {
        sent = false;
    }
    if (!sent)
        OnCompletion(raw, nullptr);
    return sent;
}

} // namespace MapServices::impl
