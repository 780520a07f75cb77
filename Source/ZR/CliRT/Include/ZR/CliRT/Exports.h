#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Platform/Interfaces/IConsole.h>

#include <cstdint>

// The command-line extension host, created and run by a launcher.
ZR_EXPORT bool ZRCliRT_CreateCommandLineHost(Platform::Interfaces::IConsole* console, const char* schedulerDatabasePath,
                                             Core::IObject** host, Core::IErrorCode** error);
ZR_EXPORT bool ZRCliRT_CreateCommandLineHostWithCustomLogFolder(Platform::Interfaces::IConsole* console,
                                                                const char* schedulerDatabasePath,
                                                                const char* logFolder, Core::IObject** host,
                                                                Core::IErrorCode** error);
// The exit code of one command line: 0 success, 1 failed command, 2 failed run.
ZR_EXPORT std::int32_t ZRCliRT_ExecuteCommandLineHost(Core::IObject* host, const char* commandLine,
                                                      Core::IErrorCode** error);
