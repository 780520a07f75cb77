#pragma once

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Platform/Module.h>

#include <ZrTesting/LogCapture.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ZrCoreTests {

// The test extensions the test kit built: <build>/Tests/ext/<name>/<name>.so.
inline std::filesystem::path ExtensionFolder() {
    return std::filesystem::path(Platform::Windows::Module::GetProgramFolder()).parent_path().parent_path() / "Tests" /
           "ext";
}

using ZrTesting::LogCapture;

} // namespace ZrCoreTests
