#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <map>
#include <mutex>

namespace ZR::Spatial::Shape::Backends {

namespace {

struct Registry {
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
