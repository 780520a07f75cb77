#pragma once

#include <ZR/Spatial/Clipping/RingClipping.h>

#include <polyclipping/clipper.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// Rings as Clipper's integer paths and back, for the libraries that drive Clipper
// themselves; RingClipping.h clips rings without naming Clipper's types.
namespace ZR::Spatial::Clipping {

// Integer copy of a ring at the clipping scale, truncated toward zero. Outer rings are
// turned clockwise and holes counter-clockwise, so that with the non-zero rule a hole
// cancels the ring around it; rings of no area keep their order. Returns whether the
// copy runs backwards. Throws for coordinates that are not finite or out of Clipper's range.
bool ToClipperPath(const Point* points, std::size_t count, bool hole, ClipperLib::Path& path,
                   const Grid& grid = Grid());

// Turns Clipper's integer result back into rings of the input's points: a result vertex
// whose x and y equal a registered input point's integer key comes back as that exact
// point (the one registered last wins); any other vertex is its integer coordinates
// divided by the scale, with a z interpolated along the registered input edges that
// pass by it (the nearest one within two units when none is within one; 0 when none).
// Debian's Clipper carries no z, so this is where clipping results get their heights.
class VertexRestorer {
public:
    VertexRestorer() = default;
    explicit VertexRestorer(const Grid& grid) : m_grid(grid) {}
    const Grid& GetGrid() const noexcept { return m_grid; }

    // One input ring: its integer copy and its points (count as the path's size), and
    // whether the copy runs backwards.
    void AddInput(const ClipperLib::Path& path, const Point* points, bool reversed);
    // Converts and adds one ring; returns the integer copy's index. A ring without
    // heights gives none to the vertices created on its edges.
    std::size_t AddRing(const Point* points, std::size_t count, bool hole, bool heights = true);

    const ClipperLib::Path& PathAt(std::size_t index) const { return *m_inputs[index].path; }
    std::size_t InputCount() const noexcept { return m_inputs.size(); }

    // Every result path as a closed ring (its first point repeated); paths of fewer
    // than 3 vertices give no ring. Without interpolation new vertices get z 0.
    std::vector<Ring> Restore(const ClipperLib::Paths& solution, bool interpolate = true) const;

    // For each pair of integer points, whether input points at the two lie less than half
    // a step apart in their own coordinates (one point that truncation to the grid parted),
    // or less than a step apart on different input rings (nearer than the grid keeps them
    // apart: a crack narrower than a step, opening from a point where two pieces touch,
    // would become an edge they share). A point without input points is one Clipper made
    // where edges cross; its place in the input is where the input edges beside it meet
    // (see MadePlaces). Such a point is one with an input point or another made point whose
    // place lies less than half a step from its own; one with an input point too when that
    // lies less than a step from the made point's half-step square (rounded, it lies within
    // half a step of its true place when the edges cross steeply).
    std::vector<char>
    CloseInInput(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const;
    // For each pair of integer points, whether their places in the input (their input points,
    // or a made point's place, see MadePlaces) all lie a step or more apart: as far apart as
    // the grid keeps two points. False where a made point has no place (it may stand for
    // several crossings beside it).
    std::vector<char>
    StepApartInInput(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const;
    // For each integer vertex and edge (v, a, b), whether v's place in the input (the point
    // it comes back as, see Restore, or for a made point its place, see MadePlaces) lies less
    // than a step from the segment between the points a and b come back as: a vertex that
    // touched the edge, or came within a step of it, before truncation to the grid moved
    // them apart. False where v is a made point without a place.
    std::vector<char> NearInInput(const std::vector<std::array<ClipperLib::IntPoint, 3>>& triples) const;
    // For each integer point, the place in the input coordinates of a point Clipper made
    // there: where input edges passing within two steps of it cross (or end at one point)
    // within three steps of it, if all such points lie less than half a step from each other
    // (else it may stand for any of them, and has none). The edges' crossing on the grid
    // can lie well over half a step from their true one where they meet at a shallow angle,
    // as truncation moves their ends.
    std::vector<std::optional<Point>> MadePlaces(const std::vector<ClipperLib::IntPoint>& points) const;

private:
    struct Input {
        const ClipperLib::Path* path;
        const Point* points;
        bool reversed;
        bool heights = true;
    };
    // The index of the input ring the point belongs to (InputCount() for none).
    std::size_t RingOf(const Point* point) const;
    // The input points at each of the integer points, in registration order.
    std::vector<std::vector<const Point*>> InputPointsAt(const std::vector<ClipperLib::IntPoint>& points) const;
    // The pairs' points in turn (first, second, first, ...) with the input points at each
    // and each made point's place (MadePlaces).
    struct PairPoints {
        std::vector<ClipperLib::IntPoint> asked;
        std::vector<std::vector<const Point*>> at;
        std::vector<std::optional<Point>> placeOf;
    };
    PairPoints PointsOfPairs(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const;

    Grid m_grid;
    std::vector<Input> m_inputs;
    // Paths converted by AddRing, at fixed addresses.
    std::vector<std::unique_ptr<ClipperLib::Path>> m_owned;
};

// Whether the closed path encloses any area on its grid (exactly): false for a ring the
// grid made a line or a point of.
bool EnclosesArea(const ClipperLib::Path& path);

// Whether the closed path is narrower than a grid step on average (twice its area less
// than its length): a needle, a sliver the grid has all but closed, a loop without area.
bool WithoutWidth(const ClipperLib::Path& path);

// Clipper's offset for a delta of `delta` grid units: miter limit 2 and an arc tolerance
// that grows with the distance, so that a full circle has at most RoundSteps vertices at any
// distance (32, GEOS's default of 8 a quadrant). Clipper's 0.25 units stays where it gives fewer.
inline constexpr int RoundSteps = 32;
double ArcTolerance(double delta);
ClipperLib::Paths ExecuteOffset(ClipperLib::ClipperOffset& offset, double delta);

// Cuts every path that passes a point twice into loops that pass it once, in place.
void SplitTouchingRings(ClipperLib::Paths& paths);

// Clipper's result as polygons, piece by piece: each outer ring with its holes as Clipper's
// tree nests them, restored by the restorer. A piece with a ring that passes a point twice
// or touches its own edges, or with a vertex inside another of its rings' edges, is cut
// where its rings touch, so that no ring touches itself; a part whose edges cross goes
// once more through a union with Clipper's StrictlySimple. Then the pieces are repaired
// where the grid made them touch or join: points the input had as one are merged, necks
// narrower than a step pinched, pieces that are one area traced again face by face.
std::vector<PolygonRings> RestorePolygons(const ClipperLib::PolyTree& tree, const VertexRestorer& restorer,
                                          bool interpolate = true);
// Closed paths (outer rings one way round, holes the other) merged by a union with the
// non-zero rule and returned as polygons on the grid; new vertices get z 0.
std::vector<PolygonRings> PolygonsOfPaths(const ClipperLib::Paths& paths, const Grid& grid);

} // namespace ZR::Spatial::Clipping
