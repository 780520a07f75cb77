#pragma once

#include <Core/LogRecord.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LasFiles.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LidarTesting {

// Captures the log lines of the whole program; each test clears them.
class ProgramLog : public ::testing::Environment {
public:
    void SetUp() override { m_capture.emplace(); }
    void TearDown() override { m_capture.reset(); }

private:
    std::optional<ZrTesting::LogCapture> m_capture;
};
inline ::testing::Environment* const LogEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramLog);

// Writes a LAS file from Python: `points` and `options` are Python expressions for the point list and the
// keyword arguments of las_writer.write_las (w is the module).
inline void WriteLasFromPython(const std::string& path, const std::string& points, const std::string& options) {
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], " +
                               points + ", " + options + ")\n";
    if (ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}).status !=
        0)
        throw std::runtime_error("writing " + path + " failed");
}

inline std::string ReadText(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace LidarTesting
