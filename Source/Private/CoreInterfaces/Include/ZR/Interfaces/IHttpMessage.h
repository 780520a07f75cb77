#pragma once

#include <Core/IObject.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IStream.h>

namespace ZR::Interfaces {

// Headers and a body stream of one request or response. Getters borrow.
struct ZR_INTERFACE IHttpMessage : Core::IObject {
    virtual Platform::Interfaces::IHttpHeaders* GetHeaders() = 0;
    virtual Platform::Interfaces::IStream* GetBody() = 0;
};

} // namespace ZR::Interfaces
