/*
 * Tests the tree in memory against plain scans and fixed node layouts. The typed tests run for
 * PatchTree, RingTree and ShapeTree: they insert, search, remove and bulk load boxes, compare the
 * ids found with those of a loop over all boxes, and check the node shape through a saved file.
 * The later tests use RingTree with small sets whose exact split is known, so they pin how ties
 * are broken and in which order entries are stored. The random tests draw from fixed seeds, so an
 * added or moved draw changes all the data after it.
 */
#include "RTreeTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

using namespace RTreeTesting;

namespace {

// Runs each typed test once per instance, so the bodies may use only what Instance and the fixture
// offer for all three.
TYPED_TEST_SUITE(RTreeInstance, Instances);

TYPED_TEST(RTreeInstance, EmptyTree) {
    using I = Instance<TypeParam>;
    TypeParam tree;
    auto box = this->MakeBoxT(-1000, 1000, -1000, 1000);
    int calls = 0;
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Search(box.low, box.high, [&calls](const typename I::Item&) { return ++calls, true; }), 0);
    EXPECT_EQ(calls, 0);

    // Item size, dimensions and coordinate size differ between the instances. An empty tree adds
    // level 0 and count 0 to the 28-byte header, which gives the 36 bytes that later tests take as
    // the sign of emptiness.
    auto expected = Header(sizeof(typename I::Item), I::Dims, sizeof(typename I::Coord));
    Append(expected, std::int32_t{0});
    Append(expected, std::int32_t{0});
    EXPECT_EQ(expected.size(), 36u);
    EXPECT_EQ(this->Saved(tree), expected);
}

TYPED_TEST(RTreeInstance, InsertSearchAndCount) {
    TypeParam tree;
    // A row of unit boxes, two of them touching, and one box stored twice with the same item.
    for (int i = 0; i < 20; ++i)
        this->Insert(tree, this->MakeBoxT(10 * i, 10 * i + 1, 0, 1), i);
    // Shares only x = 11 with box 1 and x = 20 with box 2, and lies above both in y, so the
    // queries below can tell the dimensions apart.
    this->Insert(tree, this->MakeBoxT(11, 20, 5, 6), 20);
    this->Insert(tree, this->MakeBoxT(500, 510, 0, 1), 21);
    this->Insert(tree, this->MakeBoxT(500, 510, 0, 1), 21);
    EXPECT_EQ(tree.Count(), 23);

    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(0, 25, 0, 1)), (std::vector<int>{0, 1, 2}));
    // Both entries count although box and item are the same; the tree does not merge duplicates.
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(505, 505, 0, 0)), (std::vector<int>{21, 21}));
    EXPECT_TRUE(this->Find(tree, this->MakeBoxT(2, 9, 0, 1)).empty());
    // Crosses every box in x but falls in the y gap between 1 and 5.
    EXPECT_TRUE(this->Find(tree, this->MakeBoxT(0, 1000, 2, 4)).empty());
    // Touching boxes: box 1 ends where box 20 begins in x, and box 20's y begins at 5.
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(10, 11, 0, 5)), (std::vector<int>{1, 20}));
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(11, 20, 5, 6)), (std::vector<int>{20}));
    // This point lies on box 2's left edge and box 20's right edge in x, but y = 1 rules box 20
    // out.
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(20, 20, 1, 1)), (std::vector<int>{2}));
    EXPECT_EQ(this->CheckSavedShape(tree), 23);
}

TYPED_TEST(RTreeInstance, CallbackStopsTheSearch) {
    using I = Instance<TypeParam>;
    TypeParam tree;
    // Thirty entries do not fit one node, so a stop asked for in a leaf must also end the walk in
    // the nodes above it.
    for (int i = 0; i < 30; ++i)
        this->Insert(tree, this->MakeBoxT(i, i + 5, 0, 1), i);
    auto box = this->MakeBoxT(0, 100, 0, 1);

    int calls = 0;
    // The callback returns false on its third call. That entry still counts, so the result is 3
    // and not 2.
    std::int32_t count = tree.Search(box.low, box.high, [&calls](const typename I::Item&) { return ++calls < 3; });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(calls, 3);

    // An empty callback only counts.
    EXPECT_EQ(tree.Search(box.low, box.high, nullptr), 30);
    EXPECT_EQ(tree.Search(box.low, box.high, typename TypeParam::Callback()), 30);
}

