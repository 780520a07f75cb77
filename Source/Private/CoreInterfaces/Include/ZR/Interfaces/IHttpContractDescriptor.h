#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IVariantDictionary.h>

#include <cstdint>

namespace ZR::Interfaces {

// Describes one method of an endpoint: name, description, a text per status code
// and two tables of named byte arrays. Stored and returned, never interpreted.
struct ZR_INTERFACE IHttpContractDescriptor : Core::IObject {
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual bool GetStatusTexts(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    virtual bool GetArraysA(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    virtual bool GetArraysB(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    virtual void SetName(const char* text) = 0;
    virtual void SetDescription(const char* text) = 0;
    virtual bool SetStatusText(std::int32_t code, const char* text, Core::IErrorCode** error) = 0;
    virtual bool AddArrayA(const char* name, Data::Interfaces::IArray* array, Core::IErrorCode** error) = 0;
    virtual bool RemoveArrayA(const char* name, Core::IErrorCode** error) = 0;
    virtual bool AddArrayB(const char* name, Data::Interfaces::IArray* array, Core::IErrorCode** error) = 0;
    virtual bool RemoveArrayB(const char* name, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
