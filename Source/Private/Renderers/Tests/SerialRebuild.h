/*
 * Turns the shapes of a layer into drawable parts and writes those parts out as vertex and index
 * arrays, in two stages. BuildLayerGeometry copies the shapes in view under the layer's lock, then
 * scales, thins or snaps, clips and triangulates the copies. It appends parts and partStyles in
 * step, and the styles point into styleRecords, which must outlive them and not be reallocated
 * meanwhile. Object then writes bands, arrows, markers and fill from such parts. SetPoints has to
 * run before SetLineIndices, because the index writers rely on the counts and the part order that
 * the vertex writers left in the members.
 */
#pragma once

// The serial rebuild the pool's rebuild replaced, kept as it stood, so that tests can compare
// the two on the same layers: the layer geometry build and the vertex and index writers of
// the line and polygon objects.
#include <ZR/Renderers/Shape/LayerGeometry.h>
#include <ZR/Renderers/Shape/LayerObjectLine.h>

#include <Geometry/ClipRings.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZrTesting::SerialRebuild {

using namespace ZR::Renderers;
using ZR::Renderers::Shape::IsDrawn;
using ZR::Renderers::Shape::MaxLayerVertices;
using ZR::Renderers::Shape::ToVertexColour;
using ZR::Renderers::Shape::Vertex;
using ZR::Spatial::Shape::PointFlags;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::Structures::_STYLE;
using ZR::Structures::_SYMBOL;
using Point = Geometry::Point3<double>;

namespace detail {

// Positions of the marks within a point's flags. The vertex writers further down index the same
// bytes under the names Hovered, Selected, Visible and Marked, so the two sets must stay equal.
constexpr std::size_t HoveredByte = 1;
constexpr std::size_t SelectedByte = 2;
constexpr std::size_t VisibleByte = 3;
constexpr std::size_t MarkedByte = 4;

// What the build knows of each part besides the part itself.
struct WorkingRecord {
    std::int32_t index = 0; // the shape's place in drawing order, or a composed polygon's number
    std::uint8_t visible = 0;
    bool allSelected = false;
    bool allHovered = false;
    bool allMarked = false;
    // True when some but not all points carry a mark. Such a part keeps its own points, since
    // thinning or clipping would lose the marks of single points.
    bool mixed = false;
    bool clipped = false; // made by clipping: its holes follow it with the same number
};

// Reads the record it is given and does not fall back to the layer's symbol, unlike SymbolPicker.
inline bool FillDrawn(const _STYLE* style) {
    const auto& fill = style->Symbols[_STYLE::Fill];
    return fill.Enable && fill.Show;
}

// Counts the marks of a part and decides whether it is thinned.
inline void ClassifyPart(const ShapePart& part, WorkingRecord& record) {
    // Points beyond the end of a shorter flag list count as unmarked. With 5 points of which 2 are
    // selected, allSelected is false and mixed is true. With no points each count equals n, so the
    // three "all" fields are true and mixed is false.
    const std::size_t n = part.Points.size();
    std::size_t selected = 0, hovered = 0, marked = 0;
    const std::size_t flags = std::min(n, part.Flags.size());
    for (std::size_t i = 0; i < flags; ++i) {
        const PointFlags f = part.Flags[i];
        selected += f[SelectedByte] != 0;
        hovered += f[HoveredByte] != 0;
        marked += f[MarkedByte] != 0;
    }
    record.allSelected = selected == n;
    record.allHovered = hovered == n;
    record.allMarked = marked == n;
    auto partial = [n](std::size_t count) { return count != 0 && count != n; };
    record.mixed = partial(selected) || partial(hovered) || partial(marked);
}

using RingViews = std::vector<Geometry::PolygonView<Point>>;

// The view borrows the vector's storage, so the vector must outlive it and must not be resized
// while the view is in use.
inline Geometry::PolygonView<Point> ViewOf(const std::vector<Point>& points) {
    return {points.data(), static_cast<std::uint64_t>(points.size())};
}

} // namespace detail

using namespace detail;

// Keeps the first and last points and, between them, those at least the tolerance away from the
// last point kept, not from their neighbour. With tolerance 2 and x at 0, 1, 2.5, 3, 4 the result
// is 0, 2.5, 4: the 3 is dropped for lying 0.5 from 2.5, the 4 stays as the end point.
inline void ThinPart(ShapePart& part, double tolerance) {
    const std::size_t n = part.Points.size();
    // One point makes no line, so the part is emptied, but it stays in the list and the records
    // beside it keep their positions.
    if (n < 2) {
        part.Points.clear();
        part.Flags.clear();
        return;
    }
    // Squared once, so that the loop compares squared distances and needs no square root.
    const double limit = tolerance * tolerance;
    // Flags are filtered together with the points only when there is one per point; otherwise the
    // list is left as it came.
    const bool flagged = part.Flags.size() == n;
    std::vector<Point> points;
    points.reserve(n);
    ZR::Spatial::Shape::PointFlagList flags;
    auto keep = [&](std::size_t i) {
        points.push_back(part.Points[i]);
        if (flagged)
            flags.push_back(part.Flags[i]);
    };
    keep(0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Point& last = points.back();
        const double dx = part.Points[i].x - last.x;
        const double dy = part.Points[i].y - last.y;
        if (dx * dx + dy * dy >= limit)
            keep(i);
    }
    keep(n - 1);
    points.shrink_to_fit();
    part.Points = std::move(points);
    if (flagged)
        part.Flags = std::move(flags);
}

