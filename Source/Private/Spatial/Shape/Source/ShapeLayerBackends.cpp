#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <ZR/Spatial/Shape/Backends/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/Backends/ShapeTextImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <map>
#include <mutex>

namespace ZR::Spatial::Shape::Backends {

namespace {

// The in-memory layer behind a layer wrapper; the file back ends fill it directly.
Spatial::Shape::impl::ShapeLayerImpl& LayerImplOf(const ZR::Spatial::Shape::ShapeLayer& layer) {
    auto* own = dynamic_cast<Spatial::Shape::impl::ShapeLayerImpl*>(layer.GetInterface().GetRaw());
    if (own == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Spatial::Shape::impl::ShapeLayerImpl>());
    return *own;
}

// A back end of the layer model's own file formats behind the back-end interface.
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

struct Registry {
    Registry() {
        // The Shapefile set is several files: that back end writes beside the target
        // and renames by itself.
        Entries[".shp"] = {[] { return Core::MakeObject<LayerFileIO<impl::ShapeFileIOImpl>>(); },
                           SaveTarget::BackendManaged};
        Entries[".wkt"] = {[] { return Core::MakeObject<LayerFileIO<impl::ShapeTextImpl>>(); }, SaveTarget::Beside};
        for (const char* extension : {".geojson", ".json"})
            Entries[extension] = {[] { return Core::MakeObject<LayerFileIO<impl::GeoJsonIOImpl>>(); },
                                  SaveTarget::Beside};
    }

    std::mutex Mutex;
    std::map<std::string, ShapeLayerIORegistration> Entries;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void RegisterShapeLayerIO(const std::string& extension, ShapeLayerIOFactory factory, SaveTarget target) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Mutex);
    registry.Entries[extension] = ShapeLayerIORegistration{std::move(factory), target};
}

bool UnregisterShapeLayerIO(const std::string& extension) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Mutex);
    return registry.Entries.erase(extension) != 0;
}

std::optional<ShapeLayerIORegistration> FindShapeLayerIO(const std::string& extension) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Mutex);
    auto found = registry.Entries.find(extension);
    if (found == registry.Entries.end() || !found->second.Factory)
        return std::nullopt;
    return found->second;
}

} // namespace ZR::Spatial::Shape::Backends
