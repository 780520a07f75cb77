#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <ZR/Interfaces/IShapeLayer.h>

namespace ZR::Interfaces {

// Georeferenced images gathered by their footprints into one raster source, written as a
// mosaic folder (index shapefile and property file). Operations ending in an error
// out-parameter return false and leave an error object instead of throwing. The order of
// the operations is part of the interface.
struct ZR_INTERFACE IImageMosaic : Core::IObject {
    // Adds the image's footprint; time (may be null) becomes its "ingestion" value.
    virtual bool AddImage(const char* path, Data::Interfaces::IDateTime* time, Core::IErrorCode** error) = 0;
    // An independent copy of the index layer, with its shapes, for the caller.
    virtual bool GetIndexLayer(IShapeLayer** out, Core::IErrorCode** error) = 0;
    // Writes the mosaic folder.
    virtual bool Save(const char* folder, Core::IErrorCode** error) = 0;
    // Owned by the mosaic, valid until the name changes.
    virtual const char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
};

} // namespace ZR::Interfaces
