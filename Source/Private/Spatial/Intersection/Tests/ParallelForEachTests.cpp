/*
 * Checks that ParallelForEach calls its body exactly once per index, passes an exception on to the
 * caller and finishes when loops are nested. Each test sets the thread count through a scope
 * object and counts calls in atomics, since bodies may run on several threads at once.
 */
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace ZR::Spatial::Shape::Intersection;

namespace {

// SetParallelism reaches beyond the test, so the destructor sets it to 0 again even when a failed
// assertion returns early.
struct ParallelismScope {
    explicit ParallelismScope(unsigned threads) { SetParallelism(threads); }
    ~ParallelismScope() { SetParallelism(0); }
};

} // namespace

TEST(ParallelForEach, VisitsEveryElementOnceForAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 15u}) {
        ParallelismScope scope(threads);
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> visits(count);
            ParallelForEach(count, [&](std::size_t i) { visits[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(visits[i].load(), 1) << "threads " << threads << " count " << count << " element " << i;
        }
    }
}

TEST(ParallelForEach, RethrowsTheFailureAfterAllThreadsStopped) {
    for (unsigned threads : {1u, 4u}) {
        ParallelismScope scope(threads);
        std::atomic<int> running{0};
        try {
            ParallelForEach(500, [&](std::size_t i) {
                running.fetch_add(1);
                if (i == 250) {
                    // Every path out of the body must undo the increment, otherwise the count
                    // would stay above 0 although no call is running.
                    running.fetch_sub(1);
                    throw std::runtime_error("element 250 failed");
                }
                running.fetch_sub(1);
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "element 250 failed");
        }
        EXPECT_EQ(running.load(), 0);
    }
}

TEST(ParallelForEach, NestedLoopsOnEveryPoolThreadFinish) {
    // Every pool thread runs an outer chunk that waits on an inner loop: the inner
    // loops must not wait for pool threads to become free.
    ParallelismScope scope(64);
    std::vector<std::atomic<int>> visits(64 * 64);
    ParallelForEach(64, [&](std::size_t outer) {
        ParallelForEach(64, [&](std::size_t inner) {
            ParallelForEach(2, [&](std::size_t) {});
            // One counter per pair: outer 2 and inner 5 use element 133, and the 64 * 64 elements
            // are each hit once.
            visits[outer * 64 + inner].fetch_add(1);
        });
    });
    for (std::size_t i = 0; i < visits.size(); ++i)
        ASSERT_EQ(visits[i].load(), 1) << i;
}
