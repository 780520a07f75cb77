// The GeoJSON reader of the shape model. Bad input ends in an exception; a layer
// that was read has one flag record per point and writes a collection that reads
// back with as many shapes and columns.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <string>

namespace {

using namespace ZR::Spatial::Shape;

void CheckLayer(impl::ShapeLayerImpl& layer) {
    for (std::int32_t i = 0, n = layer.GetShapeObjectCount(); i < n; ++i) {
        const impl::ShapeObjectImpl& shape = *layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        Fuzz::Check(shape.Values.size() == layer.Information().Attributes.GetCount(), "one value per column");
        for (const ShapePart& part : shape.Parts)
            Fuzz::Check(part.Flags.size() == part.Points.size(), "one flag record per point");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so that any read past it is a sanitizer finding.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Core::Ptr<impl::ShapeLayerImpl> layer = impl::CreateShapeLayer(0);
    Fuzz::Try([&] {
        Backends::impl::GeoJsonIOImpl().LoadFromContent(text, *layer);
        CheckLayer(*layer);
        const std::string written = Backends::WriteFeatureCollection(*layer);
        Core::Ptr<impl::ShapeLayerImpl> again = impl::CreateShapeLayer(0);
        Backends::impl::GeoJsonIOImpl().LoadFromContent(written, *again);
        CheckLayer(*again);
        Fuzz::Check(again->GetShapeObjectCount() == layer->GetShapeObjectCount(), "as many shapes read back");
        Fuzz::Check(again->Information().Attributes.GetCount() == layer->Information().Attributes.GetCount(),
                    "as many columns read back");
    });
    return 0;
}
