#pragma once

// The 2-D overlay of the cross-section view: its own Direct2D canvas renderer and the fonts,
// brushes, pens and text layouts it draws the frame, the axes, the ticks and the measurement
// with.

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Graphics/Canvas.h>

#include <glm/glm.hpp>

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

    // Draws on the target from now on; the font follows the width (8 below 600, 10 below
    // 1200, else 12).
    void AttachTarget(Graphics::IRenderTarget* target, int width, int height);
    // Releases the renderer's resources of the target; nothing when not attached.
    void DetachTarget();
    void SetSectionPoint(float mapX, float height, float mapY);
    // A right-button drag measures from the press point to the pointer (pixels).
    void TrackMeasurement(float x, float y, bool held);
    void ResetMeasurement();
    // The eye and the rays through the four corners and the two measurement points.
    void UpdateRays(const glm::mat4& projection, const glm::mat4& view, const glm::vec3& eye);
    // The unit ray of a clip-space point, on the side behind the eye (view-space z of -1).
    glm::vec3 ScreenRay(float x, float y) const;
    // The axis labels, the ticks and the measured distance, 200 m along the rays.
    void UpdateTexts();
    // Frame, grid, axes and ticks, and the measurement once it exceeds 3 m; nothing when
    // detached or when both are off.
    void DrawOverlay(bool showAxes, bool showMeasurement);
    // The layout centred on (x, y) over its background, the margin around it.
    void DrawLabel(Graphics::ITextLayout* layout, float x, float y, float margin, Graphics::ISolidBrush* textBrush,
                   Graphics::ISolidBrush* background);

    const Geometry::BoundingBox<Geometry::Point2<float>>& GetArea() const { return m_area; }
    Graphics::ICanvasRenderer* GetRenderer() const { return m_renderer.Get(); }
    bool IsAttached() const noexcept { return m_attached; }
    int GetWidth() const noexcept { return m_width; }
    int GetHeight() const noexcept { return m_height; }
    glm::vec2 GetMeasurementStart() const noexcept { return m_measureStart; }
    glm::vec2 GetMeasurementCurrent() const noexcept { return m_measureCurrent; }
    float GetMeasuredDistance() const noexcept { return m_measuredDistance; }
    float GetMeasurementRadius() const noexcept { return m_measureRadius; }
    bool IsMeasuring() const noexcept { return m_measureActive; }
    glm::vec3 GetEye() const noexcept { return m_eye; }
    const std::array<glm::vec3, 6>& GetRays() const noexcept { return m_rays; }
    glm::vec3 GetSectionPoint() const noexcept { return m_sectionPoint; }

private:
    Geometry::BoundingBox<Geometry::Point2<float>> m_area;
    // Before the resources: they go first.
    Graphics::CanvasRenderer m_renderer;
    int m_width = 0;
    int m_height = 0;
    glm::vec2 m_measureCurrent{0, 0};
    glm::vec2 m_measureStart{0, 0};
    float m_measuredDistance = 0;
    float m_measureRadius = 0;
    bool m_measureActive = false;
    glm::vec3 m_eye{0, 0, 0};
    std::array<glm::vec3, 6> m_rays{};
    glm::vec3 m_sectionPoint{0, 0, 0};
    bool m_attached = false;
    glm::mat4 m_inverseProjection{1.0f};
    glm::mat4 m_inverseView{1.0f};

public:
    Core::Ptr<Graphics::IFont> m_font;
    Core::Ptr<Graphics::ISolidBrush> m_textBrush, m_lineBrush, m_labelBackgroundBrush, m_measureLineBrush,
        m_measureBackgroundBrush;
    Core::Ptr<Graphics::IPen> m_measurePen, m_framePen, m_gridPen;
    Core::Ptr<Graphics::ITextLayout> m_axisLabelX, m_axisLabelY, m_axisLabelZ, m_measureLabel;
    std::array<Core::Ptr<Graphics::ITextLayout>, 11> m_tickLabelsX, m_tickLabelsY;
};

} // namespace Arb::Components::impl
