#pragma once

// Per-thread context of the process: the queue of posted calls, the wake-up
// descriptor, the thread's timers and an optional input source. It lives in this
// one shared library so that work posted from any library runs in the waits of
// any other library on the same thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRSYSTEM_API __attribute__((visibility("default")))

typedef struct ZRSystem_Thread ZRSystem_Thread;
typedef struct ZRSystem_Event ZRSystem_Event;
typedef struct ZRSystem_Timer ZRSystem_Timer;

// Runs a posted item on its target thread.
typedef void (*ZRSystem_Routine)(void* data);

#define ZRSYSTEM_INFINITE 0xFFFFFFFFu

// Results of ZRSystem_Wait, after the original platform's wait results.
#define ZRSYSTEM_WAIT_OBJECT 0x0u           // the event is set
#define ZRSYSTEM_WAIT_INPUT 0x1u            // the input source is readable
#define ZRSYSTEM_WAIT_MESSAGE                                                                                          \
    0x2u                                    // a message was posted since the last look at the queue,
                                            // or a message wait served a sent message
#define ZRSYSTEM_WAIT_IO_COMPLETION 0xC0u   // posted items or timers ran
#define ZRSYSTEM_WAIT_TIMEOUT 0x102u
#define ZRSYSTEM_WAIT_FAILED 0xFFFFFFFFu

// Wait flags.
#define ZRSYSTEM_WAIT_ALERTABLE 0x2u        // run posted items and timers
#define ZRSYSTEM_WAIT_INPUTAVAILABLE 0x4u   // end the wait when the input source is readable
#define ZRSYSTEM_WAIT_SENTMESSAGES 0x8u     // serve messages sent from other threads (alertable waits always do)
#define ZRSYSTEM_WAIT_POSTEDMESSAGES 0x10u  // end the wait when a message is posted to the thread
#define ZRSYSTEM_WAIT_WINDOWWORK                                                                                       \
    0x20u // end the wait (ZRSYSTEM_WAIT_MESSAGE) when the thread's window
          // queue has work due (ZRSystem_SetWindowWorkDue)

// The calling thread's context, with a reference for the caller (created on first use).
ZRSYSTEM_API ZRSystem_Thread* ZRSystem_GetCurrentThread(void);
ZRSYSTEM_API void ZRSystem_ThreadAddRef(ZRSystem_Thread* thread);
ZRSYSTEM_API void ZRSystem_ThreadRelease(ZRSystem_Thread* thread);

// System thread id (gettid); 0 for null.
ZRSYSTEM_API uint32_t ZRSystem_GetCurrentThreadId(void);
ZRSYSTEM_API uint32_t ZRSystem_GetThreadId(ZRSystem_Thread* thread);
// True until the thread has ended.
ZRSYSTEM_API int ZRSystem_IsThreadAlive(ZRSystem_Thread* thread);

// Gives the thread its name: the system keeps the first 15 bytes (cut at a
// character boundary). The process's main thread keeps its name, which is the process's
// own in ps and pgrep (a thread's description does not rename its process); 0 then.
// Returns 0 or an errno value.
ZRSYSTEM_API int ZRSystem_SetThreadName(ZRSystem_Thread* thread, const char* name);

// Waits until the thread has ended its context (its own code and its thread-local
// objects are done); 1 when it has, 0 on timeout. Other libraries' per-thread state
// may still be torn down after that: join the thread to wait for its whole end.
ZRSYSTEM_API int ZRSystem_WaitThreadEnd(ZRSystem_Thread* thread, uint32_t timeoutMs);

// Queues an item to the thread. `run` runs in one of its alertable waits, in posting
// order; when the thread ends first, `abandon` runs instead (on the ending thread).
// Returns 0, or ESRCH when the thread has ended (nothing is queued then), EINVAL or ENOMEM.
ZRSYSTEM_API int ZRSystem_QueueWork(ZRSystem_Thread* thread, ZRSystem_Routine run, ZRSystem_Routine abandon,
                                    void* data);

// A queue entry that the caller provides, for callers that post often: queuing it
// allocates nothing. The queue links entries through Next; the caller fills in the
// rest and keeps the entry alive until `Run` or `Abandon` has been called with Data.
typedef struct ZRSystem_WorkItem {
    struct ZRSystem_WorkItem* Next;
    ZRSystem_Routine Run;
    ZRSystem_Routine Abandon;
    void* Data;
} ZRSystem_WorkItem;

// As ZRSystem_QueueWork, in the same queue and order, with the caller's entry.
ZRSYSTEM_API int ZRSystem_QueueWorkItem(ZRSystem_Thread* thread, ZRSystem_WorkItem* item);

// Ends the thread's current wait without queuing anything.
ZRSYSTEM_API void ZRSystem_WakeThread(ZRSystem_Thread* thread);

// Manual-reset events: no descriptor of their own, created not set.
ZRSYSTEM_API ZRSystem_Event* ZRSystem_CreateEvent(void);
ZRSYSTEM_API void ZRSystem_DestroyEvent(ZRSystem_Event* event);
ZRSYSTEM_API void ZRSystem_SetEvent(ZRSystem_Event* event);
ZRSYSTEM_API void ZRSystem_ResetEvent(ZRSystem_Event* event);
ZRSYSTEM_API int ZRSystem_IsEventSet(ZRSystem_Event* event);

