/*
 * Builds a tree of nested level regions from a level grid and filters a height grid through it.
 * The constructor floods the levels from their lowest pixel, which creates the nodes and records
 * the node of each pixel, then derives the node attributes from the heights. The filters change
 * node attributes and leave links and pixel assignments alone, so a result appears only when a
 * Reconstruct method writes node values back to a grid. Nodes refer to each other by index into
 * one vector, with node 0 as the root and -1 for no link.
 */
#include "CMaxTree.h"

#include "GridOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// The flood's neighbour order as (entry, row) offsets.
constexpr std::int32_t FloodOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// Truncates a level to its slot in m_current, so 3.7 uses slot 3. The level must not be negative,
// which holds once Flood has subtracted the minimum.
std::size_t Index(double level) { return static_cast<std::size_t>(level); }

} // namespace

bool LevelLess(const CMaxTreePixel& a, const CMaxTreePixel& b) { return a.level < b.level; }

CMaxTree::CMaxTree(const DoubleGrid& levels, const DoubleGrid& heights, std::int32_t L)
    : m_levels(levels), m_levelCount(L) {
    GridShape::RequireSameShape(levels, heights);
    if (L < 1 || L > 100000000)
        throw std::invalid_argument("CMaxTree - level count out of range");
    // For an empty grid these stay infinite and high - low is minus infinity, so the span check
    // below passes and the root-only case is reached.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const auto& row : m_levels)
        for (double v : row) {
            if (!std::isfinite(v))
                throw std::invalid_argument("CMaxTree - level is not a number");
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // m_current has 10 L slots indexed by the level above the minimum. With L = 2 a span of 19.9
    // still lands in slot 19, while 20 would fall outside.
    if (high - low >= 10.0 * L)
        throw std::invalid_argument("CMaxTree - levels span more than 10 L");
    // -1 marks a pixel the flood has not reached; Flood relies on it to queue a pixel only once.
    m_pixelNode.assign(m_levels.size(), std::vector<double>(GridShape::Entries(m_levels), -1.0));
    m_pending.reserve(1000);
    if (m_levels.empty() || m_levels.front().empty()) {
        CMaxTreeNode root;
        root.level = 0;
        m_nodes.push_back(root);
        return;
    }
    Flood();
    ComputeAttributes(heights);
}

// Binary max-heap insertion: the hole moves up while its parent is strictly lower, so a new pixel
// stays below an equal one. The front is therefore the highest pending level.
void CMaxTree::Push(const CMaxTreePixel& pixel) {
    m_pending.push_back(pixel);
    std::size_t hole = m_pending.size() - 1;
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!LevelLess(m_pending[parent], pixel))
            break;
        m_pending[hole] = m_pending[parent];
        hole = parent;
    }
    m_pending[hole] = pixel;
}

// Removes the highest pending pixel; the heap must not be empty. The way the hole moves decides
// which of several equal levels comes next, and so the order of the flood.
CMaxTreePixel CMaxTree::Pop() {
    const CMaxTreePixel top = m_pending.front();
    const CMaxTreePixel last = m_pending.back();
    m_pending.pop_back();
    const std::size_t bottom = m_pending.size();
    if (bottom == 0)
        return top;
    // The hole at the top sinks along the larger child (the right one on ties) ...
    std::size_t hole = 0;
    std::size_t index = 0;
    const std::size_t lastParent = (bottom - 1) / 2;
    while (index < lastParent) {
        index = 2 * index + 2;
        if (LevelLess(m_pending[index], m_pending[index - 1]))
            --index;
        m_pending[hole] = m_pending[index];
        hole = index;
    }
    // With an even number of entries the last parent has only a left child, which the loop above
    // must not compare with a right one. For bottom = 2, entry 1 moves to the top and the hole
    // becomes 1.
    if (index == lastParent && bottom % 2 == 0) {
        m_pending[hole] = m_pending[bottom - 1];
        hole = bottom - 1;
    }
    // ... and the former last entry moves up from there.
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!LevelLess(m_pending[parent], last))
            break;
        m_pending[hole] = m_pending[parent];
        hole = parent;
    }
    m_pending[hole] = last;
    return top;
}

