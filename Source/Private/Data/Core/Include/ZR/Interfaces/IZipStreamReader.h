#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>

namespace ZR::Interfaces {

// The entries of a zip archive held in a seekable stream.
struct ZR_INTERFACE IZipStreamReader : Core::IObject {
    // The names of the file entries (not those ending in "/"), in directory order.
    virtual bool GetEntryNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // A stream of the entry's data, inflated and checked against its CRC-32.
    virtual bool OpenEntry(const char* name, Platform::Interfaces::IStream** out, Core::IErrorCode** error) = 0;
    virtual bool GetEntryInfo(const char* name, ::Data::Interfaces::IDateTime** modified,
                              std::uint64_t* uncompressedSize, std::uint64_t* compressedSize,
                              Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
