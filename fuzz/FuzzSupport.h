#pragma once

// Helpers of the fuzz targets: a clear error (an exception) is a correct answer
// to bad input; a crash, a sanitizer report or a broken round trip is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace Fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs one step; exceptions are the library's errors and end the step.
template <class F>
void Try(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// A property that must hold whatever the input.
inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A folder of the run under the temporary folder ("<prefix>-XXXXXX"), made at the first
// call and removed with what it holds when the run ends, however many inputs it took.
inline const std::filesystem::path& RunFolder(const char* prefix) {
    static const std::filesystem::path* folder = [prefix] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        auto* path = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return path;
    }();
    return *folder;
}

} // namespace Fuzz