// A snapped ring without the nodes repeated at once; fewer than three nodes leave none.
inline void DropRepeatedNodes(ShapePart& part) {
    const std::size_t n = part.Points.size();
    const bool flagged = part.Flags.size() == n;
    std::vector<Point> points;
    ZR::Spatial::Shape::PointFlagList flags;
    for (std::size_t i = 0; i < n; ++i) {
        // Exact comparison is enough here, because nodes rounded to the same grid step went
        // through the same arithmetic and have identical values. Height is not compared, so of two
        // nodes that differ only in z the first one stays.
        if (!points.empty() && points.back().x == part.Points[i].x && points.back().y == part.Points[i].y)
            continue;
        points.push_back(part.Points[i]);
        if (flagged)
            flags.push_back(part.Flags[i]);
    }
    // A closed ring repeats its first node, so a triangle has four entries. A, A, B, C, A shrinks
    // to A, B, C, A and is kept, while A, B, B, A shrinks to A, B, A and is emptied.
    if (points.size() < 4) {
        points.clear();
        flags.clear();
    }
    points.shrink_to_fit();
    part.Points = std::move(points);
    if (flagged)
        part.Flags = std::move(flags);
}

// Returns false when the layer cannot be locked or is not visible, and the three output lists are
// then untouched. The lock is held only while shapes and styles are copied; all the costly work
// after that uses the copies.
inline bool BuildLayerGeometry(const Core::Ptr<ShapeLayerImpl>& layerPtr,
                               const Core::Ptr<Georeference::WorldGeoreferencer>& georeferencer,
                               const Core::Ptr<GraphicsEngine::impl::Camera>& camera, int dpi, const Point& reference,
                               std::vector<ShapePart>& parts, std::vector<_STYLE*>& partStyles,
                               std::vector<_STYLE>& styleRecords) {
    ShapeLayerImpl& layer = *layerPtr;
    Georeference::WorldGeoreferencer::Box2 visible;
    georeferencer->GetViewExtent(visible);
    if (!layer.TryLock())
        return false;

    std::vector<ShapePart> local;
    std::vector<_STYLE*> localStyles;
    std::vector<WorkingRecord> records;
    std::int32_t geometryType = 0;
    // Anything thrown while shapes are read must still release the lock, hence the catch that
    // unlocks and rethrows.
    try {
        if (!layer.IsVisible()) {
            layer.Unlock();
            return false;
        }
        geometryType = layer.GetBaseGeometryType();
        std::vector<ShapeObjectImpl*> shapes;
        layer.GetShapesInBoundingBox(visible, shapes, false);

        // The position is looked up once per shape and sorted with it, rather than asked for again
        // in each comparison. A shape without an owner gets -1 and so comes before those at
        // position zero or later.
        std::vector<std::pair<std::int64_t, ShapeObjectImpl*>> keyed;
        keyed.reserve(shapes.size());
        for (ShapeObjectImpl* shape : shapes) {
            ShapeLayerImpl* owner = shape->GetLayer();
            keyed.emplace_back(owner != nullptr ? owner->PositionOf(shape) : -1, shape);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        // Reserved for every shape first, so the part styles keep pointing at their records.
        const std::size_t firstRecord = styleRecords.size();
        styleRecords.reserve(firstRecord + keyed.size());
        for (const auto& [key, shape] : keyed) {
            // A shape without a style record of its own gets a copy of the layer's, so there is
            // exactly one record per shape, and firstRecord + n finds the record of shape n.
            const _STYLE* own = shape->Style ? shape->Style->GetStyleRecord() : nullptr;
            styleRecords.push_back(own != nullptr ? *own : *layer.GetStyleRecord());
        }
        for (std::size_t n = 0; n < keyed.size(); ++n) {
            const ShapeObjectImpl* shape = keyed[n].second;
            for (const ShapePart& part : shape->Parts) {
                WorkingRecord record;
                // Parts of one shape share this number and lie next to each other, which is what
                // lets the polygon pass gather them into one run.
                record.index = static_cast<std::int32_t>(n);
                record.visible = shape->Visible ? 1 : 0;
                records.push_back(record);
                local.push_back(part);
                localStyles.push_back(&styleRecords[firstRecord + n]);
            }
        }
    } catch (...) {
        layer.Unlock();
        throw;
    }
    layer.Unlock();

    const Point& origin = georeferencer->GetOrigin();
    const Point& scale = georeferencer->GetScale();
    // The tolerance depends on the resolution and the camera height, and the polygon grid is
    // derived from it, so both kinds of simplification follow the zoom.
    const double tolerance = ZR::Renderers::Shape::ThinningTolerance(dpi, camera->GetPosition().z);
    const double grid = ZR::Renderers::Shape::PolygonSnapGrid(tolerance);
    for (std::size_t i = 0; i < local.size(); ++i) {
        ShapePart& part = local[i];
        // Only types 2 and 3 are classified. Parts of other types keep a default record and are
        // merely moved into scene coordinates.
        if (geometryType == 2 || geometryType == 3)
            ClassifyPart(part, records[i]);
        // Polygon rings snap on the scene's grid before they move by the reference.
        const bool snapped = geometryType == 3 && !records[i].mixed;
        for (Point& p : part.Points) {
            // Origin and scale bring the point into scene coordinates, the space in which
            // tolerance and grid are measured. The reference is subtracted last.
            p = {(p.x - origin.x) / scale.x, (p.y - origin.y) / scale.y, (p.z - origin.z) / scale.z};
            // With a grid of 0.5, an x of 3.3 gives round(6.6) * 0.5 = 3.5. A grid of zero would
            // divide by zero, so it switches the rounding off. Because the reference is not yet
            // subtracted, the same node snaps to the same place whatever the reference is.
            if (snapped && grid > 0.0)
                p = {std::round(p.x / grid) * grid, std::round(p.y / grid) * grid, p.z};
            p = {p.x - reference.x, p.y - reference.y, p.z - reference.z};
        }
        // This has to follow the loop above, since repeated nodes appear only once rounding has
        // merged them. Mixed parts go through neither branch and keep all their points.
        if (snapped)
            DropRepeatedNodes(part);
        else if (geometryType == 2 && !records[i].mixed)
            ThinPart(part, tolerance);
    }

    // Points and lines are finished here. The parts are moved out, and each style pointer goes in
    // at the matching position.
    if (geometryType != 3) {
        parts.insert(parts.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
        partStyles.insert(partStyles.end(), localStyles.begin(), localStyles.end());
        return true;
    }

    // Polygons: clip each shape's rings to the view.
    Georeference::WorldGeoreferencer::Box2 scene;
    // The view is asked for again in scene coordinates, because the extent used to find the shapes
    // was compared with untransformed ones.
    georeferencer->GetSceneViewExtent(scene);
    // A closed ring of five nodes, the first repeated at the end. It is shifted by the reference
    // like the parts, so that both lie in the same space; its height is scene height zero after
    // that shift.
    const std::vector<Geometry::RingPoints> rectangle{
        {{scene.min.x - reference.x, scene.min.y - reference.y, -reference.z},
         {scene.min.x - reference.x, scene.max.y - reference.y, -reference.z},
         {scene.max.x - reference.x, scene.max.y - reference.y, -reference.z},
         {scene.max.x - reference.x, scene.min.y - reference.y, -reference.z},
         {scene.min.x - reference.x, scene.min.y - reference.y, -reference.z}}};
    // Each shape whose fill is drawn is clipped, composed and triangulated on its own, so
    // the shapes are worked on the shared pool; the parts are then put in order.
    struct ClippedPart {
        ShapePart part;
        std::int32_t polygon = 0; // the composed polygon's number within its shape
    };
    // A half-open range of local parts. With clip false it stands for one part passed through
    // unchanged; with clip true it is a shape's run, and out receives the rings made from it.
    struct Segment {
        std::size_t first = 0, end = 0;
        bool clip = false;
        std::vector<ClippedPart> out;
    };
    // If shape 0 is filled with two parts and shape 1 is unfilled with one, the segments are {0,
    // 2, clip} and {2, 3, no clip}. The ranges do not overlap and together cover the whole of
    // local in drawing order.
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < local.size();) {
        if (!FillDrawn(localStyles[i]) || records[i].mixed) {
            segments.push_back({i, i + 1, false, {}});
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < local.size() && records[end].index == records[i].index)
            ++end;
        segments.push_back({i, end, true, {}});
        i = end;
    }
    // Runs on several threads without a lock: a call writes to its own segment and to the local
    // parts in that segment's range, and everything else it shares is read only.
    auto clipShape = [&](std::size_t s) {
        Segment& segment = segments[s];
        if (!segment.clip)
            return;
        const std::size_t i = segment.first;
        std::vector<Geometry::RingPoints> holes, outers;
        // The points are moved out, so local[k] has no usable points afterwards. The merge below
        // therefore takes nothing but the style and the record of a clipped segment from its first
        // part.
        for (std::size_t k = i; k < segment.end; ++k)
            (local[k].Hole == 1 ? holes : outers).push_back(std::move(local[k].Points));
        const std::vector<Geometry::RingPoints> clipped = Geometry::ClipRings(holes, outers, rectangle, {});
        // Nothing of the shape lies in view. The segment's out stays empty and the merge adds no
        // part for it.
        if (clipped.empty())
            return;
        // These views look into clipped, which must stay alive and unchanged until the polygons
        // have been copied out.
        RingViews views;
        views.reserve(clipped.size());
        for (const Geometry::RingPoints& ring : clipped)
            views.push_back(ViewOf(ring));
        const WorkingRecord& first = records[i];
        // Clipping creates points that have no flags of their own, so one set, taken from the
        // shape's first part, is given to them all. The order is no-marker, hovered, selected,
        // visible, marked; the first and last are zero.
        const PointFlags flags{0, static_cast<std::uint8_t>(first.allHovered ? 1 : 0),
                               static_cast<std::uint8_t>(first.allSelected ? 1 : 0),
                               static_cast<std::uint8_t>(first.visible == 1 ? 1 : 0), 0};
        std::int32_t polygonNumber = 0;
        std::vector<std::int32_t> indices;
        // Copies the ring, because the views refer to storage that ends with this call.
        auto append = [&](const Geometry::PolygonView<Point>& ring, std::int32_t hole) {
            ClippedPart& added = segment.out.emplace_back();
            added.part.Points.assign(ring.begin(), ring.end());
            added.part.Flags.assign(added.part.Points.size(), flags);
            added.part.Hole = hole;
            added.polygon = polygonNumber;
        };
        for (const auto& polygon : Geometry::GetComposedPolygons(views, true)) {
            const std::size_t outer = segment.out.size();
            // The outer ring goes in first and its holes directly after it. The index writer
            // counts on this order when it adds triangle indices to the outer ring's first vertex.
            append(polygon.outer, 0);
            for (const auto& hole : polygon.holes)
                append(hole, 1);
            // Triangulated here as the ordered pass below would: the outer ring with its holes.
            RingViews holeViews;
            // The views are made only after the last append for this polygon, since a growing out
            // may relocate the parts they look into.
            holeViews.reserve(segment.out.size() - outer - 1);
            for (std::size_t k = outer + 1; k < segment.out.size(); ++k)
                holeViews.push_back(ViewOf(segment.out[k].part.Points));
            indices.clear();
            Geometry::Earcut(indices, ViewOf(segment.out[outer].part.Points), holeViews);
            // The outer ring carries the triangles for its holes as well. Setting Counter to its
            // own point count is the sign by which PolygonSetLineIndices recognises a triangulated
            // ring; without triangles both fields keep their defaults.
            if (!indices.empty()) {
                ShapePart& part = segment.out[outer].part;
                part.Indexes.assign(indices.data(), indices.size());
                part.Counter = static_cast<std::int32_t>(part.Points.size());
            }
            ++polygonNumber;
        }
    };
    Platform::Threading::ParallelFor(segments.size(), Platform::Threading::SharedThreadPoolSize() + 1, clipShape);

    // Runs parallel to the parts added by this call: the record of parts[i] is outRecords[i -
    // firstPart].
    std::vector<WorkingRecord> outRecords;
    const std::size_t firstPart = parts.size();
    std::int32_t polygonCounter = 0;
    // Merging in segment order makes the result independent of which thread finished first.
    for (Segment& segment : segments) {
        if (!segment.clip) {
            parts.push_back(std::move(local[segment.first]));
            partStyles.push_back(localStyles[segment.first]);
            outRecords.push_back(records[segment.first]);
            continue;
        }
        // Turns polygon numbers local to a shape into numbers that run through the whole layer. If
        // the counter stands at 4 and the rings have numbers 0, 0, 1, they get 4, 4, 5 and the
        // next shape starts at 6. An empty segment leaves the counter alone.
        std::int32_t last = -1;
        for (ClippedPart& clipped : segment.out) {
            if (clipped.polygon != last && last >= 0)
                ++polygonCounter;
            last = clipped.polygon;
            parts.push_back(std::move(clipped.part));
            partStyles.push_back(localStyles[segment.first]);
            WorkingRecord record;
            record.index = polygonCounter;
            record.visible = records[segment.first].visible;
            record.clipped = true;
            outRecords.push_back(record);
        }
        if (last >= 0)
            ++polygonCounter;
    }

    // Triangulation of every filled outer ring with the holes that follow it.
    std::vector<std::int32_t> indices;
    for (std::size_t i = firstPart; i < parts.size();) {
        const std::size_t r = i - firstPart;
        // Clipped rings already have their triangles, so what remains for this pass are filled
        // parts that were passed through because their marks are mixed.
        if (!FillDrawn(partStyles[i]) || outRecords[r].clipped) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // Both the number and the clipped flag must agree. Unclipped parts carry shape numbers and
        // clipped ones polygon numbers, so equal numbers alone could join a ring to a hole of
        // something else.
        while (end < parts.size() && parts[end].Hole == 1 && outRecords[end - firstPart].index == outRecords[r].index &&
               outRecords[end - firstPart].clipped == outRecords[r].clipped)
            ++end;
        RingViews holes;
        for (std::size_t k = i + 1; k < end; ++k)
            holes.push_back(ViewOf(parts[k].Points));
        indices.clear();
        Geometry::Earcut(indices, ViewOf(parts[i].Points), holes);
        if (!indices.empty()) {
            ShapePart& part = parts[i];
            part.Indexes.assign(indices.data(), indices.size());
            part.Counter = static_cast<std::int32_t>(part.Points.size());
        }
        // Continues after the holes just used, so that they are not triangulated as rings
        // themselves.
        i = end;
    }
    return true;
}

namespace detail {

constexpr int ArrowStyle = _STYLE::LineDirection;
constexpr int MarkedVertexStyle = 8;
constexpr std::uint32_t Opaque = 0xFF000000u;
constexpr std::uint32_t MaxLineIndices = 3071999;

constexpr std::size_t NoMarker = 0, Hovered = 1, Selected = 2, Visible = 3, Marked = 4;

// Clears the top byte and keeps the rest: 0xFF336699 becomes 0x00336699. A vertex coloured this
// way has zero alpha until Opaque or a fill alpha is added.
inline std::uint32_t WithoutAlpha(std::uint32_t colour) { return colour & 0x00FFFFFFu; }

// Narrows to float only here. The subtraction of the reference was done in double beforehand,
// which keeps the numbers small enough for float to hold their detail.
inline Vertex At(const Geometry::Point3<double>& p, std::uint32_t colour) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), colour};
}
inline Vertex At(double x, double y, double z, std::uint32_t colour) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), colour};
}

