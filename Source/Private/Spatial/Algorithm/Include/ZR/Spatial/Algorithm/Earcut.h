/*
 * Turns one outer ring and its holes into a flat list of triangle indices. Run links the rings
 * into one loop of nodes and puts it on a work stack. CutEars handles one loop at a time: it emits
 * and unlinks ears, and when stuck it pushes the remaining loop back with a higher pass, or lets
 * SplitEarcut push two smaller loops that start again at pass 0. The steps share the nodes in
 * m_nodes and edit their links in place, so a pointer taken before a filter step may name a node
 * that is no longer in the loop.
 */
#pragma once

// Ear-clipping triangulation of a polygon with holes. Holes are bridged into the outer
// ring, then ears are cut off a doubly linked ring of vertices; large rings sort their
// vertices along a z-order curve so that each ear test only looks at nearby vertices.
// Works on the x and y of the points; a ring's closing copy of its first point is
// dropped like any other repeated point.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace Geometry {

namespace detail::earcut {

// One vertex in two lists at once: prev and next form a closed ring, prevZ and nextZ a null-ended
// list in key order. SplitPolygon makes further nodes with the same index, so several nodes can
// stand for one input point.
struct Node {
    std::int32_t index; // over the outer ring's points, then each hole's
    double x;
    double y;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::int32_t z = -1; // z-order key, -1 until hashed
    Node* prevZ = nullptr;
    Node* nextZ = nullptr;
    // Marks a hole that is a single point. Once bridged it is a spike without area, which
    // FilterPoints would drop as collinear if this were not set.
    bool steiner = false;
};

// Serves one Run: m_nodes and m_hashing are not reset, and Earcut builds a new object for each
// call.
class Triangulator {
public:
    template <class Ring>
    void Run(std::vector<std::int32_t>& out, const Ring& outer, const std::vector<Ring>& holes) {
        std::size_t total = outer.count;
        for (const Ring& hole : holes)
            total += hole.count;
        // Indices run on from the outer ring through all the holes, so the total has to fit the
        // 32-bit index type.
        if (outer.count < 3 || total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return;
        // A coordinate that is not a finite number leaves nothing to triangulate.
        if (!Finite(outer))
            return;
        for (const Ring& hole : holes)
            if (!Finite(hole))
                return;
        // Counts input points, including those dropped while linking, so indices match the
        // caller's numbering: after an outer ring of 5 points the first hole starts at 5.
        std::int32_t start = 0;
        Node* ring = LinkedList(outer, start, true);
        start += static_cast<std::int32_t>(outer.count);
        // When both neighbours are the same node, at most two vertices are left and there is no
        // area to fill.
        if (ring == nullptr || ring->next == ring->prev)
            return;
        if (!holes.empty())
            ring = EliminateHoles(holes, start, ring);
        if (ring == nullptr)
            return;
        // The outer ring's count alone decides, so a small outer ring with many hole points uses
        // the plain ear test. The box is taken from the loop after the holes have been merged.
        if (outer.count > 80) {
            m_minX = m_maxX = ring->x;
            m_minY = m_maxY = ring->y;
            for (Node* p = ring->next; p != ring; p = p->next) {
                m_minX = std::min(m_minX, p->x);
                m_minY = std::min(m_minY, p->y);
                m_maxX = std::max(m_maxX, p->x);
                m_maxY = std::max(m_maxY, p->y);
            }
            const double size = std::max(m_maxX - m_minX, m_maxY - m_minY);
            // Scales the longer side to 32767, the largest 15-bit value: with a side of 100, a
            // point 50 above the minimum falls in cell 16383. A zero or overflowing size leaves
            // hashing off, which avoids a useless scale.
            m_invSize = size != 0.0 && std::isfinite(size) ? 32767.0 / size : 0.0;
            m_hashing = m_invSize != 0.0;
        }
        m_out = &out;
        // Work items in place of recursion, so that no input can exhaust the stack.
        m_work.push_back({ring, 0});
        while (!m_work.empty()) {
            // Copied out before the pop, because CutEars pushes onto the same vector.
            const auto [ear, pass] = m_work.back();
            m_work.pop_back();
            CutEars(ear, pass);
        }
    }

private:
    template <class Ring>
    static bool Finite(const Ring& ring) {
        for (std::size_t i = 0; i < ring.count; ++i)
            if (!std::isfinite(ring.points[i].x) || !std::isfinite(ring.points[i].y))
                return false;
        return true;
    }

    struct Work {
        Node* ear;
        int pass;
    };
    std::vector<Work> m_work;
    std::deque<Node> m_nodes; // nodes never move
    std::vector<std::int32_t>* m_out = nullptr;
    bool m_hashing = false;
    double m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0, m_invSize = 0;

    // Links a new node after last and returns it. A null last starts a ring of one node that
    // points to itself, so ring links are not null once a node is inserted.
    Node* Insert(std::int32_t index, double x, double y, Node* last) {
        Node& p = m_nodes.emplace_back(Node{index, x, y});
        if (last == nullptr) {
            p.prev = &p;
            p.next = &p;
        } else {
            p.next = last->next;
            p.prev = last;
            last->next->prev = &p;
            last->next = &p;
        }
        return &p;
    }

    // Takes p out of both lists but leaves its own links as they were; FilterPoints and
    // CureLocalIntersections still read them after this call.
    static void Remove(Node* p) {
        p->next->prev = p->prev;
        p->prev->next = p->next;
        if (p->prevZ != nullptr)
            p->prevZ->nextZ = p->nextZ;
        if (p->nextZ != nullptr)
            p->nextZ->prevZ = p->prevZ;
    }

    // Twice the triangle's area with a sign: (0,0), (1,0), (1,1) gives -1, a left turn with y up.
    // On the linked loop a negative value means a convex corner, a positive one a reflex corner
    // and 0 a straight or repeated point.
    static double SignedArea(const Node* a, const Node* b, const Node* c) {
        return (b->y - a->y) * (c->x - b->x) - (b->x - a->x) * (c->y - b->y);
    }
    static bool Equals(const Node* a, const Node* b) { return a->x == b->x && a->y == b->y; }
    static int Sign(double v) { return (v > 0) - (v < 0); }
    // A plain box test, which is enough only because Intersects calls it after finding the three
    // points collinear.
    static bool OnSegment(const Node* p, const Node* q, const Node* r) {
        return q->x <= std::max(p->x, r->x) && q->x >= std::min(p->x, r->x) && q->y <= std::max(p->y, r->y) &&
               q->y >= std::min(p->y, r->y);
    }
    // The segments cross when each has the other's ends on different sides. The last four tests
    // add collinear contact, so merely touching also counts.
    static bool Intersects(const Node* p1, const Node* q1, const Node* p2, const Node* q2) {
        const int o1 = Sign(SignedArea(p1, q1, p2));
        const int o2 = Sign(SignedArea(p1, q1, q2));
        const int o3 = Sign(SignedArea(p2, q2, p1));
        const int o4 = Sign(SignedArea(p2, q2, q1));
        if (o1 != o2 && o3 != o4)
            return true;
        return (o1 == 0 && OnSegment(p1, p2, q1)) || (o2 == 0 && OnSegment(p1, q2, q1)) ||
               (o3 == 0 && OnSegment(p2, p1, q2)) || (o4 == 0 && OnSegment(p2, q1, q2));
    }
    // Points on an edge or a corner count as inside. The corners must turn the way an ear does,
    // left with y up; in the other order interior points would be rejected.
    static bool PointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px,
                                double py) {
        return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
               (bx - px) * (cy - py) >= (cx - px) * (by - py);
    }

