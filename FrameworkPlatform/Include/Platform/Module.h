#pragma once

#include <Core/IErrorCode.h>
#include <Platform/Interfaces/IDll.h>

#include <string>

namespace Platform::Windows::Module {

// Takes a library already loaded in the process, else loads it.
bool GetOrLoadDll(const char* name, Interfaces::IDll** out, Core::IErrorCode** error);
// Always loads the library.
bool LoadDll(const char* name, Interfaces::IDll** out, Core::IErrorCode** error);

// The folder of the running program, with a trailing separator.
std::string GetProgramFolder();

// File name of a library on this platform: "Platform.dll" is "libPlatform.so".
std::string ToSharedLibraryName(const std::string& moduleName);

} // namespace Platform::Windows::Module
