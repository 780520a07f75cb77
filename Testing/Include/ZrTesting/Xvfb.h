#pragma once

// Tests on a real X server: a headless Xvfb for the suite, with a reparenting window manager
// (openbox) on it as every desktop has one, and the thread's message pump.
// Clicks and pixels through an X11 connection of the test's own are in X11Client.h.

#include <Outside/User/User.h>
#include <ZrTesting/ServerOutput.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

extern char** environ;

namespace ZrTesting {

// Whether the server gets a window manager: openbox, or none (the tests of a bare server; X11's macros rule out
// "None").
enum class WindowManager { Openbox, Absent };

// Whether a window manager manages a display's screen, asked of its server through Xlib,
// loaded when first asked: the programs that start servers need not link it. A check window
// left by a manager that has ended names no window, or one that does not name itself.
class ManagerCheck {
public:
    static bool Managed(const std::string& display, std::string& why) {
        const Xlib& x = Xlib::Get();
        if (!x.loaded) {
            why = "libX11.so.6 could not be loaded: " + x.error;
            return false;
        }
        Xlib::Display* connection = x.openDisplay(display.c_str());
        if (connection == nullptr) {
            why = "no connection to " + display;
            return false;
        }
        // A window that has gone answers BadWindow: an error of this check, not of the test.
        const auto previous = x.setErrorHandler([](Xlib::Display*, void*) { return 0; });
        const unsigned long check = x.internAtom(connection, "_NET_SUPPORTING_WM_CHECK", 0);
        const unsigned long root = x.defaultRootWindow(connection);
        const unsigned long named = CheckWindowOf(x, connection, root, check);
        const bool managed = named != 0 && CheckWindowOf(x, connection, named, check) == named;
        x.sync(connection, 0);
        x.setErrorHandler(previous);
        x.closeDisplay(connection);
        why = named == 0 ? "the root window names no check window" : "the check window does not name itself";
        return managed;
    }

private:
    struct Xlib {
        struct Display;
        using ErrorHandler = int (*)(Display*, void*);
        bool loaded = false;
        std::string error;
        Display* (*openDisplay)(const char*) = nullptr;
        int (*closeDisplay)(Display*) = nullptr;
        unsigned long (*internAtom)(Display*, const char*, int) = nullptr;
        unsigned long (*defaultRootWindow)(Display*) = nullptr;
        int (*getWindowProperty)(Display*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*,
                                 int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
        int (*free)(void*) = nullptr;
        int (*sync)(Display*, int) = nullptr;
        ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;

        static const Xlib& Get() {
            static const Xlib x = Load();
            return x;
        }
        static Xlib Load() {
            Xlib x;
            void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
            if (library == nullptr) {
                x.error = dlerror();
                return x;
            }
            const auto bind = [&](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
                if (function == nullptr)
                    x.error += std::string(x.error.empty() ? "" : ", ") + "no " + name;
            };
            bind(x.openDisplay, "XOpenDisplay");
            bind(x.closeDisplay, "XCloseDisplay");
            bind(x.internAtom, "XInternAtom");
            bind(x.defaultRootWindow, "XDefaultRootWindow");
            bind(x.getWindowProperty, "XGetWindowProperty");
            bind(x.free, "XFree");
            bind(x.sync, "XSync");
            bind(x.setErrorHandler, "XSetErrorHandler");
            x.loaded = x.error.empty();
            return x;
        }
    };