    // A ring as a linked list in the orientation asked for (clockwise with y up for the
    // outer ring, counter-clockwise for holes); repeated points are dropped.
    template <class Ring>
    Node* LinkedList(const Ring& ring, std::int32_t start, bool clockwise) {
        const std::size_t n = ring.count;
        if (n == 0)
            return nullptr;
        // Ends up as twice the signed area: the square (0,0), (1,0), (1,1), (0,1) gives 2, so it
        // is linked in its given order when clockwise is true and backwards when it is false.
        double sum = 0;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++)
            sum += (ring.points[j].x - ring.points[i].x) * (ring.points[i].y + ring.points[j].y);
        Node* last = nullptr;
        if (clockwise == (sum > 0)) {
            for (std::size_t i = 0; i < n; ++i)
                last = Insert(start + static_cast<std::int32_t>(i), ring.points[i].x, ring.points[i].y, last);
        } else {
            for (std::size_t i = n; i-- > 0;)
                last = Insert(start + static_cast<std::int32_t>(i), ring.points[i].x, ring.points[i].y, last);
        }
        // Here last->next is the first node linked, so just the two ends of the ring are compared;
        // repeats elsewhere stay until FilterPoints passes over them. In a closed ring linked
        // backwards the node dropped is the first input point, and triangles then carry the index
        // of its closing copy.
        if (last != nullptr && Equals(last, last->next)) {
            Node* next = last->next;
            Remove(last);
            last = next;
        }
        return last;
    }

