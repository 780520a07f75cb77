#pragma once

// Posting work to threads: a task record queued to the target thread's context,
// run there in an alertable wait.

#include <Core/AdaptiveMutex.h>
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/AppResult.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Threading/AsyncTask.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZR_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZR_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZR_POOL_POISON(p, n) ((void)(p), (void)(n))
#define ZR_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Platform::Threading::impl {

namespace details {

using Core::AdaptiveMutex;

// Recycles posted records of one size. Records are made on the posting thread and
// mostly freed on the running one, which makes the heap pass every block between
// two threads under its arena lock. Here freed blocks gather in a per-thread batch;
// full batches go to a shared stack from which allocating threads take a whole
// batch, so the shared lock is taken once per batch. A block at rest is poisoned
// for the address sanitizer, all but its link.
template <std::size_t Size>
class RecordPool {
    struct Node {
        Node* Next;
    };
    struct Batch {
        Node* Head = nullptr;
        std::size_t Count = 0;
    };
    static_assert(Size >= sizeof(Node));

    // Blocks start on a cache line: a record then spans as few lines as its size allows,
    // and each line it spans passes from the posting to the running thread.
    static constexpr std::align_val_t BlockAlignment{64};
    static constexpr std::size_t BatchSize = 64;
    static constexpr std::size_t MaxBatches = 64; // bounds what the pool keeps

    struct Shared {
        AdaptiveMutex Mutex;
        std::vector<Batch> Full;
        std::atomic<std::size_t> Count{0}; // Full.size(), readable without the lock
        Shared() { Full.reserve(MaxBatches); }
    };

    // Never destroyed: detached threads may still free records while the process ends.
    static Shared& GetShared() {
        static Shared* shared = new Shared();
        return *shared;
    }

    struct Local {
        Batch Free;
        ~Local() {
            Dead() = true;
            FreeAll(Free);
        }
    };

    static bool& Dead() {
        thread_local bool dead = false;
        return dead;
    }
    static Local& GetLocal() {
        thread_local Local local;
        return local;
    }

    static void FreeAll(Batch& batch) noexcept {
        while (batch.Head != nullptr) {
            Node* node = batch.Head;
            batch.Head = node->Next;
            ZR_POOL_UNPOISON(node, Size);
            ::operator delete(node, Size, BlockAlignment);
        }
        batch.Count = 0;
    }

public:
    static void* Allocate() {
        if (!Dead()) {
            Local& local = GetLocal();
            if (local.Free.Count == 0) {
                Shared& shared = GetShared();
                if (shared.Count.load(std::memory_order_relaxed) != 0) {
                    std::lock_guard lock(shared.Mutex);
                    if (!shared.Full.empty()) {
                        local.Free = shared.Full.back();
                        shared.Full.pop_back();
                        shared.Count.store(shared.Full.size(), std::memory_order_relaxed);
                    }
                }
            }
            if (Node* node = local.Free.Head) {
                ZR_POOL_UNPOISON(node, Size);
                local.Free.Head = node->Next;
                --local.Free.Count;
                // Blocks come back from the running thread: the next one is fetched
                // now, while this one is filled, instead of when it is needed.
                if (Node* next = local.Free.Head)
                    for (std::size_t offset = 0; offset < Size; offset += 64)
                        __builtin_prefetch(reinterpret_cast<const char*>(next) + offset, 1);
                return node;
            }
        }
        return ::operator new(Size, BlockAlignment);
    }

    static void Free(void* block) noexcept {
        if (block == nullptr)
            return;
        if (Dead()) {
            ::operator delete(block, Size, BlockAlignment);
            return;
        }
        Local& local = GetLocal();
        if (local.Free.Count == BatchSize) {
            Shared& shared = GetShared();
            bool kept = false;
            if (shared.Count.load(std::memory_order_relaxed) < MaxBatches) {
                std::lock_guard lock(shared.Mutex);
                if (shared.Full.size() < MaxBatches) {
                    shared.Full.push_back(local.Free);
                    shared.Count.store(shared.Full.size(), std::memory_order_relaxed);
                    local.Free = Batch();
                    kept = true;
                }
            }
            if (!kept) {
                ::operator delete(block, Size, BlockAlignment);
                return;
            }
        }
        Node* node = static_cast<Node*>(block);
        node->Next = local.Free.Head;
        local.Free.Head = node;
        ++local.Free.Count;
        // The link stays readable, so that the leak checker still sees the chain.
        ZR_POOL_POISON(node + 1, Size - sizeof(Node));
    }
};

} // namespace details

