#pragma once

#include <ZrTesting/TempFolder.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/wait.h>

namespace FoundationTests {

// Runs a script with Debian's Python (a test peer named in scripts/packages.txt) over
// an input file and returns what it prints. A failing script throws with its output.
inline std::string RunPython(const std::string& script, const std::string& input) {
    ZrTesting::TempFolder folder;
    const std::string scriptPath = folder / "peer.py";
    const std::string inputPath = folder / "input";
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    const std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + inputPath + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start /usr/bin/python3");
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("/usr/bin/python3 failed: " + output);
    return output;
}

} // namespace FoundationTests
