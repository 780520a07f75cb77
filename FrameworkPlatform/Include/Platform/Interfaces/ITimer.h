#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// Periodic or one-shot timer whose callback runs on the thread that armed it.
struct ZR_INTERFACE ITimer : public Core::IObject {
    virtual void SetPeriod(std::uint32_t periodMs) = 0;
    virtual void Reserved() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void ExecuteIn(double delayNs) = 0;
    virtual bool IsRunning() = 0;
};

} // namespace Platform::Interfaces
