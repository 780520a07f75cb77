#include <Geometry/RTree.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The item of the LAS point-patch index, laid out as the LAS object keeps it.
struct Patch {
    std::int64_t firstPoint;
    std::int64_t pointCount;
    bool operator==(const Patch&) const = default;
};
static_assert(sizeof(Patch) == 16);

struct ShapeObject {
    int id;
};

using PatchTree = Geometry::RTree<Patch, std::int64_t, 3, double, 8, 4>;
using RingTree = Geometry::RTree<int, double, 2, double, 8, 4>;
using ShapeTree = Geometry::RTree<ShapeObject*, double, 3, double, 8, 4>;

constexpr int MaxItems = 5000;

// What a typed test needs to know of each instance: its coordinates and how an id maps to an item.
template <class Tree>
struct Instance;

template <>
struct Instance<PatchTree> {
    using Coord = std::int64_t;
    using Item = Patch;
    static constexpr int Dims = 3;
    static Item MakeItem(int id) { return {std::int64_t{id} * 1000, 1000}; }
    static int Id(const Item& item) { return static_cast<int>(item.firstPoint / 1000); }
};

template <>
struct Instance<RingTree> {
    using Coord = double;
    using Item = int;
    static constexpr int Dims = 2;
    static Item MakeItem(int id) { return id; }
    static int Id(const Item& item) { return item; }
};

ShapeObject g_shapes[MaxItems];

template <>
struct Instance<ShapeTree> {
    using Coord = double;
    using Item = ShapeObject*;
    static constexpr int Dims = 3;
    static Item MakeItem(int id) { return &g_shapes[id]; }
    static int Id(const Item& item) { return static_cast<int>(item - g_shapes); }
};

template <class Coord, int Dims>
struct Box {
    Coord low[Dims];
    Coord high[Dims];
};

template <class Coord, int Dims>
bool Overlaps(const Box<Coord, Dims>& a, const Box<Coord, Dims>& b) {
    for (int d = 0; d < Dims; ++d) {
        if (a.low[d] > b.high[d] || b.low[d] > a.high[d])
            return false;
    }
    return true;
}

