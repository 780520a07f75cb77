/*
 * Paints one frame of a plot by combining a 2D canvas with optional Direct3D point rendering. Draw
 * runs the passes from back to front: axes and background, Direct3D points, canvas series,
 * selection, markers and legend. The canvas passes open and close their own BeginDraw/EndDraw pair
 * and clip to the plot area, while Direct3D draws fall between two such pairs. Series data reaches
 * pixels through Map and SeriesBox on the canvas side, and through a vertex buffer and projection
 * matrix on the Direct3D side. Draw rebuilds shape paths itself, but UpdatePointBuffer must
 * already have run after points changed, and RefreshProjection after Bounds changed.
 */
#include <Graphics/Canvas/Plotting/PlotImpl.h>

#include "../../D3D11/Resources.h"
#include "../../D3D11/Shaders.h"

#include <Graphics/States.h>

#include <Core/LogRecord.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <set>
#include <vector>

namespace Graphics::Canvas::Plotting::impl {

namespace {

// The least room between two axis labels, in pixels.
constexpr float LabelGap = 6.0f;
// The ring of a marked point, and the legend's measures, in pixels.
constexpr float MarkRadius = 7.0f;
// A swatch is centred in its row, so LegendSwatch has to stay below LegendRow: 12 in 18 leaves 3
// pixels above and below, hence 6 between the swatches of neighbouring rows.
constexpr float LegendInset = 8.0f, LegendPadding = 6.0f, LegendRow = 18.0f, LegendSwatch = 12.0f;

// Edges count as part of a box, so boxes that merely touch meet, and a box of zero width or height
// can still meet another. DrawBars relies on that for its line shapes. Both boxes need min no
// greater than max.
bool Meets(const CanvasBox& a, const CanvasBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

} // namespace

// Drawing.

void PlotImpl::DrawRotatedText(ITextLayout* layout, const CanvasBox& box, float degrees, ISolidBrush* brush) {
    // The layout is drawn in a box with width and height swapped around the same centre, so that
    // after a quarter turn it covers the box the caller gave. A box 20 wide and 100 high centred
    // on (10, 50) gives a layout box of x -40 to 60 and y 40 to 60, which turns into x 0 to 20 and
    // y 0 to 100.
    const float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    const float cx = (box.min.x + box.max.x) / 2.0f, cy = (box.min.y + box.max.y) / 2.0f;
    TextMatrix->SetIdentity();
    // The two opposite translations enclose the rotation so that the text turns about the centre
    // of its box. With the rotation alone it would swing around the canvas origin and land
    // elsewhere.
    TextMatrix->Translate(cx, cy);
    TextMatrix->Rotate(degrees);
    TextMatrix->Translate(-cx, -cy);
    Renderer->SetTransform(TextMatrix.GetRaw());
    Renderer->DrawTextLayout(layout, {{cx - h / 2.0f, cy - w / 2.0f}, {cx + h / 2.0f, cy + w / 2.0f}}, brush);
    // The transform stays on the renderer after the call, so identity is put back here; otherwise
    // whatever is drawn next would be rotated too.
    TextMatrix->SetIdentity();
    Renderer->SetTransform(TextMatrix.GetRaw());
}

// The order matters. Pipeline state has to be set before the point draws, paths rebuilt before
// DrawSeries fills them, and the axes drawn before any data because they fill the plot area with
// the background. Point series drawn by Direct3D therefore lie above the grid but below every
// canvas series.
void PlotImpl::Draw() {
    PrepareDirect3D();
    RefreshGeometry();
    DrawAxes();
    // DrawSeries tests the same flag the other way round, so a point series is painted by one of
    // the two routes and not by both.
    for (const auto& range : DrawRanges)
        if (Direct3DPoints && std::get<2>(range)->PlotSeriesKind == PlotSeriesPoints)
            DrawPointsDirect3D(range);
    DrawSeries();
    if (Selection)
        DrawSelection();
    DrawMarkers();
}

void PlotImpl::DrawAxes() {
    if (CanvasWidth == 0 || CanvasHeight == 0)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const float W = static_cast<float>(CanvasWidth), H = static_cast<float>(CanvasHeight);
    // Grid lines and labels further down both read these tick positions, with label i belonging to
    // tick i. They are therefore computed whether or not the grid or the labels are shown.
    const std::vector<float> xs = TimeAxisX ? ComputeTimeTicks(0, Bounds.min.x, Bounds.max.x, a, XLabels)
                                            : ComputeNumericTicks(0, Bounds.min.x, Bounds.max.x, a, XLabels, XUnit);
    std::vector<float> ys;
    // Indexed by position in Series, hidden series included, so the grid loop and the lane label
    // loop can both look up ticks with the series index. In lane mode ys stays empty and each
    // series has ticks over its own LaneRange.
    std::vector<std::vector<float>> laneTicks(Series.size());
    if (LaneMode) {
        for (std::size_t k = 0; k < Series.size(); ++k)
            laneTicks[k] = ComputeNumericTicks(1, Series[k]->LaneRange.first, Series[k]->LaneRange.second, a,
                                               LaneLabelPool(k), Series[k]->Unit);
    } else {
        ys = TimeAxisY ? ComputeTimeTicks(1, Bounds.min.y, Bounds.max.y, a, YLabels)
                       : ComputeNumericTicks(1, Bounds.min.y, Bounds.max.y, a, YLabels, YUnit);
    }
    canvas->BeginDraw();
    canvas->FillRectangle(BackgroundBrush.GetRaw(), a);
    canvas->DrawRectangle(FramePen.GetRaw(), a);
    canvas->PushClip(a);
    if (ShowHorizontalGrid) {
        if (!LaneMode) {
            for (float y : ys)
                canvas->DrawLine(GridPen.GetRaw(), {a.min.x + 10, y}, {a.max.x - 10, y});
        } else {
            for (std::size_t k = 0; k < Series.size(); ++k) {
                if (!Series[k]->Visible || !Series[k]->Interactive)
                    continue;
                // One brush serves all lanes, so its colour is set for each series before that
                // series' tick marks are drawn.
                LaneTickBrush->SetColor(Series[k]->FillColor);
                for (float y : laneTicks[k]) {
                    canvas->DrawLine(LaneTickPen.GetRaw(), {a.min.x, y}, {a.min.x + 10, y});
                    canvas->DrawLine(LaneTickPen.GetRaw(), {a.max.x - 10, y}, {a.max.x, y});
                    canvas->DrawLine(GridPen.GetRaw(), {a.min.x + 10, y}, {a.max.x - 10, y});
                }
            }
        }
    }
    if (ShowVerticalGrid)
        for (float x : xs)
            canvas->DrawLine(GridPen.GetRaw(), {x, a.max.y}, {x, a.min.y});
    // The clip has to end here because the axis labels and titles that follow lie outside the plot
    // area.
    canvas->PopClip();
    if (ShowXLabels) {
        // Labels and ticks may differ in number, so only the pairs that exist on both sides are
        // used.
        const std::size_t count = std::min(XLabels.size(), xs.size());
        // Holds the smallest distance between neighbouring ticks. With a single tick it keeps
        // FLT_MAX, so a lone label counts as fitting.
        float spacing = FLT_MAX;
        std::vector<float> widths(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 1 < count)
                spacing = std::min(spacing, std::abs(xs[i + 1] - xs[i]));
            // The whole canvas is allowed as the size before measuring, so a label is measured
            // unwrapped unless it is wider than the canvas itself.
            XLabels[i]->SetMaxSize(W, H);
            widths[i] = XLabels[i]->GetBounds().max.x;
        }
        const float widest = count > 0 ? *std::max_element(widths.begin(), widths.end()) : 0.0f;
        // The widest label decides for the whole axis. With ticks 50 pixels apart, labels up to 44
        // wide all get drawn, while a single label of 45 sends the axis to the thinning branch.
        if (widest + LabelGap <= spacing) {
            float cell = 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                if (xs[i] < a.min.x || xs[i] > a.max.x)
                    continue;
                // The last tick has no successor, so the clamped index compares it with itself and
                // yields 0; the running maximum then keeps the cell width of the ticks before it.
                // Ticks at 100, 150 and 200 all get a cell of 50.
                cell = std::max(cell, std::abs(xs[std::min(i + 1, xs.size() - 1)] - xs[i]));
                canvas->DrawTextLayout(XLabels[i].GetRaw(),
                                       {{xs[i] - cell / 2, a.max.y + 5}, {xs[i] + cell / 2, H + 5}},
                                       LabelBrush.GetRaw());
            }
        } else {
            // Labels wider than the ticks' spacing would wrap into each other: a tick is labelled
            // only when its label clears the last one drawn, each label on one line.
            float lastRight = -FLT_MAX;
            // Goes left to right, which needs ticks in ascending order. With labels 50 wide on
            // ticks at 100, 140 and 180, the first ends at 125; the second would start at 115,
            // short of 131, and is dropped; the third starts at 155 and is drawn. A skipped label
            // leaves lastRight alone.
            for (std::size_t i = 0; i < count; ++i) {
                if (xs[i] < a.min.x || xs[i] > a.max.x || xs[i] - widths[i] / 2 < lastRight + LabelGap)
                    continue;
                // Half of LabelGap on each side gives the layout a little more room than its
                // measured width, which keeps it on one line; neighbouring boxes can at most
                // touch.
                const float half = widths[i] / 2 + LabelGap / 2;
                canvas->DrawTextLayout(XLabels[i].GetRaw(), {{xs[i] - half, a.max.y + 5}, {xs[i] + half, H + 5}},
                                       LabelBrush.GetRaw());
                lastRight = xs[i] + widths[i] / 2;
            }
        }
    }
    if (ShowYLabels) {
        if (!LaneMode) {
            float gap = 0.0f;
            for (std::size_t i = 0; i < YLabels.size() && i < ys.size(); ++i) {
                if (ys[i] < a.min.y || ys[i] > a.max.y)
                    continue;
                // Works like the cell width of the X labels: the box is centred on the tick and as
                // high as the largest gap so far, and the last tick inherits the gap of its
                // predecessors.
                gap = std::max(gap, std::abs(ys[std::min(i + 1, ys.size() - 1)] - ys[i]));
                canvas->DrawTextLayout(YLabels[i].GetRaw(), {{0, ys[i] - gap / 2}, {a.min.x - 5, ys[i] + gap / 2}},
                                       LabelBrush.GetRaw());
            }
        } else {
            std::vector<std::size_t> lanes;
            for (std::size_t k = 0; k < Series.size(); ++k)
                if (Series[k]->Visible && Series[k]->Interactive)
                    lanes.push_back(k);
            // Starts at 1 because dividers stand between lanes: n lanes need n - 1 of them.
            for (std::size_t k = 1; k < lanes.size(); ++k) {
                const float x = OuterMargin + LaneWidth * static_cast<float>(k);
                canvas->DrawLine(GridPen.GetRaw(), {x, a.min.y}, {x, a.max.y});
            }
            // The last eligible series takes the leftmost lane. With series 0, 1 and 2 and series
            // 1 hidden, lanes becomes 2, 0: series 2 sits at OuterMargin and series 0 one
            // LaneWidth further right. The entries remain series indices, so captions, labels and
            // ticks are still looked up by k.
            std::reverse(lanes.begin(), lanes.end());
            for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
                const std::size_t k = lanes[lane];
                const float left = OuterMargin + LaneWidth * static_cast<float>(lane);
                LaneCaptionBrush->SetColor(Series[k]->FillColor);
                DrawRotatedText(LaneCaptions[k].GetRaw(), {{left, 0}, {left + LaneWidth, a.max.y - a.min.y}}, -90.0f,
                                LaneCaptionBrush.GetRaw());
                const auto& ticks = laneTicks[k];
                float gap = 0.0f;
                for (std::size_t i = 0; i < LaneLabels[k].size() && i < ticks.size(); ++i) {
                    if (ticks[i] < a.min.y || ticks[i] > a.max.y)
                        continue;
                    gap = std::max(gap, std::abs(ticks[std::min(i + 1, ticks.size() - 1)] - ticks[i]));
                    DrawRotatedText(LaneLabels[k][i].GetRaw(),
                                    {{left, ticks[i] - gap / 2}, {left + LaneWidth, ticks[i] + gap / 2}}, -90.0f,
                                    LabelBrush.GetRaw());
                }
            }
        }
    }
    // The width is chosen so that the box, which starts at 15, has its centre on the plot's
    // centre. For a plot from x 60 to 460 the width is 400 + 90 = 490, the box runs from 15 to
    // 505, and both centres are 260.
    const CanvasBox titleBox{{15.0f, -30.0f}, {15.0f + (a.max.x - a.min.x) + 2 * (a.min.x - 15.0f), H - 30.0f}};
    // The X title is centred on the plot and wraps within the canvas: a box reaching past the
    // canvas's right edge would cut a long title there.
    const float centre = (a.min.x + a.max.x) / 2.0f;
    // The smallest of the three limits wins, which keeps the box symmetrical around the plot. With
    // a box of 15 to 505, centre 260 and a canvas 480 wide, they are 245, 260 and 220, so the
    // title gets 40 to 480.
    const float half = std::max(0.0f, std::min({(titleBox.max.x - titleBox.min.x) / 2.0f, centre, W - centre}));
    canvas->DrawTextLayout(XTitle.GetRaw(), {{centre - half, titleBox.min.y}, {centre + half, titleBox.max.y}},
                           TitleBrush.GetRaw());
    // In lane mode each lane carries its own caption, so the common Y title is left out.
    if (!LaneMode)
        DrawRotatedText(YTitle.GetRaw(), titleBox, -90.0f, TitleBrush.GetRaw());
    canvas->SetTransform(nullptr);
    if (ShowBoundsCaption)
        canvas->DrawTextLayout(BoundsLayout.GetRaw(), {{15, 0}, {W + 15, H}}, LabelBrush.GetRaw());
    canvas->EndDraw();
}

