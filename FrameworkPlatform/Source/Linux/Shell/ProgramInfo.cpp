#include <Platform/ProgramInfo.h>

#include <climits>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <stdexcept>
#include <unistd.h>

namespace Platform::Application {

namespace {

std::string ModulePath(void* module) {
    if (module != nullptr) {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
            map->l_name[0] == '/')
            return map->l_name;
    }
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        throw std::runtime_error("The program file is unknown: /proc/self/exe cannot be read");
    return std::string(path, static_cast<std::size_t>(length));
}

} // namespace

bool IsPackaged() { return false; }

Version GetFileVersion(void* module) {
    void* handle = module != nullptr ? module : ::dlopen(nullptr, RTLD_NOW);
    Version version;
    if (handle == nullptr)
        return version;
    if (const auto* numbers = static_cast<const std::uint16_t*>(::dlsym(handle, "ZR_FileVersion")))
        version = {numbers[0], numbers[1], numbers[2], numbers[3]};
    if (module == nullptr)
        ::dlclose(handle);
    return version;
}

Version GetApplicationVersion() { return GetFileVersion(nullptr); }

std::string GetExecutableFolder(void* module) {
    const std::filesystem::path path(ModulePath(module));
    std::string folder = path.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string GetExecutableFolder() { return GetExecutableFolder(nullptr); }

std::string GetExecutableName(void* module) { return std::filesystem::path(ModulePath(module)).stem().string(); }

std::string GetExecutableName() { return GetExecutableName(nullptr); }

} // namespace Platform::Application