// Returns the entry as x and the row as y. The strict comparison keeps the first of several equal
// minima in row order.
void CMaxTree::FindMinimumPixel(std::int32_t& x, std::int32_t& y) const {
    double lowest = 2147483647.0;
    x = 0;
    y = 0;
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        for (std::size_t j = 0; j < m_levels[i].size(); ++j)
            if (m_levels[i][j] < lowest) {
                lowest = m_levels[i][j];
                x = static_cast<std::int32_t>(j);
                y = static_cast<std::int32_t>(i);
            }
}

// Puts the new node at the head of its parent's child list, so firstChild is the most recently
// added branch; InsertNodeBelow depends on that. m_next equals the size of m_nodes before and
// after the call.
std::int32_t CMaxTree::AddChildNode(std::int32_t parent, double level) {
    CMaxTreeNode node;
    node.level = level;
    node.parent = parent;
    node.nextSibling = m_nodes[static_cast<std::size_t>(parent)].firstChild;
    node.firstChild = -1;
    m_nodes[static_cast<std::size_t>(parent)].firstChild = m_next;
    m_nodes.push_back(node);
    return m_next++;
}

// Creates a node for a level passed over on the way up, between the nearest lower current node and
// that node's newest child. If a pixel of level 5 was reached straight from the root and level 3
// turns up next, slots 2 and 1 are empty, so the root is found and the chain becomes 0, 3, 5.
std::int32_t CMaxTree::InsertNodeBelow(double level) {
    std::ptrdiff_t k = static_cast<std::ptrdiff_t>(level) - 1;
    while (k > 0 && m_current[static_cast<std::size_t>(k)] == 0)
        --k;
    const std::int32_t b = m_current[static_cast<std::size_t>(std::max<std::ptrdiff_t>(k, 0))];
    const std::int32_t c = m_nodes[static_cast<std::size_t>(b)].firstChild;
    if (c < 0)
        return AddChildNode(b, level);
    CMaxTreeNode node;
    node.level = level;
    node.firstChild = c;
    // The new node takes over the place of c among its siblings, and c becomes its only child.
    node.parent = m_nodes[static_cast<std::size_t>(c)].parent;
    node.nextSibling = m_nodes[static_cast<std::size_t>(c)].nextSibling;
    m_nodes[static_cast<std::size_t>(b)].firstChild = m_next;
    m_nodes[static_cast<std::size_t>(c)].parent = m_next;
    m_nodes[static_cast<std::size_t>(c)].nextSibling = -1;
    m_nodes.push_back(node);
    return m_next++;
}

// Assigns the unvisited neighbour q of p to a node, makes that node current for its level and
// queues q. The returned level tells Flood whether it has to climb.
double CMaxTree::ProcessNeighbour(std::int32_t px, std::int32_t py, std::int32_t qx, std::int32_t qy) {
    const double lp = m_levels[static_cast<std::size_t>(py)][static_cast<std::size_t>(px)];
    const double lq = m_levels[static_cast<std::size_t>(qy)][static_cast<std::size_t>(qx)];
    std::int32_t node = 0;
    if (lq > lp) {
        // Slots strictly between the two levels may still name nodes of another peak. Going from 2
        // to 5 clears 3 and 4, so a later descent to 4 inserts a new node here instead of joining
        // that peak.
        for (std::size_t l = Index(lp) + 1; static_cast<double>(l) < lq; ++l)
            m_current[l] = 0;
        node = AddChildNode(m_current[Index(lp)], lq);
    } else if (lq < lp) {
        // A slot of 0 means that no node is current, because node 0 is the root and belongs to
        // level 0; hence the separate test for level 0.
        if (m_current[Index(lq)] != 0)
            node = m_current[Index(lq)];
        else if (lq == 0)
            node = 0;
        else
            node = InsertNodeBelow(lq);
    } else {
        node = m_current[Index(lq)];
    }
    m_current[Index(lq)] = node;
    m_pixelNode[static_cast<std::size_t>(qy)][static_cast<std::size_t>(qx)] = node;
    Push({qx, qy, lq});
    return lq;
}

