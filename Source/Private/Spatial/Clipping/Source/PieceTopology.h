#pragma once

// What the clipping's piece repair shares between its files: the steps that split or join
// pieces by their touches (the exact predicates are in ExactSegments.h).

#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include "ExactSegments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace ZR::Spatial::Clipping::detail {

// The edges of some rings sorted into a grid of cells over their box, in one array cell
// by cell: cells about twice the edges' mean size, at least the square root of the vertex
// count a side (or 1024) and at most four cells a vertex. An edge is in every cell within
// `reach` steps of it.
class EdgeGrid {
public:
    struct Edge {
        ClipperLib::IntPoint a, b;
        std::uint32_t path, index;
    };
    explicit EdgeGrid(const std::vector<const ClipperLib::Path*>& rings, ClipperLib::cInt reach = 1);
    std::size_t CellCount() const noexcept { return m_start.empty() ? 0 : m_start.size() - 1; }
    std::span<const Edge> Cell(std::size_t c) const noexcept {
        return {m_edges.data() + m_start[c], m_edges.data() + m_start[c + 1]};
    }
    // The edges of the cell the point lies in (a point of the rings).
    std::span<const Edge> At(const ClipperLib::IntPoint& v) const noexcept {
        return m_start.empty() ? std::span<const Edge>() : Cell(CellY(v.Y) * m_side + CellX(v.X));
    }

private:
    std::size_t CellX(ClipperLib::cInt x) const noexcept {
        return std::min(m_side - 1, static_cast<std::size_t>(static_cast<double>(x - m_minX) / m_width *
                                                             static_cast<double>(m_side)));
    }
    std::size_t CellY(ClipperLib::cInt y) const noexcept {
        return std::min(m_side - 1, static_cast<std::size_t>(static_cast<double>(y - m_minY) / m_height *
                                                             static_cast<double>(m_side)));
    }
    std::size_t m_side = 1;
    ClipperLib::cInt m_minX = 0, m_minY = 0;
    double m_width = 1.0, m_height = 1.0;
    std::vector<std::uint32_t> m_start;
    std::vector<Edge> m_edges;
};

// Whether a ring of the piece passes a point twice, has a vertex inside one of the
// piece's edges or has an edge crossing another.
bool NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece);

// A strictly simple piece whose rings touch each other in a cycle, traced again face by
// face into pieces whose interior is one part each. `pieceOf`, where given, names the piece
// of each ring of a group of pieces (InsertTouchingVertices).
std::vector<ClipperLib::Paths> SplitDisconnectedInterior(const std::vector<const ClipperLib::Path*>& given, bool joined,
                                                         std::span<const std::uint32_t> pieceOf = {});

// Vertices of the pieces a grid step apart or less in x and y that `close` takes for one
// point (truncation to the grid parts points that lie nanometres apart) are moved onto
// one of them, so that rings touching there share the vertex; repeated vertices this
// makes in a ring are dropped. `close` answers for pairs of points at once. Whether any
// vertex moved.
using ClosePoints =
    std::function<std::vector<char>(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs)>;
bool MergeNeighbourVertices(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close);

// A vertex of a piece one to three grid steps from an edge of the piece, beyond NearSegment's
// reach, whose input point `near` finds less than a step from the edge's input segment: a
// touch, or a bridge narrower than a step, that truncation to the grid widened into a neck.
// The vertex is added to the edge, so that the rings touch there and the face split parts
// the area at it; a vertex and an edge of one ring only where both loops this cuts have
// width (two areas joined, not the sides of a sliver). A piece whose edges would cross is
// left as it was. `near` answers for (vertex, edge's first, edge's second point) at once.
// Whether any vertex was added.
using NearEdges = std::function<std::vector<char>(const std::vector<std::array<ClipperLib::IntPoint, 3>>& triples)>;
bool PinchNearEdges(std::vector<ClipperLib::Paths>& pieces, const NearEdges& near);

