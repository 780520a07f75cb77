// The user's commands on the cross-section view: pointer, wheel, the section's heights and
// points, the context menu, the reclassification and the analysis of the section's points.
// The control headers first: the view's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatisticsControlImpl.h>

#include <ZR/UI/Components/Graphics/CrossSectionControllerImpl.h>

#include <ZR/Extensions/CVGrid.h>
#include <ZR/Spatial/Lidar/LasHelper.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <sys/stat.h>

namespace ZR::UI::Components::Graphics {

namespace {

using Point3 = Geometry::Point3<double>;

} // namespace

namespace impl {

// Maps client pixels to 96-DPI units in whole numbers: at 144 DPI, pixel 100 gives 9600 / 144 =
// 66. Several neighbouring pixels can share one unit, and OnMouseUp's test for a click without
// movement relies on this grid. With no drawing host or a DPI of 0 the position comes back
// unchanged.
Geometry::Point2<float> CrossSectionControllerImpl::ToDip(std::int32_t x, std::int32_t y) const {
    const int dpi =
        window && window->drawingHost && window->drawingHost->GetDpi() > 0 ? window->drawingHost->GetDpi() : 96;
    return {static_cast<float>(x * 96 / dpi), static_cast<float>(y * 96 / dpi)};
}

// Sets the pointer at once and hands the matching kind to the drawing host. The two values must
// describe the same cursor, so the tables Cursors and Kinds in OnMouseMove have to stay in step.
void CrossSectionControllerImpl::SetCursorKind(LPCWSTR cursor, int kind) {
    SetCursor(LoadCursorW(nullptr, cursor));
    if (window && window->drawingHost)
        window->drawingHost->SetCursorType(kind);
}

// Codes the part of the selection box under p: 0 none, 1 left, 2 top, 3 right, 4 bottom, 5 top
// left, 6 top right, 7 bottom left, 8 bottom right, 9 inside. OnMouseMove indexes its cursor and
// mask tables with these codes. While downPosition is set the answer is 0, so a box being drawn is
// not taken for one being dragged.
std::int32_t CrossSectionControllerImpl::HitTestSelectionBox(const Geometry::Point2<float>& p) const {
    if (downPosition || !renderer || !renderer->plot->Selection)
        return 0;
    const Box2& box = *renderer->plot->Selection;
    // The mapping can turn an axis round, so the mapped corners are sorted again; top is the
    // smaller screen y.
    const auto a = renderer->plot->DataToScreen(box.min), b = renderer->plot->DataToScreen(box.max);
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    auto distance = [&](float x, float y) { return std::hypot(p.x - x, p.y - y); };
    // Corners go before edges, because a point close to a corner is also within 5 units of two
    // edges and would otherwise resize one side instead of two.
    const std::pair<std::int32_t, Geometry::Point2<float>> corners[] = {
        {7, {left, bottom}}, {8, {right, bottom}}, {6, {right, top}}, {5, {left, top}}};
    for (const auto& [code, corner] : corners)
        if (distance(corner.x, corner.y) < 5.0f)
            return code;
    // The closest point of an edge segment.
    auto edge = [&](float x0, float y0, float x1, float y1) {
        // Projects p on the edge and clamps to its ends. For the edge (0,0)-(10,0) and p = (12,3),
        // t is 120 / 100 = 1.2, clamped to 1, and the distance is hypot(2,3) = 3.6, a hit. An edge
        // of zero length keeps t = 0 and is measured as a point, without a division.
        const float dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
        float t = length > 0.0f ? ((p.x - x0) * dx + (p.y - y0) * dy) / length : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        return distance(x0 + t * dx, y0 + t * dy);
    };
    const std::pair<std::int32_t, std::array<float, 4>> edges[] = {{4, {left, bottom, right, bottom}},
                                                                   {3, {right, top, right, bottom}},
                                                                   {2, {left, top, right, top}},
                                                                   {1, {left, top, left, bottom}}};
    for (const auto& [code, e] : edges)
        if (edge(e[0], e[1], e[2], e[3]) < 5.0f)
            return code;
    // Reached when no border is within 5 units, so 9 means well inside the box, and a point just
    // outside it has already been given a border code.
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom ? 9 : 0;
}

// A press of button 1 starts one of two gestures: a new box when nothing of the old one is hit, or
// a drag of the part that was hit. When OnMouseMove has already taken hold of the path line, it
// starts neither.
void CrossSectionControllerImpl::OnMouseDown(std::int32_t x, std::int32_t y, std::int32_t button) {
    if (button != 1 || !renderer)
        return;
    const auto p = ToDip(x, y);
    // Has to come before downPosition is set, since HitTestSelectionBox answers 0 from then on.
    const std::int32_t handle = HitTestSelectionBox(p);
    if (!draggingLine) {
        if (handle == 0)
            downPosition = p;
        // Marked active for handle 0 too, so the gesture stays what it was at the press, whatever
        // the pointer passes over later.
        dragHandle = {handle, true};
    }
}

// Runs the gesture in progress: drawing or dragging the selection box inside the plot area, then
// the path line, then the coordinate text. Both drags measure their step from lastMouse, so that
// is replaced at the very end.
void CrossSectionControllerImpl::OnMouseMove(std::int32_t x, std::int32_t y, std::uint32_t flags) {
    if (!renderer)
        return;
    auto& plot = *renderer->plot;
    const auto p = ToDip(x, y);
    const bool inside = plot.IsInPlotArea(p.x, p.y);
    const bool left = (flags & MK_LBUTTON) != 0;
    if (inside) {
        // The held handle overrides the hit test during a drag, as a quick movement can carry the
        // pointer more than 5 units away from the border it is pulling.
        std::int32_t handle = HitTestSelectionBox(p);
        if (dragHandle.active)
            handle = dragHandle.handle;
        static const LPCWSTR Cursors[10] = {IDC_CROSS,    IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,   IDC_SIZENS,
                                            IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZEALL};
        static constexpr int Kinds[10] = {1, 9, 6, 9, 6, 7, 8, 8, 7, 5};
        const auto h = static_cast<std::size_t>(std::clamp(handle, 0, 9));
        SetCursorKind(Cursors[h], Kinds[h]);
        if (handle == 0) {
            if (downPosition && left) {
                const auto a = plot.ScreenToData(downPosition->x, downPosition->y), b = plot.ScreenToData(p.x, p.y);
                // The press point and the pointer are sorted on both axes, so the box can be drawn
                // in any direction. It is stored in data units under the current view, which lets
                // it keep its place when the projection changes.
                selectionBoxes[view] =
                    Box2{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
                ShowSelectionBox();
            }
        } else {
            // The sides each handle moves: left, top, right, bottom.
            static constexpr std::array<float, 4> Masks[10] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                                               {0, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
                                                               {0, 0, 1, 1}, {1, 1, 1, 1}};
            // Both positions are whole 96-DPI units, so no fraction is lost between one move and
            // the next.
            DragSelectionBox(flags, {p.x - static_cast<float>(lastMouse.x), p.y - static_cast<float>(lastMouse.y)},
                             Masks[h]);
        }
    } else {
        SetCursorKind(IDC_ARROW, 0);
    }
    // The path line dragged sideways in the XZ view.
    const auto& markers = plot.GetMarkers();
    // Needs Ctrl and exactly one marker, whose x is taken as the place of the line.
    if (view == XZPerpendicularView && markers.size() == 1 && (flags & MK_CONTROL) != 0) {
        const auto here = plot.ScreenToData(p.x, p.y);
        const double extent = plot.GetBounds().max.x - plot.GetBounds().min.x;
        // The line is caught within a hundredth of the visible width, 0.3 for bounds 30 wide. Once
        // caught it stays so even if the pointer runs ahead. This happens with Ctrl held before
        // any press, which is why OnMouseDown checks draggingLine.
        if (draggingLine || std::fabs(here.x - markers[0].first.x) <= extent / 100.0) {
            draggingLine = true;
            SetCursorKind(IDC_SIZEWE, 9);
            if (left) {
                // Turns the pointer's step into a data distance by mapping two points that far
                // apart and subtracting, so the offset of the mapping cancels and the scale
                // remains. Where 400 units show 20 m, a step of 10 units gives 0.5 m.
                const auto area = plot.GetPlotArea();
                const float cx = (area.min.x + area.max.x) / 2, cy = (area.min.y + area.max.y) / 2;
                const double d =
                    plot.ScreenToData(cx + (p.x - static_cast<float>(lastMouse.x)), cy).x - plot.ScreenToData(cx, cy).x;
                MoveSegmentSideways(d);
            }
        }
    } else {
        // Letting go of Ctrl, changing the view or having another number of markers ends the line
        // drag.
        draggingLine = false;
    }
    if (inside) {
        const auto here = plot.ScreenToData(p.x, p.y);
        plot.SetInformationText(CoordinatesText(here.x, here.y));
    }
    Render();
    // Also updated while the pointer is outside the plot area, so a drag that comes back in
    // continues from there without a jump.
    lastMouse = {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

// Ends every gesture of button 1, while button 2 opens the menu. A finished box needs no work
// here, because OnMouseMove stored it on the way.
void CrossSectionControllerImpl::OnMouseUp(std::int32_t x, std::int32_t y, std::int32_t button) {
    if (button == 2) {
        OnContextMenu(x, y);
        return;
    }
    if (button != 1)
        return;
    draggingLine = false;
    dragHandle.active = false;
    if (downPosition) {
        const auto p = ToDip(x, y);
        // A click that ends in the unit where it began removes the current view's box. A click on
        // the box itself leaves it alone, as OnMouseDown then did not set downPosition.
        if (p.x == downPosition->x && p.y == downPosition->y) {
            selectionBoxes.erase(view);
            ShowSelectionBox();
        }
        downPosition.reset();
    }
}

void CrossSectionControllerImpl::OnMouseWheel(std::int16_t delta, std::uint16_t keys) {
    // Integer division gives whole notches: 240 becomes 2 and -120 becomes -1.
    const double n = static_cast<double>(delta / 120);
    switch (keys) {
    // The two factors are not inverse: one notch forward and one back leave 1.2 x 0.8 = 0.96 of
    // the zoom.
    case 0:
        // A notch forward magnifies by 1.2, one back by 0.8, within a finite range.
        if (n > 0)
            zoom *= std::pow(1.2, n);
        else if (n < 0)
            zoom *= std::pow(0.8, -n);
        // Must precede the clamp, because std::clamp would let a NaN through. An infinite value
        // goes back to 1 here as well, not to MaxZoom.
        if (!std::isfinite(zoom))
            zoom = 1.0;
        zoom = std::clamp(zoom, MinZoom, MaxZoom);
        break;
    // Shift moves the far end of the depth range by 0.01 per notch. The lower limit keeps it above
    // 0.
    case MK_SHIFT: depthEnd = std::clamp(depthEnd + n / 100.0, 0.0001, 1.0); break;
    case MK_CONTROL: {
        // Ctrl slides both ends by 0.005 per notch: two notches turn 0.2 to 0.6 into 0.21 to 0.61.
        // A step that would push the end past 1 is refused, so the range keeps its length there.
        const double s = n / 200.0;
        if (depthEnd + s <= 1.0 && depthStart + s >= 0.0) {
            depthEnd = std::max(depthEnd + s, 0.0);
            depthStart = std::clamp(depthStart + s, 0.0, 1.0);
        } else if (depthStart + s < 0.0) {
            // A step below 0 puts the start on 0 and leaves the end where it is: from 0.003 to
            // 0.5, one notch back gives 0 to 0.5.
            depthStart = 0.0;
        }
        break;
    }
    default: break;
    }
    // Runs for other key combinations too, although they change no value.
    UpdateProjection();
}

// Moves the sides picked by the mask (left, top, right, bottom) by a step in screen units. The box
// is therefore mapped to the screen, changed there and mapped back. Nothing happens without the
// left button, with an empty mask, while a new box is being drawn or when no box is shown.
void CrossSectionControllerImpl::DragSelectionBox(std::uint32_t flags, const Geometry::Point2<float>& delta,
                                                  const std::array<float, 4>& mask) {
    if ((flags & MK_LBUTTON) == 0 || (mask[0] == 0 && mask[1] == 0 && mask[2] == 0 && mask[3] == 0) || downPosition ||
        !renderer || !renderer->plot->Selection)
        return;
    auto& plot = *renderer->plot;
    const auto a = plot.DataToScreen(plot.Selection->min), b = plot.DataToScreen(plot.Selection->max);
    float left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    if (mask[0] != 0 && mask[1] != 0 && mask[2] != 0 && mask[3] != 0) {
        left += delta.x;
        right += delta.x;
        top += delta.y;
        bottom += delta.y;
    } else {
        // Handle 8 has the mask {0, 0, 1, 1}, so a step of (4, -2) moves the right side by 4 and
        // the bottom by -2, and the left and top stay.
        left += delta.x * mask[0];
        right += delta.x * mask[2];
        top += delta.y * mask[1];
        bottom += delta.y * mask[3];
    }
    // Sorted in screen units because a side can be pulled past the opposite one, and sorted once
    // more below in data units because an axis can run the other way there.
    const auto c = plot.ScreenToData(std::min(left, right), std::min(top, bottom));
    const auto d = plot.ScreenToData(std::max(left, right), std::max(top, bottom));
    selectionBoxes[view] = Box2{{std::min(c.x, d.x), std::min(c.y, d.y)}, {std::max(c.x, d.x), std::max(c.y, d.y)}};
    ShowSelectionBox();
}

// Copies the current view's stored box to the plot, or clears it where the view has none.
// selectionBoxes is the source and the plot holds a copy, so this has to follow any change to the
// map that should become visible.
void CrossSectionControllerImpl::ShowSelectionBox() {
    if (!renderer)
        return;
    const auto box = selectionBoxes.find(view);
    renderer->plot->Selection = box == selectionBoxes.end() ? std::nullopt : std::optional<Box2>(box->second);
}

// The two ends of the current segment as pointers into the part's own points, so writing through
// them moves the path. Take what is needed before calling InsertPoint, which changes that list. A
// part with 4 points accepts segmentIndex 0 to 2; any other state gives nullopt, which the callers
// treat as nothing to do.
std::optional<std::pair<CrossSectionControllerImpl::Layer::Point*, CrossSectionControllerImpl::Layer::Point*>>
CrossSectionControllerImpl::CurrentVertices() {
    if (!pathShape || partIndex < 0 || static_cast<std::size_t>(partIndex) >= pathShape->Parts.size() ||
        segmentIndex < 0)
        return std::nullopt;
    auto& points = pathShape->Parts[static_cast<std::size_t>(partIndex)].Points;
    // The size test comes first because size() - 1 would wrap round to a huge number for an empty
    // part.
    if (points.size() < 2 || static_cast<std::size_t>(segmentIndex) >= points.size() - 1)
        return std::nullopt;
    return std::pair{&points[static_cast<std::size_t>(segmentIndex)],
                     &points[static_cast<std::size_t>(segmentIndex) + 1]};
}

// Has to follow every edit of the path's vertices: it lets the shape update itself, marks it
// modified, brings its linked shapes along and then has the layers drawn again.
void CrossSectionControllerImpl::GeometryChanged() {
    if (!pathShape)
        return;
    {
        // The guard ends with this block, so the drawing updates below run without it.
        Core::ObjectLock<Layer> guard(pathShape->GetLayer());
        pathShape->AfterPointsMoved(-1, -1);
        pathShape->SetModified(true);
        pathShape->UpdateLinkedShapes();
    }
    if (drawing)
        for (const LayerPtr& layer : {pathLayer, areaLayer, viewportLayer})
            if (layer)
                drawing->UpdateLayer(Drawing::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw())));
}

// Shifts the current segment across its own direction in plan; heights stay. OnMouseMove has
// tested renderer before it calls this, and the marker step below relies on that.
void CrossSectionControllerImpl::MoveSegmentSideways(double distance) {
    const auto vertices = view == XZPerpendicularView ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    auto& [a, b] = *vertices;
    const double dx = b->x - a->x, dy = b->y - a->y, plan = std::hypot(dx, dy);
    // Written as a negation so that a NaN length is turned away together with a zero one, before
    // the divisions.
    if (!(plan > 0.0))
        return;
    // v is the direction turned left; the vertices move by -d v, to the right for d > 0.
    const double vx = -dy / plan, vy = dx / plan;
    // For a segment from (0,0) to (0,10), v is (-1, 0), and a distance of 2 moves both ends to x =
    // 2. Equal shifts keep its length and direction; neighbouring segments that share these
    // vertices are bent instead.
    for (auto* vertex : {a, b}) {
        vertex->x -= distance * vx;
        vertex->y -= distance * vy;
    }
    GeometryChanged();
    // The marker takes the same shift, so the line stays under the pointer during the drag and the
    // next catch test finds it there.
    auto& markers = renderer->plot->GetMarkers();
    if (markers.size() == 1) {
        auto moved = markers[0];
        moved.first.x += distance;
        moved.second.x += distance;
        markers[0] = moved;
    }
}

// Looks for the ground at both ends of the visible section. An end without a point stays nullopt,
// apart from a height that happens to be 0.
std::pair<std::optional<double>, std::optional<double>> CrossSectionControllerImpl::SearchEndHeights(bool high) const {
    if (!renderer || view != YZParallelView || !pathShape)
        return {};
    auto& plot = *renderer->plot;
    const Box2 bounds = plot.GetBounds();
    // Bounds with minimum above maximum are empty, and there is nothing to search.
    if (bounds.min.x > bounds.max.x || bounds.min.y > bounds.max.y)
        return {};
    // With bounds 100 wide and a divisor of 50 the window is 2 wide, so each end takes points up
    // to 1 away from it on either side. A larger divisor narrows the search.
    const double w = (bounds.max.x - bounds.min.x) / heightSearchDivisor;
    // The highest or lowest point of every series within [x - w/2, x + w/2] and the visible heights.
    auto search = [&](double x) -> std::optional<double> {
        std::optional<double> found;
        for (const auto& series : plot.GetSeries())
            for (const auto& p : series->Points)
                if (p.x >= x - w / 2 && p.x <= x + w / 2 && p.y >= bounds.min.y && p.y <= bounds.max.y)
                    found = !found ? p.y : high ? std::max(*found, p.y) : std::min(*found, p.y);
        return found;
    };
    return {search(bounds.min.x), search(bounds.max.x)};
}

// Gives 0 for an end where nothing was found, which cannot be told from ground at 0. Callers that
// need the difference use SearchEndHeights, as the context menu does.
std::pair<double, double> CrossSectionControllerImpl::FindEndHeights(bool high) const {
    const auto [left, right] = SearchEndHeights(high);
    return {left.value_or(0.0), right.value_or(0.0)};
}

// Sets the heights of both ends and leaves their plan position alone. It acts in the YZ view,
// where SearchEndHeights finds such values.
void CrossSectionControllerImpl::ApplyHeights(const std::pair<double, double>& heights) {
    const auto vertices = view == YZParallelView ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    vertices->first->z = heights.first;
    vertices->second->z = heights.second;
    GeometryChanged();
}

// Takes client pixels, as the context menu captured them. The vertical data axis of this view is
// the height, so the pointer's y becomes the vertex's z and its horizontal position is ignored.
void CrossSectionControllerImpl::SetVertexHeight(float x, float y, bool right) {
    const auto vertices = view == YZParallelView && renderer ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    const auto p = ToDip(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    const auto here = renderer->plot->ScreenToData(p.x, p.y);
    (right ? vertices->second : vertices->first)->z = here.y;
    GeometryChanged();
}

namespace {

// The unit 3-D direction of a segment; zero for a zero-length one.
Point3 UnitDirection(const Point3& a, const Point3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // From (0,0,0) to (3,0,4) the length is 5 and the result (0.6, 0, 0.8). The zero vector for
    // coinciding points avoids a division by zero and makes an inserted point fall on the first
    // vertex.
    return length > 0.0 ? Point3{dx / length, dy / length, dz / length} : Point3{0, 0, 0};
}

} // namespace

// Inserts a vertex where the user pointed in the YZ view. The horizontal data coordinate there is
// the distance from the first vertex, and the vertical one is the height.
void CrossSectionControllerImpl::InsertPointAt(float x, float y) {
    const auto vertices = view == YZParallelView && renderer ? CurrentVertices() : std::nullopt;
    if (!vertices)
        return;
    const auto p = ToDip(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    const auto here = renderer->plot->ScreenToData(p.x, p.y);
    const Point3 u = UnitDirection(*vertices->first, *vertices->second);
    // Plan position from the distance, height from the pointer. On a segment from (0,0,0) to
    // (3,0,4), pointing at (5, 7) gives (3, 0, 7), not the segment's own height 4.
    const Point3 point{vertices->first->x + u.x * here.x, vertices->first->y + u.y * here.x, here.y};
    // The index after segmentIndex places the point between the two vertices, so the current
    // segment then runs from the first vertex to the new one.
    pathShape->InsertPoint(static_cast<std::size_t>(partIndex), static_cast<std::size_t>(segmentIndex) + 1, point);
    GeometryChanged();
}

// Unlike InsertPointAt, this also takes the height from the segment, so the new vertex lies on the
// line and the path keeps its form.
void CrossSectionControllerImpl::InsertPointAlongSegment(double distance) {
    const auto vertices = view == XZPerpendicularView ? CurrentVertices() : std::nullopt;
    if (!vertices || !std::isfinite(distance))
        return;
    const Point3 u = UnitDirection(*vertices->first, *vertices->second);
    const Point3 point{vertices->first->x + u.x * distance, vertices->first->y + u.y * distance,
                       vertices->first->z + u.z * distance};
    pathShape->InsertPoint(static_cast<std::size_t>(partIndex), static_cast<std::size_t>(segmentIndex) + 1, point);
    GeometryChanged();
}

// Builds the menu for a place in client pixels and returns an empty pointer outside the plot area.
// Items depend on the view, and the values they use are fixed now, not when an item is chosen.
Core::Ptr<::UI::impl::ContextMenuImpl> CrossSectionControllerImpl::BuildContextMenu(std::int32_t x, std::int32_t y) {
    if (!renderer || !window)
        return {};
    const auto p = ToDip(x, y);
    if (!renderer->plot->IsInPlotArea(p.x, p.y))
        return {};
    // A command checks this flag before its body, because the menu can outlive the controller that
    // its captured this points to. Both an expired flag and one set to false stop it.
    const std::weak_ptr<bool> alive = m_alive;
    auto command = [this, alive](std::function<void()> body) {
        return [this, alive, body = std::move(body)] {
            const auto flag = alive.lock();
            if (flag && *flag)
                body();
        };
    };
    auto refresh = [this] { UpdateData(true); };
    auto menu = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    menu->AddItem(Text(CrossSectionText::Refresh), command(refresh));
    menu->AddItem(Text(CrossSectionText::ResetView), command([this, refresh] {
                      // Puts the view's settings back and empties the same caches as a
                      // reclassification does, so the refresh does not start from old points.
                      // Selection boxes and the current segment are kept.
                      sectionWidth = 30.0;
                      baseScale = 20.0;
                      zoom = 1.0;
                      depthEnd = 1.0;
                      depthStart = 0.0;
                      heightSearchDivisor = 50.0;
                      cachedBox = Box3::Empty();
                      cachedPaths.clear();
                      pointsByClass.clear();
                      refresh();
                  }));
    const auto vertices = CurrentVertices();
    // Measured in three dimensions like UnitDirection, so fraction times length is a true distance
    // along the segment: 0.25 of a length of 40 inserts at 10. It stays 0 without a segment, where
    // both insert items are disabled.
    double length = 0.0;
    if (vertices) {
        const Point3 &a = *vertices->first, &b = *vertices->second;
        length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    }
    if (view == XZPerpendicularView) {
        menu->AddSeparator();
        // Offered while the fraction lies strictly inside the segment; the vertex goes to
        // fraction x length along it.
        for (const auto& [id, fraction] : {std::pair{CrossSectionText::InsertNewPointAtStart, depthStart},
                                           std::pair{CrossSectionText::InsertNewPointAtEnd, depthEnd}}) {
            // The full depth range from 0 to 1, as set by the reset, disables both items: the
            // vertex would fall on an existing end.
            if (vertices && fraction > 0.0 && fraction < 1.0)
                menu->AddItem(Text(id), command([this, refresh, fraction = fraction, length] {
                                  InsertPointAlongSegment(fraction * length);
                                  refresh();
                              }));
            else
                menu->AddDisabledItem(Text(id));
        }
    } else if (view == YZParallelView) {
        menu->AddSeparator();
        for (const bool high : {true, false}) {
            // Found apart from the value: ground at or below 0 m is found too.
            const auto [left, right] = SearchEndHeights(high);
            const std::pair<double, double> heights{left.value_or(0.0), right.value_or(0.0)};
            // Both ends must have been found, as ApplyHeights writes the two vertices together.
            // Otherwise a disabled item says so.
            if (left && right)
                menu->AddItem(
                    Text(high ? CrossSectionText::ApplyHeightHighPoint : CrossSectionText::ApplyHeightLowPoint),
                    command([this, refresh, heights] {
                        ApplyHeights(heights);
                        refresh();
                    }));
            else
                menu->AddDisabledItem(Text(high ? CrossSectionText::ApplyHeightHighPointsNotFound
                                                : CrossSectionText::ApplyHeightLowPointsNotFound));
        }
        menu->AddSeparator();
        // Kept as client pixels because SetVertexHeight and InsertPointAt convert them themselves;
        // converting here would scale them twice.
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        for (const bool right : {false, true})
            menu->AddItem(
                Text(right ? CrossSectionText::SetHeightForRightPoint : CrossSectionText::SetHeightForLeftPoint),
                command([this, refresh, fx, fy, right] {
                    SetVertexHeight(fx, fy, right);
                    refresh();
                }));
        menu->AddSeparator();
        menu->AddItem(Text(CrossSectionText::InsertPointHere), command([this, refresh, fx, fy] {
                          InsertPointAt(fx, fy);
                          refresh();
                      }));
    }
    menu->AddSeparator();
    // Offered in all views. Its commands need no refresh of their own, since ReclassifyLidar
    // updates the data once a file was saved.
    auto classes = Core::MakeObject<::UI::impl::ContextMenuImpl>();
    for (const auto& entry : ZR::Spatial::Lidar::LasHelper::GetClassifications().entries)
        if (entry.kind == 0)
            classes->AddItem(std::to_string(entry.code) + " - " + entry.name,
                             command([this, code = entry.code] { ReclassifyLidar(code); }));
    menu->AddSubMenu(Text(CrossSectionText::Reclassify), classes);
    return menu;
}

// The menu is built from client coordinates but shown at screen coordinates, so the conversion
// comes after BuildContextMenu.
void CrossSectionControllerImpl::OnContextMenu(std::int32_t x, std::int32_t y) {
    const auto menu = BuildContextMenu(x, y);
    if (!menu || !window || !window->drawingHost)
        return;
    POINT screen{x, y};
    ClientToScreen(window->drawingHost->GetHandle(), &screen);
    menu->Show(window->drawingHost.GetRaw(), screen.x, screen.y);
}

// Gives the selected points of the current section the class code and writes it to their LAS
// files. The boxes of two views narrow the selection, the points are grouped by file, and each
// file is checked, changed and saved on its own. Data is read again if at least one file was
// saved.
void CrossSectionControllerImpl::ReclassifyLidar(std::int32_t code) {
    const auto vertices = CurrentVertices();
    if (!vertices)
        return;
    const SectionSegment segment{*vertices->first, *vertices->second};
    constexpr double Unbounded = std::numeric_limits<double>::infinity();
    // A view without a box sets no limit, so with no box at all the whole section is selected.
    double across[2] = {-Unbounded, Unbounded}, along[2] = {-Unbounded, Unbounded}, height[2] = {-Unbounded, Unbounded};
    auto narrow = [](double range[2], double low, double high) {
        range[0] = std::max(range[0], low);
        range[1] = std::min(range[1], high);
    };
    // Both boxes limit the height, and their overlap counts: 2 to 10 here and 5 to 12 in the other
    // view leave 5 to 10. Boxes without a common height leave an inverted range that selects
    // nothing.
    if (const auto box = selectionBoxes.find(XZPerpendicularView); box != selectionBoxes.end()) {
        narrow(across, box->second.min.x, box->second.max.x);
        narrow(height, box->second.min.y, box->second.max.y);
    }
    if (const auto box = selectionBoxes.find(YZParallelView); box != selectionBoxes.end()) {
        narrow(along, box->second.min.x, box->second.max.x);
        narrow(height, box->second.min.y, box->second.max.y);
    }
    auto within = [](const double range[2], double value) { return value >= range[0] && value <= range[1]; };
    std::unordered_map<ZR::Spatial::Lidar::impl::LasObjectImpl*, std::pair<LasObjectPtr, std::vector<std::uint64_t>>>
        selected;
    selected.max_load_factor(1.0f);
    // Projected points carry the first vertex's x and y as an offset, which is taken off to
    // compare them with the boxes. Heights are compared as they are.
    for (const ProjectedSectionPoint& point : CollectSectionPoints(segment))
        if (within(across, point.x - segment.a.x) && within(along, point.y - segment.a.y) && within(height, point.z)) {
            // The raw pointer is just the key; the entry also holds the LasObjectPtr that the
            // later steps use.
            auto& entry = selected[point.las.GetRaw()];
            entry.first = point.las;
            entry.second.push_back(point.index);
        }
    constexpr const char* function = "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::ReclassifyLidar";
    constexpr const char* source = "ZR.UI.CrossSection/Graphics/CrossSectionControl";
    std::vector<LasObjectPtr> changed;
    for (auto& [raw, entry] : selected) {
        const std::string& path = entry.first->GetFilePath();
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, source, 1865,
                                    "Reclassifying: Points: %d, NewClass: %d, File: %s",
                                    static_cast<int>(entry.second.size()), code, path);
        // A file that fails is reported and the others go on; each is saved whole or not at all.
        try {
            // Points are addressed by their index from the last read, which could name other
            // points in a changed file. Size and modification time in nanoseconds must both equal
            // the recorded stamp, and a file without a stamp is refused too.
            const auto stamp = readFiles.find(path);
            struct stat info {};
            if (stamp == readFiles.end() || ::stat(path.c_str(), &info) != 0 ||
                static_cast<std::uint64_t>(info.st_size) != stamp->second.first ||
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec !=
                    stamp->second.second)
                throw std::runtime_error("the file changed since its points were read");
            CheckedLasPath(path);
            LAS::File file(path, LAS::OpenUpdate);
            int count = 0;
            for (std::uint64_t index : entry.second) {
                // The class is taken from the file, and points of classes that are hidden or have
                // no series are left as they are, so the user changes what the plot shows.
                const std::int32_t current = file[index].GetClassification();
                const auto series = seriesByClass.find(current);
                if (series == seriesByClass.end() || !series->second->Visible)
                    continue;
                file.SetClassification(index, static_cast<std::uint8_t>(code));
                ++count;
            }
            // A file in which no point was set is not written.
            if (count != 0 && file.IsModified()) {
                file.Save(LAS::SaveKeepHeader);
                changed.push_back(entry.first);
                Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, source, 1880,
                                            "Reclassified %d points out of %d, File: %s", count,
                                            static_cast<int>(entry.second.size()), path);
            }
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, source, __LINE__,
                                        "Reclassification of %s failed: %s", path, std::string(e.what()));
        }
    }
    if (changed.empty())
        return;
    // Saving has changed these files, so their stamps no longer hold and are dropped, together
    // with the caches, before UpdateData reads again.
    for (const auto& las : changed)
        readFiles.erase(las->GetFilePath());
    cachedBox = Box3::Empty();
    cachedPaths.clear();
    pointsByClass.clear();
    UpdateData(true);
    // Called after the refresh, with just the files that were saved.
    if (onReclassified)
        onReclassified(changed);
}

// Measures the path in the current section. Visible points become a height grid, plane fits give a
// normal and an error per cell, and cells with a small error around the centre column count as
// path. From them come widths, slopes and steps for the features list and the pictures for the
// image view.
void CrossSectionControllerImpl::AnalyzeSection() {
    const auto vertices = CurrentVertices();
    if (!vertices || !window || !window->featuresWindow || !window->imageView)
        return;
    const SectionSegment segment{*vertices->first, *vertices->second};
    const std::vector<ProjectedSectionPoint> slab = CollectSectionPoints(segment);
    if (slab.empty())
        return;
    // Points into slab, which has to stay unchanged while this list is in use.
    std::vector<const ProjectedSectionPoint*> visible;
    Box2 bounds = Box2::Empty();
    for (const ProjectedSectionPoint& point : slab) {
        const auto series = seriesByClass.find(point.classCode);
        if (series == seriesByClass.end() || !series->second->Visible)
            continue;
        visible.push_back(&point);
        bounds.Extend({point.x, point.y});
    }
    if (visible.empty())
        return;
    constexpr double Cell = 0.5;
    constexpr double Threshold = 0.1;
    // The added 1.0 gives two spare cells: an extent of 10 makes 11 / 0.5 = 22 columns, and a
    // single point still gets a grid of 2 by 2.
    const auto columns = static_cast<std::int64_t>(std::fabs((bounds.max.x - bounds.min.x + 1.0) / Cell));
    const auto rows = static_cast<std::int64_t>(std::fabs((bounds.max.y - bounds.min.y + 1.0) / Cell));
    if (columns <= 0 || rows <= 0)
        return;
    // Tested in 64 bits before the sizes are narrowed to 32 bits and the grids are allocated.
    if (columns * rows > MaxAnalysisCells) {
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                    "ZR::UI::Components::Graphics::impl::CrossSectionControllerImpl::AnalyzeSection",
                                    __FILE__, __LINE__,
                                    "The path analysis skips a grid of %lld cells, more than MaxAnalysisCells (%lld)",
                                    static_cast<long long>(columns * rows), static_cast<long long>(MaxAnalysisCells));
        return;
    }
    using ZR::Extensions::CVGrid;
    const auto width = static_cast<std::int32_t>(columns), height = static_cast<std::int32_t>(rows);
    CVGrid heights(width, height, {bounds.min, {bounds.min.x + width * Cell, bounds.min.y + height * Cell}},
                   {Cell, Cell, 1.0});
    for (const ProjectedSectionPoint* point : visible) {
        // An offset of 3.7 falls in column 7. Where several points share a cell, the last one in
        // the slab's order gives the height.
        const auto column = static_cast<std::int64_t>((point->x - bounds.min.x) / Cell);
        const auto row = static_cast<std::int64_t>((point->y - bounds.min.y) / Cell);
        if (column >= 0 && column < width && row >= 0 && row < height)
            heights.At(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)) = point->z;
    }
    // Comes before the plane fits and the step heights, as both work on the closed grid.
    heights.ClosingByReconstruction();
    // The lengths 1.5 and 1.0 are passed as cell counts, 3 and 2, and follow Cell if it changes.
    auto [normals, constants, errors] =
        heights.LofsNormals(static_cast<std::int32_t>(1.5 / Cell), static_cast<std::int32_t>(1.0 / Cell));
    const ZR::Extensions::GridStatistics errorStatistics = errors.GetStatistics2();