// Flooding with an explicit stack: each frame holds the pixel being scanned and the number of its
// next neighbour. A higher neighbour opens a new frame, which works through the pending pixels
// down to the level of the frame beneath before that one resumes.
void CMaxTree::Flood() {
    std::int32_t x0 = 0, y0 = 0;
    FindMinimumPixel(x0, y0);
    const double minimum = m_levels[static_cast<std::size_t>(y0)][static_cast<std::size_t>(x0)];
    // Levels now count from 0, so the start pixel belongs to the root and levels can index
    // m_current. The stored levels stay shifted afterwards.
    for (auto& row : m_levels)
        for (double& v : row)
            v -= minimum;
    const auto rows = static_cast<std::int32_t>(m_levels.size());
    const auto entries = static_cast<std::int32_t>(m_levels.front().size());

    Push({x0, y0, 0.0});
    CMaxTreeNode root;
    root.level = 0;
    m_nodes.push_back(root);
    m_pixelNode[static_cast<std::size_t>(y0)][static_cast<std::size_t>(x0)] = 0;
    m_current.assign(static_cast<std::size_t>(10) * static_cast<std::size_t>(m_levelCount), 0);
    m_next = 1;
    m_stack.assign(1, Frame{});
    std::size_t a = 0;
    for (;;) {
        // An empty queue counts as lower than any frame's level, which makes the frames close one
        // after another until the base frame ends the loop.
        const double t = m_pending.empty() ? static_cast<double>(std::numeric_limits<std::int32_t>::min())
                                           : std::trunc(m_pending.front().level);
        const double ref = m_stack[a > 0 ? a - 1 : 0].level;
        if (t >= ref) {
            const CMaxTreePixel pixel = Pop();
            m_stack[a].x = pixel.x;
            m_stack[a].y = pixel.y;
            m_stack[a].counter = 0;
        } else {
            if (a == 0)
                break;
            m_stack.pop_back();
            --a;
            // The neighbour that caused the climb is done, so scanning resumes with the one after
            // it.
            m_stack[a].counter += 1;
        }
        while (m_stack[a].counter < 8) {
            Frame& frame = m_stack[a];
            const std::int32_t qx = frame.x + FloodOffsets[frame.counter][0];
            const std::int32_t qy = frame.y + FloodOffsets[frame.counter][1];
            frame.neighbourX = qx;
            frame.neighbourY = qy;
            if (qx >= 0 && qx < entries && qy >= 0 && qy < rows &&
                m_pixelNode[static_cast<std::size_t>(qy)][static_cast<std::size_t>(qx)] == -1.0) {
                frame.level = m_levels[static_cast<std::size_t>(frame.y)][static_cast<std::size_t>(frame.x)];
                const double lq = ProcessNeighbour(frame.x, frame.y, qx, qy);
                if (lq > frame.level) {
                    // The push may move the stack's storage, so frame must not be used after it.
                    // The break also skips the increment below, which is made up when this frame
                    // resumes.
                    m_stack.push_back(Frame{});
                    ++a;
                    break;
                }
            }
            m_stack[a].counter += 1;
        }
    }
    m_stack.clear();
    m_pending.clear();
}

std::vector<std::int32_t> CMaxTree::Children(std::int32_t node) const {
    std::vector<std::int32_t> children;
    for (std::int32_t c = Node(node).firstChild; c >= 0; c = Node(c).nextSibling)
        children.push_back(c);
    return children;
}