void PlotImpl::DrawSeries() {
    // The set yields the distinct group numbers in ascending order, and a bar series is placed by
    // the rank of its group rather than by the number itself. Groups 5, 2 and 5 become 2, 5, so
    // both series of group 5 get index 1 of 2 and share a slot. Series of every kind contribute
    // their group.
    std::set<std::int32_t> keys;
    for (const auto& series : Series)
        keys.insert(series->Group);
    const std::vector<std::int32_t> groups(keys.begin(), keys.end());
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->BeginDraw();
    bool first = true;
    for (const auto& pointer : Series) {
        PlotSeriesImpl& series = *pointer.Get();
        switch (series.PlotSeriesKind) {
        case PlotSeriesPoints:
            if (!Direct3DPoints)
                DrawPoints(series);
            break;
        case PlotSeriesPolyline: DrawPolyline(series); break;
        case PlotSeriesPolygon:
        case PlotSeriesBezierShape: DrawShape(series); break;
        case PlotSeriesBars:
        case PlotSeriesLevelLines:
        case PlotSeriesRangeLines:
        case PlotSeriesRangeBars: {
            const auto index = static_cast<std::int32_t>(std::lower_bound(groups.begin(), groups.end(), series.Group) -
                                                         groups.begin());
            // The flag lets only the first bar-like series draw point labels; otherwise several
            // series would write labels into the same strip.
            DrawBars(series, index, static_cast<std::int32_t>(groups.size()), first);
            first = false;
            break;
        }
        default: break;
        }
    }
    canvas->EndDraw();
}

