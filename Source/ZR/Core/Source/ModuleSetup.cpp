#include <Platform/Logger.h>
#include <ZR/Core/Exports.h>

namespace {

// The library's one-time setup when it is loaded: log lines of the code it carries
// (the core and the platform module) reach its logger from the start.
[[gnu::constructor]] void SetUpModule() { Platform::Logger::InstallLogFrontEnd(); }

} // namespace

ZR_EXPORT void ZRCore_SetLogger(void* logger) {
    Platform::Logger::UseAppLogger(static_cast<Platform::Interfaces::IAppLogger*>(logger));
}
