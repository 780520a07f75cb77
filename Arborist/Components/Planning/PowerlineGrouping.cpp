/*
 * Finds the one centre each power line belongs to and sorts the lines under the centres' names.
 * The centre polygons are cut into triangles and packed into a two-dimensional R-tree, and the
 * vertices of a line are then looked up in it until one lies inside a triangle. The position
 * stored with that triangle leads back to the centre object, so the triangulated layer and the
 * centre layer must keep the same order. Lines whose id is in the endangered set are recorded a
 * second time, together with their centre. The attribute and length helpers also serve the list
 * code.
 */
#include <Arb/Components/PowerlineGrouping.h>

#include <Geometry/RTree.h>
#include <Platform/PerformanceScope.h>
#include <Tarsel/Keys.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>
#include <ZR/Spatial/Shape/Intersection/LayerTriangulation.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Arb::Components {

namespace {

using Point = Geometry::Point3<double>;

// One triangle of a centre: the centre's position in the centre layer and the closed ring.
struct Info {
    std::int32_t Object = 0;
    // Holds a, b, c and a again, because the ring is handed to the polygon test as a closed one.
    std::array<Point, 4> Triangle{};
};

using TriangleTree = Geometry::RTree<Info, double, 2, double, 8, 4>;

} // namespace

// A missing attribute and a null one both give the empty string, so callers cannot tell the two
// apart. IntegerAttribute throws for the same input instead.
std::string TextAttribute(ZR::Interfaces::IShapeObject& object, const char* name) {
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(object, name);
    if (!value || static_cast<int>(value->GetType()) <= static_cast<int>(Data::Structures::ValueType::Null))
        return {};
    return value->ToString();
}

std::int64_t IntegerAttribute(ZR::Interfaces::IShapeObject& object, const char* name) {
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(object, name);
    if (!value || !value->IsNumeric())
        throw std::runtime_error("Must be value type!");
    return value->ToInt64();
}

// Adds the three-dimensional distances between neighbouring vertices, part by part; the gap
// between two parts is not counted. The vertices (0,0,0), (3,4,0), (3,4,12) give 5 + 12 = 17.
double PowerlineLength(const ZR::Interfaces::IShapeObject& object) {
    double length = 0.0;
    const auto parts = static_cast<std::int32_t>(object.CountParts());
    for (std::int32_t p = 0; p < parts; ++p) {
        const Point* points = object.GetPartPointsConst(p);
        // A part without points counts as empty, and since the loop starts at 1, a part with a
        // single vertex adds nothing either.
        const std::uint64_t count = points == nullptr ? 0 : object.CountPartPoints(p);
        for (std::uint64_t i = 1; i < count; ++i) {
            const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y,
                         dz = points[i].z - points[i - 1].z;
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return length;
}

PowerlineGrouping GroupPowerlinesByCenter(ShapeLayerClass& centers, ShapeLayerClass& powerlines,
                                          const std::set<std::int64_t>& endangeredIds) {
    PowerlineGrouping grouping;

    // The triangles of every centre, one triangulated object per centre at its position,
    // packed into the tree at once (inserting them one by one splits nodes over and over).
    TriangleTree tree;
    const ZR::Spatial::Shape::Intersection::ResultLayer triangulated =
        ZR::Spatial::Shape::Intersection::TriangulateLayer(&centers);
    // Without a triangulation the tree stays empty and no line finds a centre, but the ids below
    // are still read.
    if (triangulated) {
        std::vector<TriangleTree::Entry> entries;
        const std::int32_t count = triangulated->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            ZR::Interfaces::IShapeObject* object = triangulated->GetShapeObjectAt(i);
            // A part yields at most one triangle, so the part count is enough room for this
            // object.
            if (object != nullptr)
                entries.reserve(entries.size() + object->CountParts());
            for (std::int32_t p = 0; object != nullptr && p < static_cast<std::int32_t>(object->CountParts()); ++p) {
                const Point* points = object->GetPartPointsConst(p);
                if (points == nullptr || object->CountPartPoints(p) < 3)
                    continue;
                TriangleTree::Entry& entry = entries.emplace_back();
                entry.m_item.Object = i;
                entry.m_item.Triangle = {points[0], points[1], points[2], points[0]};
                // The box starts as the first corner and is widened by the other two: (2,5),
                // (6,1), (4,9) end as low (2,1) and high (6,9).
                entry.m_low[0] = entry.m_high[0] = points[0].x;
                entry.m_low[1] = entry.m_high[1] = points[0].y;
                for (int k = 1; k < 3; ++k) {
                    entry.m_low[0] = std::min(entry.m_low[0], points[k].x);
                    entry.m_low[1] = std::min(entry.m_low[1], points[k].y);
                    entry.m_high[0] = std::max(entry.m_high[0], points[k].x);
                    entry.m_high[1] = std::max(entry.m_high[1], points[k].y);
                }
            }
        }
        tree.BulkLoad(std::move(entries));
    }

    Platform::Logger::PerformanceScope scope("Powerline to infrastructure center grouping",
                                             "Arb::Components::GroupPowerlinesByCenter", __FILE__, __LINE__);
    const std::int32_t count = powerlines.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const ShapeObjectPtr line(powerlines.GetShapeObjectAt(static_cast<std::uint64_t>(i)));
        if (!line)
            continue;
        // Read before the search, so a line without a numeric id ends the whole grouping with an
        // exception even if it lies in no centre.
        const std::int64_t id = IntegerAttribute(*line, Tarsel::Keys::Id());
        // Position 0 is a valid centre, hence -1 for none; both loops stop as soon as it turns
        // non-negative.
        std::int32_t found = -1;
        const auto parts = static_cast<std::int32_t>(line->CountParts());
        for (std::int32_t p = 0; p < parts && found < 0; ++p) {
            const Point* points = line->GetPartPointsConst(p);
            const std::uint64_t n = points == nullptr ? 0 : line->CountPartPoints(p);
            for (std::uint64_t k = 0; k < n && found < 0; ++k) {
                const Point& vertex = points[k];
                if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y))
                    continue;
                // The same point serves as both corners of the search box, which asks for the
                // triangles whose box covers the vertex. That makes them candidates only;
                // ContainsPoint decides.
                const double at[2] = {vertex.x, vertex.y};
                tree.Search(at, at, [&](const Info& info) {
                    const Geometry::PolygonView<Point> ring{info.Triangle.data(), info.Triangle.size()};
                    if (!ring.ContainsPoint(vertex, false))
                        return true;
                    // The first hit wins: returning false ends the search, so a line goes to one
                    // centre even where centres overlap.
                    found = info.Object;
                    return false;
                });
            }
        }
        if (found < 0)
            continue;
        const ShapeObjectPtr center(centers.GetShapeObjectAt(static_cast<std::uint64_t>(found)));
        const std::string name = TextAttribute(*center, Tarsel::Keys::Name());
        // The name is the key, so centres with equal names share one list.
        grouping.PowerlinesByCenter[name].push_back(line);
        // The endangered groups are thus a subset of the groups above, under the same names.
        if (endangeredIds.count(id) != 0) {
            grouping.EndangeredPowerlinesByCenter[name].push_back(line);
            grouping.CentersWithEndangeredPowerlines.insert(center);
            grouping.EndangeredPowerlines.insert(line);
        }
    }
    return grouping;
}

} // namespace Arb::Components