void PlotImpl::DrawPoints(PlotSeriesImpl& series) {
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const DataBox b = SeriesBox(series);
    canvas->PushClip(a);
    const DataBox& box = series.BoundingBox;
    // Skips the whole point loop when the series lies entirely outside the shown range. This
    // depends on BoundingBox matching Points: a stale box would make a visible series vanish.
    if (box.min.x <= b.max.x && b.min.x <= box.max.x && box.min.y <= b.max.y && b.min.y <= box.max.y) {
        const float half = series.PointSize / 2.0f;
        for (const auto& point : series.Points) {
            if (point.x < b.min.x || point.x > b.max.x || point.y < b.min.y || point.y > b.max.y)
                continue;
            const auto p = Map(point, b);
            const CanvasBox square{{p.x - half, p.y - half}, {p.x + half, p.y + half}};
            if (series.PlotMarkerShape == PlotMarkerRing) {
                canvas->DrawEllipse(series.Pen.GetRaw(), square);
            } else if (series.PlotMarkerShape == PlotMarkerDisc) {
                canvas->FillEllipse(series.FillBrush.GetRaw(), square);
            } else if (series.PlotMarkerShape == PlotMarkerOutlinedDisc) {
                // The disc is filled before it is stroked, since a later fill would cover the
                // inner half of the outline.
                canvas->FillEllipse(series.FillBrush.GetRaw(), square);
                canvas->DrawEllipse(series.Pen.GetRaw(), square);
            }
        }
    }
    canvas->PopClip();
}

