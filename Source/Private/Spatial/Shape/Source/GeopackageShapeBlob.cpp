/*
 * Builds a GeoPackage blob from a shape, sizing the WKB first so that it can be written straight
 * into the blob's own memory through a view.
 */
#include <ZR/Spatial/Shape/GeopackageShapeBlob.h>

#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace ZR::Spatial::Shape::Gpkg {

GeopackageGeometryInstance CreateGeometryInstance(const impl::ShapeObjectImpl& shape, std::int32_t geometryType,
                                                  std::int32_t coordinates) {
    const auto& information = shape.Information();
    // The target system wins, then the source, then the spare; with none set the id is -1.
    const ZR::Interfaces::ICrs* crs = information.TargetCrs   ? information.TargetCrs.GetRaw()
                                      : information.SourceCrs ? information.SourceCrs.GetRaw()
                                                              : information.SpareCrs.GetRaw();
    const std::int32_t srsId = crs != nullptr ? crs->GetSrsId() : -1;
    // A shape with a z flag stays three-dimensional even if the caller asks for 2.
    coordinates = shape.GetZFlag() != 0 || coordinates == 3 ? 3 : 2;
    const std::int32_t type = geometryType != 0 ? geometryType : static_cast<std::int32_t>(shape.GetGeometryType());
    const std::size_t wkbSize = shape.Parts.empty() ? 0 : GetWkbSize(type, shape.Parts, coordinates);
    GeopackageGeometryInstance blob(shape.Box, srsId, wkbSize);
    // WriteWkb throws on a zero size, so such a blob is returned without geometry bytes.
    if (wkbSize != 0) {
        GeometryInstance view(blob.GetWkb(), wkbSize);
        WriteWkb(view, type, shape.Parts, coordinates);
    }
    return blob;
}

} // namespace ZR::Spatial::Shape::Gpkg
