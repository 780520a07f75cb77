#pragma once

// The suite's openbox held stopped: a window manager too slow to answer for a while.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/Xlib.h>

namespace OutsideTests {

// The openbox this process started (the suite's manager), or 0.
inline pid_t OurOpenbox() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && name == "(openbox)" && parent == getpid())
            return static_cast<pid_t>(std::stoi(pid));
    }
    return 0;
}

// Holds a process stopped while it lives: a manager too slow to map a window for a while.
// A manager stopped inside a grab of the server would stop every client with it, so it is
// stopped again until the server still answers another connection.
class Stopped {
public:
    explicit Stopped(pid_t pid) : m_pid(pid) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            kill(m_pid, SIGSTOP);
            WaitUntilStopped();
            if (ServerAnswers())
                return;
            kill(m_pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the server never answered with the manager stopped";
    }
    ~Stopped() { kill(m_pid, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    void WaitUntilStopped() const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'T')
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Whether a connection of its own gets an answer within half a second; a probe still
    // waiting ends once the manager runs again.
    static bool ServerAnswers() {
        auto answered = std::make_shared<std::promise<void>>();
        std::future<void> answer = answered->get_future();
        std::thread probe([answered] {
            if (::Display* display = XOpenDisplay(nullptr)) {
                XSync(display, False);
                XCloseDisplay(display);
            }
            answered->set_value();
        });
        const bool inTime = answer.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
        if (inTime)
            probe.join();
        else
            probe.detach();
        return inTime;
    }

    pid_t m_pid;
};

} // namespace OutsideTests
