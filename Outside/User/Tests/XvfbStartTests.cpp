// The test X servers' start: many test programs start theirs at once among the sockets and lock
// files that servers killed unclean leave behind, a start that fails once is tried again, a
// window manager counts as started once it manages the screen, and a start that cannot succeed
// says what Xvfb said.

#include <ZrTesting/TempFolder.h>
#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void WriteAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

// Runs the body in a child process that has a user, mount and network namespace of its own,
// with an empty /tmp: displays, sockets and locks there are the child's alone, so planting dead
// servers hurts no other suite. Answers what the body wrote, or "skip: ..." where the machine
// gives no namespaces.
std::string InPrivateDisplays(const std::function<void(int out)>& body) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "failed: no pipe";
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const auto fail = [&](const char* step) {
            WriteAll(out[1], std::string("skip: ") + step + ": " + std::strerror(errno) + "\n");
            _exit(0);
        };
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
            fail("unshare");
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail("private mounts");
        if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            fail("a /tmp of its own");
        mkdir("/tmp/.X11-unix", 01777);
        setenv("TMPDIR", "/tmp", 1);
        body(out[1]);
        close(out[1]);
        _exit(0);
    }
    close(out[1]);
    const std::string said = ReadAll(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return said;
}

// A socket file with nobody behind it, and a lock file naming a process that has ended: what a
// server killed with SIGKILL leaves.
void PlantDeadServer(int number, pid_t deadPid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    (void)!bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    char lock[16];
    std::snprintf(lock, sizeof lock, "%10d\n", static_cast<int>(deadPid));
    std::ofstream("/tmp/.X" + std::to_string(number) + "-lock") << lock;
}

pid_t DeadPid() {
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    int status = 0;
    waitpid(dead, &status, 0);
    return dead;
}

// A server on the display whose lock and socket files are gone: only its abstract socket says
// the display is taken.
pid_t LiveServerWithoutFiles(int number) {
    const std::string display = ":" + std::to_string(number);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string socketFile = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 600; ++i) {
        if (::Display* connection = XOpenDisplay(display.c_str()); connection != nullptr) {
            XCloseDisplay(connection);
            break;
        }
        usleep(100000);
    }
    std::filesystem::remove(socketFile);
    std::filesystem::remove("/tmp/.X" + std::to_string(number) + "-lock");
    return pid;
}

TEST(XvfbStart, ManyServersStartAtOnceAmongWhatDeadServersLeft) {
    constexpr int kCopies = 12;
    const std::string said = InPrivateDisplays([](int out) {
        const pid_t dead = DeadPid();
        for (int number = 0; number < 3; ++number)
            PlantDeadServer(number, dead);
        const pid_t live = LiveServerWithoutFiles(3);
        // Each copy a process of its own, as test programs are. They start together once all
        // are forked, report their display (or the failure) and keep their servers up until
        // all have reported, so that no two can have shared one display.
        int go[2], hold[2];
        if (pipe2(go, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
            return;
        std::vector<pid_t> copies;
        std::vector<int> reports;
        for (int i = 0; i < kCopies; ++i) {
            int report[2];
            if (pipe2(report, O_CLOEXEC) != 0)
                break;
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                close(hold[1]);
                for (const int earlier : reports)
                    close(earlier);
                close(report[0]);
                ReadAll(go[0]);
                std::string line;
                {
                    ZrTesting::XvfbServer server("320x240x24");
                    const auto started = server.Started();
                    line = started ? "ok " + server.Display() : "failed " + std::string(started.message());
                    WriteAll(report[1], line + "\n");
                    close(report[1]);
                    ReadAll(hold[0]);
                }
                _exit(0);
            }
            close(report[1]);
            copies.push_back(pid);
            reports.push_back(report[0]);
        }
        close(go[0]);
        close(hold[0]);
        close(go[1]);
        std::string lines;
        for (const int report : reports) {
            lines += ReadAll(report);
            close(report);
        }
        close(hold[1]);
        for (const pid_t pid : copies) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        kill(live, SIGTERM);
        int status = 0;
        waitpid(live, &status, 0);
        WriteAll(out, lines);
    });
    if (said.starts_with("skip: "))
        GTEST_SKIP() << "no private displays on this machine (" << said.substr(6) << ")";
    std::istringstream lines(said);
    std::set<std::string> displays;
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_TRUE(line.starts_with("ok :")) << line;
        displays.insert(line.substr(3));
    }
    EXPECT_EQ(count, kCopies) << said;
    EXPECT_EQ(displays.size(), static_cast<std::size_t>(kCopies)) << "each on a display of its own:\n" << said;
    for (const char* reused : {":0", ":1", ":2"})
        EXPECT_TRUE(displays.contains(reused)) << "a dead server's display is free again:\n" << said;
    EXPECT_FALSE(displays.contains(":3")) << "a live server's display is not shared:\n" << said;
}

