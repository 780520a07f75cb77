// Loading resource files as data, and the version information of modules.

#include "Modules.h"

#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/Internal/ResourceDirectory.h>
#include <Outside/Resources/WinVer.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using Outside::Resources::ModuleInfo;
using Outside::Resources::ResourceDirectory;
using Outside::Resources::ResourceKey;

namespace {

std::string ProgramPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string LastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program or a loaded library that a file name names (see WinVer.h).
std::optional<ModuleInfo> LoadedModuleOfFile(const std::string& name) {
    const std::string program = ProgramPath();
    if (!program.empty() && (name == program || name == LastPart(program)))
        return Outside::Resources::FindModule(0);
    return Outside::Resources::FindModuleNamed(name);
}

// The version block of a file, copied out (a data module's bytes may go once released).
std::optional<std::string> VersionBlock(LPCWSTR fileName) {
    if (fileName == nullptr) {
        errno = EINVAL;
        return std::nullopt;
    }
    const std::string name = Outside::ToUtf8(std::u16string_view(fileName));
    std::optional<ModuleInfo> module = LoadedModuleOfFile(name);
    std::uintptr_t data = 0;
    if (!module && (data = Outside::Resources::LoadDataModule(name)) != 0)
        module = Outside::Resources::FindDataModule(data);
    std::optional<std::string> block;
    if (module && module->Resources != nullptr) {
        try {
            const ResourceDirectory directory(module->Resources, module->ResourcesSize);
            if (const auto* entry = directory.Find(ResourceKey::FromArgument(MAKEINTRESOURCEW(1)),
                                                   ResourceKey::FromArgument(RT_VERSION));
                entry != nullptr && Outside::Resources::IsWholeVersionBlock(entry->Data, entry->Size))
                block.emplace(reinterpret_cast<const char*>(entry->Data), entry->Size);
        } catch (const std::exception&) {
        }
    }
    if (data != 0)
        Outside::Resources::FreeDataModule(data);
    if (!block)
        errno = ENOENT;
    return block;
}

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::size_t Align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// One node of a version block: u16 length, u16 value length, u16 type (1 text), the key
// (UTF-16, NUL), padding to 4, the value, padding to 4, the children.
struct Node {
    std::size_t Start = 0, End = 0;
    std::u16string Key;
    std::size_t Value = 0, ValueBytes = 0, ValueLength = 0;
    std::size_t Children = 0;
};

std::optional<Node> ReadNode(const std::uint8_t* block, std::size_t limit, std::size_t start) {
    if (start + 6 > limit)
        return std::nullopt;
    Node node;
    node.Start = start;
    const std::size_t length = Word(block + start);
    if (length < 6 || start + length > limit)
        return std::nullopt;
    node.End = start + length;
    node.ValueLength = Word(block + start + 2);
    const bool text = Word(block + start + 4) == 1;
    std::size_t at = start + 6;
    while (true) {
        if (at + 2 > node.End)
            return std::nullopt;
        const char16_t unit = Word(block + at);
        at += 2;
        if (unit == 0)
            break;
        node.Key.push_back(unit);
    }
    node.Value = Align4(at);
    node.ValueBytes = text ? node.ValueLength * 2 : node.ValueLength;
    if (node.Value > node.End || node.ValueBytes > node.End - node.Value)
        return std::nullopt;
    node.Children = Align4(node.Value + node.ValueBytes);
    return node;
}

bool SameKey(const std::u16string& a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

namespace Outside::Resources {

bool IsWholeVersionBlock(const std::uint8_t* block, std::size_t size) {
    if (block == nullptr || size < 6)
        return false;
    const std::size_t length = Word(block);
    return length >= 6 && length <= size;
}

} // namespace Outside::Resources

extern "C" {

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    if (fileName == nullptr || file != nullptr || (flags & LOAD_LIBRARY_AS_DATAFILE) == 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = Outside::ToUtf8(std::u16string_view(fileName));
    return reinterpret_cast<HMODULE>(Outside::Resources::LoadDataModule(path));
}

BOOL FreeLibrary(HMODULE module) {
    if (!Outside::Resources::FreeDataModule(reinterpret_cast<std::uintptr_t>(module))) {
        errno = EINVAL;
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) {
    if (handle != nullptr)
        *handle = 0;
    const std::optional<std::string> block = VersionBlock(fileName);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (data == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    const std::optional<std::string> block = VersionBlock(fileName);
    if (!block)
        return FALSE;
    if (block->size() > size) {
        errno = ERANGE;
        return FALSE;
    }
    std::memcpy(data, block->data(), block->size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    const std::size_t limit = Word(bytes);
    std::optional<Node> node = ReadNode(bytes, limit, 0);
    std::u16string_view path(subBlock);
    while (node) {
        while (!path.empty() && path.front() == u'\\')
            path.remove_prefix(1);
        if (path.empty()) {
            if (node->ValueBytes == 0) {
                errno = ENOENT;
                return FALSE;
            }
            *buffer = const_cast<std::uint8_t*>(bytes + node->Value);
            *length = static_cast<UINT>(node->ValueLength);
            return TRUE;
        }
        const std::size_t slash = path.find(u'\\');
        const std::u16string_view key = path.substr(0, slash);
        path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash);
        std::optional<Node> found;
        for (std::size_t at = node->Children; at < node->End;) {
            std::optional<Node> child = ReadNode(bytes, node->End, at);
            if (!child)
                break;
            if (SameKey(child->Key, key)) {
                found = child;
                break;
            }
            at = Align4(child->End);
        }
        node = found;
    }
    errno = ENOENT;
    return FALSE;
}

} // extern "C"
