#include "Modules.h"

#include <Outside/Resources/Internal/ResourceDirectory.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Outside::Resources {
namespace {

ModuleInfo Describe(const dl_phdr_info& info) {
    ModuleInfo module;
    module.Path = info.dlpi_name != nullptr ? info.dlpi_name : "";
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    bool first = true;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && first) {
            module.Base = (info.dlpi_addr + segment.p_vaddr) & ~(page - 1);
            first = false;
        }
        if (segment.p_type != PT_NOTE || module.Resources != nullptr)
            continue;
        // Notes: u32 name size, u32 descriptor size, u32 type, then name and
        // descriptor, each padded to the segment's alignment (4 or 8).
        const auto* at = reinterpret_cast<const std::uint8_t*>(info.dlpi_addr + segment.p_vaddr);
        const std::size_t align = segment.p_align == 8 ? 8 : 4;
        const auto pad = [align](std::size_t n) { return (n + align - 1) & ~(align - 1); };
        std::size_t offset = 0;
        while (offset < segment.p_memsz && segment.p_memsz - offset >= 12) {
            std::uint32_t header[3];
            std::memcpy(header, at + offset, sizeof header);
            const std::size_t name = offset + 12, descriptor = name + pad(header[0]);
            if (header[0] > segment.p_memsz || header[1] > segment.p_memsz || descriptor > segment.p_memsz ||
                header[1] > segment.p_memsz - descriptor)
                break;
            if (header[2] == NoteType && header[0] == sizeof NoteName &&
                std::memcmp(at + name, NoteName, sizeof NoteName) == 0) {
                module.Resources = at + descriptor;
                module.ResourcesSize = header[1];
                break;
            }
            offset = descriptor + pad(header[1]);
        }
    }
    return module;
}

bool Holds(const dl_phdr_info& info, std::uintptr_t address) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
            return true;
    }
    return false;
}

std::optional<ModuleInfo> Search(const std::function<bool(const dl_phdr_info&, const ModuleInfo&, bool)>& match) {
    struct State {
        const std::function<bool(const dl_phdr_info&, const ModuleInfo&, bool)>* Match;
        std::optional<ModuleInfo> Found;
        bool First = true;
    } state{&match, std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<State*>(data);
            const bool program = s->First;
            s->First = false;
            ModuleInfo module = Describe(*info);
            if ((*s->Match)(*info, module, program)) {
                if (program)
                    module.Path.clear();
                s->Found = std::move(module);
                return 1;
            }
            return 0;
        },
        &state);
    return state.Found;
}

// A resource file held as data; its handle is the address of its bytes.
struct DataModule {
    std::string Path;
    std::vector<std::uint32_t> Words; // the directory, 4-byte aligned as compiled
    std::size_t Size = 0;
    int References = 1;
};

// The largest resource file taken: the program's own resources are far below it.
constexpr std::size_t MaxDataModuleSize = 256u * 1024u * 1024u;

std::mutex g_dataLock;
std::map<std::uintptr_t, std::unique_ptr<DataModule>> g_dataModules;

ModuleInfo DescribeData(std::uintptr_t handle, const DataModule& module) {
    ModuleInfo info;
    info.Base = handle;
    info.Path = module.Path;
    info.Resources = reinterpret_cast<const std::uint8_t*>(module.Words.data());
    info.ResourcesSize = module.Size;
    return info;
}

// The file's bytes, read through one descriptor so that what is checked is what is kept.
bool ReadWhole(const std::string& path, DataModule& module) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return false;
    }
    if (status.st_size < static_cast<off_t>(HeaderSize) ||
        static_cast<std::size_t>(status.st_size) > MaxDataModuleSize) {
        ::close(fd);
        errno = ENOEXEC;
        return false;
    }
    module.Size = static_cast<std::size_t>(status.st_size);
    module.Words.assign((module.Size + 3) / 4, 0);
    auto* at = reinterpret_cast<char*>(module.Words.data());
    std::size_t done = 0;
    while (done < module.Size) {
        const ssize_t got = ::read(fd, at + done, module.Size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            errno = got == 0 ? ENOEXEC : errno;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return true;
}

} // namespace

std::uintptr_t LoadDataModule(const std::string& path) {
    std::lock_guard lock(g_dataLock);
    for (auto& [handle, module] : g_dataModules)
        if (module->Path == path) {
            ++module->References;
            return handle;
        }
    auto module = std::make_unique<DataModule>();
    module->Path = path;
    if (!ReadWhole(path, *module))
        return 0;
    try {
        const ResourceDirectory check(reinterpret_cast<const std::uint8_t*>(module->Words.data()), module->Size);
    } catch (const std::exception&) {
        errno = ENOEXEC;
        return 0;
    }
    const auto handle = reinterpret_cast<std::uintptr_t>(module->Words.data());
    g_dataModules.emplace(handle, std::move(module));
    return handle;
}

bool FreeDataModule(std::uintptr_t handle) {
    std::lock_guard lock(g_dataLock);
    const auto found = g_dataModules.find(handle);
    if (found == g_dataModules.end())
        return false;
    if (--found->second->References == 0)
        g_dataModules.erase(found);
    return true;
}

std::optional<ModuleInfo> FindDataModule(std::uintptr_t handle) {
    std::lock_guard lock(g_dataLock);
    const auto found = g_dataModules.find(handle);
    if (found == g_dataModules.end())
        return std::nullopt;
    return DescribeData(handle, *found->second);
}

std::optional<ModuleInfo> FindModule(std::uintptr_t handle) {
    if (handle != 0)
        if (std::optional<ModuleInfo> data = FindDataModule(handle))
            return data;
    return Search([handle](const dl_phdr_info&, const ModuleInfo& module, bool program) {
        return handle == 0 ? program : module.Base == handle;
    });
}

std::optional<ModuleInfo> FindModuleOf(const void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    return Search([value](const dl_phdr_info& info, const ModuleInfo&, bool) { return Holds(info, value); });
}

std::optional<ModuleInfo> FindModuleNamed(const std::string& name) {
    return Search([&name](const dl_phdr_info&, const ModuleInfo& module, bool program) {
        if (program || module.Path.empty())
            return false;
        const std::size_t slash = module.Path.rfind('/');
        return module.Path == name ||
               (slash != std::string::npos && module.Path.compare(slash + 1, std::string::npos, name) == 0);
    });
}

} // namespace Outside::Resources
