// The program as an analyst uses it under openbox, driven through XTest: keys work as soon as
// the window is up, UTM clouds are drawn where their points are, every window names its program,
// a drag draws one frame a move, File > Open keeps the open cloud when the new file is refused
// and shows the locator at once.
#include "DalvoProgramFixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace DalvoProgramTesting;

namespace {

class DalvoAsUsed : public DalvoUnderWindowManager {
protected:
    // The waveform scene in the folder the program runs in.
    std::string WaveFileHere() {
        const std::string las = (m_run / "wave.las").string();
        DalvoTesting::MakeLas(las, WaveScene);
        return las;
    }
    // The main window once up and, with no click before, the Wave Analyzer that X typed opens.
    void OpenTheWaveAnalyzerByItsKey(Program& program, ::Window& window, ::Window& wave) {
        window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << program.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        Keys({"x"});
        wave = WaitForClient("Wave Analyzer", program, std::chrono::seconds(30));
        ASSERT_NE(wave, 0u) << "X opens the Wave Analyzer without a click\n" << program.Errors();
    }
    // A window's WM_CLASS as "name/class", "" without one.
    std::string ClassOf(::Window window) {
        XClassHint hint{};
        if (XGetClassHint(m_display, window, &hint) == 0)
            return "";
        const std::string text = std::string(hint.res_name) + "/" + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return text;
    }
    long PidOf(::Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pid;
    }
    // Of the rows (or columns) of a square in the window's middle that show a point: the span
    // from the first to the last, and the widest gap between two of them.
    struct Spread {
        int span = 0, gap = 0;
    };
    static std::pair<Spread, Spread> SpreadOf(cairo_surface_t* shot) {
        const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
        const int x0 = w / 2 - 300, y0 = h / 2 - 300;
        std::vector<bool> rows(600, false), columns(600, false);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x) {
                const std::uint32_t p = ZrTesting::PixelOf(shot, x0 + x, y0 + y) & 0xFFFFFF;
                if (p != 0x7F99FF && p != 0x8099FF) {
                    rows[static_cast<std::size_t>(y)] = true;
                    columns[static_cast<std::size_t>(x)] = true;
                }
            }
        auto spread = [](const std::vector<bool>& filled) {
            Spread s;
            int first = -1, last = -1;
            for (int i = 0; i < static_cast<int>(filled.size()); ++i)
                if (filled[static_cast<std::size_t>(i)]) {
                    if (last >= 0)
                        s.gap = std::max(s.gap, i - last - 1);
                    first = first < 0 ? i : first;
                    last = i;
                }
            s.span = first < 0 ? 0 : last - first + 1;
            return s;
        };
        return {spread(rows), spread(columns)};
    }
};

// Started with a file, the window that openbox made active takes the keys without a click: X
// opens the Wave Analyzer, whose arrows step its points; a section line dragged with the middle
// button and C open the Cross Section.
TEST_F(DalvoAsUsed, KeysReachTheViewBeforeAnyClick) {
    Program program(m_run, {WaveFileHere()});
    ::Window window = 0, wave = 0;
    ASSERT_NO_FATAL_FAILURE(OpenTheWaveAnalyzerByItsKey(program, window, wave));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    cairo_surface_t* first = ZrTesting::Screenshot(m_display, wave);
    ASSERT_NE(first, nullptr);
    Keys({"Right"});
    cairo_surface_t* next = WaitForPicture(wave, [&](cairo_surface_t* shot) { return Differing(first, shot) > 500; });
    ASSERT_NE(next, nullptr);
    EXPECT_GT(Differing(first, next), 500) << "the right arrow steps the analyzer";
    cairo_surface_destroy(first);
    cairo_surface_destroy(next);
    Close(wave);
    ASSERT_TRUE(WaitUntilGone(wave));

    // Back in the main window (openbox gives it the keyboard again), a section line and C.
    ASSERT_TRUE(WaitForFocus(window)) << "openbox gives the main window the keyboard again";
    const POINT middle = Middle(window);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x - 150, middle.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 2, True, CurrentTime);
    for (int step = 1; step <= 10; ++step)
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x - 150 + 30 * step, middle.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 2, False, CurrentTime);
    XFlush(m_display);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Keys({"c"});
    const ::Window cross = WaitForClient("Cross Section", program, std::chrono::seconds(30));
    EXPECT_NE(cross, 0u) << "C opens the Cross Section without a click\n" << program.Errors();
    if (cross != 0)
        Close(cross);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseAndExpectExit(program, window);
}

