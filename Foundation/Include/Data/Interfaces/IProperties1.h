#pragma once

#include <Data/Interfaces/IProperties.h>

#include <cstdint>

namespace Data::Interfaces {

// Editing of a property set: its operations follow those of IProperties.
struct ZR_INTERFACE IProperties1 : IProperties {
    // Removes every property; always true.
    virtual bool Clear() = 0;
    // The renamed property moves to the end of the name order.
    virtual bool Rename(const char* name, const char* newName, Core::IErrorCode** error) = 0;
    virtual bool Remove(const char* name, Core::IErrorCode** error) = 0;
    virtual bool SetDescription(const char* name, const char* description, Core::IErrorCode** error) = 0;
    // Changes the declared type only; the stored value is kept as it is.
    virtual bool SetType(const char* name, std::int32_t valueType, const char* classType, const char* interfaceType,
                         Core::IErrorCode** error) = 0;
    virtual bool SetRequired(const char* name, bool isRequired, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces
