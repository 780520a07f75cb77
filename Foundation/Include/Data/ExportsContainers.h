/*
 * Declares creators for block containers, typed arrays and lifetime objects, each returning a bool
 * and filling out or error. A typed array is described by element size and count, so 100 elements
 * of 8 bytes span 800 bytes.
 */
#pragma once

// Exported functions of ZR.Foundation: array containers, typed arrays, lifetime binding.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/ILifetimeObject.h>
#include <Data/Interfaces/ITypedArray.h>

#include <cstddef>
#include <cstdint>

// Array containers
ZR_EXPORT bool Data_CreateArrayContainer(Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error);
// Block bytes and offsets have separate capacities, as many small blocks need more offsets for the
// same amount of data.
ZR_EXPORT bool Data_CreateArrayContainer1(std::size_t dataCapacity, std::size_t offsetCapacity,
                                          Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error);
// Builds a container from blocks already laid end to end, so the offsets must belong to exactly
// this data.
ZR_EXPORT bool Data_CreateArrayContainerFromDataAndOffsets(const void* data, std::size_t dataSize,
                                                           const std::uint64_t* offsets, std::size_t offsetsSize,
                                                           Data::Interfaces::IArrayContainer** out,
                                                           Core::IErrorCode** error);

// Typed arrays
ZR_EXPORT bool Data_CreateTypedArray(const void* data, std::size_t elementSize, std::size_t count,
                                     std::uint32_t elementType, Data::Interfaces::ITypedArray** out,
                                     Core::IErrorCode** error);

// Lifetime binding
ZR_EXPORT bool Data_BindLifetime(std::uintptr_t userData, Data::Interfaces::LifetimeCallback callback,
                                 Data::Interfaces::ILifetimeObject** out, Core::IErrorCode** error);
