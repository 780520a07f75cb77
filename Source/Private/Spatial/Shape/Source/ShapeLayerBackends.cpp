/*
 * Maps file extensions to shape layer I/O factories and derives a layer's geometry type code from
 * its shapes. Registration, removal and lookup share one map behind a mutex, and lookup hands out
 * a copy, so a factory can run outside the lock. The type code comes from a tally that starts with
 * the layer's base type, takes in each shape and then yields the result.
 */
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <Core/StringFunctions.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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

Spatial::Shape::impl::ShapeLayerImpl& LayerImplOf(const ZR::Spatial::Shape::ShapeLayer& layer) {
    auto* own = dynamic_cast<Spatial::Shape::impl::ShapeLayerImpl*>(layer.GetInterface().GetRaw());
    if (own == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Spatial::Shape::impl::ShapeLayerImpl>());
    return *own;
}

// Keys are compared exactly, so case and leading dot have to agree between registration and
// lookup. A second registration of an extension replaces the first.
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
    // An entry with an empty factory counts as not registered.
    if (found == registry.Entries.end() || !found->second.Factory)
        return std::nullopt;
    return found->second;
}

} // namespace ZR::Spatial::Shape::Backends

namespace ZR::Spatial::Shape::Backends::impl {

namespace fs = std::filesystem;
using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;
using Point = Geometry::Point3<double>;

// The extension includes its dot: a/b.SHP yields .SHP, which matches .shp but not shp.
bool HasExtension(const std::string& path, std::string_view extension) {
    const std::string actual = fs::path(path).extension().string();
    return actual.size() == extension.size() && Core::EqualsIgnoreCase(actual, extension);
}

void GeometryTypeTally::Add(const ShapeObjectImpl& shape) noexcept {
    ++m_count;
    std::size_t points = 0;
    std::size_t outer = 0;
    for (const ShapePart& part : shape.Parts) {
        points += part.Points.size();
        if (part.Hole == 0)
            ++outer;
        for (const Point& point : part.Points) {
            m_minZ = std::min(m_minZ, point.z);
            m_maxZ = std::max(m_maxZ, point.z);
        }
    }
    // The kinds differ in what makes them multi: points for 1, parts for 2, outer parts for 3. A
    // kind 3 shape with one outer part and two holes stays single.
    if ((m_kind == 1 && points > 1) || (m_kind == 2 && shape.Parts.size() > 1) || (m_kind == 3 && outer > 1))
        m_multi = true;
}

std::int32_t GeometryTypeTally::Type() const noexcept {
    if (m_kind < 1 || m_kind > 3)
        return 0;
    // Kind 2 with a multi shape gives 5, and 0x1005 once a height differs from zero. A layer
    // without shapes gets the flag too.
    std::int32_t type = m_multi ? m_kind + 3 : m_kind;
    if (m_count == 0 || m_minZ != 0.0 || m_maxZ != 0.0)
        type |= 0x1000;
    return type;
}

std::int32_t DerivedGeometryType(ShapeLayerImpl& layer) {
    GeometryTypeTally tally(layer.GetBaseGeometryType());
    const std::size_t count = static_cast<std::size_t>(layer.GetShapeObjectCount());
    for (std::size_t i = 0; i < count; ++i)
        tally.Add(*layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)));
    return tally.Type();
}

} // namespace ZR::Spatial::Shape::Backends::impl
