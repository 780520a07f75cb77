/*
 * Gives the R-tree tests three tree instances, a common way to make and recognise their items, and
 * a second reader of saved files that shares no code with the tree. Instance maps an int id to an
 * item and back, so one typed test can serve all three trees. RTreeInstance is the fixture: it
 * inserts and searches by id, and it checks a tree by saving it, reading the bytes with FileReader
 * and walking the nodes with CheckShape. Header and FileReader have the node limits 8 and 4 and
 * the 28-byte header written in, so they hold only for trees with these parameters.
 */
#pragma once

// Instances, boxes and a reader of the index file that the R-tree tests share.

#include <Geometry/RTree.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace RTreeTesting {

// The item of the LAS point-patch index, laid out as the LAS object keeps it.
struct Patch {
    std::int64_t firstPoint;
    std::int64_t pointCount;
    bool operator==(const Patch&) const = default;
};
// The header's item size of 16 and the 64-byte leaf branches of the hand-built files rest on this
// size.
static_assert(sizeof(Patch) == 16);

// Only the address counts: ShapeTree stores pointers, so its saved files have meaning only within
// the running process.
struct ShapeObject {
    int id;
};

using PatchTree = Geometry::RTree<Patch, std::int64_t, 3, double, 8, 4>;
using RingTree = Geometry::RTree<int, double, 2, double, 8, 4>;
using ShapeTree = Geometry::RTree<ShapeObject*, double, 3, double, 8, 4>;

// The size of g_shapes, so ids given to MakeItem must stay below it. Tests with more entries reuse
// ids modulo this number.
constexpr int MaxItems = 5000;

// What a typed test needs to know of each instance: its coordinates and how an id maps to an item.
template <class Tree>
struct Instance;

template <>
struct Instance<PatchTree> {
    using Coord = std::int64_t;
    using Item = Patch;
    static constexpr int Dims = 3;
    // The id is widened before the multiplication, and Id divides by the same 1000 to get it back.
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

// Being inline, this is one array for the whole program, so an address taken in one test file can
// be turned into an id in another.
inline ShapeObject g_shapes[MaxItems];

template <>
struct Instance<ShapeTree> {
    using Coord = double;
    using Item = ShapeObject*;
    static constexpr int Dims = 3;
    static Item MakeItem(int id) { return &g_shapes[id]; }
    // The distance from the start of the array is the id; this holds only for pointers made by
    // MakeItem.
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
        // The boxes are closed: ranges 0 to 1 and 1 to 2 overlap, because 1 > 1 is false. A gap in
        // one dimension is enough to separate them.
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

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators take every byte as it is, whitespace included. A file that
    // cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Truncation matters because tests write shorter files over longer ones at the same path. The
    // stream closes on return, so a Load that follows sees all the bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The type of the argument sets the width written, 4 bytes for std::int32_t and 8 for
// std::int64_t, so callers spell the type out.
template <class T>
void Append(std::vector<std::uint8_t>& bytes, T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Overwrites in place without a bounds check: offset + sizeof(T) must not pass the end of the
// vector.
template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

inline std::vector<std::uint8_t> Header(std::int32_t itemSize, std::int32_t dims, std::int32_t coordSize = 8) {
    std::vector<std::uint8_t> bytes = {'R', 'T', 'R', 'E'};
    // The last three values are the volume size, MAXNODES and MINNODES. With the four letters, six
    // 32-bit fields make 28 bytes.
    for (std::int32_t value : {itemSize, dims, coordSize, 8, 8, 4})
        Append(bytes, value);
    return bytes;
}

// A node of a saved file, read independently of the tree.
template <class Coord, int Dims>
struct FileNode {
    std::int32_t level = 0;
    // Runs parallel to children in an internal node and to items in a leaf; the other of the two
    // stays empty.
    std::vector<Box<Coord, Dims>> boxes;
    std::vector<std::unique_ptr<FileNode>> children;
    std::vector<std::vector<std::uint8_t>> items;
};

// Refers to the caller's bytes, which must outlive the reader. The nodes it returns hold copies
// and may outlive both.
template <class Coord, int Dims>
class FileReader {
public:
    FileReader(const std::vector<std::uint8_t>& bytes, std::size_t itemSize) : m_bytes(bytes), m_itemSize(itemSize) {}

    std::unique_ptr<FileNode<Coord, Dims>> ReadTree() {
        // Skips the header unread; the tests that compare whole files cover it.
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
            // The zero returned at the end of the data reads as a count of 0, so a cut file ends
            // the recursion instead of running on.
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
        // Stops a damaged count from driving the loop below.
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
                // A child's record comes right after its box and before the next box of the
                // parent, so the file is read depth first.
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
    // An empty node has no cover, and at() throws for it.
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
    // An empty tree is a leaf root with no branches. An internal root with one branch would be a
    // needless level, so the tree must have shrunk.
    EXPECT_GE(count, root ? (node.level > 0 ? 2 : 0) : 4) << "level " << node.level;
    if (node.level == 0) {
        // Entries are counted in leaves only, into a total that the caller starts at zero.
        entries += count;
        return;
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const auto& child = *node.children[i];
        EXPECT_EQ(child.level, node.level - 1);
        auto cover = Cover(child);
        for (int d = 0; d < Dims; ++d) {
            // Equality, not containment: a box left too wide after a removal fails here, though
            // searches would still find the right entries.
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

    static BoxT MakeBoxT(Coord x0, Coord x1, Coord y0 = 0, Coord y1 = 0) {
        return MakeBox<Coord, Dims>(x0, x1, y0, y1);
    }

    void Insert(Tree& tree, const BoxT& box, int id) { tree.Insert(box.low, box.high, I::MakeItem(id)); }

    // Ids found, in search order.
    std::vector<int> Find(const Tree& tree, const BoxT& box) {
        std::vector<int> ids;
        // The callback never stops the search, so the returned count must equal the number of
        // calls.
        std::int32_t count = tree.Search(box.low, box.high, [&ids](const typename I::Item& item) {
            ids.push_back(I::Id(item));
            return true;
        });
        EXPECT_EQ(count, static_cast<std::int32_t>(ids.size()));
        return ids;
    }

    // For comparison with a plain scan: the search order depends on how the nodes were split or
    // packed.
    std::vector<int> FindSorted(const Tree& tree, const BoxT& box) {
        auto ids = Find(tree, box);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::uint8_t> Saved(const Tree& tree) {
        // Each call overwrites the same file, so a test that compares two states keeps the
        // returned bytes.
        auto path = m_folder / "saved.rtree";
        EXPECT_TRUE(tree.Save(path));
        return ReadBytes(path);
    }

    // Returns the entries found in the leaves, so the caller can hold them against Count() or its
    // own list.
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

} // namespace RTreeTesting
