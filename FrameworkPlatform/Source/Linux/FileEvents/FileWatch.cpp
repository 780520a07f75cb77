#include "FileWatch.h"

#include <Platform/FileEvents.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Platform::Windows::IO::impl {

namespace {

using Platform::IO::Event;

// How long a rename's old name waits for its new name before it counts as a removal.
constexpr int MoveWaitMilliseconds = 20;

constexpr int NameFilters = Platform::IO::NotifyChangeFileName | Platform::IO::NotifyChangeDirName;

std::uint32_t MaskOf(int filter) {
    // Folder changes are always followed: new folders must be watched whatever the filter.
    std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR |
                         IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    if ((filter & (Platform::IO::NotifyChangeSize | Platform::IO::NotifyChangeLastWrite)) != 0)
        mask |= IN_MODIFY;
    if ((filter & (Platform::IO::NotifyChangeAttributes | Platform::IO::NotifyChangeSecurity |
                   Platform::IO::NotifyChangeCreation)) != 0)
        mask |= IN_ATTRIB;
    if ((filter & Platform::IO::NotifyChangeLastAccess) != 0)
        mask |= IN_ACCESS;
    return mask;
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Calls visit(path, isDirectory) for each entry of the folder but "." and "..", links not
// followed; an unreadable folder or entry is passed over.
template <class Visit>
void ForEachEntry(const std::string& folder, Visit&& visit) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string child = JoinPath(folder, entry->d_name);
        struct stat info {};
        if (::lstat(child.c_str(), &info) == 0)
            visit(child, S_ISDIR(info.st_mode));
    }
}

} // namespace

FileWatch::FileWatch(std::string root, int notifyFilter, EventHandler onEvent, ErrorHandler onError,
                     StoppedHandler onStopped)
    : m_root(std::move(root)),
      m_filter(notifyFilter),
      m_mask(MaskOf(notifyFilter)),
      m_onEvent(std::move(onEvent)),
      m_onError(std::move(onError)),
      m_onStopped(std::move(onStopped)) {}

FileWatch::~FileWatch() {
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

void FileWatch::Open() {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        throw std::runtime_error(RichError(RichError::KindWin32, errno).GetMessage());
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0)
        throw std::runtime_error(RichError(RichError::KindWin32, errno).GetMessage());
    // The watched folder itself may be given through a symbolic link; folders below it are not followed.
    m_rootWatch = ::inotify_add_watch(m_inotify, m_root.c_str(), m_mask & ~static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    if (m_rootWatch < 0)
        throw std::runtime_error(RichError(RichError::KindWin32, errno).GetMessage());
    m_folders[m_rootWatch] = m_root;
    // The folders that exist now are watched without being reported.
    std::vector<std::string> pending{m_root};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        ForEachEntry(folder, [&](const std::string& child, bool isDirectory) {
            if (!isDirectory)
                return;
            const int watch = ::inotify_add_watch(m_inotify, child.c_str(), m_mask);
            if (watch >= 0) {
                m_folders[watch] = child;
                pending.push_back(child);
            }
        });
    }
}

void FileWatch::RequestStop() noexcept {
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

bool FileWatch::Wants(int event, bool isDirectory, std::uint32_t mask) const {
    if (event == static_cast<int>(Event::Modified)) {
        if ((mask & IN_MODIFY) != 0)
            return (m_filter & (Platform::IO::NotifyChangeSize | Platform::IO::NotifyChangeLastWrite)) != 0;
        if ((mask & IN_ATTRIB) != 0)
            return (m_filter & (Platform::IO::NotifyChangeAttributes | Platform::IO::NotifyChangeSecurity |
                                Platform::IO::NotifyChangeCreation)) != 0;
        return (m_filter & Platform::IO::NotifyChangeLastAccess) != 0;
    }
    return (m_filter & (isDirectory ? Platform::IO::NotifyChangeDirName : Platform::IO::NotifyChangeFileName)) != 0;
}

void FileWatch::Report(int event, const std::string& path, bool isDirectory, std::uint32_t mask) {
    if (Wants(event, isDirectory, mask) && m_onEvent)
        m_onEvent(event, path);
}

void FileWatch::AddTree(const std::string& path, bool reportContents) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int watch = ::inotify_add_watch(m_inotify, folder.c_str(), m_mask);
        if (watch < 0) {
            // Gone again already, or not a folder after all: nothing to watch.
            if (errno != ENOENT && errno != ENOTDIR && m_onError)
                m_onError(RichError(RichError::KindWin32, errno));
            continue;
        }
        m_folders[watch] = folder;
        ForEachEntry(folder, [&](const std::string& child, bool isDirectory) {
            if (reportContents)
                Report(static_cast<int>(Event::Added), child, isDirectory, IN_CREATE);
            if (isDirectory)
                pending.push_back(child);
        });
    }
}

