#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

namespace Platform::Interfaces {

// Callbacks of a file watch; each receives the user data given with it.
using FileEventCallback = void (*)(const Data::Structures::_VARIANT* userData, int event, const char* path,
                                   int pathLength, Core::IErrorCode** error);
using FileEventErrorCallback = void (*)(const Data::Structures::_VARIANT* userData, Core::IErrorCode* failure,
                                        Core::IErrorCode** error);
using FileEventStoppedCallback = void (*)(const Data::Structures::_VARIANT* userData, const char* path,
                                          int pathLength, Core::IErrorCode** error);

// Watches one directory tree and reports its changes through the callbacks.
struct ZR_INTERFACE IFileEvents : Core::IObject {
    virtual bool Start(const char* path, int notifyFilter, FileEventCallback onEvent,
                       const Data::Structures::_VARIANT* eventUserData, FileEventErrorCallback onError,
                       const Data::Structures::_VARIANT* errorUserData, FileEventStoppedCallback onStopped,
                       const Data::Structures::_VARIANT* stoppedUserData, Core::IErrorCode** error) = 0;
    virtual void Stop() = 0;
};

} // namespace Platform::Interfaces
