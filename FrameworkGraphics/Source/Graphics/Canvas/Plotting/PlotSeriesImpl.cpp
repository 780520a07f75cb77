/*
 * Creates and releases the renderer resources behind a marker style and a data series, and keeps
 * the series' points with per-point labels and values. Constructors obtain pens, brushes, font,
 * layouts and path geometry from the renderer, and destructors hand them back through Forget.
 * Setters store a value and push it into the live pen or brush, so fields and resources stay in
 * step. Labels and extra values are looked up by the exact point, while FindNearestPoint searches
 * within a tolerance.
 */
#include <Graphics/Canvas/Plotting/PlotSeriesImpl.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace Graphics::Canvas::Plotting::impl {

namespace {

constexpr const char* MissingKey = "invalid unordered_map<K, T> key";

// Unregisters the resource from the renderer before dropping this reference, because the raw
// pointer is needed for RemoveResource. A null renderer or resource skips the removal, and the
// pointer is cleared either way.
template <class T>
void Forget(ICanvasRenderer* renderer, Core::Ptr<T>& resource) {
    if (renderer != nullptr && resource.GetRaw() != nullptr)
        renderer->RemoveResource(resource.GetRaw());
    resource = nullptr;
}

} // namespace

PlotMarkerStyleImpl::PlotMarkerStyleImpl(ICanvasRenderer* renderer, const Geometry::Color4<float>& color,
                                         std::int32_t dashStyle, float width)
    : Color(color), Renderer(renderer), DashStyle(dashStyle), Width(width) {
    Renderer->CreatePen(Pen.GetAddressOf());
    Renderer->CreateSolidBrush(Brush.GetAddressOf());
    Brush->SetColor(color);
    Pen->SetBrush(Brush.GetRaw());
    Pen->SetWidth(width);
    StrokeStyle style;
    style.startCap = 0;
    style.endCap = 0;
    style.dashCap = 0;
    style.lineJoin = 0;
    style.miterLimit = 10.0f;
    style.dashStyle = dashStyle;
    style.dashOffset = 0.0f;
    Pen->SetStrokeStyle(style);
}

PlotMarkerStyleImpl::~PlotMarkerStyleImpl() {
    Forget(Renderer.GetRaw(), Pen);
    Forget(Renderer.GetRaw(), Brush);
}

// The creation order matters: the pen takes BorderBrush, NameLayout needs LabelFont, and
// RefreshBrushes needs both brushes. The renderer is used without a null check, so callers must
// pass one.
PlotSeriesImpl::PlotSeriesImpl(ICanvasRenderer* renderer, const std::string& name,
                               const Geometry::Color4<float>& fillColor, const std::string& tag)
    : Name(name), Tag(tag), FillColor(fillColor), Renderer(renderer) {
    Renderer->CreatePen(Pen.GetAddressOf());
    Renderer->CreateSolidBrush(FillBrush.GetAddressOf());
    Renderer->CreateSolidBrush(BorderBrush.GetAddressOf());
    Pen->SetBrush(BorderBrush.GetRaw());
    Renderer->CreateFont("Segoe UI", 10.0f, LabelFont.GetAddressOf());
    Renderer->CreateTextLayout(name, LabelFont.GetRaw(), NameLayout.GetAddressOf());
    NameLayout->SetParagraphAlignment(2);
    Renderer->CreatePathGeometry(PathGeometry.GetAddressOf());
    RefreshBrushes();
}

PlotSeriesImpl::~PlotSeriesImpl() {
    for (auto& [point, label] : PointLabels)
        Forget(Renderer.GetRaw(), label.Layout);
    Forget(Renderer.GetRaw(), Pen);
    Forget(Renderer.GetRaw(), FillBrush);
    Forget(Renderer.GetRaw(), BorderBrush);
    Forget(Renderer.GetRaw(), NameLayout);
    Forget(Renderer.GetRaw(), LabelFont);
    Forget(Renderer.GetRaw(), PathGeometry);
}

