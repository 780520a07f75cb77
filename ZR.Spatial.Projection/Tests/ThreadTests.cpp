#include "ProjectionTestSupport.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace ProjectionTests {
namespace {

constexpr int threadCount = 15;

struct Point {
    double x, y, z, m;
};

std::vector<Point> Points(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(13.4, 16.6), lat(45.4, 46.9);
    std::vector<Point> points(300);
    for (Point& p : points)
        p = {lon(random), lat(random), 0, 0};
    return points;
}

// Callers keep one registry per thread in a thread-local holder, released when the thread ends.
thread_local Core::Ptr<IEpsg> t_registry;

TEST(Threads, TransformationsAndSystemsAreUsedFromManyThreadsAtOnce) {
    auto wgs84 = EpsgCrs(4326);
    auto d96 = EpsgCrs(3794);
    auto mgi = EpsgCrs(3912);
    auto direct = Transformation(wgs84.GetRaw(), mgi.GetRaw(), Path::Direct);
    auto through = Transformation(mgi.GetRaw(), d96.GetRaw(), Path::ThroughWgs84);
    auto input = Points(3);
    auto expectedDirect = input;
    ASSERT_TRUE(direct->TransformPoints(static_cast<std::int64_t>(input.size()), &expectedDirect[0].x));
    auto expectedThrough = expectedDirect;
    ASSERT_TRUE(through->TransformPoints(static_cast<std::int64_t>(input.size()), &expectedThrough[0].x));

    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    std::vector<Core::Ptr<ICrsTransformation>> madeOnThreads(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threadCount)
                std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
                // The shared transformations, one point at a time and as a whole list.
                auto points = input;
                for (Point& p : points)
                    direct->TransformPoints(1, &p.x);
                through->TransformPoints(static_cast<std::int64_t>(points.size()), &points[0].x);
                for (std::size_t i = 0; i < points.size(); ++i)
                    if (points[i].x != expectedThrough[i].x || points[i].y != expectedThrough[i].y)
                        mismatches.fetch_add(1);
            }
            // Systems of the main thread in transformations made here, and the thread's own registry.
            if (!t_registry)
                ZRSpatialProjection_CreateDefaultEpsg(t_registry.GetAddressOf());
            Core::Ptr<ICrs> own;
            t_registry->CreateCrs(3794, own.GetAddressOf());
            auto local = Transformation(mgi.GetRaw(), own.GetRaw(), Path::ThroughWgs84);
            auto points = expectedDirect;
            local->TransformPoints(static_cast<std::int64_t>(points.size()), &points[0].x);
            for (std::size_t i = 0; i < points.size(); ++i)
                if (points[i].x != expectedThrough[i].x || points[i].y != expectedThrough[i].y)
                    mismatches.fetch_add(1);
            // Kept beyond the thread's end, released by the main thread.
            madeOnThreads[t] = local;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Made on threads that are gone, still usable here.
    for (auto& transformation : madeOnThreads) {
        auto points = expectedDirect;
        ASSERT_TRUE(transformation->TransformPoints(static_cast<std::int64_t>(points.size()), &points[0].x));
        EXPECT_EQ(points[0].x, expectedThrough[0].x);
    }
    madeOnThreads.clear();
}

} // namespace
} // namespace ProjectionTests