// Chooses symbol by symbol, so a part may use its own outline with the layer's fill. It returns a
// reference into one of the two records and not a copy; PolygonSetPoints compares addresses to
// learn which was chosen.
struct SymbolPicker {
    const _STYLE& layer;
    const _STYLE* own;
    const _SYMBOL& operator()(int k) const {
        return own != nullptr && own->Symbols[k].Enable ? own->Symbols[k] : layer.Symbols[k];
    }
};

// The band's angle is the segment's atan plus this constant (a little more than pi/2), the
// arrow's gamma its atan2 less the other (a little less than pi/2). Their differences from
// pi/2 let both be written with the segment's unit direction instead of trigonometry.
constexpr double BandTurn = 1.5707985162734985;
constexpr double ArrowTurn = 1.570796326794895;
constexpr double HalfPi = 1.5707963267948966;
// The excess over pi/2 is about 2.19e-6 and the shortfall about 1.6e-15, so the cosines are
// practically 1 and the sines tiny corrections. They are computed once and reused for every
// segment.
inline const double BandExcessCos = std::cos(BandTurn - HalfPi), BandExcessSin = std::sin(BandTurn - HalfPi);
inline const double ArrowShortfallCos = std::cos(HalfPi - ArrowTurn), ArrowShortfallSin = std::sin(HalfPi - ArrowTurn);

