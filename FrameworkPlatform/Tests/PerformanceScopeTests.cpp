// The performance scope's two lines: the labelled scope at a source position and the measured
// scope of a group, each written once when the scope ends, also when an exception passes.
#include <Platform/Logger.h>
#include <Platform/PerformanceScope.h>

#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Platform::Logger::LevelPerformance;
using Platform::Logger::PerformanceScope;

// Keeps the order in which the lines were written, so a test can tell two scopes apart by index.
// Lines of other levels are dropped and can't disturb the counts.
std::vector<ZrTesting::LogLine> PerformanceLines() {
    std::vector<ZrTesting::LogLine> lines;
    for (const ZrTesting::LogLine& line : ZrTesting::LogCapture::Lines())
        if (line.Level == LevelPerformance)
            lines.push_back(line);
    return lines;
}

// With a start position of 0, rfind can match at index 0 alone, so the rest of the text isn't
// searched.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
    // The size test has to come first: for a text shorter than the ending, the unsigned
    // subtraction would wrap round and compare would throw std::out_of_range.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The number after the marker, or -1 when the text after it is no number with six decimals.
double NumberAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return -1;
    const char* start = text.c_str() + at + marker.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    const char* dot = std::strchr(start, '.');
    // In "0.001234 ms" strtod stops at index 8 and the dot is at index 1, so the distance is 7:
    // the dot and six digits. For a whole number, strchr may find a dot further on; the distance
    // is then negative and is rejected too. The result -1 fails the callers' checks against 0.0.
    if (end == start || dot == nullptr || end - dot != 7)
        return -1;
    return value;
}

TEST(PerformanceScope, LabelledScopeWritesLabelTimeFunctionAndLine) {
    ZrTesting::LogCapture log;
    { PerformanceScope scope("Powerline grouping", "Arb::Grouping", "Grouping.cpp", 42); }
    // The line is written when the scope ends, so the block above has to close before the lines
    // are read.
    const auto lines = PerformanceLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& text = lines[0].Message;
    EXPECT_TRUE(StartsWith(text, "[Performance] Powerline grouping (")) << text;
    EXPECT_TRUE(EndsWith(text, " ms) [Arb::Grouping]::(42)")) << text;
    EXPECT_GE(NumberAfter(text, "grouping ("), 0.0) << text;
    EXPECT_EQ(lines[0].Function, "Arb::Grouping");
}

TEST(PerformanceScope, BothFormsWriteWhenAnExceptionPasses) {
    ZrTesting::LogCapture log;
    // Each branch throws while its scope is alive, so the line can come only from the destructor
    // during unwinding.
    const auto fail = [](bool measured) {
        if (measured) {
            PerformanceScope scope("Group", "Tag", true);
            throw std::runtime_error("broken");
        }
        PerformanceScope scope("Label", "F", "f.cpp", 7);
        throw std::runtime_error("broken");
    };
    EXPECT_THROW(fail(false), std::runtime_error);
    EXPECT_THROW(fail(true), std::runtime_error);
    const auto lines = PerformanceLines();
    // The labelled form ran first, so it is lines[0] and the measured one is lines[1].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0].Message, "[Performance] Label (")) << lines[0].Message;
    const std::string& measured = lines[1].Message;
    EXPECT_TRUE(StartsWith(measured, "[Performance] Tag (Time: ")) << measured;
    EXPECT_GE(NumberAfter(measured, "(Time: "), 0.0) << measured;
    EXPECT_GE(NumberAfter(measured, "CpuTime: "), 0.0) << measured;
    for (const char* piece : {" ms, CpuCycles: ", ", IO Read: ", ", IO Write: "})
        EXPECT_NE(measured.find(piece), std::string::npos) << piece;
    // The group takes the place of the function at the end of the line, and the line number is 0
    // because this form is given no source position.
    EXPECT_TRUE(EndsWith(measured, ") [Group]::(0)")) << measured;
}

TEST(PerformanceScope, MeasuredScopeCountsTheThreadsProcessorTime) {
    ZrTesting::LogCapture log;
    {
        PerformanceScope scope("G", "Busy", false);
        // Volatile keeps the compiler from removing the loop. Without that work the processor time
        // could print as 0.000000 and fail the strict comparison below.
        volatile double sum = 0;
        for (int i = 0; i < 20000000; ++i)
            sum = sum + i * 0.5;
    }
    const auto lines = PerformanceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(NumberAfter(lines[0].Message, "CpuTime: "), 0.0) << lines[0].Message;
}

} // namespace