void PlotImpl::DrawPolyline(PlotSeriesImpl& series) {
    ICanvasRenderer* canvas = Renderer.Get();
    const DataBox b = SeriesBox(series);
    canvas->PushClip(GetPlotArea());
    // Segments are not culled by their end points, because a line can cross the plot with both
    // ends outside; the clip cuts it instead. A series with fewer than two points draws nothing.
    for (std::size_t i = 1; i < series.Points.size(); ++i)
        canvas->DrawLine(series.Pen.GetRaw(), Map(series.Points[i - 1], b), Map(series.Points[i], b));
    canvas->PopClip();
}

void PlotImpl::BuildSeriesGeometry(PlotSeriesImpl& series) {
    // The path holds mapped screen positions, so it goes out of date whenever the range or the
    // plot area changes, which is why Draw rebuilds it every time. Resetting first also leaves an
    // empty path when there are too few points for a figure.
    series.PathGeometry->Reset();
    const DataBox b = SeriesBox(series);
    const auto& points = series.Points;
    if (series.PlotSeriesKind == PlotSeriesPolygon && !points.empty()) {
        auto sink = series.PathGeometry->Open();
        sink->BeginFigure(Map(points[0], b), 0);
        for (std::size_t i = 1; i < points.size(); ++i)
            sink->AddLine(Map(points[i], b));
        sink->EndFigure(1);
        sink->Close();
    } else if (series.PlotSeriesKind == PlotSeriesBezierShape && points.size() >= 4) {
        auto sink = series.PathGeometry->Open();
        sink->BeginFigure(Map(points[0], b), 0);
        // One start point is followed by three points per curve segment. Seven points give
        // segments starting at i = 1 and 4; an eighth is ignored because a segment needs three.
        for (std::size_t i = 1; i + 2 < points.size(); i += 3)
            sink->AddBezier(Map(points[i], b), Map(points[i + 1], b), Map(points[i + 2], b));
        sink->EndFigure(1);
        sink->Close();
    }
}