    // The window a window's check property names; 0 where it names none or the window is gone.
    static unsigned long CheckWindowOf(const Xlib& x, Xlib::Display* connection, unsigned long window,
                                       unsigned long check) {
        constexpr unsigned long kWindowType = 33; // XA_WINDOW
        unsigned long type = 0, count = 0, after = 0;
        int format = 0;
        unsigned char* data = nullptr;
        unsigned long named = 0;
        if (x.getWindowProperty(connection, window, check, 0, 1, 0, kWindowType, &type, &format, &count, &after,
                                &data) == 0 &&
            type == kWindowType && format == 32 && count == 1 && data != nullptr)
            named = *reinterpret_cast<unsigned long*>(data);
        if (data != nullptr)
            x.free(data);
        return named;
    }
};

// A headless X server for one test program: started with -displayfd (Xvfb picks a free
// display itself), stopped by its pid. A start that fails (a loaded machine, a display
// namespace full of what killed runs left) is tried again; what Xvfb and openbox said goes
// to files of the server's own, quoted when the start fails.
// Once it runs, DISPLAY names it (the window system connects to a display once per process).
// Openbox manages its windows from the start, so top-level windows are framed and reparented
// as on a desktop; it stops before the server.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "640x480x24", WindowManager manager = WindowManager::Openbox) {
        std::string folder = (std::filesystem::temp_directory_path() / "zr-xvfb-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr)
            return;
        m_folder = folder;
        for (int attempt = 0; attempt < kAttempts && m_display.empty(); ++attempt)
            StartServer(screen);
        if (m_display.empty())
            return;
        setenv("DISPLAY", m_display.c_str(), 1);
        if (manager == WindowManager::Openbox) {
            m_managerWanted = true;
            for (int attempt = 0; attempt < kAttempts && m_managerPid <= 0; ++attempt)
                StartOpenbox();
        }
    }
    ~XvfbServer() {
        StopOpenbox();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (!m_folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return m_display; }

    // Ends the server at once, as a crash would (the tests of a lost display).
    void Kill() {
        if (m_pid <= 0)
            return;
        StopOpenbox();
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

    // For a test's SetUp: the server runs and the window system draws on X11.
    ::testing::AssertionResult Ready() const {
        if (auto started = Started(); !started)
            return started;
        if (std::string(ZRUser_GetBackendName()) != "x11")
            return ::testing::AssertionFailure() << "the window system runs on " << ZRUser_GetBackendName();
        return ::testing::AssertionSuccess();
    }
    // The server runs, with its window manager where one was asked for.
    ::testing::AssertionResult Started() const {
        if (m_display.empty())
            return ::testing::AssertionFailure() << "Xvfb did not start (scripts/packages.txt installs it); it said:\n"
                                                 << Said("xvfb.txt");
        if (m_managerWanted && m_managerPid <= 0)
            return ::testing::AssertionFailure()
                   << "openbox did not start on " << m_display << " (scripts/packages.txt installs it); it said:\n"
                   << Said("openbox.txt") << "\nXvfb said:\n"
                   << Said("xvfb.txt");
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr int kAttempts = 3;
    // A loaded machine can take long to start a server; the wait ends early when it exits.
    static constexpr std::chrono::seconds kStartTime{60};

    // Standard input from /dev/null; standard output and error appended to the named file.
    void Detach(posix_spawn_file_actions_t* actions, const char* name) const {
        const std::string path = m_folder + "/" + name;
        posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(actions, 1, 2);
    }
    // The end of what a server wrote to its file.
    std::string Said(const char* name) const {
        std::ifstream file(m_folder + "/" + name);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.size() > 4000)
            text = text.substr(0, 2000) + "\n...\n" + text.substr(text.size() - 2000);
        return text.empty() ? "(nothing)" : text;
    }
    void Note(const std::string& line) const {
        std::ofstream(m_folder + "/xvfb.txt", std::ios::app) << "[test] " << line << "\n";
    }

    // One start: the display number comes through the pipe once the server is ready.
    void StartServer(const char* screen) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        Detach(&actions, "xvfb.txt");
        const char* argv[] = {"Xvfb", "-displayfd", "3",   "-screen",  "0",
                              screen, "-nolisten",  "tcp", "-noreset", nullptr};
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = 0;
            close(fds[0]);
            Note(std::string("Xvfb could not be run: ") + std::strerror(rc));
            return;
        }
        // Read up to the newline: a read end closed before it ends the server ("Cannot write
        // display number").
        std::string number;
        bool whole = false;
        const auto deadline = std::chrono::steady_clock::now() + kStartTime;
        while (!whole && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break; // the server ended
            if (c == '\n')
                whole = true;
            else
                number += c;
        }
        close(fds[0]);
        if (whole && !number.empty()) {
            m_display = ":" + number;
            return;
        }
        Note(whole || number.empty() ? "Xvfb gave no display number" : "Xvfb gave no whole display number");
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

    // Openbox is ready once it has run its start-up command, which it runs as its start ends
    // (the command marks a file), and the server says it manages the screen: the root window
    // names openbox's check window (_NET_SUPPORTING_WM_CHECK), which names itself. A window
    // mapped before its start has ended can be left unmanaged and unmapped.
    void StartOpenbox() {
        const std::string ready = m_folder + "/openbox-ready";
        const std::string startup = "touch " + ready;
        const char* argv[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
        std::error_code error;
        std::filesystem::remove(ready, error); // a failed start's mark
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        Detach(&actions, "openbox.txt");
        const int rc = posix_spawnp(&m_managerPid, "openbox", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_managerPid = 0;
            NoteOpenbox(std::string("openbox could not be run: ") + std::strerror(rc));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartTime;
        std::string why = "it did not run its start-up command";
        while (!std::filesystem::exists(ready, error) || !ManagerCheck::Managed(m_display, why)) {
            int status = 0;
            if (waitpid(m_managerPid, &status, WNOHANG) == m_managerPid) {
                m_managerPid = 0; // it ended: no manager
                NoteOpenbox("openbox ended with status " + std::to_string(status));
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                NoteOpenbox("openbox did not get ready in time: " + why);
                StopOpenbox();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void NoteOpenbox(const std::string& line) const {
        std::ofstream(m_folder + "/openbox.txt", std::ios::app) << "[test] " << line << "\n";
    }
    void StopOpenbox() {
        if (m_managerPid > 0) {
            kill(m_managerPid, SIGTERM);
            int status = 0;
            waitpid(m_managerPid, &status, 0);
            m_managerPid = 0;
        }
    }

    pid_t m_pid = 0;
    std::string m_display;
    std::string m_folder;
    bool m_managerWanted = false;
    pid_t m_managerPid = 0;
};

// Runs the thread's messages until the condition holds or thirty seconds pass (a loaded
// machine is slow to map and draw windows). With a dialog, its keys go through the
// dialog manager first, as in the dialog's own loop.
inline bool PumpUntil(const std::function<bool()>& condition, HWND dialog = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The quit message is the outer loop's: put back, and the wait ends.
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return condition();
            }
            if (dialog == nullptr || !IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    return true;
}

// Runs the thread's messages, timers and posted work (an alertable wait) until the condition
// holds or the time is up. With a bound, a round handles at most that many messages before the
// condition is asked again: frames slower than a render timer would keep the queue from ever
// running dry.
inline bool PumpAlertably(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(30), int perRound = 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
        MSG msg;
        for (int handled = 0; (perRound == 0 || handled < perRound) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
             ++handled) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Runs the thread's messages and posted work, alertably, for the time (a round bounded as for
// PumpAlertably).
inline void PumpFor(std::chrono::milliseconds time, int perRound = 0) {
    const auto until = std::chrono::steady_clock::now() + time;
    PumpAlertably([&] { return std::chrono::steady_clock::now() > until; }, time + std::chrono::seconds(1), perRound);
}

} // namespace ZrTesting
