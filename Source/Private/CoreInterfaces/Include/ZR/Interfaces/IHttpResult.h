#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <ZR/Interfaces/IHttpContext.h>

#include <cstdint>

namespace ZR::Interfaces {

// The outcome of one request: status code, error, and the context it was served in
// (none for routing failures). Getters borrow.
struct ZR_INTERFACE IHttpResult : Core::IObject {
    virtual IHttpContext* GetContext() = 0;
    virtual std::int32_t GetStatusCode() = 0;
    virtual void SetStatusCode(std::int32_t code) = 0;
    virtual void SetError(std::int32_t code, Core::IErrorCode* error) = 0;
    virtual Core::IErrorCode* GetError() = 0;
};

} // namespace ZR::Interfaces