    // Drops repeated and collinear points between start and end.
    Node* FilterPoints(Node* start, Node* end = nullptr) {
        if (start == nullptr)
            return nullptr;
        if (end == nullptr)
            end = start;
        Node* p = start;
        bool again;
        do {
            again = false;
            if (!p->steiner && (Equals(p, p->next) || SignedArea(p->prev, p, p->next) == 0)) {
                Remove(p);
                // Dropping p changes the corner at its predecessor, so the scan steps back and
                // uses that node as its new end. This also keeps end on the ring, which is why end
                // is returned and not start.
                p = end = p->prev;
                if (p == p->next)
                    break;
                again = true;
            } else {
                p = p->next;
            }
        } while (again || p != end);
        return end;
    }

    // Interleaves the cell bits, x in the even places and y in the odd ones: cells x = 3 and y = 1
    // give 5 | 2 = 7. Two 15-bit cells fill 30 bits, so a key is never negative and -1 stays free
    // as the unset mark.
    std::int32_t ZOrder(double x, double y) const {
        auto spread = [](std::uint32_t v) {
            v = (v | (v << 8)) & 0x00FF00FF;
            v = (v | (v << 4)) & 0x0F0F0F0F;
            v = (v | (v << 2)) & 0x33333333;
            v = (v | (v << 1)) & 0x55555555;
            return v;
        };
        const auto ix = static_cast<std::uint32_t>(std::clamp((x - m_minX) * m_invSize, 0.0, 32767.0));
        const auto iy = static_cast<std::uint32_t>(std::clamp((y - m_minY) * m_invSize, 0.0, 32767.0));
        return static_cast<std::int32_t>(spread(ix) | (spread(iy) << 1));
    }

    // The pass tells what has been tried on this loop: 0 nothing, 1 filtering, 2 curing local
    // crossings. Pushing is the last thing done for a loop, so the stack handles loops in the
    // order that recursion would.
    void CutEars(Node* ear, int pass) {
        if (ear == nullptr)
            return;
        // Later passes reuse this list, since they add no nodes and Remove keeps it in step with
        // the ring.
        if (pass == 0 && m_hashing)
            IndexCurve(ear);
        Node* stop = ear;
        while (ear->prev != ear->next) {
            Node* prev = ear->prev;
            Node* next = ear->next;
            if (m_hashing ? IsEarHashed(ear) : IsEar(ear)) {
                m_out->push_back(prev->index);
                m_out->push_back(ear->index);
                m_out->push_back(next->index);
                Remove(ear);
                // Moving past next, not onto it, avoids cutting a fan of thin triangles from one
                // vertex. The stop mark moves too, because the shorter ring needs a fresh full
                // turn.
                ear = next->next;
                stop = next->next;
                continue;
            }
            ear = next;
            if (ear == stop) {
                // A full turn without an ear: clean up, then try harder.
                if (pass == 0) {
                    m_work.push_back({FilterPoints(ear), 1});
                } else if (pass == 1) {
                    m_work.push_back({CureLocalIntersections(FilterPoints(ear)), 2});
                } else if (pass == 2) {
                    SplitEarcut(ear);
                }
                break;
            }
        }
    }