// A segment's band offset (unit, before sigma x h x z) and the arrow's two directions, as
// cos/sin of alpha = atan(dy/dx) + BandTurn, beta = atan2(dy, dx) and gamma = beta - ArrowTurn.
struct SegmentTurns {
    double bandCos = 0.0, bandSin = 0.0;
    double betaCos = 1.0, betaSin = 0.0;
    double gammaCos = 0.0, gammaSin = -1.0;
};

// For dx = 3, dy = 4 the direction is (0.6, 0.8), the band turn about (-0.8, 0.6) and the arrow's
// gamma about (0.8, -0.6): the two perpendiculars of the segment.
inline SegmentTurns TurnsOf(double dx, double dy) {
    SegmentTurns turns;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Outside this range the squares may have overflowed or vanished, and the length cannot be
    // divided by. A NaN fails the comparison too and takes the fallback.
    if (length > 1e-150 && length < 1e150) {
        const double c = dx / length, s = dy / length;
        // atan(dy/dx) lies in [-pi/2, pi/2]: its cosine is |c|, its sine s with the sign of dx.
        const double thetaCos = std::fabs(c), thetaSin = std::signbit(dx) ? -s : s;
        // cos(theta + pi/2 + e) = -sin(theta + e), sin(theta + pi/2 + e) = cos(theta + e).
        turns.bandCos = -(thetaSin * BandExcessCos + thetaCos * BandExcessSin);
        turns.bandSin = thetaCos * BandExcessCos - thetaSin * BandExcessSin;
        turns.betaCos = c;
        turns.betaSin = s;
        // gamma = beta - pi/2 + f: cos(gamma) = sin(beta + f), sin(gamma) = -cos(beta + f).
        turns.gammaCos = s * ArrowShortfallCos + c * ArrowShortfallSin;
        turns.gammaSin = -(c * ArrowShortfallCos - s * ArrowShortfallSin);
        return turns;
    }
    // Tiny, huge or empty segments keep the written trigonometry.
    if (dx != 0.0 || dy != 0.0) {
        // Reached only when the segment has some extent, as 0/0 would give NaN. A vertical segment
        // divides to an infinity, which atan maps to plus or minus pi/2. For an empty segment the
        // band turn stays (0, 0).
        const double alpha = std::atan(dy / dx) + BandTurn;
        turns.bandCos = std::cos(alpha);
        turns.bandSin = std::sin(alpha);
    }
    const double beta = std::atan2(dy, dx), gamma = beta - ArrowTurn;
    turns.betaCos = std::cos(beta);
    turns.betaSin = std::sin(beta);
    turns.gammaCos = std::cos(gamma);
    turns.gammaSin = std::sin(gamma);
    return turns;
}