// One posted item: the task, the work and the thread it was posted to.
template <class T>
class AsyncData final : public AsyncTaskImpl {
public:
    // Queued before anybody sees it: InQueue from the start, with no status change.
    AsyncData() noexcept : AsyncTaskImpl(Interfaces::InQueue) {}

    std::function<Data::Variant()> Work;
    // The thread the work was posted to, null once released. The record's place in the
    // thread's pending count holds the thread as a counted reference would.
    T* Target = nullptr;
    // The record's place in the target thread's queue.
    ZRSystem_WorkItem QueueEntry{};

    static void* operator new(std::size_t size) {
        static_assert(alignof(AsyncData) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (size != sizeof(AsyncData))
            return ::operator new(size);
        return details::RecordPool<sizeof(AsyncData)>::Allocate();
    }
    static void operator delete(void* block, std::size_t size) noexcept {
        if (size != sizeof(AsyncData))
            return ::operator delete(block);
        details::RecordPool<sizeof(AsyncData)>::Free(block);
    }

private:
    ~AsyncData() override = default;
};

namespace details {

// Text of the failure of work whose thread ended before it ran.
inline constexpr const char* ThreadEndedText = "Thread ended before the posted work could run.";

// Ends the record: target released, event set, work dropped, callback detached
// (detached: the runner already did that with the final status).
template <class T>
void FinishRecord(AsyncData<T>* record, bool detached = false) {
    if (T* target = record->Target) {
        record->Target = nullptr;
        target->RemovePending(); // may end the thread object
    }
    record->SignalCompletion();
    record->Work = nullptr;
    if (!detached)
        record->SetStatusCallback(nullptr);
}

// Runs one posted record on its target thread.
template <class T>
void Impl_ThreadworkCallback(AsyncData<T>* record) {
    using namespace Platform::Logger;
    // Created or InQueue become Running in one step; any other status is left to the checks below.
    const std::int32_t status = record->BeginRun();
    bool detached = false;
    if (status == Interfaces::Created || status == Interfaces::InQueue) {
        try {
            record->CompleteRun(record->Work());
            detached = true;
        } catch (const std::exception& e) {
            AppResult failed(false);
            failed.Message = e.what();
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        } catch (...) {
            AppResult failed(LevelError, "Platform::Threading::impl::details::Impl_ThreadworkCallback", __FILE__,
                             __LINE__, "Unknown Exception in Async Task: (Tid: %d)",
                             static_cast<int>(ZRSystem_GetCurrentThreadId()));
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        }
    } else if (status == Interfaces::CancelRequested) {
        record->SetTaskStatus(Interfaces::Cancelled);
    }
    FinishRecord(record, detached);
}

template <class T>
void ApcRoutine(void* data) {
    auto* record = static_cast<AsyncData<T>*>(data);
    // The poster wrote the whole record: its lines are fetched at once, not one by one.
    for (std::size_t offset = 0; offset < sizeof(AsyncData<T>); offset += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(record) + offset, 1);
    try {
        Impl_ThreadworkCallback(record);
    } catch (...) {
    }
    record->Release();
}

// The thread ended with the record still queued: fail it so that its waiters wake.
// Runs while the thread ends, so nothing is logged here.
template <class T>
void AbandonRoutine(void* data) {
    auto* record = static_cast<AsyncData<T>*>(data);
    try {
        if (!AsyncTaskImpl::IsFinal(record->GetStatus())) {
            Platform::Logger::AppResult failed(false);
            failed.Message = ThreadEndedText;
            Data::Variant error = Data::Variant::FromErrorCode(Core::MakeError(Core::ErrorCodeMessage, ThreadEndedText));
            record->SetResult(&error);
            record->SetError(failed);
            record->SetTaskStatus(Interfaces::Failed);
        }
        FinishRecord(record);
    } catch (...) {
    }
    record->Release();
}

// Queues the record (which carries one reference for the queue) to the target thread.
template <class T>
bool PostInternal(T* target, AsyncData<T>* record, const char* threadName, std::uint32_t targetId) {
    target->AddPending();
    record->QueueEntry.Run = &ApcRoutine<T>;
    record->QueueEntry.Abandon = &AbandonRoutine<T>;
    record->QueueEntry.Data = record;
    const int rc = ZRSystem_QueueWorkItem(target->GetContext(), &record->QueueEntry);
    if (rc != 0) {
        Platform::Logger::AppResult failed(Platform::Logger::LevelError,
                                           "Platform::Threading::impl::details::PostInternal", __FILE__, __LINE__,
                                           "QueueUserAPC Error: %d, Thread: [%s] (Posting from %d to %d)", rc,
                                           threadName, static_cast<int>(ZRSystem_GetCurrentThreadId()),
                                           static_cast<int>(targetId));
        Platform::Logger::LogStackTrace();
        // After the message, which names the thread: this may end the thread object.
        target->RemovePending();
        return false;
    }
    return true;
}

// Common tail of Post of both thread kinds; an empty task when queuing failed.
template <class T>
AsyncTask PostFunction(T* target, std::function<Data::Variant()> work, const char* threadName,
                       std::uint32_t targetId) {
    auto record = Core::Ptr<AsyncData<T>>::Adopt(new AsyncData<T>());
    record->Work = std::move(work);
    record->Target = target; // the caller holds the thread; the record's hold begins in PostInternal
    record->AddReference();  // the queue's reference
    if (!PostInternal(target, record.GetRaw(), threadName, targetId)) {
        record->Target = nullptr; // PostInternal gave back the hold it took
        record->SignalCompletion();
        record->Work = nullptr;
        record->SetStatusCallback(nullptr);
        record->Release();
        return {};
    }
    return AsyncTask(Core::Ptr<Interfaces::IAsyncTask>::Adopt(record.Detach()));
}

// Copy of a C-style argument: null gives Null; an undefined type code is refused.
inline Data::Variant CopyArgument(const Data::Structures::_VARIANT* argument) {
    if (argument == nullptr)
        return Data::Variant();
    if (Data::Structures::TypeOf(*argument) > Data::Structures::MaxValueType)
        throw std::runtime_error(
            "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    return Data::Variant(argument);
}

// The C-style entries of both thread kinds.
template <class T>
bool AbiPost(T* thread, Interfaces::ThreadCallback callback, const Data::Structures::_VARIANT* argument,
             Interfaces::IAsyncTask** task, Core::IErrorCode** error, const char* logFunction) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(reinterpret_cast<const void*>(callback));
        Data::Variant copy = CopyArgument(argument);
        std::string function = logFunction;
        AsyncTask posted = thread->PostVoid([callback, copy, function] {
            Core::Ptr<Core::IErrorCode> failure;
            callback(&copy, failure.GetAddressOf());
            if (failure)
                Platform::Logger::AppResult(Platform::Logger::LevelError, function.c_str(), __FILE__, __LINE__, "%s",
                                            failure->GetMessage());
        });
        posted.MoveTo(task);
        return true;
    });
}

template <class T>
bool AbiPostWithResult(T* thread, Interfaces::ThreadCallbackWithResult callback,
                       const Data::Structures::_VARIANT* argument, Interfaces::IAsyncTask** task,
                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(reinterpret_cast<const void*>(callback));
        Data::Variant copy = CopyArgument(argument);
        AsyncTask posted = thread->PostValue([callback, copy] {
            Core::Ptr<Core::IErrorCode> failure;
            Data::Variant result;
            callback(&copy, &result, failure.GetAddressOf());
            if (failure)
                return Data::Variant::FromErrorCode(failure);
            return result;
        });
        posted.MoveTo(task);
        return true;
    });
}

} // namespace details

} // namespace Platform::Threading::impl
