#include <ZR/Spatial/Algorithm/Triangulation.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZR::Spatial::Shape {

namespace {

struct Node {
    std::uint32_t Index;
    double x;
    double y;
    std::size_t Prev = 0;
    std::size_t Next = 0;
};

// Twice the signed area of the triangle; positive when a, b, c turn left.
double Cross(const Node& a, const Node& b, const Node& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool InTriangle(const Node& a, const Node& b, const Node& c, const Node& p) {
    return Cross(a, b, p) >= 0.0 && Cross(b, c, p) >= 0.0 && Cross(c, a, p) >= 0.0;
}

bool SamePlace(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

class Triangulator {
public:
    // Appends a ring as a circular list turning left (outer) or right (hole); the
    // closing copy and repeated points are left out. Returns a node or npos.
    std::size_t AddRing(RingSpan ring, std::uint32_t firstIndex, bool leftTurning) {
        std::size_t count = ring.size();
        while (count > 1 && ring[count - 1].x == ring[0].x && ring[count - 1].y == ring[0].y)
            --count;
        if (count < 3)
            return npos;
        double area = 0.0;
        for (std::size_t i = 0, j = count - 1; i < count; j = i++)
            area += (ring[j].x - ring[i].x) * (ring[i].y + ring[j].y);
        // area > 0: the ring turns left.
        const bool reverse = (area > 0.0) != leftTurning;
        const std::size_t first = m_nodes.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = reverse ? count - 1 - k : k;
            if (m_nodes.size() > first && m_nodes.back().x == ring[i].x && m_nodes.back().y == ring[i].y)
                continue;
            m_nodes.push_back({firstIndex + static_cast<std::uint32_t>(i), ring[i].x, ring[i].y});
        }
        const std::size_t last = m_nodes.size() - 1;
        if (last - first + 1 < 3) {
            m_nodes.resize(first);
            return npos;
        }
        for (std::size_t i = first; i <= last; ++i) {
            m_nodes[i].Prev = i == first ? last : i - 1;
            m_nodes[i].Next = i == last ? first : i + 1;
        }
        return first;
    }

    // Joins a hole to the polygon through a bridge from its rightmost point.
    void EliminateHole(std::size_t outer, std::size_t hole) {
        std::size_t h = hole;
        for (std::size_t p = m_nodes[hole].Next; p != hole; p = m_nodes[p].Next) {
            if (m_nodes[p].x > m_nodes[h].x)
                h = p;
        }
        const std::size_t m = FindBridge(outer, h);
        if (m == npos)
            return;
        Split(m, h);
    }

    std::vector<std::uint32_t> Clip(std::size_t start) {
        std::vector<std::uint32_t> triangles;
        std::size_t count = 1;
        for (std::size_t p = m_nodes[start].Next; p != start; p = m_nodes[p].Next)
            ++count;
        std::size_t ear = start, stop = start;
        while (count > 2) {
            const std::size_t prev = m_nodes[ear].Prev, next = m_nodes[ear].Next;
            const double turn = Cross(m_nodes[prev], m_nodes[ear], m_nodes[next]);
            // Collinear and repeated points leave without a triangle.
            const bool flat = turn == 0.0;
            if (flat || IsEar(ear)) {
                if (!flat) {
                    triangles.push_back(m_nodes[prev].Index);
                    triangles.push_back(m_nodes[ear].Index);
                    triangles.push_back(m_nodes[next].Index);
                }
                Unlink(ear);
                --count;
                ear = stop = next;
                continue;
            }
            ear = next;
            if (ear == stop) {
                // No ear in a whole round (a self-touching ring): clip the first
                // convex corner anyway, or give up.
                std::size_t p = ear;
                do {
                    if (Cross(m_nodes[m_nodes[p].Prev], m_nodes[p], m_nodes[m_nodes[p].Next]) > 0.0)
                        break;
                    p = m_nodes[p].Next;
                } while (p != ear);
                if (Cross(m_nodes[m_nodes[p].Prev], m_nodes[p], m_nodes[m_nodes[p].Next]) <= 0.0)
                    break;
                triangles.push_back(m_nodes[m_nodes[p].Prev].Index);
                triangles.push_back(m_nodes[p].Index);
                triangles.push_back(m_nodes[m_nodes[p].Next].Index);
                ear = stop = m_nodes[p].Next;
                Unlink(p);
                --count;
            }
        }
        return triangles;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    bool IsEar(std::size_t ear) const {
        const Node& a = m_nodes[m_nodes[ear].Prev];
        const Node& b = m_nodes[ear];
        const Node& c = m_nodes[m_nodes[ear].Next];
        if (Cross(a, b, c) <= 0.0)
            return false;
        for (std::size_t p = c.Next; p != b.Prev; p = m_nodes[p].Next) {
            const Node& n = m_nodes[p];
            if (SamePlace(n, a) || SamePlace(n, b) || SamePlace(n, c))
                continue;
            if (InTriangle(a, b, c, n))
                return false;
        }
        return true;
    }

    // The outer node that sees point h along the ray to +x.
    std::size_t FindBridge(std::size_t outer, std::size_t h) const {
        const double hx = m_nodes[h].x, hy = m_nodes[h].y;
        double best = std::numeric_limits<double>::infinity();
        std::size_t m = npos;
        std::size_t p = outer;
        do {
            const Node& a = m_nodes[p];
            const Node& b = m_nodes[a.Next];
            if (((a.y <= hy && hy <= b.y) || (b.y <= hy && hy <= a.y)) && a.y != b.y) {
                const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x >= hx && x < best) {
                    best = x;
                    m = a.x > b.x ? p : a.Next;
                }
            }
            p = a.Next;
        } while (p != outer);
        if (m == npos)
            return npos;
        if (best == hx)
            return m;
        const Node hNode{0, hx, hy};
        // A reflex point inside the triangle (h, crossing, m) hides m: take the one
        // closest in angle to the ray.
        const Node crossing{0, best, hy};
        Node tip = m_nodes[m];
        const bool upward = tip.y > hy;
        std::size_t chosen = m;
        double bestTan = std::numeric_limits<double>::infinity();
        p = outer;
        do {
            const Node& n = m_nodes[p];
            if (n.x >= hx && p != m && !SamePlace(n, tip)) {
                const bool inside = upward ? InTriangle(hNode, crossing, tip, n) : InTriangle(hNode, tip, crossing, n);
                if (inside && Cross(m_nodes[n.Prev], n, m_nodes[n.Next]) < 0.0) {
                    const double tangent = std::fabs(hy - n.y) / (n.x - hx);
                    if (tangent < bestTan || (tangent == bestTan && n.x > m_nodes[chosen].x)) {
                        bestTan = tangent;
                        chosen = p;
                    }
                }
            }
            p = n.Next;
        } while (p != outer);
        // A point joined by an earlier bridge has copies: take the one whose corner
        // opens towards h.
        p = outer;
        do {
            if (SamePlace(m_nodes[p], m_nodes[chosen]) && LocallyInside(p, hNode))
                return p;
            p = m_nodes[p].Next;
        } while (p != outer);
        return chosen;
    }

    bool LocallyInside(std::size_t a, const Node& b) const {
        const Node& node = m_nodes[a];
        const Node& prev = m_nodes[node.Prev];
        const Node& next = m_nodes[node.Next];
        if (Cross(prev, node, next) > 0.0)
            return Cross(node, next, b) >= 0.0 && Cross(prev, node, b) >= 0.0;
        return Cross(node, next, b) >= 0.0 || Cross(prev, node, b) >= 0.0;
    }

    void Split(std::size_t a, std::size_t b) {
        const std::size_t a2 = m_nodes.size();
        m_nodes.push_back(m_nodes[a]);
        const std::size_t b2 = m_nodes.size();
        m_nodes.push_back(m_nodes[b]);
        const std::size_t an = m_nodes[a].Next, bp = m_nodes[b].Prev;
        m_nodes[a].Next = b;
        m_nodes[b].Prev = a;
        m_nodes[a2].Next = an;
        m_nodes[an].Prev = a2;
        m_nodes[b2].Next = a2;
        m_nodes[a2].Prev = b2;
        m_nodes[bp].Next = b2;
        m_nodes[b2].Prev = bp;
    }

    void Unlink(std::size_t p) {
        m_nodes[m_nodes[p].Prev].Next = m_nodes[p].Next;
        m_nodes[m_nodes[p].Next].Prev = m_nodes[p].Prev;
    }

    std::vector<Node> m_nodes;
};

} // namespace

std::vector<std::uint32_t> TriangulatePolygon(RingSpan outer, const std::vector<RingSpan>& holes) {
    Triangulator triangulator;
    const std::size_t start = triangulator.AddRing(outer, 0, true);
    if (start == Triangulator::npos)
        return {};
    struct Hole {
        std::size_t Node;
        double MaxX;
    };
    std::vector<Hole> rings;
    auto offset = static_cast<std::uint32_t>(outer.size());
    for (const RingSpan& hole : holes) {
        const std::size_t node = triangulator.AddRing(hole, offset, false);
        offset += static_cast<std::uint32_t>(hole.size());
        if (node == Triangulator::npos)
            continue;
        double maxX = -std::numeric_limits<double>::infinity();
        for (const auto& point : hole)
            maxX = std::max(maxX, point.x);
        rings.push_back({node, maxX});
    }
    // Rightmost holes first, so that later bridges see the earlier ones.
    std::stable_sort(rings.begin(), rings.end(), [](const Hole& a, const Hole& b) { return a.MaxX > b.MaxX; });
    for (const Hole& hole : rings)
        triangulator.EliminateHole(start, hole.Node);
    return triangulator.Clip(start);
}

} // namespace ZR::Spatial::Shape
