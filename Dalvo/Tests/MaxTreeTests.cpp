/*
 * Builds max trees from small grids and checks their nodes, links, areas, levels, filtering and
 * argument checks. Hand-made grids pin exact node numbers and figures, while random grids compare
 * the tree with an independent flood fill. Levels inside the tree count from the grid's minimum,
 * so a test that goes back to grid values has to add that minimum.
 */
#include <Terrain/CMaxTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>

namespace {

// The grid serves as levels and as heights, so a node's height reads back in grid units. The third
// argument limits the range of levels, as the last test shows, and the grids passed here span far
// less than 2001.
CMaxTree Tree(const DoubleGrid& levels) { return CMaxTree(levels, levels, 2001); }

// The pixels of a node and all its descendants.
std::set<std::pair<std::size_t, std::size_t>> SubtreePixels(const CMaxTree& tree, std::int32_t node,
                                                            const DoubleGrid& levels) {
    // NodeOfPixel names one node for a pixel, so the descendants' ids are gathered first and the
    // grid is then scanned for pixels of any of them.
    std::set<std::int32_t> nodes;
    std::vector<std::int32_t> pending{node};
    while (!pending.empty()) {
        const std::int32_t n = pending.back();
        pending.pop_back();
        nodes.insert(n);
        for (std::int32_t c : tree.Children(n))
            pending.push_back(c);
    }
    std::set<std::pair<std::size_t, std::size_t>> pixels;
    for (std::size_t i = 0; i < levels.size(); ++i)
        for (std::size_t j = 0; j < levels[i].size(); ++j)
            if (nodes.count(tree.NodeOfPixel(i, j)))
                pixels.insert({i, j});
    return pixels;
}

// The 8-connected component of cells at or above level that holds (i, j).
std::set<std::pair<std::size_t, std::size_t>> UpperComponent(const DoubleGrid& levels, std::size_t i, std::size_t j,
                                                             double level) {
    // The start cell is taken without comparing it with level, so the caller must pass one that is
    // at or above it.
    std::set<std::pair<std::size_t, std::size_t>> seen{{i, j}};
    std::deque<std::pair<std::size_t, std::size_t>> queue{{i, j}};
    while (!queue.empty()) {
        const auto [r, c] = queue.front();
        queue.pop_front();
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                // Signed arithmetic lets row 0 minus 1 become -1 and fail the bounds test; in
                // std::size_t it would wrap to a huge index.
                const auto u = static_cast<std::ptrdiff_t>(r) + dr, v = static_cast<std::ptrdiff_t>(c) + dc;
                if (u < 0 || v < 0 || u >= static_cast<std::ptrdiff_t>(levels.size()) ||
                    v >= static_cast<std::ptrdiff_t>(levels[0].size()) || levels[u][v] < level)
                    continue;
                // Insertion reports whether the cell is new, so a cell is queued once and the loop
                // ends.
                if (seen.insert({u, v}).second)
                    queue.emplace_back(u, v);
            }
    }
    return seen;
}

} // namespace

TEST(MaxTree, ConstantGridIsOneNode) {
    const DoubleGrid levels(4, std::vector<double>(5, 17.0));
    const CMaxTree tree = Tree(levels);
    ASSERT_EQ(tree.NodeCount(), 1u);
    EXPECT_EQ(tree.Node(0).area, 20);
    // Area equal to own area (4 x 5 = 20) means that no pixel belongs to a child.
    EXPECT_EQ(tree.Node(0).ownArea, 20);
    EXPECT_EQ(tree.Node(0).parent, -1);
    EXPECT_EQ(tree.Node(0).level, 0);
}

