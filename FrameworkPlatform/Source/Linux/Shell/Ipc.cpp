/*
 * Carries messages between processes of one user over Unix stream sockets and provides a lock for
 * running a single instance. Socket and lock files live in a private runtime folder whose owner
 * and mode are checked each time its path is asked for. A sender opens one connection per message,
 * and closing it marks the end. A receiver accepts connections on a listening socket that server
 * and listener objects share, and drops what comes from other users, is too long or is empty. The
 * instance lock must be taken before CreateIpcServer, which removes an existing socket file.
 */
#include <Platform/Ipc.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform::Windows::Process::Ipc {

namespace fs = std::filesystem;

namespace {

// The caller passes its own function name and line, because taken here they would name this
// helper.
[[noreturn]] void Fail(const char* function, std::int32_t line, const std::string& message) {
    Logger::Fatal(function, __FILE__, line, message);
}

// A folder made here or found: a real folder, ours, with no access for anyone else.
void CheckPrivateFolder(const fs::path& folder) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link fails the folder test even if it points to a
    // proper folder.
    if (::lstat(folder.c_str(), &info) != 0)
        throw std::runtime_error("Cannot read the runtime folder " + folder.string() + ": " + std::strerror(errno));
    // The mask 077 covers the rights of group and others. Mode 0750 leaves 050 and is refused;
    // 0700 leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw std::runtime_error("The runtime folder " + folder.string() +
                                 " is not a folder of this user alone (mode 0700)");
}

// An existing folder is accepted at first, but the check afterwards runs in both cases, so one
// made by someone else is still refused.
fs::path MakePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the runtime folder " + folder.string() + ": " + std::strerror(errno));
    CheckPrivateFolder(folder);
    return folder;
}

// Owns the descriptor and closes it when the last IPCImpl sharing it is gone. Copying is ruled
// out, since two owners would close the same number twice.
class ListeningSocket {
public:
    explicit ListeningSocket(int fd) noexcept : m_fd(fd) {}
    ~ListeningSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

sockaddr_un MakeAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The equal case is refused too, because the terminating zero needs a byte. With the 108 bytes
    // of Linux the longest path is 107.
    if (text.size() >= sizeof(address.sun_path))
        throw std::runtime_error("The channel path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // With MSG_NOSIGNAL a peer that has gone away causes an EPIPE error here instead of a
        // SIGPIPE, which would by default end the process.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(__func__, __LINE__, Core::StringFormat("WriteFile to pipe failed. GLE=%d", errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

// Prefers the session's runtime folder and falls back to the temporary one, where the user id in
// the name keeps users apart. A relative XDG_RUNTIME_DIR is ignored, as it would depend on the
// working directory.
fs::path GetRuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::error_code ec;
        if (fs::is_directory(runtime, ec))
            return MakePrivateFolder(fs::path(runtime) / "arborist");
    }
    return MakePrivateFolder(fs::temp_directory_path() / ("arborist-" + std::to_string(::geteuid())));
}

fs::path GetChannelPath(const std::string& channelName) {
    // The name becomes a single path component, so anything that could lead out of the runtime
    // folder is refused.
    if (channelName.empty() || channelName.find('/') != std::string::npos || channelName == "." || channelName == "..")
        throw std::runtime_error("Invalid channel name: " + channelName);
    return GetRuntimeFolder() / channelName;
}

InstanceLock::InstanceLock(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        throw std::runtime_error("Invalid instance lock name: " + name);
    // The suffix lets a lock and a channel use the same name. It also turns "." and ".." into
    // ordinary file names, so they need no test here.
    m_path = GetRuntimeFolder() / (name + ".lock");
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC matters because a
    // program started from here would otherwise inherit the descriptor and keep the lock after
    // this process ends.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("Cannot open the instance lock " + m_path.string() + ": " + std::strerror(errno));
    // Does not wait. A lock held elsewhere is an expected outcome, reported through m_error, so
    // the caller must check that after construction; other failures throw.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_error = ErrorAlreadyExists;
            return;
        }
        throw std::runtime_error("Cannot take the instance lock " + m_path.string() + ": " + std::strerror(error));
    }
    m_fd = fd;
}

