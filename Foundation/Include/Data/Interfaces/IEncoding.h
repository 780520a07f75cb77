#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>

namespace Data::Interfaces {

// Conversion between bytes and a text form (Base64); the text side is an array of
// ASCII bytes without a terminator.
struct ZR_INTERFACE IEncoding : Core::IObject {
    virtual bool Encode(IArray* input, IArray** output, Core::IErrorCode** error) = 0;
    virtual bool Decode(IArray* input, IArray** output, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces
