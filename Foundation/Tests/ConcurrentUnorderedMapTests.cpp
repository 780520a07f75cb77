/*
 * Tests that GetOrAdd runs the creator once for a key, even with eight threads asking together,
 * and that a creator that throws leaves the map usable and the key absent.
 */
#include <Data/ConcurrentUnorderedMap.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ConcurrentUnorderedMap, CreatesEachKeyOnceAcrossThreads) {
    Data::ConcurrentUnorderedMap<std::shared_ptr<int>> map;
    std::atomic<int> created{0};
    std::vector<std::shared_ptr<int>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes its own slot of seen, and the slots are read after the joins, so
            // the vector needs no lock.
            for (int i = 0; i < 200; ++i)
                seen[t] = map.GetOrAdd("key", [&] {
                    ++created;
                    return std::make_shared<int>(7);
                });
        });
    for (auto& thread : threads)
        thread.join();
    // Of 1600 calls one may run the creator; a second run would show a gap between lookup and
    // insert.
    EXPECT_EQ(created.load(), 1);
    for (const auto& value : seen)
        EXPECT_EQ(value, seen[0]); // copies of the one stored value
    EXPECT_EQ(map.With([](auto& all) { return all.size(); }), 1u);
}

TEST(ConcurrentUnorderedMap, ACreatorThatThrowsStoresNothingAndReleasesTheLock) {
    Data::ConcurrentUnorderedMap<int> map;
    EXPECT_THROW(map.GetOrAdd("a", []() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    // The key is still free after the throw, so this creator runs; the next call finds 3 and
    // ignores its own.
    EXPECT_EQ(map.GetOrAdd("a", [] { return 3; }), 3);
    EXPECT_EQ(map.GetOrAdd("a", [] { return 4; }), 3);
}

} // namespace
