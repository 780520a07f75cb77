#pragma once

#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <Geometry/Point.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace Geometry {

// The non-strict point-in-ring test of a large ring (LocateInRing's, with its exact
// orientation), with its edges sorted into bands of y: only the edges whose y range holds
// the point's y can cross its ray or carry it, so the answer equals the full test's.
class RingIndex {
public:
    using Point = Point3<double>;

    RingIndex(const Point* points, std::size_t count) : m_points(points), m_count(count) {
        const std::size_t n = count;
        m_minY = std::numeric_limits<double>::max();
        m_maxY = std::numeric_limits<double>::lowest();
        for (const Point& p : std::span<const Point>(points, count)) {
            m_minY = std::min(m_minY, p.y);
            m_maxY = std::max(m_maxY, p.y);
        }
        m_bands = std::clamp<std::size_t>(n / 4, 1, 4096);
        m_height = (m_maxY - m_minY) / static_cast<double>(m_bands);
        std::vector<std::size_t> counts(m_bands + 1, 0);
        auto each = [&](auto&& visit) {
            for (std::size_t i = 0; i < n; ++i) {
                const Point& a = points[i];
                const Point& b = points[i == 0 ? n - 1 : i - 1];
                const std::size_t first = Band(std::min(a.y, b.y));
                const std::size_t last = Band(std::max(a.y, b.y));
                for (std::size_t k = first; k <= last; ++k)
                    visit(k, i);
            }
        };
        each([&](std::size_t k, std::size_t) { ++counts[k + 1]; });
        for (std::size_t k = 1; k < counts.size(); ++k)
            counts[k] += counts[k - 1];
        m_start = counts;
        m_edges.resize(counts.back());
        each([&](std::size_t k, std::size_t i) { m_edges[counts[k]++] = static_cast<std::uint32_t>(i); });
    }

    // LocateInRing's test over the band's edges: a point on an edge (in x and y) is inside.
    bool Contains(const Point& p) const {
        using namespace ZR::Spatial::Shape::Algorithm;
        if (!(p.y >= m_minY && p.y <= m_maxY))
            return false;
        const std::size_t n = m_count;
        const std::size_t band = Band(p.y);
        const Point2 q = Xy(p);
        bool inside = false;
        for (std::size_t e = m_start[band]; e < m_start[band + 1]; ++e) {
            const std::size_t i = m_edges[e];
            const Point2 a = Xy(m_points[i]);
            const Point2 b = Xy(m_points[i == 0 ? n - 1 : i - 1]);
            if (PointOnSegment(q, a, b))
                return true;
            if ((a.y > q.y) != (b.y > q.y) && (a.y < b.y ? Orientation(a, b, q) : Orientation(b, a, q)) > 0)
                inside = !inside;
        }
        return inside;
    }

private:
    std::size_t Band(double y) const {
        if (!(m_height > 0.0))
            return 0;
        const double k = std::floor((y - m_minY) / m_height);
        return k <= 0.0 ? 0 : std::min(static_cast<std::size_t>(k), m_bands - 1);
    }

    const Point* m_points;
    std::size_t m_count;
    double m_minY;
    double m_maxY;
    std::size_t m_bands;
    double m_height;
    std::vector<std::size_t> m_start;
    std::vector<std::uint32_t> m_edges;
};

} // namespace Geometry