void PlotImpl::DrawShape(PlotSeriesImpl& series) {
    if (series.Points.empty())
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->PushClip(GetPlotArea());
    canvas->FillGeometry(series.PathGeometry.GetRaw(), series.FillBrush.GetRaw());
    canvas->DrawGeometry(series.PathGeometry.GetRaw(), series.Pen.GetRaw());
    canvas->PopClip();
}

// Divides the plot width among the points within the X range and gives each point's bars half of
// its share, split evenly between the groups. A plot 400 wide with 10 such points and 2 groups
// gives f = 40, g = 20 and h = 10, so group 0 spans x - 10 to x and group 1 spans x to x + 10.
void PlotImpl::DrawBars(PlotSeriesImpl& series, std::int32_t group, std::int32_t groups, bool first) {
    std::size_t n = 0;
    for (const auto& point : series.Points)
        n += point.x >= Bounds.min.x && point.x <= Bounds.max.x;
    if (n == 0 || groups <= 0)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const DataBox b = SeriesBox(series);
    const float f = std::max(1.0f, (a.max.x - a.min.x) / static_cast<float>(n));
    const float g = f / 2.0f, h = g / static_cast<float>(groups);
    canvas->PushClip(a);
    for (const auto& point : series.Points) {
        const auto s = Map(point, b);
        const float left = s.x - g / 2.0f + static_cast<float>(group) * h, right = left + h;
        float top = s.y, bottom = s.y;
        // Extra values are looked up by the point itself. A point without one gets 0, which
        // shrinks its range to the point's own Y.
        const double extra = series.ExtraValues.count(point) != 0 ? series.ExtraValues.at(point) : 0.0;
        switch (series.PlotSeriesKind) {
        case PlotSeriesBars: {
            // Bars grow from the data value 0. Taking the minimum and maximum keeps top above
            // bottom for negative values as well, which the Meets test below requires.
            const float zero = Map({point.x, 0.0}, b).y;
            top = std::min(zero, s.y);
            bottom = std::max(zero, s.y);
            break;
        }
        case PlotSeriesRangeLines: {
            const float other = Map({point.x, point.y + extra}, b).y;
            top = std::min(other, s.y);
            bottom = std::max(other, s.y);
            break;
        }
        case PlotSeriesRangeBars:
            top = Map({point.x, point.y + extra}, b).y;
            bottom = Map({point.x, point.y - extra}, b).y;
            break;
        default: break;
        }
        CanvasBox shape{{left, top}, {right, bottom}};
        // Both corners move to the middle of the slot, so the line below is vertical. Level lines
        // keep top equal to bottom and the full slot width, so the same call draws them
        // horizontally.
        if (series.PlotSeriesKind == PlotSeriesRangeLines)
            shape.min.x = shape.max.x = (left + right) / 2.0f;
        if (!Meets(shape, a))
            continue;
        if (series.PlotSeriesKind == PlotSeriesBars || series.PlotSeriesKind == PlotSeriesRangeBars) {
            canvas->FillRectangle(series.FillBrush.GetRaw(), shape);
            canvas->DrawRectangle(series.Pen.GetRaw(), shape);
        } else {
            canvas->DrawLine(series.Pen.GetRaw(), shape.min, shape.max);
        }
    }
    canvas->PopClip();
    // Called after PopClip because the labels go into a strip below the plot area, which the bars'
    // clip would hide.
    if (first)
        DrawPointLabels(series, a, f);
}

void PlotImpl::DrawPointLabels(PlotSeriesImpl& series, const CanvasBox& area, float width) {
    // Point labels use the same space under the plot as the axis labels, so they appear only when
    // those are off.
    if (ShowXLabels)
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox strip{{area.min.x, area.max.y}, {area.max.x, area.max.y + 35.0f}};
    const DataBox b = SeriesBox(series);
    canvas->PushClip(strip);
    for (const auto& point : series.Points) {
        auto found = series.PointLabels.find(point);
        if (found == series.PointLabels.end())
            continue;
        const float x = Map(point, b).x;
        const CanvasBox box{{x - width / 2.0f, area.max.y}, {x + width / 2.0f, area.max.y + 35.0f}};
        if (!Meets(box, strip))
            continue;
        // The layout may be as wide as one point's share of the plot, so a long label is confined
        // to its own slot rather than running into its neighbours.
        found->second.Layout->SetMaxSize(width, 35.0f);
        canvas->DrawTextLayout(found->second.Layout.GetRaw(), box, TitleBrush.GetRaw());
    }
    canvas->PopClip();
}

