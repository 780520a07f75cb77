#include <Platform/Logger.h>

namespace {

// The library's one-time setup when it is loaded: log lines of the code it carries
// (the core and the platform module) reach its logger from the start.
[[gnu::constructor]] void SetUpModule() { Platform::Logger::InstallLogFrontEnd(); }

} // namespace
