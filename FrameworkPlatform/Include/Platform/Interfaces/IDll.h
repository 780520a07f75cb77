/*
 * Looks up symbols of a loaded shared library by name, with an error out-parameter or as a
 * yes-or-no test.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>

namespace Platform::Interfaces {

// One loaded shared library.
struct ZR_INTERFACE IDll : Core::IObject {
    virtual const char* GetPath() = 0;
    virtual void* GetHandle() = 0;
    virtual void* GetSymbol(const char* name, Core::IErrorCode** error) = 0;
    virtual bool HasSymbol(const char* name) = 0;
};

} // namespace Platform::Interfaces