// A box with the same range in every dimension after the first.
template <class Coord, int Dims>
Box<Coord, Dims> MakeBox(Coord x0, Coord x1, Coord y0 = 0, Coord y1 = 0) {
    Box<Coord, Dims> box;
    box.low[0] = x0;
    box.high[0] = x1;
    for (int d = 1; d < Dims; ++d) {
        box.low[d] = y0;
        box.high[d] = y1;
    }
    return box;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
void Append(std::vector<std::uint8_t>& bytes, T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

std::vector<std::uint8_t> Header(std::int32_t itemSize, std::int32_t dims, std::int32_t coordSize = 8) {
    std::vector<std::uint8_t> bytes = {'R', 'T', 'R', 'E'};
    for (std::int32_t value : {itemSize, dims, coordSize, 8, 8, 4})
        Append(bytes, value);
    return bytes;
}

// A node of a saved file, read independently of the tree.
template <class Coord, int Dims>
struct FileNode {
    std::int32_t level = 0;
    std::vector<Box<Coord, Dims>> boxes;
    std::vector<std::unique_ptr<FileNode>> children;
    std::vector<std::vector<std::uint8_t>> items;
};

template <class Coord, int Dims>
class FileReader {
public:
    FileReader(const std::vector<std::uint8_t>& bytes, std::size_t itemSize) : m_bytes(bytes), m_itemSize(itemSize) {}

    std::unique_ptr<FileNode<Coord, Dims>> ReadTree() {
        m_offset = 28;
        auto root = ReadNode();
        EXPECT_EQ(m_offset, m_bytes.size()) << "bytes after the tree";
        return root;
    }

private:
    template <class T>
    T Take() {
        T value{};
        if (m_offset + sizeof(T) > m_bytes.size()) {
            ADD_FAILURE() << "file ends early";
            return value;
        }
        std::memcpy(&value, m_bytes.data() + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }

    std::unique_ptr<FileNode<Coord, Dims>> ReadNode() {
        auto node = std::make_unique<FileNode<Coord, Dims>>();
        node->level = Take<std::int32_t>();
        std::int32_t count = Take<std::int32_t>();
        if (count < 0 || count > 8 || m_offset > m_bytes.size()) {
            ADD_FAILURE() << "bad count " << count;
            return node;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            Box<Coord, Dims> box;
            for (int d = 0; d < Dims; ++d)
                box.low[d] = Take<Coord>();
            for (int d = 0; d < Dims; ++d)
                box.high[d] = Take<Coord>();
            node->boxes.push_back(box);
            if (node->level > 0) {
                node->children.push_back(ReadNode());
            } else {
                std::size_t end = std::min(m_offset + m_itemSize, m_bytes.size());
                node->items.emplace_back(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset),
                                         m_bytes.begin() + static_cast<std::ptrdiff_t>(end));
                m_offset = end;
            }
        }
        return node;
    }

    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_itemSize;
    std::size_t m_offset = 0;
};

template <class Coord, int Dims>
Box<Coord, Dims> Cover(const FileNode<Coord, Dims>& node) {
    Box<Coord, Dims> cover = node.boxes.at(0);
    for (const auto& box : node.boxes) {
        for (int d = 0; d < Dims; ++d) {
            cover.low[d] = std::min(cover.low[d], box.low[d]);
            cover.high[d] = std::max(cover.high[d], box.high[d]);
        }
    }
    return cover;
}

// The shape every tree of the algorithm keeps: levels step down to 0, nodes other than the root hold 4 to 8
// branches, an internal root at least 2, and an internal box is exactly the cover of its child.
template <class Coord, int Dims>
void CheckShape(const FileNode<Coord, Dims>& node, bool root, int& entries) {
    auto count = static_cast<std::int32_t>(node.boxes.size());
    EXPECT_LE(count, 8);
    EXPECT_GE(count, root ? (node.level > 0 ? 2 : 0) : 4) << "level " << node.level;
    if (node.level == 0) {
        entries += count;
        return;
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const auto& child = *node.children[i];
        EXPECT_EQ(child.level, node.level - 1);
        auto cover = Cover(child);
        for (int d = 0; d < Dims; ++d) {
            EXPECT_EQ(node.boxes[i].low[d], cover.low[d]);
            EXPECT_EQ(node.boxes[i].high[d], cover.high[d]);
        }
        CheckShape(child, false, entries);
    }
}

using ZrTesting::TempFolder;

// ---------------------------------------------------------------------------------------------------------------
// Operations of every instance.

template <class Tree>
class RTreeInstance : public ::testing::Test {
protected:
    using I = Instance<Tree>;
    using Coord = typename I::Coord;
    static constexpr int Dims = I::Dims;
    using BoxT = Box<Coord, Dims>;

    static BoxT MakeBoxT(Coord x0, Coord x1, Coord y0 = 0, Coord y1 = 0) { return MakeBox<Coord, Dims>(x0, x1, y0, y1); }

    void Insert(Tree& tree, const BoxT& box, int id) { tree.Insert(box.low, box.high, I::MakeItem(id)); }

    // Ids found, in search order.
    std::vector<int> Find(const Tree& tree, const BoxT& box) {
        std::vector<int> ids;
        std::int32_t count = tree.Search(box.low, box.high, [&ids](const typename I::Item& item) {
            ids.push_back(I::Id(item));
            return true;
        });
        EXPECT_EQ(count, static_cast<std::int32_t>(ids.size()));
        return ids;
    }

    std::vector<int> FindSorted(const Tree& tree, const BoxT& box) {
        auto ids = Find(tree, box);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::uint8_t> Saved(const Tree& tree) {
        auto path = m_folder / "saved.rtree";
        EXPECT_TRUE(tree.Save(path));
        return ReadBytes(path);
    }

    int CheckSavedShape(const Tree& tree) {
        auto bytes = Saved(tree);
        auto root = FileReader<Coord, Dims>(bytes, sizeof(typename I::Item)).ReadTree();
        int entries = 0;
        CheckShape(*root, true, entries);
        return entries;
    }

    TempFolder m_folder;
};

using Instances = ::testing::Types<PatchTree, RingTree, ShapeTree>;
TYPED_TEST_SUITE(RTreeInstance, Instances);

TYPED_TEST(RTreeInstance, EmptyTree) {
    using I = Instance<TypeParam>;
    TypeParam tree;
    auto box = this->MakeBoxT(-1000, 1000, -1000, 1000);
    int calls = 0;
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Search(box.low, box.high, [&calls](const typename I::Item&) { return ++calls, true; }), 0);
    EXPECT_EQ(calls, 0);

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
    this->Insert(tree, this->MakeBoxT(11, 20, 5, 6), 20);
    this->Insert(tree, this->MakeBoxT(500, 510, 0, 1), 21);
    this->Insert(tree, this->MakeBoxT(500, 510, 0, 1), 21);
    EXPECT_EQ(tree.Count(), 23);

    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(0, 25, 0, 1)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(505, 505, 0, 0)), (std::vector<int>{21, 21}));
    EXPECT_TRUE(this->Find(tree, this->MakeBoxT(2, 9, 0, 1)).empty());
    EXPECT_TRUE(this->Find(tree, this->MakeBoxT(0, 1000, 2, 4)).empty());
    // Touching boxes: box 1 ends where box 20 begins in x, and box 20's y begins at 5.
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(10, 11, 0, 5)), (std::vector<int>{1, 20}));
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(11, 20, 5, 6)), (std::vector<int>{20}));
    EXPECT_EQ(this->FindSorted(tree, this->MakeBoxT(20, 20, 1, 1)), (std::vector<int>{2}));
    EXPECT_EQ(this->CheckSavedShape(tree), 23);
}

