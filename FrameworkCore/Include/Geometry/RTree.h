#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace Geometry {

namespace impl {
class IndexFileStream;
} // namespace impl

// Guttman's R-tree over boxes of Dims dimensions, one item per box, with quadratic node splits and box sizes
// measured as the volume of the sphere around a box. Items are kept by value; the tree writes itself to and
// reads itself from a binary index file (Geometry/RTreeIndexFile.h).
template <class TData, class TCoord, int Dims, class TReal, int MAXNODES, int MINNODES>
class RTree {
    static_assert(Dims == 2 || Dims == 3, "unit sphere volumes are known for 2 and 3 dimensions");
    static_assert(MINNODES >= 1 && 2 * MINNODES <= MAXNODES + 1, "a split must be able to fill both nodes");
    static_assert(std::is_floating_point_v<TReal>);

public:
    using Callback = std::function<bool(const TData&)>;

    RTree() : m_rootNode(new Node()), m_unitVolume(UnitSphereVolume()) { m_rootNode->m_level = 0; }

    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    virtual ~RTree() { FreeNode(m_rootNode); }

    // Refuses, before anything changes, a box with a low bound above its high bound or one that is not a
    // number: no search could find it and the index file could not hold it.
    void Insert(const TCoord low[Dims], const TCoord high[Dims], const TData& item) {
        Branch branch;
        branch.m_bounds = MakeRect(low, high);
        if (!IsOrdered(branch.m_bounds))
            throw std::invalid_argument("RTree::Insert: a box has a low bound above its high bound");
        branch.m_item = item;
        InsertBranch(branch, 0);
    }

    // Removes at most one entry holding the item, looked for under boxes that overlap the given box; true when
    // one was removed.
    bool Remove(const TCoord low[Dims], const TCoord high[Dims], const TData& item) {
        Rect rect = MakeRect(low, high);
        // At most one node per level is dissolved; reserving first keeps a failed allocation from leaving
        // nodes that belong to nobody.
        std::vector<Node*> orphans;
        orphans.reserve(static_cast<std::size_t>(m_rootNode->m_level) + 1);
        if (!RemoveRec(rect, item, m_rootNode, orphans))
            return false;

        try {
            // The most recently orphaned node first; each branch keeps its level (and its subtree).
            while (!orphans.empty()) {
                Node* orphan = orphans.back();
                for (std::int32_t index = 0; index < orphan->m_count; ++index) {
                    InsertBranch(orphan->m_branches[index], orphan->m_level);
                    orphan->m_branches[index].m_subtree = nullptr;
                }
                orphans.pop_back();
                FreeNode(orphan);
            }
        } catch (...) {
            for (Node* orphan : orphans)
                FreeNode(orphan);
            throw;
        }

        if (m_rootNode->m_level > 0 && m_rootNode->m_count == 1) {
            Node* child = m_rootNode->m_branches[0].m_subtree;
            delete m_rootNode;
            m_rootNode = child;
        }
        return true;
    }

    // Calls the callback for each item whose box overlaps the query box until it returns false; an empty
    // callback only counts.
    std::int32_t Search(const TCoord low[Dims], const TCoord high[Dims], const Callback& callback) const {
        Rect rect = MakeRect(low, high);
        std::int32_t found = 0;
        if (callback) {
            SearchRec(m_rootNode, rect, found, callback);
        } else {
            auto count = [](const TData&) { return true; };
            SearchRec(m_rootNode, rect, found, count);
        }
        return found;
    }

    // The same for any callable returning bool, called directly rather than through a std::function.
    template <class Visit>
    requires(std::is_invocable_r_v<bool, Visit&, const TData&> &&
             !std::is_same_v<std::remove_cvref_t<Visit>, Callback> &&
             !std::is_same_v<std::remove_cvref_t<Visit>, std::nullptr_t>) std::int32_t
        Search(const TCoord low[Dims], const TCoord high[Dims], Visit&& visit)
    const {
        Rect rect = MakeRect(low, high);
        std::int32_t found = 0;
        SearchRec(m_rootNode, rect, found, visit);
        return found;
    }

    std::int32_t Count() const {
        if (m_rootNode->m_level <= 0)
            return m_rootNode->m_count;
        std::int32_t count = 0;
        CountRec(m_rootNode, count);
        return count;
    }

    void RemoveAll() {
        Node* root = new Node();
        root->m_level = 0;
        FreeNode(m_rootNode);
        m_rootNode = root;
    }

