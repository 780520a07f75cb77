// The program dalvo as its user runs it: started with a LAS path in a folder holding the
// two shaders Arborist writes, on a headless X server of the suite's own (1600 x 1200);
// its window, pictures, log, settings file and exit code, and the message boxes of its
// command line, closed as a window manager closes windows (python3-xlib).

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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The shaders Arborist writes beside Dalvo.
std::string ReadText(const fs::path& path) {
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
    // What xdotool finds by a window's name.
    std::vector<std::string> XdotoolSearch(const std::string& pattern) {
        const ZrTesting::CommandResult result =
            ZrTesting::RunCommand({"xdotool", "search", "--onlyvisible", "--name", pattern});
        std::vector<std::string> ids;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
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
    // As a window manager closes a window.
    void Close(::Window window) {
        const std::string script = "import sys\n"
                                   "from Xlib import display, X\n"
                                   "from Xlib.protocol import event\n"
                                   "d = display.Display(sys.argv[1])\n"
                                   "w = d.create_resource_object('window', int(sys.argv[2]))\n"
                                   "protocols = d.intern_atom('WM_PROTOCOLS')\n"
                                   "delete = d.intern_atom('WM_DELETE_WINDOW')\n"
                                   "w.send_event(event.ClientMessage(window=w, client_type=protocols,\n"
                                   "             data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=0)\n"
                                   "d.flush()\n";
        const auto result = ZrTesting::RunPython(script, {XServer().Display(), std::to_string(window)});
        ASSERT_EQ(result.status, 0) << result.output;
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

TEST_F(DalvoProgram, StartsMaximisedShowingTheFileAndKeepsItsSettings) {
    const std::string las = MakeFile("f.las");
    Program program(m_run, {las});
    ASSERT_TRUE(program.Started());
    const ::Window window = WaitForWindow("Dalvo", program);
    ASSERT_NE(window, 0u) << program.Errors();
    ASSERT_TRUE(WaitForPoints(window, program)) << program.Errors();

    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, window, &attributes);
    EXPECT_GE(attributes.width, 1600);
    EXPECT_GE(attributes.height, 1180) << "maximised over the screen";
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Starting application\n", 0), 0u) << log;
    for (const char* line : {"OpenGL and Glew is initialized", "Shader compiled", "Shader program linked"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("Error:"), std::string::npos) << log;
    // Let the first frames settle before the picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ZrTesting::ExpectLooksLike(m_display, window, std::string(ZR_TEST_PICTURES) + "/dalvo-program.png");

    // Frames follow input, and only input.
    const int eventBase = [&] {
        int base = 0, error = 0;
        return XDamageQueryExtension(m_display, &base, &error) ? base : -1;
    }();
    ASSERT_GE(eventBase, 0);
    const Damage damage = XDamageCreate(m_display, window, XDamageReportNonEmpty);
    const auto countDamage = [&](std::chrono::milliseconds span) {
        int reports = 0;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            XSync(m_display, False);
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == eventBase + XDamageNotify) {
                    ++reports;
                    XDamageSubtract(m_display, damage, 0, 0);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return reports;
    };
    XDamageSubtract(m_display, damage, 0, 0);
    // The frames of the loading end (later on a loaded machine); then none comes without input.
    bool quiet = false;
    for (int second = 0; second < 30 && !quiet; ++second)
        quiet = countDamage(std::chrono::milliseconds(1000)) == 0;
    ASSERT_TRUE(quiet) << "frames kept coming without input";
    EXPECT_EQ(countDamage(std::chrono::milliseconds(2000)), 0) << "no frame without input";
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 700, 600, CurrentTime);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 720, 610, CurrentTime);
    XFlush(m_display);
    EXPECT_GT(countDamage(std::chrono::milliseconds(3000)), 0) << "a frame after input";

    CloseAndExpectExit(program, window);

    // The settings the run kept, read back as a JSON peer reads them.
    const std::string check =
        "import json, sys\n"
        "s = json.load(open(sys.argv[1]))\n"
        "v = s['Settings']\n"
        "print(v['DecompressPath'], v['TemporaryFiles'], v['Language'], v['ApplicationLook'], v['DrawingPoints'],"
        " v['LoadingPoints'])\n"
        "print(s['Recent File List']['File1'])\n";
    const auto stored = ZrTesting::RunPython(check, {Settings().string()});
    ASSERT_EQ(stored.status, 0) << stored.output;
    const fs::path decompress = m_folder.Path() / "data" / "Dalvo";
    EXPECT_EQ(stored.output, decompress.string() + " 0 190 219 5000000 10000000\n" + las + "\n");
    struct stat folder {};
    ASSERT_EQ(::stat(decompress.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A second start reads them back: the stored values, not the defaults, are used.
    const auto edit = ZrTesting::RunPython("import json, sys\n"
                                           "s = json.load(open(sys.argv[1]))\n"
                                           "s['Settings']['DecompressPath'] = sys.argv[2]\n"
                                           "s['Settings']['LoadingPoints'] = 1000\n"
                                           "json.dump(s, open(sys.argv[1], 'w'))\n",
                                           {Settings().string(), (m_folder.Path() / "mine").string()});
    ASSERT_EQ(edit.status, 0) << edit.output;
    Program second(m_run, {});
    const ::Window again = WaitForWindow("Dalvo", second);
    ASSERT_NE(again, 0u) << second.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseAndExpectExit(second, again);
    const auto reread = ZrTesting::RunPython(check, {Settings().string()});
    EXPECT_EQ(reread.output, (m_folder.Path() / "mine").string() + " 0 190 219 5000000 1000\n" + las + "\n");
    EXPECT_FALSE(fs::exists(m_folder.Path() / "mine")) << "a stored folder is used as it is";
}

TEST_F(DalvoProgram, TheCommandLineOpensOneLasFileOnly) {
    const std::string las = MakeFile("f.las", 5000);
    const std::string upper = (m_run / "g.LAS").string();
    fs::copy_file(las, upper);
    fs::copy_file(las, m_run / "f.lcmp");
    fs::copy_file(las, m_run / "f");
    struct Case {
        std::vector<std::string> arguments;
        bool opens;
    };
    const std::vector<Case> cases = {
        {{upper}, true}, {{(m_run / "f.lcmp").string()}, false}, {{(m_run / "f").string()}, false}, {{las, las}, false},
        {{}, false},
    };
    // The log is never written through a link: the program runs without it.
    const fs::path elsewhere = m_folder.Path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep";
    fs::create_symlink(elsewhere, m_run / "LOGFile.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments.front());
        fs::remove(Settings());
        Program program(m_run, c.arguments);
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u) << program.Errors();
        if (c.opens) {
            EXPECT_TRUE(WaitForPoints(window, program));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(CountPointPixels(window), 0) << "an empty view";
            EXPECT_TRUE(XdotoolSearch("^Dalvo X\\.X$").empty()) << "no message";
        }
        CloseAndExpectExit(program, window);
        const std::string settings = ReadText(Settings());
        EXPECT_EQ(settings.find("File1") != std::string::npos, c.opens) << settings;
    }
    EXPECT_EQ(ReadText(elsewhere), "keep");
    EXPECT_TRUE(fs::is_symlink(m_run / "LOGFile.log"));
}

TEST_F(DalvoProgram, AMissingFileIsSaidInTheLanguageChosen) {
    const fs::path language = fs::path(ZR_DALVO_PROGRAM).parent_path() / "Slo" / "Dalvoslo.dll";
    ASSERT_TRUE(fs::exists(language));
    const fs::path aside = m_folder.Path() / "Dalvoslo.dll";
    struct Case {
        int language;
        bool withFile;
        const char* picture;
    };
    const std::vector<Case> cases = {
        {190, true, "dalvo-missing-file.png"},
        {191, false, "dalvo-missing-file.png"},
        {191, true, "dalvo-missing-file-slo.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + (c.withFile ? " with" : " without") + " the language file");
        fs::create_directories(Settings().parent_path());
        std::ofstream(Settings()) << "{\"Settings\": {\"Language\": " << c.language << "}}";
        if (!c.withFile)
            fs::rename(language, aside);
        Program program(m_run, {(m_run / "missing.las").string()});
        std::vector<std::string> boxes;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (boxes.empty() && Clock::now() < deadline && program.Running()) {
            boxes = XdotoolSearch("^Dalvo X\\.X$");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!c.withFile)
            fs::rename(aside, language);
        ASSERT_EQ(boxes.size(), 1u) << program.Errors();
        const ::Window box = std::stoul(boxes.front());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ZrTesting::ExpectLooksLike(m_display, box, std::string(ZR_TEST_PICTURES) + "/" + c.picture);
        Close(box);
        // The main window takes a close again once the box is gone (a disabled window ignores one).
        const auto gone = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < gone && program.Running() && !XdotoolSearch("^Dalvo X\\.X$").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(CountPointPixels(window), 0) << "an empty view";
        CloseAndExpectExit(program, window);
    }
}

// Started from a folder without shaders, the program reads those installed beside it: the
// cloud covers what it covers with the shaders Arborist writes into the current folder
// (without them the class in w divided every position, shrinking the cloud to a third).
TEST_F(DalvoProgram, StartedElsewhereItDrawsWithTheShadersBesideIt) {
    const std::string las = MakeScene("scene.las", 60000);
    ASSERT_TRUE(fs::exists(fs::path(ZR_DALVO_PROGRAM).parent_path() / "Shader.vert"));
    const fs::path elsewhere = m_folder.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    struct Cover {
        int points = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    };
    std::vector<Cover> covers;
    for (const fs::path& folder : {elsewhere, m_run}) {
        SCOPED_TRACE(folder.string());
        Program program(folder, {las});
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u) << program.Errors();
        ASSERT_TRUE(WaitForPoints(window, program)) << program.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, window);
        ASSERT_NE(shot, nullptr);
        // The view's left part, above the locator inset.
        Cover cover;
        for (int y = 150; y < 900; ++y)
            for (int x = 0; x < 1150; ++x) {
                const std::uint32_t p = ZrTesting::PixelOf(shot, x, y) & 0xFFFFFF;
                if (p == 0x7F99FF || p == 0x8099FF)
                    continue;
                ++cover.points;
                cover.left = std::min(cover.left, x);
                cover.right = std::max(cover.right, x);
                cover.top = std::min(cover.top, y);
                cover.bottom = std::max(cover.bottom, y);
            }
        cairo_surface_destroy(shot);
        covers.push_back(cover);
        const std::string log = ReadText(folder / "LOGFile.log");
        EXPECT_NE(log.find("Shader program linked"), std::string::npos) << log;
        EXPECT_EQ(log.find("Error:"), std::string::npos) << log;
        CloseAndExpectExit(program, window);
    }
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_GT(covers[0].right - covers[0].left, 500) << "the scene spans the view";
    EXPECT_NEAR(covers[0].left, covers[1].left, 4);
    EXPECT_NEAR(covers[0].right, covers[1].right, 4);
    EXPECT_NEAR(covers[0].top, covers[1].top, 4);
    EXPECT_NEAR(covers[0].bottom, covers[1].bottom, 4);
    EXPECT_NEAR(covers[0].points, covers[1].points, covers[1].points / 50);
}

// A shader that cannot be read or compiled is said with its file and why; nothing is drawn
// and the file of the command line is not opened.
TEST_F(DalvoProgram, ABrokenShaderIsSaidAndNothingIsDrawn) {
    const std::string las = MakeFile("f.las", 5000);
    struct Case {
        const char* name;
        const char* fragment; // none: the file is missing
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, "Shader.frag: the file is missing"},
        {"empty", "", "Shader.frag: the file is empty"},
        {"not compiling", "#version 110\nvoid main() { gl_FragColor = nonsense; }\n",
         "Shader.frag: the shader does not compile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Settings());
        fs::remove(m_run / "Shader.frag");
        if (c.fragment != nullptr)
            std::ofstream(m_run / "Shader.frag") << c.fragment;
        Program program(m_run, {las});
        const std::string errors = WaitForErrorAndCloseBox(program);
        EXPECT_NE(errors.find("The point shaders could not be loaded"), std::string::npos) << errors;
        EXPECT_NE(errors.find((m_run / c.reason).string()), std::string::npos) << errors;
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(CountPointPixels(window), 0) << "no points without the program";
        EXPECT_NE(Log().find("Shader program not used: " + (m_run / c.reason).string()), std::string::npos) << Log();
        CloseAndExpectExit(program, window);
        EXPECT_FALSE(Remembered());
    }
}

// A memory share in the environment that is not one is said in the box and on standard
// error, and the program ends without opening the file.
TEST_F(DalvoProgram, ABadMemoryShareIsSaidAndTheProgramEnds) {
    const std::string las = MakeFile("f.las", 5000);
    for (const char* value : {"abc", "0", "150"}) {
        SCOPED_TRACE(value);
        fs::remove(Settings());
        setenv("ZR_MEMORY_BOUND_PERCENT", value, 1);
        Program program(m_run, {las});
        unsetenv("ZR_MEMORY_BOUND_PERCENT");
        const std::string errors = WaitForErrorAndCloseBox(program);
        EXPECT_NE(errors.find("dalvo: The environment variable ZR_MEMORY_BOUND_PERCENT\nmust be a number above 0 and "
                              "at most 100, not \"" +
                              std::string(value) + "\"\n"),
                  std::string::npos)
            << errors;
        const std::optional<int> status = program.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 1) << program.Errors();
        EXPECT_FALSE(Remembered());
    }
}

