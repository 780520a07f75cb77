#pragma once

// The 2-D overlay of the cross-section view: its own Direct2D canvas renderer and the fonts,
// brushes, pens and text layouts it draws the frame, the axes, the ticks and the measurement
// with.

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Graphics/Canvas.h>

#include <array>

namespace Arb::Components::impl {

class CrossSectionOverlay {
public:
    // The overlay of an area (map coordinates); its renderer is made here, its resources by
    // CreateResources.
    explicit CrossSectionOverlay(const Geometry::BoundingBox<Geometry::Point2<float>>& area);

    // Font "Calibri" 14; the brushes, pens (width 2; the grid's dashed) and text layouts
    // (centred, at most 100 x 100). Throws std::runtime_error naming what the renderer refused.
    void CreateResources();

    const Geometry::BoundingBox<Geometry::Point2<float>>& GetArea() const { return m_area; }
    Graphics::ICanvasRenderer* GetRenderer() const { return m_renderer.Get(); }

private:
    Geometry::BoundingBox<Geometry::Point2<float>> m_area;
    // Before the resources: they go first.
    Graphics::CanvasRenderer m_renderer;

public:
    Core::Ptr<Graphics::IFont> m_font;
    Core::Ptr<Graphics::ISolidBrush> m_textBrush, m_lineBrush, m_labelBackgroundBrush, m_measureLineBrush,
        m_measureBackgroundBrush;
    Core::Ptr<Graphics::IPen> m_measurePen, m_framePen, m_gridPen;
    Core::Ptr<Graphics::ITextLayout> m_axisLabelX, m_axisLabelY, m_axisLabelZ, m_measureLabel;
    std::array<Core::Ptr<Graphics::ITextLayout>, 11> m_tickLabelsX, m_tickLabelsY;
};

} // namespace Arb::Components::impl