// Every top-level window says whose it is: WM_CLASS and the process id, so that a desktop
// groups and names them; the Wave Analyzer carries its icon.
TEST_F(DalvoAsUsed, EveryWindowNamesItsProgram) {
    Program program(m_run, {WaveFileHere()});
    ::Window window = 0, wave = 0;
    ASSERT_NO_FATAL_FAILURE(OpenTheWaveAnalyzerByItsKey(program, window, wave));
    for (::Window w : {window, wave}) {
        EXPECT_EQ(ClassOf(w), "dalvo/Dalvo");
        EXPECT_EQ(PidOf(w), static_cast<long>(program.Pid()));
    }
    EXPECT_FALSE(ZrTesting::WindowIconSizes(m_display, wave).empty()) << "the Wave Analyzer's icon";
    Close(wave);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseAndExpectExit(program, window);
}

// Random points over 20 x 20 m drawn from the top: at UTM northings, at x of 2.1e7 and at an
// offset of 1e9 they fill the rows and columns they cover, as at the demo's place, and are not
// snapped onto a lattice of half-metre or coarser steps.
TEST_F(DalvoAsUsed, UtmCloudsAreDrawnWhereTheirPointsAre) {
    struct Case {
        const char* what;
        const char* scale;
        const char* offset;
        const char* origin;
        int points;
    };
    const std::vector<Case> cases = {
        {"demo", "0.01", "(460000.0, 100000.0, 0.0)", "(460120.0, 100130.0, 300.0)", 8000},
        {"northing 5e6", "0.001", "(500000.0, 5000000.0, 0.0)", "(500660.0, 5000640.0, 300.0)", 8000},
        {"x 2.1e7", "0.001", "(21000000.0, 5000000.0, 0.0)", "(21000000.0, 5000000.0, 10.0)", 8000},
        {"offset 1e9", "0.01", "(1e9, 1e9, 0.0)", "(1e9 + 3.0, 1e9 + 5.0, 10.0)", 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string las = (m_run / "cloud.las").string();
        DalvoTesting::MakeLas(las, std::string("pts = lw.random_points(") + std::to_string(c.points) +
                                       ", 1, seed=4, origin=" + c.origin +
                                       ", span=(20.0, 20.0, 5.0))\n"
                                       "lw.write_las(out, pts, version=(1, 2), point_format=1, scale=(" +
                                       c.scale + ",) * 3, offset=" + c.offset + ")");
        Program program(m_run, {las});
        const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << program.Errors();
        ASSERT_TRUE(WaitForPoints(window, program)) << program.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Keep(std::string("cloud-") + c.what);
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, window);
        ASSERT_NE(shot, nullptr);
        const auto [rows, columns] = SpreadOf(shot);
        cairo_surface_destroy(shot);
        // The cloud fills the view's middle, its points a few pixels apart at most.
        EXPECT_GT(rows.span, 500);
        EXPECT_GT(columns.span, 500);
        EXPECT_LT(rows.gap, 6) << "rows of the cloud without a point";
        EXPECT_LT(columns.gap, 6) << "columns of the cloud without a point";
        CloseAndExpectExit(program, window);
    }
}

// A left drag turns the view one frame a move: each pointer move of the drag is drawn once,
// not again by a second idle pass (the frames counted as pictures the view presents whole).
TEST_F(DalvoAsUsed, EachMoveOfADragIsDrawnOnce) {
    const std::string las = (m_run / "utm.las").string();
    DalvoTesting::MakeLas(las, "pts = lw.random_points(30000, 1, seed=9, origin=(637412.0, 5213877.0, 300.0),"
                               " span=(200.0, 200.0, 20.0))\n"
                               "lw.write_las(out, pts, version=(1, 2), point_format=1, scale=(0.01,) * 3,"
                               " offset=(637000.0, 5213000.0, 0.0))");
    Program program(m_run, {las});
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    ASSERT_TRUE(WaitForPoints(window, program)) << program.Errors();
    // The view: the client's largest child window, where the frames are presented.
    ::Window view = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int width = 0, height = 0;
    ASSERT_NE(XQueryTree(m_display, window, &root, &parent, &children, &count), 0);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 &&
            attributes.width * attributes.height > width * height) {
            view = children[i];
            width = attributes.width;
            height = attributes.height;
        }
    }
    if (children != nullptr)
        XFree(children);
    ASSERT_NE(view, 0u);
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XDamageQueryExtension(m_display, &eventBase, &errorBase));
    const Damage damage = XDamageCreate(m_display, view, XDamageReportRawRectangles);
    // The frames presented until none came for a second and a half (at most 30 seconds).
    const auto framesUntilQuiet = [&] {
        int frames = 0;
        auto last = Clock::now();
        const auto deadline = last + std::chrono::seconds(30);
        while (Clock::now() - last < std::chrono::milliseconds(1500) && Clock::now() < deadline) {
            XSync(m_display, False);
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != eventBase + XDamageNotify)
                    continue;
                const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                last = Clock::now();
                if (notify->area.x == 0 && notify->area.y == 0 && notify->area.width == width &&
                    notify->area.height == height)
                    ++frames;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return frames;
    };
    framesUntilQuiet();
    // The window takes its last size while it settles (a loaded server places it late): a whole
    // frame is one of the size it has now.
    {
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(m_display, view, &attributes), 0);
        width = attributes.width;
        height = attributes.height;
    }
    const POINT middle = Middle(view);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x, middle.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    framesUntilQuiet();
    cairo_surface_t* before = ZrTesting::Screenshot(m_display, view);
    ASSERT_NE(before, nullptr);
    for (int move = 1; move <= 3; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x + 12 * move, middle.y, CurrentTime);
        XFlush(m_display);
        EXPECT_EQ(framesUntilQuiet(), 1);
    }
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    framesUntilQuiet();
    cairo_surface_t* after = ZrTesting::Screenshot(m_display, view);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(Differing(before, after), 1000) << "the drag turned the view";
    cairo_surface_destroy(before);
    cairo_surface_destroy(after);
    XDamageDestroy(m_display, damage);
    CloseAndExpectExit(program, window);
}