    // One entry of a bulk load.
    struct Entry {
        TCoord m_low[Dims];
        TCoord m_high[Dims];
        TData m_item;
    };

    // Replaces the content with the entries, packed top-down: the entries are halved again and again along the
    // axis on which their centres spread most, into groups that fill whole subtrees but for the last two of a
    // node, which share the rest. Every node but the root holds at least MINNODES branches; boxes with a low
    // bound above the high bound are refused before anything changes.
    void BulkLoad(std::vector<Entry> entries) {
        for (const Entry& entry : entries)
            if (!IsOrdered(MakeRect(entry.m_low, entry.m_high)))
                throw std::invalid_argument("RTree::BulkLoad: a box has a low bound above its high bound");
        NodePtr root;
        if (entries.size() <= std::numeric_limits<std::uint32_t>::max())
            root = Packer<std::uint32_t>(entries).Pack();
        else
            root = Packer<std::size_t>(entries).Pack();
        FreeNode(m_rootNode);
        m_rootNode = root.release();
    }

    // Writes the index file; false when it cannot be opened or written (Geometry/RTreeIndexFile.h).
    bool Save(const std::filesystem::path& path) const;

    // Replaces the content with the file's. False, with an empty tree, when the file cannot be opened, its
    // header does not match this tree, or its body is not a well-formed tree of this kind.
    bool Load(const std::filesystem::path& path);

private:
    struct Rect {
        TCoord m_low[Dims];
        TCoord m_high[Dims];
    };

    struct Node;

    // A branch of an inner node holds a subtree, one of a leaf an item; a small plain item shares the subtree's
    // place (the node's level tells which it holds).
    static constexpr bool ItemSharesSubtree =
        std::is_trivially_copyable_v<TData> && sizeof(TData) <= sizeof(Node*) && alignof(TData) <= alignof(Node*);
    struct SharedBranch {
        Rect m_bounds;
        union {
            Node* m_subtree = nullptr;
            TData m_item;
        };
    };
    struct SeparateBranch {
        Rect m_bounds;
        Node* m_subtree = nullptr;
        TData m_item;
    };
    using Branch = std::conditional_t<ItemSharesSubtree, SharedBranch, SeparateBranch>;

    struct Node {
        std::int32_t m_count = 0;
        std::int32_t m_level = -1;
        Branch m_branches[MAXNODES];
    };

    struct NodeDeleter {
        void operator()(Node* node) const { FreeNode(node); }
    };
    using NodePtr = std::unique_ptr<Node, NodeDeleter>;

    struct PartitionVars {
        static constexpr std::int32_t NOT_TAKEN = -1;

        std::int32_t m_partition[MAXNODES + 1];
        std::int32_t m_total;
        std::int32_t m_minFill;
        std::int32_t m_count[2];
        Rect m_groupBounds[2];
        TReal m_groupVolume[2];
        Branch m_pending[MAXNODES + 1];
        std::int32_t m_pendingCount;
        Rect m_allBounds;
        TReal m_allVolume;
    };

    static TReal UnitSphereVolume() {
        // Single-precision constants, widened.
        if constexpr (Dims == 2)
            return static_cast<TReal>(3.141593f);
        else
            return static_cast<TReal>(4.188790f);
    }

    static Rect MakeRect(const TCoord low[Dims], const TCoord high[Dims]) {
        Rect rect;
        for (int index = 0; index < Dims; ++index) {
            rect.m_low[index] = low[index];
            rect.m_high[index] = high[index];
        }
        return rect;
    }

    // Touching boxes overlap.
    static bool Overlap(const Rect& a, const Rect& b) {
        for (int index = 0; index < Dims; ++index) {
            if (a.m_low[index] > b.m_high[index] || b.m_low[index] > a.m_high[index])
                return false;
        }
        return true;
    }

    static Rect Combine(const Rect& a, const Rect& b) {
        Rect rect;
        for (int index = 0; index < Dims; ++index) {
            rect.m_low[index] = std::min(a.m_low[index], b.m_low[index]);
            rect.m_high[index] = std::max(a.m_high[index], b.m_high[index]);
        }
        return rect;
    }

    static bool Contains(const Rect& outer, const Rect& inner) {
        for (int index = 0; index < Dims; ++index) {
            if (!(outer.m_low[index] <= inner.m_low[index] && inner.m_high[index] <= outer.m_high[index]))
                return false;
        }
        return true;
    }

