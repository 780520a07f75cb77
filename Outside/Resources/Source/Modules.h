#pragma once

// The modules loaded in this process, found through the dynamic linker.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Outside::Resources {

struct ModuleInfo {
    std::uintptr_t Base = 0;                 // the module handle
    std::string Path;                        // empty for the program
    const std::uint8_t* Resources = nullptr; // the resource directory, when the module has one
    std::size_t ResourcesSize = 0;
};

// The module of a handle (0: the program).
std::optional<ModuleInfo> FindModule(std::uintptr_t handle);
// The module whose loaded segments hold the address.
std::optional<ModuleInfo> FindModuleOf(const void* address);
// The module of a file name, compared with the whole path or its last part.
std::optional<ModuleInfo> FindModuleNamed(const std::string& name);

// Resource files loaded as data (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE): the
// compiled directory read into memory under a handle of its own, never mapped as code.
// Loading a file already loaded counts it once more; null with errno set on failure.
std::uintptr_t LoadDataModule(const std::string& path);
// False when the handle is no data module; the bytes go with the last release.
bool FreeDataModule(std::uintptr_t handle);
std::optional<ModuleInfo> FindDataModule(std::uintptr_t handle);

} // namespace Outside::Resources
