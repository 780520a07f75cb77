/*
 * Exercises a message channel between processes, the lock that admits one instance, and the
 * private folder that holds both. The receiving side is mostly a child process, Peer, whose
 * printed lines the tests compare, while further short-lived children send. The fixture points
 * XDG_RUNTIME_DIR at a temporary folder and the children inherit it, which is how both sides find
 * the same socket. A test must read "ready" before sending, because the child prints it only after
 * binding. Other tests hold the channel in their own process to check refusals, the folder's rules
 * and inherited descriptors.
 */
#include <Core/ErrorCode.h>
#include <Platform/Ipc.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn, so that the child sees the runtime folder chosen by the fixture.
extern char** environ;

namespace {

using namespace Platform::Windows::Process::Ipc;
namespace fs = std::filesystem;

const char* const LockName = "Kq7mZt2RbW9xLp4NvC8sHd3JfG6yTaTEST";
const char* const Channel = "BramborTEST IPC";

// A child process whose standard output the test reads line by line.
class Peer {
public:
    // Starts the program named by the first argument, which must be a path because posix_spawn
    // does not search PATH.
    explicit Peer(const std::vector<std::string>& arguments) {
        int fds[2];
        // Both pipe ends close on exec. The child keeps only the copy that adddup2 makes as its
        // standard output, so the pipe reports its end once the child is gone.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // Holds pointers into the caller's strings, which is enough because they are needed only
        // during the spawn. The list must end with a null pointer.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn " + arguments[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Peer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            // Collects the killed child, so that no zombie process stays behind.
            Wait();
        }
        ::close(m_out);
    }
    pid_t Pid() const { return m_pid; }
    // The next line, or "<timeout>" after ten seconds, "<eof>" when the child closed its output.
    std::string ReadLine() {
        // One deadline covers the whole call, so a child that keeps sending pieces without a line
        // end cannot extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                // A single read may bring several lines. What follows the first one stays in the
                // buffer for the next call.
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupted wait goes back to the top, where the deadline decides
            // whether to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(m_out, chunk, sizeof(chunk));
            if (got <= 0)
                return "<eof>";
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Forgetting the id keeps the destructor from signalling a process that has already been
        // collected, whose number may belong to another one by then.
        m_pid = -1;
        // A child ended by a signal has no exit status and gives -1, which is what the tests
        // expect after SIGTERM.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

class IpcChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Logger::InstallLogFrontEnd();
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    fs::path Folder() const { return m_runtime.Path() / "arborist"; }

    static ZrTesting::CommandResult Send(const std::string& text) {
        return ZrTesting::RunCommand({ZR_IPC_PEER, "send", Channel, text}, true);
    }

    // A member of the fixture, so each test gets its own empty runtime folder, and thus its own
    // lock and socket.
    ZrTesting::TempFolder m_runtime;
};

TEST_F(IpcChannelTest, MessagesArriveWholeAndInConnectOrder) {
    Peer server({ZR_IPC_PEER, "serve", LockName, Channel});
    ASSERT_EQ(server.ReadLine(), "ready");
    EXPECT_EQ(Send("a").status, 0);
    // The size counts the closing zero byte that travels with the text: "a" arrives as 2 bytes.
    EXPECT_EQ(server.ReadLine(), "2:a");
    // The longest text that fits: 10239 characters and the zero byte make 10240.
    const std::string longest(10239, 'x');
    EXPECT_EQ(ZrTesting::RunCommand({ZR_IPC_PEER, "sendsize", Channel, "10239"}, true).status, 0);
    EXPECT_EQ(server.ReadLine(), "10240:" + longest);
    // One byte too many is dropped; the channel goes on with the next message.
    EXPECT_EQ(ZrTesting::RunCommand({ZR_IPC_PEER, "sendsize", Channel, "10240"}, true).status, 0);
    // Both senders finish before the listener's output is read, so the next two lines show the
    // order in which they connected.
    EXPECT_EQ(Send("first").status, 0);
    EXPECT_EQ(Send("second link with blanks").status, 0);
    EXPECT_EQ(server.ReadLine(), "6:first");
    EXPECT_EQ(server.ReadLine(), "24:second link with blanks");
    // "Stop" from another process does not end the listener.
    EXPECT_EQ(Send("Stop").status, 0);
    EXPECT_EQ(Send("after").status, 0);
    // Had the "Stop" sent before been delivered, its line would come first here, and the child
    // would have ended.
    EXPECT_EQ(server.ReadLine(), "6:after");
    ::kill(server.Pid(), SIGTERM);
}

TEST_F(IpcChannelTest, RunningInstanceHoldsLockFolderAndOneListener) {
    Peer server({ZR_IPC_PEER, "serve", LockName, Channel});
    ASSERT_EQ(server.ReadLine(), "ready");
    struct stat info {};
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    // Only the owner may enter the folder. The mask removes the file type bits from the mode.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string lock = (Folder() / (std::string(LockName) + ".lock")).string();
    // With -n, flock fails at once instead of waiting, so a non-zero status means that the server
    // holds the lock.
    EXPECT_NE(ZrTesting::RunCommand({"/usr/bin/flock", "-n", lock, "true"}, true).status, 0);
    const std::string socketPath = (Folder() / Channel).string();
    const std::string listeners = ZrTesting::RunCommand({"/usr/bin/ss", "-xlH"}, true).output;
    std::size_t lines = 0;
    // The blank after the path keeps a longer name that merely starts with it from being counted.
    for (std::size_t at = listeners.find(socketPath + " "); at != std::string::npos;
         at = listeners.find(socketPath + " ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << listeners;
    // A second instance finds the lock taken and binds nothing.
    Peer second({ZR_IPC_PEER, "serve", LockName, Channel});
    // The number is what the lock's GetError returned in the child, which then leaves with status
    // 3.
    EXPECT_EQ(second.ReadLine(), "second 183");
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_EQ(Send("still here").status, 0);
    EXPECT_EQ(server.ReadLine(), "11:still here");
    ::kill(server.Pid(), SIGTERM);
    // Waiting here also makes sure that the process is gone before the lock is tried again.
    EXPECT_EQ(server.Wait(), -1);
    // The lock goes with the process; the stale socket file is replaced by the next one.
    EXPECT_EQ(ZrTesting::RunCommand({"/usr/bin/flock", "-n", lock, "true"}, true).status, 0);
    Peer next({ZR_IPC_PEER, "serve", LockName, Channel});
    ASSERT_EQ(next.ReadLine(), "ready");
    EXPECT_EQ(Send("again").status, 0);
    EXPECT_EQ(next.ReadLine(), "6:again");
}

TEST_F(IpcChannelTest, NoListenerFailsAfterOneConnect) {
    ZrTesting::LogCapture capture;
    Core::Ptr<Core::IErrorCode> error;
    const auto ipc = CreateIpc(Channel);
    // No server was started, so there is no socket to connect to. The interface returns false and
    // fills the error, and the same text is logged once.
    EXPECT_FALSE(ipc->Send("x", 1, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->GetMessage(), "Could not open pipe. GLE=2");
    EXPECT_EQ(error->GetCode(), Core::ErrorCodeStandard);
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelFatal, "Could not open pipe."),
              std::vector<std::string>{"Could not open pipe. GLE=2"});

    const std::string trace = (m_runtime.Path() / "trace").string();
    // The failing send is repeated in a child under strace, which writes down each connect call.
    const auto result = ZrTesting::RunCommand(
        {"/usr/bin/strace", "-f", "-qq", "-e", "trace=connect", "-o", trace, ZR_IPC_PEER, "send", Channel, "x"}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Could not open pipe. GLE=2"), std::string::npos) << result.output;
    std::ifstream in(trace);
    std::string line;
    int connects = 0;
    while (std::getline(in, line))
        if (line.find("BramborTEST IPC") != std::string::npos)
            ++connects;
    EXPECT_EQ(connects, 1);
}

TEST_F(IpcChannelTest, SendChecksItsArguments) {
    const auto ipc = CreateIpc(Channel);
    struct Case {
        const void* data;
        std::uint64_t size;
        const char* message;
    } cases[] = {{"x", 0, "Size must be > 0"}, {nullptr, 3, "Pointer of char must not be null!"}};
    for (const Case& c : cases) {
        // Declared inside the loop, so every case starts with an empty error pointer.
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(ipc->Send(c.data, c.size, error.GetAddressOf()));
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->GetMessage(), c.message);
    }
    // A sending channel has nothing to read.
    Core::Ptr<Data::Interfaces::IArray> message;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ipc->Receive(message.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(message->GetSize(), 0u);
    // The wrapper tells of a refusal by throwing, where the interface returns false.
    EXPECT_THROW(IpcChannel(ipc).Send(""), std::runtime_error);
}

TEST_F(IpcChannelTest, OtherUsersDeliverNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a client of another user";
    InstanceLock lock(LockName);
    ASSERT_TRUE(lock.IsFirst());
    const IpcChannel server(CreateIpcServer(Channel));
    // The listener is created from the server's interface, so the server has to exist first.
    const IpcChannel listener(CreateIpcListener(server.GetInterface().Get()));
    const std::string socketPath = (Folder() / Channel).string();
    const std::string script = "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                               "s.sendall(b'intruder\\0')\ns.close()\nprint('sent')\n";
    // Past the folder's mode (with the capability to pass it), the peer check refuses the sender.
    const auto intruder =
        ZrTesting::RunCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--securebits",
                               "+no_setuid_fixup", "--inh-caps", "+dac_override", "--ambient-caps", "+dac_override",
                               "/usr/bin/python3", "-c", script, socketPath},
                              true);
    // The client succeeds in connecting and sending even though its message will be refused; this
    // output only proves that it got past the folder.
    EXPECT_EQ(intruder.output, "sent\n");
    // Without it the folder keeps the sender out.
    const auto plain = ZrTesting::RunCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              "/usr/bin/python3", "-c", script, socketPath},
                                             true);
    EXPECT_NE(plain.status, 0);
    EXPECT_NE(plain.output.find("PermissionError"), std::string::npos) << plain.output;
    ZrTesting::LogCapture capture;
    server.Send("own");
    // Receive passes over the refused connection and returns the next accepted message, "own" with
    // its zero byte, 4 bytes in all.
    EXPECT_EQ(listener.Receive(), std::string("own", 4));
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelWarn, "IPC message refused"),
              std::vector<std::string>{"IPC message refused from user 65534"});
    // Our own process ends the listener.
    server.Send("Stop");
    // "Stop" is still handed to the caller, as 5 bytes.
    EXPECT_EQ(listener.Receive(), std::string("Stop", 5));
}