void FileWatch::ForgetTree(const std::string& path) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (StartsWithFolder(it->second, path)) {
            ::inotify_rm_watch(m_inotify, it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

void FileWatch::RenameTree(const std::string& from, const std::string& to) {
    for (auto& [watch, folder] : m_folders)
        if (StartsWithFolder(folder, from))
            folder = to + folder.substr(from.size());
}

void FileWatch::FlushPendingMove() {
    if (!m_pendingMove)
        return;
    const PendingMove move = std::move(*m_pendingMove);
    m_pendingMove.reset();
    // Moved out of the tree: for the owner it is gone.
    if (move.IsDirectory)
        ForgetTree(move.Path);
    Report(static_cast<int>(Event::Removed), move.Path, move.IsDirectory, IN_DELETE);
}

bool FileWatch::HandleBuffer(const char* data, std::size_t length) {
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= length) {
        inotify_event header;
        std::memcpy(&header, data + offset, sizeof header);
        const char* namePointer = data + offset + sizeof(inotify_event);
        offset += sizeof(inotify_event) + header.len;
        const std::string name(namePointer, ::strnlen(namePointer, header.len));

        if ((header.mask & IN_Q_OVERFLOW) != 0) {
            FlushPendingMove();
            // Events were lost: the owner rescans.
            if (m_onError)
                m_onError(RichError(RichError::KindWin32, Platform::IO::NotifyEnumDir));
            continue;
        }
        auto folder = m_folders.find(header.wd);
        if ((header.mask & IN_IGNORED) != 0) {
            if (header.wd == m_rootWatch)
                return false;
            if (folder != m_folders.end())
                m_folders.erase(folder);
            continue;
        }
        if (folder == m_folders.end())
            continue;
        if ((header.mask & IN_DELETE_SELF) != 0) {
            if (header.wd == m_rootWatch)
                return false;
            continue;
        }
        if (name.empty())
            continue; // a change of the folder itself is reported by its parent
        const std::string path = JoinPath(folder->second, name);
        const bool isDirectory = (header.mask & IN_ISDIR) != 0;

        if (m_pendingMove && !((header.mask & IN_MOVED_TO) != 0 && header.cookie == m_pendingMove->Cookie))
            FlushPendingMove();

        if ((header.mask & IN_CREATE) != 0) {
            Report(static_cast<int>(Event::Added), path, isDirectory, header.mask);
            if (isDirectory)
                AddTree(path, true);
        } else if ((header.mask & IN_DELETE) != 0) {
            Report(static_cast<int>(Event::Removed), path, isDirectory, header.mask);
        } else if ((header.mask & IN_MOVED_FROM) != 0) {
            m_pendingMove = PendingMove{header.cookie, path, isDirectory};
        } else if ((header.mask & IN_MOVED_TO) != 0) {
            if (m_pendingMove) {
                const PendingMove move = std::move(*m_pendingMove);
                m_pendingMove.reset();
                if (isDirectory)
                    RenameTree(move.Path, path);
                Report(static_cast<int>(Event::OldName), move.Path, isDirectory, header.mask);
                Report(static_cast<int>(Event::NewName), path, isDirectory, header.mask);
            } else {
                Report(static_cast<int>(Event::Added), path, isDirectory, IN_CREATE);
                if (isDirectory)
                    AddTree(path, true);
            }
        } else if ((header.mask & (IN_MODIFY | IN_ATTRIB | IN_ACCESS)) != 0) {
            Report(static_cast<int>(Event::Modified), path, isDirectory, header.mask);
        }
    }
    return true;
}

void FileWatch::Run() {
    alignas(inotify_event) char buffer[65536];
    while (true) {
        pollfd descriptors[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, m_pendingMove ? MoveWaitMilliseconds : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            if (m_onError)
                m_onError(RichError(RichError::KindWin32, errno));
            return;
        }
        if ((descriptors[1].revents & POLLIN) != 0)
            break;
        if (ready == 0) {
            FlushPendingMove();
            continue;
        }
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (m_onError)
                m_onError(RichError(RichError::KindWin32, errno));
            return;
        }
        if (!HandleBuffer(buffer, static_cast<std::size_t>(length)))
            break;
    }
    FlushPendingMove();
    if (m_onStopped)
        m_onStopped(m_root);
}

} // namespace Platform::Windows::IO::impl