// File > Open through the dialog: the locator inset of a file typed there shows at once, with no
// pointer moved; a file refused next (LAS 1.4, point format 6) is said from its header and the
// open cloud stays drawn, with the same picture.
TEST_F(DalvoAsUsed, TheOpenDialogShowsTheLocatorAndARefusedFileKeepsTheCloud) {
    const std::string scene = MakeScene("scene.las", 60000);
    const std::string six = (m_run / "six.las").string();
    DalvoTesting::MakeLasCli(six, {"--version", "1.4", "--format", "6", "--points", "50"});
    Program program(m_run, {});
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const auto openThroughTheDialog = [&](const std::string& path) {
        Keys({"ctrl+o"});
        const ::Window dialog = WaitForClient("Open", program, std::chrono::seconds(30));
        ASSERT_NE(dialog, 0u) << program.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Type(path);
        Keys({"Return"});
        // The view is looked at once the dialog has taken the keys and gone: a slow program
        // reads them late, and the dialog's own picture would pass for points.
        ASSERT_TRUE(WaitUntilGone(dialog)) << "the dialog takes the typed path and Enter";
    };
    ASSERT_NO_FATAL_FAILURE(openThroughTheDialog(scene));
    ASSERT_TRUE(WaitForPoints(window, program)) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    cairo_surface_t* still = ZrTesting::Screenshot(m_display, window);
    ASSERT_NE(still, nullptr);
    // A pointer moved over the view draws a frame: it adds nothing the first frames lacked.
    const POINT middle = Middle(window);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x, middle.y, CurrentTime);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), middle.x + 5, middle.y + 5, CurrentTime);
    XFlush(m_display);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    cairo_surface_t* moved = ZrTesting::Screenshot(m_display, window);
    ASSERT_NE(moved, nullptr);
    EXPECT_LT(Differing(still, moved), 50) << "the locator inset waits for the pointer";
    Keep("opened");

    ASSERT_NO_FATAL_FAILURE(openThroughTheDialog(six));
    const std::string said = WaitForErrorAndCloseBox(program);
    EXPECT_NE(said.find("dalvo: " + six + "\n\nPoint format 6 is not shown"), std::string::npos) << said;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    cairo_surface_t* after = ZrTesting::Screenshot(m_display, window);
    ASSERT_NE(after, nullptr);
    Keep("refused");
    EXPECT_LT(Differing(moved, after), 2000) << "the open cloud stays after a refused file";
    EXPECT_GT(CountPointPixels(window), 100);
    for (cairo_surface_t* shot : {still, moved, after})
        cairo_surface_destroy(shot);
    CloseAndExpectExit(program, window);
    EXPECT_EQ(ReadText(Settings()).find(six), std::string::npos) << "the refused file is not remembered";
}

// F1 typed into the program opens the README's Dalvo section that the build wrote beside it,
// with the desktop's opener (a stub first on the PATH records what it was given).
TEST_F(DalvoAsUsed, F1OpensTheReadmesDalvoSection) {
    const fs::path bin = m_run / "opener";
    fs::create_directories(bin);
    const fs::path record = m_run / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    Program program(m_run, {});
    setenv("PATH", path.c_str(), 1);
    const ::Window window = WaitForClient("Dalvo", program, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << program.Errors();
    ASSERT_TRUE(WaitForFocus(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Keys({"F1"});
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ReadText(record).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const fs::path help = fs::path(ZR_DALVO_PROGRAM).parent_path() / "Dalvo-Help.md";
    EXPECT_EQ(ReadText(record), help.string() + "\n") << program.Errors();
    const std::string text = ReadText(help);
    EXPECT_EQ(text.rfind("## Run Dalvo\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(text.find("\n## "), std::string::npos) << "the Dalvo section alone";
    CloseAndExpectExit(program, window);
}

} // namespace
