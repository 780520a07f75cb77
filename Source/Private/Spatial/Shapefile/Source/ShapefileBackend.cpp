#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>

#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

namespace ZR::Spatial::Shape::Backends {

void RegisterShapefileIO() {
    // The Shapefile set is several files: its back end writes beside the target and
    // renames by itself.
    RegisterShapeLayerIO(
        ".shp", [] { return Core::MakeObject<LayerFileIO<impl::ShapeFileIOImpl>>(); }, SaveTarget::BackendManaged);
}

} // namespace ZR::Spatial::Shape::Backends