TEST(MaxTree, RaisedPixelAndTwoPeaks) {
    DoubleGrid one(5, std::vector<double>(5, 3.0));
    one[2][3] = 8;
    const CMaxTree single = Tree(one);
    ASSERT_EQ(single.NodeCount(), 2u);
    EXPECT_EQ(single.Node(1).parent, 0);
    EXPECT_EQ(single.Node(1).area, 1);
    // The level is the rise above the minimum, 8 - 3 = 5, while the height stays 8.
    EXPECT_EQ(single.Node(1).level, 5);
    EXPECT_EQ(single.Node(1).height, 8);
    EXPECT_EQ(single.Node(0).area, 25);
    EXPECT_EQ(single.Node(0).heightAbove, 5);

    // Two equal peaks apart: siblings, the later attached first in the child list.
    DoubleGrid peaks(3, std::vector<double>(7, 0.0));
    peaks[1][1] = 4;
    peaks[1][5] = 4;
    const CMaxTree tree = Tree(peaks);
    ASSERT_EQ(tree.NodeCount(), 3u);
    EXPECT_EQ(tree.Children(0), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(tree.Node(1).nextSibling, -1);
    EXPECT_EQ(tree.NodeOfPixel(1, 1), 1);
    EXPECT_EQ(tree.NodeOfPixel(1, 5), 2);
}

TEST(MaxTree, PlateauReachedFromAboveIsInsertedBelow) {
    // The flood starts at the minimum, climbs to the peak first and meets the plateau
    // at level 2 only on its way down.
    const DoubleGrid levels = {{0, 5, 2, 2, 2}};
    const CMaxTree tree = Tree(levels);
    ASSERT_EQ(tree.NodeCount(), 3u);
    const std::int32_t peak = tree.NodeOfPixel(0, 1);
    const std::int32_t plateau = tree.NodeOfPixel(0, 3);
    EXPECT_EQ(tree.Node(plateau).parent, 0);
    EXPECT_EQ(tree.Node(peak).parent, plateau);
    EXPECT_EQ(tree.Children(plateau), std::vector<std::int32_t>{peak});
    // The area counts the three cells of value 2 and the peak above them; the own area leaves out
    // the peak.
    EXPECT_EQ(tree.Node(plateau).area, 4);
    EXPECT_EQ(tree.Node(plateau).ownArea, 3);
    EXPECT_EQ(tree.Node(plateau).level, 2);
}

TEST(MaxTree, NodesAreTheConnectedUpperLevelSets) {
    for (unsigned seed : {3u, 4u, 5u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> level(0, 4);
        DoubleGrid levels(9, std::vector<double>(11));
        for (auto& row : levels)
            for (auto& v : row)
                v = level(random);
        const CMaxTree tree = Tree(levels);
        // The distribution gives at most 4, so this start value cannot hide the true minimum.
        double lowest = 4;
        for (const auto& row : levels)
            for (double v : row)
                lowest = std::min(lowest, v);
        double pixels = 0;
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(tree.NodeCount()); ++n) {
            const CMaxTreeNode& node = tree.Node(n);
            pixels += node.ownArea;
            const auto subtree = SubtreePixels(tree, n, levels);
            ASSERT_FALSE(subtree.empty());
            EXPECT_EQ(node.area, static_cast<double>(subtree.size()));
            // Any pixel of the subtree will do as the start: if the subtree were not one connected
            // component, the fill from it would give a different set.
            const auto [i, j] = *subtree.begin();
            EXPECT_EQ(subtree, UpperComponent(levels, i, j, node.level + lowest)) << seed << " node " << n;
            if (n != 0) {
                EXPECT_GT(node.level, tree.Node(node.parent).level);
            }
        }
        // Own areas add up to 9 x 11 = 99 only if the nodes share out the pixels without gaps or
        // overlaps.
        EXPECT_EQ(pixels, 99.0);
    }
}

TEST(MaxTree, AreaFilterMergesSmallNodesIntoTheirParents) {
    DoubleGrid levels(6, std::vector<double>(6, 1.0));
    levels[1][1] = 3;                // one cell
    levels[4][3] = levels[4][4] = 5; // two cells
    DoubleGrid heights = levels;
    heights[4][4] = 5.5;
    auto filtered = [&](double threshold) {
        // AreaFilter changes the tree, so each threshold starts from a new one.
        CMaxTree tree(levels, heights, 2001);
        tree.AreaFilter(threshold, 0);
        DoubleGrid out;
        tree.Reconstruct(out);
        return out;
    };
    // Every cell of a node takes the height of its last cell in scan order.
    DoubleGrid unchanged = heights;
    unchanged[4][3] = 5.5;
    EXPECT_EQ(filtered(0), unchanged);
    DoubleGrid small = unchanged;
    small[1][1] = 1;
    // A node whose area equals the threshold is merged too: 1 removes the single cell and keeps
    // the pair. At 35 only the root, with 36 cells, remains.
    EXPECT_EQ(filtered(1), small);
    EXPECT_EQ(filtered(35), DoubleGrid(6, std::vector<double>(6, 1.0)));
}

TEST(MaxTree, RefusesLevelsBeyondItsRange) {
    // Levels from 0 to 30 exceed a limit of 3; the next line passes two grids of different widths.
    EXPECT_THROW(CMaxTree({{0, 30}}, {{0, 30}}, 3), std::invalid_argument);
    EXPECT_THROW(CMaxTree({{0, 1}}, {{0}}, 3), std::invalid_argument);
}
