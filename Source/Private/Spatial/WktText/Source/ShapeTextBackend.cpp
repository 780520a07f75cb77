/*
 * Registers a factory that makes a new LayerFileIO around ShapeTextImpl on each call; nothing here
 * runs before RegisterShapeTextIO is called.
 */
#include <ZR/Spatial/Shape/Backends/WktText/ShapeTextBackend.h>

#include <ZR/Spatial/Shape/Backends/WktText/Internal/ShapeTextImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

namespace ZR::Spatial::Shape::Backends {

void RegisterShapeTextIO() {
    RegisterShapeLayerIO(
        ".wkt", [] { return Core::MakeObject<LayerFileIO<impl::ShapeTextImpl>>(); }, SaveTarget::Beside);
}

} // namespace ZR::Spatial::Shape::Backends
