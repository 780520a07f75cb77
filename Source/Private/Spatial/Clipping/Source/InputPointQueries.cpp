// What the restorer's input points say about the integer result: whether points the grid
// parted were one point, or a vertex lay on an edge, before truncation.
#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace ZR::Spatial::Clipping {

std::vector<std::vector<const Point*>>
VertexRestorer::InputPointsAt(const std::vector<ClipperLib::IntPoint>& points) const {
    auto key = [](const ClipperLib::IntPoint& v) {
        return static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
    };
    // Each distinct point once; the answer's slots follow the points asked for.
    std::unordered_multimap<std::uint64_t, std::size_t> slots;
    std::vector<std::size_t> slotOf(points.size());
    std::vector<ClipperLib::IntPoint> distinct;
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
    for (const Input& input : m_inputs) {
        const ClipperLib::Path& path = *input.path;
        for (std::size_t i = 0, count = path.size(); i < count; ++i)
            if (const std::size_t slot = find(path[input.reversed ? count - 1 - i : i]); slot < distinct.size())
                found[slot].push_back(&input.points[i]);
    }
    std::vector<std::vector<const Point*>> result(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        result[i] = found[slotOf[i]];
    return result;
}

std::vector<char>
VertexRestorer::CloseInInput(const std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>>& pairs) const {
    std::vector<ClipperLib::IntPoint> asked;
    asked.reserve(2 * pairs.size());
    for (const auto& [a, b] : pairs) {
        asked.push_back(a);
        asked.push_back(b);
    }
    const std::vector<std::vector<const Point*>> at = InputPointsAt(asked);
    std::vector<char> close(pairs.size(), 0);
    const double half = 0.5 / m_grid.Scale();
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::vector<const Point*>& a = at[2 * p];
        const std::vector<const Point*>& b = at[2 * p + 1];
        if (a.empty() != b.empty()) {
            // A point Clipper made where edges cross lies within half a step of where it
            // put it; the input point is one with it less than a step from there.
            const ClipperLib::IntPoint& made = a.empty() ? pairs[p].first : pairs[p].second;
            const Point& q = *(a.empty() ? b : a).back();
            const double dx = std::max(0.0, std::fabs(q.x - m_grid.FromInteger(made.X)) - half);
            const double dy = std::max(0.0, std::fabs(q.y - m_grid.FromInteger(made.Y)) - half);
            close[p] = std::hypot(dx, dy) < 2.0 * half ? 1 : 0;
            continue;
        }
        for (std::size_t i = 0; i < a.size() && close[p] == 0; ++i)
            for (const Point* q : b)
                if (std::hypot(a[i]->x - q->x, a[i]->y - q->y) < half) {
                    close[p] = 1;
                    break;
                }
    }
    return close;
}

std::vector<char> VertexRestorer::NearInInput(const std::vector<std::array<ClipperLib::IntPoint, 3>>& triples) const {
    std::vector<ClipperLib::IntPoint> asked;
    asked.reserve(3 * triples.size());
    for (const auto& triple : triples)
        asked.insert(asked.end(), triple.begin(), triple.end());
    const std::vector<std::vector<const Point*>> at = InputPointsAt(asked);
    // As Restore gives a point back: the last input point registered at it, or the grid point.
    auto restored = [&](std::size_t k, const ClipperLib::IntPoint& v) {
        if (!at[k].empty())
            return Point{at[k].back()->x, at[k].back()->y, 0.0};
        return Point{m_grid.FromInteger(v.X), m_grid.FromInteger(v.Y), 0.0};
    };
    std::vector<char> near(triples.size(), 0);
    const double step = 1.0 / m_grid.Scale();
    for (std::size_t t = 0; t < triples.size(); ++t) {
        if (at[3 * t].empty())
            continue;
        const Point& v = *at[3 * t].back();
        const Point a = restored(3 * t + 1, triples[t][1]);
        const Point b = restored(3 * t + 2, triples[t][2]);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = dx * dx + dy * dy;
        const double along = length > 0.0 ? std::clamp(((v.x - a.x) * dx + (v.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
        near[t] = std::hypot(v.x - (a.x + along * dx), v.y - (a.y + along * dy)) < step ? 1 : 0;
    }
    return near;
}

} // namespace ZR::Spatial::Clipping
