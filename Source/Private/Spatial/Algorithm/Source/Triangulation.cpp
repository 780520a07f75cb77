// The constrained Delaunay triangulation of polygons with holes (CGAL, kept to this file).
#include <ZR/Spatial/Algorithm/Triangulation.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <functional>
#include <list>
#include <unordered_set>
#include <utility>

namespace ZR::Spatial::Shape {

namespace {

using Point = Geometry::Point3<double>;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, Kernel>;
// Nesting depth of a face: odd inside the polygon.
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using Structure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Crossing constraints are refused (an exception), as poly2tri refuses them.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Structure,
                                                       CGAL::No_constraint_intersection_requiring_constructions_tag>;

// Hashes x and y only. This agrees with PointEqual, since equal points still get equal hashes;
// points that differ only in z merely collide and are then told apart by the comparison.
struct PointHash {
    std::size_t operator()(const Point& p) const noexcept {
        const std::size_t h = std::hash<double>()(p.x);
        return h ^ (std::hash<double>()(p.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }
};

// Compares z as well, so two points above each other both stay in their ring and meet again only
// at the vertex insertion.
struct PointEqual {
    bool operator()(const Point& a, const Point& b) const noexcept { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// Faces reachable from the start without crossing a constraint get the depth; the
// faces behind constraints are queued for the next depth.
void MarkDomains(Cdt& cdt, Cdt::Face_handle start, int depth, std::list<Cdt::Edge>& border) {
    // An info of -1 means not yet visited, so the caller has to reset the faces before the first
    // call.
    if (start->info() != -1)
        return;
    std::list<Cdt::Face_handle> queue{start};
    while (!queue.empty()) {
        Cdt::Face_handle face = queue.front();
        queue.pop_front();
        // A face can be queued by several neighbours before its turn comes; only the first visit
        // counts.
        if (face->info() != -1)
            continue;
        face->info() = depth;
        for (int i = 0; i < 3; ++i) {
            Cdt::Face_handle neighbour = face->neighbor(i);
            if (neighbour->info() != -1)
                continue;
            if (cdt.is_constrained({face, i}))
                border.push_back({face, i});
            else
                queue.push_back(neighbour);
        }
    }
}

} // namespace

// Returns a flat list with three indices per triangle. They count the points of the outer ring and
// then of each hole in order, as passed in. An outer ring with fewer than three distinct points
// gives an empty list.
std::vector<std::uint32_t> TriangulatePolygon(RingSpan outerRing, const std::vector<RingSpan>& holes) {
    std::vector<std::uint32_t> result;
    if (outerRing.size() < 3)
        return result;
    // Shared by all rings: a point is kept where it first occurs and dropped from later places,
    // including the repeated closing point of a ring.
    std::unordered_set<Point, PointHash, PointEqual> taken;
    std::size_t points = outerRing.size();
    for (RingSpan hole : holes)
        points += hole.size();
    taken.reserve(points);
    std::uint32_t running = 0;
    using Ring = std::vector<std::pair<Point, std::uint32_t>>;
    auto take = [&](RingSpan ring) {
        Ring kept;
        for (const Point& p : ring) {
            // Counts dropped points too, so that indices keep matching the input. With an outer
            // ring of 5 points whose last repeats the first, index 4 is never used and the first
            // hole starts at 5.
            const std::uint32_t index = running++;
            if (taken.insert(p).second)
                kept.emplace_back(p, index);
        }
        return kept;
    };
    Ring outer = take(outerRing);
    if (outer.size() < 3)
        return result;
    std::vector<Ring> rings;
    rings.push_back(std::move(outer));
    for (RingSpan hole : holes) {
        Ring kept = take(hole);
        // A hole left with fewer than three points encloses nothing and is skipped, but its points
        // have already been counted.
        if (kept.size() >= 3)
            rings.push_back(std::move(kept));
    }

    Cdt cdt;
    for (const Ring& ring : rings) {
        std::vector<Cdt::Vertex_handle> vertices;
        for (const auto& [p, index] : ring) {
            // Points that differ only in z share the first one's vertex.
            const auto before = cdt.number_of_vertices();
            Cdt::Vertex_handle v = cdt.insert(Kernel::Point_2(p.x, p.y));
            // An unchanged count means that insert returned an existing vertex, whose index must
            // not be overwritten.
            if (cdt.number_of_vertices() != before)
                v->info() = index;
            vertices.push_back(v);
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            Cdt::Vertex_handle a = vertices[i];
            Cdt::Vertex_handle b = vertices[(i + 1) % vertices.size()];
            // Neighbours that differ only in z have the same vertex, and a constraint needs two
            // different ends.
            if (a != b)
                cdt.insert_constraint(a, b);
        }
    }
    for (Cdt::Face_handle face : cdt.all_face_handles())
        face->info() = -1;
    std::list<Cdt::Edge> border;
    // The infinite face lies outside everything, so depth 0 starts there. A polygon with one hole
    // gets 1 between the rings and 2 inside the hole; only the 1 is emitted.
    MarkDomains(cdt, cdt.infinite_face(), 0, border);
    while (!border.empty()) {
        Cdt::Edge edge = border.front();
        border.pop_front();
        Cdt::Face_handle neighbour = edge.first->neighbor(edge.second);
        // The face may have been reached through another border edge since this one was queued.
        if (neighbour->info() == -1)
            MarkDomains(cdt, neighbour, edge.first->info() + 1, border);
    }
    for (Cdt::Face_handle face : cdt.finite_face_handles())
        if (face->info() % 2 == 1)
            for (int i = 0; i < 3; ++i)
                result.push_back(face->vertex(i)->info());
    return result;
}

} // namespace ZR::Spatial::Shape
