#pragma once

// A test suite on its own X server: Xvfb with openbox (or bare), started once for the suite,
// and an X11 connection of the test's own for clicks and pixels (X11Client.h). The window
// system connects to a display once per process: where one process runs several such suites,
// the second hands the rest of the run to a fresh process of the binary (so on for the next)
// and the process ends with that run's status, failed where an earlier suite failed. Xlib's
// header stays out, and its macros with it: the connection is declared as Xlib declares it.

#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

struct _XDisplay;
extern "C" _XDisplay* XOpenDisplay(const char* name);
extern "C" int XCloseDisplay(_XDisplay* display);

namespace ZrTesting {

// How a suite's server is set up.
struct XServerOptions {
    const char* screen = "640x480x24";
    WindowManager manager = WindowManager::Openbox;
    // The suite's fontconfig file (the pictures are of its fonts); none keeps the machine's.
    const char* fonts = nullptr;
    // Mesa's software renderer for OpenGL drawing.
    bool softwareGl = false;
};

// The fixture: a suite with other options starts the server from its own SetUpTestSuite;
// one over another fixture names it as Base. A suite's own SetUp calls this one first
// (ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp())), its TearDown calls this one last.
// The folder the process started in, before any test moved it.
inline const std::string g_startFolder = std::filesystem::current_path().string();

// How many suites of this process have started a server.
inline int& ServersStarted() {
    static int count = 0;
    return count;
}

// The filter naming the tests still to come in this repetition, from the current suite on.
inline std::string RestOfTheRunFilter() {
    ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestSuite* current = unit.current_test_suite();
    std::string filter = "--gtest_filter=";
    bool reached = false;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit.GetTestSuite(i);
        reached = reached || suite == current;
        for (int t = 0; reached && t < suite->total_test_count(); ++t)
            if (const ::testing::TestInfo* test = suite->GetTestInfo(t); test->should_run())
                filter += std::string(suite->name()) + "." + test->name() + ":";
    }
    return filter;
}

// Runs the binary again, once, on the tests the filter names, with the other arguments it was
// given; answers that run's exit status (1 where it could not run). The run is one repetition:
// a repeated run's later repetitions are runs of their own (see StartXServer), never a chain
// of runs each starting the next.
inline int RunApart(const std::string& filter) {
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        words.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char*> arguments;
    char self[] = "/proc/self/exe";
    char once[] = "--gtest_repeat=1";
    arguments.push_back(self);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with("--gtest_filter=") && !words[i].starts_with("--gtest_repeat="))
            arguments.push_back(words[i].data());
    std::string named = filter;
    arguments.push_back(named.data());
    arguments.push_back(once);
    arguments.push_back(nullptr);
    std::fflush(nullptr);
    // From the folder the binary started in, as it found its data there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, g_startFolder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The repetition (0 on) this process is running, as gtest counts them.
inline int& CurrentRepetition() {
    static int repetition = 0;
    return repetition;
}
struct RepetitionCounter : ::testing::EmptyTestEventListener {
    void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override { CurrentRepetition() = iteration; }
};
inline const bool g_repetitionsCounted = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RepetitionCounter);
    return true;
}();

// The rest of this run in a process of its own, and, where the run was asked to repeat
// (--gtest_repeat), each further repetition of the whole filter in one more; the first status
// that is not 0, or 0.
inline int RunTheRestApart() {
    int status = RunApart(RestOfTheRunFilter());
    const int repeat = GTEST_FLAG_GET(repeat);
    const std::string all = "--gtest_filter=" + GTEST_FLAG_GET(filter);
    for (int next = CurrentRepetition() + 1; repeat < 0 || next < repeat; ++next) {
        if (status != 0 && (repeat < 0 || GTEST_FLAG_GET(fail_fast)))
            break;
        const int again = RunApart(all);
        status = status != 0 ? status : again;
    }
    return status;
}

template <class Base = ::testing::Test>
class XServerTest : public Base {
protected:
    static void SetUpTestSuite() {
        StartXServer({});
        Base::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        Base::TearDownTestSuite();
        StopXServer();
    }

    static void StartXServer(const XServerOptions& options) {
        if (ServersStarted()++ > 0) {
            const int status = RunTheRestApart();
            const bool failedHere = ::testing::UnitTest::GetInstance()->failed_test_count() > 0;
            std::exit(failedHere && status == 0 ? 1 : status);
        }
        if (options.softwareGl)
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (options.fonts != nullptr)
            setenv("FONTCONFIG_FILE", options.fonts, 1);
        // The programs these tests start draw on X11 too.
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        delete s_xServer;
        s_xServer = new XvfbServer(options.screen, options.manager);
    }
    static void StopXServer() {
        delete s_xServer;
        s_xServer = nullptr;
    }
    static XvfbServer& XServer() { return *s_xServer; }

    // After the base fixture's set-up (nothing more where it skips): the server runs and the
    // test has its connection.
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        ASSERT_NE(s_xServer, nullptr);
        ASSERT_TRUE(s_xServer->Ready());
        m_display = XOpenDisplay(s_xServer->Display().c_str());
        ASSERT_NE(m_display, nullptr) << "no connection to " << s_xServer->Display();
    }
    void TearDown() override {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        m_display = nullptr;
        Base::TearDown();
    }

    _XDisplay* m_display = nullptr;

private:
    static inline XvfbServer* s_xServer = nullptr;
};

} // namespace ZrTesting
