#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>

namespace Platform::Windows::Network::Http {

// The libcurl handle of one request. The request changes it under its own lock
// before the transfer starts and when it closes; in between it belongs to the
// engine's I/O thread.
class TransferHandle {
public:
    TransferHandle() = default;
    TransferHandle(const TransferHandle&) = delete;
    TransferHandle& operator=(const TransferHandle&) = delete;
    // A running transfer holds its request, so only a handle that never ran is left here.
    ~TransferHandle() { Free(); }

    // Closes the request for good and aborts a running transfer; false when it was
    // closed already.
    bool Close();
    // Frees the handle and its header list (a transfer that never ran, or one the
    // engine has let go).
    void Free() noexcept;

    std::atomic<bool> Closed{false};
    std::atomic<bool> Open{true}; // false once the request closed its handle
    CURL* Easy = nullptr;
    curl_slist* HeaderList = nullptr;
    std::uint64_t Id = 0;
    bool Running = false;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace Platform::Windows::Network::Http
