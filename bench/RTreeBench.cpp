// The R-tree against SQLite's R*Tree module, Boost.Geometry's packed R*-tree and a linear scan: building from
// 1M boxes and 10,000 window queries, on a tree built by insertion and on a bulk-loaded one.
#include "BenchSmoke.h"

#include <Geometry/RTree.h>

#include <ZrTesting/SqliteRTreeBench.h>

#include <benchmark/benchmark.h>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Tree = Geometry::RTree<int, double, 2, double, 8, 4>;

// BoxCount falls to 50,000 in the smoke run and must go no lower: the Arg(50'000) benchmarks below
// index that many of Boxes() without a check.
const int BoxCount = ZrBench::Sized(1'000'000, 50'000);
const int QueryCount = ZrBench::Sized(10'000, 100);

// A box of two corners with low[d] <= high[d], because MakeBoxes adds a side of zero or more to
// low. A side of zero is possible, so a box may be a segment or a point.
struct Box {
    double low[2];
    double high[2];
};

// Whole numbers below 2^24, so that SQLite's single-precision boxes hold them exactly and all three find the
// same boxes.
std::vector<Box> MakeBoxes(int count, double extent, std::uint32_t seed) {
    // The fixed seed repeats the same boxes on every call. The largest coordinate is 1,000,000
    // plus the extent, 1,004,000 for the queries, well under 2^24 = 16,777,216. Position and side
    // are drawn in turn, x before y; another order would give other boxes and other totals.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> position(0, 1'000'000), size(0, static_cast<int>(extent));
    std::vector<Box> boxes(static_cast<std::size_t>(count));
    for (Box& box : boxes) {
        for (int d = 0; d < 2; ++d) {
            box.low[d] = position(random);
            box.high[d] = box.low[d] + size(random);
        }
    }
    return boxes;
}

const std::vector<Box>& Boxes() {
    // Made at the first call and kept, so whoever calls first pays for it. The benchmarks
    // therefore call this before their timed loops.
    static const std::vector<Box> boxes = MakeBoxes(BoxCount, 100, 1);
    return boxes;
}

const std::vector<Box>& Queries() {
    // Query sides average 2000 and box sides 50, so a query meets boxes over about 2050 x 2050
    // units. With 1M boxes on a square of 1,000,000 a side that is some 4.2 hits a query, or about
    // 42,000 for 10,000 queries.
    static const std::vector<Box> queries = MakeBoxes(QueryCount, 4000, 2);
    return queries;
}

// The stored number is the box's index in Boxes(). The other builders number their items the same
// way, without which idSum could not be compared.
std::unique_ptr<Tree> BuildTree() {
    auto tree = std::make_unique<Tree>();
    const auto& boxes = Boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        tree->Insert(boxes[i].low, boxes[i].high, static_cast<int>(i));
    return tree;
}

const Tree& BuiltTree() {
    static const std::unique_ptr<Tree> tree = BuildTree();
    return *tree;
}

// Packed from the first count boxes at once.
std::unique_ptr<Tree> BulkLoadTree(std::size_t count = BoxCount) {
    auto tree = std::make_unique<Tree>();
    const auto& boxes = Boxes();
    // Filled anew on each call because the vector is moved into BulkLoad. This copying counts in
    // the measured time, as does the filling of values in BuildBoostTree. The count must not
    // exceed Boxes().size().
    std::vector<Tree::Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = {{boxes[i].low[0], boxes[i].low[1]}, {boxes[i].high[0], boxes[i].high[1]}, static_cast<int>(i)};
    tree->BulkLoad(std::move(entries));
    return tree;
}

const Tree& BulkLoadedTree() {
    static const std::unique_ptr<Tree> tree = BulkLoadTree();
    return *tree;
}

// Boost.Geometry's R*-tree with the same node capacity, packed by its range constructor.
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, int>;
using BoostTree = bgi::rtree<BoostValue, bgi::rstar<8, 4>>;

BoostBox ToBoost(const Box& box) { return {BoostPoint(box.low[0], box.low[1]), BoostPoint(box.high[0], box.high[1])}; }

std::unique_ptr<BoostTree> BuildBoostTree(std::size_t count = BoxCount) {
    const auto& boxes = Boxes();
    std::vector<BoostValue> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.emplace_back(ToBoost(boxes[i]), static_cast<int>(i));
    return std::make_unique<BoostTree>(values);
}

const BoostTree& BuiltBoostTree() {
    static const std::unique_ptr<BoostTree> tree = BuildBoostTree();
    return *tree;
}

using ZrTesting::RTreeDatabase;

std::unique_ptr<RTreeDatabase> BuildDatabase() {
    const auto& boxes = Boxes();
    return ZrTesting::BuildRTreeDatabase(boxes.size(), [&boxes](std::size_t i) {
        // SQLite's R*Tree takes a minimum and a maximum per dimension, so the order is low x, high
        // x, low y, high y and not the corner order of Box.
        return std::array<double, 4>{boxes[i].low[0], boxes[i].high[0], boxes[i].low[1], boxes[i].high[1]};
    });
}

const RTreeDatabase& BuiltDatabase() {
    static const std::unique_ptr<RTreeDatabase> database = BuildDatabase();
    return *database;
}

// Hits of all queries, summed over item numbers too, so that the three methods can be compared.
struct Hits {
    std::int64_t count = 0;
    // Needs 64 bits: about 42,000 hits with a mean number near 500,000 add up to some 21 billion.
    std::int64_t idSum = 0;
};

Hits TreeQueries(const Tree& tree) {
    // Starts from zero on each call, so the reported totals are those of one pass, however many
    // iterations ran.
    Hits hits;
    for (const Box& query : Queries()) {
        tree.Search(query.low, query.high, [&hits](const int& id) {
            ++hits.count;
            hits.idSum += id;
            return true;
        });
    }
    return hits;
}

// The same search through a std::function, as callers holding one pass it.
Hits TreeQueriesThroughFunction(const Tree& tree) {
    Hits hits;
    // Wrapped once for the whole pass, so the queries share one function object.
    const Tree::Callback callback = [&hits](const int& id) {
        ++hits.count;
        hits.idSum += id;
        return true;
    };
    for (const Box& query : Queries())
        tree.Search(query.low, query.high, callback);
    return hits;
}

// Through a std::function whose capture (24 bytes) does not fit its small buffer, so that each copy of it
// allocates.
Hits TreeQueriesThroughLargeFunction(const Tree& tree) {
    Hits hits;
    std::int64_t* count = &hits.count;
    std::int64_t* idSum = &hits.idSum;
    // Adds nothing to the sum and is captured only for its size: two pointers of 8 bytes and an
    // int of 4, padded to 24.
    const int offset = 0;
    auto visit = [count, idSum, offset](const int& id) {
        ++*count;
        *idSum += id + offset;
        return true;
    };
    static_assert(sizeof(visit) == 24);
    const Tree::Callback callback = visit;
    for (const Box& query : Queries())
        tree.Search(query.low, query.high, callback);
    return hits;
}

Hits BoostQueries(const BoostTree& tree) {
    Hits hits;
    for (const Box& query : Queries()) {
        // Boost's intersects counts boxes that merely touch, like the <= tests in LinearQueries.
        // The output iterator passes the found values straight to the lambda, so no result
        // container is timed.
        tree.query(bgi::intersects(ToBoost(query)),
                   boost::make_function_output_iterator([&hits](const BoostValue& value) {
                       ++hits.count;
                       hits.idSum += value.second;
                   }));
    }
    return hits;
}

Hits DatabaseQueries(sqlite3* db) {
    Hits hits;
    ZrTesting::QueryRTreeDatabase(db, Queries(), [&hits](sqlite3_int64 id) {
        ++hits.count;
        hits.idSum += id;
    });
    return hits;
}

// Uses no index, so its totals serve as the reference for the others.
Hits LinearQueries() {
    Hits hits;
    const auto& boxes = Boxes();
    for (const Box& query : Queries()) {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            // Two closed intervals meet when each starts no later than the other ends, and both
            // dimensions must meet. A box from 10 to 20 and a query from 20 to 30 touch: 10 <= 30
            // and 20 <= 20, a hit.
            if (box.low[0] <= query.high[0] && query.low[0] <= box.high[0] && box.low[1] <= query.high[1] &&
                query.low[1] <= box.high[1]) {
                ++hits.count;
                hits.idSum += static_cast<std::int64_t>(i);
            }
        }
    }
    return hits;
}

void Report(benchmark::State& state, const Hits& hits) {
    // The totals are printed beside the times for comparison by the reader; no code here checks
    // that they agree. A double holds sums of this size exactly.
    state.counters["hits"] = static_cast<double>(hits.count);
    state.counters["idSum"] = static_cast<double>(hits.idSum);
}

void BM_RTreeBuild(benchmark::State& state) {
    // Called for its side effect: the boxes are made here, outside the timing.
    Boxes();
    for (auto _ : state) {
        // The tree is destroyed at the end of the iteration, so freeing it is timed along with
        // building it.
        auto tree = BuildTree();
        benchmark::DoNotOptimize(tree->Count());
    }
}
BENCHMARK(BM_RTreeBuild)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

// The pack of the first n boxes (50,000 is the size of a large shape layer's repack), against Boost's.
void BM_RTreeBulkLoad(benchmark::State& state) {
    Boxes();
    for (auto _ : state) {
        auto tree = BulkLoadTree(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(tree->Count());
    }
}
BENCHMARK(BM_RTreeBulkLoad)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTreeBulkLoad)->Arg(BoxCount)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void BM_BoostPackedBuild(benchmark::State& state) {
    Boxes();
    for (auto _ : state) {
        auto tree = BuildBoostTree(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(tree->size());
    }
}
BENCHMARK(BM_BoostPackedBuild)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostPackedBuild)->Arg(BoxCount)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void BM_SQLiteBuild(benchmark::State& state) {
    Boxes();
    for (auto _ : state) {
        auto database = BuildDatabase();
        benchmark::DoNotOptimize(database->db);
    }
}
BENCHMARK(BM_SQLiteBuild)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void BM_RTreeQueries(benchmark::State& state) {
    // The tree is built before the loop, so only the searches are timed.
    const Tree& tree = BuiltTree();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = TreeQueries(tree);
    Report(state, hits);
}
BENCHMARK(BM_RTreeQueries)->Unit(benchmark::kMillisecond);

void BM_RTreeBulkLoadedQueries(benchmark::State& state) {
    const Tree& tree = BulkLoadedTree();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = TreeQueries(tree);
    Report(state, hits);
}
BENCHMARK(BM_RTreeBulkLoadedQueries)->Unit(benchmark::kMillisecond);

// Same tree and queries as BM_RTreeBulkLoadedQueries, so the difference between the two is the
// cost of calling through the std::function.
void BM_RTreeBulkLoadedQueriesThroughFunction(benchmark::State& state) {
    const Tree& tree = BulkLoadedTree();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = TreeQueriesThroughFunction(tree);
    Report(state, hits);
}
BENCHMARK(BM_RTreeBulkLoadedQueriesThroughFunction)->Unit(benchmark::kMillisecond);

void BM_RTreeBulkLoadedQueriesThroughLargeFunction(benchmark::State& state) {
    const Tree& tree = BulkLoadedTree();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = TreeQueriesThroughLargeFunction(tree);
    Report(state, hits);
}
BENCHMARK(BM_RTreeBulkLoadedQueriesThroughLargeFunction)->Unit(benchmark::kMillisecond);

void BM_BoostPackedQueries(benchmark::State& state) {
    const BoostTree& tree = BuiltBoostTree();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = BoostQueries(tree);
    Report(state, hits);
}
BENCHMARK(BM_BoostPackedQueries)->Unit(benchmark::kMillisecond);

void BM_SQLiteQueries(benchmark::State& state) {
    // The handle belongs to the static database, which lives until the program ends, so it is not
    // closed here.
    sqlite3* db = BuiltDatabase().db;
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = DatabaseQueries(db);
    Report(state, hits);
}
BENCHMARK(BM_SQLiteQueries)->Unit(benchmark::kMillisecond);

void BM_LinearScanQueries(benchmark::State& state) {
    Boxes();
    Queries();
    Hits hits;
    for (auto _ : state)
        hits = LinearQueries();
    Report(state, hits);
}
// A single iteration, because one pass at full size already makes 1M x 10,000 = 10 billion box
// tests.
BENCHMARK(BM_LinearScanQueries)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1));

} // namespace
