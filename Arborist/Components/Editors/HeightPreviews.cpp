/*
 * Makes raster previews of shapes and shows them in the drawing. CreatePreview builds, styles and
 * fills a raster over the shape's box, then enters it in m_previews and the drawing, which are
 * changed together so that a preview can later be found by its shape and removed.
 */
#include <Arb/Components/Editors/HeightPreviews.h>

#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace Arb::Components::impl {

void HeightPreviews::CreatePreview(ShapeLayer& layer, ShapeObject& shape, const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    // Written as a negation so that a NaN area is turned away too; a plain less-than test would
    // let it through.
    if (!(shape.GetArea() >= MinimumArea))
        return;
    const std::array<double, 6> box = ZR::Spatial::Shape::ShapeObject(Core::Ptr<ShapeObject>(&shape)).GetBoundingBox();
    auto raster = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(box[0], box[1], box[3], box[4]);
    raster->SetSourceCrs(crs.GetRaw());
    raster->SetTargetCrs(crs.GetRaw());
    // The negative y size makes the rows run from the top down.
    ZR::Interfaces::IRasterObject* created = raster->CreateRasterObjectWithResolution(PixelSize, -PixelSize);
    // The preview's colouring works on the raster model's class, not on IRasterObject.
    auto* object = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(created);
    if (object == nullptr)
        throw std::runtime_error("The preview's raster object could not be created!");
    if (m_style)
        m_style(*object);
    // The whole layer is passed, so other shapes that reach into this box can be drawn as well.
    ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithGeometry(Core::Ptr<ZR::Interfaces::IRasterObject>(created),
                                                                   {Core::Ptr<ZR::Interfaces::IShapeLayer>(&layer)},
                                                                   ZR::Spatial::Raster::RasterUtils::Max);
    const RasterLayer preview(static_cast<ZR::Interfaces::IRasterLayer*>(raster.GetRaw()));
    // The old preview goes only now, so an exception above leaves it in place. It must be erased
    // because emplace does not replace an existing key.
    if (const auto found = m_previews.find(&shape); found != m_previews.end()) {
        static_cast<void>(m_drawing->RemoveRasterLayer(found->second.Layer));
        m_previews.erase(found);
    }
    // The entry holds the shape, so the raw pointer used as key stays valid.
    m_previews.emplace(&shape, Entry{Core::Ptr<ShapeObject>(&shape), preview});
    m_drawing->AddRasterLayer(preview);
}

void HeightPreviews::CreatePreviews(ShapeLayer& layer, const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (ShapeObject* shape = layer.GetShapeObjectAt(i))
            CreatePreview(layer, *shape, crs);
}

void HeightPreviews::RemovePreview(ShapeObject& shape) {
    const auto found = m_previews.find(&shape);
    if (found == m_previews.end())
        return;
    // Copied before the erase, which destroys the entry.
    const RasterLayer preview = found->second.Layer;
    m_previews.erase(found);
    static_cast<void>(m_drawing->RemoveRasterLayer(preview));
}

// Goes by the layer's shapes, so call it while the layer still holds them.
void HeightPreviews::ClearPreviews(ShapeLayer& layer) {
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (ShapeObject* shape = layer.GetShapeObjectAt(i))
            RemovePreview(*shape);
}

// A shape without a preview gives an empty RasterLayer.
HeightPreviews::RasterLayer HeightPreviews::Find(const ShapeObject& shape) const {
    const auto found = m_previews.find(&shape);
    return found == m_previews.end() ? RasterLayer() : found->second.Layer;
}

} // namespace Arb::Components::impl