TYPED_TEST(RTreeInstance, CallbackStopsTheSearch) {
    using I = Instance<TypeParam>;
    TypeParam tree;
    for (int i = 0; i < 30; ++i)
        this->Insert(tree, this->MakeBoxT(i, i + 5, 0, 1), i);
    auto box = this->MakeBoxT(0, 100, 0, 1);

    int calls = 0;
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
    this->Insert(tree, this->MakeBoxT(0, 3, 0, 3), 0);
    auto before = this->Saved(tree);

    // Absent item, or present but under no overlapping box: nothing changes.
    auto far = this->MakeBoxT(-100, -90, 0, 3);
    EXPECT_FALSE(tree.Remove(far.low, far.high, Instance<TypeParam>::MakeItem(7)));
    auto box41 = this->MakeBoxT(0, 1000, 0, 3);
    EXPECT_FALSE(tree.Remove(box41.low, box41.high, Instance<TypeParam>::MakeItem(41)));
    EXPECT_EQ(this->Saved(tree), before);

    // A stored twice item goes one entry at a time.
    auto box0 = this->MakeBoxT(0, 3, 0, 3);
    EXPECT_TRUE(tree.Remove(box0.low, box0.high, Instance<TypeParam>::MakeItem(0)));
    EXPECT_EQ(this->FindSorted(tree, box0), (std::vector<int>{0}));
    EXPECT_TRUE(tree.Remove(box0.low, box0.high, Instance<TypeParam>::MakeItem(0)));
    EXPECT_TRUE(this->Find(tree, box0).empty());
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
        std::uniform_int_distribution<int> position(-50, range), size(0, extent);
        BoxT box;
        for (int d = 0; d < Dims; ++d) {
            box.low[d] = static_cast<Coord>(position(random));
            box.high[d] = box.low[d] + static_cast<Coord>(size(random));
        }
        return box;
    };

    TypeParam tree;
    std::map<int, BoxT> stored;
    int nextId = 0;
    auto insert = [&](int count) {
        for (int i = 0; i < count; ++i) {
            BoxT box = randomBox(1000, 40);
            this->Insert(tree, box, nextId);
            stored.emplace(nextId++, box);
        }
    };
    auto compare = [&](const char* phase) {
        SCOPED_TRACE(phase);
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
    std::shuffle(ids.begin(), ids.end(), random);
    for (std::size_t i = 0; i < ids.size() / 2; ++i) {
        const BoxT& box = stored.at(ids[i]);
        ASSERT_TRUE(tree.Remove(box.low, box.high, Instance<TypeParam>::MakeItem(ids[i])));
        stored.erase(ids[i]);
    }
    compare("after removing half");

    insert(1500);
    compare("after inserting again");

    while (!stored.empty()) {
        auto entry = stored.begin();
        ASSERT_TRUE(tree.Remove(entry->second.low, entry->second.high, Instance<TypeParam>::MakeItem(entry->first)));
        stored.erase(entry);
    }
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(this->Saved(tree).size(), 36u);
}

