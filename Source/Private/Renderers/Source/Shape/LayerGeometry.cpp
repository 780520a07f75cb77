#include <ZR/Renderers/Shape/LayerGeometry.h>

#include <Geometry/ClipRings.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Algorithm/Earcut.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Platform/Threading/ParallelFor.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace ZR::Renderers::Shape {

namespace {

using ZR::Spatial::Shape::PointFlags;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;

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
    bool mixed = false;
    bool clipped = false; // made by clipping: its holes follow it with the same number
};

// True when two records hold the same bits in every field but the symbols' owners.
bool SameRecord(const _STYLE& a, const _STYLE& b) noexcept {
    if (a.Kind != b.Kind)
        return false;
    constexpr std::size_t Flag = offsetof(ZR::Structures::_SYMBOL, Flag);
    constexpr std::size_t Color = offsetof(ZR::Structures::_SYMBOL, Color);
    constexpr std::size_t MinZoom = offsetof(ZR::Structures::_SYMBOL, MinZoom);
    for (int k = 0; k < _STYLE::SymbolCount; ++k) {
        const auto* x = reinterpret_cast<const unsigned char*>(&a.Symbols[k]);
        const auto* y = reinterpret_cast<const unsigned char*>(&b.Symbols[k]);
        if (x[0] != y[0] || x[1] != y[1] || std::memcmp(x + Color, y + Color, Flag + 1 - Color) != 0 ||
            std::memcmp(x + MinZoom, y + MinZoom, sizeof(ZR::Structures::_SYMBOL) - MinZoom) != 0)
            return false;
    }
    return true;
}

bool FillDrawn(const _STYLE* style) {
    const auto& fill = style->Symbols[_STYLE::Fill];
    return fill.Enable && fill.Show;
}

// Counts the marks of a part and decides whether it is thinned.
void ClassifyPart(const ShapePart& part, WorkingRecord& record) {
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

Geometry::PolygonView<Point> ViewOf(const std::vector<Point>& points) {
    return {points.data(), static_cast<std::uint64_t>(points.size())};
}

// Writes the points and flags of source, each point through transform, thinned into out
// (which may be source): the first and last point and each point at least the tolerance
// (in x and y) from the last one kept.
template <class Transform>
void ThinPartFrom(const ShapePart& source, ShapePart& out, double tolerance, const Transform& transform) {
    const std::size_t n = source.Points.size();
    if (n < 2) {
        out.Points.clear();
        out.Flags.clear();
        return;
    }
    const double limit = tolerance * tolerance;
    const bool flagged = source.Flags.size() == n;
    // One shared record stays one: the kept points take it without a record each.
    const bool sharedFlags = flagged && source.Flags.IsShared();
    std::vector<Point> points;
    points.reserve(n);
    ZR::Spatial::Shape::PointFlagList flags;
    auto keep = [&](std::size_t i, const Point& p) {
        points.push_back(p);
        if (flagged && !sharedFlags)
            flags.push_back(source.Flags[i]);
    };
    keep(0, transform(source.Points[0]));
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Point p = transform(source.Points[i]);
        const Point& last = points.back();
        const double dx = p.x - last.x;
        const double dy = p.y - last.y;
        if (dx * dx + dy * dy >= limit)
            keep(i, p);
    }
    keep(n - 1, transform(source.Points[n - 1]));
    if (sharedFlags)
        flags.assign(points.size(), source.Flags.front());
    if (flagged)
        out.Flags = std::move(flags);
    else if (&out != &source)
        out.Flags = source.Flags;
    out.Points = std::move(points);
}

// Writes the points and flags of a polygon ring of source into out, each point through
// toScene and then onto the nearest node of a square grid anchored at the scene's origin,
// a node repeated at once kept once; shift then makes the points
// camera-relative. A border that two polygons share comes out the same in both, whichever
// way round and from wherever each ring runs, so that neighbours meet without a crack (a
// thinning that keeps points by their distance along each ring keeps different ones on the
// two sides). A ring that shrinks to fewer than three nodes keeps none.
template <class Transform>
void SnapRingFrom(const ShapePart& source, ShapePart& out, double grid, const Transform& toScene, const Point& shift) {
    const std::size_t n = source.Points.size();
    const bool flagged = source.Flags.size() == n;
    const bool sharedFlags = flagged && source.Flags.IsShared();
    std::vector<Point> points;
    points.reserve(n);
    ZR::Spatial::Shape::PointFlagList flags;
    for (std::size_t i = 0; i < n; ++i) {
        const Point p = toScene(source.Points[i]);
        const Point node = grid > 0.0 ? Point{std::round(p.x / grid) * grid - shift.x,
                                              std::round(p.y / grid) * grid - shift.y, p.z - shift.z}
                                      : Point{p.x - shift.x, p.y - shift.y, p.z - shift.z};
        if (!points.empty() && points.back().x == node.x && points.back().y == node.y)
            continue;
        points.push_back(node);
        if (flagged && !sharedFlags)
            flags.push_back(source.Flags[i]);
    }
    // A closed ring of three nodes or more: its first and last points are the same node.
    if (points.size() < 4) {
        points.clear();
        flags.clear();
    }
    if (sharedFlags)
        flags.assign(points.size(), source.Flags.front());
    if (flagged)
        out.Flags = std::move(flags);
    else
        out.Flags = source.Flags;
    out.Points = std::move(points);
}

} // namespace

