#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Platform/Interfaces/IUrl.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>

namespace ZR::Interfaces {

// One feature type of a WFS capabilities document; it never changes. Texts are UTF-8
// and valid while the object lives; out-parameters receive new references.
struct ZR_INTERFACE IWfsLayer : Core::IObject {
    virtual const char* GetName() = 0;
    virtual const char* GetNamespacePrefix() = 0;
    virtual const char* GetTitle() = 0;
    // Always the empty text.
    virtual const char* GetReserved() = 0;
    virtual bool GetServiceUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) = 0;
    virtual bool GetCapabilitiesUrl(Platform::Interfaces::IUrl** out, Core::IErrorCode** error) = 0;
    // One block per keyword, holding its UTF-8 bytes.
    virtual bool GetKeywords(::Data::Interfaces::IArrayContainer** out, Core::IErrorCode** error) = 0;
    // Succeeds with nothing written for a feature type without a CRS.
    virtual bool GetCrs(ICrs** out, Core::IErrorCode** error) = 0;
    // The WGS 84 bounding box.
    virtual bool GetBoundingBox(IBoundingBox2d** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
