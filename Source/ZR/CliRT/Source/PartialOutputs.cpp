#include "PartialOutputs.h"

#include <Core/ReplaceFile.h>
#include <Platform/DefaultSignalHandlers.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace ZR::Cli {

namespace {

namespace fs = std::filesystem;

enum SlotState : int { Free, Filling, Active };

// The handler reads the slots as they stand: no lock, no allocation.
struct Slot {
    std::atomic<int> state{Free};
    PartialOutput::Kind kind = PartialOutput::Kind::File;
    char path[PATH_MAX] = {};
};

constexpr int SlotCount = 64;
Slot g_slots[SlotCount];

std::mutex g_lock;
int g_active = 0;

// Joins a path and a suffix into a buffer; false when it does not fit.
bool Join(char (&out)[PATH_MAX + 16], const char* path, const char* suffix) {
    const std::size_t a = std::strlen(path);
    const std::size_t b = std::strlen(suffix);
    if (a + b + 1 > sizeof out)
        return false;
    std::memcpy(out, path, a);
    std::memcpy(out + a, suffix, b + 1);
    return true;
}

// Unlinks what a folder holds, one level of sub-folders included: getdents64 and unlinkat
// are safe in a signal handler, where readdir is not.
void EmptyFolder(int folder) {
    alignas(8) char buffer[4096];
    ::lseek(folder, 0, SEEK_SET);
    while (true) {
        const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (::unlinkat(folder, name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
                const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) {
                    alignas(8) char nested[4096];
                    ssize_t count = 0;
                    while ((count = ::getdents64(inner, nested, sizeof nested)) > 0)
                        for (ssize_t i = 0; i < count;) {
                            const auto* child = reinterpret_cast<const struct dirent64*>(nested + i);
                            i += child->d_reclen;
                            ::unlinkat(inner, child->d_name, 0);
                        }
                    ::close(inner);
                }
                ::unlinkat(folder, name, AT_REMOVEDIR);
            }
        }
    }
}

void Remove(const Slot& slot) {
    if (slot.kind == PartialOutput::Kind::Folder) {
        const int folder = ::open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            // Twice: a writer on another thread may have made a file meanwhile.
            EmptyFolder(folder);
            EmptyFolder(folder);
            ::close(folder);
        }
        ::rmdir(slot.path);
        return;
    }
    ::unlink(slot.path);
    char journal[PATH_MAX + 16];
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (Join(journal, slot.path, suffix))
            ::unlink(journal);
}

extern "C" void OnInterrupt(int signal) {
    const int saved = errno;
    for (const Slot& slot : g_slots)
        if (slot.state.load() == Active)
            Remove(slot);
    // The action is the default again (SA_RESETHAND): raised once more, the signal ends the
    // process as soon as the handler returns.
    ::raise(signal);
    errno = saved;
}

// Interrupted, terminated, its terminal closed, or quit (a handler installed since, the
// scheduler's, is its owner's to restore).
Platform::DefaultSignalHandlers g_handlers({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, OnInterrupt);

} // namespace

PartialOutput::PartialOutput(const fs::path& path, Kind kind) : PartialOutput(kind) { Watch(path); }

PartialOutput::PartialOutput(Kind kind) {
    // A slot held in Filling is skipped by the handler until Watch makes it Active.
    for (int i = 0; i < SlotCount && m_slot < 0; ++i) {
        int expected = Free;
        if (g_slots[i].state.compare_exchange_strong(expected, Filling))
            m_slot = i;
    }
    if (m_slot < 0)
        return;
    g_slots[m_slot].kind = kind;
    const std::lock_guard lock(g_lock);
    if (g_active++ == 0)
        g_handlers.Install();
}

void PartialOutput::Watch(const fs::path& path) {
    if (m_slot < 0)
        return;
    Slot& slot = g_slots[m_slot];
    slot.state.store(Filling);
    if (path.empty())
        return;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const std::string text = (ec ? path : absolute).string();
    if (text.empty() || text.size() >= PATH_MAX)
        return;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.state.store(Active);
}

fs::path MakeWatchedFolder(const std::string& prefix, PartialOutput& partial) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + Core::RandomSuffix(12);
        partial.Watch(name);
        if (::mkdir(name.c_str(), 0700) == 0)
            return name;
        const int code = errno;
        // Another's folder of that name is not this run's to remove.
        partial.Watch({});
        errno = code;
        if (code != EEXIST)
            break;
    }
    return {};
}

PartialOutput::~PartialOutput() {
    if (m_slot < 0)
        return;
    g_slots[m_slot].state.store(Free);
    const std::lock_guard lock(g_lock);
    if (--g_active == 0)
        g_handlers.Uninstall();
}

} // namespace ZR::Cli
