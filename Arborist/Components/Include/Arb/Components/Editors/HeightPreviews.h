#pragma once

// The height previews of the canopy-height and terrain editors: per polygon a raster layer
// over the polygon's box, 0.5 map units a pixel, holding the heights of every polygon of the
// edited layer there, shown by the component's raster drawing.

#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Drawing/RasterDrawingImpl.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <functional>
#include <unordered_map>
#include <utility>

namespace Arb::Components::impl {

class HeightPreviews {
public:
    using ShapeLayer = ZR::Interfaces::IShapeLayer;
    using ShapeObject = ZR::Interfaces::IShapeObject;
    using RasterDrawing = ZR::Spatial::Drawing::impl::RasterDrawingImpl;
    using RasterLayer = Core::Ptr<ZR::Interfaces::IRasterLayer>;
    // Gives a new raster object its rendering options.
    using Style = std::function<void(ZR::Spatial::Raster::impl::RasterObject&)>;

    // Polygons smaller than this (square map units) get no preview.
    static constexpr double MinimumArea = 2.0;
    static constexpr double PixelSize = 0.5;

    HeightPreviews(Core::Ptr<RasterDrawing> drawing, Style style) noexcept
        : m_drawing(std::move(drawing)), m_style(std::move(style)) {}

    // The preview of the shape, in place of an earlier one of the same shape.
    void CreatePreview(ShapeLayer& layer, ShapeObject& shape, const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    void CreatePreviews(ShapeLayer& layer, const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    void RemovePreview(ShapeObject& shape);
    void ClearPreviews(ShapeLayer& layer);
    // The shape's preview; empty when it has none.
    RasterLayer Find(const ShapeObject& shape) const;
    std::size_t Count() const noexcept { return m_previews.size(); }

private:
    struct Entry {
        // Held, so that no other shape takes its address while the entry names it.
        Core::Ptr<ShapeObject> Shape;
        RasterLayer Layer;
    };
    Core::Ptr<RasterDrawing> m_drawing;
    Style m_style;
    // By shape identity: shapes not yet stored share an empty "Uuid".
    std::unordered_map<const ShapeObject*, Entry> m_previews;
};

} // namespace Arb::Components::impl
