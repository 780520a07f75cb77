// What the restorer's input points say about the integer result: whether points the grid
// parted were one point, or a vertex lay on an edge, before truncation.
#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

namespace ZR::Spatial::Clipping {

namespace {

// Works on doubles in input coordinates, so it rounds; the result is zero or nearly so for
// parallel vectors.
double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The distance from p to the segment a-b.
double SegmentDistance(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    // The fraction of the way from a to b, held to the segment, so that past an end the distance
    // is to that end. From (0,0) to (10,0), the point (13,4) gives 1.3, held to 1, and a distance
    // of 5. A segment without length counts as its point a.
    const double along = length > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + along * dx), p.y - (a.y + along * dy));
}

// Where the segments a-b and c-d meet: their common end, or the crossing of their lines
// within `slack` of both segments' spans; nothing for parallel segments.
std::optional<Point> Meeting(const Point& a, const Point& b, const Point& c, const Point& d, double slack) {
    // Tried first and compared exactly: neighbouring edges of a ring meet at their shared vertex
    // even when they are so nearly parallel that the test below would refuse them.
    for (const Point* p : {&a, &b})
        for (const Point* q : {&c, &d})
            if (p->x == q->x && p->y == q->y)
                return Point{p->x, p->y, 0.0};
    const double abx = b.x - a.x, aby = b.y - a.y, cdx = d.x - c.x, cdy = d.y - c.y;
    const double ab = std::hypot(abx, aby), cd = std::hypot(cdx, cdy);
    const double denominator = Cross(abx, aby, cdx, cdy);
    // The denominator is ab * cd times the sine of the angle between the segments, so this limits
    // the angle whatever their lengths. Written as a negation, it also refuses a segment without
    // length (0 > 0 is false) and values that are not numbers, so neither ab nor cd is zero in the
    // divisions below.
    if (!(std::fabs(denominator) > 1e-12 * ab * cd))
        return std::nullopt;
    // The crossing as a fraction of the way along a-b (t) and along c-d (u). Slack is a length, so
    // dividing by a segment's length makes it a fraction too: with ab 10 and slack 1, t may run
    // from -0.1 to 1.1.
    const double t = Cross(c.x - a.x, c.y - a.y, cdx, cdy) / denominator;
    const double u = Cross(c.x - a.x, c.y - a.y, abx, aby) / denominator;
    if (t < -slack / ab || t > 1.0 + slack / ab || u < -slack / cd || u > 1.0 + slack / cd)
        return std::nullopt;
    return Point{a.x + t * abx, a.y + t * aby, 0.0};
}

} // namespace

std::vector<std::vector<const Point*>>
VertexRestorer::InputPointsAt(const std::vector<ClipperLib::IntPoint>& points) const {
    // Different points may share a key, which is why the map is a multimap and a lookup compares
    // the points themselves. The unsigned casts let the product wrap for negative or large
    // coordinates.
    auto key = [](const ClipperLib::IntPoint& v) {
        return static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
    };
    // Each distinct point once; the answer's slots follow the points asked for.
    std::unordered_multimap<std::uint64_t, std::size_t> slots;
    std::vector<std::size_t> slotOf(points.size());
    std::vector<ClipperLib::IntPoint> distinct;
    // The point's slot, or the number of distinct points when it was not asked for. In the loop
    // below that same number is the slot a new point takes.
    auto find = [&](const ClipperLib::IntPoint& v) -> std::size_t {
        const auto [first, last] = slots.equal_range(key(v));
        for (auto it = first; it != last; ++it)
            if (distinct[it->second] == v)
                return it->second;
        return distinct.size();
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::size_t slot = find(points[i]);
        if (slot == distinct.size()) {
            slots.emplace(key(points[i]), slot);
            distinct.push_back(points[i]);
        }
        slotOf[i] = slot;
    }
    std::vector<std::vector<const Point*>> found(distinct.size());
    // Only the asked points are indexed, and one pass over the inputs fills their lists. As rings
    // and points are visited in registration order, the last entry of a list is the point that
    // Restore gives back, and callers rely on that when they take back().
    for (const Input& input : m_inputs) {
        const ClipperLib::Path& path = *input.path;
        // A reversed copy holds points[i] at the mirrored index: of five points, points[0] is at
        // path[4]. The pointer stored is into the caller's array, which must still be there.
        for (std::size_t i = 0, count = path.size(); i < count; ++i)
            if (const std::size_t slot = find(path[input.reversed ? count - 1 - i : i]); slot < distinct.size())
                found[slot].push_back(&input.points[i]);
    }
    std::vector<std::vector<const Point*>> result(points.size());
    // A point asked for twice gets its own copy of the same list, so the answer lines up with the
    // question index by index.
    for (std::size_t i = 0; i < points.size(); ++i)
        result[i] = found[slotOf[i]];
    return result;
}

