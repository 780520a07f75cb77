#include "Modules.h"

#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/Internal/ResourceDirectory.h>
#include <Outside/Resources/Resources.h>

#include <cairo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

using Outside::Resources::ModuleInfo;
using Outside::Resources::ResourceDirectory;
using Outside::Resources::ResourceEntry;
using Outside::Resources::ResourceKey;

namespace {

// The directory of a module; empty when the module is unknown or has no valid resources.
std::optional<ResourceDirectory> DirectoryOf(HMODULE module) {
    const std::optional<ModuleInfo> info = Outside::Resources::FindModule(reinterpret_cast<std::uintptr_t>(module));
    if (!info || info->Resources == nullptr) {
        errno = info ? ENOENT : EINVAL;
        return std::nullopt;
    }
    try {
        return ResourceDirectory(info->Resources, info->ResourcesSize);
    } catch (const std::exception&) {
        errno = EILSEQ;
        return std::nullopt;
    }
}

std::optional<std::pair<const std::uint8_t*, std::uint32_t>> FindData(HMODULE module, const ResourceKey& name,
                                                                      const ResourceKey& type) {
    const std::optional<ResourceDirectory> directory = DirectoryOf(module);
    if (!directory)
        return std::nullopt;
    const ResourceEntry* entry = directory->Find(name, type);
    if (entry == nullptr) {
        errno = ENOENT;
        return std::nullopt;
    }
    return std::make_pair(entry->Data, entry->Size);
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

HGDIOBJ ObjectFromImage(const std::uint8_t* data, std::size_t size, UINT kind, bool icon) {
    void* surface = ZRGdi_DecodeImage(data, size, kind, nullptr, 0);
    if (surface == nullptr) {
        errno = EILSEQ;
        return nullptr;
    }
    HGDIOBJ object = ZRGdi_CreateBitmapFromSurface(surface, icon ? TRUE : FALSE);
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
    return object;
}

// The image of an icon group closest to the standard 32 x 32, of the most colours among equals.
std::optional<std::uint16_t> ChooseIconImage(const std::uint8_t* group, std::uint32_t size, int wanted = 32) {
    if (size < 6 || U16(group) != 0 || U16(group + 2) != 1)
        return std::nullopt;
    const std::uint32_t count = U16(group + 4);
    if (count == 0 || (size - 6) / 14 < count)
        return std::nullopt;
    std::optional<std::uint16_t> best;
    int bestDistance = 0, bestBits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = group + 6 + 14 * i;
        const int width = entry[0] == 0 ? 256 : entry[0], height = entry[1] == 0 ? 256 : entry[1];
        const int distance = std::abs(width - wanted) + std::abs(height - wanted);
        const int bits = U16(entry + 6);
        if (!best || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = U16(entry + 12);
            bestDistance = distance;
            bestBits = bits;
        }
    }
    return best;
}

std::mutex g_iconLock;
std::map<std::pair<std::uintptr_t, std::pair<std::uint16_t, std::u16string>>, HICON> g_icons;
// Icons of a chosen size, by module, name and size.
std::map<std::pair<std::pair<std::uintptr_t, int>, std::pair<std::uint16_t, std::u16string>>, HICON> g_sizedIcons;

} // namespace