// The sum is kept in 64 bits and capped before it is narrowed, so a huge total cannot wrap to a
// small count.
inline std::uint32_t Clamped(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, MaxLayerVertices));
}

} // namespace detail

// A polygon object (or, with Polygon false, a line object) writing its arrays as before.
template <bool Polygon>
class Object : public Shape::LayerObjectPolygon {
public:
    // LayerObjectLine is a virtual base, so this most derived class has to construct it itself;
    // the call made by LayerObjectPolygon's constructor is ignored.
    Object(ShapeLayerImpl* layer, const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
           const Core::Ptr<GraphicsEngine::impl::Camera>& camera)
        : Shape::LayerObjectLine(layer, device, camera), Shape::LayerObjectPolygon(layer, device, camera) {}

    void SetPoints(const Parts& parts, const PartStyles& partStyles) override {
        if (Polygon)
            PolygonSetPoints(parts, partStyles);
        else
            LineSetPoints(parts, partStyles);
    }
    void SetLineIndices(const Parts& parts, const PartStyles& partStyles) override {
        if (Polygon)
            PolygonSetLineIndices(parts, partStyles);
        else
            LineSetLineIndices(parts, partStyles);
    }

private:
    void LineSetPoints(const Parts& parts, const PartStyles& partStyles) {
        std::uint64_t total = 0;
        for (const auto& part : parts)
            total += part.Points.size();
        // Room for the worst case: a part of n points gives at most n markers and n marked points,
        // 4(n - 1) band vertices and 3(n - 1) arrow vertices. A capacity member changes only when
        // the reserve call returns a nonzero value.
        const std::uint32_t c = Clamped(total);
        if (auto r = ReserveVertexArray(c, m_mainArray, m_mainCapacity))
            m_mainCapacity = r;
        if (auto r = ReserveVertexArray(4 * c, m_lineVertices, m_lineVertexCapacity))
            m_lineVertexCapacity = r;
        if (auto r = ReserveVertexArray(3 * c, m_arrowVertices, m_arrowVertexCapacity))
            m_arrowVertexCapacity = r;
        if (auto r = ReserveVertexArray(c, m_markedArray, m_markedCapacity))
            m_markedCapacity = r;
        // Band widths are multiplied by the camera height to follow the zoom. Without a camera the
        // factor is zero and the bands have no width.
        const double z = m_camera ? std::fabs(m_camera->GetPosition().z) : 0.0;
        const float d = static_cast<float>(m_dpi) / 96.0f;
        const _STYLE layerStyle = *m_layer->GetStyleRecord();
        std::uint32_t k = 0, markers = 0, arrows = 0, marked = 0;
        m_bandParts = 0;
        for (std::size_t index = 0; index < parts.size(); ++index) {
            const auto& part = parts[index];
            const SymbolPicker pick{layerStyle, index < partStyles.size() ? partStyles[index] : nullptr};
            const _SYMBOL &P = pick(_STYLE::Point), &L = pick(_STYLE::Outline), &R = pick(ArrowStyle),
                          &M = pick(MarkedVertexStyle);
            const std::size_t n = part.Points.size();
            if (k + n >= MaxLayerVertices)
                break;
            // Remembers how far the vertices reach, so that LineSetLineIndices stops at the same
            // part. Parts with fewer than two points are counted too, although they write nothing.
            m_bandParts = index + 1;
            if (n < 2)
                continue;
            // An outline size of 2 gives h = 0.002; at camera height 1000 the band extends 2 units
            // to either side of the segment.
            const double h = static_cast<double>(L.Size * 0.001f);
            const float r0 = R.Size * 6.0f * d;
            const std::uint32_t pointColour = WithoutAlpha(ToVertexColour(P.Color));
            const std::uint32_t lineColour = WithoutAlpha(ToVertexColour(L.Color));
            const std::uint32_t arrowColour = ToVertexColour(R.Color);
            const std::uint32_t markedColour = ToVertexColour(M.Color);
            // With Flag set the arrow grows with the camera height: size 2 at 96 dpi and height
            // 1000 gives 0.18 * 1000 = 180. Otherwise it has the fixed length 2 * 6 = 12.
            const double r = R.Flag ? static_cast<double>(R.Size * 0.09f * d) * z : static_cast<double>(r0);
            for (std::size_t j = 1; j < n; ++j) {
                const auto& p = part.Points[j - 1];
                const auto& q = part.Points[j];
                // Both ends are looked up by point index, so each part needs a flag entry for
                // every point.
                const auto fp = part.Flags[j - 1];
                const auto fq = part.Flags[j];
                std::uint32_t D = pointColour;
                std::uint32_t E = lineColour;
                // The segment takes its colours from its starting point. Hover is tested after
                // selection and therefore wins when both are set.
                if (fp[Selected] != 0) {
                    D = m_selectedColour;
                    E = m_selectedLineColour;
                }
                if (fp[Hovered] != 0)
                    D = E = m_hoverColour;
                if (fp[Visible] != 0 && fq[Visible] != 0)
                    D = WithoutAlpha(D) | Opaque;
                const std::uint32_t K = IsDrawn(P) ? D | Opaque : D;
                // If the outline is not drawn, a plain band keeps alpha zero, while a selected or
                // hovered one has whatever alpha the highlight colour brings.
                const std::uint32_t B = IsDrawn(L) ? E | Opaque : E;
                // The band: a quad of half-width h x z across the segment.
                const double ddx = q.x - p.x, ddy = q.y - p.y;
                const SegmentTurns turns = TurnsOf(ddx, ddy);
                double ox = 0.0, oy = 0.0;
                if (ddx != 0.0 || ddy != 0.0) {
                    // The turn comes from atan, which cannot tell a segment from its reverse. The
                    // sign only swaps which corner of each pair is written first; the rectangle
                    // covered is the same.
                    const double sigma = q.y < p.y ? -1.0 : 1.0;
                    ox = sigma * turns.bandCos * h * z;
                    oy = sigma * turns.bandSin * h * z;
                }
                // k is a multiple of four here, so the test means that a band was written before;
                // without it k - 2 would wrap around at the start.
                if (k > 2 && fp[Hovered] != 0)
                    m_lineVertices[k - 2].colour = m_lineVertices[k - 1].colour = B;
                // A segment of zero length has zero offsets but still writes four vertices. The
                // index writer assumes four per segment, and leaving them out would shift all the
                // bands after it.
                m_lineVertices[k++] = At(p.x + ox, p.y + oy, p.z, B);
                m_lineVertices[k++] = At(p.x - ox, p.y - oy, p.z, B);
                m_lineVertices[k++] = At(q.x + ox, q.y + oy, q.z, B);
                m_lineVertices[k++] = At(q.x - ox, q.y - oy, q.z, B);
                // The arrow at q, pointing along the segment.
                m_arrowVertices[arrows++] = At(q.x + r * turns.gammaCos - r * turns.betaCos,
                                               q.y + r * turns.gammaSin - r * turns.betaSin, q.z, arrowColour);
                // The tip sits exactly on q and takes the marker colour K. From (0, 0) to (10, 0)
                // with r = 2, the corners before and after it are about (8, -2) and (8, 2).
                m_arrowVertices[arrows++] = At(q, K);
                m_arrowVertices[arrows++] = At(q.x - r * turns.gammaCos - r * turns.betaCos,
                                               q.y - r * turns.gammaSin - r * turns.betaSin, q.z, arrowColour);
                // Vertex markers; the last point follows the point before it.
                const std::uint32_t markerColour = fp[Visible] != 0 ? K | Opaque : K;
                if (fp[NoMarker] == 0) {
                    m_mainArray[markers++] = At(p, markerColour);
                    if (fp[Marked] != 0)
                        m_markedArray[marked++] = At(p, markedColour);
                    if (j == n - 1) {
                        m_mainArray[markers++] = At(q, markerColour);
                        if (fq[Marked] != 0)
                            m_markedArray[marked++] = At(q, markedColour);
                    }
                }
            }
        }
        m_lineVertexCount = k;
        m_mainCount = markers;
        m_arrowVertexCount = arrows;
        m_markedCount = marked;
    }