TYPED_TEST(RTreeInstance, SaveAndLoadRoundTrip) {
    using BoxT = typename TestFixture::BoxT;
    TypeParam tree;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> position(0, 500);
    for (int i = 0; i < 700; ++i) {
        auto x = position(random), y = position(random);
        this->Insert(tree, this->MakeBoxT(x, x + i % 13, y, y + i % 7), i);
    }
    auto path = this->m_folder / "index.rtree";
    ASSERT_TRUE(tree.Save(path));
    auto bytes = ReadBytes(path);

    TypeParam loaded;
    this->Insert(loaded, this->MakeBoxT(1, 2, 1, 2), 4999);
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.Count(), 700);
    EXPECT_EQ(this->Saved(loaded), bytes);
    for (BoxT query : {this->MakeBoxT(0, 100, 0, 100), this->MakeBoxT(250, 260, 0, 600), this->MakeBoxT(1, 2, 1, 2)})
        EXPECT_EQ(this->Find(loaded, query), this->Find(tree, query));

    // The loaded tree goes on working.
    auto box = this->MakeBoxT(900, 901, 900, 901);
    this->Insert(loaded, box, 4998);
    EXPECT_EQ(this->Find(loaded, box), (std::vector<int>{4998}));
    auto first = this->MakeBoxT(0, 600, 0, 600);
    auto ids = this->FindSorted(loaded, first);
    for (int id : ids) {
        if (id % 3 == 0) {
            EXPECT_TRUE(loaded.Remove(first.low, first.high, Instance<TypeParam>::MakeItem(id)));
        }
    }
    EXPECT_EQ(this->CheckSavedShape(loaded), loaded.Count());
}

// ---------------------------------------------------------------------------------------------------------------
// Splitting and shrinking, seen through the saved node structure.

using Box2 = Box<double, 2>;

std::unique_ptr<FileNode<double, 2>> Structure(const RingTree& tree, const TempFolder& folder) {
    auto path = folder / "structure.rtree";
    EXPECT_TRUE(tree.Save(path));
    auto bytes = ReadBytes(path);
    return FileReader<double, 2>(bytes, sizeof(int)).ReadTree();
}

std::vector<int> Items(const FileNode<double, 2>& leaf) {
    std::vector<int> ids;
    for (const auto& item : leaf.items) {
        int id = 0;
        std::memcpy(&id, item.data(), sizeof(id));
        ids.push_back(id);
    }
    return ids;
}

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
    InsertAll(tree, row);

    auto root = Structure(tree, folder);
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->children.size(), 2u);
    // The seeds are the two ends; the old node keeps the first seed's group.
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(root->boxes[0].low[0], 0);
    EXPECT_EQ(root->boxes[0].high[0], 41);
    EXPECT_EQ(root->boxes[1].low[0], 50);
    EXPECT_EQ(root->boxes[1].high[0], 81);
}

TEST(RTreeSplit, FirstOfEquallyWastefulSeedPairsWins) {
    // A 3 x 3 grid of unit boxes: the four corners make several pairs of equal waste.
    TempFolder folder;
    RingTree tree;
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
    tree.Insert(right.low, right.high, 9);
    tree.Insert(left.low, left.high, 10);

    auto root = Structure(tree, folder);
    EXPECT_EQ(Items(*root->children[0]), (std::vector<int>{0, 1, 2, 3, 4, 10}));
    EXPECT_EQ(Items(*root->children[1]), (std::vector<int>{5, 6, 7, 8, 9}));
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
    EXPECT_TRUE(tree.Remove(elsewhere.low, elsewhere.high, 2));
    EXPECT_EQ(tree.Count(), 1);
}

