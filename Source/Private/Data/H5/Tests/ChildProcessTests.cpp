#include "ChildProcess.h"
#include "H5Library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Processes that spin on one processor until they go, so that work pinned there gets a
// share of it: a machine busier than it has processors.
class CrowdedProcessor {
public:
    explicit CrowdedProcessor(int spinners) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        while (!CPU_ISSET(m_processor, &allowed))
            ++m_processor;
        for (int i = 0; i < spinners; ++i) {
            const pid_t spinner = ::fork();
            if (spinner == 0) {
                Pin(m_processor);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (spinner > 0)
                m_spinners.push_back(spinner);
        }
    }
    ~CrowdedProcessor() {
        for (const pid_t spinner : m_spinners) {
            ::kill(spinner, SIGKILL);
            ::waitpid(spinner, nullptr, 0);
        }
    }
    int Processor() const { return m_processor; }
    static void Pin(int processor) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        sched_setaffinity(0, sizeof one, &one);
    }

private:
    int m_processor = 0;
    std::vector<pid_t> m_spinners;
};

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
              "HDF5 file /tmp/some.nc cannot be read: reading it took more than 1 s of processor time (ReadSeconds)");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

// A working child that the machine keeps waiting for a processor, past the backstop on the
// clock, is ended by its processor time, not as a child that waits for good.
TEST(ReadingChild, AChildKeptFromTheProcessorIsNotTakenForOneThatWaits) {
    const CrowdedProcessor crowded(7);
    const int processor = crowded.Processor();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([processor](int) {
                  CrowdedProcessor::Pin(processor);
                  volatile std::uint64_t spin = 0;
                  for (;;)
                      spin = spin + 1;
              }),
              "HDF5 file /tmp/some.nc cannot be read: reading it took more than 1 s of processor time (ReadSeconds)");
    // The child had an eighth of a processor: its second took longer than the backstop.
    EXPECT_GT(std::chrono::steady_clock::now() - start, 4s);
}

// A child that waits for good ends at the clock's backstop, a few times its bound.
TEST(ReadingChild, AChildThatWaitsForGoodEndsAtTheBackstop) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([](int) { std::this_thread::sleep_for(60s); }),
              "HDF5 file /tmp/some.nc cannot be read: reading it did not end within 4 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}
