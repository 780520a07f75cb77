#pragma once

// What the benchmarks share: a kept data folder, and peers run as programs.

#include <ZrTesting/RunCommand.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZrTesting {

// $TMPDIR/<name> (or /tmp/<name>), made if missing; data made there is kept between runs.
inline std::filesystem::path BenchFolder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// The standard output of a program (no shell) that must succeed; throws "<program> failed" otherwise.
inline std::string RunOutput(const std::vector<std::string>& arguments) {
    CommandResult result;
    try {
        result = RunCommand(arguments);
    } catch (const std::exception&) {
        throw std::runtime_error(arguments.front() + " failed");
    }
    if (result.status != 0)
        throw std::runtime_error(arguments.front() + " failed");
    return result.output;
}

} // namespace ZrTesting