TYPED_TEST(RTreeInstance, RemoveAndRemoveAll) {
    TypeParam tree;
    for (int i = 0; i < 40; ++i)
        this->Insert(tree, this->MakeBoxT(5 * i, 5 * i + 3, 0, 3), i);
    // A second entry for item 0, so the tree holds 41.
    this->Insert(tree, this->MakeBoxT(0, 3, 0, 3), 0);
    // The saved bytes serve as a snapshot: a failed removal must change neither the entries nor
    // any box or node order.
    auto before = this->Saved(tree);

    // Absent item, or present but under no overlapping box: nothing changes.
    auto far = this->MakeBoxT(-100, -90, 0, 3);
    EXPECT_FALSE(tree.Remove(far.low, far.high, Instance<TypeParam>::MakeItem(7)));
    // This box covers every entry, but ids stop at 39, so the search for item 41 visits all leaves
    // in vain.
    auto box41 = this->MakeBoxT(0, 1000, 0, 3);
    EXPECT_FALSE(tree.Remove(box41.low, box41.high, Instance<TypeParam>::MakeItem(41)));
    EXPECT_EQ(this->Saved(tree), before);

    // A stored twice item goes one entry at a time.
    auto box0 = this->MakeBoxT(0, 3, 0, 3);
    EXPECT_TRUE(tree.Remove(box0.low, box0.high, Instance<TypeParam>::MakeItem(0)));
    // Box 1 starts at x = 5, so a single 0 here is the remaining copy.
    EXPECT_EQ(this->FindSorted(tree, box0), (std::vector<int>{0}));
    EXPECT_TRUE(tree.Remove(box0.low, box0.high, Instance<TypeParam>::MakeItem(0)));
    EXPECT_TRUE(this->Find(tree, box0).empty());
    // Both copies of item 0 are gone: 41 - 2 = 39.
    EXPECT_EQ(tree.Count(), 39);
    EXPECT_EQ(this->CheckSavedShape(tree), 39);

    tree.RemoveAll();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(this->Saved(tree).size(), 36u);
    this->Insert(tree, box0, 3);
    EXPECT_EQ(this->FindSorted(tree, box0), (std::vector<int>{3}));
}

TYPED_TEST(RTreeInstance, MatchesBruteForce) {
    using Coord = typename TestFixture::Coord;
    constexpr int Dims = TestFixture::Dims;
    using BoxT = typename TestFixture::BoxT;

    std::mt19937 random(20240611);
    auto randomBox = [&random](int range, int extent) {
        // Whole numbers make shared bounds frequent and are exact in double, so touching boxes are
        // tested without rounding. The extent may be 0.
        std::uniform_int_distribution<int> position(-50, range), size(0, extent);
        BoxT box;
        for (int d = 0; d < Dims; ++d) {
            box.low[d] = static_cast<Coord>(position(random));
            box.high[d] = box.low[d] + static_cast<Coord>(size(random));
        }
        return box;
    };

    TypeParam tree;
    // Ordered by id, so a scan of it yields ids in ascending order, ready to compare with
    // FindSorted.
    std::map<int, BoxT> stored;
    int nextId = 0;
    auto insert = [&](int count) {
        for (int i = 0; i < count; ++i) {
            BoxT box = randomBox(1000, 40);
            // The same id goes into the tree and then into the map; it may advance only after both
            // have used it. The two calls use 4500 ids in all, within MaxItems.
            this->Insert(tree, box, nextId);
            stored.emplace(nextId++, box);
        }
    };
    auto compare = [&](const char* phase) {
        SCOPED_TRACE(phase);
        // A fatal assertion leaves only this lambda; the test itself goes on to the next phase.
        ASSERT_EQ(tree.Count(), static_cast<std::int32_t>(stored.size()));
        for (int q = 0; q < 150; ++q) {
            BoxT query = randomBox(1000, 250);
            std::vector<int> expected;
            for (const auto& [id, box] : stored) {
                if (Overlaps(box, query))
                    expected.push_back(id);
            }
            ASSERT_EQ(this->FindSorted(tree, query), expected) << "query " << q;
        }
        EXPECT_EQ(this->CheckSavedShape(tree), static_cast<int>(stored.size()));
    };

    insert(3000);
    compare("after inserting");

    // Remove a random half, each by its own box.
    std::vector<int> ids;
    for (const auto& entry : stored)
        ids.push_back(entry.first);
    // Removal in random order leaves thin nodes all over the tree, so their entries must be
    // inserted again at many places.
    std::shuffle(ids.begin(), ids.end(), random);
    for (std::size_t i = 0; i < ids.size() / 2; ++i) {
        const BoxT& box = stored.at(ids[i]);
        ASSERT_TRUE(tree.Remove(box.low, box.high, Instance<TypeParam>::MakeItem(ids[i])));
        // Erased only after the removal, because box refers into the map.
        stored.erase(ids[i]);
    }
    compare("after removing half");

    insert(1500);
    compare("after inserting again");

    // Taking the tree down to nothing passes through every height, and the result must be saved
    // like a tree that was never filled.
    while (!stored.empty()) {
        auto entry = stored.begin();
        ASSERT_TRUE(tree.Remove(entry->second.low, entry->second.high, Instance<TypeParam>::MakeItem(entry->first)));
        stored.erase(entry);
    }
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(this->Saved(tree).size(), 36u);
}

