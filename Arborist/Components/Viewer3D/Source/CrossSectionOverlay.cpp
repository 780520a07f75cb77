/*
 * Draws a frame, a grid, axis and tick labels and a mouse measurement over a rendered cross
 * section. Resources must exist and a target must be attached before anything is drawn, and the
 * target's pixel size sets the layout. Within a frame the mouse is tracked first, then the rays
 * are rebuilt from the camera, then the overlay is drawn, because the texts are computed from
 * those rays and the stored eye. Numbers come from points on the rays and are in scene units,
 * while lines and boxes are placed in pixels.
 */
#include <Arb/Components/Viewer3D/CrossSectionOverlay.h>

#include <Core/StringFormat.h>

#include <stdexcept>
#include <string>

namespace Arb::Components::impl {

namespace {

constexpr int AlignCentre = 2;          // text alignment
constexpr int ParagraphAlignCentre = 2; // paragraph alignment

// Turns a null resource into an exception, so the drawing code can use the members filled by
// CreateResources without testing them.
template <class T>
Core::Ptr<T> Required(Core::Ptr<T> resource, const char* what) {
    if (!resource)
        throw std::runtime_error(std::string("Cannot create the ") + what + " of the cross-section overlay");
    return resource;
}

constexpr float SheetDistance = 200; // metres along the rays
// In scene units, compared with the straight distance between the two measured points: rays 1
// degree apart give 2 * 200 * sin(0.5 degrees), about 3.49, and are shown; half a degree gives
// about 1.75 and stays hidden.
constexpr float MeasurementThreshold = 3;

// Indices into m_rays: the corners have fixed clip coordinates, while Start and Current follow the
// measured pixels.
enum Ray { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3, Start = 4, Current = 5 };

} // namespace

CrossSectionOverlay::CrossSectionOverlay(const Geometry::BoundingBox<Geometry::Point2<float>>& area)
    : m_area(area), m_renderer(Graphics::CanvasRendererDirect2D, false) {}

// The order matters: pens take a brush and layouts take the font, so brushes and font come first.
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
    // The frame and grid pens share one brush, so changing its colour affects both; the dashed
    // stroke style set below is what tells them apart.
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
    // The texts passed in are placeholders: DrawOverlay has UpdateTexts replace them before it
    // draws.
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

// The target has to be set before the renderer builds its native resources. The size is kept for
// the pixel to clip conversion and for the whole layout, so a resized target needs a new call.
void CrossSectionOverlay::AttachTarget(Graphics::IRenderTarget* target, int width, int height) {
    m_renderer->SetRenderTarget(target);
    m_renderer->CreateNativeResources();
    m_width = width;
    m_height = height;
    // Without CreateResources there is no font yet, and one made later starts at size 14. A width
    // of 599 gives 8, 600 gives 10 and 1200 gives 12.
    if (m_font)
        m_font->SetSize(width < 600 ? 8.0f : width < 1200 ? 10.0f : 12.0f);
    m_attached = true;
}

// Undoes AttachTarget in reverse order, releasing the native resources while the target is still
// set. Without an attached target it does nothing.
void CrossSectionOverlay::DetachTarget() {
    if (!m_attached)
        return;
    m_renderer->ReleaseNativeResources();
    m_renderer->SetRenderTarget(nullptr);
    m_attached = false;
}

// Stored in scene order (east, up, north), so the map's y ends up in z, where UpdateTexts reads
// it.
void CrossSectionOverlay::SetSectionPoint(float mapX, float height, float mapY) {
    m_sectionPoint = {mapX, height, mapY};
}

// The first call with the button held fixes the start point; later ones move only the end.
// Releasing clears just the active flag, so the points stay and the finished measurement remains
// visible until the next press or ResetMeasurement.
void CrossSectionOverlay::TrackMeasurement(float x, float y, bool held) {
    if (!held) {
        m_measureActive = false;
        return;
    }
    m_measureCurrent = {x, y};
    if (m_measureActive) {
        // In pixels, for the circle; the labelled distance is computed separately from the rays.
        m_measureRadius = glm::distance(m_measureStart, m_measureCurrent);
    } else {
        m_measureStart = m_measureCurrent;
        m_measuredDistance = 0;
        m_measureActive = true;
    }
}

// With both points equal, the next UpdateRays makes equal rays, the distance becomes 0 and the
// measurement falls below the drawing threshold.
void CrossSectionOverlay::ResetMeasurement() {
    m_measureStart = {0, 0};
    m_measureCurrent = {0, 0};
}

// Has to run after the camera or the measured points change and before DrawOverlay, which
// otherwise works with the previous rays.
void CrossSectionOverlay::UpdateRays(const glm::mat4& projection, const glm::mat4& view, const glm::vec3& eye) {
    m_eye = eye;
    m_inverseProjection = glm::inverse(projection);
    m_inverseView = glm::inverse(view);
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    // A size of 0 (not attached yet) would divide by zero: such points sit at the centre.
    const auto clip = [&](glm::vec2 pixel) {
        // Pixel y grows downwards and clip y upwards, hence the flipped sign: in an 800 x 600
        // target, pixel (200, 150) becomes (-0.5, 0.5).
        return glm::vec2(w > 0 ? 2 * pixel.x / w - 1 : 0, h > 0 ? 1 - 2 * pixel.y / h : 0);
    };
    const glm::vec2 start = clip(m_measureStart), current = clip(m_measureCurrent);
    m_rays[TopLeft] = ScreenRay(-1, 1);
    m_rays[TopRight] = ScreenRay(1, 1);
    m_rays[BottomLeft] = ScreenRay(-1, -1);
    m_rays[BottomRight] = ScreenRay(1, -1);
    m_rays[Start] = ScreenRay(start.x, start.y);
    m_rays[Current] = ScreenRay(current.x, current.y);
}

glm::vec3 CrossSectionOverlay::ScreenRay(float x, float y) const {
    // Only x and y of the result are used; for a perspective they do not depend on the depth given
    // here.
    const glm::vec4 q = m_inverseProjection * glm::vec4(x, y, -1, 1);
    // The fourth component 0 marks a direction, so the inverse view rotates it without adding the
    // eye position.
    const glm::vec4 r = m_inverseView * glm::vec4(q.x, q.y, -1, 0);
    return glm::normalize(glm::vec3(r));
}

// Relies on the rays and eye of the last UpdateRays. The axis names change from scene to map: the
// vertical axis is labelled Z, and the scene's z is shown as the map's Y.
void CrossSectionOverlay::UpdateTexts() {
    const auto set = [](const Core::Ptr<Graphics::ITextLayout>& layout, const std::string& text) {
        layout->SetText(text);
        layout->SetMaxSize(100, 100);
    };
    set(m_axisLabelX, Core::StringFormat("X  %.2f", static_cast<double>(m_sectionPoint.x)));
    set(m_axisLabelY, "Z");
    set(m_axisLabelZ, Core::StringFormat("Y  %.2f", static_cast<double>(m_sectionPoint.z)));
    // A blend of two unit rays is shorter than 1, so it is normalised before being scaled to the
    // sheet distance.
    const auto along = [&](const glm::vec3& from, const glm::vec3& to, float t) {
        return m_eye + SheetDistance * glm::normalize(glm::mix(from, to, t));
    };
    const glm::vec3 middle = along(m_rays[TopLeft], m_rays[TopRight], 0.5f);
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    // The tick spacing as a fraction of the screen, the same as in DrawOverlay, so each value
    // belongs to the place its label is drawn at. At width 1000 it is 79.999 / 1000, which puts
    // tick 0 at 0.1 and tick 10 at 0.89999. The fallback avoids a division by zero.
    const float sx = w > 0 ? (w * 0.8f / 10 - 0.001f) / w : 0.08f;
    const float sy = h > 0 ? (h * 0.8f / 10 - 0.001f) / h : 0.08f;
    for (int k = 0; k <= 10; ++k) {
        // The X ticks show an unsigned distance from the top middle: it shrinks to almost 0 at
        // tick 5 and grows again to the right.
        const glm::vec3 p = along(m_rays[TopLeft], m_rays[TopRight], 0.1f + static_cast<float>(k) * sx);
        set(m_tickLabelsX[static_cast<std::size_t>(k)],
            Core::StringFormat("%.2f", static_cast<double>(glm::distance(p, middle))));
        // The Y ticks show the scene height of points down the left edge, not a distance.
        const glm::vec3 q = along(m_rays[TopLeft], m_rays[BottomLeft], 0.1f + static_cast<float>(k) * sy);
        set(m_tickLabelsY[static_cast<std::size_t>(k)], Core::StringFormat("%.1f", static_cast<double>(q.y)));
    }
    const glm::vec3 start = m_eye + SheetDistance * m_rays[Start];
    const glm::vec3 end = m_eye + SheetDistance * m_rays[Current];
    // Recomputed for every draw, so the threshold test in DrawOverlay sees the current value.
    m_measuredDistance = glm::length(start - end);
    set(m_measureLabel, Core::StringFormat("%.2fm", static_cast<double>(m_measuredDistance)));
}

void CrossSectionOverlay::DrawOverlay(bool showAxes, bool showMeasurement) {
    if (!m_attached || (!showAxes && !showMeasurement))
        return;
    // Must come before the labels are drawn, since their boxes are sized from the bounds of the
    // current text.
    UpdateTexts();
    m_renderer->BeginDraw();
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    if (showAxes) {
        DrawLabel(m_axisLabelX.GetRaw(), 0.46f * w, 0.97f * h, 10, m_textBrush.GetRaw(),
                  m_labelBackgroundBrush.GetRaw());
        DrawLabel(m_axisLabelY.GetRaw(), 0.025f * w, 0.5f * h, 10, m_textBrush.GetRaw(),
                  m_labelBackgroundBrush.GetRaw());
        DrawLabel(m_axisLabelZ.GetRaw(), 0.54f * w, 0.97f * h, 10, m_textBrush.GetRaw(),
                  m_labelBackgroundBrush.GetRaw());
        const float sx = (w * 0.8f / 10 - 0.001f) / w, sy = (h * 0.8f / 10 - 0.001f) / h;
        for (int k = 0; k <= 10; ++k) {
            const auto index = static_cast<std::size_t>(k);
            DrawLabel(m_tickLabelsX[index].GetRaw(), w * (0.1f + static_cast<float>(k) * sx), 0.93f * h, 8,
                      m_textBrush.GetRaw(), m_labelBackgroundBrush.GetRaw());
            DrawLabel(m_tickLabelsY[index].GetRaw(), 0.08f * w, h * (0.1f + static_cast<float>(k) * sy), 8,
                      m_textBrush.GetRaw(), m_labelBackgroundBrush.GetRaw());
        }
        const float rowStep = 0.08f * h - 0.001f;
        // Draws only the inner lines, as the frame covers the edges. At height 1000 the step is
        // 79.999 and the limit 820.001, so nine lines run from 179.999 to 819.991.
        for (float y = 0.1f * h + rowStep; y < 0.9f * h - rowStep; y += rowStep)
            m_renderer->DrawLine(m_gridPen.GetRaw(), {0.1f * w, y}, {0.9f * w, y});
        const float columnStep = 0.08f * w - 0.001f;
        for (float x = 0.1f * w + columnStep; x < 0.9f * w - columnStep; x += columnStep)
            m_renderer->DrawLine(m_gridPen.GetRaw(), {x, 0.1f * h}, {x, 0.9f * h});
        const Geometry::Point2<float> topLeft{0.1f * w, 0.1f * h}, topRight{0.9f * w, 0.1f * h},
            bottomLeft{0.1f * w, 0.9f * h}, bottomRight{0.9f * w, 0.9f * h};
        m_renderer->DrawLine(m_framePen.GetRaw(), topLeft, bottomLeft);
        m_renderer->DrawLine(m_framePen.GetRaw(), topRight, bottomRight);
        m_renderer->DrawLine(m_framePen.GetRaw(), topLeft, topRight);
        m_renderer->DrawLine(m_framePen.GetRaw(), bottomLeft, bottomRight);
    }
    if (showMeasurement && m_measuredDistance > MeasurementThreshold) {
        DrawLabel(m_measureLabel.GetRaw(), m_measureStart.x, m_measureStart.y, 8, m_textBrush.GetRaw(),
                  m_measureBackgroundBrush.GetRaw());
        const float r = m_measureRadius;
        // The box of a circle centred on the start point; its radius is the pixel distance to the
        // current point, so the line drawn next ends on the circle.
        m_renderer->DrawEllipse(m_measurePen.GetRaw(), {{m_measureStart.x - r, m_measureStart.y - r},
                                                        {m_measureStart.x + r, m_measureStart.y + r}});
        m_renderer->DrawLine(m_measurePen.GetRaw(), {m_measureCurrent.x, m_measureCurrent.y},
                             {m_measureStart.x, m_measureStart.y});
    }
    m_renderer->EndDraw();
}

// Centres the label on (x, y) in pixels. A 40 x 16 text with margin 8 gets a 56 x 32 background,
// filled first so that the text lies on top.
void CrossSectionOverlay::DrawLabel(Graphics::ITextLayout* layout, float x, float y, float margin,
                                    Graphics::ISolidBrush* textBrush, Graphics::ISolidBrush* background) {
    const Graphics::CanvasBox bounds = layout->GetBounds();
    const float lw = bounds.max.x - bounds.min.x, lh = bounds.max.y - bounds.min.y;
    const Graphics::CanvasBox box{{x - margin - lw / 2, y - margin - lh / 2},
                                  {x + margin + lw / 2, y + margin + lh / 2}};
    m_renderer->FillRectangle(background, box);
    m_renderer->DrawTextLayout(layout, box, textBrush);
}

} // namespace Arb::Components::impl
