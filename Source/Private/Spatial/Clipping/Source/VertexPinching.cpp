// Vertices of one piece that Clipper's rounding set a few grid steps apart where the input
// had them as one point: moved onto one another, so that the rings touch there.
#include "PieceTopology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace ZR::Spatial::Clipping {

namespace {

// How far apart, in grid steps in x and in y, two vertices the input had as one point can
// land: each is a crossing that Clipper rounded from edges whose ends truncation moved.
constexpr ClipperLib::cInt VertexReach = 3;

struct Corner {
    ClipperLib::IntPoint point;
    std::uint32_t ring, index;
};

bool ByPlace(const Corner& a, const Corner& b) {
    return a.point.X < b.point.X || (a.point.X == b.point.X && a.point.Y < b.point.Y);
}

// Whether both loops that joining vertices i and k of the ring makes (i .. k and k .. i, each
// closed by the step between the two) turn as the ring does and have width: two areas the
// joint pinches apart, not the two sides of a sliver.
bool PinchesTwoAreas(const ClipperLib::Path& path, std::size_t i, std::size_t k) {
    const std::size_t n = path.size();
    const __int128 ring = DoubleArea(path);
    auto loop = [&](std::size_t from, std::size_t to) {
        __int128 area = 0;
        double length = 0.0;
        for (std::size_t j = from; j != to; j = (j + 1) % n) {
            const ClipperLib::IntPoint& a = path[j];
            const ClipperLib::IntPoint& b = path[(j + 1) % n];
            area += static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y;
            length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        }
        const ClipperLib::IntPoint& a = path[to];
        const ClipperLib::IntPoint& b = path[from];
        area += static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y;
        length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        return (area > 0) == (ring > 0) && area != 0 && static_cast<double>(area < 0 ? -area : area) >= length;
    };
    return loop(i, k) && loop(k, i);
}

// The pairs of the piece's vertices more than one and at most VertexReach steps apart in x
// or y, neighbours on no ring.
std::vector<std::pair<Corner, Corner>> NearCorners(const ClipperLib::Paths& piece) {
    std::vector<Corner> corners;
    for (std::size_t r = 0; r < piece.size(); ++r)
        for (std::size_t i = 0; i < piece[r].size(); ++i)
            corners.push_back({piece[r][i], static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)});
    std::sort(corners.begin(), corners.end(), ByPlace);
    std::vector<std::pair<Corner, Corner>> pairs;
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const ClipperLib::IntPoint& v = corners[c].point;
        for (ClipperLib::cInt dx = 0; dx <= VertexReach; ++dx) {
            const Corner low{{v.X + dx, dx == 0 ? v.Y + 1 : v.Y - VertexReach}, 0, 0};
            for (auto it = std::lower_bound(corners.begin(), corners.end(), low, ByPlace);
                 it != corners.end() && it->point.X == v.X + dx && it->point.Y <= v.Y + VertexReach; ++it) {
                if (dx <= 1 && std::abs(it->point.Y - v.Y) <= 1)
                    continue; // grid neighbours: MergeNeighbourVertices's
                if (it->ring == corners[c].ring) {
                    const std::size_t n = piece[it->ring].size();
                    if ((it->index + 1) % n == corners[c].index || (corners[c].index + 1) % n == it->index)
                        continue;
                }
                pairs.emplace_back(corners[c], *it);
            }
        }
    }
    return pairs;
}

} // namespace

bool detail::PinchNearVertices(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close) {
    struct Candidate {
        std::uint32_t piece;
        Corner from, to;
    };
    std::vector<Candidate> candidates;
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> asked;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (const auto& [from, to] : NearCorners(pieces[p])) {
            candidates.push_back({static_cast<std::uint32_t>(p), from, to});
            asked.emplace_back(from.point, to.point);
        }
    if (candidates.empty())
        return false;
    const std::vector<char> one = close(asked);
    // Per piece, where each moved vertex goes.
    std::unordered_map<std::uint32_t, std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>> moves;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& candidate = candidates[c];
        if (one[c] == 0)
            continue;
        if (candidate.from.ring == candidate.to.ring &&
            !PinchesTwoAreas(pieces[candidate.piece][candidate.from.ring], candidate.from.index, candidate.to.index))
            continue;
        auto& moved = moves[candidate.piece];
        const bool taken = std::any_of(moved.begin(), moved.end(), [&](const auto& move) {
            return move.first == candidate.from.point || move.first == candidate.to.point ||
                   move.second == candidate.from.point;
        });
        if (!taken)
            moved.emplace_back(candidate.from.point, candidate.to.point);
    }
    bool any = false;
    std::vector<const ClipperLib::Path*> rings;
    for (auto& [p, moved] : moves) {
        ClipperLib::Paths pinched = pieces[p];
        for (ClipperLib::Path& path : pinched) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < path.size(); ++i) {
                ClipperLib::IntPoint v = path[i];
                for (const auto& [from, to] : moved)
                    if (v == from)
                        v = to;
                if (kept == 0 || path[kept - 1] != v)
                    path[kept++] = v;
            }
            while (kept > 1 && path[kept - 1] == path[0])
                --kept;
            path.resize(kept);
        }
        rings.clear();
        for (const ClipperLib::Path& path : pinched)
            rings.push_back(&path);
        if (std::any_of(pinched.begin(), pinched.end(), [](const ClipperLib::Path& path) { return path.size() < 3; }) ||
            EdgesCross(EdgeGrid(rings)))
            continue;
        pieces[p] = std::move(pinched);
        any = true;
    }
    return any;
}

} // namespace ZR::Spatial::Clipping