// One wait of the calling thread. Event may be null. Without ZRSYSTEM_WAIT_ALERTABLE
// nothing posted runs and only the event or the timeout ends the wait. With it,
// the wait runs every queued item (one at a time) and every due timer and then
// returns ZRSYSTEM_WAIT_IO_COMPLETION; otherwise it sleeps until the event, the
// next timer, a post or the timeout.
ZRSYSTEM_API uint32_t ZRSystem_Wait(ZRSystem_Event* event, uint32_t timeoutMs, uint32_t flags);

// Timers: `routine` runs on the thread that armed the timer, in its alertable waits.
ZRSYSTEM_API ZRSystem_Timer* ZRSystem_CreateTimer(ZRSystem_Routine routine, void* data);
// Arms the timer on the calling thread: first due after dueNs nanoseconds (0: at
// once), then every periodMs milliseconds (0: once). Replaces an earlier arming.
ZRSYSTEM_API int ZRSystem_SetTimer(ZRSystem_Timer* timer, int64_t dueNs, uint32_t periodMs);
ZRSYSTEM_API void ZRSystem_CancelTimer(ZRSystem_Timer* timer);
// After this returns the routine never runs again.
ZRSYSTEM_API void ZRSystem_DestroyTimer(ZRSystem_Timer* timer);

// Input source of the calling thread (the window system plugs in here): a readable
// descriptor ends waits made with ZRSYSTEM_WAIT_INPUTAVAILABLE. -1 removes it.
ZRSYSTEM_API void ZRSystem_SetInputSource(int fd);
// As ZRSystem_SetInputSource, with a routine that reads the descriptor: waits that
// take input or posted messages call it (on the waiting thread) when it is readable.
ZRSYSTEM_API void ZRSystem_SetInputHandler(int fd, ZRSystem_Routine drain, void* data);
// Nonzero when the input source already holds input read off its descriptor.
typedef int (*ZRSystem_PendingRoutine)(void* data);
// As ZRSystem_SetInputHandler, with a routine that tells whether the source holds input
// already read off the descriptor (by a call on any thread): waits drain it before they
// sleep, as they drain a readable descriptor. `pending` must not block.
ZRSYSTEM_API void ZRSystem_SetInputHandlerWithPending(int fd, ZRSystem_Routine drain, ZRSystem_PendingRoutine pending,
                                                      void* data);
// Ends the current waits of the threads whose input source is `fd`: another thread has read
// their input off the descriptor, so it no longer shows readable.
ZRSYSTEM_API void ZRSystem_WakeInputThreads(int fd);

// Milliseconds until the calling thread's window queue has work of its own (a timer falls due,
// a window waits to be painted): 0 for now, ZRSYSTEM_INFINITE for none.
typedef uint32_t (*ZRSystem_DueRoutine)(void* data);
// The window system's routine for the calling thread (null removes it): waits made with
// ZRSYSTEM_WAIT_WINDOWWORK call it, on the waiting thread, and end when the work is due.
ZRSYSTEM_API void ZRSystem_SetWindowWorkDue(ZRSystem_DueRoutine due, void* data);

// The thread's window message queue. Window is the window system's handle value
// (0 for a message to the thread itself); the queue does not look at it.
typedef struct ZRSystem_Message {
    uintptr_t Window;
    uint32_t Message;
    uintptr_t WParam;
    intptr_t LParam;
    uint32_t Time;
} ZRSystem_Message;

typedef int (*ZRSystem_MessageFilter)(const ZRSystem_Message* message, void* data);

// Appends a message to the thread's queue. 0, ESRCH when the thread has ended, EINVAL or ENOMEM.
ZRSYSTEM_API int ZRSystem_PostMessage(ZRSystem_Thread* thread, const ZRSystem_Message* message);
// As ZRSystem_PostMessage, ahead of every message already queued (characters that a
// key message made come before the next key).
ZRSYSTEM_API int ZRSystem_PostMessageAhead(ZRSystem_Thread* thread, const ZRSystem_Message* message);
// The first message of the calling thread's queue that the filter accepts (all when
// it is null), removed when `remove` is set; 1 when one was found. Marks the queue seen.
// The filter runs under the queue's lock: it must take no lock that is held while posting.
ZRSYSTEM_API int ZRSystem_PeekPostedMessage(ZRSystem_Message* out, ZRSystem_MessageFilter filter, void* data,
                                            int remove);
// The quit flag of the calling thread, with its exit code.
ZRSYSTEM_API void ZRSystem_PostQuit(int exitCode);
// 1 when the flag is set (its code in *exitCode when not null); `remove` clears it.
ZRSYSTEM_API int ZRSystem_GetQuit(int* exitCode, int remove);

// A message sent from another thread: `Run` is called on the target thread inside
// its next wait that serves sent messages (alertable waits, message waits, and the
// waits of a thread that is itself sending); `Abandon` when the thread ends first.
// Same ownership rules and results as ZRSystem_QueueWorkItem.
ZRSYSTEM_API int ZRSystem_SendWorkItem(ZRSystem_Thread* thread, ZRSystem_WorkItem* item);
// Serves the sent messages now waiting for the calling thread; returns how many ran.
ZRSYSTEM_API int ZRSystem_ServeSentMessages(void);

#ifdef __cplusplus
}
#endif