// Polygon rings snap to a grid of about half a pixel at 96 DPI, where the thinning tolerance
// is 1.44 pixels: coarser grids fold more rings onto themselves, which the clipping and the
// triangulation of two neighbours resolve differently.
constexpr double SnapGridOfTolerance = 1.0 / 2.88;

double PolygonSnapGrid(double tolerance) noexcept {
    const double share = tolerance * SnapGridOfTolerance;
    if (!(share > 0.0) || !std::isfinite(share))
        return 0.0;
    return std::exp2(std::floor(std::log2(share)));
}

double ThinningTolerance(int dpi, double cameraZ) noexcept {
    const float scale = static_cast<float>(dpi) / 96.0f * 0.09f;
    return static_cast<double>(scale) * std::fabs(cameraZ) * 0.03125;
}

void ThinPart(ShapePart& part, double tolerance) {
    ThinPartFrom(part, part, tolerance, [](const Point& p) { return p; });
}

namespace {

// One build of a layer's geometry: the view, the parts read in scene units with their styles
// and records, and, for polygons, the segments clipped to the view.
struct LayerBuild {
    Georeference::WorldGeoreferencer::Box2 visible;
    Point origin, scale, reference;
    double tolerance = 0.0, grid = 0.0;
    unsigned threads = 1;
    std::int32_t geometryType = 0;
    // The visible shapes in drawing order, each with its place in the layer.
    std::vector<std::pair<std::int64_t, ShapeObjectImpl*>> keyed;
    // The style record of each shape and the index of its first part (one more at the end).
    std::vector<_STYLE*> shapeStyles;
    std::vector<std::size_t> firstPart;
    std::vector<ShapePart> local;
    std::vector<_STYLE*> localStyles;
    std::vector<WorkingRecord> records;

