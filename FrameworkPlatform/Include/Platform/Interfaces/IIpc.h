#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>

#include <cstdint>

namespace Platform::Interfaces {

// The message channel of one program tier: one message per connection, a text and its NUL.
struct ZR_INTERFACE IIpc : Core::IObject {
    // Sends size bytes followed by a NUL as one message.
    virtual bool Send(const void* data, std::uint64_t size, Core::IErrorCode** error) = 0;
    // Waits for the next message and gives its bytes, NUL included.
    virtual bool Receive(Data::Interfaces::IArray** message, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