void PlotImpl::DrawSelection() {
    ICanvasRenderer* canvas = Renderer.Get();
    const CanvasBox a = GetPlotArea();
    const auto p = DataToScreen(Selection->min), q = DataToScreen(Selection->max);
    // The corners are sorted after mapping, because the smaller data value need not have the
    // smaller screen coordinate.
    const CanvasBox selection{{std::min(p.x, q.x), std::min(p.y, q.y)}, {std::max(p.x, q.x), std::max(p.y, q.y)}};
    AreaGeometry->SetRect(a);
    SelectionGeometry->SetRect(selection);
    SelectionGroup->SetGeometries(
        0, {Core::Ptr<IGeometry>(AreaGeometry.GetRaw()), Core::Ptr<IGeometry>(SelectionGeometry.GetRaw())});
    // The renderer fills and strokes path geometries only: the same two rectangles go into
    // paths, the shade as two figures filled alternately.
    const auto rectangle = [](IGeometrySink* sink, const CanvasBox& box) {
        sink->BeginFigure(box.min, 0);
        sink->AddLines({{box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}});
        sink->EndFigure(1);
    };
    SelectionShadePath->Reset();
    auto shade = SelectionShadePath->Open();
    // A spot in the plot but outside the selection lies in one figure and is shaded; a spot in
    // both lies in two and stays clear. Where the selection extends beyond the plot it is again in
    // one figure only, and the clip below keeps that part from being shaded.
    rectangle(shade.GetRaw(), a);
    rectangle(shade.GetRaw(), selection);
    shade->Close();
    SelectionOutlinePath->Reset();
    auto outline = SelectionOutlinePath->Open();
    rectangle(outline.GetRaw(), selection);
    outline->Close();
    canvas->BeginDraw();
    canvas->PushClip(a);
    canvas->FillGeometry(SelectionShadePath.GetRaw(), ShadeBrush.GetRaw());
    canvas->DrawGeometry(SelectionOutlinePath.GetRaw(), SelectionBrush.GetRaw(), 2.0f);
    canvas->PopClip();
    canvas->EndDraw();
}

void PlotImpl::DrawMarkers() {
    const CanvasBox a = GetPlotArea();
    if (!(a.max.x > a.min.x) || !(a.max.y > a.min.y))
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    canvas->BeginDraw();
    canvas->PushClip(a);
    for (std::size_t i = 0; i < Markers.size(); ++i) {
        // Styles are keyed by a marker's position in Markers, so the keys have to follow when
        // markers are inserted or removed. A missing or null entry falls back to the default
        // style.
        auto style = MarkerStyles.find(static_cast<std::int32_t>(i));
        PlotMarkerStyleImpl* used = style != MarkerStyles.end() && style->second.GetRaw() != nullptr
                                        ? style->second.Get()
                                        : DefaultMarkerStyle.Get();
        const auto from = DataToScreen(Markers[i].first), to = DataToScreen(Markers[i].second);
        // Equal ends mean a marked point, drawn as a ring 14 pixels across; a line between them
        // would have no length.
        if (Markers[i].first == Markers[i].second)
            canvas->DrawEllipse(used->Pen.GetRaw(), {{from.x - MarkRadius, from.y - MarkRadius},
                                                     {from.x + MarkRadius, from.y + MarkRadius}});
        else
            canvas->DrawLine(used->Pen.GetRaw(), from, to);
    }
    if (ShowInformation) {
        canvas->FillRectangle(BackgroundBrush.GetRaw(), InformationBox);
        canvas->DrawRectangle(DefaultMarkerStyle->Pen.GetRaw(), InformationBox);
        canvas->DrawTextLayout(InformationLayout.GetRaw(), a, TitleBrush.GetRaw());
    }
    canvas->PopClip();
    canvas->EndDraw();
    // The legend comes last to lie on top, and after EndDraw because DrawLegend opens a drawing
    // pair of its own.
    if (ShowLegend)
        DrawLegend();
}

