#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Pixmill::impl {

// Starts a thread for the job; false when the system has no thread to give (the caller
// does the job itself), so that a full process never ends with joinable threads unjoined.
template <class Job>
bool StartWorker(std::vector<std::thread>& workers, Job&& job) {
    try {
        workers.emplace_back(std::forward<Job>(job));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace Pixmill::impl
