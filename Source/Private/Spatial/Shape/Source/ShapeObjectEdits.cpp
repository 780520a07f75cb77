#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Geometry/RTree.h>
#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectEdits";

double RingArea(const std::vector<Geometry::Point3<double>>& ring) {
    return Geometry::RingArea(ring.data(), ring.size());
}

bool OnOutline(const std::vector<Geometry::Point3<double>>& ring, const Geometry::Point3<double>& point) {
    const Geometry::Point2<double> p{point.x, point.y};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        if ((a.x == p.x && a.y == p.y) || IsPointOnSegment({{a.x, a.y}, {b.x, b.y}}, p))
            return true;
    }
    return false;
}

// Whether the inner ring lies in the outer ring: the first inner point off the outer
// outline decides; a ring lying wholly on the outline is inside.
bool RingInside(const std::vector<Geometry::Point3<double>>& inner,
                const std::vector<Geometry::Point3<double>>& outer) {
    if (inner.empty() || outer.size() < 3)
        return false;
    for (const auto& point : inner) {
        if (!OnOutline(outer, point))
            return PolygonContainsPoint(outer, point, true);
    }
    return true;
}

bool BoxHolds(const Box2d& outer, const Box2d& inner) {
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && inner.max.x <= outer.max.x &&
           inner.max.y <= outer.max.y;
}

// Rings into polygons: a ring inside an odd number of other rings is a hole of the
// smallest ring that holds it; every other ring is an outer ring. Outer rings keep
// their order, each followed by its holes. Only rings whose boxes hold one another
// are compared. Rings of a polygon do not cross, so the rings holding a ring are the
// smallest one that holds it and the rings holding that one: rings are taken from the
// largest down, each tries its candidates from the smallest up and stops at the first
// that holds it, and its depth is one more than that ring's. The candidates are first
// the rings just before it in that order (on nested rings its holder is the one just
// before), and only past those a search of the boxes, so nested rings take time in
// proportion to the points and n log n in the rings.
// The order of the rings as polygons, each with its role (0 outer, 1 hole): every ring
// once.
std::vector<std::pair<std::size_t, std::int32_t>> PolygonOrder(const std::vector<ShapePart>& parts) {
    const std::size_t n = parts.size();
    struct Ring {
        double area = 0.0;
        Box2d box = Box2d::Empty();
        bool boxed = false;
        std::size_t depth = 0;
        std::size_t parent = 0;
        // Where the ring stands in the order by area, and where its run of equal areas starts.
        std::size_t position = 0;
        std::size_t runStart = 0;
        // The ring's holes as a list in ascending index.
        std::size_t firstHole = 0;
        std::size_t nextHole = 0;
    };
    std::vector<Ring> rings(n);
    for (std::size_t i = 0; i < n; ++i) {
        Ring& ring = rings[i];
        ring.area = RingArea(parts[i].Points);
        ExtendBox(ring.box, parts[i].Points);
        ring.boxed = n > 1 && BoxHolds(ring.box, ring.box);
        ring.parent = ring.firstHole = ring.nextHole = n;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    // A holder's area is larger than the area of the ring it holds: holders come first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rings[a].area > rings[b].area; });
    for (std::size_t p = 0; p < n; ++p) {
        Ring& ring = rings[order[p]];
        ring.position = p;
        ring.runStart = p > 0 && rings[order[p - 1]].area == ring.area ? rings[order[p - 1]].runStart : p;
    }
    auto holds = [&](std::size_t j, std::size_t i) {
        return rings[j].boxed && rings[j].area > rings[i].area && BoxHolds(rings[j].box, rings[i].box) &&
               RingInside(parts[i].Points, parts[j].Points);
    };
    using RingIndex = Geometry::RTree<std::size_t, double, 2, double, 8, 4>;
    RingIndex index;
    bool indexed = false;
    constexpr std::size_t NearbyRings = 64;
    std::vector<std::size_t> candidates;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t i = order[p];
        if (!rings[i].boxed)
            continue;
        // Runs of equal area before this ring's own, the nearest first: smallest area up,
        // and within a run the lowest index first.
        std::size_t holder = n;
        std::size_t end = rings[i].runStart;
        while (end > 0 && holder == n) {
            const std::size_t begin = rings[order[end - 1]].runStart;
            if (rings[i].runStart - begin > NearbyRings)
                break;
            for (std::size_t k = begin; k < end && holder == n; ++k) {
                if (holds(order[k], i))
                    holder = order[k];
            }
            end = begin;
        }
        if (holder == n && end > 0) {
            if (!indexed) {
                std::vector<RingIndex::Entry> entries;
                for (std::size_t j = 0; j < n; ++j) {
                    const Box2d& box = rings[j].box;
                    if (rings[j].boxed)
                        entries.push_back({{box.min.x, box.min.y}, {box.max.x, box.max.y}, j});
                }
                index.BulkLoad(std::move(entries));
                indexed = true;
            }
            const double low[2] = {rings[i].box.min.x, rings[i].box.min.y};
            const double high[2] = {rings[i].box.max.x, rings[i].box.max.y};
            candidates.clear();
            index.Search(low, high, [&](std::size_t j) {
                if (rings[j].position < end && rings[j].area > rings[i].area && BoxHolds(rings[j].box, rings[i].box))
                    candidates.push_back(j);
                return true;
            });
            std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
                return rings[a].area != rings[b].area ? rings[a].area < rings[b].area : a < b;
            });
            for (const std::size_t j : candidates) {
                if (RingInside(parts[i].Points, parts[j].Points)) {
                    holder = j;
                    break;
                }
            }
        }
        if (holder < n) {
            rings[i].parent = holder;
            rings[i].depth = rings[holder].depth + 1;
        }
    }
    for (std::size_t j = n; j-- > 0;) {
        Ring& ring = rings[j];
        if (ring.depth % 2 != 0 && ring.parent < n) {
            ring.nextHole = rings[ring.parent].firstHole;
            rings[ring.parent].firstHole = j;
        }
    }
    std::vector<std::pair<std::size_t, std::int32_t>> result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (rings[i].depth % 2 != 0)
            continue;
        result.emplace_back(i, 0);
        for (std::size_t j = rings[i].firstHole; j < n; j = rings[j].nextHole)
            result.emplace_back(j, 1);
    }
    return result;
}

} // namespace