TYPED_TEST(RTreeInstance, BulkLoadMatchesBruteForceAndStaysEditable) {
    using Coord = typename TestFixture::Coord;
    constexpr int Dims = TestFixture::Dims;
    using BoxT = typename TestFixture::BoxT;
    using Entry = typename TypeParam::Entry;

    std::mt19937 random(20261218);
    auto randomBox = [&random](int range, int extent) {
        std::uniform_int_distribution<int> position(-50, range), size(0, extent);
        BoxT box;
        for (int d = 0; d < Dims; ++d) {
            box.low[d] = static_cast<Coord>(position(random));
            box.high[d] = box.low[d] + static_cast<Coord>(size(random));
        }
        return box;
    };
    // Sizes around the node capacity and around full subtrees of two to four levels, and some in between.
    for (int count : {0, 1, 8, 9, 16, 17, 64, 65, 73, 512, 513, 577, 3001, 4096, 4097}) {
        SCOPED_TRACE(count);
        TypeParam tree;
        // The largest id the tests insert is 4116, so if this one survived the load, both the
        // count and the queries would show it. With a count of 0 the load must still empty the
        // tree.
        this->Insert(tree, randomBox(1000, 40), MaxItems - 1); // replaced by the load
        std::map<int, BoxT> stored;
        std::vector<Entry> entries;
        for (int id = 0; id < count; ++id) {
            const BoxT box = randomBox(1000, 40);
            Entry entry;
            std::copy(box.low, box.low + Dims, entry.m_low);
            std::copy(box.high, box.high + Dims, entry.m_high);
            entry.m_item = Instance<TypeParam>::MakeItem(id);
            entries.push_back(entry);
            stored.emplace(id, box);
        }
        tree.BulkLoad(entries);
        auto compare = [&] {
            ASSERT_EQ(tree.Count(), static_cast<std::int32_t>(stored.size()));
            for (int q = 0; q < 60; ++q) {
                const BoxT query = randomBox(1000, 250);
                std::vector<int> expected;
                for (const auto& [id, box] : stored)
                    if (Overlaps(box, query))
                        expected.push_back(id);
                ASSERT_EQ(this->FindSorted(tree, query), expected);
            }
            EXPECT_EQ(this->CheckSavedShape(tree), static_cast<int>(stored.size()));
        };
        compare();
        // Removing and inserting keep working on a packed tree.
        for (int id = 0; id < count; id += 2) {
            const BoxT& box = stored.at(id);
            ASSERT_TRUE(tree.Remove(box.low, box.high, Instance<TypeParam>::MakeItem(id)));
            stored.erase(id);
        }
        // New ids start at count, so none collides with one that is still stored.
        for (int id = count; id < count + 20; ++id) {
            const BoxT box = randomBox(1000, 40);
            this->Insert(tree, box, id);
            stored.emplace(id, box);
        }
        compare();
    }
}

// Packed trees answer as a scan of the entries does, over layouts that test the ordering: scattered boxes with
// repeats, points and segments, everything on one line (the data of one dimension), a dense cluster beside a far
// outlier, and boxes far from the origin. The largest sizes are packed on several threads; packing the same
// entries again gives the same file.
TYPED_TEST(RTreeInstance, BulkLoadOfGeneratedLayoutsMatchesBruteForce) {
    using Coord = typename TestFixture::Coord;
    constexpr int Dims = TestFixture::Dims;
    using BoxT = typename TestFixture::BoxT;
    using Entry = typename TypeParam::Entry;
    enum class Layout { Scattered, Degenerate, OnALine, ClusterAndOutlier, FarAway };
    struct Case {
        Layout layout;
        std::vector<int> sizes;
    };
    const std::vector<Case> cases = {
        {Layout::Scattered, {1, 2, 7, 8, 9, 31, 100, 1000, 20000, 100000}},
        {Layout::Degenerate, {5, 64, 999, 5000}},
        {Layout::OnALine, {9, 513, 5000}},
        {Layout::ClusterAndOutlier, {10, 4097, 40000}},
        {Layout::FarAway, {77, 5000}},
    };
    std::mt19937 random(20261230);
    auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // Integer coordinates are floored. As size is never negative, floor(low + size) is never below
    // floor(low), so no box comes out inverted, which BulkLoad would refuse.
    auto coord = [](double value) { return static_cast<Coord>(std::is_integral_v<Coord> ? std::floor(value) : value); };
    // A box of the layout: its low corner and its extent per dimension.
    auto makeBox = [&](Layout layout, int id) {
        BoxT box;
        for (int d = 0; d < Dims; ++d) {
            double low = uniform(-1000, 1000);
            double size = uniform(0, 30);
            switch (layout) {
            case Layout::Scattered: break;
            // The dimension with an extent changes with the id: id 0 is a segment along x. Id 1 is
            // a point in two dimensions and a segment along z in three.
            case Layout::Degenerate: size = (id + d) % 3 == 0 ? uniform(0, 30) : 0; break;
            case Layout::OnALine:
                // Every dimension but the first is pinned to 5 with no extent, so only x can order
                // these boxes.
                if (d > 0) {
                    low = 5;
                    size = 0;
                }
                break;
            case Layout::ClusterAndOutlier:
                // Id 0 alone lies near 1e9 while the rest fill 0 to 50, so an ordering that scales
                // by the total range would see the cluster as one spot.
                low = id == 0 ? 1e9 : uniform(0, 50);
                // Extents below 0.5 would mostly floor to nothing, so integer trees get extents up
                // to 5.
                size = id == 0 ? 1 : uniform(0, 0.5) * (std::is_integral_v<Coord> ? 10 : 1);
                break;
            case Layout::FarAway: low = 4e6 + uniform(0, 2000); break;
            }
            box.low[d] = coord(low);
            box.high[d] = coord(low + size);
        }
        return box;
    };
    auto queryBox = [&](Layout layout, int q) {
        BoxT box = makeBox(layout == Layout::ClusterAndOutlier ? Layout::Scattered : layout, q + 1);
        for (int d = 0; d < Dims; ++d) {
            const double span = layout == Layout::ClusterAndOutlier ? 20 : 250;
            // Despite its name this becomes the low corner of the window, which extends upwards
            // from it. For the line layout it is 5 in the other dimensions, so the window still
            // touches the line.
            const double centre =
                layout == Layout::ClusterAndOutlier ? uniform(-5, 55) : static_cast<double>(box.low[d]);
            box.low[d] = coord(centre);
            // Every fifth query is a single point.
            box.high[d] = q % 5 == 0 ? box.low[d] : coord(centre + uniform(0, span));
        }
        return box;
    };
    for (const Case& test : cases) {
        for (int count : test.sizes) {
            SCOPED_TRACE(testing::Message()
                         << "layout " << static_cast<int>(test.layout) << ", " << count << " entries");
            std::vector<BoxT> boxes;
            std::vector<Entry> entries;
            for (int id = 0; id < count; ++id) {
                // Every tenth box repeats an earlier one under its own item.
                const BoxT box = id % 10 == 9 ? boxes[static_cast<std::size_t>(id / 2)] : makeBox(test.layout, id);
                boxes.push_back(box);
                Entry entry;
                std::copy(box.low, box.low + Dims, entry.m_low);
                std::copy(box.high, box.high + Dims, entry.m_high);
                // Above 5000 entries several share an item, because g_shapes has no more; the
                // expected list below folds ids in the same way.
                entry.m_item = Instance<TypeParam>::MakeItem(id % MaxItems);
                entries.push_back(entry);
            }
            TypeParam tree;
            tree.BulkLoad(entries);
            ASSERT_EQ(tree.Count(), count);
            // Each query scans all entries for the expected answer, so the large sizes get fewer.
            const int queries = count >= 20000 ? 8 : 40;
            for (int q = 0; q < queries; ++q) {
                BoxT query = queryBox(test.layout, q);
                if (q == 1) {
                    for (int d = 0; d < Dims; ++d) {
                        // Must be lowest(): for a double, min() is the smallest positive value and
                        // would cut off the negative half. This query has to return every entry.
                        query.low[d] = std::numeric_limits<Coord>::lowest();
                        query.high[d] = std::numeric_limits<Coord>::max();
                    }
                }
                std::vector<int> expected;
                for (int id = 0; id < count; ++id)
                    if (Overlaps(boxes[static_cast<std::size_t>(id)], query))
                        expected.push_back(id % MaxItems);
                // Folded ids do not come in ascending order, and repeats are kept, so the
                // comparison also checks how often each item is found.
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(this->FindSorted(tree, query), expected) << "query " << q;
            }
            EXPECT_EQ(this->CheckSavedShape(tree), count);
            // Holds for 40000 and 100000 entries. The first file is kept as bytes because the
            // second save overwrites it.
            if (count >= 40000) {
                const auto saved = this->Saved(tree);
                TypeParam again;
                again.BulkLoad(entries);
                EXPECT_EQ(this->Saved(again), saved);
            }
        }
    }
}

// Entries that cannot be told apart by their centres still fill well-formed nodes, and all are found.
TYPED_TEST(RTreeInstance, BulkLoadOfEqualBoxes) {
    using BoxT = typename TestFixture::BoxT;
    using Entry = typename TypeParam::Entry;
    constexpr int Dims = TestFixture::Dims;
    const BoxT box = this->MakeBoxT(3, 5, -2, 7);
    // Nine equal boxes are one too many for a leaf, yet both leaves need at least 4, so entries
    // must be divided by number where centres give no order.
    for (int count : {9, 100, 1000}) {
        SCOPED_TRACE(count);
        std::vector<Entry> entries(static_cast<std::size_t>(count));
        std::vector<int> expected;
        for (int id = 0; id < count; ++id) {
            std::copy(box.low, box.low + Dims, entries[static_cast<std::size_t>(id)].m_low);
            std::copy(box.high, box.high + Dims, entries[static_cast<std::size_t>(id)].m_high);
            entries[static_cast<std::size_t>(id)].m_item = Instance<TypeParam>::MakeItem(id);
            expected.push_back(id);
        }
        TypeParam tree;
        tree.BulkLoad(entries);
        // The point lies inside all the boxes, so every id must come back once. The next query
        // starts at x = 6, past their high bound of 5.
        EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(4, 4, 0, 0)), expected);
        EXPECT_TRUE(this->Find(tree, this->MakeBoxT(6, 9, 0, 0)).empty());
        EXPECT_EQ(this->CheckSavedShape(tree), count);
    }
}

// Unbounded boxes have centres that are infinite or not a number; the packing still places every one.
TEST(RTree, BulkLoadOfUnboundedBoxes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<RingTree::Entry> entries;
    for (int id = 0; id < 300; ++id) {
        RingTree::Entry entry{};
        const double x = id % 17;
        // Integer division: ids fill rows of 17, so x runs from 0 to 16 and y from 0 to 17.
        const double y = id / 17;
        switch (id % 4) {
        case 0: entry = {{x, y}, {x + 1, y + 1}, id}; break;
        // The middle of -inf and inf is not a number, while a box open on one side has an infinite
        // centre. A sort that compared such centres directly would have no consistent order.
        case 1: entry = {{-inf, y}, {inf, y + 1}, id}; break;
        case 2: entry = {{x, -inf}, {inf, y}, id}; break;
        default: entry = {{-inf, -inf}, {x, inf}, id}; break;
        }
        entries.push_back(entry);
    }
    RingTree tree;
    tree.BulkLoad(entries);
    EXPECT_EQ(tree.Count(), 300);
    for (const RingTree::Entry& query :
         {RingTree::Entry{{2, 3}, {4, 5}, 0}, RingTree::Entry{{-inf, -inf}, {inf, inf}, 0},
          RingTree::Entry{{100, 100}, {200, 200}, 0}}) {
        std::vector<int> expected;
        for (const RingTree::Entry& entry : entries)
            if (!(entry.m_low[0] > query.m_high[0] || query.m_low[0] > entry.m_high[0] ||
                  entry.m_low[1] > query.m_high[1] || query.m_low[1] > entry.m_high[1]))
                expected.push_back(entry.m_item);
        std::vector<int> found;
        tree.Search(query.m_low, query.m_high, [&found](const int& id) {
            found.push_back(id);
            return true;
        });
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
    // The saved tree loads again.
    TempFolder folder;
    // Infinite bounds are ordered like any others, so Load must accept them.
    ASSERT_TRUE(tree.Save(folder / "unbounded.rtree"));
    RingTree loaded;
    ASSERT_TRUE(loaded.Load(folder / "unbounded.rtree"));
    EXPECT_EQ(loaded.Count(), 300);
}

// The triangles of triangulated rings, as the grouping of lines by centre packs them: each ring is a square of
// grid vertices fanned from a corner, so the triangles along the corner's own sides are flat (boxes of no width
// or height), thousands of boxes share each bound, and a few are nudged by a hair. Enough of them to halve on
// several threads; every pack gives the same nodes, and each box, vertex and window finds what a scan finds.
TEST(RTree, ParallelBulkLoadOfFannedRings) {
    using Box2 = Box<double, 2>;
    struct Triangle {
        std::int32_t ring;
        std::int32_t number;
        double corners[6];
    };
    static_assert(sizeof(Triangle) == 56, "no padding, so that saved trees compare byte for byte");
    using TriangleTree = Geometry::RTree<Triangle, double, 2, double, 8, 4>;
    constexpr int Rings = 12;
    // Four sides of 1700 vertices give 6800 per ring. A fan over them has 6798 triangles, and
    // twelve rings make 81576, above the 80000 asserted below.
    constexpr int Side = 1700; // vertices per side of a ring's square
    std::vector<TriangleTree::Entry> entries;
    std::vector<Box2> vertices;
    for (int ring = 0; ring < Rings; ++ring) {
        // The rings stand in a 4 by 3 grid, 1000 apart and 850 wide, so they never touch.
        const double x0 = (ring % 4) * 1000.0, y0 = (ring / 4) * 1000.0, step = 0.5;
        std::vector<Box2> outline;
        for (int side = 0; side < 4; ++side) {
            for (int k = 0; k < Side; ++k) {
                const double along = k * step, across = Side * step;
                // Walks round the square: along the bottom, up the right side, back along the top
                // and down the left. Each side leaves out its end point, which is the first point
                // of the next.
                const double corner[4][2] = {
                    {along, 0}, {across, along}, {across - along, across}, {0, across - along}};
                double x = x0 + corner[side][0], y = y0 + corner[side][1];
                if (k % 97 == 5)
                    y = std::nextafter(y, y + 1);
                // A vertex is kept as a box with equal corners, so it can serve as a query later.
                // The triangle code reads its low corner only.
                outline.push_back({{x, y}, {x, y}});
            }
        }
        vertices.insert(vertices.end(), outline.begin(), outline.end());
        // Starts at 1 and stops before the last vertex, because each triangle joins vertex 0 with
        // two neighbours.
        for (std::size_t k = 1; k + 1 < outline.size(); ++k) {
            TriangleTree::Entry& entry = entries.emplace_back();
            const Box2* corners[3] = {&outline[0], &outline[k], &outline[k + 1]};
            entry.m_item.ring = ring;
            // The number is the entry's index in entries, which the search callback uses to look
            // it up again.
            entry.m_item.number = static_cast<std::int32_t>(entries.size() - 1);
            for (int d = 0; d < 2; ++d) {
                entry.m_low[d] = std::min({corners[0]->low[d], corners[1]->low[d], corners[2]->low[d]});
                entry.m_high[d] = std::max({corners[0]->low[d], corners[1]->low[d], corners[2]->low[d]});
            }
            for (int c = 0; c < 3; ++c) {
                entry.m_item.corners[2 * c] = corners[c]->low[0];
                entry.m_item.corners[2 * c + 1] = corners[c]->low[1];
            }
        }
    }
    ASSERT_GT(entries.size(), 80000u);

    TempFolder folder;
    // Every save goes to the same path, so the first result is kept in bytes for the comparisons.
    auto saved = [&folder](const TriangleTree& tree) {
        EXPECT_TRUE(tree.Save(folder / "fanned.rtree"));
        return ReadBytes(folder / "fanned.rtree");
    };
    TriangleTree tree;
    tree.BulkLoad(entries);
    ASSERT_EQ(tree.Count(), static_cast<std::int32_t>(entries.size()));
    const std::vector<std::uint8_t> bytes = saved(tree);
    auto root = FileReader<double, 2>(bytes, sizeof(Triangle)).ReadTree();
    int packed = 0;
    CheckShape(*root, true, packed);
    EXPECT_EQ(packed, static_cast<int>(entries.size()));
    // How the threads share the work may differ from run to run, but the nodes must not; one
    // repeat could agree by chance.
    for (int again = 0; again < 3; ++again) {
        TriangleTree other;
        other.BulkLoad(entries);
        ASSERT_EQ(saved(other), bytes) << "pack " << again;
    }

    std::mt19937 random(20261231);
    std::vector<Box2> queries;
    for (std::size_t q = 0; q < 150; ++q)
        queries.push_back(vertices[random() % vertices.size()]);
    for (std::size_t q = 0; q < 50; ++q) {
        const TriangleTree::Entry& entry = entries[random() % entries.size()];
        queries.push_back({{entry.m_low[0], entry.m_low[1]}, {entry.m_high[0], entry.m_high[1]}});
    }
    for (int q = 0; q < 50; ++q) {
        const double x = std::uniform_real_distribution<double>(-50, 4000)(random);
        const double y = std::uniform_real_distribution<double>(-50, 3000)(random);
        // Even queries are single points; odd ones are windows up to 40 wide and a third as high.
        // Some fall in the gaps between rings and find nothing.
        const double size = q % 2 == 0 ? 0 : std::uniform_real_distribution<double>(0, 40)(random);
        queries.push_back({{x, y}, {x + size, y + size / 3}});
    }
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const Box2& query = queries[q];
        std::vector<int> expected;
        for (const TriangleTree::Entry& entry : entries)
            if (Overlaps(Box2{{entry.m_low[0], entry.m_low[1]}, {entry.m_high[0], entry.m_high[1]}}, query))
                expected.push_back(entry.m_item.number);
        std::vector<int> found;
        tree.Search(query.low, query.high, [&](const Triangle& triangle) {
            const TriangleTree::Entry& entry = entries[static_cast<std::size_t>(triangle.number)];
            // Checks that the packing moved each item together with its box. Comparing raw bytes
            // is valid because Triangle has no padding.
            EXPECT_EQ(std::memcmp(&triangle, &entry.m_item, sizeof(Triangle)), 0);
            found.push_back(triangle.number);
            return true;
        });
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, expected) << "query " << q;
    }
}

TYPED_TEST(RTreeInstance, BulkLoadRefusesInvertedBoxesAndKeepsTheTree) {
    using BoxT = typename TestFixture::BoxT;
    using Entry = typename TypeParam::Entry;
    constexpr int Dims = TestFixture::Dims;
    TypeParam tree;
    BoxT kept{};
    for (int d = 0; d < Dims; ++d)
        kept.high[d] = 1;
    this->Insert(tree, kept, 7);
    Entry inverted{};
    inverted.m_low[0] = 2; // above its high bound of 0
    // The check must come before the old nodes are dropped, since entry 7 has to survive the
    // refused load.
    EXPECT_THROW(tree.BulkLoad({inverted}), std::invalid_argument);
    EXPECT_EQ(this->FindSorted(tree, kept), std::vector<int>{7});
}

// An inverted box or one holding a NaN is refused on insert as on bulk load: such an entry could never be
// found, and the saved file would not load again.
TYPED_TEST(RTreeInstance, InsertRefusesInvertedAndNotANumberBoxes) {
    using BoxT = typename TestFixture::BoxT;
    using Coord = typename TestFixture::Coord;
    constexpr int Dims = TestFixture::Dims;
    TypeParam tree;
    BoxT kept{};
    for (int d = 0; d < Dims; ++d)
        kept.high[d] = 1;
    this->Insert(tree, kept, 7);
    auto before = this->Saved(tree);

    BoxT inverted = kept;
    // The last dimension is inverted here, where the bulk load test inverts the first.
    inverted.low[Dims - 1] = 2;
    EXPECT_THROW(this->Insert(tree, inverted, 8), std::invalid_argument);
    // Integer coordinates have no NaN, so PatchTree skips this part.
    if constexpr (std::numeric_limits<Coord>::has_quiet_NaN) {
        for (int d = 0; d < Dims; ++d) {
            BoxT low = kept, high = kept;
            // Every comparison with NaN is false, so a test for low > high alone would let this
            // box in. Each bound of each dimension is tried.
            low.low[d] = std::numeric_limits<Coord>::quiet_NaN();
            high.high[d] = std::numeric_limits<Coord>::quiet_NaN();
            EXPECT_THROW(this->Insert(tree, low, 9), std::invalid_argument);
            EXPECT_THROW(this->Insert(tree, high, 9), std::invalid_argument);
        }
    }
    EXPECT_EQ(tree.Count(), 1);
    // The refusals must leave the tree as it was, down to the saved bytes.
    EXPECT_EQ(this->Saved(tree), before);
    EXPECT_EQ(this->CheckSavedShape(tree), 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Splitting and shrinking, seen through the saved node structure.

using Box2 = Box<double, 2>;

std::unique_ptr<FileNode<double, 2>> Structure(const RingTree& tree, const TempFolder& folder) {
    auto path = folder / "structure.rtree";
    EXPECT_TRUE(tree.Save(path));
    // The bytes may go when the function returns, because the nodes hold copies.
    auto bytes = ReadBytes(path);
    return FileReader<double, 2>(bytes, sizeof(int)).ReadTree();
}

// Gives the ids in stored order, so the tests pin the order within a leaf too. An internal node
// has no items and gives an empty list.
std::vector<int> Items(const FileNode<double, 2>& leaf) {
    std::vector<int> ids;
    for (const auto& item : leaf.items) {
        int id = 0;
        std::memcpy(&id, item.data(), sizeof(id));
        ids.push_back(id);
    }
    return ids;
}

// The id of each box is its position in the list, which the expected leaf contents refer to.
void InsertAll(RingTree& tree, const std::vector<Box2>& boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        tree.Insert(boxes[i].low, boxes[i].high, static_cast<int>(i));
}

TEST(RTreeSplit, NinthInsertSplitsTheRootLeaf) {
    TempFolder folder;
    RingTree tree;
    std::vector<Box2> row;
    for (int i = 0; i < 9; ++i)
        row.push_back({{10.0 * i, 0}, {10.0 * i + 1, 1}});
    // A node holds 8, so the ninth entry forces a split; 5 and 4 leave both halves at or above the
    // minimum of 4.
    InsertAll(tree, row);

    auto root = Structure(tree, folder);
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->children.size(), 2u);
    // The seeds are the two ends; the old node keeps the first seed's group.
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{5, 6, 7, 8}));
    // The root's boxes are the exact covers: entry 4 ends at 41, entry 5 begins at 50.
    EXPECT_EQ(root->boxes[0].low[0], 0);
    EXPECT_EQ(root->boxes[0].high[0], 41);
    EXPECT_EQ(root->boxes[1].low[0], 50);
    EXPECT_EQ(root->boxes[1].high[0], 81);
}