// Closing the descriptor gives up the lock. The file itself stays and is opened again by the next
// instance.
InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace impl {

// One end of a channel. With a listening socket it can receive; with a null one it is a sender,
// and Receive returns an empty array at once.
class IPCImpl final : public Core::impl::ObjectImpl<Interfaces::IIpc> {
public:
    IPCImpl(fs::path path, std::shared_ptr<ListeningSocket> listening)
        : m_path(std::move(path)), m_listening(std::move(listening)) {}

    bool Send(const void* data, std::uint64_t size, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(static_cast<const char*>(data));
            if (size == 0)
                throw std::runtime_error("Size must be > 0");
            SendMessage(static_cast<const char*>(data), static_cast<std::size_t>(size));
            return true;
        });
    }

    bool Receive(Data::Interfaces::IArray** message, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(message);
            // The smart pointer holds the array until Detach, so it is released if receiving
            // throws.
            Core::Ptr<Data::Interfaces::IArray> array;
            if (!Data_CreateArray(array.GetAddressOf()) || !array)
                throw std::runtime_error("Cannot create the message array");
            if (m_listening) {
                const std::vector<char> bytes = ReceiveMessage();
                if (!bytes.empty())
                    array->Assign(bytes.data(), 1, bytes.size());
            }
            *message = array.Detach();
            return true;
        });
    }

    const std::shared_ptr<ListeningSocket>& GetListening() const noexcept { return m_listening; }
    const fs::path& GetPath() const noexcept { return m_path; }

private:
    // Private, so that instances end through their reference count and not by a direct delete or
    // on the stack.
    ~IPCImpl() override = default;

    void SendMessage(const char* data, std::size_t size) {
        const sockaddr_un address = MakeAddress(m_path);
        // Set once for all attempts. The steady clock keeps the limit at 20 seconds even if the
        // system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Each attempt uses a new socket, which is closed again on every path.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                Fail(__func__, __LINE__, Core::StringFormat("Could not open pipe. GLE=%d", errno));
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                std::vector<char> bytes(data, data + size);
                // A zero byte follows the text, so "Stop" travels as 5 bytes. The receiver does
                // not strip it, and it counts towards MaxMessageSize.
                bytes.push_back('\0');
                try {
                    WriteAll(fd, bytes.data(), bytes.size());
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                ::close(fd);
                return;
            }
            const int gle = errno;
            ::close(fd);
            // Only EAGAIN leads to another try. A missing socket file or one without a listener
            // fails at once instead of waiting out the deadline.
            if (gle != EAGAIN)
                Fail(__func__, __LINE__, Core::StringFormat("Could not open pipe. GLE=%d", gle));
            // The listener's backlog is full: it is busy with other clients.
            if (std::chrono::steady_clock::now() >= deadline)
                Fail(__func__, __LINE__, "Could not open pipe: 20 second wait timed out.");
            // Nothing sets this event, so the wait only serves as a pause between attempts.
            Platform::Threading::AlertableEvent never;
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1000, true, false);
        }
    }

    // Accepts connections until one of our own user delivers a message that fits.
    std::vector<char> ReceiveMessage() {
        for (;;) {
            const int client = ::accept4(m_listening->Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // A signal or a client that left before being accepted is no fault of the
                // listening socket, so accepting goes on.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                Fail(__func__, __LINE__, Core::StringFormat("Accepting on the pipe failed. GLE=%d", errno));
            }
            ucred peer{};
            socklen_t length = sizeof(peer);
            // The kernel supplies these credentials, so the client can't choose them. The check
            // comes before any byte of the message is read.
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
                ::close(client);
                Logger::Log(Logger::LevelWarn, __func__, __FILE__, __LINE__,
                            Core::StringFormat("IPC message refused from user %d", static_cast<int>(peer.uid)).c_str());
                continue;
            }
            std::vector<char> bytes;
            bytes.reserve(MaxMessageSize);
            std::size_t total = 0;
            char chunk[4096];
            for (;;) {
                const ssize_t got = ::read(client, chunk, sizeof(chunk));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                // Counting and reading go on past the limit while storing stops. Memory use stays
                // bounded, yet the sender can finish writing instead of failing on a closed
                // connection. A message of exactly MaxMessageSize still fits.
                total += static_cast<std::size_t>(got);
                if (total <= MaxMessageSize)
                    bytes.insert(bytes.end(), chunk, chunk + got);
            }
            ::close(client);
            if (total > MaxMessageSize) {
                Logger::Log(Logger::LevelWarn, __func__, __FILE__, __LINE__,
                            Core::StringFormat("IPC message of %d bytes dropped (limit %d)", static_cast<int>(total),
                                               static_cast<int>(MaxMessageSize))
                                .c_str());
                continue;
            }
            // Stop is obeyed only when it comes from this very process; other processes of the
            // same user can send everything else.
            if (IsStop(bytes) && peer.pid != ::getpid()) {
                Logger::Log(Logger::LevelWarn, __func__, __FILE__, __LINE__,
                            Core::StringFormat("IPC Stop refused from process %d", static_cast<int>(peer.pid)).c_str());
                continue;
            }
            // A connection closed without data is no message, so the result of this method is
            // never empty.
            if (bytes.empty())
                continue;
            return bytes;
        }
    }

    // Compares the text up to the first zero byte, so "Stop" matches with or without its
    // terminator, while "stop" or "Stopped" does not. strnlen keeps the search inside the buffer
    // when no zero byte is there.
    static bool IsStop(const std::vector<char>& bytes) {
        const std::string text(bytes.data(), ::strnlen(bytes.data(), bytes.size()));
        return text == "Stop";
    }

    fs::path m_path;
    std::shared_ptr<ListeningSocket> m_listening;
};

} // namespace impl

