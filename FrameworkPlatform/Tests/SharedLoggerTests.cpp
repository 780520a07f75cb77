#include "TestSupport.h"

#include <Platform/AppLogger.h>
#include <Platform/Logger.h>
#include <Platform/Module.h>

using namespace PlatformTests;

namespace {

// This program sits beside a shared logger module, as a deliverable of a process
// that ships one: its lines go to the module's logger, not to its own.
TEST(SharedLogger, ModuleBesideTheProgramServesEveryLine) {
    Platform::Logger::InstallLogFrontEnd();
    const std::string modulePath = Platform::Windows::Module::GetProgramFolder() + "libPlatform.so";
    ASSERT_TRUE(std::filesystem::exists(modulePath));

    const auto logger = Platform::Logger::GetAppLogger();
    ASSERT_TRUE(logger);
    EXPECT_NE(logger.GetRaw(), Platform::Logger::impl::AppLogger::GetLocalInstance());
    // The same module logger on every call.
    EXPECT_EQ(Platform::Logger::GetAppLogger().GetRaw(), logger.GetRaw());

    TempFolder folder;
    const std::string path = folder / "shared.log";
    ASSERT_TRUE(logger->Start(path.c_str()));
    logger->SetEnabled(true);
    Platform::Logger::Log(Platform::Logger::LevelWarn, "Ns::F", "", 0, "through the module");
    Platform::Logger::Log(Platform::Logger::LevelDebug, "Ns::F", "", 0, "below the threshold");
    logger->SetEnabled(false);
    const auto lines = SplitLines(ReadAll(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "WARN: through the module [Ns::F]");
}

} // namespace
