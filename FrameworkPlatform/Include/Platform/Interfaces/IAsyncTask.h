/*
 * Describes background work as a status plus a result or an error, which one side sets and the
 * other waits for, polls or learns of through the callback.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>
#include <Platform/AppResult.h>

#include <cstdint>

namespace Platform::Interfaces {

// Declared only, because the callback's own header names IAsyncTask in turn; a pointer parameter
// needs no more.
struct IAsyncTaskStatusCallback;

// Unscoped, so the names convert implicitly to the int32 that GetStatus and SetTaskStatus use. The
// outcomes told to the callback are 4 to 6; CancelRequested (3) is not one yet.
enum AsyncTaskStatus : std::int32_t {
    Created = 0,
    InQueue = 1,
    Running = 2,
    CancelRequested = 3,
    Cancelled = 4,
    Completed = 5,
    Failed = 6,
};

// A piece of work run away from its caller: status, result, error, completion event
// and one status callback.
struct ZR_INTERFACE IAsyncTask : public Core::IObject {
    virtual void Cancel() = 0;
    virtual bool Wait(std::int32_t timeoutMs) = 0;
    virtual bool WaitAlertable(bool processMessages) = 0;
    virtual bool WaitProcessingMessages() = 0;
    virtual bool IsCompleted() = 0;
    virtual bool IsCancelled() = 0;
    virtual bool IsFailed() = 0;
    virtual const char* GetErrorMessage() = 0;
    virtual std::int32_t GetStatus() = 0;
    virtual void SetResult(const Data::Structures::_VARIANT* value) = 0;
    virtual void GetResult(Data::Structures::_VARIANT* out) = 0;
    virtual void SetStatusCallback(IAsyncTaskStatusCallback* callback) = 0;
    virtual void SignalCompletion() = 0;
    virtual void SetTaskStatus(std::int32_t status) = 0;
    virtual void SetError(const Platform::Logger::AppResult& error) = 0;
};

} // namespace Platform::Interfaces
