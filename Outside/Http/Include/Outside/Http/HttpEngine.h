#pragma once

// The process's HTTP engine: libcurl's multi interface on one I/O thread. Transfers
// are handed over and aborted through a queue; every event of a transfer reaches its
// owner on that thread. It lives in this one shared library so that the process has
// a single engine, as the original platform has a single HTTP service.

#include <curl/curl.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRHTTP_API __attribute__((visibility("default")))

// What the engine tells the owner of a transfer, always on the engine's thread.
// The functions must not throw.
typedef struct ZRHttp_TransferEvents {
    // The transfer ended with the result; nonzero runs the (reconfigured) handle again.
    int (*Done)(void* owner, CURLcode result);
    // The handle left the engine for good: after Done returned 0 (aborted 0), or aborted.
    void (*Closed)(void* owner, int aborted);
    // One pass of the engine over its transfers ended (data read so far can be handed on).
    void (*PassDone)(void* owner);
} ZRHttp_TransferEvents;

// Starts a transfer of the handle (the engine is started on first use and lives until
// the process ends). The events and the owner must stay valid until Closed. *id names
// the transfer for ZRHttp_AbortTransfer. Returns 0, or EINVAL, ENOMEM or EIO when the
// engine cannot be started (nothing is queued then).
ZRHTTP_API int ZRHttp_AddTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner, uint64_t* id);

// Most bounded transfers of one origin that run at once.
#define ZRHTTP_BOUNDED_PER_ORIGIN 64

// As ZRHttp_AddTransfer, for a transfer that runs to its end without its owner's help (it
// never pauses): while ZRHTTP_BOUNDED_PER_ORIGIN bounded transfers of the same origin
// (scheme, host and port, as text) run, it waits, and starts when one of them ends. Every
// pass of the engine walks every running transfer, so beyond that many to one server at
// once they only slow each other down.
ZRHTTP_API int ZRHttp_AddBoundedTransfer(CURL* easy, const ZRHttp_TransferEvents* events, void* owner,
                                         const char* origin, uint64_t* id);

// Ends a running or waiting transfer (its owner hears Closed with aborted 1); an id that
// already ended is ignored.
ZRHTTP_API void ZRHttp_AbortTransfer(uint64_t id);

// Wakes the I/O thread so that paused transfers get their progress callback.
ZRHTTP_API void ZRHttp_WakeEngine(void);

#ifdef __cplusplus
}
#endif