    static Rect NodeCover(const Node* node) {
        Rect rect = node->m_branches[0].m_bounds;
        for (std::int32_t index = 1; index < node->m_count; ++index)
            rect = Combine(rect, node->m_branches[index].m_bounds);
        return rect;
    }

    TReal SphericalVolume(const Rect& rect) const {
        TReal sumOfSquares = 0;
        for (int index = 0; index < Dims; ++index) {
            TReal halfExtent = (static_cast<TReal>(rect.m_high[index]) - static_cast<TReal>(rect.m_low[index])) *
                               static_cast<TReal>(0.5);
            sumOfSquares += halfExtent * halfExtent;
        }
        TReal radius = std::sqrt(sumOfSquares);
        if constexpr (Dims == 3)
            return radius * radius * radius * m_unitVolume;
        else
            return radius * radius * m_unitVolume;
    }

    // A key whose unsigned order is the order of the centre; -0 and +0 alike, NaN last.
    static std::uint64_t OrderedKey(double value) {
        if (std::isnan(value))
            return ~std::uint64_t{0};
        if (value == 0)
            value = 0.0;
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    }

    // The bulk load. Every axis keeps the entries in the order of their centres on it (ties by number) as
    // records that carry the keys of all axes, so a halving takes the first part of one axis's order and splits
    // every other order stably by comparing with the record at the cut, front to back into a second array; the
    // spread of a group's centres is read off the ends of its orders. The keys are the centres' places on one
    // scale for all axes, 32 bits each. Large inputs sort their axes and pack the two sides of their first
    // halvings on a few threads of their own; each side owns its range of every array, so the tree is the same
    // as one thread makes.
    template <class Index>
    class Packer {
    public:
        explicit Packer(std::vector<Entry>& entries) : m_entries(entries) {
            const std::size_t count = entries.size();
            // Left uninitialised: every record is written before it is read.
            for (int axis = 0; axis < Dims; ++axis) {
                m_buffers[axis][0].reset(new Keyed[count]);
                m_buffers[axis][1].reset(new Keyed[count]);
            }
            MakeRecords();
            auto sortFrom = [this](int axis) {
                for (; axis < Dims; ++axis)
                    SortOrder(axis);
            };
            if (count >= ParallelMinimum && Dims > 1)
                RunBoth([&] { SortOrder(0); }, [&] { sortFrom(1); });
            else
                sortFrom(0);
        }

        NodePtr Pack() {
            // The lowest root level whose subtree holds every entry.
            const std::size_t count = m_entries.size();
            std::int32_t height = 0;
            std::size_t capacity = MAXNODES;
            while (capacity < count) {
                capacity *= MAXNODES;
                ++height;
            }
            return PackNode(0, count, height, capacity / MAXNODES, m_orders);
        }

    private:
        struct Keyed {
            std::uint32_t m_key[Dims];
            Index m_index;
        };

        // Each axis's array holding its order, and the array the next halving writes it into.
        struct Orders {
            Keyed* m_current[Dims];
            Keyed* m_next[Dims];
        };

        static constexpr double KeyRange = 4294967295.0;

        // (key, number) on the axis, without branches: a halving's comparisons go either way at random.
        static bool Before(const Keyed& a, const Keyed& b, int axis) {
            return (a.m_key[axis] < b.m_key[axis]) | ((a.m_key[axis] == b.m_key[axis]) & (a.m_index < b.m_index));
        }

        static double CentreOf(const Entry& entry, int axis) {
            return (static_cast<double>(entry.m_low[axis]) + static_cast<double>(entry.m_high[axis])) / 2;
        }

