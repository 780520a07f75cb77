#pragma once

// The fixtures of the program as its user runs it: one run of dalvo (Program), a suite on an X
// server of its own with openbox (DalvoProgram), and keys typed through XTest under the window
// manager (DalvoUnderWindowManager).

#include "LasTestSupport.h"

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/extensions/Xdamage.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DalvoProgramTesting {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The shaders Arborist writes beside Dalvo.
inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the program, its output in files of the test's folder.
class Program {
public:
    Program(const fs::path& folder, const std::vector<std::string>& arguments) : m_folder(folder) {
        std::vector<std::string> argv{ZR_DALVO_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The exit status, or none while the program runs after the time given.
    std::optional<int> Wait(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!m_status) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (Clock::now() > deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return m_status;
    }
    bool Running() {
        Wait(std::chrono::seconds(0));
        return !m_status;
    }
    std::string Errors() const { return ReadText(m_folder / "stderr.txt"); }
    std::string Output() const { return ReadText(m_folder / "stdout.txt"); }

private:
    fs::path m_folder;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

class DalvoProgram : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        // Mesa's driver and fontconfig keep memory until the end; the leaks of the program's
        // own code are the concern of the suites that run it in process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
        // Under openbox, as a user has it: the program's windows are framed, their clients are
        // found inside the manager's frames.
        StartXServer({.screen = "1600x1200x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_run = m_folder.Path() / "run";
        fs::create_directories(m_run);
        DalvoTesting::WriteViewShaders(m_run.string());
        setenv("XDG_CONFIG_HOME", (m_folder.Path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
    }

    fs::path Settings() const { return m_folder.Path() / "config" / "Halvern" / "Dalvo X.X" / "registry.json"; }
    std::string MakeFile(const std::string& name, int points = 20000) {
        const std::string path = (m_run / name).string();
        DalvoTesting::MakeLasCli(path, {"--format", "1", "--points", std::to_string(points), "--seed", "5"});
        return path;
    }
    // The shown top-level windows named so, in stacking order.
    std::vector<::Window> WindowsNamed(const std::string& name) {
        std::vector<::Window> found;
        for (::Window window : ZrTesting::TopLevelsTitled(m_display, name)) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable)
                found.push_back(window);
        }
        return found;
    }
    // The shown windows xdotool finds by their name.
    static std::vector<::Window> XdotoolSearch(const std::string& pattern) {
        return ZrTesting::XdotoolSearch({"--onlyvisible", "--name", pattern});
    }
    ::Window WaitForWindow(const std::string& name, Program& program) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline && program.Running()) {
            if (const std::vector<::Window> found = WindowsNamed(name); !found.empty())
                return found.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    // The view's middle shows points once the file is loaded and drawn.
    bool WaitForPoints(::Window window, Program& program) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline && program.Running()) {
            if (CountPointPixels(window) > 100)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // Pixels of a band across the view that are not its background (127 or 128, 153, 255).
    int CountPointPixels(::Window window) {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, window);
        if (shot == nullptr)
            return 0;
        // A window not yet maximised is smaller than the band: only its own pixels count.
        const int width = std::min(1100, cairo_image_surface_get_width(shot));
        const int height = std::min(800, cairo_image_surface_get_height(shot));
        int points = 0;
        for (int y = 400; y < height; y += 2)
            for (int x = 300; x < width; x += 2) {
                const std::uint32_t p = ZrTesting::PixelOf(shot, x, y);
                const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF),
                          b = static_cast<int>(p & 0xFF);
                if (!((r == 127 || r == 128) && g == 153 && b == 255))
                    ++points;
            }
        cairo_surface_destroy(shot);
        return points;
    }
    // The point pixels of a view that should show none, once what a closed box uncovered is drawn
    // again (late on a slow machine): 0, or the count after 30 s.
    int PointPixelsOnceRedrawn(::Window window) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        int points = CountPointPixels(window);
        while (points != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            points = CountPointPixels(window);
        }
        return points;
    }
    // As a window manager closes a window.
    void Close(::Window window) { ZrTesting::SendClose(m_display, window); }
    // Waits until the window is off the screen (unmapped or destroyed); false after a minute.
    bool WaitUntilGone(::Window window) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            XWindowAttributes attributes{};
            // A window gone is an error the window layer's handler ignores.
            if (XGetWindowAttributes(m_display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Waits until the window manager has given the keyboard to the window (or to a window inside
    // it); false after a minute.
    bool WaitForFocus(::Window window) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            for (int depth = 0; depth < 8 && focus != 0 && focus != PointerRoot; ++depth) {
                if (focus == window)
                    return true;
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(m_display, focus, &root, &parent, &children, &count) == 0)
                    break;
                if (children != nullptr)
                    XFree(children);
                focus = parent == root ? 0 : parent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Runs the program to its end: closes its main window once it is up, and gives the exit status.
    void CloseAndExpectExit(Program& program, ::Window window) {
        Close(window);
        const std::optional<int> status = program.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 0) << program.Errors();
    }
    std::string Log() const { return ReadText(m_run / "LOGFile.log"); }
    // The error the program tells: its standard error once it says one, and its box (the
    // smaller of the two windows named "Dalvo") closed as a window manager closes it.
    std::string WaitForErrorAndCloseBox(Program& program) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::vector<::Window> windows;
        while (Clock::now() < deadline && program.Running()) {
            windows = WindowsNamed("Dalvo");
            if (windows.size() >= 2 && program.Errors().find("dalvo: ") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(windows.size(), 2u) << "the main window and the box";
        ::Window box = 0;
        int smallest = 1 << 30;
        for (::Window w : windows) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, w, &attributes);
            if (attributes.width < smallest) {
                smallest = attributes.width;
                box = w;
            }
        }
        if (windows.size() >= 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // ZR_KEEP_SCREENSHOTS=folder keeps the screen with the box, to be looked at.
            if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOTS")) {
                if (cairo_surface_t* shot = ZrTesting::Screenshot(m_display, DefaultRootWindow(m_display))) {
                    const std::string name = std::string(keep) + "/" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                             std::to_string(++m_shots) + ".png";
                    cairo_surface_write_to_png(shot, name.c_str());
                    cairo_surface_destroy(shot);
                }
            }
            Close(box);
            // The owner takes a close again once the box is gone (a disabled window ignores one).
            const auto gone = Clock::now() + std::chrono::seconds(60);
            while (Clock::now() < gone && program.Running() && WindowsNamed("Dalvo").size() >= 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return program.Errors();
    }
    // A corridor scene of the independent writer.
    std::string MakeScene(const std::string& name, int points) {
        const std::string path = (m_run / name).string();
        const auto made = ZrTesting::RunCommand(
            {DalvoTesting::TestingData("Dalvo/make_demo_las.py"), path, "--points", std::to_string(points)}, true);
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }
    bool Remembered() { return ReadText(Settings()).find("File1") != std::string::npos; }
    int m_shots = 0;

    ZrTesting::TempFolder m_folder;
    fs::path m_run;
};

// A full-waveform file of eight points: point 0's packet is a V from 300 down to 0 and up
// again, point 1's falls straight from 600, so the two plots differ.
inline constexpr const char* WaveScene = R"(
import struct
wave = [abs(150 - 5 * i) * 2 for i in range(60)]
falling = [600 - 10 * i for i in range(60)]
data = struct.pack('<60h', *wave) + struct.pack('<60h', *falling)
def point(k, offset):
    return dict(X=123456 + 100 * k, Y=7 + 100 * (k % 3), Z=9 + 50 * k, intensity=1000 * k, classification=2,
                gps_time=1.5 + k, wave_packet_index=1, wave_byte_offset=60 + offset, wave_packet_size=120)
pts = [point(k, 120 * (k % 2)) for k in range(8)]
lw.write_las(out, pts, version=(1, 3), point_format=4, scale=0.01, offset=(500000, 0, 0),
             waveform_descriptors=[lw.WaveformDescriptor(1, bits_per_sample=16, samples=60, spacing_ps=1000)],
             waveform_data=data)
)";

// The program under a window manager (openbox), as a user has it: windows are framed and
// focused by the manager, and keys are typed through XTest (xdotool).
class DalvoUnderWindowManager : public DalvoProgram {
protected:
    // A client window of that exact title (the manager frames it, so it is not the root's child).
    ::Window WaitForClient(const std::string& title, Program& program, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline && program.Running()) {
            if (const std::vector<::Window> found = XdotoolSearch("^" + title + "$"); !found.empty())
                return found.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    // A click into the window before typing, as a user clicks and waits for the caret: the window
    // manager holds the pointer until it has passed the click on, and then gives the window the
    // keyboard (keys typed before that go where the keyboard was).
    ::testing::AssertionResult ClickToType(::Window window, POINT at) {
        ZrTesting::ClickAt(m_display, at.x, at.y);
        if (!ZrTesting::ClickPassedOn(m_display))
            return ::testing::AssertionFailure() << "the window manager kept the pointer";
        if (!WaitForFocus(window))
            return ::testing::AssertionFailure() << "the click gave the window no keyboard";
        return ::testing::AssertionSuccess();
    }
    static void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> command{"xdotool", "key", "--delay", "60"};
        command.insert(command.end(), keys.begin(), keys.end());
        const auto typed = ZrTesting::RunCommand(command);
        EXPECT_EQ(typed.status, 0) << typed.output;
    }
    static void Type(const std::string& text) {
        const auto typed = ZrTesting::RunCommand({"xdotool", "type", "--delay", "30", text});
        EXPECT_EQ(typed.status, 0) << typed.output;
    }
    // The window's middle, on the screen.
    POINT Middle(::Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), attributes.width / 2,
                              attributes.height / 2, &x, &y, &child);
        return {x, y};
    }
    // Pixels that differ between two pictures of one size (all of them when the sizes differ).
    static long Differing(cairo_surface_t* a, cairo_surface_t* b) {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
            return static_cast<long>(w) * h;
        long count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                count += (ZrTesting::PixelOf(a, x, y) & 0xFFFFFF) != (ZrTesting::PixelOf(b, x, y) & 0xFFFFFF) ? 1 : 0;
        return count;
    }
    // Waits until the window's picture meets the test: that picture (caller destroys), or none
    // after 20 s.
    cairo_surface_t* WaitForPicture(::Window window, const std::function<bool(cairo_surface_t*)>& test) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (cairo_surface_t* shot = ZrTesting::Screenshot(m_display, window)) {
                if (test(shot))
                    return shot;
                cairo_surface_destroy(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return nullptr;
    }
    void Keep(const std::string& what) {
        if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOTS"))
            if (cairo_surface_t* shot = ZrTesting::Screenshot(m_display, DefaultRootWindow(m_display))) {
                const std::string name = std::string(keep) + "/" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + what +
                                         ".png";
                cairo_surface_write_to_png(shot, name.c_str());
                cairo_surface_destroy(shot);
            }
    }
};

} // namespace DalvoProgramTesting
