/*
 * Tells whether an ELF file defines a given symbol for other modules, by walking its dynamic
 * symbol tables with libelf. A file that cannot be opened or is not ELF throws, while a missing
 * symbol is a plain false.
 */
#include "SystemInstanceImpl.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Cli {

bool ElfExportsSymbol(const std::filesystem::path& path, const char* symbol) {
    // libelf requires this call before any other of its functions.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw std::runtime_error("libelf cannot be initialised");
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("Cannot open " + path.string() + ": " + std::strerror(errno));
    Elf* elf = elf_begin(descriptor, ELF_C_READ, nullptr);
    bool found = false;
    // Kept as text and thrown only after the handle and descriptor are released.
    std::string failure;
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
        failure = path.string() + " is not an ELF file";
    } else {
        Elf_Scn* section = nullptr;
        while (!found && (section = elf_nextscn(elf, section)) != nullptr) {
            GElf_Shdr header;
            // The zero test also protects the division below: 240 bytes with 24-byte entries make
            // 10 symbols.
            if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0)
                continue;
            Elf_Data* data = elf_getdata(section, nullptr);
            const std::size_t count = header.sh_size / header.sh_entsize;
            for (std::size_t i = 0; data != nullptr && i < count; ++i) {
                GElf_Sym entry;
                // SHN_UNDEF marks a symbol the file imports, not one it defines.
                if (gelf_getsym(data, static_cast<int>(i), &entry) == nullptr || entry.st_shndx == SHN_UNDEF)
                    continue;
                const unsigned char binding = GELF_ST_BIND(entry.st_info);
                if (binding != STB_GLOBAL && binding != STB_WEAK)
                    continue;
                // For a symbol table, sh_link is the index of the section holding its names.
                const char* name = elf_strptr(elf, header.sh_link, entry.st_name);
                if (name != nullptr && std::strcmp(name, symbol) == 0)
                    found = true;
            }
        }
    }
    if (elf != nullptr)
        elf_end(elf);
    ::close(descriptor);
    if (!failure.empty())
        throw std::runtime_error(failure);
    return found;
}

} // namespace ZR::Cli
