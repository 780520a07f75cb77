#include "ChildProcess.h"
#include "H5Library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ZR::Data::H5::ChildBounds;
using ZR::Data::H5::RunInChild;

constexpr ChildBounds OneSecond{1, std::uint64_t{1} << 30};

std::string RunWork(const std::function<void(int)>& work) {
    ZR::Data::H5::LibraryLock lock;
    return RunInChild("/tmp/some.nc", "reading it", OneSecond, 1024, work);
}

std::string ErrorOf(const std::function<void(int)>& work) {
    try {
        RunWork(work);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

} // namespace

// The bound is the child's processor time: a child that the machine keeps waiting (here it
// sleeps) past the bound on the clock still answers; one that works past it is ended.
TEST(ReadingChild, TheBoundCountsProcessorTimeNotTheClock) {
    EXPECT_EQ(RunWork([](int report) {
                  std::this_thread::sleep_for(1500ms);
                  ZR::Data::H5::WriteAll(report, "done");
              }),
              "done");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([](int) {
                  volatile std::uint64_t spin = 0;
                  for (;;)
                      spin = spin + 1;
              }),
              "HDF5 file /tmp/some.nc is damaged: reading it took more than 1 s of processor time");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

// A child that waits for good ends at the clock's backstop, a few times its bound.
TEST(ReadingChild, AChildThatWaitsForGoodEndsAtTheBackstop) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([](int) { std::this_thread::sleep_for(60s); }),
              "HDF5 file /tmp/some.nc is damaged: reading it did not end within 4 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}