TEST(RTreeRemove, DeepTreeShrinksToEmpty) {
    RingTree tree;
    std::vector<Box2> boxes;
    for (int i = 0; i < 1000; ++i)
        boxes.push_back({{double(i % 40), double(i / 40)}, {double(i % 40) + 0.5, double(i / 40) + 0.5}});
    InsertAll(tree, boxes);
    for (int i = 999; i >= 0; --i)
        ASSERT_TRUE(tree.Remove(boxes[i].low, boxes[i].high, i)) << i;
    EXPECT_EQ(tree.Count(), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// The LAS index file.

std::vector<std::uint8_t> PatchLeafBranch(std::int64_t x0, std::int64_t y0, std::int64_t z0, std::int64_t x1,
                                          std::int64_t y1, std::int64_t z1, std::int64_t first, std::int64_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t value : {x0, y0, z0, x1, y1, z1, first, count})
        Append(bytes, value);
    return bytes;
}

TEST(RTreeFile, OneEntryIsWrittenFieldByField) {
    TempFolder folder;
    PatchTree tree;
    std::int64_t low[3] = {-5, 20, 300}, high[3] = {7, 21, 0x123456789};
    tree.Insert(low, high, Patch{42, 10000});
    ASSERT_TRUE(tree.Save(folder / "one.rtree"));

    std::vector<std::uint8_t> expected = {'R', 'T', 'R', 'E', 16, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0,
                                          8,   0,   0,   0,   8,  0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                                          1,   0,   0,   0};
    auto branch = PatchLeafBranch(-5, 20, 300, 7, 21, 0x123456789, 42, 10000);
    expected.insert(expected.end(), branch.begin(), branch.end());
    EXPECT_EQ(ReadBytes(folder / "one.rtree"), expected);
    EXPECT_EQ(expected.size(), 100u);
}

// Leaves of the given sizes under a root, laid out by hand; entry j of leaf i is the point box at
// (2000 i + 100 j, 10 j) with a Z range of -10 to 10, and its patch starts at point 1000 i + 100 j.
std::vector<std::uint8_t> HandBuiltIndex(const std::vector<int>& leafSizes = {4, 5}) {
    auto bytes = Header(16, 3);
    Append(bytes, std::int32_t{1});
    Append(bytes, static_cast<std::int32_t>(leafSizes.size()));
    for (std::size_t leaf = 0; leaf < leafSizes.size(); ++leaf) {
        auto base = static_cast<std::int64_t>(leaf) * 2000;
        for (std::int64_t value : {base, std::int64_t{0}, std::int64_t{-10}, base + 1000, std::int64_t{100},
                                   std::int64_t{10}})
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
    std::int64_t low[3] = {2100, 0, 0}, high[3] = {2300, 100, 0};
    EXPECT_EQ(tree.Search(low, high, [&found](const Patch& patch) { return found.push_back(patch), true; }), 3);
    EXPECT_EQ(found, (std::vector<Patch>{{1100, 100}, {1200, 100}, {1300, 100}}));

    ASSERT_TRUE(tree.Save(folder / "again.rtree"));
    EXPECT_EQ(ReadBytes(folder / "again.rtree"), bytes);

    // An empty tree: the header, level 0 and count 0.
    auto empty = Header(16, 3);
    Append(empty, std::int64_t{0});
    WriteBytes(folder / "empty.rtree", empty);
    EXPECT_TRUE(tree.Load(folder / "empty.rtree"));
    EXPECT_EQ(tree.Count(), 0);
}

TEST(RTreeFile, FailedLoadLeavesAnEmptyUsableTree) {
    TempFolder folder;
    PatchTree tree;
    std::int64_t low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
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
        EXPECT_FALSE(tree.Save("/dev/full"));
    }
}

struct Corruption {
    const char* name;
    std::size_t offset;    // where the 32-bit value goes, within the hand-built file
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
    {"internal box misses its child", 36 + 24, 299},  // high X of the first leaf's box
    {"internal box starts late", 36, 1},              // low X of the first leaf's box
};

TEST(RTreeFile, CorruptedFilesFailCleanly) {
    TempFolder folder;
    auto good = HandBuiltIndex();
    auto path = folder / "bad.rtree";
    for (const auto& corruption : g_corruptions) {
        SCOPED_TRACE(corruption.name);
        auto bytes = good;
        Put(bytes, corruption.offset, corruption.value);
        WriteBytes(path, bytes);
        PatchTree tree;
        EXPECT_FALSE(tree.Load(path));
        EXPECT_EQ(tree.Count(), 0);
    }

    auto longer = good;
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
        WriteBytes(path, HandBuiltIndex(sizes));
        EXPECT_FALSE(tree.Load(path));
        EXPECT_EQ(tree.Count(), 0);
    }
    WriteBytes(path, HandBuiltIndex({4, 5, 8}));
    EXPECT_TRUE(tree.Load(path));
    EXPECT_EQ(tree.Count(), 17);
}

TEST(RTreeFile, TruncatedFilesFailCleanly) {
    TempFolder folder;
    auto good = HandBuiltIndex();
    auto path = folder / "cut.rtree";
    PatchTree tree;
    for (std::size_t length = 0; length < good.size(); ++length) {
        WriteBytes(path, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        ASSERT_FALSE(tree.Load(path)) << "length " << length;
        ASSERT_EQ(tree.Count(), 0);
    }
    WriteBytes(path, good);
    EXPECT_TRUE(tree.Load(path));
}

} // namespace
