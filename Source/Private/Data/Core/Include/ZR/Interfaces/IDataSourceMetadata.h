#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IVariantDictionary.h>

namespace ZR::Interfaces {

// The metadata of a data source: text values by key, an attribute schema and a
// geometry style document; fixed at creation.
struct ZR_INTERFACE IDataSourceMetadata : Core::IObject {
    virtual bool HasValue(const char* key) = 0;
    // A new dictionary of every key and value as string variants.
    virtual bool GetValues(::Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) = 0;
    // The value (valid while the object lives), or null with an error.
    virtual const char* GetValue(const char* key, Core::IErrorCode** error) = 0;
    // Held objects (may be null), without an added reference.
    virtual ::Data::Interfaces::ISchema* GetSchema() = 0;
    virtual ::Data::Interfaces::IJsonDocument* GetGeometryStyle() = 0;
};

} // namespace ZR::Interfaces
