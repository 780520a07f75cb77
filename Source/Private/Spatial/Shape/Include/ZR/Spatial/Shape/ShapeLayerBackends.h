#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Api/Spatial/Shape.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The file back ends of shape layers and the table that picks one by extension.
//
// Each format library registers its back ends explicitly (RegisterShapefileIO,
// RegisterGeoJsonIO, RegisterShapeTextIO, RegisterGeopackageIO); the deliverables call
// them once at their setup. Layers held in a database (a connection and a table, not a
// file) are not file back ends: they get a table of their own, keyed by connection kind,
// with an interface that takes the connection instead of a path, beside this one.

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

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
// The table starts empty: ZR.Shapefile registers ".shp", ZR.WktText ".wkt", ZR.GeoJson
// ".geojson" and ".json", ZR.Geopackage ".gpkg".
void RegisterShapeLayerIO(const std::string& extension, ShapeLayerIOFactory factory,
                          SaveTarget target = SaveTarget::Beside);
bool UnregisterShapeLayerIO(const std::string& extension);
// The registration of an extension, none when no back end handles it.
std::optional<ShapeLayerIORegistration> FindShapeLayerIO(const std::string& extension);

// The in-memory layer behind a layer wrapper; throws when it holds another kind of layer.
Spatial::Shape::impl::ShapeLayerImpl& LayerImplOf(const ZR::Spatial::Shape::ShapeLayer& layer);

// A back end that fills the in-memory layer directly, behind the table's interface.
template <class Backend>
class LayerFileIO final : public impl::GenericShapeLayerIOImpl {
public:
    bool Load(const std::string& path, ZR::Spatial::Shape::ShapeLayer& layer) override {
        return m_backend.Load(path, LayerImplOf(layer));
    }
    bool Save(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) override {
        return m_backend.Save(path, LayerImplOf(layer));
    }
    bool Append(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) override {
        return m_backend.Append(path, LayerImplOf(layer));
    }
    bool IsFileValid(const std::string& path) override { return m_backend.IsFileValid(path); }

private:
    Backend m_backend;
};

} // namespace ZR::Spatial::Shape::Backends

namespace ZR::Spatial::Shape::Backends::impl {

// True when the path's extension equals `extension` without regard to ASCII case.
bool HasExtension(const std::string& path, std::string_view extension);

// The geometry type a layer's shapes give: its kind, the multi form when a shape
// holds several points, lines or outer rings, and the Z flag unless every z is 0
// (an empty layer carries it).
std::int32_t DerivedGeometryType(Spatial::Shape::impl::ShapeLayerImpl& layer);

// The same type, told the shapes one by one (a reader that has each shape at hand).
class GeometryTypeTally {
public:
    explicit GeometryTypeTally(std::int32_t kind) noexcept : m_kind(kind) {}
    void Add(const Spatial::Shape::impl::ShapeObjectImpl& shape) noexcept;
    std::int32_t Type() const noexcept;

private:
    std::int32_t m_kind;
    std::size_t m_count = 0;
    bool m_multi = false;
    double m_minZ = 0.0;
    double m_maxZ = 0.0;
};

} // namespace ZR::Spatial::Shape::Backends::impl
