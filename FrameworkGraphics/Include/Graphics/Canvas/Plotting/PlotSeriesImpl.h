#pragma once

// A plot's series (points with labels and extra values, colours, a kind and the switches for
// lanes and picking) and the line style of its markers.

#include <Graphics/Canvas.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Graphics::Canvas::Plotting::impl {

inline constexpr std::int32_t PlotMarkerRing = 0;
inline constexpr std::int32_t PlotMarkerDisc = 1;
inline constexpr std::int32_t PlotMarkerOutlinedDisc = 2;

inline constexpr std::int32_t PlotSeriesPoints = 1;
inline constexpr std::int32_t PlotSeriesPolyline = 2;
inline constexpr std::int32_t PlotSeriesPolygon = 4;
inline constexpr std::int32_t PlotSeriesBezierShape = 5;
inline constexpr std::int32_t PlotSeriesBars = 6;
inline constexpr std::int32_t PlotSeriesLevelLines = 7;
inline constexpr std::int32_t PlotSeriesRangeLines = 8;
inline constexpr std::int32_t PlotSeriesRangeBars = 9;

class PlotMarkerStyleImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    PlotMarkerStyleImpl(ICanvasRenderer* renderer, const Geometry::Color4<float>& color, std::int32_t dashStyle,
                        float width);
    ~PlotMarkerStyleImpl() override;

    Geometry::Color4<float> Color;
    Core::Ptr<IPen> Pen;
    Core::Ptr<ISolidBrush> Brush;
    Core::Ptr<ICanvasRenderer> Renderer;
    std::int32_t DashStyle;
    float Width;
};

struct PointLabel {
    std::string Text;
    Core::Ptr<ITextLayout> Layout;
};

class PlotSeriesImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    PlotSeriesImpl(ICanvasRenderer* renderer, const std::string& name, const Geometry::Color4<float>& fillColor,
                   const std::string& tag);
    ~PlotSeriesImpl() override;

    // Extends the bounding box (while visible), registers the points' extra values and
    // appends them; the first points set the lane range.
    void AddPoints(const std::vector<Geometry::Point2<double>>& points);
    void SetPointSize(float size) { PointSize = size; }
    void SetFillColor(const Geometry::Color4<float>& color);
    void SetBorderColor(const Geometry::Color4<float>& color);
    void SetInteractive(bool interactive) { Interactive = interactive; }
    void SetKind(std::int32_t kind) { PlotSeriesKind = kind; }
    void SetShowInLegend(bool show) { ShowInLegend = show; }
    // The attached style: the pen's caps, join, miter limit and dashes, and its width.
    void SetStrokeStyle(const StrokeStyle& style);
    void SetLineWidth(float width);
    void RefreshBrushes();

    void SetPointLabel(const Geometry::Point2<double>& point, const std::string& text);
    bool HasPointLabel(const Geometry::Point2<double>& point) const;
    // Both throw std::out_of_range for a point without an entry.
    std::string GetPointLabel(const Geometry::Point2<double>& point) const;
    double GetExtraValue(const Geometry::Point2<double>& point) const;

    // The point nearest to (x, y) inside the box of half-sizes dx, dy; the first of equal ones.
    std::optional<Geometry::Point2<double>> FindNearestPoint(double x, double y, double dx, double dy) const;

    std::vector<Geometry::Point2<double>> Points;
    std::string Name;
    std::string Tag;
    std::string Unit;
    Geometry::Color4<float> FillColor;
    Geometry::Color4<float> BorderColor{0.3f, 0.3f, 0.3f, 0.5f};
    Core::Ptr<IPen> Pen;
    Core::Ptr<ISolidBrush> FillBrush;
    Core::Ptr<ISolidBrush> BorderBrush;
    Core::Ptr<ICanvasRenderer> Renderer;
    Core::Ptr<IFont> LabelFont;
    Core::Ptr<ITextLayout> NameLayout;
    Core::Ptr<IPathGeometry> PathGeometry;
    Geometry::BoundingBox<Geometry::Point2<double>> BoundingBox =
        Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    std::pair<double, double> LaneRange{0.0, 0.0};
    std::int32_t PlotMarkerShape = PlotMarkerOutlinedDisc;
    std::int32_t PlotSeriesKind = PlotSeriesPoints;
    float PointSize = 3.0f;
    bool Visible = true;
    bool Interactive = true;
    bool ShowInLegend = true;
    StrokeStyle Stroke;
    float LineWidth = 1.0f;
    std::unordered_map<Geometry::Point2<double>, PointLabel, Geometry::Point2Hash> PointLabels;
    std::unordered_map<Geometry::Point2<double>, double, Geometry::Point2Hash> ExtraValues;
    std::int32_t Group = 0;
};

} // namespace Graphics::Canvas::Plotting::impl