// Lists a subtree with every parent before its children; read backwards, the list gives every
// descendant before its ancestors. Several methods depend on one of these two orders.
std::vector<std::int32_t> CMaxTree::PreOrder(std::int32_t from) const {
    std::vector<std::int32_t> order;
    std::vector<std::int32_t> pending{from};
    std::vector<std::int32_t> children;
    while (!pending.empty()) {
        const std::int32_t n = pending.back();
        pending.pop_back();
        order.push_back(n);
        children.clear();
        for (std::int32_t c = m_nodes[static_cast<std::size_t>(n)].firstChild; c >= 0;
             c = m_nodes[static_cast<std::size_t>(c)].nextSibling)
            children.push_back(c);
        // Pushed in reverse so that the first child is taken from the stack first.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return order;
}

// Resets all attributes and derives them anew, which also discards the effect of earlier filters.
// Each pixel overwrites its node's height, so the last pixel in row order decides it.
void CMaxTree::ComputeAttributes(const DoubleGrid& heights) {
    for (auto& node : m_nodes) {
        node.height = node.heightAbove = node.area = node.ownArea = 0;
        node.zoneArea = node.contrast = node.zoneClass = node.extraReturns = node.areaClass = 0;
    }
    for (std::size_t i = 0; i < heights.size(); ++i)
        for (std::size_t j = 0; j < heights[i].size(); ++j) {
            const double n = m_pixelNode[i][j];
            if (n < 0)
                continue;
            CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(n)];
            node.height = heights[i][j];
            node.heightAbove = heights[i][j];
            node.ownArea += 1;
        }
    AccumulateSubtree();
    SubtractOwnHeight();
}

// Going backwards through the pre-order, the children are complete when their parent adds them up.
// Here heightAbove is still the absolute highest height in the subtree.
void CMaxTree::AccumulateSubtree() {
    const std::vector<std::int32_t> order = PreOrder(0);
    for (auto n = order.rbegin(); n != order.rend(); ++n) {
        CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(*n)];
        node.area = node.ownArea;
        for (std::int32_t c = node.firstChild; c >= 0; c = m_nodes[static_cast<std::size_t>(c)].nextSibling) {
            node.area += m_nodes[static_cast<std::size_t>(c)].area;
            node.heightAbove = std::max(node.heightAbove, m_nodes[static_cast<std::size_t>(c)].heightAbove);
        }
    }
}

// Must follow AccumulateSubtree, which compares absolute heights. For a chain with heights 2, 5
// and 9 the values 9, 9, 9 become 7, 4, 0.
void CMaxTree::SubtractOwnHeight() {
    for (auto& node : m_nodes)
        node.heightAbove -= node.height;
}

// Parents come first, so a lowered height passes down the whole small branch. With threshold 10
// and a chain of heights 2, 5, 9 and areas 50, 8, 3, both upper nodes end at 2. The root is kept.
void CMaxTree::AreaFilter(double threshold, std::int32_t node) {
    for (std::int32_t n : PreOrder(node)) {
        CMaxTreeNode& current = m_nodes[static_cast<std::size_t>(n)];
        if (n == 0 || current.parent < 0 || current.area > threshold)
            continue;
        current.height = m_nodes[static_cast<std::size_t>(current.parent)].height;
    }
}

void CMaxTree::Reconstruct(DoubleGrid& out) const {
    GridShape::Reshape(out, m_pixelNode, 0.0);
    for (std::size_t i = 0; i < m_pixelNode.size(); ++i)
        for (std::size_t j = 0; j < m_pixelNode[i].size(); ++j) {
            const double n = m_pixelNode[i][j];
            out[i][j] = n < 0 ? 0.0 : m_nodes[static_cast<std::size_t>(n)].height;
        }
}

void CMaxTree::ReconstructZoneClass(DoubleGrid& out) const {
    GridShape::Reshape(out, m_pixelNode, 0.0);
    for (std::size_t i = 0; i < m_pixelNode.size(); ++i)
        for (std::size_t j = 0; j < m_pixelNode[i].size(); ++j) {
            const double n = m_pixelNode[i][j];
            out[i][j] = n < 0 ? 0.0 : m_nodes[static_cast<std::size_t>(n)].zoneClass;
        }
}

