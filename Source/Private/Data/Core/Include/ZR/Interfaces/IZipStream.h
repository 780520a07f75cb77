#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IDateTime.h>
#include <Platform/Interfaces/IStream.h>

namespace ZR::Interfaces {

// A zip archive produced as it is read from the entries added to it.
struct ZR_INTERFACE IZipStream : Platform::Interfaces::IStream {
    // Level 0 stores, 1-3 deflate (fast, best, default).
    virtual bool AddEntry(const char* name, Platform::Interfaces::IStream* source, ::Data::Interfaces::IDateTime* time,
                          unsigned level, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
