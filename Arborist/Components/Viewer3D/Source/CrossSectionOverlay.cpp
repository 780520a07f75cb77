#include "CrossSectionOverlay.h"

#include <stdexcept>
#include <string>

namespace Arb::Components::impl {

namespace {

constexpr int AlignCentre = 2;          // text alignment
constexpr int ParagraphAlignCentre = 2; // paragraph alignment

template <class T>
Core::Ptr<T> Required(Core::Ptr<T> resource, const char* what) {
    if (!resource)
        throw std::runtime_error(std::string("Cannot create the ") + what + " of the cross-section overlay");
    return resource;
}

} // namespace

CrossSectionOverlay::CrossSectionOverlay(const Geometry::BoundingBox<Geometry::Point2<float>>& area)
    : m_area(area), m_renderer(Graphics::CanvasRendererDirect2D, false) {}

void CrossSectionOverlay::CreateResources() {
    m_font = Required(m_renderer.CreateFont("Calibri", 14), "font");
    m_textBrush = Required(m_renderer.CreateSolidBrush(1, 1, 1, 1), "text brush");
    m_measureBackgroundBrush = Required(m_renderer.CreateSolidBrush(0, 0, 0, 0.9f), "measurement background brush");
    m_lineBrush = Required(m_renderer.CreateSolidBrush(0, 0, 0, 0.4f), "line brush");
    m_labelBackgroundBrush = Required(m_renderer.CreateSolidBrush(0, 0, 0, 0.4f), "label background brush");
    m_measureLineBrush = Required(m_renderer.CreateSolidBrush(1, 1, 1, 0.6f), "measurement line brush");
    auto pen = [&](Graphics::ISolidBrush* brush, const char* what) {
        Core::Ptr<Graphics::IPen> made = Required(m_renderer.CreatePen(), what);
        made->SetWidth(2);
        made->SetBrush(brush);
        return made;
    };
    m_framePen = pen(m_lineBrush.GetRaw(), "frame pen");
    m_measurePen = pen(m_measureLineBrush.GetRaw(), "measurement pen");
    m_gridPen = pen(m_lineBrush.GetRaw(), "grid pen");
    Graphics::StrokeStyle dashed;
    dashed.startCap = dashed.endCap = dashed.dashCap = 0; // flat
    dashed.lineJoin = 0;                                  // miter
    dashed.miterLimit = 10;
    dashed.dashStyle = 1; // dash
    dashed.dashOffset = 0;
    m_gridPen->SetStrokeStyle(dashed);
    auto label = [&](const char* text) {
        Core::Ptr<Graphics::ITextLayout> layout =
            Required(m_renderer.CreateTextLayout(text, m_font.GetRaw()), "text layout");
        layout->SetTextAlignment(AlignCentre);
        layout->SetParagraphAlignment(ParagraphAlignCentre);
        layout->SetMaxSize(100, 100);
        return layout;
    };
    m_axisLabelX = label("X");
    m_axisLabelY = label("Y");
    m_axisLabelZ = label("Z");
    m_measureLabel = label("0.0");
    for (auto& tick : m_tickLabelsX)
        tick = label("x");
    for (auto& tick : m_tickLabelsY)
        tick = label("y");
}

} // namespace Arb::Components::impl
