#pragma once

#include <cstdint>
#include <string>

// A program or library states its version with ZR_DEFINE_FILE_VERSION(major, minor, build, revision)
// in one source file and links with -Wl,--export-dynamic-symbol=ZR_FileVersion.
#define ZR_DEFINE_FILE_VERSION(major, minor, build, revision)                                                          \
    extern "C" __attribute__((visibility("default"), used))                                                            \
    const std::uint16_t ZR_FileVersion[4] = {(major), (minor), (build), (revision)}

namespace Platform::Application {

struct Version {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Build = 0;
    std::uint16_t Revision = 0;
    bool operator==(const Version&) const = default;
};

// No package identity exists here.
bool IsPackaged();
// The running program's version (GetFileVersion of the program).
Version GetApplicationVersion();
// The version a module states (ZR_DEFINE_FILE_VERSION); 0.0.0.0 when it states none. A null
// module is the program.
Version GetFileVersion(void* module);
// The folder of the module's file, ending with "/", and its name without extension; a null
// module, or the forms without it, the program's (/proc/self/exe).
std::string GetExecutableFolder(void* module);
std::string GetExecutableFolder();
std::string GetExecutableName(void* module);
std::string GetExecutableName();

} // namespace Platform::Application