TEST_F(IpcChannelTest, RuntimeFolderMustBeOursAlone) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", m_runtime.Path().c_str(), 1);
    // Without XDG_RUNTIME_DIR the folder lies under TMPDIR, and its name carries the effective
    // user id, so users do not share one.
    const fs::path fallback = m_runtime.Path() / ("arborist-" + std::to_string(::geteuid()));
    EXPECT_EQ(GetRuntimeFolder(), fallback);
    ::chmod(fallback.c_str(), 0755);
    // A mode that lets others read or enter is refused, not corrected.
    EXPECT_THROW(GetRuntimeFolder(), std::runtime_error);
    fs::remove(fallback);
    // A link is refused too, even though it points to a folder of our own.
    fs::create_directory_symlink(m_runtime.Path(), fallback);
    EXPECT_THROW(GetRuntimeFolder(), std::runtime_error);
    fs::remove(fallback);
    ::unsetenv("TMPDIR");
}

TEST_F(IpcChannelTest, LockAndSocketAreNotInherited) {
    InstanceLock lock(LockName);
    ASSERT_TRUE(lock.IsFirst());
    const IpcChannel server(CreateIpcServer(Channel));
    // The shell lists its own open descriptors, so whatever it inherited from this process would
    // appear there: the lock as a path ending in .lock, the server as a socket.
    const auto children = ZrTesting::RunCommand({"/bin/sh", "-c", "ls -l /proc/$$/fd"}, true).output;
    EXPECT_EQ(children.find(".lock"), std::string::npos) << children;
    EXPECT_EQ(children.find("socket:"), std::string::npos) << children;
}

} // namespace