// No connection is made here; a missing server shows up only in Send.
Core::Ptr<Interfaces::IIpc> CreateIpc(const std::string& channelName) {
    return Core::Ptr<Interfaces::IIpc>::Adopt(new impl::IPCImpl(GetChannelPath(channelName), nullptr));
}

Core::Ptr<Interfaces::IIpc> CreateIpcServer(const std::string& channelName) {
    const fs::path path = GetChannelPath(channelName);
    // Built before the socket, so a path that is too long throws before anything is created or
    // removed.
    const sockaddr_un address = MakeAddress(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail(__func__, __LINE__, std::string("Failed to create named pipe handle ") + std::strerror(errno));
    // Takes over the descriptor at once, so an exception below closes it.
    auto listening = std::make_shared<ListeningSocket>(fd);
    // Only the holder of the instance lock gets here, so an existing file is stale.
    ::unlink(path.c_str());
    // bind creates the file, chmod narrows its mode, and only then does listen allow connections,
    // so no client gets in under the wider mode.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0)
        Fail(__func__, __LINE__, std::string("Failed to create named pipe handle ") + std::strerror(errno));
    return Core::Ptr<Interfaces::IIpc>::Adopt(new impl::IPCImpl(path, std::move(listening)));
}

// Gives a second receiving object on the same socket, which stays open until both are released. A
// null server fails the cast and so ends in the same exception as a sender.
Core::Ptr<Interfaces::IIpc> CreateIpcListener(Interfaces::IIpc* server) {
    auto* owner = dynamic_cast<impl::IPCImpl*>(server);
    if (owner == nullptr || !owner->GetListening())
        throw std::runtime_error("The channel has no listening socket");
    return Core::Ptr<Interfaces::IIpc>::Adopt(new impl::IPCImpl(owner->GetPath(), owner->GetListening()));
}

void IpcChannel::Send(const std::string& text) const {
    // An empty text is refused by IPCImpl::Send, which needs a size above zero.
    Core::CallChecked([&](Core::IErrorCode** error) { return m_ipc->Send(text.data(), text.size(), error); });
}

std::string IpcChannel::Receive() const {
    Core::Ptr<Data::Interfaces::IArray> message;
    Core::CallChecked([&](Core::IErrorCode** error) { return m_ipc->Receive(message.GetAddressOf(), error); });
    return std::string(static_cast<const char*>(message->GetData()), static_cast<std::size_t>(message->GetSize()));
}

} // namespace Platform::Windows::Process::Ipc
