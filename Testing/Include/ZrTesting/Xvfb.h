#pragma once

// Tests on a real X server: a headless Xvfb for the suite, with a reparenting window manager
// (openbox) on it as every desktop has one, and the thread's message pump.
// Clicks and pixels through an X11 connection of the test's own are in X11Client.h.

#include <Outside/User/User.h>
#include <ZrTesting/ServerOutput.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ZrTesting {

// Whether the server gets a window manager: openbox, or none (the tests of a bare server; X11's macros rule out
// "None").
enum class WindowManager { Openbox, Absent };

// A headless X server for one test program: started with -displayfd, stopped by its pid.
// Once it runs, DISPLAY names it (the window system connects to a display once per process).
// Openbox manages its windows from the start, so top-level windows are framed and reparented
// as on a desktop; it stops before the server.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "640x480x24", WindowManager manager = WindowManager::Openbox) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        DetachFromTestOutput(&actions, {1, 2});
        const char* argv[] = {"Xvfb", "-displayfd", "3",   "-screen",  "0",
                              screen, "-nolisten",  "tcp", "-noreset", nullptr};
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = 0;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            m_display = ":" + number;
            setenv("DISPLAY", m_display.c_str(), 1);
            if (manager == WindowManager::Openbox)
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
        if (m_display.empty())
            return ::testing::AssertionFailure() << "Xvfb did not start (scripts/packages.txt installs it)";
        if (m_managerWanted && m_managerPid <= 0)
            return ::testing::AssertionFailure() << "openbox did not start (scripts/packages.txt installs it)";
        if (std::string(ZRUser_GetBackendName()) != "x11")
            return ::testing::AssertionFailure() << "the window system runs on " << ZRUser_GetBackendName();
        return ::testing::AssertionSuccess();
    }

private:
    // Openbox runs its start-up command once it manages the screen: the command marks a file,
    // and the server is ready when the file is there.
    void StartOpenbox() {
        m_managerWanted = true;
        std::string folder = (std::filesystem::temp_directory_path() / "zr-openbox-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr)
            return;
        m_managerFolder = folder;
        const std::string ready = m_managerFolder + "/ready";
        const std::string startup = "touch " + ready;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        DetachFromTestOutput(&actions, {1, 2});
        const char* argv[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
        const int rc = posix_spawnp(&m_managerPid, "openbox", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_managerPid = 0;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        while (!std::filesystem::exists(ready, error)) {
            int status = 0;
            if (waitpid(m_managerPid, &status, WNOHANG) != 0)
                m_managerPid = 0; // it ended: no manager
            if (m_managerPid == 0 || std::chrono::steady_clock::now() > deadline) {
                StopOpenbox();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void StopOpenbox() {
        if (m_managerPid > 0) {
            kill(m_managerPid, SIGTERM);
            int status = 0;
            waitpid(m_managerPid, &status, 0);
            m_managerPid = 0;
        }
        if (!m_managerFolder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_managerFolder, error);
            m_managerFolder.clear();
        }
    }

    pid_t m_pid = 0;
    std::string m_display;
    bool m_managerWanted = false;
    pid_t m_managerPid = 0;
    std::string m_managerFolder;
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

} // namespace ZrTesting