        // The records in number order; infinite centres take the ends of the scale, and those that are not a
        // number its top.
        void MakeRecords() {
            const std::size_t count = m_entries.size();
            double low[Dims];
            double widest = 0;
            for (int axis = 0; axis < Dims; ++axis) {
                low[axis] = std::numeric_limits<double>::infinity();
                double high = -low[axis];
                for (const Entry& entry : m_entries) {
                    const double centre = CentreOf(entry, axis);
                    if (std::isfinite(centre)) {
                        low[axis] = std::min(low[axis], centre);
                        high = std::max(high, centre);
                    }
                }
                if (high > low[axis])
                    widest = std::max(widest, high - low[axis]);
            }
            // Without a finite spread, the top halves of the ordered keys still keep the centres' order.
            const bool scaled = std::isfinite(widest) && widest > 0;
            const double scale = scaled ? KeyRange / widest : 0;
            Keyed* records = m_buffers[0][0].get();
            for (std::size_t index = 0; index < count; ++index) {
                Keyed& record = records[index];
                for (int axis = 0; axis < Dims; ++axis) {
                    const double centre = CentreOf(m_entries[index], axis);
                    if (!scaled)
                        record.m_key[axis] = static_cast<std::uint32_t>(OrderedKey(centre) >> 32);
                    else if (std::isfinite(centre))
                        record.m_key[axis] =
                            static_cast<std::uint32_t>(std::min((centre - low[axis]) * scale, KeyRange));
                    else
                        record.m_key[axis] = centre < 0 ? 0u : 0xFFFFFFFFu;
                }
                record.m_index = static_cast<Index>(index);
            }
            for (int axis = 1; axis < Dims; ++axis)
                std::copy(records, records + count, m_buffers[axis][0].get());
        }

        // A radix sort of the axis's records, one byte at a time, skipping the bytes all keys share; they start
        // in number order, so ties stay in it.
        void SortOrder(int axis) {
            Keyed* keyed = m_buffers[axis][0].get();
            Keyed* spare = m_buffers[axis][1].get();
            const std::size_t count = m_entries.size();
            if (count < SmallSort) {
                std::sort(keyed, keyed + count, [axis](const Keyed& a, const Keyed& b) { return Before(a, b, axis); });
            } else {
                std::array<std::array<std::size_t, 256>, 4> counts{};
                for (std::size_t position = 0; position < count; ++position) {
                    for (int digit = 0; digit < 4; ++digit)
                        ++counts[digit][(keyed[position].m_key[axis] >> (8 * digit)) & 0xFF];
                }
                for (int digit = 0; digit < 4; ++digit) {
                    std::array<std::size_t, 256>& offsets = counts[digit];
                    const int shift = 8 * digit;
                    if (offsets[(keyed[0].m_key[axis] >> shift) & 0xFF] == count)
                        continue;
                    std::size_t sum = 0;
                    for (std::size_t& offset : offsets)
                        sum += std::exchange(offset, sum);
                    for (std::size_t position = 0; position < count; ++position)
                        spare[offsets[(keyed[position].m_key[axis] >> shift) & 0xFF]++] = keyed[position];
                    std::swap(keyed, spare);
                }
            }
            m_orders.m_current[axis] = keyed;
            m_orders.m_next[axis] = spare;
        }

        // A node of the given level over the entries at [first, last) of the orders; their items move into it.
        // childCapacity is the most entries a subtree one level down can hold.
        NodePtr PackNode(std::size_t first, std::size_t last, std::int32_t level, std::size_t childCapacity,
                         const Orders& orders) {
            NodePtr node(new Node());
            node->m_level = level;
            const std::size_t count = last - first;
            if (level == 0) {
                const Keyed* order = orders.m_current[0];
                for (std::size_t position = first; position != last; ++position) {
                    Entry& entry = m_entries[order[position].m_index];
                    Branch& branch = node->m_branches[node->m_count++];
                    branch.m_bounds = MakeRect(entry.m_low, entry.m_high);
                    branch.m_item = std::move(entry.m_item);
                }
                return node;
            }
            // Full subtrees but the last two, which share the rest evenly: each then holds more than half of
            // what it could, so all their nodes keep MINNODES branches.
            const std::size_t children = (count + childCapacity - 1) / childCapacity;
            std::array<std::size_t, MAXNODES> sizes{};
            for (std::size_t child = 0; child < children; ++child)
                sizes[child] = childCapacity;
            if (children >= 2) {
                const std::size_t rest = count - (children - 2) * childCapacity;
                sizes[children - 2] = rest / 2;
                sizes[children - 1] = rest - rest / 2;
            } else {
                sizes[0] = count;
            }
            // The entries of the leaves below are fetched while they are halved into them. Only this node's
            // range is read: the rest of each array belongs to other subtrees, perhaps on other threads.
            if (level == 1) {
                const Keyed* order = orders.m_current[0];
                for (std::size_t position = first; position != last; ++position)
                    __builtin_prefetch(&m_entries[order[position].m_index]);
            }
            std::array<NodePtr, MAXNODES> made;
            SplitGroups(first, sizes.data(), children, level - 1, childCapacity / MAXNODES, made.data(), orders);
            for (std::size_t child = 0; child < children; ++child) {
                Branch& branch = node->m_branches[node->m_count++];
                branch.m_bounds = NodeCover(made[child].get());
                branch.m_subtree = made[child].release();
            }
            return node;
        }

