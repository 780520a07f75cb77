#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/ISecureString.h>

#include <cstdint>

namespace ZR::Interfaces {

// A named description of a database connection; fixed at creation.
struct ZR_INTERFACE IDatabaseConnectionInfo : Core::IObject {
    virtual const char* GetName() = 0;
    // Empty text when none was given.
    virtual const char* GetDriver() = 0;
    // The held secret, without an added reference.
    virtual ::Data::Interfaces::ISecureString* GetConnectionString() = 0;
    // Stored and returned unchanged; the values belong to the caller.
    virtual std::int32_t GetConnectionType() = 0;
};

} // namespace ZR::Interfaces
