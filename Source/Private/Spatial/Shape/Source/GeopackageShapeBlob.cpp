#include <ZR/Spatial/Shape/GeopackageShapeBlob.h>

#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace ZR::Spatial::Shape::Gpkg {

GeopackageGeometryInstance CreateGeometryInstance(const impl::ShapeObjectImpl& shape) {
    const auto& information = shape.Information();
    const ZR::Interfaces::ICrs* crs = information.TargetCrs   ? information.TargetCrs.GetRaw()
                                      : information.SourceCrs ? information.SourceCrs.GetRaw()
                                                              : information.SpareCrs.GetRaw();
    const std::int32_t srsId = crs != nullptr ? crs->GetSrsId() : -1;
    const std::int32_t coordinates = shape.GetZFlag() != 0 ? 3 : 2;
    const std::size_t wkbSize = shape.Parts.empty() ? 0 : shape.GetWkbSize(coordinates);
    GeopackageGeometryInstance blob(shape.Box, srsId, wkbSize);
    if (wkbSize != 0) {
        GeometryInstance view(blob.GetWkb(), wkbSize);
        WriteWkb(view, static_cast<std::int32_t>(shape.GetGeometryType()), shape.Parts, coordinates);
    }
    return blob;
}

} // namespace ZR::Spatial::Shape::Gpkg
