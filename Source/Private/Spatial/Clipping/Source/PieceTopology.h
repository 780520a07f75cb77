#pragma once

// What the clipping's piece repair shares between its files: the steps that split or join
// pieces by their touches (the exact predicates are in ExactSegments.h).

#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include "ExactSegments.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ZR::Spatial::Clipping::detail {

// Whether a ring of the piece passes a point twice, has a vertex inside one of the
// piece's edges or has an edge crossing another.
bool NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece);

// A strictly simple piece whose rings touch each other in a cycle, traced again face by
// face into pieces whose interior is one part each.
std::vector<ClipperLib::Paths> SplitDisconnectedInterior(const std::vector<const ClipperLib::Path*>& given,
                                                         bool joined);

// Groups of pieces that are one area; a lone piece is a group of one.
std::vector<std::vector<std::size_t>> TouchingGroups(const std::vector<ClipperLib::Paths>& pieces);

// Every vertex of the rings that lies inside an edge of one of them is added to that edge.
void InsertTouchingVertices(ClipperLib::Paths& rings);

// A piece whose rings touch at vertices, cut there into loops that pass each point once:
// loops with the area on their left are outer rings, the others holes of the smallest
// outer ring around them. False (nothing written) where a loop has no area or a hole finds
// no outer ring.
bool SplitAtRepeatedVertices(const std::vector<const ClipperLib::Path*>& piece, std::vector<ClipperLib::Paths>& out);

} // namespace ZR::Spatial::Clipping::detail
