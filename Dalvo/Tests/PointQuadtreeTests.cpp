/*
 * Checks how a quadtree over scattered points lays out its cells, sorts points into leaves and
 * answers drawing and picking queries. The tree tests build a tree from a bounding box, which
 * fixes its row of root cells, and most then insert points by index from a flat array of four
 * floats per point. A leaf collects indices and a height range until it is too full, then passes
 * its points to four children. The level-of-detail and picking tests need no tree and compare
 * formulas with worked values.
 */
#include <View/PointQuadtree.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Point data in the layout that Insert reads, four floats per point. A later Add can move the
// array, so take values.data() after the last one.
struct Samples {
    std::vector<float> values;
    std::int32_t Add(float x, float y, float z, float c = 2) {
        values.insert(values.end(), {x, y, z, c});
        return static_cast<std::int32_t>(values.size() / 4 - 1);
    }
};

// The pointers refer to nodes inside the tree: the list must not outlive it, and a further Insert
// may turn a listed leaf into an inner node.
std::vector<const CQuadtreeNode*> Leaves(CPointQuadtree& tree) {
    std::vector<const CQuadtreeNode*> leaves;
    tree.ForEachLeaf([&](CQuadtreeNode& leaf) { leaves.push_back(&leaf); });
    return leaves;
}

} // namespace

TEST(PointQuadtree, RootCells) {
    struct Row {
        CBoundingBox box;
        std::uint32_t cells;
        float width, height;
    };
    // The longer side over the shorter, cut to a whole number, gives the count: 250 / 100 = 2.5
    // makes 2 cells of 125, and 350 / 100 = 3.5 makes 3.
    const Row rows[] = {
        {CBoundingBox(0, 0, 0, 100, 250, 5), 2, 100, 125},
        {CBoundingBox(0, 0, 0, 100, 100, 5), 1, 100, 100},
        {CBoundingBox(0, 0, 0, 350, 100, 5), 3, 350.0f / 3, 100},
        // A line or a point gives one cell over the box; a long thin box at most 65,536.
        {CBoundingBox(0, 0, 0, 100, 0, 5), 1, 100, 0},
        {CBoundingBox(5, 5, 0, 5, 5, 5), 1, 0, 0},
        {CBoundingBox(0, 0, 0, 1e6f, 1, 5), 65536, 1e6f / 65536, 1},
    };
    for (const Row& row : rows) {
        CPointQuadtree tree(row.box);
        ASSERT_EQ(tree.cellCount, row.cells) << row.box.maxX << ' ' << row.box.maxY;
        const CQuadtreeNode& first = tree.cells[0];
        EXPECT_FLOAT_EQ(first.box.maxX - first.box.minX, row.width);
        EXPECT_FLOAT_EQ(first.box.maxY - first.box.minY, row.height);
        EXPECT_EQ(first.box.minX, row.box.minX);
        EXPECT_EQ(first.box.minY, row.box.minY);
        EXPECT_EQ(first.box.minZ, 0);
        EXPECT_EQ(first.box.maxZ, 0);
        EXPECT_EQ(first.state, 2);
        EXPECT_EQ(first.parent, nullptr);
        EXPECT_TRUE(first.IsLeaf());
        // The last cell must end exactly on the box edge even where a width such as 350 / 3 is
        // rounded, or points on that edge would have no cell.
        EXPECT_EQ(tree.cells[row.cells - 1].box.maxX, row.box.maxX);
        EXPECT_EQ(tree.cells[row.cells - 1].box.maxY, row.box.maxY);
    }
    CPointQuadtree tall(CBoundingBox(0, 0, 0, 100, 250, 5));
    EXPECT_EQ(tall.cells[1].box.minY, 125);
    EXPECT_EQ(tall.cells[1].box.centerY, 187.5f);
}