// Stand-ins for Xvfb and openbox, ahead of them on PATH while the test runs.
class StandIns {
public:
    StandIns() : m_path(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", (m_folder.Path().string() + ":" + m_path).c_str(), 1);
    }
    ~StandIns() { setenv("PATH", m_path.c_str(), 1); }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // A script named `program`; "$MARK" in it is a file of the folder's own.
    void Write(const std::string& program, std::string script) {
        for (std::size_t at; (at = script.find("$MARK")) != std::string::npos;)
            script.replace(at, 5, m_folder / (program + ".mark"));
        const std::string path = m_folder / program;
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        chmod(path.c_str(), 0755);
    }

private:
    ZrTesting::TempFolder m_folder;
    std::string m_path;
};

// The window the root's _NET_SUPPORTING_WM_CHECK names, where that window names itself too.
::Window ManagersCheckWindow(const std::string& name) {
    ::Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr)
        return 0;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto named = [&](::Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window result = 0;
        if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_WINDOW && count == 1)
            result = *reinterpret_cast<::Window*>(data);
        if (data != nullptr)
            XFree(data);
        return result;
    };
    const ::Window window = named(DefaultRootWindow(display));
    const ::Window result = window != 0 && named(window) == window ? window : 0;
    XCloseDisplay(display);
    return result;
}

// Whether a window mapped on the display is framed by the window manager and shown within ten
// seconds.
bool MappedWindowIsFramed(const std::string& name) {
    ::Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr)
        return false;
    const ::Window root = DefaultRootWindow(display);
    const ::Window window = XCreateSimpleWindow(display, root, 10, 10, 50, 50, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    bool framed = false;
    for (int i = 0; i < 1000 && !framed; ++i) {
        XWindowAttributes attributes{};
        ::Window top = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &top, &parent, &children, &count) != 0 && children != nullptr)
            XFree(children);
        framed = parent != root && XGetWindowAttributes(display, window, &attributes) != 0 &&
                 attributes.map_state == IsViewable;
        if (!framed)
            usleep(10000);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return framed;
}

// Openbox is ready once its start has ended: a window mapped at once is managed, not lost in
// its start (several starts, as the window's race with the start is lost only now and then).
TEST(XvfbStart, AWindowMappedOnceTheServerIsStartedIsFramed) {
    for (int i = 0; i < 8; ++i) {
        ZrTesting::XvfbServer server("320x240x24");
        ASSERT_TRUE(server.Started());
        EXPECT_TRUE(MappedWindowIsFramed(server.Display())) << "start " << i << " on " << server.Display();
    }
}

struct StartCase {
    const char* name;
    const char* xvfb;    // the Xvfb stand-in's script, or none for Xvfb itself
    const char* openbox; // likewise for openbox
    const char* screen;
    bool starts;
    const char* said; // what the failure quotes
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class XvfbStartCases : public ::testing::TestWithParam<StartCase> {};

TEST_P(XvfbStartCases, StartsAgainOrSaysWhy) {
    const StartCase& c = GetParam();
    StandIns standIns;
    if (c.xvfb != nullptr)
        standIns.Write("Xvfb", c.xvfb);
    if (c.openbox != nullptr)
        standIns.Write("openbox", c.openbox);
    ZrTesting::XvfbServer server(c.screen);
    const auto started = server.Started();
    if (!c.starts) {
        ASSERT_FALSE(started);
        EXPECT_NE(std::string(started.message()).find(c.said), std::string::npos) << started.message();
        return;
    }
    ASSERT_TRUE(started);
    EXPECT_NE(ManagersCheckWindow(server.Display()), 0u) << "openbox manages " << server.Display() << " at once";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, XvfbStartCases,
    ::testing::Values(
        StartCase{"AServerThatDiesOnItsFirstStart",
                  "if [ ! -e $MARK ]; then touch $MARK; echo 'first start fails' >&2; exit 1; fi\nexec /usr/bin/Xvfb "
                  "\"$@\"",
                  nullptr, "320x240x24", true, ""},
        StartCase{"AManagerThatDiesOnItsFirstStart", nullptr,
                  "if [ ! -e $MARK ]; then touch $MARK; exit 1; fi\nexec /usr/bin/openbox \"$@\"", "320x240x24", true,
                  ""},
        // It runs its start-up command (where it is given one) before it takes the screen.
        StartCase{"AManagerSlowToTakeTheScreen", nullptr,
                  "prev=\nfor a; do [ \"$prev\" = --startup ] && sh -c \"$a\"; prev=$a; done\nsleep 2\n"
                  "exec /usr/bin/openbox \"$@\"",
                  "320x240x24", true, ""},
        StartCase{"AServerSlowerThanTenSeconds", "sleep 12\nexec /usr/bin/Xvfb \"$@\"", nullptr, "320x240x24", true,
                  ""},
        StartCase{"AScreenXvfbRefuses", nullptr, nullptr, "not-a-screen", false, "Invalid screen configuration"},
        StartCase{"AManagerThatNeverStarts", nullptr, "echo 'openbox: cannot start' >&2\nexit 1", "320x240x24", false,
                  "openbox: cannot start"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
