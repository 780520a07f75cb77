#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>

#include <cstddef>

namespace Data::Interfaces {

// A message digest (or HMAC) function; every Hash call digests exactly its own data.
struct ZR_INTERFACE IHashing : Core::IObject {
    virtual bool Hash(const void* data, std::size_t size, IArray** digest, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces
