/*
 * Checks the saved form of the R-tree from both sides: files the tree writes are compared byte for
 * byte, and files built by hand are given to Load. The typed test does a round trip for the three
 * shared tree instances, while the others use PatchTree alone, whose items and coordinates have
 * fixed sizes. HandBuiltIndex gives one well-formed file, and the failure tests change, lengthen
 * or cut it and expect Load to return false and leave a count of 0. The offsets in the corruption
 * table depend on the exact layout of that file, so the two must change together.
 */
#include "RTreeTestSupport.h"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace RTreeTesting;

namespace {

// Adds nothing to the shared fixture; the separate name gives the file tests a typed suite of
// their own.
template <class Tree>
class RTreeFileInstance : public RTreeInstance<Tree> {};
TYPED_TEST_SUITE(RTreeFileInstance, Instances);

TYPED_TEST(RTreeFileInstance, SaveAndLoadRoundTrip) {
    using BoxT = typename TestFixture::BoxT;
    TypeParam tree;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> position(0, 500);
    for (int i = 0; i < 700; ++i) {
        auto x = position(random), y = position(random);
        // Widths run from 0 to 12 and heights from 0 to 6, so points and segments are saved along
        // with full boxes.
        this->Insert(tree, this->MakeBoxT(x, x + i % 13, y, y + i % 7), i);
    }
    auto path = this->m_folder / "index.rtree";
    ASSERT_TRUE(tree.Save(path));
    auto bytes = ReadBytes(path);

    TypeParam loaded;
    // This entry must vanish on loading: a Load that added to the tree would count 701, and the
    // third query below, laid on this very box, would find id 4999.
    this->Insert(loaded, this->MakeBoxT(1, 2, 1, 2), 4999);
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.Count(), 700);
    // Equal bytes mean that the node structure and the order of the branches survive, not just the
    // set of entries. That is why Find can be compared below without sorting.
    EXPECT_EQ(this->Saved(loaded), bytes);
    for (BoxT query : {this->MakeBoxT(0, 100, 0, 100), this->MakeBoxT(250, 260, 0, 600), this->MakeBoxT(1, 2, 1, 2)})
        EXPECT_EQ(this->Find(loaded, query), this->Find(tree, query));

    // The loaded tree goes on working.
    auto box = this->MakeBoxT(900, 901, 900, 901);
    this->Insert(loaded, box, 4998);
    EXPECT_EQ(this->Find(loaded, box), (std::vector<int>{4998}));
    auto first = this->MakeBoxT(0, 600, 0, 600);
    // The ids are copied out first, so the tree is not changed while a search walks it. The box
    // spans 0 to 600 and leaves out id 4998 at 900.
    auto ids = this->FindSorted(loaded, first);
    for (int id : ids) {
        if (id % 3 == 0) {
            // Removal is given the wide query box instead of the entry's own; it only has to
            // overlap the branches on the way to the item. Ids 0 to 699 hold 234 multiples of 3,
            // so 701 - 234 = 467 entries remain.
            EXPECT_TRUE(loaded.Remove(first.low, first.high, Instance<TypeParam>::MakeItem(id)));
        }
    }
    EXPECT_EQ(this->CheckSavedShape(loaded), loaded.Count());
}

// ---------------------------------------------------------------------------------------------------------------
// The LAS index file.

std::vector<std::uint8_t> PatchLeafBranch(std::int64_t x0, std::int64_t y0, std::int64_t z0, std::int64_t x1,
                                          std::int64_t y1, std::int64_t z1, std::int64_t first, std::int64_t count) {
    std::vector<std::uint8_t> bytes;
    // Low corner, high corner, then the two fields of the Patch: eight 64-bit values, so a leaf
    // branch takes 64 bytes.
    for (std::int64_t value : {x0, y0, z0, x1, y1, z1, first, count})
        Append(bytes, value);
    return bytes;
}