    void LineSetLineIndices(const Parts& parts, const PartStyles&) {
        if (auto r = ReserveIndexArray(m_lineVertexCount, m_lineIndices, m_lineIndexCapacity))
            m_lineIndexCapacity = r;
        if (auto r = ReserveIndexArray(m_arrowVertexCount, m_arrowIndices, m_arrowIndexCapacity))
            m_arrowIndexCapacity = r;
        // Mode 0 joins the three arrow vertices by two edges, 0-1 and 1-2, and mode 1 makes one
        // triangle of them. Any other value leaves the arrow index count at zero.
        const std::int32_t mode = m_layer->GetStyleRecord()->Symbols[ArrowStyle].Identifier;
        std::uint32_t f = 0, v = 0, i = 0, u = 0;
        const std::size_t taken = std::min(parts.size(), m_bandParts);
        for (std::size_t index = 0; index < taken; ++index) {
            const std::size_t n = parts[index].Points.size();
            // Six indices per point is slightly more than the 6(n - 1) needed, and a part is
            // written whole or not at all.
            if (f + 6 * n > MaxLineIndices)
                break;
            for (std::size_t j = 1; j < n; ++j) {
                // Two triangles, 0-1-3 and 3-2-0, over the corners in the order LineSetPoints
                // wrote them. A part of 3 points gives 12 indices and moves v on by 8.
                for (std::uint32_t offset : {0u, 1u, 3u, 3u, 2u, 0u})
                    m_lineIndices[f++] = v + offset;
                v += 4;
                if (mode == 0) {
                    if (i + 4 < m_arrowIndexCapacity) {
                        for (std::uint32_t offset : {0u, 1u, 1u, 2u})
                            m_arrowIndices[i++] = u + offset;
                    }
                    // Advances even when the arrow did not fit, so that u stays in step with the
                    // three vertices written per segment.
                    u += 3;
                } else if (mode == 1) {
                    if (i + 3 < m_arrowIndexCapacity) {
                        for (std::uint32_t offset : {0u, 1u, 2u})
                            m_arrowIndices[i++] = u + offset;
                    }
                    u += 3;
                }
            }
        }
        m_lineIndexCount = f;
        m_arrowIndexCount = i;
    }