// Files the view cannot show: the box names the file and says why, with the reader's text
// after it where it has one; the view stays empty and the file is not remembered. A LAS 1.2
// file of 0 points opens.
TEST_F(DalvoProgram, FilesThatCannotBeShownAreSaidByName) {
    const std::string format6 = (m_run / "six.las").string();
    DalvoTesting::MakeLasCli(
        format6, {"--version", "1.4", "--format", "6", "--points", "500", "--evlr-wkt", "--wkt", "LOCAL_CS[\"x\"]"});
    const std::string marked = (m_run / "marked.las").string();
    DalvoTesting::MakeLasCli(marked, {"--version", "1.2", "--format", "1", "--points", "500", "--compressed"});
    const std::string laz = (m_run / "scan.laz").string();
    fs::copy_file(marked, laz);
    const std::string folder = (m_run / "folder.las").string();
    fs::create_directories(folder);
    const std::string text = (m_run / "notes.las").string();
    std::ofstream(text) << "x,y,z\n1,2,3\n";
    const std::string cut = MakeFile("cut.las", 1000);
    fs::resize_file(cut, fs::file_size(cut) - 500);
    struct Case {
        std::string path;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {format6,
         {"Point format 6 is not shown by this program: it shows point formats 0 to 5",
          "CLasFile::GetCoordinate - unknown points format!"}},
        {marked,
         {"LAZ (compressed LAS) files cannot be read",
          "laszip -i " + marked + " -o " + (m_run / "marked-decompressed.las").string(), "pdal translate " + marked,
          "CLasFile::GetCoordinate - unknown points format!"}},
        {laz,
         {"LAZ (compressed LAS) files cannot be read", "laszip -i " + laz + " -o " + (m_run / "scan.las").string()}},
        {folder, {"It is a folder, not a LAS file.", "CLASReader::ReadHeader - Read Header"}},
        {text, {"It is not a LAS file: a LAS file starts with \"LASF\"."}},
        {cut,
         {"The file is cut short: the header counts 1000 points of 28 bytes",
          "CLasFile::GetCoordinate - Can't read point"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove(Settings());
        Program program(m_run, {c.path});
        const std::string errors = WaitForErrorAndCloseBox(program);
        EXPECT_NE(errors.find("dalvo: " + c.path + "\n\n"), std::string::npos) << errors;
        for (const std::string& part : c.said)
            EXPECT_NE(errors.find(part), std::string::npos) << part << "\n" << errors;
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(CountPointPixels(window), 0) << "an empty view";
        CloseAndExpectExit(program, window);
        EXPECT_FALSE(Remembered()) << ReadText(Settings());
    }

    const std::string empty = (m_run / "empty.las").string();
    DalvoTesting::MakeLas(empty, "lw.write_las(out, [], version=(1, 2), point_format=1)");
    fs::remove(Settings());
    Program program(m_run, {empty});
    const ::Window window = WaitForWindow("Dalvo", program);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(WindowsNamed("Dalvo").size(), 1u) << "no box: " << program.Errors();
    EXPECT_EQ(program.Errors().find("dalvo: "), std::string::npos) << program.Errors();
    CloseAndExpectExit(program, window);
    EXPECT_TRUE(Remembered());
}

} // namespace

// A full-waveform file of eight points: point 0's packet is a V from 300 down to 0 and up
// again, point 1's falls straight from 600, so the two plots differ.
constexpr const char* WaveScene = R"(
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
            if (const std::vector<std::string> found = XdotoolSearch("^" + title + "$"); !found.empty())
                return static_cast<::Window>(std::stoul(found.front()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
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
    // Waits until the window's picture meets the test; the last picture taken (caller destroys).
    cairo_surface_t* WaitForPicture(::Window window, const std::function<bool(cairo_surface_t*)>& test) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        cairo_surface_t* shot = nullptr;
        while (Clock::now() < deadline) {
            if (shot != nullptr)
                cairo_surface_destroy(shot);
            shot = ZrTesting::Screenshot(m_display, window);
            if (shot != nullptr && test(shot))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return shot;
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

// Started from a folder of its own, the program opens a waveform file; X typed in the view
// opens the Wave Analyzer on the first point, and the arrow keys typed into that window step
// through the points: right shows the next point's packet, left the first one's again, and
// left at the first point stays there.
TEST_F(DalvoUnderWindowManager, TypedKeysOpenTheWaveAnalyzerAndStepItsPoints) {
    const std::string las = (m_run / "wave.las").string();
    DalvoTesting::MakeLas(las, WaveScene);
    const fs::path elsewhere = m_folder.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program program(elsewhere, {las});
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    // Eight points draw too few pixels to wait for: a few seconds cover the loading.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const POINT middle = Middle(window);
    ZrTesting::ClickAt(m_display, middle.x, middle.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys({"x"});
    const ::Window wave = WaitForClient("Wave Analyzer", program, std::chrono::seconds(30));
    ASSERT_NE(wave, 0u) << "X opens the Wave Analyzer\n" << program.Errors();
    // The first point's plot, once it stands still.
    cairo_surface_t* previous = nullptr;
    cairo_surface_t* first = WaitForPicture(wave, [&](cairo_surface_t* shot) {
        const bool still = previous != nullptr && Differing(previous, shot) == 0;
        if (previous != nullptr)
            cairo_surface_destroy(previous);
        previous = cairo_surface_reference(shot);
        return still;
    });
    if (previous != nullptr)
        cairo_surface_destroy(previous);
    ASSERT_NE(first, nullptr);
    Keep("first-point");

    Keys({"Right"});
    cairo_surface_t* next = WaitForPicture(wave, [&](cairo_surface_t* shot) { return Differing(first, shot) > 500; });
    ASSERT_NE(next, nullptr);
    EXPECT_GT(Differing(first, next), 500) << "the right arrow shows the next point's packet";
    Keep("second-point");
    Keys({"Left"});
    cairo_surface_t* back = WaitForPicture(wave, [&](cairo_surface_t* shot) { return Differing(first, shot) == 0; });
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Differing(first, back), 0) << "the left arrow goes back to the first point";
    Keys({"Left"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    cairo_surface_t* stays = ZrTesting::Screenshot(m_display, wave);
    ASSERT_NE(stays, nullptr);
    EXPECT_EQ(Differing(first, stays), 0) << "left at the first point stays there";
    for (cairo_surface_t* shot : {first, next, back, stays})
        cairo_surface_destroy(shot);

    Close(wave);
    CloseAndExpectExit(program, window);
}

// File > Open as the user works it: Ctrl+O in the view, the path typed into the dialog and
// Enter. A file that cannot be shown gives its box, and where the dialog stood the view shows
// its own background, not the closed dialog; a good file typed next is drawn.
TEST_F(DalvoUnderWindowManager, TheOpenDialogTakesTypedPathsAndLeavesNothingBehindTheBox) {
    const std::string text = (m_run / "notes.las").string();
    std::ofstream(text) << "x,y,z\n1,2,3\n";
    const std::string scene = MakeScene("scene.las", 60000);
    const fs::path elsewhere = m_folder.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program program(elsewhere, {});
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const POINT middle = Middle(window);
    ZrTesting::ClickAt(m_display, middle.x, middle.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    Keys({"ctrl+o"});
    ::Window dialog = WaitForClient("Open", program, std::chrono::seconds(30));
    ASSERT_NE(dialog, 0u) << "Ctrl+O opens the dialog\n" << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Keep("open-dialog");
    XWindowAttributes placed{};
    XGetWindowAttributes(m_display, dialog, &placed);
    int dialogX = 0, dialogY = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, dialog, DefaultRootWindow(m_display), 0, 0, &dialogX, &dialogY, &child);
    const int dialogW = placed.width, dialogH = placed.height;
    // The dialog paints all of itself: no black band runs between or around its lists.
    if (cairo_surface_t* shot = ZrTesting::Screenshot(m_display, dialog)) {
        int longest = 0;
        for (int y = 0; y < cairo_image_surface_get_height(shot); ++y)
            for (int x = 0, run = 0; x < cairo_image_surface_get_width(shot); ++x) {
                run = (ZrTesting::PixelOf(shot, x, y) & 0xFFFFFF) == 0 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        cairo_surface_destroy(shot);
        EXPECT_LT(longest, 20) << "a black band in the dialog";
    }
    Type(text);
    Keys({"Return"});

    // The box: the file and what is wrong with it.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && program.Errors().find("dalvo: ") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(program.Errors().find("dalvo: " + text + "\n\nIt is not a LAS file"), std::string::npos)
        << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Keep("box");
    std::vector<std::string> boxes;
    for (const std::string& id : XdotoolSearch("^Dalvo$"))
        if (static_cast<::Window>(std::stoul(id)) != window)
            boxes.push_back(id);
    ASSERT_EQ(boxes.size(), 1u) << "one box beside the main window";
    const ::Window box = static_cast<::Window>(std::stoul(boxes.front()));
    XWindowAttributes boxPlaced{};
    XGetWindowAttributes(m_display, box, &boxPlaced);
    int boxX = 0, boxY = 0;
    XTranslateCoordinates(m_display, box, DefaultRootWindow(m_display), 0, 0, &boxX, &boxY, &child);
    // Where the dialog stood, outside the box (with the manager's frame around it) and below the
    // ribbon, the screen shows the empty view's background.
    cairo_surface_t* screen = ZrTesting::Screenshot(m_display, DefaultRootWindow(m_display));
    ASSERT_NE(screen, nullptr);
    int left = 0, checked = 0;
    for (int y = std::max(dialogY, 300); y < dialogY + dialogH; ++y)
        for (int x = dialogX; x < dialogX + dialogW; ++x) {
            if (x >= boxX - 40 && x < boxX + boxPlaced.width + 40 && y >= boxY - 60 && y < boxY + boxPlaced.height + 40)
                continue;
            const std::uint32_t p = ZrTesting::PixelOf(screen, x, y) & 0xFFFFFF;
            ++checked;
            left += p != 0x7F99FF && p != 0x8099FF ? 1 : 0;
        }
    cairo_surface_destroy(screen);
    EXPECT_GT(checked, 10000);
    EXPECT_LT(left, checked / 100) << "the closed dialog stays painted behind the box";
    Close(box);
    // Keys and clicks reach the main window again once the box is gone.
    const auto gone = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < gone && program.Running() && XdotoolSearch("^Dalvo$").size() >= 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // A good file through the dialog is drawn.
    ZrTesting::ClickAt(m_display, middle.x, middle.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys({"ctrl+o"});
    dialog = WaitForClient("Open", program, std::chrono::seconds(30));
    ASSERT_NE(dialog, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type(scene);
    Keys({"Return"});
    cairo_surface_t* drawn = WaitForPicture(window, [&](cairo_surface_t* shot) {
        int points = 0;
        const int w = std::min(1100, cairo_image_surface_get_width(shot)),
                  h = std::min(900, cairo_image_surface_get_height(shot));
        for (int y = 300; y < h; y += 3)
            for (int x = 100; x < w; x += 3) {
                const std::uint32_t p = ZrTesting::PixelOf(shot, x, y) & 0xFFFFFF;
                points += p != 0x7F99FF && p != 0x8099FF ? 1 : 0;
            }
        return points > 1000;
    });
    ASSERT_NE(drawn, nullptr);
    cairo_surface_destroy(drawn);
    Keep("scene");
    EXPECT_EQ(program.Errors().find("dalvo: " + scene), std::string::npos) << program.Errors();
    CloseAndExpectExit(program, window);
    EXPECT_NE(ReadText(Settings()).find(scene), std::string::npos) << "the drawn file is remembered";
    EXPECT_EQ(ReadText(Settings()).find(text), std::string::npos) << "the failed one is not";
}

// The application menu closed by its Settings command leaves nothing of itself over the view
// behind the modal dialog.
TEST_F(DalvoUnderWindowManager, AClosedMenuIsNotLeftBehindTheDialogItOpened) {
    const fs::path elsewhere = m_folder.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program program(elsewhere, {});
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // The maximised window's File button, and the menu's Settings item below it, over the view.
    ZrTesting::ClickAt(m_display, 26, 31);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Keep("menu");
    // Pixels of the view's top left corner that are not the view's background (-1 without a
    // screenshot).
    const auto coveredCorner = [&] {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, DefaultRootWindow(m_display));
        if (shot == nullptr)
            return -1;
        int covered = 0;
        for (int y = 140; y < 240; ++y)
            for (int x = 5; x < 100; ++x) {
                const std::uint32_t p = ZrTesting::PixelOf(shot, x, y) & 0xFFFFFF;
                covered += p != 0x7F99FF && p != 0x8099FF ? 1 : 0;
            }
        cairo_surface_destroy(shot);
        return covered;
    };
    ASSERT_GT(coveredCorner(), 5000) << "the menu covers the view's corner";
    ZrTesting::ClickAt(m_display, 50, 210);
    const ::Window dialog = WaitForClient("Settings", program, std::chrono::seconds(30));
    ASSERT_NE(dialog, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Keep("settings");
    EXPECT_EQ(coveredCorner(), 0) << "the closed menu stays painted over the view";
    Close(dialog);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseAndExpectExit(program, window);
}
