#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <ZR/Interfaces/H5/INode.h>

namespace ZR::Interfaces::H5 {

// An HDF5 (or netCDF-4) file opened for reading.
struct ZR_INTERFACE IFile : Core::IObject {
    virtual const char* GetPath() const = 0;
    virtual bool GetRoot(INode** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces::H5
