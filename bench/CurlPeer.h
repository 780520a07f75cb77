#pragma once

// What the HTTP benchmarks share: their nginx setup made once per program, and the check of
// curl's "-w '%{http_code} %{size_download}\n'" output.

#include <ZrTesting/NginxTestServer.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ZrBench {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's one Setup (it starts nginx), made on first use; null, and the reason, when
// nginx is missing or did not start.
template <class Setup>
Setup* SharedNginxSetup(std::string& reason) {
    static std::string failure;
    static const std::unique_ptr<Setup> setup = []() -> std::unique_ptr<Setup> {
        if (!PlatformTests::NginxTestServer::Available()) {
            failure = "nginx is not available";
            return nullptr;
        }
        try {
            return std::make_unique<Setup>();
        } catch (const std::exception& e) {
            failure = e.what();
            return nullptr;
        }
    }();
    reason = failure;
    return setup.get();
}

// Throws unless curl's output holds exactly count lines "200 <size>".
inline void CheckCurlOutput(const std::string& output, int count, std::uint64_t size) {
    const std::string expected = "200 " + std::to_string(size);
    std::istringstream lines(output);
    int good = 0;
    int total = 0;
    for (std::string line; std::getline(lines, line);) {
        ++total;
        good += line == expected ? 1 : 0;
    }
    if (good != count || total != count)
        throw std::runtime_error("curl: " + std::to_string(good) + " of " + std::to_string(total) +
                                 " transfers gave \"" + expected + "\", expected " + std::to_string(count));
}

} // namespace ZrBench