TEST(PointQuadtree, InsertBorderAndDrops) {
    CPointQuadtree tree(CBoundingBox(0, 0, 0, 100, 250, 5));
    Samples s;
    s.Add(10, 125, 3);  // on the border: the first cell
    s.Add(10, 126, -2); // the second
    s.Add(10, 250, 4);  // the top edge
    s.Add(-1, 10, 0);   // outside: dropped
    s.Add(NAN, 10, 0);  // not a position: dropped
    for (std::int32_t k = 0; k < 5; ++k)
        tree.Insert(s.values.data(), k);
    ASSERT_EQ(tree.cells[0].pointCount, 1u);
    EXPECT_EQ(tree.cells[0].indices[0], 0);
    // The first point replaces the initial height 0; a plain minimum would leave 0 here.
    EXPECT_EQ(tree.cells[0].box.minZ, 3);
    EXPECT_EQ(tree.cells[0].box.maxZ, 3);
    ASSERT_EQ(tree.cells[1].pointCount, 2u);
    EXPECT_EQ(tree.cells[1].indices, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(tree.cells[1].box.minZ, -2);
    EXPECT_EQ(tree.cells[1].box.maxZ, 4);
}

TEST(PointQuadtree, The10001stPointSplits) {
    CPointQuadtree tree(CBoundingBox(0, 0, 0, 100, 100, 50));
    Samples s;
    // The first 10,000 samples form a 100 x 100 raster at half-unit offsets, so none lies on the
    // dividing line at 50 and each quadrant gets 2,500. Sample 10,000 wraps round to (0.5, 0.5).
    for (int i = 0; i < 10001; ++i)
        s.Add(static_cast<float>(i % 100) + 0.5f, static_cast<float>(i / 100 % 100) + 0.5f, static_cast<float>(i % 7));
    for (std::int32_t k = 0; k < 10000; ++k)
        tree.Insert(s.values.data(), k);
    CQuadtreeNode& cell = tree.cells[0];
    EXPECT_TRUE(cell.IsLeaf());
    EXPECT_EQ(cell.pointCount, 10000u);
    tree.Insert(s.values.data(), 10000);
    ASSERT_FALSE(cell.IsLeaf());
    EXPECT_EQ(cell.pointCount, 0u);
    EXPECT_TRUE(cell.indices.empty());
    // Child order is north-east, north-west, south-west, south-east, each given as minX, minY,
    // maxX, maxY.
    const float expected[4][4] = {{50, 50, 100, 100}, {0, 50, 50, 100}, {0, 0, 50, 50}, {50, 0, 100, 50}};
    std::uint32_t total = 0;
    for (int q = 0; q < 4; ++q) {
        const CQuadtreeNode& child = *cell.children[q];
        EXPECT_EQ(child.parent, &cell);
        EXPECT_EQ(child.box.minX, expected[q][0]);
        EXPECT_EQ(child.box.minY, expected[q][1]);
        EXPECT_EQ(child.box.maxX, expected[q][2]);
        EXPECT_EQ(child.box.maxY, expected[q][3]);
        EXPECT_EQ(child.box.minZ, 0);
        EXPECT_EQ(child.box.maxZ, 6);
        total += child.pointCount;
        for (std::int32_t k : child.indices) {
            const float x = s.values[4 * k], y = s.values[4 * k + 1];
            EXPECT_TRUE(x >= child.box.minX && x <= child.box.maxX && y >= child.box.minY && y <= child.box.maxY);
        }
    }
    EXPECT_EQ(total, 10001u);
    // The sample that split went last into its quadrant (0.5, 0.5: south-west).
    EXPECT_EQ(cell.children[2]->indices.back(), 10000);
}

TEST(PointQuadtree, SplittingStopsOnOnePosition) {
    CPointQuadtree tree(CBoundingBox(0, 0, 0, 10, 10, 1));
    Samples s;
    for (int i = 0; i < 25000; ++i)
        s.Add(3, 3, 1);
    for (std::int32_t k = 0; k < 25000; ++k)
        tree.Insert(s.values.data(), k);
    const auto leaves = Leaves(tree);
    std::uint32_t total = 0, largest = 0;
    int depth = 0;
    for (const CQuadtreeNode* leaf : leaves) {
        total += leaf->pointCount;
        if (leaf->pointCount > largest) {
            largest = leaf->pointCount;
            depth = 0;
            for (const CQuadtreeNode* n = leaf; n->parent != nullptr; n = n->parent)
                ++depth;
        }
    }
    EXPECT_EQ(total, 25000u);
    // No split can separate equal positions, so only the size limit ends the descent: 10 / 2^13 is
    // 0.00122, still over a millimetre, and 10 / 2^14 is 0.00061. The leaf there grows past 10,000
    // points.
    EXPECT_EQ(largest, 25000u);
    // Ten metres halved until a side is under a millimetre: 14 levels.
    EXPECT_EQ(depth, 14);
}

TEST(PointQuadtree, EmptyLeafKeepsNoBufferAndZeroHeights) {
    CPointQuadtree tree(CBoundingBox(0, 0, 0, 100, 250, 5));
    Samples s;
    s.Add(5, 5, 3);
    tree.Insert(s.values.data(), 0);
    // A stale height that SetPositions has to reset, since this cell received no point.
    tree.cells[1].box.minZ = 7;
    tree.SetPositions(s.values.data());
    EXPECT_EQ(tree.cells[1].buffer, nullptr);
    EXPECT_EQ(tree.cells[1].box.minZ, 0);
    EXPECT_EQ(tree.cells[1].box.maxZ, 0);
    EXPECT_EQ(tree.cells[0].box.maxZ, 3);
}

TEST(PointQuadtree, LevelOfDetailFractions) {
    // The factor is global, so the old value goes back at the end. The checks are EXPECT and not
    // ASSERT, so a failure does not skip that.
    const float saved = g_lodFactor;
    g_lodFactor = -0.0001f;
    // The fraction is 1 + factor * count, here 1 - 0.9 = 0.1. At 10,000 it would reach 0 and is
    // held at 0.05.
    EXPECT_NEAR(CPointQuadtree::LeafFraction(9000), 0.1f, 1e-6f);
    EXPECT_EQ(CPointQuadtree::LeafFraction(10000), 0.05f);
    EXPECT_EQ(CPointQuadtree::LeafFraction(1000), 1.0f);
    EXPECT_EQ(CPointQuadtree::LeafFraction(1500), 0.85f);
    // The line would give 0.86, but small leaves are drawn whole; the change comes above 1,400 and
    // no later than 1,500.
    EXPECT_EQ(CPointQuadtree::LeafFraction(1400), 1.0f);
    EXPECT_NEAR(CPointQuadtree::LeafFraction(2000), 0.8f, 1e-6f);
    g_lodFactor = saved;
}

TEST(PointQuadtree, PickScores) {
    const CRay ray({0, 0, 0}, {1, 0, 0}, 1000);
    float score = 0;
    const float onRay[3] = {50, 0, 0};
    ASSERT_TRUE(PickScore(ray, onRay, score));
    EXPECT_NEAR(score, 0.7148f, 1e-4f);
    EXPECT_NEAR(score, std::sin(0.017453292f * 0.62831855f + 0.7853982f), 1e-6f);
    // Off by a fifth of a degree: a candidate with a larger score; by a third: none.
    const float near[3] = {100, 100 * std::tan(0.2f * 0.017453292f), 0};
    ASSERT_TRUE(PickScore(ray, near, score));
    const float theta = 0.2f * 0.017453292f;
    // The score is (distance from the ray + 1) times a sine that grows with the angle: 1.349 *
    // 0.7163 = 0.966 here, against 0.7148 on the ray. A lower score is thus a closer hit.
    EXPECT_NEAR(score, (near[1] + 1) * std::sin((theta + 0.017453292f) * 0.62831855f + 0.7853982f), 1e-4f);
    const float off[3] = {100, 100 * std::tan(0.3f * 0.017453292f), 0};
    EXPECT_FALSE(PickScore(ray, off, score));
    const float origin[3] = {0, 0, 0};
    // A point at the ray's start has no direction from it, so there is no angle to score.
    EXPECT_FALSE(PickScore(ray, origin, score));
    // A cosine rounded past 1 still scores, no NaN.
    const CRay slanted({0.1f, 0.2f, 0.3f}, {0.3f, 0.5f, 0.7f}, 1000);
    const float along[3] = {0.1f + 3 * slanted.direction[0], 0.2f + 3 * slanted.direction[1],
                            0.3f + 3 * slanted.direction[2]};
    ASSERT_TRUE(PickScore(slanted, along, score));
    EXPECT_TRUE(std::isfinite(score));
}

TEST(PointQuadtree, VisibilityWithoutPlanes) {
    CPointQuadtree tree(CBoundingBox(0, 0, 0, 100, 250, 5));
    Samples s;
    s.Add(50, 50, 0);
    s.Add(60, 60, 0);
    s.Add(50, 200, 0);
    for (std::int32_t k = 0; k < 3; ++k)
        tree.Insert(s.values.data(), k);
    tree.cells[0].state = 0;
    // The eye sits on the first cell's centre, so that leaf adds 0 to the distances and the second
    // adds 187.5 - 62.5 = 125.
    const float eye[3] = {50, 62.5f, 0};
    std::uint32_t points = 0, leaves = 0;
    double distances = 0;
    // With null planes nothing is culled: both leaves count, and the state 0 set above returns to
    // 2.
    tree.UpdateVisibility(nullptr, eye, points, leaves, distances);
    EXPECT_EQ(points, 3u);
    EXPECT_EQ(leaves, 2u);
    EXPECT_EQ(tree.cells[0].state, 2);
    // Centres are (50, 62.5, 0) and (50, 187.5, 0) before the buffers finish them.
    EXPECT_NEAR(distances, 125.0, 1e-4);
}
