#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>

#include <cstdint>

namespace Platform::Interfaces {

// Description of one file of a serialized batch.
struct ZR_INTERFACE IFileMetadata : Core::IObject {
    virtual const char* GetName() = 0;
    virtual const char* GetSha2() = 0;
    virtual const char* GetPath() = 0;
    virtual bool GetTimeModified(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetSize() = 0;
    virtual bool ToJson(Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) = 0;
    virtual std::uint64_t GetJsonLength(Core::IErrorCode** error) = 0;
};

// One file read back from a serialized batch held in memory.
struct ZR_INTERFACE IDeserializedFile : Core::IObject {
    virtual bool GetData(Data::Interfaces::IArray** out, Core::IErrorCode** error) = 0;
    virtual bool GetMetadata(IFileMetadata** out, Core::IErrorCode** error) = 0;
};

} // namespace Platform::Interfaces
