#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Data::Interfaces {

// Called with the user data when the last reference to a lifetime object is released.
using LifetimeCallback = void (*)(std::uintptr_t userData);

// A cleanup action turned into a counted object.
struct ZR_INTERFACE ILifetimeObject : Core::IObject {
    virtual std::uintptr_t GetUserData() const = 0;
};

} // namespace Data::Interfaces