TEST(RTreeSplit, FirstOfEquallyWastefulSeedPairsWins) {
    // A 3 x 3 grid of unit boxes: the four corners make several pairs of equal waste.
    TempFolder folder;
    RingTree tree;
    // Boxes 5 to 8 are the corners. The diagonals 5 with 8 and 6 with 7 both span a 101 by 101
    // square, so the choice of seeds depends on which pair is met first.
    InsertAll(tree, {{{0, 0}, {1, 1}},
                     {{100, 0}, {101, 1}},
                     {{50, 0}, {51, 1}},
                     {{50, 50}, {51, 51}},
                     {{50, -50}, {51, -49}},
                     {{0, 50}, {1, 51}},
                     {{100, 50}, {101, 51}},
                     {{0, -50}, {1, -49}},
                     {{100, -50}, {101, -49}}});
    auto root = Structure(tree, folder);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 2, 3, 5, 6}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{1, 4, 7, 8}));
}

TEST(RTreeSplit, ChoosesTheBranchThatGrowsLeast) {
    TempFolder folder;
    RingTree tree;
    std::vector<Box2> row;
    for (int i = 0; i < 9; ++i)
        row.push_back({{10.0 * i, 0}, {10.0 * i + 1, 1}});
    InsertAll(tree, row);
    // Near the second group's cover, then one inside the first group's cover.
    Box2 right{{84, 0}, {85, 1}}, left{{20, 0}, {21, 1}};
    // The second cover would grow from 81 to 85, the first from 41 to 85, so the box goes right.
    // The next box, at 20 to 21, lies inside the first cover and costs it nothing.
    tree.Insert(right.low, right.high, 9);
    tree.Insert(left.low, left.high, 10);

    auto root = Structure(tree, folder);
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 2, 3, 4, 10}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{5, 6, 7, 8, 9}));
    // The root's box must follow its child: an insert without a split still widens the boxes above
    // it.
    EXPECT_EQ(root->boxes[1].high[0], 85);
}

