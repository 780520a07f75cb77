/*
 * Bridges the engine's C callbacks to CurlTransfer objects. StartTransfer registers a handle with
 * the transfer as its owner pointer; the engine hands that pointer back to Done, Closed and
 * PassDone, which cast it and call the matching virtual method. An exception from an owner stops
 * in these functions.
 */
#include <HttpClient/CurlEngine.h>

#include <Core/LogRecord.h>

#include <Outside/Http/HttpEngine.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace Platform::Windows::Network::Http {

namespace {

// The engine calls C functions; nothing may leave them by exception.
int Done(void* owner, CURLcode result) {
    try {
        return static_cast<CurlTransfer*>(owner)->OnTransferDone(result) ? 1 : 0;
    } catch (...) {
        // An owner that throws counts as one that does not want another run, so the handle is not
        // started again.
        return 0;
    }
}

void Closed(void* owner, int aborted) {
    try {
        static_cast<CurlTransfer*>(owner)->OnTransferClosed(aborted != 0);
    } catch (const std::exception& e) {
        Platform::Logger::Log(Platform::Logger::LevelError, "Platform::Windows::Network::Http::OnTransferClosed",
                              __FILE__, __LINE__, e.what());
    } catch (...) {
    }
}

void PassDone(void* owner) {
    try {
        static_cast<CurlTransfer*>(owner)->OnPassDone();
    } catch (...) {
    }
}

constexpr ZRHttp_TransferEvents Events{&Done, &Closed, &PassDone};
// A transfer that hands nothing on at the end of a pass is not called for each one.
constexpr ZRHttp_TransferEvents EventsWithoutPasses{&Done, &Closed, nullptr};

} // namespace

// The parameter type matters: the pointer must be a CurlTransfer* before it becomes void*, because
// the callbacks cast it back to exactly that type.
std::uint64_t StartTransfer(CURL* easy, CurlTransfer* transfer, bool passes, const char* boundedOrigin) {
    std::uint64_t id = 0;
    const ZRHttp_TransferEvents* events = passes ? &Events : &EventsWithoutPasses;
    const int rc = boundedOrigin != nullptr ? ZRHttp_AddBoundedTransfer(easy, events, transfer, boundedOrigin, &id)
                                            : ZRHttp_AddTransfer(easy, events, transfer, &id);
    // A non-zero result is an errno value, hence strerror.
    if (rc != 0)
        throw std::runtime_error("The HTTP engine cannot take the transfer: " + std::string(std::strerror(rc)));
    return id;
}

void AbortTransfer(std::uint64_t id) noexcept { ZRHttp_AbortTransfer(id); }

void WakeEngine() noexcept { ZRHttp_WakeEngine(); }

} // namespace Platform::Windows::Network::Http
