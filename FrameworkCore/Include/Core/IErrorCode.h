#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace Core {

// Error object handed across every library boundary in place of an exception.
struct ZR_INTERFACE IErrorCode : IObject {
    virtual const char* GetMessage() const = 0;
    virtual std::uint32_t GetLength() const = 0;
    virtual std::int32_t GetCode() const = 0;
};

} // namespace Core
