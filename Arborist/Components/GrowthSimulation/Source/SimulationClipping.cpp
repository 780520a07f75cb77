/*
 * Cuts every raster of a product to the polygon of one area. The area is rasterised into a mask
 * over its bounding box, each product raster is resampled onto that same box, and the pixels the
 * mask leaves at 0 are overwritten with NaN. The product and the structure layer are only read:
 * the mask shape goes into a clone and the results into a new layer.
 */
#include <Arb/Components/SimulationClipping.h>

#include <Core/TypeName.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Spatial/Raster/PixelSearch.h>
#include <ZR/Spatial/Raster/RasterFill.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Arb::Components {

namespace {

using RasterLayer = ZR::Spatial::Raster::impl::RasterLayer;
using RasterObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;

} // namespace

Geometry::BoundingBox<Geometry::Point2<double>> BoxOf(ZR::Interfaces::IShapeObject* area) {
    // Starts from the empty box, so the first point sets both corners and an area without points
    // returns it unchanged.
    auto box = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    for (std::uint64_t part = 0; part < area->CountParts(); ++part) {
        const auto index = static_cast<std::int32_t>(part);
        const auto* points = area->GetPartPointsConst(index);
        const std::uint64_t count = area->CountPartPoints(index);
        // A part without a point array is skipped, whatever its count says.
        for (std::uint64_t i = 0; points != nullptr && i < count; ++i)
            box.Extend({points[i].x, points[i].y});
    }
    return box;
}

// A null object, a missing image and a missing transform all end in the same exception.
std::pair<double, double> PixelSize(ZR::Interfaces::IRasterObject* object) {
    Pixmill::ITiffImage* image = object != nullptr ? object->GetImage() : nullptr;
    Core::Ptr<Pixmill::ITransform> transform;
    if (image == nullptr || !image->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Raster object has no georeference!");
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    // A zero, infinite or NaN scale cannot give a pixel grid, so it counts as no georeference.
    if (!(std::isfinite(scale[0]) && std::isfinite(scale[1]) && scale[0] != 0.0 && scale[1] != 0.0))
        throw std::runtime_error("Raster object has no georeference!");
    // Signs are normalised whatever the transform stores: scales of 0.5 and 0.5 come back as 0.5
    // and -0.5.
    return {std::fabs(scale[0]), -std::fabs(scale[1])};
}

Core::Ptr<RasterLayer> ClipProductToArea(RasterLayer& product, ShapeLayerClass& structure,
                                         ZR::Interfaces::IShapeObject* area) {
    namespace RU = ZR::Spatial::Raster::RasterUtils;
    // Checked here because BoxOf dereferences the area without a test of its own.
    if (area == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // Must precede the access to object 0 below, whose pixel size sets the mask's grid.
    if (product.GetRasterObjectCount() == 0)
        throw std::runtime_error("Raster layer holds no raster object!");
    const auto box = BoxOf(area);
    const auto [resolutionX, resolutionY] = PixelSize(product.GetRasterObject(0));

    // The area alone, as the mask's shapes.
    Core::Ptr<ShapeLayerClass> mask = structure.CloneLayout();
    // The clone has to be writable before the area can be inserted.
    mask->SetReadOnly(false);
    {
        // The scope closes the insertion at the end of the block, before the mask layer is
        // rasterised.
        const ShapeInsertionScope insertion(*mask);
        mask->InsertShapeObject(area);
    }

    // Mask and result share the area's box and the product's reference systems, so their grids
    // start from the same extent.
    const auto makeLayer = [&] {
        auto layer = Core::MakeObject<RasterLayer>(box.min.x, box.min.y, box.max.x, box.max.y);
        layer->SetSourceCrs(product.GetSourceCrs());
        layer->SetTargetCrs(product.GetTargetCrs());
        return layer;
    };
    const Core::Ptr<RasterLayer> result = makeLayer();
    const Core::Ptr<RasterLayer> maskLayer = makeLayer();
    const RasterObjectPtr maskObject(maskLayer->CreateRasterObjectWithResolution(resolutionX, resolutionY));
    RU::FillRasterObjectWithGeometry(maskObject, {Core::Ptr<ZR::Interfaces::IShapeLayer>(mask.GetRaw())},
                                     RU::RasterizationType::Mask);
    // Pixels still at 0 were not touched by the polygon. The list is collected once and used for
    // every raster of the product.
    const auto outside = RU::FindPixelsWithValue(maskObject, 0.0f);

    for (std::size_t i = 0; i < product.GetRasterObjectCount(); ++i) {
        ZR::Interfaces::IRasterObject* plane = product.GetRasterObject(i);
        const auto [planeX, planeY] = PixelSize(plane);
        const RasterObjectPtr clipped(result->CreateRasterObjectWithResolution(planeX, planeY));
        RU::FillRasterObjectWithRaster(clipped, {RasterObjectPtr(plane)}, RU::RasterizationType::Max);
        // Colouring, label and static colour are carried over separately, since resampling fills
        // in only the pixel values.
        clipped->SetRasterColoring(plane->GetRasterColoring());
        clipped->SetLabel(plane->GetLabel());
        clipped->SetStaticColorValue(plane->GetStaticColorValue());
        // A float view on the clipped object's own image, because NaN can be stored only in
        // floating-point pixels.
        Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(clipped->GetImage())};
        const std::int32_t width = clipped->GetImage()->GetWidth(), height = clipped->GetImage()->GetHeight();
        for (const auto& p : outside)
            if (p.x < width && p.y < height)
                view.SetPixel(p.x, p.y, std::numeric_limits<float>::quiet_NaN());
    }
    return result;
}

} // namespace Arb::Components
