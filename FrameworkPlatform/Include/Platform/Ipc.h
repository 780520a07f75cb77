#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IIpc.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Platform::Windows::Process::Ipc {

// Longest message a receiver takes, its NUL included; longer ones are dropped.
inline constexpr std::size_t MaxMessageSize = 10240;
// The error numbers the guard and the channel report.
inline constexpr std::int32_t ErrorAlreadyExists = 183;
inline constexpr std::int32_t ErrorPipeBusy = 231;

// The per-user folder of locks and sockets: "$XDG_RUNTIME_DIR/arborist", else "arborist-<uid>" in
// the temporary folder; created with mode 0700. Raises std::runtime_error when the folder is not a
// real folder owned by this user alone.
std::filesystem::path GetRuntimeFolder();

// The channel's socket path for a channel name ("Brambor<TIER> IPC").
std::filesystem::path GetChannelPath(const std::string& channelName);

// The single-instance lock "<folder>/<name>.lock", held while the object lives.
class InstanceLock {
public:
    // Takes the lock without waiting. IsFirst() is false when another process holds it
    // (GetError() is then ErrorAlreadyExists); other failures raise std::runtime_error.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool IsFirst() const noexcept { return m_fd >= 0; }
    std::int32_t GetError() const noexcept { return m_error; }
    const std::filesystem::path& GetPath() const noexcept { return m_path; }

private:
    int m_fd = -1;
    std::int32_t m_error = 0;
    std::filesystem::path m_path;
};

// A channel that only sends (a second instance's).
Core::Ptr<Interfaces::IIpc> CreateIpc(const std::string& channelName);
// A channel that also owns the listening socket; made only by the holder of the instance lock
// (a stale socket file is replaced). Its Receive accepts too.
Core::Ptr<Interfaces::IIpc> CreateIpcServer(const std::string& channelName);
// A second channel over a server's listening socket, for the listener thread.
Core::Ptr<Interfaces::IIpc> CreateIpcListener(Interfaces::IIpc* server);

// Value wrapper: errors become std::runtime_error with the error's text.
class IpcChannel {
public:
    explicit IpcChannel(Core::Ptr<Interfaces::IIpc> ipc) noexcept : m_ipc(std::move(ipc)) {}

    const Core::Ptr<Interfaces::IIpc>& GetInterface() const noexcept { return m_ipc; }
    // Sends the text's bytes; the channel adds the NUL.
    void Send(const std::string& text) const;
    // The next message's bytes as text, its NUL included.
    std::string Receive() const;

private:
    Core::Ptr<Interfaces::IIpc> m_ipc;
};

} // namespace Platform::Windows::Process::Ipc