void ShapeObjectImpl::ClassifyPolygonParts() {
    if (LayerBaseKind() != 3)
        return;
    // One ring is the outer ring. Every ring keeps its points, as a fresh part; the order
    // and the room come first, so that a failure changes nothing.
    const bool single = Parts.size() == 1;
    const std::vector<std::pair<std::size_t, std::int32_t>> order =
        single ? std::vector<std::pair<std::size_t, std::int32_t>>{{0, 0}} : PolygonOrder(Parts);
    std::vector<ShapePart> rebuilt;
    if (!single)
        rebuilt.reserve(order.size());
    const Core::ObjectLock lock(*this);
    const bool indexed = !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    for (const auto& [index, role] : order) {
        ShapePart& part = single ? Parts.front() : rebuilt.emplace_back(std::move(Parts[index]));
        part.Flags.assign(part.Points.size(), DefaultPointFlags);
        part.Indexes.clear();
        part.Counter = 0;
        part.Hole = role;
    }
    if (!single)
        Parts = std::move(rebuilt);
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    GeometryDirty = true;
}

std::size_t ShapeObjectImpl::CountPoints(std::size_t part) const {
    if (part >= Parts.size()) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "ZR::Spatial::Shape::impl::ShapeObjectImpl::CountPoints", SourceFile, __LINE__,
                                    "iPart out of bounds!");
        return 0;
    }
    return Parts[part].Points.size();
}

AppResult ShapeObjectImpl::GetPointInfo(std::size_t point, std::size_t part, PointInfo& out) const {
    if (part >= Parts.size() || point >= Parts[part].Points.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetPointInfo",
                         SourceFile, __LINE__, "Index out of bounds!");
    const Point& p = Parts[part].Points[point];
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.Flags = Parts[part].Flags[point];
    return AppResult(true);
}

AppResult ShapeObjectImpl::RemovePoint(std::size_t point, std::size_t part) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::RemovePoint";
    if (part >= Parts.size())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Part index out of bounds!");
    ShapePart& target = Parts[part];
    if (point >= target.Points.size())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Point index out of bounds!");
    // The box and the index follow the points, so that box queries and the layer's
    // extent stay true to the geometry.
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        target.Points.erase(target.Points.begin() + static_cast<std::ptrdiff_t>(point));
        target.Flags.Erase(point, 1);
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
    }
    NotifyGeometryChanged(static_cast<std::int32_t>(part));
    MarkModifiedAndUpdate();
    return AppResult(true);
}

AppResult ShapeObjectImpl::SetPointHeightsFromTheAttribute(std::string_view name) {
    static constexpr const char* function =
        "ZR::Spatial::Shape::impl::ShapeObjectImpl::SetPointHeightsFromTheAttribute";
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Attribute %s doesn't exist!",
                         std::string(name));
    if (ValueTypeToAttributeType(header->GetDataType()) != 3)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Attribute type doesn't match type 'Double' [Name: %s]", std::string(name));
    const auto index = static_cast<std::size_t>(table.IndexOf(header));
    const double z = index < Values.size() ? Values[index].Value.ToDouble() : 0.0;
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        for (ShapePart& part : Parts) {
            for (Point& point : part.Points)
                point.z = z;
        }
    }
    NotifyGeometryChanged(-1);
    MarkModifiedAndUpdate();
    return AppResult(true);
}

} // namespace ZR::Spatial::Shape::impl
