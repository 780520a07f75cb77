// The X server ends under a running window program: the program's waits end with an error
// it can report, and it neither hangs nor crashes.

#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Each case starts an X server, runs the helper program as a child process, kills the server once
// the child says it is ready, and checks the exit code and the text on stderr. Program owns the
// child and the read ends of its two pipes. Ready reads stdout up to the expected line; Ended
// reads on to end of file, reaps the child and only then collects stderr, so Errors is empty
// before that.
extern char** environ;

namespace {

// A running copy of the lost-display program: its output through pipes, input from /dev/null.
class Program {
public:
    explicit Program(const char* mode) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes
        // as descriptors 1 and 2 do not inherit the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const char* argv[] = {ZR_LOST_DISPLAY_PROGRAM, mode, nullptr};
        // posix_spawn returns an error number and may leave the pid unspecified on failure, so it
        // is reset to 0, which the destructor takes as no child to kill.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write ends: while it held them, the reads below would never see
        // end of file after the child exits.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Program() {
        // A child that Ended has reaped has m_pid 0, so a pid the system may have reused is not
        // signalled.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0)
            close(m_out);
        if (m_err >= 0)
            close(m_err);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Whether the program wrote a line "ready" within the time.
    bool Ready(std::chrono::seconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The line can arrive in pieces, so the text is gathered and searched as a whole. The
        // deadline covers all reads together, not each one.
        while (line.find("ready\n") == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            line.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // The exit code when the program ends within the time (its output closes), else -1.
    int Ended(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return -1;
            char buffer[256];
            // A read of 0 bytes means the last write end is closed, which happens at the latest
            // when the child exits; other output is discarded.
            if (read(m_out, buffer, sizeof buffer) <= 0)
                break;
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        // This reads to end of file, which cannot block for long because the child, already
        // reaped, no longer holds the write end.
        ReadErrors();
        // A signal maps above the program's own codes, as shells do: SIGSEGV, 11 on Linux, gives
        // 139, so a crash cannot pass for exit code 3.
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Errors() const { return m_errors; }

private:
    void ReadErrors() {
        char buffer[4096];
        for (ssize_t n; (n = read(m_err, buffer, sizeof buffer)) > 0;)
            m_errors.append(buffer, static_cast<size_t>(n));
    }
    pid_t m_pid = 0;
    int m_out = -1;
    int m_err = -1;
    std::string m_errors;
};

struct LostCase {
    const char* Mode;
    const char* Says; // on stderr before the loop's error
};

// GoogleTest finds this by argument-dependent lookup and prints the mode instead of the struct's
// raw bytes.
void PrintTo(const LostCase& c, std::ostream* out) { *out << c.Mode; }

class LostDisplay : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostDisplay, EndsTheProgramsLoopWithAnError) {
    ZrTesting::XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    Program program(GetParam().Mode);
    ASSERT_TRUE(program.Ready(std::chrono::seconds(30))) << program.Errors();
    // Killed only after the ready line, so the program is already waiting, painting or tracking
    // its menu when the connection breaks.
    server.Kill();
    const int code = program.Ended(std::chrono::seconds(5));
    EXPECT_EQ(code, 3) << program.Errors();
    EXPECT_NE(program.Errors().find(GetParam().Says), std::string::npos) << program.Errors();
    // The program prints GetLastError as a number, and that number is expected to be the errno
    // value ECONNRESET.
    EXPECT_NE(program.Errors().find("message loop ended: error " + std::to_string(ECONNRESET)), std::string::npos)
        << program.Errors();
}

INSTANTIATE_TEST_SUITE_P(WaitingPaintingAndTrackingAMenu, LostDisplay,
                         ::testing::Values(LostCase{"wait", ""}, LostCase{"paint", ""},
                                           LostCase{"menu", "menu closed: 0"}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.Mode); });

} // namespace
