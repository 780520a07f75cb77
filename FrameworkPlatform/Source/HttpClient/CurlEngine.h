#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace Platform::Windows::Network::Http {

// What the process's HTTP engine (Outside.Http) tells the owner of a transfer,
// always on the engine's I/O thread.
class CurlTransfer {
public:
    // The transfer ended with the result; true runs the (reconfigured) handle again.
    virtual bool OnTransferDone(CURLcode result) = 0;
    // The handle left the engine for good: after OnTransferDone returned false, or aborted.
    virtual void OnTransferClosed(bool aborted) = 0;
    // One pass of the engine over its transfers ended (data read so far can be handed on).
    virtual void OnPassDone() {}

protected:
    ~CurlTransfer() = default;
};

// Starts a transfer on the engine; the returned id names it for AbortTransfer. With passes,
// the transfer hears OnPassDone after each pass. A transfer that never pauses may name its
// origin (boundedOrigin): it then waits while many others of that origin run. Throws when
// the engine cannot take it.
std::uint64_t StartTransfer(CURL* easy, CurlTransfer* transfer, bool passes, const char* boundedOrigin = nullptr);
// Ends a running transfer (its owner hears OnTransferClosed(true)); an id that
// already ended is ignored.
void AbortTransfer(std::uint64_t id) noexcept;
// Wakes the I/O thread so that paused transfers get their progress callback.
void WakeEngine() noexcept;

} // namespace Platform::Windows::Network::Http
