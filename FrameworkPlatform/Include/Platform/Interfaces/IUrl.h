#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace Platform::Interfaces {

// A URL split into its parts; a local path parses as a "file" URL. Returned texts
// stay valid until the next Parse.
struct ZR_INTERFACE IUrl : Core::IObject {
    virtual bool IsDefaultPort() = 0;
    virtual const char* GetScheme() = 0;
    virtual const char* GetHost() = 0;
    virtual std::uint16_t GetPort() = 0;
    virtual const char* GetPath() = 0;
    virtual const char* GetQuery() = 0;
    virtual const char* GetFragment() = 0;
    virtual bool Parse(const char* text, Core::IErrorCode** error) = 0;
    virtual const char* GetAuthority() = 0;
};

} // namespace Platform::Interfaces