// Gives the whole subtree one height. Contrast and zoneClass keep their values.
void CMaxTree::Flatten(std::int32_t node, double h) {
    for (std::int32_t n : PreOrder(node)) {
        CMaxTreeNode& current = m_nodes[static_cast<std::size_t>(n)];
        current.height = h;
        current.heightAbove = 0;
        current.areaClass = 1;
    }
}

// AssignZones classes nodes by zoneArea, which ComputeAttributes leaves at 0; until it is filled,
// all nodes fall into the same class.
void CMaxTree::CopyAreaToZoneArea() {
    for (auto& node : m_nodes)
        node.zoneArea = node.area;
}

// Adds the children's totals to each node in place, so a second call would count the subtrees
// again.
void CMaxTree::SumSubtreeReturns() {
    const std::vector<std::int32_t> order = PreOrder(0);
    for (auto n = order.rbegin(); n != order.rend(); ++n) {
        CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(*n)];
        for (std::int32_t c = node.firstChild; c >= 0; c = m_nodes[static_cast<std::size_t>(c)].nextSibling)
            node.extraReturns += m_nodes[static_cast<std::size_t>(c)].extraReturns;
    }
}

// A node's areaClass is the first k from 1 on whose threshold exceeds its zoneArea, or S if none
// does; thresholds[0] is not compared. With {0, 10, 20}, area 5 gives class 1, 10 gives 2 and 25
// gives 3.
void CMaxTree::AssignZones(const std::vector<double>& thresholds) {
    const auto S = static_cast<double>(thresholds.size());
    // Thresholds k * zoneCells rise with k; the first one above the area is then found
    // by bisection.
    const bool rising = std::is_sorted(thresholds.begin(), thresholds.end());
    for (auto& node : m_nodes) {
        node.areaClass = S;
        if (thresholds.size() > 1) {
            if (rising) {
                auto k = std::upper_bound(thresholds.begin() + 1, thresholds.end(), node.zoneArea);
                if (k != thresholds.end())
                    node.areaClass = static_cast<double>(k - thresholds.begin());
            } else {
                for (std::size_t k = 1; k < thresholds.size(); ++k)
                    if (thresholds[k] > node.zoneArea) {
                        node.areaClass = static_cast<double>(k);
                        break;
                    }
            }
        }
        node.contrast = 0;
        node.zoneClass = S;
    }
    const CMaxTreeNode& root = m_nodes.front();
    for (std::int32_t c : Children(0))
        ZoneContrast(c, root.height, root.areaClass);
    // Runs after every contrast is known, because a parent's final contrast is compared with that
    // of its child.
    for (std::int32_t c : Children(0))
        PropagateFromParent(c);
}

// Measures each node against the height just below its run of equal area classes. With a root of
// height 2 and class 3, then heights 5, 7, 9 of classes 2, 2, 1, the contrasts are 3, 5 and 2.
// Nodes whose class is not below the root's keep contrast 0 and class S.
void CMaxTree::ZoneContrast(std::int32_t a, double base, double rootClass) {
    std::vector<std::pair<std::int32_t, double>> pending{{a, base}};
    while (!pending.empty()) {
        auto [n, b] = pending.back();
        pending.pop_back();
        CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(n)];
        if (rootClass > node.areaClass) {
            const CMaxTreeNode& parent = m_nodes[static_cast<std::size_t>(node.parent)];
            if (parent.areaClass != node.areaClass)
                b = parent.height;
            node.contrast = node.height - b;
            node.zoneClass = node.areaClass;
        }
        // Each branch carries its own copy of the base, so siblings do not affect each other.
        for (std::int32_t c = node.firstChild; c >= 0; c = m_nodes[static_cast<std::size_t>(c)].nextSibling)
            pending.emplace_back(c, b);
    }
}

// A larger contrast moves down together with its class, and on through descendants with smaller
// ones. Contrasts 3, 5, 2 of classes 2, 2, 1 become 3, 5, 5, all of class 2.
void CMaxTree::PropagateFromParent(std::int32_t a) {
    for (std::int32_t n : PreOrder(a)) {
        CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(n)];
        const CMaxTreeNode& parent = m_nodes[static_cast<std::size_t>(node.parent)];
        if (parent.contrast > node.contrast) {
            node.contrast = parent.contrast;
            node.zoneClass = parent.zoneClass;
        }
    }
}