        // Splits the entries from first on among consecutive groups of the given sizes, halving along the axis
        // on which their centres spread most, and makes one node of the given level per group.
        void SplitGroups(std::size_t first, const std::size_t* sizes, std::size_t groups, std::int32_t level,
                         std::size_t childCapacity, NodePtr* made, const Orders& orders) {
            std::size_t count = 0;
            for (std::size_t group = 0; group < groups; ++group)
                count += sizes[group];
            const std::size_t last = first + count;
            if (groups == 1) {
                made[0] = PackNode(first, last, level, childCapacity, orders);
                return;
            }
            const std::size_t leftGroups = groups / 2;
            std::size_t leftCount = 0;
            for (std::size_t group = 0; group < leftGroups; ++group)
                leftCount += sizes[group];
            const Orders halved = Halve(first, first + leftCount, last, WidestAxis(first, last, orders), orders);
            auto left = [&] { SplitGroups(first, sizes, leftGroups, level, childCapacity, made, halved); };
            auto right = [&] {
                SplitGroups(first + leftCount, sizes + leftGroups, groups - leftGroups, level, childCapacity,
                            made + leftGroups, halved);
            };
            if (std::min(leftCount, count - leftCount) >= ParallelMinimum) {
                RunBoth(left, right);
            } else {
                left();
                right();
            }
        }

        // Puts the entries that come before middle in the axis's order before middle in every other order too,
        // keeping each order's sequence on both sides; those orders move to their other arrays.
        Orders Halve(std::size_t first, std::size_t middle, std::size_t last, int axis, Orders orders) {
            const Keyed cut = orders.m_current[axis][middle];
            for (int other = 0; other < Dims; ++other) {
                if (other == axis)
                    continue;
                const Keyed* from = orders.m_current[other];
                Keyed* to = orders.m_next[other];
                std::size_t before = first;
                std::size_t after = middle;
                for (std::size_t position = first; position != last; ++position) {
                    const Keyed& record = from[position];
                    // The place chosen by arithmetic: a branch here would be mispredicted every other time.
                    const std::size_t taken = Before(record, cut, axis);
                    to[after + ((before - after) & (std::size_t{0} - taken))] = record;
                    before += taken;
                    after += 1 - taken;
                }
                std::swap(orders.m_current[other], orders.m_next[other]);
            }
            return orders;
        }

        // The axis with the widest spread of keys, the first of equals.
        static int WidestAxis(std::size_t first, std::size_t last, const Orders& orders) {
            int widest = 0;
            std::uint32_t widestSpread = 0;
            for (int axis = 0; axis < Dims; ++axis) {
                const std::uint32_t spread =
                    orders.m_current[axis][last - 1].m_key[axis] - orders.m_current[axis][first].m_key[axis];
                if (axis == 0 || spread > widestSpread) {
                    widest = axis;
                    widestSpread = spread;
                }
            }
            return widest;
        }

        // Runs first on a thread of its own and second here while the budget allows, else both here; an
        // exception of either comes out after both have ended.
        template <class First, class Second>
        void RunBoth(First&& first, Second&& second) {
            std::size_t spare = m_spareThreads.load(std::memory_order_relaxed);
            while (spare > 0 && !m_spareThreads.compare_exchange_weak(spare, spare - 1, std::memory_order_relaxed)) {
            }
            std::thread worker;
            std::exception_ptr firstError;
            if (spare > 0) {
                try {
                    worker = std::thread([&] {
                        try {
                            first();
                        } catch (...) {
                            firstError = std::current_exception();
                        }
                    });
                } catch (const std::system_error&) {
                    m_spareThreads.fetch_add(1, std::memory_order_relaxed);
                }
            }
            if (!worker.joinable()) {
                first();
                second();
                return;
            }
            std::exception_ptr secondError;
            try {
                second();
            } catch (...) {
                secondError = std::current_exception();
            }
            worker.join();
            m_spareThreads.fetch_add(1, std::memory_order_relaxed);
            if (firstError)
                std::rethrow_exception(firstError);
            if (secondError)
                std::rethrow_exception(secondError);
        }

