#pragma once

#include <Core/Export.h>

namespace Core {

// Root of every interface. Slot order matters: AddReference, Release, Lock,
// TryLock, Unlock, then the virtual destructor.
struct ZR_INTERFACE IObject {
    virtual void AddReference() = 0;
    virtual void Release() = 0;
    virtual void Lock() = 0;
    virtual bool TryLock() = 0;
    virtual void Unlock() = 0;
    virtual ~IObject() = default;
};

} // namespace Core
