#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>

namespace Data::Interfaces {

// A secret text held encrypted in process memory; the plain text is handed out
// only on request, as a new string object.
struct ZR_INTERFACE ISecureString : Core::IObject {
    virtual bool GetText(IString** output, Core::IErrorCode** error) = 0;
    virtual std::size_t GetLength() const = 0;
};

} // namespace Data::Interfaces
