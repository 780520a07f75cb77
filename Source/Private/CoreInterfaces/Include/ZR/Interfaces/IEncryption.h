#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>

namespace ZR::Interfaces {

// Symmetric encryption of byte buffers. Each call hands out a new array owned by the caller.
struct ZR_INTERFACE IEncryption : Core::IObject {
    virtual bool Encrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output,
                         Core::IErrorCode** error) = 0;
    virtual bool Decrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output,
                         Core::IErrorCode** error) = 0;
};

// A block cipher with chaining; reserved, no implementation exists.
struct ZR_INTERFACE ICipher : Core::IObject {};

} // namespace ZR::Interfaces