void CMaxTree::PropagateWithinClass(std::int32_t a) {
    // The recursion of the definition, with its own stack: before a child is visited it
    // may take its parent's contrast, after the visit the parent may take the child's.
    struct Step {
        std::int32_t node;
        std::int32_t child;
        bool visited;
    };
    std::vector<Step> steps{{a, m_nodes[static_cast<std::size_t>(a)].firstChild, false}};
    while (!steps.empty()) {
        Step& step = steps.back();
        if (step.child < 0) {
            steps.pop_back();
            continue;
        }
        CMaxTreeNode& parent = m_nodes[static_cast<std::size_t>(step.node)];
        CMaxTreeNode& child = m_nodes[static_cast<std::size_t>(step.child)];
        const bool sameClass = parent.zoneClass == child.zoneClass;
        if (!step.visited) {
            if (sameClass && parent.contrast > child.contrast)
                child.contrast = parent.contrast;
            step.visited = true;
            // Copied and marked visited before the push, which may move the steps and leave the
            // references to them dangling.
            const Step next{step.child, child.firstChild, false};
            steps.push_back(next);
            continue;
        }
        // Later siblings see the raised value, earlier ones do not: a parent with 3 and children 4
        // and 6 of its class ends with 6, while the first child stays at 4.
        if (sameClass && child.contrast > parent.contrast)
            parent.contrast = child.contrast;
        step.child = child.nextSibling;
        step.visited = false;
    }
}

// The share of the height above the node in that height plus its contrast: 3 above and contrast 1
// give 0.75. The early return also avoids dividing zero by zero.
double CMaxTree::HeightRatio(std::int32_t a) const {
    const CMaxTreeNode& node = Node(a);
    if (node.heightAbove < 0.000001)
        return 0;
    return node.heightAbove / (node.contrast + node.heightAbove);
}

void CMaxTree::RemoveObjects(std::int32_t a, double contrastValue, double responseThreshold, double maxReflections) {
    // Post-order: every descendant is handled before its ancestors.
    const std::vector<std::int32_t> order = PreOrder(a);
    for (auto n = order.rbegin(); n != order.rend(); ++n) {
        CMaxTreeNode& node = m_nodes[static_cast<std::size_t>(*n)];
        double h = 0;
        for (std::int32_t e = node.firstChild; e >= 0; e = m_nodes[static_cast<std::size_t>(e)].nextSibling) {
            const CMaxTreeNode& child = m_nodes[static_cast<std::size_t>(e)];
            // Recomputed because deeper nodes may have been flattened. A child at 7 with 2 above
            // it gives 4 over a node at 5; once flattened to 5 it gives 0.
            const double v = child.height - node.height + child.heightAbove;
            if (v > h)
                h = v;
        }
        node.heightAbove = h;
        if (node.parent < 0)
            continue;
        const CMaxTreeNode& parent = m_nodes[static_cast<std::size_t>(node.parent)];
        // Only the lowest node of a run of one zone class is tested; flattening it takes
        // everything above it along.
        if (parent.zoneClass == node.zoneClass)
            continue;
        const double ratio = HeightRatio(*n);
        if (contrastValue > ratio && responseThreshold < node.contrast && maxReflections > node.extraReturns)
            Flatten(*n, parent.height);
    }
}

// The steps build on each other: zones and contrasts first, then the spread within each class,
// then removal. zoneArea and extraReturns are only read here, so they must be ready before the
// call. Starting at the root's children leaves the root's height unchanged.
void CMaxTree::FilterByAttributeZones(double contrastValue, double responseThreshold, double maxReflections,
                                      const std::vector<double>& thresholds) {
    AssignZones(thresholds);
    PropagateWithinClass(0);
    for (std::int32_t c : Children(0))
        RemoveObjects(c, contrastValue, responseThreshold, maxReflections);
}