    Point ToScene(const Point& p) const {
        return Point{(p.x - origin.x) / scale.x - reference.x, (p.y - origin.y) / scale.y - reference.y,
                     (p.z - origin.z) / scale.z - reference.z};
    }
    Point ToOriginScene(const Point& p) const {
        return Point{(p.x - origin.x) / scale.x, (p.y - origin.y) / scale.y, (p.z - origin.z) / scale.z};
    }
};

// The shapes in the view, in drawing order (their places in the layer).
void OrderVisibleShapes(LayerBuild& build, ShapeLayerImpl& layer) {
    std::vector<ShapeObjectImpl*> shapes;
    layer.GetShapesInBoundingBox(build.visible, shapes, false);

    auto& keyed = build.keyed;
    keyed.reserve(shapes.size());
    for (ShapeObjectImpl* shape : shapes) {
        ShapeLayerImpl* owner = shape->GetLayer();
        keyed.emplace_back(owner != nullptr ? owner->PositionOf(shape) : -1, shape);
    }
    // Places are distinct: where they are dense they are put in order by slot, as the
    // sort would order them.
    const auto shapeCount = static_cast<std::size_t>(std::max(0, layer.GetShapeObjectCount()));
    bool ordered = false;
    if (!keyed.empty() && keyed.size() * 4 >= shapeCount) {
        std::vector<ShapeObjectImpl*> slots(shapeCount, nullptr);
        ordered = true;
        for (const auto& [key, shape] : keyed) {
            if (key < 0 || static_cast<std::size_t>(key) >= shapeCount || slots[key] != nullptr) {
                ordered = false;
                break;
            }
            slots[key] = shape;
        }
        if (ordered) {
            std::size_t n = 0;
            for (std::size_t key = 0; key < shapeCount; ++key)
                if (slots[key] != nullptr)
                    keyed[n++] = {static_cast<std::int64_t>(key), slots[key]};
        }
    }
    if (!ordered)
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// One record per run of shapes with the same style: a shape's style is copied unless it
// reads as the record before it, bit for bit. Reserved for every shape first, so the part
// styles keep pointing at their records.
void RecordStyleRuns(LayerBuild& build, ShapeLayerImpl& layer, std::vector<_STYLE>& styleRecords) {
    const auto& keyed = build.keyed;
    styleRecords.reserve(styleRecords.size() + keyed.size());
    const _STYLE* lastSource = nullptr;
    _STYLE* lastRecord = nullptr;
    build.shapeStyles.resize(keyed.size());
    build.firstPart.assign(keyed.size() + 1, 0);
    for (std::size_t n = 0; n < keyed.size(); ++n) {
        const ShapeObjectImpl* shape = keyed[n].second;
        const _STYLE* own = shape->Style ? shape->Style->GetStyleRecord() : nullptr;
        const _STYLE* source = own != nullptr ? own : layer.GetStyleRecord();
        if (lastRecord == nullptr || (source != lastSource && !SameRecord(*source, *lastRecord)))
            lastRecord = &styleRecords.emplace_back(*source);
        lastSource = source;
        build.shapeStyles[n] = lastRecord;
        build.firstPart[n + 1] = build.firstPart[n] + shape->Parts.size();
    }
}

// Each shape's parts are read under the lock straight into scene units, thinned where a line
// or polygon part carries no partial marks; the shapes on the pool.
void ReadShapes(LayerBuild& build) {
    const std::size_t total = build.firstPart.back();
    build.local.resize(total);
    build.localStyles.resize(total);
    build.records.resize(total);
    const bool thinned = build.geometryType == 2 || build.geometryType == 3;
    auto toScene = [&build](const Point& p) { return build.ToScene(p); };
    auto toOriginScene = [&build](const Point& p) { return build.ToOriginScene(p); };
    auto readShape = [&](std::size_t n) {
        const ShapeObjectImpl* shape = build.keyed[n].second;
        std::size_t at = build.firstPart[n];
        for (const ShapePart& source : shape->Parts) {
            WorkingRecord& record = build.records[at];
            record.index = static_cast<std::int32_t>(n);
            record.visible = shape->Visible ? 1 : 0;
            build.localStyles[at] = build.shapeStyles[n];
            ShapePart& part = build.local[at];
            part.Indexes = source.Indexes;
            part.Counter = source.Counter;
            part.Hole = source.Hole;
            if (thinned)
                ClassifyPart(source, record);
            if (thinned && !record.mixed && build.geometryType == 3)
                SnapRingFrom(source, part, build.grid, toOriginScene, build.reference);
            else if (thinned && !record.mixed)
                ThinPartFrom(source, part, build.tolerance, toScene);
            else {
                part.Flags = source.Flags;
                part.Points.resize(source.Points.size());
                std::transform(source.Points.begin(), source.Points.end(), part.Points.begin(), toScene);
            }
            ++at;
        }
    };
    Platform::Threading::ParallelFor(build.keyed.size(), build.threads, readShape);
}

// Reads the visible shapes of the layer under its lock; false when the lock is taken or the
// layer is hidden.
bool ReadLayer(LayerBuild& build, ShapeLayerImpl& layer, std::vector<_STYLE>& styleRecords, LayerSnapshot* snapshot) {
    if (!layer.TryLock())
        return false;
    try {
        if (!layer.IsVisible()) {
            layer.Unlock();
            return false;
        }
        build.geometryType = layer.GetBaseGeometryType();
        if (snapshot != nullptr) {
            snapshot->Style = *layer.GetStyleRecord();
            snapshot->ShapeCount = layer.GetShapeObjectCount();
            snapshot->BaseGeometryType = build.geometryType;
        }
        OrderVisibleShapes(build, layer);
        RecordStyleRuns(build, layer, styleRecords);
        ReadShapes(build);
    } catch (...) {
        layer.Unlock();
        throw;
    }
    layer.Unlock();
    return true;
}

// Each shape whose fill is drawn is clipped, composed and triangulated on its own, so the
// shapes are worked on the shared pool; the parts are then put in order.
struct ClippedPart {
    ShapePart part;
    std::int32_t polygon = 0; // the composed polygon's number within its shape
};
// A segment's clipped parts: most shapes give one, kept without a list of its own.
class ClippedParts {
public:
    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    ClippedPart& operator[](std::size_t k) { return k == 0 ? m_first : m_more[k - 1]; }
    ClippedPart& back() { return (*this)[m_count - 1]; }
    ClippedPart& emplace_back() {
        ++m_count;
        return m_count == 1 ? m_first : m_more.emplace_back();
    }

private:
    std::size_t m_count = 0;
    ClippedPart m_first;
    std::vector<ClippedPart> m_more;
};
struct Segment {
    std::size_t first = 0, end = 0;
    bool clip = false;
    ClippedParts out;
};

// The parts cut into segments: a shape's parts together where its fill is drawn and no part
// is mixed, else each part alone. wholeFills tells whether filled parts are left whole (they
// are triangulated after the put-back).
std::vector<Segment> CutSegments(const LayerBuild& build, bool& wholeFills) {
    std::vector<Segment> segments;
    segments.reserve(build.local.size());
    wholeFills = false;
    for (std::size_t i = 0; i < build.local.size();) {
        if (!FillDrawn(build.localStyles[i]) || build.records[i].mixed) {
            wholeFills = wholeFills || FillDrawn(build.localStyles[i]);
            segments.push_back({i, i + 1, false, {}});
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < build.local.size() && build.records[end].index == build.records[i].index)
            ++end;
        segments.push_back({i, end, true, {}});
        i = end;
    }
    return segments;
}

// Clips one segment's rings to the rectangle and composes and triangulates its polygons.
void ClipSegment(LayerBuild& build, Segment& segment, const std::vector<Geometry::RingPoints>& rectangle) {
    if (!segment.clip)
        return;
    // Working lists kept by each thread from shape to shape.
    thread_local std::vector<Geometry::RingPoints> holes, outers;
    thread_local RingViews views, holeViews;
    thread_local std::vector<std::int32_t> indices;
    const std::size_t i = segment.first;
    holes.clear();
    outers.clear();
    for (std::size_t k = i; k < segment.end; ++k)
        (build.local[k].Hole == 1 ? holes : outers).push_back(std::move(build.local[k].Points));
    std::vector<Geometry::RingPoints> clipped = Geometry::ClipRings(holes, outers, rectangle, {});
    holes.clear();
    outers.clear();
    if (clipped.empty())
        return;
    views.clear();
    for (const Geometry::RingPoints& ring : clipped)
        views.push_back(ViewOf(ring));
    const WorkingRecord& first = build.records[i];
    const PointFlags flags{0, static_cast<std::uint8_t>(first.allHovered ? 1 : 0),
                           static_cast<std::uint8_t>(first.allSelected ? 1 : 0),
                           static_cast<std::uint8_t>(first.visible == 1 ? 1 : 0), 0};
    std::int32_t polygonNumber = 0;
    auto append = [&](const Geometry::PolygonView<Point>& ring, std::int32_t hole) {
        ClippedPart& added = segment.out.emplace_back();
        // A view of a whole clipped ring takes the ring itself (its points stay where the
        // views see them).
        auto whole = std::find_if(clipped.begin(), clipped.end(), [&](const Geometry::RingPoints& r) {
            return !r.empty() && r.data() == ring.points && r.size() == ring.count;
        });
        if (whole != clipped.end())
            added.part.Points = std::move(*whole);
        else
            added.part.Points.assign(ring.begin(), ring.end());
        added.part.Flags.assign(added.part.Points.size(), flags);
        added.part.Hole = hole;
        added.polygon = polygonNumber;
    };
    auto compose = [&](const Geometry::PolygonView<Point>& outerRing,
                       const std::vector<Geometry::PolygonView<Point>>& holeRings) {
        const std::size_t outer = segment.out.size();
        append(outerRing, 0);
        for (const auto& hole : holeRings)
            append(hole, 1);
        // Triangulated here as the ordered pass below would: the outer ring with its holes.
        holeViews.clear();
        for (std::size_t k = outer + 1; k < segment.out.size(); ++k)
            holeViews.push_back(ViewOf(segment.out[k].part.Points));
        indices.clear();
        Geometry::Earcut(indices, ViewOf(segment.out[outer].part.Points), holeViews);
        if (!indices.empty()) {
            ShapePart& part = segment.out[outer].part;
            part.Indexes.assign(indices.data(), indices.size());
            part.Counter = static_cast<std::int32_t>(part.Points.size());
        }
        ++polygonNumber;
    };
    // A lone ring composes into one polygon of its own.
    if (views.size() == 1) {
        compose(views.front(), {});
        return;
    }
    for (const auto& polygon : Geometry::GetComposedPolygons(views, true))
        compose(polygon.outer, polygon.holes);
}

// The parts in order, into place, with their records.
std::vector<WorkingRecord> PutBack(LayerBuild& build, std::vector<Segment>& segments, std::vector<ShapePart>& parts,
                                   std::vector<_STYLE*>& partStyles, std::size_t firstPart) {
    std::size_t total = 0;
    for (const Segment& segment : segments)
        total += segment.clip ? segment.out.size() : 1;
    parts.resize(firstPart + total);
    partStyles.resize(firstPart + total);
    std::vector<WorkingRecord> outRecords(total);
    std::size_t at = 0;
    std::int32_t polygonCounter = 0;
    for (Segment& segment : segments) {
        if (!segment.clip) {
            parts[firstPart + at] = std::move(build.local[segment.first]);
            partStyles[firstPart + at] = build.localStyles[segment.first];
            outRecords[at++] = build.records[segment.first];
            continue;
        }
        for (std::size_t k = 0; k < segment.out.size(); ++k) {
            ClippedPart& clipped = segment.out[k];
            parts[firstPart + at] = std::move(clipped.part);
            partStyles[firstPart + at] = build.localStyles[segment.first];
            WorkingRecord& record = outRecords[at++];
            record.index = polygonCounter + clipped.polygon;
            record.visible = build.records[segment.first].visible;
            record.clipped = true;
        }
        // Numbered on from the last polygon of the shape.
        if (!segment.out.empty())
            polygonCounter += segment.out.back().polygon + 1;
    }
    return outRecords;
}

// Triangulation of every filled outer ring left whole with the holes that follow it.
void TriangulateWholeFills(std::vector<ShapePart>& parts, const std::vector<_STYLE*>& partStyles,
                           const std::vector<WorkingRecord>& outRecords, std::size_t firstPart) {
    std::vector<std::int32_t> indices;
    for (std::size_t i = firstPart; i < parts.size();) {
        const std::size_t r = i - firstPart;
        if (!FillDrawn(partStyles[i]) || outRecords[r].clipped) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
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
        i = end;
    }
}

} // namespace

bool BuildLayerGeometry(const Core::Ptr<ShapeLayerImpl>& layerPtr,
                        const Core::Ptr<Georeference::WorldGeoreferencer>& georeferencer,
                        const Core::Ptr<GraphicsEngine::impl::Camera>& camera, int dpi, const Point& reference,
                        std::vector<ShapePart>& parts, std::vector<_STYLE*>& partStyles,
                        std::vector<_STYLE>& styleRecords, LayerSnapshot* snapshot) {
    LayerBuild build;
    georeferencer->GetViewExtent(build.visible);
    build.origin = georeferencer->GetOrigin();
    build.scale = georeferencer->GetScale();
    build.reference = reference;
    build.tolerance = ThinningTolerance(dpi, camera->GetPosition().z);
    build.grid = PolygonSnapGrid(build.tolerance);
    build.threads = Platform::Threading::SharedThreadPoolSize() + 1;
    if (!ReadLayer(build, *layerPtr, styleRecords, snapshot))
        return false;

    if (build.geometryType != 3) {
        parts.insert(parts.end(), std::make_move_iterator(build.local.begin()),
                     std::make_move_iterator(build.local.end()));
        partStyles.insert(partStyles.end(), build.localStyles.begin(), build.localStyles.end());
        return true;
    }

    // Polygons: clip each shape's rings to the view.
    Georeference::WorldGeoreferencer::Box2 scene;
    georeferencer->GetSceneViewExtent(scene);
    const std::vector<Geometry::RingPoints> rectangle{
        {{scene.min.x - reference.x, scene.min.y - reference.y, -reference.z},
         {scene.min.x - reference.x, scene.max.y - reference.y, -reference.z},
         {scene.max.x - reference.x, scene.max.y - reference.y, -reference.z},
         {scene.max.x - reference.x, scene.min.y - reference.y, -reference.z},
         {scene.min.x - reference.x, scene.min.y - reference.y, -reference.z}}};
    bool wholeFills = false;
    std::vector<Segment> segments = CutSegments(build, wholeFills);
    Platform::Threading::ParallelFor(segments.size(), build.threads,
                                     [&](std::size_t s) { ClipSegment(build, segments[s], rectangle); });

    const std::size_t firstPart = parts.size();
    const std::vector<WorkingRecord> outRecords = PutBack(build, segments, parts, partStyles, firstPart);
    if (wholeFills)
        TriangulateWholeFills(parts, partStyles, outRecords, firstPart);
    return true;
}

} // namespace ZR::Renderers::Shape
