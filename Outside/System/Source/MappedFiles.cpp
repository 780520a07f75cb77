/*
 * Counts mapped views per device and inode in one mutex-guarded map, where an entry exists only
 * while its count is above zero.
 */
#include <Outside/System/MappedFiles.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

struct MappedFiles {
    std::mutex Mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> Counts;
};

MappedFiles& Registry() {
    // Never destroyed: views may still be closed while the process ends.
    static MappedFiles* registry = new MappedFiles();
    return *registry;
}

} // namespace

extern "C" {

int ZRSystem_AddMappedFile(uint64_t device, uint64_t inode) {
    MappedFiles& registry = Registry();
    try {
        std::lock_guard lock(registry.Mutex);
        // A new key starts at zero, so the first view makes it 1; if allocating it throws, nothing
        // was counted.
        ++registry.Counts[{device, inode}];
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

void ZRSystem_RemoveMappedFile(uint64_t device, uint64_t inode) {
    MappedFiles& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    const auto found = registry.Counts.find({device, inode});
    // With two views the count goes 2, 1, 0 and is then erased; an unknown file is ignored, so no
    // count wraps below zero.
    if (found != registry.Counts.end() && --found->second == 0)
        registry.Counts.erase(found);
}

int ZRSystem_IsFileMapped(uint64_t device, uint64_t inode) {
    MappedFiles& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    // Presence is enough, since removal erases an entry at zero.
    return registry.Counts.count({device, inode}) != 0 ? 1 : 0;
}

} // extern "C"
