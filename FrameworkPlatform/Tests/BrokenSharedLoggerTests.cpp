#include "TestSupport.h"

#include <Platform/Logger.h>
#include <Platform/Module.h>

using namespace PlatformTests;

namespace {

// Beside this program lies a "libPlatform.so" that is no library. Resolving the
// shared logger logs the load failure from inside the resolution itself; those
// nested lines must reach the local logger instead of waiting for it.
class BrokenSharedLogger : public LocalLogFixture {};

TEST_F(BrokenSharedLogger, NestedLinesDuringResolutionGoToTheLocalLogger) {
    const std::string modulePath = Platform::Windows::Module::GetProgramFolder() + "libPlatform.so";
    ASSERT_TRUE(std::filesystem::exists(modulePath));

    Platform::Logger::Log(Platform::Logger::LevelInfo, "Ns::F", "", 0, "first line");

    EXPECT_EQ(CountLinesStartingWith("DEBUG: Failed to load dll [" + modulePath + "] directly."), 1u);
    EXPECT_EQ(CountLinesStartingWith("DEBUG: Failed to load dll [" + modulePath + "] on 2nd attempt."), 1u);
    EXPECT_EQ(CountLinesStartingWith("FATAL: "), 1u);
    EXPECT_EQ(CountLinesStartingWith("STACK_TRACE: "), 1u);
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), "INFO: first line [Ns::F]");
    EXPECT_EQ(Platform::Logger::GetAppLogger().GetRaw(), Logger());
}

} // namespace

namespace {

// A log file that takes no byte: each failed write logs its own failure, which
// must neither recurse into the file again nor escape the logging call.
TEST_F(BrokenSharedLogger, FailingLogFileNeitherRecursesNorThrows) {
    ASSERT_TRUE(Logger()->Start("/dev/full"));
    Logger()->SetEnabled(true);
    m_console->Clear();
    EXPECT_NO_THROW(Platform::Logger::Log(Platform::Logger::LevelWarn, "Ns::F", "", 0, "disk is full"));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "WARN: disk is full [Ns::F]");
    EXPECT_EQ(lines[1].rfind("FATAL: 28: [Win32(28)]", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("STACK_TRACE: ", 0), 0u);
    EXPECT_FALSE(Logger()->Write("direct", 0));
}

} // namespace
