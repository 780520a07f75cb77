/*
 * Tests AppLogger through what it leaves behind: the log file's text and the calls a recording
 * console has stored. Tests of the closing lines keep the logger in an inner scope, because the
 * end of the log is written when the logger is destroyed, and read the file only after that scope.
 */
#include "TestSupport.h"

#include <Platform/AppLogger.h>
#include <Platform/Logger.h>

#include <set>
#include <thread>

using namespace PlatformTests;
using Platform::Logger::impl::AppLogger;

namespace {

Core::Ptr<AppLogger> NewLogger() { return Core::Ptr<AppLogger>::Adopt(new AppLogger); }

TEST(AppLogger, DefaultsAndDisabledWriteProducesNothing) {
    auto logger = NewLogger();
    auto console = Core::MakeObject<RecordingConsole>();
    logger->SetConsole(console.GetRaw());
    EXPECT_FALSE(logger->IsEnabled());
    EXPECT_EQ(logger->GetLevel(), 4);
    EXPECT_TRUE(logger->GetIncludeFunction());
    EXPECT_FALSE(logger->GetIncludeFile());
    EXPECT_FALSE(logger->GetIncludeLine());
    EXPECT_FALSE(logger->Write("x", 0));
    EXPECT_TRUE(console->Calls().empty());
    // Without a file the console still gets the line, but the result is false.
    logger->SetEnabled(true);
    // The null message also returns false but leaves no console call, so the expected list holds
    // only "y".
    EXPECT_FALSE(logger->Write("y", 0));
    EXPECT_FALSE(logger->Write(nullptr, 0));
    const std::vector<std::string> expected = {"text:y\r\n", "reset"};
    EXPECT_EQ(console->Calls(), expected);
    // Locals are destroyed in reverse order, so the console pointer goes before the logger.
    // Detaching it first leaves the logger with no console to reach for.
    logger->SetConsole(nullptr);
}

TEST(AppLogger, LogFileStartsAndEndsWithTheFixedLines) {
    TempFolder folder;
    const std::string path = folder / "run.log";
    {
        auto logger = NewLogger();
        ASSERT_TRUE(logger->Start(path.c_str()));
        // Start writes its first line although the logger is still disabled, so the file ends up
        // with three lines: started, "kept" and terminated.
        EXPECT_FALSE(logger->IsEnabled());
        EXPECT_FALSE(logger->Write("dropped", 0));
        logger->SetEnabled(true);
        EXPECT_TRUE(logger->Write("kept", 0));
        EXPECT_STREQ(logger->GetLogFilePath(), path.c_str());
        EXPECT_EQ(logger->GetFailedLogFilePath(), folder / "Failed_run.log");
    }
    const std::string text = ReadAll(path);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    // asctime text, 24 characters, then the message.
    ASSERT_EQ(lines[0].size(), 24 + std::string(" :: [Log successfully started]").size()) << lines[0];
    EXPECT_EQ(lines[0].substr(24), " :: [Log successfully started]");
    // Text such as "Thu Jan  1 00:00:00 1970" has its two colons at 13 and 16.
    EXPECT_EQ(lines[0][13], ':');
    EXPECT_EQ(lines[0][16], ':');
    EXPECT_EQ(lines[1], "kept");
    const std::string head = "[Log successfully terminated] [Runtime: ";
    ASSERT_EQ(lines[2].rfind(head, 0), 0u) << lines[2];
    const std::string runtime = lines[2].substr(head.size());
    const auto dot = runtime.find('.');
    ASSERT_NE(dot, std::string::npos);
    // Skips the dot and three decimals: in "0.012 seconds]" the dot is at 1 and the unit starts at
    // 5.
    EXPECT_EQ(runtime.substr(dot + 4), " seconds]") << lines[2];
}

TEST(AppLogger, FinishedLogStaysWholeWhileLateLinesStillGetWritten) {
    TempFolder folder;
    const std::string path = folder / "run.log";
    auto logger = NewLogger();
    auto console = Core::MakeObject<RecordingConsole>();
    ASSERT_TRUE(logger->Start(path.c_str()));
    logger->SetEnabled(true);
    EXPECT_TRUE(logger->Write("kept", 0));
    logger->Finish();
    // The second call must add nothing; the count of three lines below would show another closing
    // line.
    logger->Finish();
    const std::string finished = ReadAll(path);
    // A thread that logs while the process ends still has a working logger.
    logger->SetConsole(console.GetRaw());
    // False because the file is finished, yet the console still receives the line, as checked
    // further down.
    EXPECT_FALSE(logger->Write("late", 0));
    EXPECT_FALSE(logger->OpenLogFile());
    EXPECT_FALSE(logger->Start(path.c_str()));
    EXPECT_EQ(ReadAll(path), finished);
    EXPECT_EQ(SplitLines(finished).size(), 3u) << finished;
    EXPECT_EQ(console->Calls().front(), "text:late\r\n");
    logger->SetConsole(nullptr);
}

TEST(AppLogger, FileIsAttachedOnlyOnce) {
    TempFolder folder;
    auto logger = NewLogger();
    ASSERT_TRUE(logger->SetLogFilePath((folder / "a.log").c_str()));
    EXPECT_FALSE(logger->SetLogFilePath((folder / "b.log").c_str()));
    EXPECT_EQ(logger->GetFailedLogFilePath(), folder / "Failed_a.log");
    // A path is set already: Start refuses and opens nothing.
    EXPECT_FALSE(logger->Start((folder / "c.log").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "c.log"));
    logger->SetEnabled(false);
    logger->SetTimestamp(false);
    ASSERT_TRUE(logger->OpenLogFile());
    EXPECT_FALSE(logger->OpenLogFile());
    // The settings in force before the file was opened are kept.
    EXPECT_FALSE(logger->IsEnabled());
    // The one line is the start line, written even though the logger is disabled. The logger is
    // still alive, so there is no closing line yet.
    EXPECT_EQ(SplitLines(ReadAll(folder / "a.log")).size(), 1u);
}

TEST(AppLogger, FailedPathWithoutFolder) {
    auto logger = NewLogger();
    ASSERT_TRUE(logger->SetLogFilePath("run.log"));
    EXPECT_STREQ(logger->GetFailedLogFilePath(), "Failed_run.log");
}

TEST(AppLogger, UnwritableFileMakesStartFail) {
    auto logger = NewLogger();
    EXPECT_FALSE(logger->Start("/nonexistent-folder/x/run.log"));
    // The path of a failed start is not kept.
    EXPECT_STREQ(logger->GetLogFilePath(), "");
}

TEST(AppLogger, FailedRunIsRenamedAtTheEnd) {
    TempFolder folder;
    const std::string path = folder / "run.log";
    {
        auto logger = NewLogger();
        ASSERT_TRUE(logger->Start(path.c_str()));
        logger->SetEnabled(true);
        // Only marks the run. The file gets its new name when the logger is destroyed at the end
        // of the scope.
        logger->SetFailed();
        logger->Write("line", 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto lines = SplitLines(ReadAll(folder / "Failed_run.log"));
    // Started, "line", terminated and the note about the renaming, which comes last.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "line");
    EXPECT_EQ(lines[3], "[Log file renamed from [" + path + "] to [" + (folder / "Failed_run.log") + "]");
}

TEST(AppLogger, RuntimeUnits) {
    // A unit is kept up to and including its limit: 120 seconds, 120 minutes and 48 hours are not
    // converted, while 125 seconds become 125 / 60 = 2.083 minutes and 49 hours become 49 / 24 =
    // 2.042 days.
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "0.000 seconds"},     {120, "120.000 seconds"},      {125, "2.083 minutes"},
        {121 * 60, "2.017 hours"}, {120 * 60, "120.000 minutes"}, {49 * 3600, "2.042 days"},
        {48 * 3600, "48.000 hours"},
    };
    for (const Case& c : cases) {
        // FormatRuntime takes ticks of 100 nanoseconds, ten million to the second.
        const auto [value, unit] = AppLogger::FormatRuntime(c.seconds * 10000000LL);
        EXPECT_EQ(Core::StringFormat("%.3f %s", value, unit), c.text) << c.seconds;
    }
}

TEST(AppLogger, CorrelationIsFnv1aOfTheThreadId) {
    std::uint64_t expected = 0xCBF29CE484222325ull;
    // The thread id 0x1234 as four bytes, lowest first. XOR before the multiplication is what
    // makes this FNV-1a and not FNV-1.
    for (std::uint8_t byte : {0x34, 0x12, 0x00, 0x00}) {
        expected ^= byte;
        expected *= 0x100000001B3ull;
    }
    EXPECT_EQ(AppLogger::CorrelationOf(0x1234), expected);

    auto logger = NewLogger();
    auto console = Core::MakeObject<RecordingConsole>();
    logger->SetConsole(console.GetRaw());
    logger->SetEnabled(true);
    logger->SetCorrelation(true);
    logger->Write("a", 0);
    logger->Write("b", 0);
    const auto lines = console->Lines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].rfind("a (Corr: ", 0), 0u) << lines[0];
    ASSERT_EQ(lines[1].rfind("b (Corr: ", 0), 0u) << lines[1];
    // Compared from the second character on, past the differing messages: both lines come from one
    // thread and must carry the same value.
    EXPECT_EQ(lines[0].substr(1), lines[1].substr(1));
    // The text before the value, "a (Corr: ", is 9 characters long; taking off 10 also drops the
    // closing bracket.
    const std::string value = lines[0].substr(9, lines[0].size() - 10);
    EXPECT_EQ(lines[0].back(), ')');
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << value;
    logger->SetConsole(nullptr);
}

