#pragma once

#include <Core/IObject.h>
#include <Data/Structures/ValueType.h>

#include <cstdint>

namespace ZR::Interfaces::H5 {

// A dataset read whole into memory: its shape, its element type and its elements,
// row-major (the last dimension fastest).
struct ZR_INTERFACE IDataset : Core::IObject {
    // Number of dimensions; 0 for a scalar.
    virtual std::int32_t GetRank() const = 0;
    // Size of one dimension; 0 for an index outside the rank. The second argument is
    // kept for callers that pass 0.
    virtual std::uint64_t GetDimension(std::int32_t index, std::int32_t reserved) const = 0;
    // All elements, each GetElementSize bytes; valid while the dataset lives.
    virtual const void* GetData() const = 0;
    virtual std::uint64_t GetElementSize() const = 0;
    // Number of elements (the product of the dimensions).
    virtual std::uint64_t GetElementCount() const = 0;
    virtual ::Data::Structures::ValueType GetValueType() const = 0;
    virtual const char* GetName() const = 0;
};

} // namespace ZR::Interfaces::H5
