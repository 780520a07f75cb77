// The performance line of Core::PerformanceStopwatch: its form, its level word and its
// size texts; it is written also while a failure unwinds.
#include <Core/PerformanceStopwatch.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Receive is a plain function with no state of its own, so the lines it gets collect here. The
// list lives as long as the program, so a test clears it before use.
std::vector<std::pair<std::int32_t, std::string>>& Lines() {
    static std::vector<std::pair<std::int32_t, std::string>> lines;
    return lines;
}

void Receive(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    Lines().emplace_back(level, message);
}

} // namespace

TEST(PerformanceStopwatch, LogsOneLineWhenItEndsAlsoOnFailure) {
    Lines().clear();
    const auto previous = Platform::Logger::SetLogHook(&Receive);
    try {
        // The stopwatch is destroyed while the exception unwinds, before the handler runs, so its
        // line has reached Receive by the time the old hook is put back.
        Core::PerformanceStopwatch stopwatch("IntersectArea", "");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    Platform::Logger::SetLogHook(previous);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first, 0xED00);
    const std::string& line = Lines()[0].second;
    std::size_t at = 0;
    for (const char* piece : {"[Performance] IntersectArea (Time: ", " ms, CpuTime: ", " ms, CpuCycles: ",
                              ", IO Read: ", ", IO Write: ", ") []::(0)"}) {
        // Each search starts where the last piece ended, so the pieces must come in this order
        // while the numbers between them stay open. The last piece must also end the line, or at
        // differs from its size.
        const std::size_t found = line.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in " << line;
        at = found + std::string(piece).size();
    }
    EXPECT_EQ(at, line.size()) << line;
}

TEST(PerformanceStopwatch, SizeTexts) {
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it stays in KB and
    // 1023.999 is shown as 1024.0.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},         {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {5368709120ull, "5.0 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Core::PerformanceStopwatch::SizeText(bytes), text) << bytes;
}