void PlotSeriesImpl::SetStrokeStyle(const StrokeStyle& style) {
    Stroke = style;
    if (Pen.GetRaw() != nullptr)
        Pen->SetStrokeStyle(style);
}

void PlotSeriesImpl::SetLineWidth(float width) {
    LineWidth = width;
    if (Pen.GetRaw() != nullptr)
        Pen->SetWidth(width);
}

void PlotSeriesImpl::AddPoints(const std::vector<Geometry::Point2<double>>& points) {
    if (Visible)
        for (const auto& point : points)
            BoundingBox.Extend(point);
    // try_emplace leaves an existing entry alone, so adding a point again keeps its extra value
    // instead of resetting it to 0.
    for (const auto& point : points)
        ExtraValues.try_emplace(point, 0.0);
    // Must run after the box is extended and before the insert: the range comes from the first
    // batch, and later batches leave it unchanged.
    if (Points.empty())
        LaneRange = {BoundingBox.min.y, BoundingBox.max.y};
    Points.insert(Points.end(), points.begin(), points.end());
}

void PlotSeriesImpl::SetFillColor(const Geometry::Color4<float>& color) {
    FillColor = color;
    RefreshBrushes();
}

void PlotSeriesImpl::SetBorderColor(const Geometry::Color4<float>& color) {
    BorderColor = color;
    RefreshBrushes();
}

// Recolours the brushes in place, so the pen goes on using the BorderBrush it was given.
void PlotSeriesImpl::RefreshBrushes() {
    FillBrush->SetColor(FillColor);
    BorderBrush->SetColor(BorderColor);
}

void PlotSeriesImpl::SetPointLabel(const Geometry::Point2<double>& point, const std::string& text) {
    Core::Ptr<ITextLayout> layout;
    Renderer->CreateTextLayout(text, LabelFont.GetRaw(), layout.GetAddressOf());
    layout->SetTextAlignment(2);
    layout->SetParagraphAlignment(0);
    auto found = PointLabels.find(point);
    if (found != PointLabels.end()) {
        // The old layout is unregistered before the assignment overwrites the last pointer this
        // map has to it.
        Forget(Renderer.GetRaw(), found->second.Layout);
        found->second = {text, layout};
    } else {
        PointLabels.emplace(point, PointLabel{text, layout});
    }
}

bool PlotSeriesImpl::HasPointLabel(const Geometry::Point2<double>& point) const {
    return PointLabels.find(point) != PointLabels.end();
}

std::string PlotSeriesImpl::GetPointLabel(const Geometry::Point2<double>& point) const {
    auto found = PointLabels.find(point);
    if (found == PointLabels.end())
        throw std::out_of_range(MissingKey);
    return found->second.Text;
}

double PlotSeriesImpl::GetExtraValue(const Geometry::Point2<double>& point) const {
    auto found = ExtraValues.find(point);
    if (found == ExtraValues.end())
        throw std::out_of_range(MissingKey);
    return found->second;
}

// Scans every point and returns the closest one inside the inclusive window x ± dx, y ± dy, or
// nothing if none is inside.
std::optional<Geometry::Point2<double>> PlotSeriesImpl::FindNearestPoint(double x, double y, double dx,
                                                                         double dy) const {
    // The negated comparisons also turn away NaN tolerances, not just zero and negative ones.
    if (!(dx > 0.0) || !(dy > 0.0))
        return std::nullopt;
    std::optional<Geometry::Point2<double>> best;
    double bestDistance = DBL_MAX;
    for (const auto& point : Points) {
        if (point.x < x - dx || point.x > x + dx || point.y < y - dy || point.y > y + dy)
            continue;
        // Plain distance in data units: from (10, 10) with tolerances of 5, (13, 14) is 5 away and
        // loses to (10, 12) at 2.
        const double distance = std::hypot(point.x - x, point.y - y);
        // The strict comparison lets the earlier point win a tie.
        if (!best || distance < bestDistance) {
            best = point;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace Graphics::Canvas::Plotting::impl
