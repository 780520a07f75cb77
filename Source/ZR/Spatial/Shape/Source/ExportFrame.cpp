/*
 * Provides what exported functions need before they work on layers: one-time setup, and conversion
 * of interface pointers into native boxes and layer objects. EnsureSetUp has to run before a file
 * format is used, as it registers the backends.
 */
#include "ExportFrame.h"

#include <Data/ObjectList.h>
#include <Platform/Logger.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>
#include <ZR/Spatial/Shape/Backends/WktText/ShapeTextBackend.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>

#include <mutex>

namespace ZR::Spatial::Shape::Exports {

void EnsureSetUp() {
    // Concurrent callers wait until the first has finished. If a step throws, the flag stays unset
    // and the next call repeats all steps.
    static std::once_flag once;
    std::call_once(once, [] {
        Platform::Logger::InstallLogFrontEnd();
        InstallRuleHooks();
        Backends::RegisterShapefileIO();
        Backends::RegisterShapeTextIO();
        Backends::RegisterGeoJsonIO();
        Backends::RegisterGeopackageIO();
    });
}

// A null or empty list gives an empty vector. The boxes are copied, so the result doesn't depend
// on the list.
std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> GetBoundingBoxes(::Data::Interfaces::IObjectList* boxes) {
    std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> result;
    if (boxes == nullptr || boxes->GetCount() == 0)
        return result;
    for (const auto& box : ::Data::ObjectList(Core::Ptr<::Data::Interfaces::IObjectList>(boxes))
                               .ToVector<ZR::Interfaces::IBoundingBox2d>()) {
        const auto* held = Core::Ptr<ZR::Interfaces::IBoundingBox2d>(box)->GetBox();
        if (held == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        result.push_back(*held);
    }
    return result;
}

// The reference doesn't keep the layer alive; the caller must.
impl::ShapeLayerImpl& LayerImplOf(ZR::Interfaces::IShapeLayer* layer) {
    Core::CheckNotNull(layer);
    return *Core::PtrCast<impl::ShapeLayerImpl>(layer);
}

// A memory layer is shared, so changes reach the caller's object; other layers are copied.
Core::Ptr<impl::ShapeLayerImpl> InMemoryLayerOf(ZR::Interfaces::IShapeLayer* layer) {
    Core::CheckNotNull(layer);
    if (auto* own = ZR::Spatial::Shape::AsMemoryLayer(layer))
        return Core::Ptr<impl::ShapeLayerImpl>(own);
    const Core::Ptr<ZR::Interfaces::IShapeLayer> copy =
        CopyShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer), true, true, true);
    return Core::Ptr<impl::ShapeLayerImpl>(&LayerImplOf(copy.GetRaw()));
}

} // namespace ZR::Spatial::Shape::Exports
