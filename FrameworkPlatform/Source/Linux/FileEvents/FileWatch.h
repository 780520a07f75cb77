#pragma once

#include <Platform/RichError.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Platform::Windows::IO::impl {

// State of one running watch, shared by the owner and the reader thread.
class FileWatch {
public:
    using EventHandler = std::function<void(int event, const std::string& path)>;
    using ErrorHandler = std::function<void(const RichError& error)>;
    using StoppedHandler = std::function<void(const std::string& path)>;

    FileWatch(std::string root, int notifyFilter, EventHandler onEvent, ErrorHandler onError,
              StoppedHandler onStopped);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Opens inotify and watches the existing tree; throws the system error text.
    void Open();
    // The reader thread's body: returns after the stopped handler ran.
    void Run();
    // Wakes the reader thread so that it ends.
    void RequestStop() noexcept;

private:
    struct PendingMove {
        std::uint32_t Cookie;
        std::string Path;
        bool IsDirectory;
    };

    bool Wants(int event, bool isDirectory, std::uint32_t mask) const;
    void Report(int event, const std::string& path, bool isDirectory, std::uint32_t mask);
    // Watches the folder and every folder below it; reports what it finds when asked,
    // which closes the gap between a folder's creation and its watch.
    void AddTree(const std::string& path, bool reportContents);
    void ForgetTree(const std::string& path);
    void RenameTree(const std::string& from, const std::string& to);
    void FlushPendingMove();
    // False when the watch has ended.
    bool HandleBuffer(const char* data, std::size_t length);

    std::string m_root;
    int m_filter;
    std::uint32_t m_mask = 0;
    EventHandler m_onEvent;
    ErrorHandler m_onError;
    StoppedHandler m_onStopped;
    int m_inotify = -1;
    int m_wake = -1;
    int m_rootWatch = -1;
    std::map<int, std::string> m_folders;
    std::optional<PendingMove> m_pendingMove;
};

std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace Platform::Windows::IO::impl
