#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>

namespace Data::Interfaces {

// JSON text as given plus a validity flag from parsing it.
struct ZR_INTERFACE IJsonDocument : Core::IObject {
    virtual void SetText(const char* text, std::size_t length) = 0;
    virtual IString* GetText() = 0;
    virtual bool GetCompactText(IString** out, Core::IErrorCode** error) = 0;
    virtual bool Equals(IJsonDocument* other) = 0;
    virtual bool IsValid() const = 0;
};

} // namespace Data::Interfaces
