/*
 * Checks the processor times and creation times read for processes and threads. Spin burns
 * processor time first, so that the counters have something to show. The getters that return
 * ExecutionTimes report failure by throwing, while ReadProcessTimes returns false and fills an
 * error object; both ways are tested with an id that doesn't exist.
 */
#include <Platform/ProcessTimes.h>

#include <Core/ErrorCode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <time.h>

namespace {

using namespace Platform::Windows;

// Busy for 50 ms of the thread's processor time: longer than the accounting tick.
void Spin() {
    // Reads the calling thread's own processor clock in nanoseconds. Time spent sleeping or
    // waiting for a processor doesn't count, so a loaded machine can't end the spin early.
    auto cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    };
    const auto start = cpu();
    volatile std::uint64_t sink = 0;
    while (cpu() - start < 50000000LL)
        for (int i = 0; i < 10000; ++i)
            sink = sink + static_cast<std::uint64_t>(i);
}

TEST(ProcessTimes, CountersNeverDecrease) {
    const ExecutionTimes first = GetProcessExecutionTimes();
    Spin();
    // The first reading uses the default argument and this one names the process explicitly. The
    // equal creation times at the end show that both mean the same process.
    const ExecutionTimes second = GetProcessExecutionTimes(GetCurrentProcess());
    EXPECT_GE(second.UserTime, first.UserTime);
    EXPECT_GE(second.KernelTime, first.KernelTime);
    EXPECT_GT(second.UserTime + second.KernelTime, 0u);
    // The process started before now and after the year 2000.
    const auto now = Data::DateTime::Now();
    EXPECT_LE(second.CreationTime->GetTicks(), now->GetTicks());
    EXPECT_GT(second.CreationTime->GetYear(), 2000);
    EXPECT_EQ(second.CreationTime->GetTicks(), first.CreationTime->GetTicks());
}

TEST(ProcessTimes, ThreadTimesBelongToTheThread) {
    // Taken before the worker starts, so the worker's creation time can't be the earlier one.
    ExecutionTimes mine = GetThreadExecutionTimes();
    ExecutionTimes worker;
    std::thread thread([&] {
        Spin();
        // The handle is asked for inside the worker, so it means that thread. The result is
        // written through a reference and may be read only after join.
        worker = GetThreadExecutionTimes(GetCurrentThread());
    });
    thread.join();
    EXPECT_GT(worker.UserTime + worker.KernelTime, 0u);
    EXPECT_GE(worker.CreationTime->GetTicks(), mine.CreationTime->GetTicks());
}

TEST(ProcessTimes, NullOutParameterFailsBeforeTheSystemIsAsked) {
    std::uint64_t creation = 0, kernel = 0, user = 0;
    Core::ErrorCode error;
    EXPECT_FALSE(ReadProcessTimes(0, &creation, nullptr, &kernel, &user, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer of unsigned __int64 must not be null!");
    // Still zero, so nothing was stored before the null pointer was noticed.
    EXPECT_EQ(creation, 0u);
}

TEST(ProcessTimes, UnknownProcessIsAnError) {
    std::uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    Core::ErrorCode error;
    EXPECT_FALSE(ReadProcessTimes(0x7FFFFFF0, &creation, &exit, &kernel, &user, error.GetAddressOf()));
    // The code is 2, as for the null pointer above; the system's own number 3 appears only in the
    // message text.
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_NE(error.GetMessage().find("[Win32(3)]"), std::string::npos) << error.GetMessage();
    EXPECT_THROW(GetThreadExecutionTimes(0x7FFFFFF0), std::runtime_error);
}

} // namespace
