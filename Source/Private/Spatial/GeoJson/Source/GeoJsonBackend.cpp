/*
 * Connects GeoJSON to the shape layers at run time: one call registers the file IO under two
 * extensions and installs a hook that writes a single shape as GeoJSON. The hook hands each
 * request to the writer function for the member asked for.
 */
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeHooks.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

namespace ZR::Spatial::Shape::Backends {

namespace {

std::optional<std::string> WriteGeoJsonOf(const Spatial::Shape::impl::ShapeObjectImpl& shape,
                                          Spatial::Shape::impl::GeoJsonMember member) {
    using Spatial::Shape::impl::GeoJsonMember;
    switch (member) {
    case GeoJsonMember::Feature: return WriteFeature(shape);
    case GeoJsonMember::Geometry: return WriteFeatureGeometry(shape);
    case GeoJsonMember::Properties: return WriteFeatureProperties(shape);
    case GeoJsonMember::Crs: return WriteFeatureCrs(shape);
    }
    return std::nullopt;
}

} // namespace

void RegisterGeoJsonIO() {
    for (const char* extension : {".geojson", ".json"})
        RegisterShapeLayerIO(
            extension, [] { return Core::MakeObject<LayerFileIO<impl::GeoJsonIOImpl>>(); }, SaveTarget::Beside);
    // The hooks are set as one struct, so the current ones are fetched first and only WriteGeoJson
    // is replaced; starting from a fresh struct would drop the others.
    Spatial::Shape::impl::ShapeHooks hooks = Spatial::Shape::impl::GetShapeHooks();
    hooks.WriteGeoJson = &WriteGeoJsonOf;
    Spatial::Shape::impl::SetShapeHooks(hooks);
}

} // namespace ZR::Spatial::Shape::Backends