void PlotImpl::DrawLegend() {
    std::vector<PlotSeriesImpl*> entries;
    for (const auto& series : Series)
        if (series->Visible && series->ShowInLegend)
            entries.push_back(series.Get());
    const CanvasBox a = GetPlotArea();
    if (entries.empty() || !(a.max.x > a.min.x) || !(a.max.y > a.min.y))
        return;
    ICanvasRenderer* canvas = Renderer.Get();
    // The labels form a pool that grows to the largest number of entries seen and is kept between
    // frames. A label may serve a different series next time, so its text and size are set again
    // below on every call.
    while (LegendLabels.size() < entries.size()) {
        Core::Ptr<ITextLayout> label;
        canvas->CreateTextLayout("", LabelFont.GetRaw(), label.GetAddressOf());
        label->SetTextAlignment(0);
        label->SetParagraphAlignment(2);
        LegendLabels.push_back(label);
    }
    float widest = 0.0f;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        LegendLabels[i]->SetText(entries[i]->Name);
        LegendLabels[i]->SetMaxSize(a.max.x - a.min.x, LegendRow);
        widest = std::max(widest, LegendLabels[i]->GetBounds().max.x);
    }
    // The three paddings stand left of the swatch, between swatch and text, and right of the text.
    // With a widest name of 50 and two entries the box is 18 + 12 + 50 = 80 wide and 12 + 36 = 48
    // high.
    const float width = LegendPadding * 3 + LegendSwatch + widest;
    const float height = LegendPadding * 2 + LegendRow * static_cast<float>(entries.size());
    const CanvasBox box{{a.max.x - LegendInset - width, a.min.y + LegendInset},
                        {a.max.x - LegendInset, a.min.y + LegendInset + height}};
    canvas->BeginDraw();
    canvas->PushClip(a);
    canvas->FillRectangle(BackgroundBrush.GetRaw(), box);
    canvas->DrawRectangle(GridPen.GetRaw(), box);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PlotSeriesImpl& series = *entries[i];
        const float top = box.min.y + LegendPadding + LegendRow * static_cast<float>(i);
        const float left = box.min.x + LegendPadding, middle = top + LegendRow / 2;
        const CanvasBox swatch{{left, middle - LegendSwatch / 2}, {left + LegendSwatch, middle + LegendSwatch / 2}};
        // The swatch follows the way a series is drawn: a stroke for line kinds, a disc for
        // points, and a filled rectangle for the rest.
        if (series.PlotSeriesKind == PlotSeriesPolyline || series.PlotSeriesKind == PlotSeriesLevelLines ||
            series.PlotSeriesKind == PlotSeriesRangeLines) {
            canvas->DrawLine(series.Pen.GetRaw(), {swatch.min.x, middle}, {swatch.max.x, middle});
        } else if (series.PlotSeriesKind == PlotSeriesPoints) {
            canvas->FillEllipse(series.FillBrush.GetRaw(), swatch);
            canvas->DrawEllipse(series.Pen.GetRaw(), swatch);
        } else {
            canvas->FillRectangle(series.FillBrush.GetRaw(), swatch);
            canvas->DrawRectangle(series.Pen.GetRaw(), swatch);
        }
        canvas->DrawTextLayout(LegendLabels[i].GetRaw(),
                               {{swatch.max.x + LegendPadding, top}, {box.max.x, top + LegendRow}},
                               TitleBrush.GetRaw());
    }
    canvas->PopClip();
    canvas->EndDraw();
}

void PlotImpl::RefreshGeometry() {
    // A failure is logged and goes no further, so the frame is still drawn. The loop ends at the
    // failing series, and those after it keep the paths they had.
    try {
        for (const auto& series : Series)
            BuildSeriesGeometry(*series.Get());
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Graphics::Canvas::Plotting::impl::PlotImpl::RefreshGeometry", __FILE__, __LINE__,
                                    "%s", error.what());
    } catch (...) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "Graphics::Canvas::Plotting::impl::PlotImpl::RefreshGeometry", __FILE__, __LINE__,
                                    "Unknown exception!");
    }
}

// Lays the points of all series end to end in one buffer and records where each series begins.
// Series with 3, 0 and 5 points give the ranges (0, 3) and (3, 5); the empty one gets none. The
// vertex loop below has to visit the series in this same order, non-point kinds included, or the
// ranges would address the wrong vertices.
void PlotImpl::UpdatePointBuffer() {
    DrawRanges.clear();
    std::int32_t first = 0;
    for (const auto& series : Series) {
        const auto count = static_cast<std::int32_t>(series->Points.size());
        if (count > 0)
            DrawRanges.emplace_back(first, count, series);
        first += count;
    }
    if (DeviceContext.GetRaw() != nullptr && PointVertexBuffer.GetRaw() != nullptr) {
        std::vector<float> vertices;
        vertices.reserve(static_cast<std::size_t>(first) * 3);
        for (const auto& series : Series)
            for (const auto& point : series->Points)
                vertices.insert(vertices.end(), {static_cast<float>(point.x), static_cast<float>(point.y), 0.0f});
        const std::size_t count = vertices.size() / 3;
        if (count > PointVertexCapacity) {
            // Dynamic buffers keep their size: a larger point set gets a new one.
            PointVertexCapacity = std::max(count, PointVertexCapacity * 2);
            PointVertexBuffer = nullptr;
            Require(GraphicsDevice->CreateVertexBuffer(Usage::Dynamic, CpuAccessWrite, nullptr,
                                                       PointVertexCapacity * 12, PointVertexBuffer.GetAddressOf()),
                    "vertex buffer");
        }
        // With no points there is nothing to upload; old contents may remain, but no range refers
        // to them.
        if (count > 0)
            PointVertexBuffer->SetData(DeviceContext.Get(), vertices.data(),
                                       static_cast<std::uint32_t>(vertices.size() * sizeof(float)));
    }
    RefreshProjection();
}