// Two vertices of a piece two or three grid steps apart in x or y, beyond
// MergeNeighbourVertices's reach, that `close` takes for one point: crossings beside a touch,
// or beside a bridge narrower than a step, that Clipper rounded onto grid points apart once
// truncation had widened the touch. The first is moved onto the second, so that the rings
// touch there and the face split parts the area at it; two vertices of one ring only where
// both loops this cuts have width. A piece whose edges would cross is left as it was.
// Whether any vertex moved.
bool PinchNearVertices(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close);

// Where the hole lies against the outer ring: 1 inside, -1 outside, as the midpoint of the
// first of its edges that lies a grid step or more from the outer ring's outline lies (the
// grid can leave an edge the two share a fraction of a step to either side), else the first
// off the outline; 0 with every edge on it.
int HoleSide(const ClipperLib::Path& hole, const ClipperLib::Path& outer);

// The ring's edges in slabs of y, so that where a point lies against the ring (and whether
// within a step of its outline) takes the edges of one slab, not all of them: the answers
// of HoleSide for many holes of one large ring.
class RingLocator {
public:
    explicit RingLocator(const ClipperLib::Path& ring);
    // HoleSide (hole, the ring).
    int HoleSide(const ClipperLib::Path& hole) const;

private:
    int LocateDoubled(const ClipperLib::IntPoint& p2, bool& near) const;
    std::size_t SlabOf(ClipperLib::cInt y2) const;

    const ClipperLib::Path& m_ring;
    ClipperLib::cInt m_minY2 = 0;
    double m_height = 1.0;
    std::size_t m_slabs = 1;
    std::vector<std::uint32_t> m_first; // per slab, its first entry in m_edges
    std::vector<std::uint32_t> m_edges; // edge indices, slab by slab
};
inline bool HoleInside(const ClipperLib::Path& hole, const ClipperLib::Path& outer) {
    return HoleSide(hole, outer) > 0;
}

// Whether two edges of the grid cross at a point inside both.
bool EdgesCross(const EdgeGrid& grid);

// Groups of pieces that are one area; a lone piece is a group of one.
std::vector<std::vector<std::size_t>> TouchingGroups(const std::vector<ClipperLib::Paths>& pieces);

// Every vertex of the rings that lies on or beside an edge of one of them (NearSegment) is
// added to that edge, in rounds until none is left (a few at most). Where `pieceOf` names
// the piece of each ring, a vertex beside an edge of another piece on the side away from
// that piece's area stays where it is: the pieces are apart there, and the edge it would
// make between them from a touch nearby would join them.
void InsertTouchingVertices(ClipperLib::Paths& rings, std::span<const std::uint32_t> pieceOf = {});
// One such round; whether it added any vertex.
bool InsertNearVertices(ClipperLib::Paths& rings, std::span<const std::uint32_t> pieceOf = {});

// Every vertex of a piece that lies on or beside an edge of another piece (a contact at one
// point on the grid) is added to that edge, except where that makes an edge both pieces
// have (MakesStepContact): the pieces then share the vertex, so that restoring it to its
// input point, up to a step away, cannot put it across the other piece's edge.
void InsertContactVertices(std::vector<ClipperLib::Paths>& pieces);

// Two pieces whose only contact along their outlines is one edge between neighbouring grid
// points (no edge before or after it shared too), whose ends `close` takes for one point
// (not a step apart in the input): a touch that the grid widened into a contact a step
// long, where Clipper rounded a crossing beside the touch onto both pieces' edges. The face
// split would join the pieces along it; its ends are merged (MergeNeighbourVertices), so
// that they touch there. Whether any vertex moved.
bool MergeShortContacts(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close);

// A piece whose rings touch at vertices, cut there into loops that pass each point once:
// loops with the area on their left are outer rings, the others holes of the smallest
// outer ring around them; a hole that no outer ring holds is area wound the wrong way,
// an outer ring turned round (left out without width); loops without area are left out.
// False (nothing written) where no loop has area on its left.
bool SplitAtRepeatedVertices(const std::vector<const ClipperLib::Path*>& piece, std::vector<ClipperLib::Paths>& out);

} // namespace ZR::Spatial::Clipping::detail
