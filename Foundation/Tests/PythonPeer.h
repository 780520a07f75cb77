#pragma once

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace FoundationTests {

// Runs a script with Debian's Python (a test peer named in scripts/packages.txt) over
// an input file and returns what it prints. A failing script throws with its output.
inline std::string PythonAnswers(const std::string& script, const std::string& input) {
    ZrTesting::TempFolder folder;
    const std::string inputPath = folder / "input";
    std::ofstream(inputPath, std::ios::binary) << input;
    const ZrTesting::CommandResult result = ZrTesting::RunPython(script, {inputPath}, {std::nullopt, true});
    if (result.status != 0)
        throw std::runtime_error("/usr/bin/python3 failed: " + result.output);
    return result.output;
}

} // namespace FoundationTests
