#pragma once

#include <Core/IErrorCode.h>
#include <Core/SizedPointer.h>
#include <Data/Interfaces/IArray.h>

#include <cstddef>

namespace Data::Interfaces {

// Variable-sized byte blocks packed into one data array plus a list of 64-bit start offsets.
struct ZR_INTERFACE IArrayContainer : Core::IObject {
    virtual void AddBlock(const void* data, std::size_t size, Core::IErrorCode** error) = 0;
    virtual bool ReplaceBlock(std::size_t index, const void* data, std::size_t size, Core::IErrorCode** error) = 0;
    virtual std::size_t GetBlockSize(std::size_t index, Core::IErrorCode** error) = 0;
    virtual void* GetBlockData(std::size_t index, Core::IErrorCode** error) = 0;
    virtual bool GetBlock(std::size_t index, Core::SizedPointer* block, Core::IErrorCode** error) = 0;
    virtual std::size_t GetBlockCount() const = 0;
    virtual void Clear() = 0;
    // Live views of the two arrays, borrowed: valid while the container lives.
    virtual IArray* GetDataArray() = 0;
    virtual IArray* GetOffsetsArray() = 0;
};

} // namespace Data::Interfaces
