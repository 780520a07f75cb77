#pragma once

// The R-tree's index file: little-endian, a header of seven 32-bit values (magic "RTRE", item size,
// dimensions, coordinate size, volume size, MAXNODES, MINNODES), then the nodes depth-first in pre-order,
// each as its level and count followed by its branches (box, then the child node or the item's bytes).

#include <Geometry/RTree.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <type_traits>

#include <sys/stat.h>

namespace Geometry {

namespace impl {

// One open index file for the duration of a save or a load. Reads are checked against the bytes the file
// holds, so a reader can refuse a count before it allocates for it.
class IndexFileStream {
public:
    IndexFileStream() = default;
    IndexFileStream(const IndexFileStream&) = delete;
    IndexFileStream& operator=(const IndexFileStream&) = delete;
    ~IndexFileStream() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }

    bool OpenRead(const std::filesystem::path& path) {
        m_file = std::fopen(path.c_str(), "rb");
        if (m_file == nullptr)
            return false;
        struct stat info {};
        if (::fstat(::fileno(m_file), &info) != 0 || info.st_size < 0)
            return false;
        m_remaining = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool OpenWrite(const std::filesystem::path& path) {
        m_file = std::fopen(path.c_str(), "wb");
        return m_file != nullptr;
    }

    std::uint64_t Remaining() const { return m_remaining; }

    bool Read(void* data, std::size_t size) {
        if (size > m_remaining || std::fread(data, 1, size, m_file) != size)
            return false;
        m_remaining -= size;
        return true;
    }

    template <class T>
    bool ReadValue(T& value) {
        return Read(&value, sizeof(T));
    }

    void Write(const void* data, std::size_t size) {
        if (!m_failed && std::fwrite(data, 1, size, m_file) != size)
            m_failed = true;
    }

    template <class T>
    void WriteValue(const T& value) {
        Write(&value, sizeof(T));
    }

    // Closes the file; false when any write or the final flush failed.
    bool Close() {
        bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        return closed && !m_failed;
    }

    bool AtEnd() const { return m_remaining == 0; }

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_remaining = 0;
    bool m_failed = false;
};

} // namespace impl

namespace impl {
// Far above the height of any tree of 32-bit counts; bounds the recursion over a loaded tree.
inline constexpr std::int32_t MaxIndexLevel = 64;
} // namespace impl

template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
bool RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::Save(const std::filesystem::path& path) const {
    static_assert(std::is_trivially_copyable_v<TData> && std::is_trivially_copyable_v<TCoord>,
                  "items and coordinates are stored as their bytes");
    static_assert(std::endian::native == std::endian::little, "the index file is little-endian");

    impl::IndexFileStream stream;
    if (!stream.OpenWrite(path))
        return false;
    for (std::int32_t value : HeaderValues())
        stream.WriteValue(value);
    SaveNode(stream, m_rootNode);
    return stream.Close();
}

template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
bool RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::Load(const std::filesystem::path& path) {
    static_assert(std::is_trivially_copyable_v<TData> && std::is_trivially_copyable_v<TCoord>,
                  "items and coordinates are stored as their bytes");
    static_assert(std::endian::native == std::endian::little, "the index file is little-endian");

    RemoveAll();
    impl::IndexFileStream stream;
    if (!stream.OpenRead(path))
        return false;
    for (std::int32_t expected : HeaderValues()) {
        std::int32_t value = 0;
        if (!stream.ReadValue(value) || value != expected)
            return false;
    }

    NodePtr root(new Node());
    std::int64_t entries = 0;
    if (!LoadNode(stream, *root, -1, entries) || !stream.AtEnd())
        return false;
    FreeNode(m_rootNode);
    m_rootNode = root.release();
    return true;
}

template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
std::array<std::int32_t, 7> RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::HeaderValues() {
    return {0x45525452,
            static_cast<std::int32_t>(sizeof(TData)),
            Dims,
            static_cast<std::int32_t>(sizeof(TCoord)),
            static_cast<std::int32_t>(sizeof(TReal)),
            MAXNODES,
            MINNODES};
}

template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
void RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::SaveNode(impl::IndexFileStream& stream, const Node* node) {
    stream.WriteValue(node->m_level);
    stream.WriteValue(node->m_count);
    for (std::int32_t index = 0; index < node->m_count; ++index) {
        const Branch& branch = node->m_branches[index];
        stream.Write(branch.m_bounds.m_low, sizeof(branch.m_bounds.m_low));
        stream.Write(branch.m_bounds.m_high, sizeof(branch.m_bounds.m_high));
        if (node->m_level > 0)
            SaveNode(stream, branch.m_subtree);
        else
            stream.Write(&branch.m_item, sizeof(TData));
    }
}

// A box whose low bound lies at or below its high bound in every dimension (a NaN bound is neither).
template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
bool RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::IsOrdered(const Rect& rect) {
    for (int index = 0; index < Dims; ++index)
        if (!(rect.m_low[index] <= rect.m_high[index]))
            return false;
    return true;
}

// Reads one node record into an empty node. The file is outside input: levels must step down by one to 0,
// counts must keep the fill this tree keeps (a root leaf 0 or more, an internal root 2 or more, every other
// node MINNODES or more, none above MAXNODES) and fit the bytes left, every box must have its low bound at or
// below its high bound, internal boxes must cover their children, and the entries must fit the tree's 32-bit
// count. `level` is the level required, or -1 for the root.
template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
bool RTree<TData, TCoord, Dims, TReal, MAXNODES, MINNODES>::LoadNode(impl::IndexFileStream& stream, Node& node,
                                                                     std::int32_t level, std::int64_t& entries) {
    std::int32_t fileLevel = 0;
    std::int32_t count = 0;
    if (!stream.ReadValue(fileLevel) || !stream.ReadValue(count))
        return false;
    const bool root = level < 0;
    if (root ? (fileLevel < 0 || fileLevel > impl::MaxIndexLevel) : fileLevel != level)
        return false;
    const std::int32_t fewest = !root ? MINNODES : fileLevel > 0 ? 2 : 0;
    if (count < fewest || count > MAXNODES)
        return false;

    const bool internal = fileLevel > 0;
    const std::uint64_t branchBytes = 2 * Dims * sizeof(TCoord) + (internal ? 2 * sizeof(std::int32_t) : sizeof(TData));
    if (stream.Remaining() / branchBytes < static_cast<std::uint64_t>(count))
        return false;
    if (!internal) {
        entries += count;
        if (entries > std::numeric_limits<std::int32_t>::max())
            return false;
    }

    node.m_level = fileLevel;
    for (std::int32_t index = 0; index < count; ++index) {
        Branch& branch = node.m_branches[index];
        if (!stream.Read(branch.m_bounds.m_low, sizeof(branch.m_bounds.m_low)) ||
            !stream.Read(branch.m_bounds.m_high, sizeof(branch.m_bounds.m_high)) || !IsOrdered(branch.m_bounds))
            return false;
        if (internal) {
            NodePtr child(new Node());
            if (!LoadNode(stream, *child, fileLevel - 1, entries) || !Contains(branch.m_bounds, NodeCover(child.get())))
                return false;
            branch.m_subtree = child.release();
        } else if (!stream.Read(&branch.m_item, sizeof(TData))) {
            return false;
        }
        ++node.m_count;
    }
    return true;
}

} // namespace Geometry
