#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Windows::Network::Http {

// What the engine tells the owner of a transfer, always on the engine's thread.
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

// libcurl's multi interface on one I/O thread for the whole module. Transfers are
// handed over and aborted through a queue; every callback runs on that thread.
class CurlEngine {
public:
    // The engine of this module, started on first use; it lives until the process ends.
    static CurlEngine& Instance();

    // Starts a transfer; the returned id names it for Abort.
    std::uint64_t Add(CURL* easy, CurlTransfer* transfer);
    // Ends a running transfer (its owner hears OnTransferClosed(true)); an id that
    // already ended is ignored.
    void Abort(std::uint64_t id);
    // Wakes the I/O thread so that paused transfers get their progress callback.
    void Wake();

    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

private:
    CurlEngine();
    void Run();

    struct Command {
        std::uint64_t Id;
        CURL* Easy; // null: abort
        CurlTransfer* Transfer;
    };
    struct Active {
        CURL* Easy;
        CurlTransfer* Transfer;
    };

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Active> m_active; // engine thread only
    std::thread m_thread;
};

} // namespace Platform::Windows::Network::Http