    void PolygonSetPoints(const Parts& parts, const PartStyles& partStyles) {
        // Must come first: it reserves the main array and fills it with markers, which the loop
        // below then replaces by one fill vertex per point. The bands, arrows and marked points it
        // wrote remain.
        LineSetPoints(parts, partStyles);
        const _STYLE layerStyle = *m_layer->GetStyleRecord();
        std::uint32_t count = 0;
        for (std::size_t index = 0; index < parts.size(); ++index) {
            const auto& part = parts[index];
            const std::size_t n = part.Points.size();
            if (count + n >= MaxLayerVertices || count + n > m_mainCapacity)
                break;
            const SymbolPicker pick{layerStyle, index < partStyles.size() ? partStyles[index] : nullptr};
            const _SYMBOL &F = pick(_STYLE::Fill), &P = pick(_STYLE::Point);
            // The draw multiplies the vertex alpha by the layer's fill alpha: a part's own fill
            // keeps its own opacity through the vertex alpha (at most the layer's).
            std::uint32_t fillAlpha = Opaque;
            // Compares addresses: a different object means that the part's own fill was picked.
            // With the layer's fill the vertex stays fully opaque and the draw applies the alpha.
            if (&F != &layerStyle.Symbols[_STYLE::Fill]) {
                const float layerAlpha = layerStyle.Symbols[_STYLE::Fill].Color.a;
                // A layer alpha of 0.5 and an own alpha of 0.25 give a share of 0.5, which rounds
                // to 128 and so to 0x80 in the top byte. A layer alpha of zero would divide by
                // zero, so the share is then 1.
                const float share = layerAlpha > 0.0f ? std::clamp(F.Color.a / layerAlpha, 0.0f, 1.0f) : 1.0f;
                fillAlpha = static_cast<std::uint32_t>(std::lround(share * 255.0f)) << 24;
            }
            const std::uint32_t fillColour = ToVertexColour(F.Color), pointColour = ToVertexColour(P.Color);
            for (std::size_t i = 0; i < n; ++i) {
                const auto flags = part.Flags[i];
                std::uint32_t A = fillColour, B = pointColour;
                if (flags[Selected] != 0)
                    A = B = m_selectedColour;
                if (flags[Hovered] != 0)
                    A = B = m_hoverColour;
                // An invisible point gets zero alpha but is still written, because the triangle
                // indices count every point. For a visible one the fill decides first; if only the
                // point symbol is drawn, its colour is used fully opaque.
                if (flags[Visible] != 0) {
                    if (IsDrawn(F))
                        A = flags[Selected] != 0 || flags[Hovered] != 0 ? A | Opaque : WithoutAlpha(A) | fillAlpha;
                    else if (IsDrawn(P))
                        A = B | Opaque;
                    else
                        A = WithoutAlpha(A);
                } else {
                    A = WithoutAlpha(A);
                }
                m_mainArray[count++] = At(part.Points[i], A);
            }
        }
        m_mainCount = count;
    }

