#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Api/Spatial/Shape.h>

#include <functional>
#include <optional>
#include <string>

// The file back ends of shape layers and the table that picks one by extension.

namespace ZR::Spatial::Shape::Backends::impl {

// A layer file format. A back end keeps no state between calls: every call opens and
// closes what it needs, so callers create one per use.
class GenericShapeLayerIOImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Clears the layer and fills it from the file.
    virtual bool Load(const std::string& path, ZR::Spatial::Shape::ShapeLayer& layer) = 0;
    // Writes the layer to the file, replacing it.
    virtual bool Save(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) = 0;
    // Adds the layer's shapes to an existing file.
    virtual bool Append(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) = 0;
    // Whether the path names a file of this format.
    virtual bool IsFileValid(const std::string& path) = 0;

protected:
    GenericShapeLayerIOImpl() = default;
};

} // namespace ZR::Spatial::Shape::Backends::impl

namespace ZR::Spatial::Shape::Backends {

using ShapeLayerIOFactory = std::function<Core::Ptr<impl::GenericShapeLayerIOImpl>()>;

// Where a save writes.
enum class SaveTarget {
    // A file beside the target (a copy of the target when it exists), renamed over the
    // target after a successful save: for formats held in one file.
    Beside,
    // The back end writes the target itself and keeps the old files whole on failure
    // (formats of several files, such as the Shapefile set).
    BackendManaged,
};

struct ShapeLayerIORegistration {
    ShapeLayerIOFactory Factory;
    SaveTarget Target = SaveTarget::Beside;
};

// Registers the back end of an extension (with its dot, compared exactly, case
// included: ".shp", ".wkt", ".json", ".geojson", ".gpkg"); replaces an earlier one.
// The table starts with the Shapefile (".shp"), WKT text (".wkt") and GeoJSON
// (".geojson", ".json") back ends; ZR.Geopackage registers ".gpkg".
void RegisterShapeLayerIO(const std::string& extension, ShapeLayerIOFactory factory,
                          SaveTarget target = SaveTarget::Beside);
bool UnregisterShapeLayerIO(const std::string& extension);
// The registration of an extension, none when no back end handles it.
std::optional<ShapeLayerIORegistration> FindShapeLayerIO(const std::string& extension);

} // namespace ZR::Spatial::Shape::Backends
