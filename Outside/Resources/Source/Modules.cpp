#include "Modules.h"

#include <Outside/Resources/Internal/ResourceDirectory.h>

#include <link.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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

} // namespace

std::optional<ModuleInfo> FindModule(std::uintptr_t handle) {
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
