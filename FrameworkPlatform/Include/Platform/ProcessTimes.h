#pragma once

#include <Core/IErrorCode.h>
#include <Data/DateTime.h>

#include <cstdint>
#include <sys/types.h>

namespace Platform::Windows {

// Handles of the time queries: a process id and a thread id (gettid); 0 is the caller.
using ProcessHandle = pid_t;
using ThreadHandle = pid_t;

ProcessHandle GetCurrentProcess() noexcept;
ThreadHandle GetCurrentThread() noexcept;

// Creation and exit times as file times (100 ns since 1601), kernel and user time in 100 ns units.
bool ReadProcessTimes(ProcessHandle process, std::uint64_t* creationTime, std::uint64_t* exitTime,
                      std::uint64_t* kernelTime, std::uint64_t* userTime, Core::IErrorCode** error);
bool ReadThreadTimes(ThreadHandle thread, std::uint64_t* creationTime, std::uint64_t* exitTime,
                     std::uint64_t* kernelTime, std::uint64_t* userTime, Core::IErrorCode** error);

struct ExecutionTimes {
    Data::DateTime CreationTime;
    Data::DateTime ExitTime;
    std::uint64_t KernelTime = 0;
    std::uint64_t UserTime = 0;
};

ExecutionTimes GetProcessExecutionTimes(ProcessHandle process = 0);
ExecutionTimes GetThreadExecutionTimes(ThreadHandle thread = 0);

} // namespace Platform::Windows
