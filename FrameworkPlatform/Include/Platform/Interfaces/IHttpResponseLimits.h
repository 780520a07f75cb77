#pragma once

#include <Core/Export.h>

#include <cstdint>

namespace Platform::Interfaces {

// Limits a request puts on its response, beside its request interface (reached with
// dynamic_cast from the request). A body that grows beyond the maximum ends the
// transfer with an error; none of it is handed on.
struct ZR_INTERFACE IHttpResponseLimits {
    // Most bytes of the response body after decoding; 0 means no limit. Set before sending.
    virtual void SetMaximumResponseSize(std::uint64_t bytes) = 0;
    virtual std::uint64_t GetMaximumResponseSize() = 0;

protected:
    ~IHttpResponseLimits() = default;
};

} // namespace Platform::Interfaces
