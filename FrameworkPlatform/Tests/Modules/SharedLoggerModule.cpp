#include <Core/Export.h>
#include <Platform/AppLogger.h>

// Stand-in for the optional shared logger module: one logger for every library of the process.
ZR_EXPORT Platform::Interfaces::IAppLogger* Platform_GetAppLoggerInstance() {
    return Platform::Logger::impl::AppLogger::GetLocalInstance();
}
