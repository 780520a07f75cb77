#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

struct IAsyncTask;

// Told by a task when it fails, completes or is cancelled.
struct ZR_INTERFACE IAsyncTaskStatusCallback : public Core::IObject {
    virtual void OnFailed(IAsyncTask* task) = 0;
    // Progress report; tasks never call it.
    virtual void OnProgress(IAsyncTask* task, std::int32_t progress) = 0;
    virtual void OnCompleted(IAsyncTask* task) = 0;
    virtual void OnCancelled(IAsyncTask* task) = 0;
};

} // namespace Platform::Interfaces