    // Refuses flat and reflex corners, then looks for a vertex in the triangle. Only reflex or
    // straight vertices block: if the ring reaches into the triangle, one of those is in there as
    // well. With three nodes left the loop body does not run.
    bool IsEar(const Node* ear) const {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        if (SignedArea(a, b, c) >= 0)
            return false;
        for (const Node* p = c->next; p != a; p = p->next)
            if (PointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, p->x, p->y) && SignedArea(p->prev, p, p->next) >= 0)
                return false;
        return true;
    }

    bool IsEarHashed(const Node* ear) const {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        if (SignedArea(a, b, c) >= 0)
            return false;
        const double minX = std::min({a->x, b->x, c->x}), minY = std::min({a->y, b->y, c->y});
        const double maxX = std::max({a->x, b->x, c->x}), maxY = std::max({a->y, b->y, c->y});
        // Keys grow with x and with y, so any vertex in the triangle's box has a key from minZ to
        // maxZ. The range can also take in vertices outside the box, which is why the exact
        // triangle test still follows.
        const std::int32_t minZ = ZOrder(minX, minY);
        const std::int32_t maxZ = ZOrder(maxX, maxY);
        auto blocks = [&](const Node* p) {
            // The list is not in ring order, so a and c can turn up in the walk and must be left
            // out by hand.
            return p != a && p != c && PointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, p->x, p->y) &&
                   SignedArea(p->prev, p, p->next) >= 0;
        };
        const Node* p = ear->prevZ;
        const Node* n = ear->nextZ;
        // Walks outwards both ways at once, as a blocking vertex is likely to be near the ear in
        // key order. The two loops below finish whichever side still has keys in range.
        while (p != nullptr && p->z >= minZ && n != nullptr && n->z <= maxZ) {
            if (blocks(p) || blocks(n))
                return false;
            p = p->prevZ;
            n = n->nextZ;
        }
        for (; p != nullptr && p->z >= minZ; p = p->prevZ)
            if (blocks(p))
                return false;
        for (; n != nullptr && n->z <= maxZ; n = n->nextZ)
            if (blocks(n))
                return false;
        return true;
    }

    // Looks for edges a-p and p->next-b that cross with just one edge between them. It emits the
    // triangle a, p, b and drops both middle nodes, which removes the small loop and lets ear
    // cutting go on.
    Node* CureLocalIntersections(Node* start) {
        if (start == nullptr)
            return nullptr;
        Node* p = start;
        do {
            Node* a = p->prev;
            Node* b = p->next->next;
            if (!Equals(a, b) && Intersects(a, p, p->next, b) && LocallyInside(a, b) && LocallyInside(b, a)) {
                m_out->push_back(a->index);
                m_out->push_back(p->index);
                m_out->push_back(b->index);
                Remove(p);
                Remove(p->next);
                // Both nodes just removed may have been the old start, so the turn is counted
                // afresh from b, which is still linked.
                p = start = b;
            }
            p = p->next;
        } while (p != start);
        return FilterPoints(p);
    }

    // Tries pairs of vertices until one valid diagonal cuts the loop in two. If there is none,
    // nothing is pushed and the rest of this loop yields no triangles.
    void SplitEarcut(Node* start) {
        Node* a = start;
        do {
            for (Node* b = a->next->next; b != a->prev; b = b->next) {
                // Bridging leaves several nodes with one index, and a cut between two of those is
                // refused.
                if (a->index != b->index && IsValidDiagonal(a, b)) {
                    Node* c = SplitPolygon(a, b);
                    a = FilterPoints(a, a->next);
                    c = FilterPoints(c, c->next);
                    // Both halves restart at pass 0, which also rebuilds their key lists when
                    // hashing is on. The item pushed last, a, is handled first.
                    m_work.push_back({c, 0});
                    m_work.push_back({a, 0});
                    return;
                }
            }
            a = a->next;
        } while (a != start);
    }

    // Bridges every hole into the outer ring, leftmost holes first.
    template <class Ring>
    Node* EliminateHoles(const std::vector<Ring>& holes, std::int32_t start, Node* outer) {
        std::vector<Node*> queue;
        for (const Ring& hole : holes) {
            Node* list = LinkedList(hole, start, false);
            start += static_cast<std::int32_t>(hole.count);
            if (list == nullptr)
                continue;
            // The hole has shrunk to one node, so the flag must be set before bridging or the
            // point would be filtered away.
            if (list == list->next)
                list->steiner = true;
            queue.push_back(Leftmost(list));
        }
        // Bridges run to the left, so whatever lies to the left of a hole has to be part of the
        // outer loop before its turn comes.
        std::sort(queue.begin(), queue.end(),
                  [](const Node* a, const Node* b) { return a->x < b->x || (a->x == b->x && a->y < b->y); });
        for (Node* hole : queue)
            outer = EliminateHole(hole, outer);
        return outer;
    }

    Node* EliminateHole(Node* hole, Node* outer) {
        Node* bridge = FindHoleBridge(hole, outer);
        // With no edge to its left the hole is skipped and the outer loop stays unchanged.
        if (bridge == nullptr)
            return outer;
        Node* reverse = SplitPolygon(bridge, hole);
        // Only the surroundings of the bridge can have new repeated or collinear points, so each
        // scan starts at one bridge end and normally stops at the next node.
        FilterPoints(reverse, reverse->next);
        return FilterPoints(bridge, bridge->next);
    }

    // The outer vertex that the hole's leftmost point connects to without crossing an edge.
    static Node* FindHoleBridge(Node* hole, Node* outer) {
        Node* p = outer;
        const double hx = hole->x;
        const double hy = hole->y;
        double qx = -std::numeric_limits<double>::infinity();
        Node* m = nullptr;
        // The edge left of the hole point nearest to it on a ray to the left.
        do {
            // Takes only edges that run downwards, because on this ring's orientation those have
            // the interior on their right. Level edges are left out, which also keeps the division
            // below from dividing by zero.
            if (hy <= p->y && hy >= p->next->y && p->next->y != p->y) {
                const double x = p->x + (hy - p->y) * (p->next->x - p->x) / (p->next->y - p->y);
                if (x <= hx && x > qx) {
                    qx = x;
                    // Starts with the edge end that is further left; the second loop replaces it
                    // if a vertex blocks the view.
                    m = p->x < p->next->x ? p : p->next;
                    if (x == hx)
                        return m; // the hole touches the outer ring there
                }
            }
            p = p->next;
        } while (p != outer);
        if (m == nullptr)
            return nullptr;
        // Of the reflex vertices inside the triangle hole, ray hit, m, the one at the
        // smallest angle to the ray.
        const Node* stop = m;
        const double mx = m->x;
        const double my = m->y;
        double tanMin = std::numeric_limits<double>::infinity();
        p = m;
        do {
            // The hit point and the hole point swap places depending on whether m is above or
            // below the ray, so that the corners come in the order PointInTriangle needs. The
            // original mx and my are kept even when m changes.
            if (hx >= p->x && p->x >= mx && hx != p->x &&
                PointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, p->x, p->y)) {
                const double tanCur = std::fabs(hy - p->y) / (hx - p->x);
                if (LocallyInside(p, hole) &&
                    (tanCur < tanMin ||
                     (tanCur == tanMin && (p->x > m->x || (p->x == m->x && SectorContainsSector(m, p)))))) {
                    m = p;
                    tanMin = tanCur;
                }
            }
            p = p->next;
        } while (p != stop);
        return m;
    }

    // Breaks the tie between two nodes at the same place, as earlier bridges create, by asking
    // whether the corner at m encloses the one at p.
    static bool SectorContainsSector(const Node* m, const Node* p) {
        return SignedArea(m->prev, m, p->prev) < 0 && SignedArea(p->next, m, m->next) < 0;
    }

    void IndexCurve(Node* start) {
        Node* p = start;
        do {
            // Coordinates never change, so an old key stays valid; only nodes new since the last
            // indexing, such as split copies, are computed.
            if (p->z < 0)
                p->z = ZOrder(p->x, p->y);
            p->prevZ = p->prev;
            p->nextZ = p->next;
            p = p->next;
        } while (p != start);
        // Opens the circle at the start node. The last node is reached through p->prevZ, so its
        // nextZ has to be cleared before that link is.
        p->prevZ->nextZ = nullptr;
        p->prevZ = nullptr;
        SortLinked(p);
    }

    // Merge sort of the z list (Simon Tatham's in-place linked-list sort).
    static Node* SortLinked(Node* list) {
        // Merges runs of 1, 2, 4 and so on until one merge covers the whole list: five nodes take
        // passes with 3, 2 and 1 merges. The list must not be empty.
        int inSize = 1;
        int merges;
        do {
            Node* p = list;
            list = nullptr;
            Node* tail = nullptr;
            merges = 0;
            while (p != nullptr) {
                ++merges;
                Node* q = p;
                int pSize = 0;
                for (int i = 0; i < inSize && q != nullptr; ++i) {
                    ++pSize;
                    q = q->nextZ;
                }
                int qSize = inSize;
                while (pSize > 0 || (qSize > 0 && q != nullptr)) {
                    Node* e;
                    // Taking from p on equal keys keeps the order of equal nodes stable.
                    if (pSize != 0 && (qSize == 0 || q == nullptr || p->z <= q->z)) {
                        e = p;
                        p = p->nextZ;
                        --pSize;
                    } else {
                        e = q;
                        q = q->nextZ;
                        --qSize;
                    }
                    if (tail != nullptr)
                        tail->nextZ = e;
                    else
                        list = e;
                    e->prevZ = tail;
                    tail = e;
                }
                p = q;
            }
            tail->nextZ = nullptr;
            inSize *= 2;
        } while (merges > 1);
        return list;
    }

    // Equal x is settled by the lower y, the same order in which EliminateHoles sorts its queue.
    static Node* Leftmost(Node* start) {
        Node* p = start;
        Node* left = start;
        do {
            if (p->x < left->x || (p->x == left->x && p->y < left->y))
                left = p;
            p = p->next;
        } while (p != start);
        return left;
    }

    static bool IntersectsPolygon(const Node* a, const Node* b) {
        const Node* p = a;
        do {
            // Edges that meet a or b are skipped by index and not by pointer, so edges at a bridge
            // copy of either point are skipped too.
            if (p->index != a->index && p->next->index != a->index && p->index != b->index &&
                p->next->index != b->index && Intersects(p, p->next, a, b))
                return true;
            p = p->next;
        } while (p != a);
        return false;
    }

    // Tells whether the line from a towards b sets out into the interior. At a convex corner b
    // must lie between both edges; at a reflex one it is enough to be on the inner side of either.
    // It looks at a's corner alone, so a diagonal is checked from both ends.
    static bool LocallyInside(const Node* a, const Node* b) {
        return SignedArea(a->prev, a, a->next) < 0 ? SignedArea(a, b, a->next) >= 0 && SignedArea(a, a->prev, b) >= 0
                                                   : SignedArea(a, b, a->prev) < 0 || SignedArea(a, a->next, b) < 0;
    }

    // Even-odd count at the midpoint of a and b.
    static bool MiddleInside(const Node* a, const Node* b) {
        const Node* p = a;
        bool inside = false;
        const double px = (a->x + b->x) / 2;
        const double py = (a->y + b->y) / 2;
        do {
            if (((p->y > py) != (p->next->y > py)) && p->next->y != p->y &&
                (px < (p->next->x - p->x) * (py - p->y) / (p->next->y - p->y) + p->x))
                inside = !inside;
            p = p->next;
        } while (p != a);
        return inside;
    }

    // Accepts two kinds of cut. The usual one crosses no edge, runs inside and is refused when
    // a->prev, a, b->prev and b all lie on one line. The other has zero length and joins two
    // reflex corners at the same place, which parts a ring that touches itself.
    static bool IsValidDiagonal(const Node* a, const Node* b) {
        return a->next->index != b->index && a->prev->index != b->index && !IntersectsPolygon(a, b) &&
               ((LocallyInside(a, b) && LocallyInside(b, a) && MiddleInside(a, b) &&
                 (SignedArea(a->prev, a, b->prev) != 0 || SignedArea(a, b->prev, b) != 0)) ||
                (Equals(a, b) && SignedArea(a->prev, a, a->next) > 0 && SignedArea(b->prev, b, b->next) > 0));
    }

    // Links a to b by two new vertices, splitting the ring in two; returns the copy of b.
    Node* SplitPolygon(Node* a, Node* b) {
        Node* a2 = &m_nodes.emplace_back(Node{a->index, a->x, a->y});
        Node* b2 = &m_nodes.emplace_back(Node{b->index, b->x, b->y});
        // Both old neighbours are read before the links change. On one ring 0,1,2,3 with a = 0 and
        // b = 2 this leaves 0,2,3 and a second ring of the copies 2,0 with 1. When a and b are on
        // different rings the same steps join them into one, which is how holes are bridged.
        Node* an = a->next;
        Node* bp = b->prev;
        a->next = b;
        b->prev = a;
        a2->next = an;
        an->prev = a2;
        b2->next = a2;
        a2->prev = b2;
        bp->next = b2;
        b2->prev = bp;
        return b2;
    }
};

} // namespace detail::earcut

// Triangles of the outer ring with its holes, three indices each, counting the outer
// ring's points first and then each hole's points in order. A ring is any view with
// `points` (x and y read) and `count`. Appends nothing when nothing can be triangulated.
template <class Ring>
void Earcut(std::vector<std::int32_t>& out, const Ring& outer, const std::vector<Ring>& holes) {
    // The square (0,0), (1,0), (1,1), (0,1) without holes appends 2,3,0 and then 0,1,2, as cutting
    // starts at the node linked last. Existing content of out is kept.
    detail::earcut::Triangulator triangulator;
    triangulator.Run(out, outer, holes);
}

} // namespace Geometry
