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
#include <cstdint>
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

} // namespace

double ThinningTolerance(int dpi, double cameraZ) noexcept {
    const float scale = static_cast<float>(dpi) / 96.0f * 0.09f;
    return static_cast<double>(scale) * std::fabs(cameraZ) * 0.03125;
}

void ThinPart(ShapePart& part, double tolerance) {
    const std::size_t n = part.Points.size();
    if (n < 2) {
        part.Points.clear();
        part.Flags.clear();
        return;
    }
    const double limit = tolerance * tolerance;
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

bool BuildLayerGeometry(const Core::Ptr<ShapeLayerImpl>& layerPtr,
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
    try {
        if (!layer.IsVisible()) {
            layer.Unlock();
            return false;
        }
        geometryType = layer.GetBaseGeometryType();
        std::vector<ShapeObjectImpl*> shapes;
        layer.GetShapesInBoundingBox(visible, shapes, false);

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
            const _STYLE* own = shape->Style ? shape->Style->GetStyleRecord() : nullptr;
            styleRecords.push_back(own != nullptr ? *own : *layer.GetStyleRecord());
        }
        for (std::size_t n = 0; n < keyed.size(); ++n) {
            const ShapeObjectImpl* shape = keyed[n].second;
            for (const ShapePart& part : shape->Parts) {
                WorkingRecord record;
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
    for (ShapePart& part : local)
        for (Point& p : part.Points)
            p = {(p.x - origin.x) / scale.x - reference.x, (p.y - origin.y) / scale.y - reference.y,
                 (p.z - origin.z) / scale.z - reference.z};

    if (geometryType == 2 || geometryType == 3) {
        const double tolerance = ThinningTolerance(dpi, camera->GetPosition().z);
        for (std::size_t i = 0; i < local.size(); ++i) {
            ClassifyPart(local[i], records[i]);
            if (!records[i].mixed)
                ThinPart(local[i], tolerance);
        }
    }

    if (geometryType != 3) {
        parts.insert(parts.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
        partStyles.insert(partStyles.end(), localStyles.begin(), localStyles.end());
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
    // Each shape whose fill is drawn is clipped, composed and triangulated on its own, so
    // the shapes are worked on the shared pool; the parts are then put in order.
    struct ClippedPart {
        ShapePart part;
        std::int32_t polygon = 0; // the composed polygon's number within its shape
    };
    struct Segment {
        std::size_t first = 0, end = 0;
        bool clip = false;
        std::vector<ClippedPart> out;
    };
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
    auto clipShape = [&](std::size_t s) {
        Segment& segment = segments[s];
        if (!segment.clip)
            return;
        const std::size_t i = segment.first;
        std::vector<Geometry::RingPoints> holes, outers;
        for (std::size_t k = i; k < segment.end; ++k)
            (local[k].Hole == 1 ? holes : outers).push_back(std::move(local[k].Points));
        const std::vector<Geometry::RingPoints> clipped = Geometry::ClipRings(holes, outers, rectangle, {});
        if (clipped.empty())
            return;
        RingViews views;
        views.reserve(clipped.size());
        for (const Geometry::RingPoints& ring : clipped)
            views.push_back(ViewOf(ring));
        const WorkingRecord& first = records[i];
        const PointFlags flags{0, static_cast<std::uint8_t>(first.allHovered ? 1 : 0),
                               static_cast<std::uint8_t>(first.allSelected ? 1 : 0),
                               static_cast<std::uint8_t>(first.visible == 1 ? 1 : 0), 0};
        std::int32_t polygonNumber = 0;
        std::vector<std::int32_t> indices;
        auto append = [&](const Geometry::PolygonView<Point>& ring, std::int32_t hole) {
            ClippedPart& added = segment.out.emplace_back();
            added.part.Points.assign(ring.begin(), ring.end());
            added.part.Flags.assign(added.part.Points.size(), flags);
            added.part.Hole = hole;
            added.polygon = polygonNumber;
        };
        for (const auto& polygon : Geometry::GetComposedPolygons(views, true)) {
            const std::size_t outer = segment.out.size();
            append(polygon.outer, 0);
            for (const auto& hole : polygon.holes)
                append(hole, 1);
            // Triangulated here as the ordered pass below would: the outer ring with its holes.
            RingViews holeViews;
            holeViews.reserve(segment.out.size() - outer - 1);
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
        }
    };
    Platform::Threading::ParallelFor(segments.size(), Platform::Threading::SharedThreadPoolSize() + 1, clipShape);

    std::vector<WorkingRecord> outRecords;
    const std::size_t firstPart = parts.size();
    std::int32_t polygonCounter = 0;
    for (Segment& segment : segments) {
        if (!segment.clip) {
            parts.push_back(std::move(local[segment.first]));
            partStyles.push_back(localStyles[segment.first]);
            outRecords.push_back(records[segment.first]);
            continue;
        }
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
    return true;
}

} // namespace ZR::Renderers::Shape