// Finds the ring by address, so the pointer must be one into a registered array, not to a copy of
// a point. std::less orders pointers into different arrays, which the built-in comparison does not
// promise. Of rings registered over the same memory the first is given.
std::size_t VertexRestorer::RingOf(const Point* point) const {
    for (std::size_t r = 0; r < m_inputs.size(); ++r)
        if (!std::less<const Point*>()(point, m_inputs[r].points) &&
            std::less<const Point*>()(point, m_inputs[r].points + m_inputs[r].path->size()))
            return r;
    return m_inputs.size();
}

VertexRestorer::PairPoints
VertexRestorer::PointsOfPairs(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const {
    // Pair p takes the entries 2 * p and 2 * p + 1 in all three lists.
    PairPoints points;
    points.asked.reserve(2 * pairs.size());
    for (const auto& [a, b] : pairs) {
        points.asked.push_back(a);
        points.asked.push_back(b);
    }
    points.at = InputPointsAt(points.asked);
    std::vector<ClipperLib::IntPoint> made;
    for (std::size_t k = 0; k < points.asked.size(); ++k)
        if (points.at[k].empty())
            made.push_back(points.asked[k]);
    const std::vector<std::optional<Point>> madePlaces = MadePlaces(made);
    points.placeOf.resize(points.asked.size());
    // Passes over the points under the same condition, and in the same order, as the loop that
    // collected them, so m stays in step with madePlaces. An entry stays empty for a point that
    // has input points, and for a made point without a place.
    for (std::size_t k = 0, m = 0; k < points.asked.size(); ++k)
        if (points.at[k].empty())
            points.placeOf[k] = madePlaces[m++];
    return points;
}

std::vector<char>
VertexRestorer::CloseInInput(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const {
    const auto [asked, at, placeOf] = PointsOfPairs(pairs);
    std::vector<char> close(pairs.size(), 0);
    // Half a grid step in input units: 0.00005 at the default scale of 10000.
    const double half = 0.5 / m_grid.Scale();
    auto within = [&](const Point& p, const Point& q) { return std::hypot(p.x - q.x, p.y - q.y) < half; };
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::vector<const Point*>& a = at[2 * p];
        const std::vector<const Point*>& b = at[2 * p + 1];
        // Both points were made by Clipper, so only their places can be compared; if either has
        // none, the pair is not close.
        if (a.empty() && b.empty()) {
            close[p] = placeOf[2 * p] && placeOf[2 * p + 1] && within(*placeOf[2 * p], *placeOf[2 * p + 1]) ? 1 : 0;
            continue;
        }
        if (a.empty() != b.empty()) {
            const std::size_t madeAt = a.empty() ? 2 * p : 2 * p + 1;
            const std::vector<const Point*>& inputs = a.empty() ? b : a;
            // A made point's place may match any of the input points at the other end. Without a
            // match, or without a place, the test on the rounded point below decides.
            if (const std::optional<Point>& place = placeOf[madeAt])
                for (const Point* q : inputs)
                    if (within(*place, *q)) {
                        close[p] = 1;
                        break;
                    }
            if (close[p] != 0)
                continue;
            // Within half a step of the rounded point, the input point less than a step from there.
            const ClipperLib::IntPoint& point = asked[madeAt];
            // Only the point registered last is tried here, the one the grid point comes back as.
            // Its distance is taken from the square reaching half a step each way round the made
            // point: 1.2 steps off along x leaves 0.7 and is close, 1.6 steps leaves 1.1 and is
            // not.
            const Point& q = *inputs.back();
            const double dx = std::max(0.0, std::fabs(q.x - m_grid.FromInteger(point.X)) - half);
            const double dy = std::max(0.0, std::fabs(q.y - m_grid.FromInteger(point.Y)) - half);
            close[p] = std::hypot(dx, dy) < 2.0 * half ? 1 : 0;
            continue;
        }
        // Points of one ring less than a step apart are the sides of a sliver, which stay.
        for (std::size_t i = 0; i < a.size() && close[p] == 0; ++i)
            for (const Point* q : b) {
                // At the default scale x = 0.00019 and x = 0.00021 truncate to 1 and 2 though they
                // lie 0.2 steps apart, so they count as one point on whichever rings they are. At
                // 0.7 steps they count only when the rings differ. One such pair of input points
                // is enough.
                const double distance = std::hypot(a[i]->x - q->x, a[i]->y - q->y);
                if (distance < half || (distance < 2.0 * half && RingOf(a[i]) != RingOf(q))) {
                    close[p] = 1;
                    break;
                }
            }
    }
    return close;
}

std::vector<char> VertexRestorer::StepApartInInput(
    const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const {
    // Not the opposite of CloseInInput: two input points of one ring 0.7 steps apart get a no from
    // both.
    const PairPoints points = PointsOfPairs(pairs);
    std::vector<std::vector<Point>> places(points.asked.size());
    for (std::size_t k = 0; k < points.asked.size(); ++k) {
        for (const Point* point : points.at[k])
            places[k].push_back(*point);
        // Only a point without input points can have a place, so a list holds either input points
        // or a single place.
        if (points.placeOf[k])
            places[k].push_back(*points.placeOf[k]);
    }
    const double step = 1.0 / m_grid.Scale();
    std::vector<char> apart(pairs.size(), 0);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::vector<Point>& a = places[2 * p];
        const std::vector<Point>& b = places[2 * p + 1];
        // The checks for empty lists are needed because all_of is true over nothing, which would
        // call a point without a place far from everything. Unlike CloseInInput, a single pair
        // nearer than a step is enough for a no.
        apart[p] = !a.empty() && !b.empty() && std::all_of(a.begin(), a.end(), [&](const Point& u) {
            return std::all_of(b.begin(), b.end(),
                               [&](const Point& w) { return std::hypot(u.x - w.x, u.y - w.y) >= step; });
        });
    }
    return apart;
}

std::vector<char> VertexRestorer::NearInInput(const std::vector<std::array<ClipperLib::IntPoint, 3>>& triples) const {
    std::vector<ClipperLib::IntPoint> asked;
    asked.reserve(3 * triples.size());
    for (const auto& triple : triples)
        asked.insert(asked.end(), triple.begin(), triple.end());
    // Three entries for each triple: v at 3 * t, then the edge's ends a and b.
    const std::vector<std::vector<const Point*>> at = InputPointsAt(asked);
    // Places are looked up for v alone; a made point that ends the edge is taken at its grid
    // position, as Restore would give it back.
    std::vector<ClipperLib::IntPoint> made;
    for (std::size_t t = 0; t < triples.size(); ++t)
        if (at[3 * t].empty())
            made.push_back(triples[t][0]);
    const std::vector<std::optional<Point>> madePlaces = MadePlaces(made);
    // As Restore gives a point back: the last input point registered at it, or the grid point.
    auto restored = [&](std::size_t k, const ClipperLib::IntPoint& v) {
        if (!at[k].empty())
            return Point{at[k].back()->x, at[k].back()->y, 0.0};
        return Point{m_grid.FromInteger(v.X), m_grid.FromInteger(v.Y), 0.0};
    };
    std::vector<char> near(triples.size(), 0);
    const double step = 1.0 / m_grid.Scale();
    for (std::size_t t = 0, m = 0; t < triples.size(); ++t) {
        std::optional<Point> v;
        // The input point v is restored as; others that were truncated to the same grid point are
        // not tried.
        if (!at[3 * t].empty())
            v = *at[3 * t].back();
        else
            v = madePlaces[m++];
        if (!v)
            continue;
        const Point a = restored(3 * t + 1, triples[t][1]);
        const Point b = restored(3 * t + 2, triples[t][2]);
        // Measured to the segment and not to its line, so a vertex beyond an end counts only
        // within a step of that end.
        near[t] = SegmentDistance(*v, a, b) < step ? 1 : 0;
    }
    return near;
}

// Works in three passes: the points are sorted into cells, each input edge is walked through the
// cells to find the points it passes, and then the edges found at a point are met pair by pair.
// The cells spare testing every edge against every point.
std::vector<std::optional<Point>> VertexRestorer::MadePlaces(const std::vector<ClipperLib::IntPoint>& points) const {
    // In grid steps: how near the edges pass, how near their meeting lies.
    constexpr double EdgeReach = 2.0;
    constexpr double PlaceReach = 3.0;
    std::vector<std::optional<Point>> places(points.size());
    // Without points the box below would stay infinite and the cell sizes would mean nothing.
    if (points.empty())
        return places;
    // The points in a grid of cells over their box, at least 64 steps a side, which every
    // input edge near the box walks a cell at a time.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const ClipperLib::IntPoint& p : points) {
        minX = std::min(minX, static_cast<double>(p.X));
        maxX = std::max(maxX, static_cast<double>(p.X));
        minY = std::min(minY, static_cast<double>(p.Y));
        maxY = std::max(maxY, static_cast<double>(p.Y));
    }
    // About two cells along the longer side for each unit of the square root of the count: 100
    // points give 20. The limit of 1024 bounds the table however many points are asked for.
    const auto side = static_cast<std::size_t>(
        std::clamp(2.0 * std::ceil(std::sqrt(static_cast<double>(points.size()))), 1.0, 1024.0));
    // A box 10000 steps wide cut in 20 gives cells of about 500 steps; one 600 steps wide would
    // give 30 and gets 64. Cells must stay well wider than the reach below, or looking at
    // neighbouring cells alone would miss points.
    const double cell = std::max(64.0, (std::max(maxX - minX, maxY - minY) + 1.0) / static_cast<double>(side));
    const auto columns = static_cast<std::size_t>((maxX - minX) / cell) + 1;
    const auto rows = static_cast<std::size_t>((maxY - minY) / cell) + 1;
    // Clamped before the cast, since samples of an edge may lie outside the box by the reach and a
    // negative value has no defined conversion to an unsigned type.
    auto column = [&](double x) {
        return static_cast<std::size_t>(std::clamp((x - minX) / cell, 0.0, static_cast<double>(columns - 1)));
    };
    auto row = [&](double y) {
        return static_cast<std::size_t>(std::clamp((y - minY) / cell, 0.0, static_cast<double>(rows - 1)));
    };
    std::vector<std::vector<std::uint32_t>> cells(columns * rows);
    for (std::size_t q = 0; q < points.size(); ++q)
        cells[row(static_cast<double>(points[q].Y)) * columns + column(static_cast<double>(points[q].X))].push_back(
            static_cast<std::uint32_t>(q));
    const double step = 1.0 / m_grid.Scale();
    // The points in input coordinates, to be measured against the edges' own ends and not their
    // truncated copies.
    std::vector<Point> at(points.size());
    for (std::size_t q = 0; q < points.size(); ++q)
        at[q] = {m_grid.FromInteger(points[q].X), m_grid.FromInteger(points[q].Y), 0.0};

    // The input edges that pass near each point, by their ends.
    std::vector<std::vector<std::pair<const Point*, const Point*>>> near(points.size());
    // The number of the last edge tried at each point; edges count from 1, so 0 means none.
    // Samples of one edge look into overlapping cells, and an edge listed twice at a point would
    // later meet itself at its own end and pass for a crossing.
    std::vector<std::size_t> seen(points.size(), 0);
    std::size_t edgeNumber = 0;
    const double reach = EdgeReach + 2.0; // truncation moved the edge's ends
    for (const Input& input : m_inputs) {
        const ClipperLib::Path& path = *input.path;
        const std::size_t count = path.size();
        for (std::size_t i = 0; i < count; ++i) {
            // The last point joins back to the first; in a ring that repeats its first point this
            // edge has no length.
            const std::size_t j = i + 1 == count ? 0 : i + 1;
            const ClipperLib::IntPoint& u = path[input.reversed ? count - 1 - i : i];
            const ClipperLib::IntPoint& v = path[input.reversed ? count - 1 - j : j];
            const double x0 = static_cast<double>(u.X), y0 = static_cast<double>(u.Y);
            const double dx = static_cast<double>(v.X) - x0, dy = static_cast<double>(v.Y) - y0;
            if (std::max(x0, x0 + dx) + reach < minX || std::min(x0, x0 + dx) - reach > maxX ||
                std::max(y0, y0 + dy) + reach < minY || std::min(y0, y0 + dy) - reach > maxY)
                continue;
            ++edgeNumber;
            const Point* a = &input.points[i];
            const Point* b = &input.points[j];
            // The part of the edge over the box (widened by the reach), a cell at a time.
            double t0 = 0.0, t1 = 1.0;
            for (const auto [d, low, high] : {std::array<double, 3>{dx, minX - reach - x0, maxX + reach - x0},
                                              std::array<double, 3>{dy, minY - reach - y0, maxY + reach - y0}}) {
                // An edge that does not move along this axis limits nothing: the box test above
                // has already found it within the widened range.
                if (d == 0.0)
                    continue;
                // Where the edge enters and leaves the range, in either order depending on its
                // direction. From x0 = 0 with dx = 100, a box from 40 to 60 widened by 4 leaves t
                // from 0.36 to 0.64.
                const double first = low / d, second = high / d;
                t0 = std::max(t0, std::min(first, second));
                t1 = std::min(t1, std::max(first, second));
            }
            // A slanting edge can pass a corner of the box without entering it, though their
            // bounds overlap.
            if (t0 > t1)
                continue;
            const double length = std::max(std::fabs(dx), std::fabs(dy)) * (t1 - t0);
            // Rounded down and one added, so samples lie less than a cell apart on both axes: a
            // length of 300 over cells of 64 gives 5 strides of 60. A point within reach of the
            // edge is then at most one cell from some sample's cell, which the loops over the
            // neighbours cover.
            const auto samples = static_cast<std::size_t>(length / cell) + 1;
            for (std::size_t k = 0; k <= samples; ++k) {
                const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(samples);
                const std::size_t cx = column(x0 + t * dx), cy = row(y0 + t * dy);
                for (std::size_t ny = cy == 0 ? 0 : cy - 1; ny <= std::min(cy + 1, rows - 1); ++ny)
                    for (std::size_t nx = cx == 0 ? 0 : cx - 1; nx <= std::min(cx + 1, columns - 1); ++nx)
                        for (const std::uint32_t q : cells[ny * columns + nx]) {
                            if (seen[q] == edgeNumber)
                                continue;
                            seen[q] = edgeNumber;
                            // The cells only propose points; this distance to the untruncated edge
                            // decides.
                            if (SegmentDistance(at[q], *a, *b) < EdgeReach * step)
                                near[q].emplace_back(a, b);
                        }
            }
        }
    }
    for (std::size_t q = 0; q < points.size(); ++q) {
        std::vector<Point> meetings;
        const auto& edges = near[q];
        // Each pair of edges once. A point that fewer than two edges pass has no meetings and so
        // gets no place.
        for (std::size_t m = 0; m < edges.size(); ++m)
            for (std::size_t k = m + 1; k < edges.size(); ++k)
                if (const std::optional<Point> meeting =
                        Meeting(*edges[m].first, *edges[m].second, *edges[k].first, *edges[k].second, step);
                    meeting && std::hypot(meeting->x - at[q].x, meeting->y - at[q].y) < PlaceReach * step)
                    meetings.push_back(*meeting);
        if (meetings.empty())
            continue;
        // Meetings half a step apart or more: the point may stand for either, so it has none.
        const Point& first = meetings.front();
        // Several edges through one crossing give a meeting for each pair, and these differ only
        // by rounding. The first one found, in the order the edges were registered, then serves as
        // the place.
        if (std::all_of(meetings.begin(), meetings.end(),
                        [&](const Point& m) { return std::hypot(m.x - first.x, m.y - first.y) < 0.5 * step; }))
            places[q] = first;
    }
    return places;
}

} // namespace ZR::Spatial::Clipping