void PlotImpl::PrepareDirect3D() {
    if (DeviceContext.GetRaw() == nullptr || PointVertexShader.GetRaw() == nullptr)
        return;
    IDeviceContext* context = DeviceContext.Get();
    const CanvasBox a = GetPlotArea();
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    // Canvas coordinates count 96 units to the inch while the viewport is in pixels, hence the
    // scaling by dpi / 96: a plot 400 wide becomes 600 pixels at 144 dpi.
    context->SetViewport(a.min.x * dpi.x / 96.0f, a.min.y * dpi.y / 96.0f, (a.max.x - a.min.x) * dpi.x / 96.0f,
                         (a.max.y - a.min.y) * dpi.y / 96.0f, 0.0f, 1.0f);
    context->SetBlendState(PointBlendState.GetRaw());
    context->SetRasterizerState(PointRasterizerState.GetRaw());
    context->SetDepthStencilState(PointDepthStencilState.GetRaw(), 0);
    // The stride of 12 has to match the three floats per vertex written by UpdatePointBuffer.
    context->SetVertexBuffers({{PointVertexBuffer.GetRaw(), 12, 0}});
    context->SetIndexBuffer(nullptr);
    context->SetVertexShader(PointVertexShader.GetRaw());
    // Device context state persists between draws, so the stages the points don't use are cleared
    // explicitly along with the ones that are set.
    context->SetHullShader(nullptr);
    context->SetDomainShader(nullptr);
    context->SetGeometryShader(PointGeometryShader.GetRaw());
    context->SetPixelShader(PointPixelShader.GetRaw());
    context->SetInputLayout(PointInputLayout.GetRaw());
    context->SetPrimitiveTopology(PrimitiveTopology::PointList);
}

Constants PlotImpl::BuildConstants(const PlotSeriesImpl& series) const {
    Constants constants{};
    // Projection x view x model, column-major; the model is the identity.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            // In column-major storage the element at a row and column sits at column * 4 + row, so
            // this sums a row of Projection against a column of View. Swapping the factors would
            // apply the projection before the view.
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += Projection[k * 4 + row] * View[column * 4 + k];
            constants.ProjViewModel[column * 4 + row] = sum;
        }
    const auto put = [](float* target, const Geometry::Color4<float>& colour) {
        target[0] = colour.r;
        target[1] = colour.g;
        target[2] = colour.b;
        target[3] = colour.a;
    };
    put(constants.FillColor, series.FillColor);
    put(constants.BorderColor, series.BorderColor);
    const CanvasBox a = GetPlotArea();
    const Geometry::Point2<float> dpi = Renderer->GetDpi();
    // The same size in pixels as the viewport set in PrepareDirect3D; the two have to change
    // together.
    constants.ViewSize[0] = (a.max.x - a.min.x) * dpi.x / 96.0f;
    constants.ViewSize[1] = (a.max.y - a.min.y) * dpi.y / 96.0f;
    constants.PointSize = series.PointSize * dpi.x / 96.0f;
    return constants;
}

void PlotImpl::DrawPointsDirect3D(const std::tuple<std::int32_t, std::int32_t, Core::Ptr<PlotSeriesImpl>>& range) {
    const auto& [firstVertex, count, series] = range;
    if (!series->Visible || DeviceContext.GetRaw() == nullptr || ConstantBuffer.GetRaw() == nullptr)
        return;
    const Constants constants = BuildConstants(*series.Get());
    // All series share one constant buffer, so it is filled again immediately before each draw;
    // the pipeline state from PrepareDirect3D stays the same throughout.
    ConstantBuffer->SetData(DeviceContext.Get(), &constants, static_cast<std::uint32_t>(sizeof constants));
    DeviceContext->SetConstantsBuffers({ConstantBuffer.GetRaw()});
    DeviceContext->Draw(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(firstVertex));
}

void PlotImpl::RefreshProjection() {
    const auto l = static_cast<float>(Bounds.min.x), r = static_cast<float>(Bounds.max.x);
    const auto b = static_cast<float>(Bounds.min.y), t = static_cast<float>(Bounds.max.y);
    Projection = {};
    // Scale and offset together map Bounds to -1 to 1 on both axes. For X from 10 to 30 the scale
    // is 0.1 and the offset -2, so 10 becomes -1 and 30 becomes 1. Width and height must be
    // nonzero even after narrowing to float, as both are divisors.
    Projection[0] = 2.0f / (r - l);
    Projection[5] = 2.0f / (t - b);
    Projection[10] = -1.0f;
    Projection[12] = -(r + l) / (r - l);
    Projection[13] = -(t + b) / (t - b);
    Projection[15] = 1.0f;
    // Looking from (0, 0, 1) at the origin with up (0, 1, 0): a translation by -1 in z.
    View = {};
    View[0] = View[5] = View[10] = View[15] = 1.0f;
    // Vertices have z = 0. The view moves them to -1 and the projection's -1 turns that into a
    // depth of 1, the far limit that Direct3D clipping still keeps, so changing either sign alone
    // would push the points out of the visible range.
    View[14] = -1.0f;
}

} // namespace Graphics::Canvas::Plotting::impl
