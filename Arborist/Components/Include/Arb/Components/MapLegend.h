#pragma once

// The legend of a map's raster product layers: one row per product name in the lower right
// corner of the map, with the colour bar, the title and the value labels. The bitmaps and
// text layouts are made once per list of products and drawn every frame.

#include <Core/Ptr.h>
#include <Graphics/Canvas.h>
#include <MapServices/ITileFetcher.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Data/ColorMap.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Arb::Components {

// How a product shows its colour scale: kind 0 the colour bar of the map's table, 1 the
// stops of the map in their stored order.
struct ProductVisualization {
    ZR::Data::ColorMap colorMap{ZR::Data::ColorMapType::Gray};
    int kind = 0;
};

// One raster product as the main window hands it to the map components.
struct RasterProductLayer {
    ProductVisualization visualization;
    // The legend's value labels, from the low to the high end.
    std::vector<std::string> labels;
    // Entries of one name share one legend row.
    std::string name;
    Core::Ptr<MapServices::Interfaces::ITileFetcher> source;
};

// The colour scale of a visualisation as an image of that size (RGBA bytes).
Core::Ptr<Pixmill::ITiffImage> RenderColorScale(const ProductVisualization& visualization, int width, int height);

namespace impl {

class MapLegend {
public:
    // Its brushes and formats are made on the canvas, which draws the legend.
    explicit MapLegend(Core::Ptr<Graphics::ICanvasRenderer> canvas);

    // Drops the bitmaps and layouts of the previous list and makes those of this one.
    void Rebuild(const std::vector<RasterProductLayer>& entries);
    // The legend over a canvas of that size in device-independent pixels; nothing for an
    // empty list.
    void Draw(float width, float height);

    std::size_t GetRowCount() const noexcept { return m_rows; }
    const std::vector<RasterProductLayer>& GetEntries() const noexcept { return m_entries; }
    // How many times the resources were made (once per list).
    std::size_t GetBuildCount() const noexcept { return m_builds; }

private:
    Core::Ptr<Graphics::ICanvasRenderer> m_canvas;
    Core::Ptr<Graphics::ISolidBrush> m_background;
    Core::Ptr<Graphics::ISolidBrush> m_text;
    Core::Ptr<Graphics::IFont> m_labelFont;
    Core::Ptr<Graphics::IFont> m_titleFont;
    std::map<std::string, Core::Ptr<Graphics::IImage>> m_bitmaps;
    std::map<std::string, std::vector<Core::Ptr<Graphics::ITextLayout>>> m_labels;
    std::map<std::string, Core::Ptr<Graphics::ITextLayout>> m_titles;
    std::vector<RasterProductLayer> m_entries;
    std::size_t m_rows = 0;
    std::size_t m_builds = 0;
};

} // namespace impl

} // namespace Arb::Components