TEST(RTreeFile, OneEntryIsWrittenFieldByField) {
    TempFolder folder;
    PatchTree tree;
    // The last bound needs more than 32 bits, so a coordinate cut to 32 bits on its way to the
    // file would show.
    std::int64_t low[3] = {-5, 20, 300}, high[3] = {7, 21, 0x123456789};
    tree.Insert(low, high, Patch{42, 10000});
    ASSERT_TRUE(tree.Save(folder / "one.rtree"));

    // Written out as bytes, so the little-endian order of the fields is checked too: 28 bytes of
    // header, level 0 and count 1 make 36, and one branch of 64 brings the file to 100.
    std::vector<std::uint8_t> expected = {'R', 'T', 'R', 'E', 16, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 8, 0,
                                          0,   0,   8,   0,   0,  0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    auto branch = PatchLeafBranch(-5, 20, 300, 7, 21, 0x123456789, 42, 10000);
    expected.insert(expected.end(), branch.begin(), branch.end());
    EXPECT_EQ(ReadBytes(folder / "one.rtree"), expected);
    EXPECT_EQ(expected.size(), 100u);
}

// Leaves of the given sizes under a root, laid out by hand; entry j of leaf i is the point box at
// (2000 i + 100 j, 10 j) with a Z range of -10 to 10, and its patch starts at point 1000 i + 100 j.
std::vector<std::uint8_t> HandBuiltIndex(const std::vector<int>& leafSizes = {4, 5}) {
    auto bytes = Header(16, 3);
    // Level 1 marks the root as internal; its count is the number of leaves.
    Append(bytes, std::int32_t{1});
    Append(bytes, static_cast<std::int32_t>(leafSizes.size()));
    for (std::size_t leaf = 0; leaf < leafSizes.size(); ++leaf) {
        auto base = static_cast<std::int64_t>(leaf) * 2000;
        // The box the root keeps for this leaf is looser than the leaf's cover: four entries reach
        // only x = base + 300 and y = 30. Load needs a box to contain its child, not to fit it,
        // and Save writes the loose box back unchanged.
        for (std::int64_t value :
             {base, std::int64_t{0}, std::int64_t{-10}, base + 1000, std::int64_t{100}, std::int64_t{10}})
            Append(bytes, value);
        Append(bytes, std::int32_t{0});
        Append(bytes, std::int32_t{leafSizes[leaf]});
        for (std::int64_t j = 0; j < leafSizes[leaf]; ++j) {
            auto branch = PatchLeafBranch(base + 100 * j, 10 * j, -10, base + 100 * j, 10 * j, 10,
                                          static_cast<std::int64_t>(leaf) * 1000 + j * 100, 100);
            bytes.insert(bytes.end(), branch.begin(), branch.end());
        }
    }
    return bytes;
}

TEST(RTreeFile, HandBuiltFileIsReadAndWrittenBackAlike) {
    TempFolder folder;
    auto bytes = HandBuiltIndex();
    EXPECT_EQ(bytes.size(), 28u + 8 + 2 * (48 + 8) + 9 * 64);
    WriteBytes(folder / "hand.rtree", bytes);

    PatchTree tree;
    ASSERT_TRUE(tree.Load(folder / "hand.rtree"));
    EXPECT_EQ(tree.Count(), 9);

    std::vector<Patch> found;
    // Only the second leaf, with base 2000, reaches this x range. Its entries at 2100, 2200 and
    // 2300 are j = 1 to 3, whose patches start at 1100, 1200 and 1300.
    std::int64_t low[3] = {2100, 0, 0}, high[3] = {2300, 100, 0};
    EXPECT_EQ(tree.Search(low, high, [&found](const Patch& patch) { return found.push_back(patch), true; }), 3);
    EXPECT_EQ(found, (std::vector<Patch>{{1100, 100}, {1200, 100}, {1300, 100}}));

    ASSERT_TRUE(tree.Save(folder / "again.rtree"));
    EXPECT_EQ(ReadBytes(folder / "again.rtree"), bytes);

    // An empty tree: the header, level 0 and count 0.
    auto empty = Header(16, 3);
    // One 64-bit zero stands for both 32-bit fields, level and count. The tree still holds nine
    // entries here, so loading must replace them.
    Append(empty, std::int64_t{0});
    WriteBytes(folder / "empty.rtree", empty);
    EXPECT_TRUE(tree.Load(folder / "empty.rtree"));
    EXPECT_EQ(tree.Count(), 0);
}

TEST(RTreeFile, FailedLoadLeavesAnEmptyUsableTree) {
    TempFolder folder;
    PatchTree tree;
    std::int64_t low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
    // Present before the failing loads: the count of 0 after them shows that a failed Load drops
    // the old entries too.
    tree.Insert(low, high, Patch{1, 1});

    EXPECT_FALSE(tree.Load(folder / "missing.rtree"));
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_FALSE(tree.Load(folder.operator/("")));
    EXPECT_EQ(tree.Count(), 0);

    tree.Insert(low, high, Patch{2, 2});
    EXPECT_EQ(tree.Search(low, high, nullptr), 1);
}

TEST(RTreeFile, SaveReportsFilesItCannotWrite) {
    TempFolder folder;
    PatchTree tree;
    std::int64_t low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
    for (int i = 0; i < 2000; ++i)
        tree.Insert(low, high, Patch{i, 1});
    EXPECT_FALSE(tree.Save(folder.Path() / "no-such-folder" / "x.rtree"));
    if (std::filesystem::exists("/dev/full")) {
        // This device can be opened, but writes to it fail for lack of space, so Save must notice
        // failed writes and not just a failed open.
        EXPECT_FALSE(tree.Save("/dev/full"));
    }
}

struct Corruption {
    const char* name;
    std::size_t offset; // where the 32-bit value goes, within the hand-built file
    // Only four bytes are replaced, also within a 64-bit coordinate. The coordinates patched are
    // small and not negative, so their upper half is zero and the new value is the whole
    // coordinate: high X 1000 becomes 299, just short of the entry at 300.
    std::int32_t value;
};

// Offsets in the hand-built file: root record at 28, first leaf record at 28 + 8 + 48 = 84, second leaf record at
// 84 + 8 + 4 * 64 + 48 = 396.
const Corruption g_corruptions[] = {
    {"magic", 0, 0x45525453},
    {"item size", 4, 8},
    {"dimensions", 8, 2},
    {"coordinate size", 12, 4},
    {"volume size", 16, 4},
    {"MAXNODES", 20, 16},
    {"MINNODES", 24, 5},
    {"root level negative", 28, -1},
    {"root level too deep", 28, 65},
    {"root level one too high", 28, 2},
    {"root level huge", 28, 0x7fffffff},
    {"root count negative", 32, -1},
    {"root count above MAXNODES", 32, 9},
    {"root count huge", 32, 0x7fffffff},
    {"internal root with one branch", 32, 1},
    {"internal root empty", 32, 0},
    {"leaf at the wrong level", 84, 1},
    {"leaf level negative", 84, -1},
    {"leaf count below MINNODES", 88, 3},
    {"leaf count above MAXNODES", 88, 9},
    {"leaf count beyond the data", 400, 8},
    {"leaf count negative", 400, -5},
    {"internal box misses its child", 36 + 24, 299}, // high X of the first leaf's box
    {"internal box starts late", 36, 1},             // low X of the first leaf's box
    // Leaf boxes with the low bound above the high one, though inside their parent's box: the first
    // entry's branch starts at 92, the second's at 156 (coordinates low X Y Z, high X Y Z).
    {"leaf box inverted in Y", 92 + 8, 5},    // low Y 5 above high Y 0
    {"leaf box inverted in X", 156 + 24, 50}, // high X 50 below low X 100
};

TEST(RTreeFile, CorruptedFilesFailCleanly) {
    TempFolder folder;
    auto good = HandBuiltIndex();
    auto path = folder / "bad.rtree";
    for (const auto& corruption : g_corruptions) {
        SCOPED_TRACE(corruption.name);
        // Each case starts from the intact file, so one wrong value at a time is on trial.
        auto bytes = good;
        Put(bytes, corruption.offset, corruption.value);
        WriteBytes(path, bytes);
        PatchTree tree;
        EXPECT_FALSE(tree.Load(path));
        EXPECT_EQ(tree.Count(), 0);
    }

    auto longer = good;
    // A single byte after the last record is enough for Load to refuse the file.
    longer.push_back(0);
    WriteBytes(path, longer);
    PatchTree tree;
    EXPECT_FALSE(tree.Load(path));

    // Well-formed records, but nodes this tree never leaves so thin or so full.
    const std::pair<const char*, std::vector<int>> layouts[] = {
        {"leaf below MINNODES", {3, 5}},
        {"empty leaf", {0, 5}},
        {"internal root with one branch", {5}},
        {"leaf above MAXNODES", {4, 9}},
    };
    for (const auto& [name, sizes] : layouts) {
        SCOPED_TRACE(name);
        // Counts and data agree in these files, and even the ninth entry of a leaf lies inside its
        // parent's box, so only the limits on node size can reject them.
        WriteBytes(path, HandBuiltIndex(sizes));
        EXPECT_FALSE(tree.Load(path));
        EXPECT_EQ(tree.Count(), 0);
    }
    // Leaves of 4 and 8 entries sit exactly on both limits and must load; the same tree object has
    // just been through the failed loads.
    WriteBytes(path, HandBuiltIndex({4, 5, 8}));
    EXPECT_TRUE(tree.Load(path));
    EXPECT_EQ(tree.Count(), 17);
}

TEST(RTreeFile, TruncatedFilesFailCleanly) {
    TempFolder folder;
    auto good = HandBuiltIndex();
    auto path = folder / "cut.rtree";
    PatchTree tree;
    // Every proper prefix is tried, so the cut falls inside each field and also exactly between
    // records.
    for (std::size_t length = 0; length < good.size(); ++length) {
        WriteBytes(path, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        ASSERT_FALSE(tree.Load(path)) << "length " << length;
        ASSERT_EQ(tree.Count(), 0);
    }
    WriteBytes(path, good);
    EXPECT_TRUE(tree.Load(path));
}

} // namespace