        // Read once per process: asking for the core count reads a system file each time.
        static std::size_t ThreadBudget() {
            static const std::size_t budget = [] {
                const unsigned cores = std::thread::hardware_concurrency();
                return cores > 1 ? std::min<std::size_t>(cores - 1, MaxExtraThreads) : std::size_t{0};
            }();
            return budget;
        }

        // Below this many entries a comparison sort is quicker than a radix sort's passes.
        static constexpr std::size_t SmallSort = 256;
        // The least entries on each side of a halving (and in a sort) for which a thread pays.
        static constexpr std::size_t ParallelMinimum = 16384;
        static constexpr std::size_t MaxExtraThreads = 7;

        std::vector<Entry>& m_entries;
        std::array<std::array<std::unique_ptr<Keyed[]>, 2>, Dims> m_buffers;
        Orders m_orders{};
        // Trees too small for a thread build on the calling one and never ask for the budget.
        std::atomic<std::size_t> m_spareThreads{m_entries.size() >= ParallelMinimum ? ThreadBudget() : 0};
    };

    // Frees a node and the subtrees it still owns, children first.
    static void FreeNode(Node* node) {
        if (node == nullptr)
            return;
        if (node->m_level > 0) {
            for (std::int32_t index = 0; index < node->m_count; ++index) {
                if (node->m_branches[index].m_subtree != nullptr)
                    FreeNode(node->m_branches[index].m_subtree);
            }
        }
        delete node;
    }

    // Inserts a branch at the given level, growing a new root when the old one splits.
    void InsertBranch(const Branch& branch, std::int32_t level) {
        NodePtr sibling;
        if (!InsertRec(branch, m_rootNode, level, sibling))
            return;
        NodePtr root(new Node());
        root->m_level = m_rootNode->m_level + 1;
        root->m_branches[0].m_bounds = NodeCover(m_rootNode);
        root->m_branches[0].m_subtree = m_rootNode;
        root->m_branches[1].m_bounds = NodeCover(sibling.get());
        root->m_branches[1].m_subtree = sibling.release();
        root->m_count = 2;
        m_rootNode = root.release();
    }

    // True when the node was split; the new sibling is handed back.
    bool InsertRec(const Branch& branch, Node* node, std::int32_t level, NodePtr& sibling) {
        if (node->m_level <= level)
            return AddBranch(branch, node, sibling);

        std::int32_t index = ChooseSubtree(branch.m_bounds, node);
        Branch& chosen = node->m_branches[index];
        NodePtr childSibling;
        if (!InsertRec(branch, chosen.m_subtree, level, childSibling)) {
            chosen.m_bounds = Combine(branch.m_bounds, chosen.m_bounds);
            return false;
        }
        chosen.m_bounds = NodeCover(chosen.m_subtree);
        Branch added;
        added.m_bounds = NodeCover(childSibling.get());
        added.m_subtree = childSibling.get();
        bool split = AddBranch(added, node, sibling);
        childSibling.release();
        return split;
    }

    bool AddBranch(const Branch& branch, Node* node, NodePtr& sibling) {
        if (node->m_count < MAXNODES) {
            node->m_branches[node->m_count] = branch;
            ++node->m_count;
            return false;
        }
        SplitFullNode(node, branch, sibling);
        return true;
    }