    const std::int32_t centre = width / 2;
    CVGrid widthMask = heights.ZeroLike(), centreMask = heights.ZeroLike();
    std::vector<double> widths, slopes, steps;
    // The start value is an empty run, with left above right, so the loops over a row without path
    // do nothing.
    std::vector<std::pair<std::int32_t, std::int32_t>> runs(static_cast<std::size_t>(height), {-1, -2});
    for (std::int32_t r = 0; r < height; ++r) {
        // Set before the error test, so the centre line is complete even where a row has no run.
        centreMask.At(centre, r) = 1.0;
        // A row whose centre cell is too uneven adds no width and no slope.
        if (errors.At(centre, r) > Threshold)
            continue;
        std::int32_t left = centre, right = centre;
        // The run grows outwards until a cell exceeds the threshold or the grid ends. Columns 8 to
        // 14 give a width of 6 x 0.5 = 3 m, measured between cell centres.
        while (left > 0 && errors.At(left - 1, r) <= Threshold)
            --left;
        while (right + 1 < width && errors.At(right + 1, r) <= Threshold)
            ++right;
        runs[static_cast<std::size_t>(r)] = {left, right};
        widths.push_back((right - left) * Cell);
        for (std::int32_t c = left; c <= right; ++c)
            widthMask.At(c, r) = 1.0;
        // The slope of the centre cell: the angle of its normal from the vertical.
        const cv::Vec3d n = normals.matrix.at<cv::Vec3d>(r, centre);
        // A normal of (0, 1, 1) gives acos(0.707), which is 45 degrees. The clamp stops rounding
        // from pushing the quotient past 1, where acos yields NaN, and a zero normal adds no
        // slope.
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0)
            slopes.push_back(std::acos(std::clamp(n[2] / length, -1.0, 1.0)) * 180.0 / 3.14159265358979);
    }
    // One value per row: the mean height change from its run to the same columns in the next row.
    // The last row has no next one. Changes of 0.1, 0.2 and 0.3 give 0.2.
    for (std::int32_t r = 0; r + 1 < height; ++r) {
        const auto [left, right] = runs[static_cast<std::size_t>(r)];
        double sum = 0.0;
        int count = 0;
        for (std::int32_t c = left; c <= right; ++c)
            if (widthMask.At(c, r) == 1.0 && errors.At(c, r) <= Threshold) {
                sum += std::fabs(heights.At(c, r + 1) - heights.At(c, r));
                ++count;
            }
        if (count > 0)
            steps.push_back(sum / count);
    }
    // Errors of the whole grid, not just of the path cells.
    std::vector<double> errorValues;
    errorValues.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            errorValues.push_back(errors.At(c, r));

    auto& features = *window->featuresWindow;
    // Remembered by name before Clear empties the list, then looked up again, since row numbers
    // may differ afterwards. A name that is no longer found is skipped.
    const std::vector<std::string> selected = features.GetSelectedAttributeNames();
    features.Clear();
    features.AddNumericAttribute("Width", "m", widths, 0.0, 20.0, 21, 2);
    features.AddNumericAttribute("Slope", "°", slopes, 0.0, 45.0, 46, 2);
    features.AddNumericAttribute("Height Difference", "m", steps, 0.0, 3.0, 61, 2);
    features.AddNumericAttribute("Lofs Errors", "", errorValues, 0.0, 1.0, 21, 2);
    features.GetListView()->ClearSelection();
    for (const std::string& name : selected)
        if (const int row = features.GetRowOf(name); row >= 0)
            features.GetListView()->SelectItem(row, true);

    auto& images = *window->imageView;
    // The pictures are added in the same order on each run, so the old index shows the same kind
    // of picture with new data.
    const std::int32_t shown = images.GetCurrentIndex();
    images.images.clear();
    images.names.clear();
    // Scales a copy for display: components from -1 to 1 become 0 to 1, so 0 turns into 0.5.
    CVGrid shownNormals = normals.Clone();
    shownNormals.matrix = shownNormals.matrix * 0.5 + cv::Scalar(0.5, 0.5, 0.5);
    // Three channels per cell from the error: below the reference, and otherwise.
    auto mask = [&](double reference) {
        CVGrid out = heights.ZeroLike(CVGrid::Vec3d);
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c) {
                // With a reference of 0.1, an error of 0.05 gives (0.2, 0.95, 0.05) and one of 0.4
                // gives (0.4, 0.1, 0.2). An error equal to the reference counts as not below it.
                const double e = errors.At(c, r);
                out.matrix.at<cv::Vec3d>(r, c) = e < reference ? cv::Vec3d(0.2, 1.0 - e, e) : cv::Vec3d(e, 0.1, 0.2);
            }
        return out;
    };
    CVGrid distances;
    widthMask.TransformDistances(distances, centreMask);
    images.AddImage("Heights", heights, true);
    images.AddImage("LoFS Constants", constants, true);
    images.AddImage("LoFS Normals", shownNormals, false);
    images.AddImage("LoFS Errors (RMSD)", errors, true);
    // Against the errors' mean (as written the error was compared with itself).
    images.AddImage("Error mean mask", mask(errorStatistics.mean), false);
    images.AddImage("Error median mask", mask(errorStatistics.median), false);
    images.AddImage("Width mask", widthMask, false);
    images.AddImage("Width distance transform", distances, true);
    images.SetCurrentIndex(shown);
    images.ShowImage(shown);
}

} // namespace impl

} // namespace ZR::UI::Components::Graphics