extern "C" {

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    const std::optional<ModuleInfo> module =
        moduleName == nullptr ? Outside::Resources::FindModule(0)
                              : Outside::Resources::FindModuleNamed(Outside::ToUtf8(std::u16string_view(moduleName)));
    if (!module) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(module->Base);
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
    if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        errno = EINVAL;
        return 0;
    }
    const std::optional<ModuleInfo> module = Outside::Resources::FindModuleOf(address);
    if (!module) {
        errno = EINVAL;
        return 0;
    }
    const std::uintptr_t page = 4096;
    *buffer = MEMORY_BASIC_INFORMATION{};
    buffer->BaseAddress = reinterpret_cast<LPVOID>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    buffer->AllocationBase = reinterpret_cast<LPVOID>(module->Base);
    buffer->RegionSize = page;
    buffer->State = 0x1000;   // MEM_COMMIT
    buffer->Type = 0x1000000; // MEM_IMAGE
    return sizeof(MEMORY_BASIC_INFORMATION);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (name == nullptr || type == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::optional<ResourceDirectory> directory = DirectoryOf(module);
    if (!directory)
        return nullptr;
    const ResourceEntry* entry = directory->Find(ResourceKey::FromArgument(name), ResourceKey::FromArgument(type));
    if (entry == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<std::uint8_t*>(entry->Record));
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const std::optional<ResourceDirectory> directory = DirectoryOf(module);
    const ResourceEntry* entry = directory ? directory->FromRecord(resource) : nullptr;
    if (entry == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return entry->Size;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const std::optional<ResourceDirectory> directory = DirectoryOf(module);
    const ResourceEntry* entry = directory ? directory->FromRecord(resource) : nullptr;
    if (entry == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return const_cast<std::uint8_t*>(entry->Data);
}

LPVOID LockResource(HGLOBAL resource) { return resource; }

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax < 0) {
        errno = EINVAL;
        return 0;
    }
    ResourceKey block;
    block.Id = static_cast<std::uint16_t>(((id & 0xFFFF) >> 4) + 1);
    ResourceKey type;
    type.Id = 6;
    const auto data = FindData(instance, block, type);
    const char16_t* text = nullptr;
    std::size_t length = 0;
    if (!data || !Outside::Resources::StringOfBlock(data->first, data->second, id & 15, text, length) || length == 0) {
        if (bufferMax > 0)
            buffer[0] = 0;
        errno = ENOENT;
        return 0;
    }
    if (bufferMax == 0) {
        std::memcpy(buffer, &text, sizeof text); // the buffer is a pointer's place
        return static_cast<int>(length);
    }
    const std::size_t copied = std::min<std::size_t>(length, static_cast<std::size_t>(bufferMax) - 1);
    std::memcpy(buffer, text, copied * sizeof(char16_t));
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const auto data = FindData(instance, ResourceKey::FromArgument(name), ResourceKey::FromArgument(RT_BITMAP));
    if (!data)
        return nullptr;
    return static_cast<HBITMAP>(ObjectFromImage(data->first, data->second, ZRGDI_IMAGE_DIB, false));
}

HICON ZRResources_LoadIcon(HINSTANCE instance, LPCWSTR name) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::optional<ModuleInfo> module = Outside::Resources::FindModule(reinterpret_cast<std::uintptr_t>(instance));
    if (!module) {
        errno = EINVAL;
        return nullptr;
    }
    const ResourceKey key = ResourceKey::FromArgument(name);
    std::lock_guard lock(g_iconLock);
    const auto cacheKey = std::make_pair(module->Base, std::make_pair(key.Id, key.Text));
    if (const auto found = g_icons.find(cacheKey); found != g_icons.end())
        return found->second;
    const auto group = FindData(instance, key, ResourceKey::FromArgument(RT_GROUP_ICON));
    if (!group)
        return nullptr;
    const std::optional<std::uint16_t> image = ChooseIconImage(group->first, group->second);
    if (!image) {
        errno = EILSEQ;
        return nullptr;
    }
    const auto data =
        FindData(instance, ResourceKey::FromArgument(MAKEINTRESOURCEW(*image)), ResourceKey::FromArgument(RT_ICON));
    if (!data)
        return nullptr;
    const auto icon = static_cast<HICON>(ObjectFromImage(data->first, data->second, ZRGDI_IMAGE_ICON_IMAGE, true));
    if (icon != nullptr)
        g_icons.emplace(cacheKey, icon);
    return icon;
}

HICON ZRResources_LoadIconOfSize(HINSTANCE instance, LPCWSTR name, int size) {
    if (name == nullptr || size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::optional<ModuleInfo> module = Outside::Resources::FindModule(reinterpret_cast<std::uintptr_t>(instance));
    if (!module) {
        errno = EINVAL;
        return nullptr;
    }
    const ResourceKey key = ResourceKey::FromArgument(name);
    std::lock_guard lock(g_iconLock);
    const auto cacheKey = std::make_pair(std::make_pair(module->Base, size), std::make_pair(key.Id, key.Text));
    if (const auto found = g_sizedIcons.find(cacheKey); found != g_sizedIcons.end())
        return found->second;
    const auto group = FindData(instance, key, ResourceKey::FromArgument(RT_GROUP_ICON));
    if (!group)
        return nullptr;
    const std::optional<std::uint16_t> image = ChooseIconImage(group->first, group->second, size);
    if (!image) {
        errno = EILSEQ;
        return nullptr;
    }
    const auto data =
        FindData(instance, ResourceKey::FromArgument(MAKEINTRESOURCEW(*image)), ResourceKey::FromArgument(RT_ICON));
    if (!data)
        return nullptr;
    const auto icon = static_cast<HICON>(ObjectFromImage(data->first, data->second, ZRGDI_IMAGE_ICON_IMAGE, true));
    if (icon != nullptr)
        g_sizedIcons.emplace(cacheKey, icon);
    return icon;
}

} // extern "C"
