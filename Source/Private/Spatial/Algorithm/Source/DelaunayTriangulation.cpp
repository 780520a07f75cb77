// The constrained Delaunay triangulation of polygons with holes (CGAL, kept to this file).
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <functional>
#include <list>
#include <unordered_set>

namespace Geometry {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::int32_t, Kernel>;
// Nesting depth of a face: odd inside the polygon.
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using Structure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Crossing constraints are refused, as poly2tri refuses them.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Structure,
                                                       CGAL::No_constraint_intersection_requiring_constructions_tag>;

// Mixes x and y only. Points equal under PointEqual share both, so they hash alike as the set
// requires; points that differ only in z collide here and are told apart by PointEqual.
struct PointHash {
    std::size_t operator()(const Point3<double>& p) const noexcept {
        const std::size_t h = std::hash<double>()(p.x);
        return h ^ (std::hash<double>()(p.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }
};

// Exact comparison with no tolerance. Because z takes part, two points above one another both stay
// in the set, and the vertex insertion further down has to merge them.
struct PointEqual {
    bool operator()(const Point3<double>& a, const Point3<double>& b) const noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// Faces reachable from the start without crossing a constraint get the depth; the
// faces behind constraints are queued for the next depth.
void MarkDomains(Cdt& cdt, Cdt::Face_handle start, int depth, std::list<Cdt::Edge>& border) {
    // -1 means no depth yet, so the faces must be reset to it before the first call.
    if (start->info() != -1)
        return;
    std::list<Cdt::Face_handle> queue{start};
    while (!queue.empty()) {
        Cdt::Face_handle face = queue.front();
        queue.pop_front();
        // Several neighbours can queue the same face before its turn comes, so the mark is tested
        // again here.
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

std::vector<std::int32_t> Utility::TriangulateIndices(const ComposedPolygon<Point>& polygon) {
    std::vector<std::int32_t> result;
    if (polygon.outer.count < 3)
        return result;
    std::unordered_set<Point, PointHash, PointEqual> taken;
    // Counts every input point, skipped duplicates included, so an index is the position in the
    // outer ring followed by the holes. A closed square stored as 5 points keeps 0 to 3, drops its
    // closing copy 4, and the first hole starts at 5.
    std::int32_t running = 0;
    auto take = [&](const PolygonView<Point>& ring) {
        std::vector<std::pair<Point, std::int32_t>> kept;
        for (const Point& p : ring) {
            const std::int32_t index = running++;
            if (taken.insert(p).second)
                kept.emplace_back(p, index);
        }
        return kept;
    };
    // The outer ring goes first because the set is shared: a hole point equal to an outer one is
    // dropped from the hole.
    const auto outer = take(polygon.outer);
    if (outer.size() < 3)
        return result;
    std::vector<std::vector<std::pair<Point, std::int32_t>>> rings{outer};
    for (const auto& hole : polygon.holes) {
        auto kept = take(hole);
        if (kept.size() >= 3)
            rings.push_back(std::move(kept));
    }

    Cdt cdt;
    for (const auto& ring : rings) {
        std::vector<Cdt::Vertex_handle> vertices;
        for (const auto& [p, index] : ring) {
            // Points that differ only in z share the first one's vertex.
            const auto before = cdt.number_of_vertices();
            Cdt::Vertex_handle v = cdt.insert(Kernel::Point_2(p.x, p.y));
            // An unchanged count means insert returned a vertex that was already there; its info
            // belongs to an earlier point and must not be overwritten.
            if (cdt.number_of_vertices() != before)
                v->info() = index;
            vertices.push_back(v);
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            Cdt::Vertex_handle a = vertices[i];
            Cdt::Vertex_handle b = vertices[(i + 1) % vertices.size()];
            // Neighbours that differ only in z are one vertex here, and a constraint needs two
            // distinct ends.
            if (a != b)
                cdt.insert_constraint(a, b);
        }
    }
    // Insertion creates and splits faces, so the marks are set after the last one, and on the
    // infinite faces too since the flood starts there.
    for (Cdt::Face_handle face : cdt.all_face_handles())
        face->info() = -1;
    std::list<Cdt::Edge> border;
    MarkDomains(cdt, cdt.infinite_face(), 0, border);
    while (!border.empty()) {
        Cdt::Edge edge = border.front();
        border.pop_front();
        Cdt::Face_handle neighbour = edge.first->neighbor(edge.second);
        // Each constrained edge crossed adds one: outside 0, between outer ring and hole 1, within
        // the hole 2. Another border edge may have reached this face already, and its depth then
        // stands.
        if (neighbour->info() == -1)
            MarkDomains(cdt, neighbour, edge.first->info() + 1, border);
    }
    for (Cdt::Face_handle face : cdt.finite_face_handles())
        if (face->info() % 2 == 1)
            for (int i = 0; i < 3; ++i)
                result.push_back(face->vertex(i)->info());
    return result;
}

} // namespace Geometry