    void PolygonSetLineIndices(const Parts& parts, const PartStyles& partStyles) {
        LineSetLineIndices(parts, partStyles);
        if (auto r = ReserveIndexArray(m_mainCount, m_indexArray, m_indexCapacity))
            m_indexCapacity = r;
        std::uint32_t i = 0, v = 0, s = 0;
        for (const auto& part : parts) {
            const auto n = static_cast<std::uint32_t>(part.Points.size());
            // Outer rings without triangles have a different Counter and are passed over. Holes
            // qualify as well, though their triangles are normally held by the outer ring and
            // their own list adds nothing.
            if (part.Hole == 1 || part.Counter == static_cast<std::int32_t>(n)) {
                if (s + n >= MaxLayerVertices || i + part.Indexes.size() >= m_indexCapacity)
                    break;
                // No index may name a fill vertex that was not written.
                bool inside = true;
                // PolygonSetPoints may have stopped early at its limits. Stopping here as well is
                // enough, because the parts that follow start even further along the vertex array.
                for (std::int32_t index : part.Indexes)
                    inside = inside && index >= 0 && v + static_cast<std::uint32_t>(index) < m_mainCount;
                if (!inside)
                    break;
                // Indices count from the outer ring's first vertex. If that ring starts at v = 10
                // and has 5 points, index 2 becomes 12, and index 5 becomes 15, the first node of
                // its first hole.
                for (std::int32_t index : part.Indexes)
                    m_indexArray[i++] = v + static_cast<std::uint32_t>(index);
            }
            // Moves on for skipped parts too, since each of their points has a vertex in the main
            // array.
            v += n;
            s += n;
        }
        m_indexCount = i;
    }
};

} // namespace ZrTesting::SerialRebuild