    // The branch whose box grows least by taking the new box; ties go to the smaller box, then the earlier one.
    std::int32_t ChooseSubtree(const Rect& rect, const Node* node) const {
        std::int32_t best = 0;
        TReal bestIncrease = 0;
        TReal bestArea = 0;
        for (std::int32_t index = 0; index < node->m_count; ++index) {
            const Rect& current = node->m_branches[index].m_bounds;
            TReal area = SphericalVolume(current);
            TReal increase = SphericalVolume(Combine(rect, current)) - area;
            if (index == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = index;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    // Quadratic split of a full node receiving one more branch.
    void SplitFullNode(Node* node, const Branch& branch, NodePtr& sibling) {
        NodePtr created(new Node());

        PartitionVars vars;
        for (std::int32_t index = 0; index < MAXNODES; ++index)
            vars.m_pending[index] = node->m_branches[index];
        vars.m_pending[MAXNODES] = branch;
        vars.m_pendingCount = MAXNODES + 1;
        vars.m_allBounds = vars.m_pending[0].m_bounds;
        for (std::int32_t index = 1; index < vars.m_pendingCount; ++index)
            vars.m_allBounds = Combine(vars.m_allBounds, vars.m_pending[index].m_bounds);
        vars.m_allVolume = SphericalVolume(vars.m_allBounds);

        ChoosePartition(vars);

        node->m_count = 0;
        created->m_level = node->m_level;
        Node* targets[2] = {node, created.get()};
        NodePtr unused;
        for (std::int32_t index = 0; index < vars.m_total; ++index)
            AddBranch(vars.m_pending[index], targets[vars.m_partition[index]], unused);
        sibling = std::move(created);
    }

    void ChoosePartition(PartitionVars& vars) const {
        for (std::int32_t index = 0; index < MAXNODES + 1; ++index)
            vars.m_partition[index] = PartitionVars::NOT_TAKEN;
        vars.m_count[0] = vars.m_count[1] = 0;
        vars.m_groupVolume[0] = vars.m_groupVolume[1] = 0;
        vars.m_total = vars.m_pendingCount;
        vars.m_minFill = MINNODES;

        PickSeeds(vars);

        const std::int32_t full = vars.m_total - vars.m_minFill;
        while (vars.m_count[0] + vars.m_count[1] < vars.m_total && vars.m_count[0] < full && vars.m_count[1] < full) {
            TReal biggest = -1;
            std::int32_t chosen = -1;
            std::int32_t chosenGroup = 0;
            std::int32_t firstFree = -1;
            std::int32_t firstGroup = 0;
            for (std::int32_t index = 0; index < vars.m_total; ++index) {
                if (vars.m_partition[index] != PartitionVars::NOT_TAKEN)
                    continue;
                const Rect& current = vars.m_pending[index].m_bounds;
                TReal growth0 = SphericalVolume(Combine(current, vars.m_groupBounds[0])) - vars.m_groupVolume[0];
                TReal growth1 = SphericalVolume(Combine(current, vars.m_groupBounds[1])) - vars.m_groupVolume[1];
                TReal diff = growth1 - growth0;
                std::int32_t group = 0;
                if (!(diff >= 0)) {
                    group = 1;
                    diff = -diff;
                }
                if (firstFree < 0) {
                    firstFree = index;
                    firstGroup = group;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = index;
                    chosenGroup = group;
                } else if (chosen >= 0 && diff == biggest && vars.m_count[group] < vars.m_count[chosenGroup]) {
                    chosen = index;
                    chosenGroup = group;
                }
            }
            // Volumes that are not numbers compare false everywhere; the first free branch then goes.
            if (chosen < 0) {
                chosen = firstFree;
                chosenGroup = firstGroup;
            }
            Classify(chosen, chosenGroup, vars);
        }

        if (vars.m_count[0] + vars.m_count[1] < vars.m_total) {
            std::int32_t group = vars.m_count[0] >= full ? 1 : 0;
            for (std::int32_t index = 0; index < vars.m_total; ++index) {
                if (vars.m_partition[index] == PartitionVars::NOT_TAKEN)
                    Classify(index, group, vars);
            }
        }
    }

    // The pair that wastes most when put together seeds the two groups.
    void PickSeeds(PartitionVars& vars) const {
        TReal volumes[MAXNODES + 1];
        for (std::int32_t index = 0; index < vars.m_total; ++index)
            volumes[index] = SphericalVolume(vars.m_pending[index].m_bounds);

        TReal worst = -vars.m_allVolume - 1;
        std::int32_t seed0 = 0;
        std::int32_t seed1 = 1;
        for (std::int32_t a = 0; a < vars.m_total - 1; ++a) {
            for (std::int32_t b = a + 1; b < vars.m_total; ++b) {
                Rect both = Combine(vars.m_pending[a].m_bounds, vars.m_pending[b].m_bounds);
                TReal waste = SphericalVolume(both) - volumes[a] - volumes[b];
                if (waste > worst) {
                    worst = waste;
                    seed0 = a;
                    seed1 = b;
                }
            }
        }
        Classify(seed0, 0, vars);
        Classify(seed1, 1, vars);
    }

    void Classify(std::int32_t index, std::int32_t group, PartitionVars& vars) const {
        vars.m_partition[index] = group;
        if (vars.m_count[group] == 0)
            vars.m_groupBounds[group] = vars.m_pending[index].m_bounds;
        else
            vars.m_groupBounds[group] = Combine(vars.m_pending[index].m_bounds, vars.m_groupBounds[group]);
        vars.m_groupVolume[group] = SphericalVolume(vars.m_groupBounds[group]);
        ++vars.m_count[group];
    }

    // True when the item was removed below this node; dissolved children go onto the orphan list.
    bool RemoveRec(const Rect& rect, const TData& item, Node* node, std::vector<Node*>& orphans) {
        if (node->m_level <= 0) {
            for (std::int32_t index = 0; index < node->m_count; ++index) {
                if (node->m_branches[index].m_item == item) {
                    DisconnectBranch(node, index);
                    return true;
                }
            }
            return false;
        }

        for (std::int32_t index = 0; index < node->m_count; ++index) {
            Branch& branch = node->m_branches[index];
            if (!Overlap(rect, branch.m_bounds) || !RemoveRec(rect, item, branch.m_subtree, orphans))
                continue;
            if (branch.m_subtree->m_count >= MINNODES) {
                branch.m_bounds = NodeCover(branch.m_subtree);
            } else {
                orphans.push_back(branch.m_subtree);
                DisconnectBranch(node, index);
            }
            return true;
        }
        return false;
    }

    static void DisconnectBranch(Node* node, std::int32_t index) {
        node->m_branches[index] = node->m_branches[node->m_count - 1];
        node->m_branches[node->m_count - 1].m_subtree = nullptr;
        --node->m_count;
    }

    // Overlap without a branch per bound, for the search.
    static bool Meets(const Rect& a, const Rect& b) {
        bool meets = true;
        for (int index = 0; index < Dims; ++index)
            meets &= !(a.m_low[index] > b.m_high[index]) & !(b.m_low[index] > a.m_high[index]);
        return meets;
    }

    // False when the callback asked to stop. The branches the box meets are found first, one bit each, so that
    // the children to search are fetched from memory while the earlier ones are searched.
    template <class Visit>
    static bool SearchRec(const Node* node, const Rect& rect, std::int32_t& found, Visit& visit) {
        if constexpr (MAXNODES <= 64) {
            std::uint64_t met = 0;
            for (std::int32_t index = 0; index < node->m_count; ++index)
                met |= static_cast<std::uint64_t>(Meets(rect, node->m_branches[index].m_bounds)) << index;
            if (node->m_level > 0) {
                for (std::uint64_t rest = met; rest != 0; rest &= rest - 1)
                    Prefetch(node->m_branches[std::countr_zero(rest)].m_subtree);
                for (; met != 0; met &= met - 1) {
                    if (!SearchRec(node->m_branches[std::countr_zero(met)].m_subtree, rect, found, visit))
                        return false;
                }
                return true;
            }
            for (; met != 0; met &= met - 1) {
                ++found;
                if (!visit(node->m_branches[std::countr_zero(met)].m_item))
                    return false;
            }
            return true;
        } else {
            for (std::int32_t index = 0; index < node->m_count; ++index) {
                const Branch& branch = node->m_branches[index];
                if (!Meets(rect, branch.m_bounds))
                    continue;
                if (node->m_level > 0) {
                    if (!SearchRec(branch.m_subtree, rect, found, visit))
                        return false;
                } else {
                    ++found;
                    if (!visit(branch.m_item))
                        return false;
                }
            }
            return true;
        }
    }

    // Asks for a node's lines ahead of its use.
    static void Prefetch(const Node* node) {
        const char* bytes = reinterpret_cast<const char*>(node);
        for (std::size_t offset = 0; offset < sizeof(Node); offset += 64)
            __builtin_prefetch(bytes + offset);
    }

    static void CountRec(const Node* node, std::int32_t& count) {
        if (node->m_level <= 0) {
            count += node->m_count;
            return;
        }
        for (std::int32_t index = 0; index < node->m_count; ++index)
            CountRec(node->m_branches[index].m_subtree, count);
    }

    // The index file: its header values, and one node record with those below it.
    static std::array<std::int32_t, 7> HeaderValues();
    static void SaveNode(impl::IndexFileStream& stream, const Node* node);
    static bool LoadNode(impl::IndexFileStream& stream, Node& node, std::int32_t level, std::int64_t& entries);
    static bool IsOrdered(const Rect& rect);

    Node* m_rootNode;
    TReal m_unitVolume;
};

} // namespace Geometry

// The index file format, defined apart from the tree.
#include <Geometry/RTreeIndexFile.h>