TEST(AppLogger, EightThreadsLoseAndInterleaveNoLine) {
    TempFolder folder;
    const std::string path = folder / "threads.log";
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    {
        // The workers are joined inside this scope, so no thread uses the logger when it is
        // destroyed, and the file is complete before it is read.
        auto logger = NewLogger();
        ASSERT_TRUE(logger->Start(path.c_str()));
        logger->SetEnabled(true);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&logger, t] {
                for (int i = 0; i < perThread; ++i)
                    logger->Write(Core::StringFormat("thread %d line %d with some payload text", t, i).c_str(), 0);
            });
        for (auto& worker : workers)
            worker.join();
    }
    const auto lines = SplitLines(ReadAll(path));
    // 8 * 2000 messages plus the first and last line make 16002. A torn or lost line would change
    // this count or the set below.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread + 2));
    // Leaves out the start and end lines. As a set it drops duplicates, so its size shows that
    // each message is there once.
    std::set<std::string> seen(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; i += 397)
            EXPECT_EQ(seen.count(Core::StringFormat("thread %d line %d with some payload text", t, i)), 1u);
}

TEST(AppLogger, StackTraceBlockGoesToTheFile) {
    TempFolder folder;
    const std::string path = folder / "trace.log";
    {
        auto logger = NewLogger();
        ASSERT_TRUE(logger->Start(path.c_str()));
        logger->SetEnabled(true);
        EXPECT_TRUE(logger->WriteStackTrace(0, 8));
    }
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("STACK_TRACE: [\n\t[0]. [0x"), std::string::npos) << text;
    // Looks for a function name, so a trace made of bare addresses would not pass.
    EXPECT_NE(text.find("CaptureStackTrace"), std::string::npos) << text;
}

} // namespace
