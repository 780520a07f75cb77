/*
 * Declares the contract of a thread that runs work given to it as a plain function pointer with
 * one variant argument. Both post calls hand out an IAsyncTask for the work, while a failure of
 * the call itself comes back through the bool and the error out-parameter. All methods are pure
 * virtual, so compiled callers depend on their order as well as on their signatures.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>

#include <cstdint>

namespace Platform::Interfaces {

// C-style work of Post and PostWithResult.
using ThreadCallback = void (*)(const Data::Structures::_VARIANT* argument, Core::IErrorCode** error);
using ThreadCallbackWithResult = void (*)(const Data::Structures::_VARIANT* argument,
                                          Data::Structures::_VARIANT* result, Core::IErrorCode** error);

// A thread that accepts posted work (worker or dispatcher). The handle is the
// thread's context in Outside.System.
struct ZR_INTERFACE IThread : public Core::IObject {
    virtual bool Start(Core::IErrorCode** error) = 0;
    virtual bool Stop(Core::IErrorCode** error) = 0;
    // A plain function pointer cannot capture state, so what the work needs has to travel in
    // argument or be reachable globally.
    virtual bool Post(ThreadCallback callback, const Data::Structures::_VARIANT* argument, IAsyncTask** task,
                      Core::IErrorCode** error) = 0;
    virtual bool PostWithResult(ThreadCallbackWithResult callback, const Data::Structures::_VARIANT* argument,
                                IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual void SetShouldDetach(bool shouldDetach) = 0;
    virtual bool IsRunning() = 0;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    virtual std::uint32_t GetThreadId() = 0;
    virtual void* GetThreadHandle() = 0;
    virtual bool SetTimeout(std::uint32_t timeoutMs, Core::IErrorCode** error) = 0;
    virtual bool IsFaulted() = 0;
    virtual bool IsIdle() = 0;
    virtual bool StopAsync(IAsyncTask** task, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
