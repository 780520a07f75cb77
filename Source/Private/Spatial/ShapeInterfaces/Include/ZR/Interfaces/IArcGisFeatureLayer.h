#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Platform/Interfaces/IUrl.h>

#include <cstdint>

namespace ZR::Interfaces {

// The description of one feature layer of an ArcGIS server. Texts are UTF-8 and
// valid while the object lives; the URL and the property set are borrowed. The
// property set is shared: later loads write into it.
struct ZR_INTERFACE IArcGisFeatureLayer : Core::IObject {
    virtual std::int64_t GetId() = 0;
    virtual std::int64_t GetParentId() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetType() = 0;
    virtual const char* GetGeometryType() = 0;
    virtual Platform::Interfaces::IUrl* GetUrl() = 0;
    virtual ::Data::Interfaces::IProperties* GetProperties() = 0;
};

} // namespace ZR::Interfaces