TEST(RTreeSplit, EqualDifferenceGoesToTheSmallerGroup) {
    // Unit boxes on a 10-unit grid, where two candidates tie on their growth difference while group 0 is ahead.
    TempFolder folder;
    RingTree tree;
    const int cells[9][2] = {{3, 4}, {3, 1}, {1, 1}, {4, 3}, {2, 2}, {4, 1}, {2, 1}, {4, 2}, {1, 2}};
    std::vector<Box2> boxes;
    for (const auto& cell : cells)
        boxes.push_back({{10.0 * cell[0], 10.0 * cell[1]}, {10.0 * cell[0] + 1, 10.0 * cell[1] + 1}});
    InsertAll(tree, boxes);
    auto root = Structure(tree, folder);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 3, 5, 7}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{2, 4, 6, 8}));
}

TEST(RTreeSplit, EqualGrowthGoesToTheSmallerBranch) {
    // The two children's boxes overlap; a box inside both grows neither, and the smaller one takes it.
    TempFolder folder;
    RingTree tree;
    // The first nine boxes split into covers of 0 to 8 by 1 to 14 and 3 to 13 by 1 to 7. The
    // tenth, from (5, 3) to (6, 4), lies inside both; their areas are 104 and 60, so it joins the
    // second.
    InsertAll(tree, {{{3, 9}, {7, 10}},
                     {{5, 9}, {8, 14}},
                     {{9, 1}, {13, 1}},
                     {{7, 4}, {11, 5}},
                     {{3, 7}, {7, 11}},
                     {{7, 6}, {12, 7}},
                     {{3, 2}, {7, 5}},
                     {{0, 1}, {1, 5}},
                     {{0, 4}, {0, 6}},
                     {{5, 3}, {6, 4}}});
    auto root = Structure(tree, folder);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 4, 7, 8}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{2, 3, 5, 6, 9}));
}

TEST(RTreeRemove, UnderfullLeafIsReinsertedAndTheTreeShrinks) {
    TempFolder folder;
    RingTree tree;
    std::vector<Box2> row;
    for (int i = 0; i < 9; ++i)
        row.push_back({{10.0 * i, 0}, {10.0 * i + 1, 1}});
    InsertAll(tree, row);

    // The second leaf drops to 3 entries: they go back into the first leaf and the root gives way to it.
    EXPECT_TRUE(tree.Remove(row[8].low, row[8].high, 8));
    auto root = Structure(tree, folder);
    EXPECT_EQ(root->level, 0);
    EXPECT_EQ(Items(*root), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(tree.Count(), 8);
}

TEST(RTreeRemove, LeafEntryGoesWhateverItsBox) {
    RingTree tree;
    Box2 a{{0, 0}, {1, 1}}, elsewhere{{500, 500}, {501, 501}};
    tree.Insert(a.low, a.high, 1);
    tree.Insert(a.low, a.high, 2);
    // Boxes guide the removal only through internal nodes. With two entries the root is itself a
    // leaf, so the item alone decides; in a deeper tree a box that overlaps no branch finds
    // nothing.
    EXPECT_TRUE(tree.Remove(elsewhere.low, elsewhere.high, 2));
    EXPECT_EQ(tree.Count(), 1);
}

TEST(RTreeRemove, DeepTreeShrinksToEmpty) {
    RingTree tree;
    std::vector<Box2> boxes;
    for (int i = 0; i < 1000; ++i)
        boxes.push_back({{double(i % 40), double(i / 40)}, {double(i % 40) + 0.5, double(i / 40) + 0.5}});
    InsertAll(tree, boxes);
    // Three levels hold at most 512 entries, so 1000 need at least four. Removing them in reverse
    // makes the root give way several times before the tree is empty.
    for (int i = 999; i >= 0; --i)
        ASSERT_TRUE(tree.Remove(boxes[i].low, boxes[i].high, i)) << i;
    EXPECT_EQ(tree.Count(), 0);
}

} // namespace
