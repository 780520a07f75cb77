#include "TestSupport.h"

#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

using namespace PlatformTests;
using Platform::Logger::Log;

namespace {

class LogFrontEnd : public LocalLogFixture {};

TEST_F(LogFrontEnd, IsTheModulesLogHookOnceInstalled) {
    // Installed by the fixture, as a deliverable does in its setup: core code logs through it
    // without a link to the platform.
    const Platform::Logger::LogHook installed = Platform::Logger::SetLogHook(&Platform::Logger::WriteLog);
    EXPECT_EQ(installed, &Platform::Logger::WriteLog);
    Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "Ns::F", "", 0, "from %s", std::string("the core"));
    const std::vector<std::string> expected = {"WARN: from the core [Ns::F]"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(LogFrontEnd, LevelsWithoutPrefixAreNeverWritten) {
    for (int level : {2, 3, 8, -1, 9, 100})
        Log(level, "F", "file.cpp", 1, "hidden");
    EXPECT_TRUE(Lines().empty());
}

TEST_F(LogFrontEnd, ThresholdDropsLowerLevels) {
    Logger()->SetLevel(4);
    for (int level : {0, 1, 4, 5, 6, 7})
        Log(level, "Ns::F", "", 0, "m");
    const std::vector<std::string> expected = {"INFO: m [Ns::F]", "WARN: m [Ns::F]", "ERROR: m [Ns::F]",
                                               "FATAL: m [Ns::F]"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(LogFrontEnd, LineCarriesColourOfItsLevel) {
    Log(5, "F", "", 0, "warned");
    const std::vector<std::string> expected = {"color:" + std::to_string(0x38DACD), "text:WARN: warned [F]\r\n",
                                               "reset"};
    EXPECT_EQ(m_console->Calls(), expected);
}

struct LineCase {
    bool function;
    bool line;
    bool file;
    int level;
    const char* functionText;
    const char* fileText;
    int lineNumber;
    const char* message;
    const char* expected;
};

TEST_F(LogFrontEnd, PartsFollowTheFlagsInFixedOrder) {
    const LineCase cases[] = {
        {true, false, false, 6, "Ns::Class::Method", "a.cpp", 42, "Disk full", "ERROR: Disk full [Ns::Class::Method]"},
        {true, true, true, 0, "F", "/src/a.cpp", 7, "x", "TRACE: x [F] (Line: 7) (File: /src/a.cpp)"},
        {false, true, true, 1, "F", "a.cpp", 7, "x", "DEBUG: x (Line: 7) (File: a.cpp)"},
        {true, true, false, 4, "", "a.cpp", 0, "x", "INFO: x []"},
        {false, true, true, 4, "F", "", 3, "x", "INFO: x (Line: 3)"},
        {false, false, false, 7, "F", "a.cpp", 3, "100%d %s", "FATAL: 100%d %s"},
        {true, false, false, 4, nullptr, nullptr, 0, "null texts", "INFO: null texts []"},
    };
    for (const LineCase& c : cases) {
        m_console->Clear();
        Logger()->SetIncludeFunction(c.function);
        Logger()->SetIncludeLine(c.line);
        Logger()->SetIncludeFile(c.file);
        Log(c.level, c.functionText, c.fileText, c.lineNumber, c.message);
        ASSERT_EQ(Lines().size(), 1u) << c.expected;
        EXPECT_EQ(Lines()[0], c.expected);
    }
}

TEST_F(LogFrontEnd, UrlCredentialsNeverReachTheLog) {
    Log(4, "F", "", 0, "GET https://user:secret@example.com/data?token=abc123&page=2 failed");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], "INFO: GET https://***@example.com/data?token=***&page=*** failed [F]");
}

TEST_F(LogFrontEnd, LocationVariantUsesTheSourceLocation) {
    Logger()->SetIncludeLine(true);
    const auto here = std::source_location::current();
    Platform::Logger::LogWithLocation(4, here, "located");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], std::string("INFO: located [") + here.function_name() + "] (Line: " +
                              std::to_string(here.line()) + ")");
}

TEST_F(LogFrontEnd, FailingAppResultLogsAtOnce) {
    const Platform::Logger::AppResult failed(6, "Ns::F", "f.cpp", 12, "Code %d: %s", 5, std::string("denied"));
    EXPECT_FALSE(failed.Success);
    EXPECT_EQ(failed.Message, "Code 5: denied");
    EXPECT_EQ(failed.Function, "Ns::F");
    EXPECT_EQ(failed.File, "f.cpp");
    EXPECT_EQ(failed.Line, 12);
    const Platform::Logger::AppResult percent(6, "F", "", 0, "100%%");
    EXPECT_EQ(percent.Message, "100%");
    const std::vector<std::string> expected = {"ERROR: Code 5: denied [Ns::F]", "ERROR: 100% [F]"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(LogFrontEnd, SuccessfulAppResultLogsNothing) {
    const Platform::Logger::AppResult ok(true);
    EXPECT_TRUE(ok.Success);
    EXPECT_TRUE(ok.Message.empty());
    EXPECT_EQ(ok.Line, 0);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(LogFrontEnd, LogStackTraceWritesOneTraceBlock) {
    Platform::Logger::LogStackTrace();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("STACK_TRACE: [\n\t[0]. [0x", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "]\n");
}

TEST_F(LogFrontEnd, FatalLogsItsLineThenThrowsTheMessage) {
    using Platform::Logger::StackTrace;
    for (const StackTrace stack : {StackTrace::Logged, StackTrace::Omitted}) {
        m_console->Clear();
        try {
            Platform::Logger::Fatal("Ns::F", "f.cpp", 12, "broken 100%", stack);
            ADD_FAILURE() << "Fatal returned";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "broken 100%");
        }
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), stack == StackTrace::Logged ? 2u : 1u);
        EXPECT_EQ(lines[0], "FATAL: broken 100% [Ns::F]");
        if (stack == StackTrace::Logged) {
            EXPECT_EQ(lines[1].rfind("STACK_TRACE: [", 0), 0u) << lines[1];
        }
    }
}

TEST(LogWithoutFixture, LocalLoggerIsTheDeliverablesLogger) {
    // No shared module sits beside the test program: the local logger serves.
    const auto logger = Platform::Logger::GetAppLogger();
    EXPECT_EQ(logger.GetRaw(), Platform::Logger::impl::AppLogger::GetLocalInstance());
}

TEST_F(LogFrontEnd, NullTextsAreWrittenEmptyAndADisabledLoggerWritesNothing) {
    Logger()->SetIncludeLine(true);
    Logger()->SetIncludeFile(true);
    EXPECT_NO_THROW(Log(7, nullptr, nullptr, -5, nullptr));
    // No line number below 1, no file without a name.
    const std::vector<std::string> written = {"FATAL:  []"};
    EXPECT_EQ(Lines(), written);
    m_console->Clear();
    Logger()->SetEnabled(false);
    EXPECT_NO_THROW(Log(7, nullptr, nullptr, -5, nullptr));
    Log(6, "F", "a.cpp", 1, "dropped");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(m_console->Calls().empty());
}

} // namespace
