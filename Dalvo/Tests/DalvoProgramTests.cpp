// The program dalvo as its user runs it: started with a LAS path in a folder holding the
// two shaders Arborist writes, on a headless X server of the suite's own (1600 x 1200);
// its window, pictures, log, settings file and exit code, and the message boxes of its
// command line, closed as a window manager closes windows (python3-xlib).

#include "DalvoProgramFixture.h"

using namespace DalvoProgramTesting;

namespace {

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
    // The window is laid out and drawn at its maximised size after the first points show (late on
    // a slow machine).
    ZrTesting::ExpectLooksLike(m_display, window, std::string(ZR_TEST_PICTURES) + "/dalvo-program.png",
                               std::chrono::seconds(30));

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

// Every close ends the program, at any moment after its window shows, with and without a
// file: each start is closed once, after 0 to 1.2 s, and must end with 0.
TEST_F(DalvoProgram, EachCloseEndsTheProgram) {
    const std::string las = MakeFile("f.las", 5000);
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        fs::remove(Settings());
        Program program(m_run, run % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{las});
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u) << program.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * run));
        CloseAndExpectExit(program, window);
    }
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
        // Named as typed in the folder the program runs in: the box names it so.
        Program program(m_run, {"missing.las"});
        std::vector<::Window> boxes;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (boxes.empty() && Clock::now() < deadline && program.Running()) {
            boxes = XdotoolSearch("^Dalvo X\\.X$");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!c.withFile)
            fs::rename(aside, language);
        ASSERT_EQ(boxes.size(), 1u) << program.Errors();
        const ::Window box = boxes.front();
        ZrTesting::ExpectLooksLike(m_display, box, std::string(ZR_TEST_PICTURES) + "/" + c.picture,
                                   std::chrono::seconds(30));
        Close(box);
        // The main window takes a close again once the box is gone (a disabled window ignores one).
        const auto gone = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < gone && program.Running() && !XdotoolSearch("^Dalvo X\\.X$").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(PointPixelsOnceRedrawn(window), 0) << "an empty view";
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
        EXPECT_EQ(PointPixelsOnceRedrawn(window), 0) << "no points without the program";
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
        // A compressed file gets its plain reason only, whatever its name.
        std::vector<std::string> unsaid = {};
    };
    const std::string internal = "CLasFile::GetCoordinate";
    const std::vector<Case> cases = {
        {format6,
         {"Point format 6 is not shown by this program: it shows point formats 0 to 5",
          "CLasFile::GetCoordinate - unknown points format!"}},
        {marked,
         {"LAZ (compressed LAS) files cannot be read",
          "laszip -i " + marked + " -o " + (m_run / "marked-decompressed.las").string(), "pdal translate " + marked},
         {internal}},
        {laz,
         {"LAZ (compressed LAS) files cannot be read", "laszip -i " + laz + " -o " + (m_run / "scan.las").string()},
         {internal}},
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
        for (const std::string& part : c.unsaid)
            EXPECT_EQ(errors.find(part), std::string::npos) << part << "\n" << errors;
        const ::Window window = WaitForWindow("Dalvo", program);
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(PointPixelsOnceRedrawn(window), 0) << "an empty view";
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
    ASSERT_TRUE(ClickToType(window, middle));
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
    ASSERT_TRUE(ClickToType(window, middle));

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
    std::vector<::Window> boxes;
    for (const ::Window found : XdotoolSearch("^Dalvo$"))
        if (found != window)
            boxes.push_back(found);
    ASSERT_EQ(boxes.size(), 1u) << "one box beside the main window";
    const ::Window box = boxes.front();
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
    ASSERT_TRUE(ClickToType(window, middle));
    Keys({"ctrl+o"});
    dialog = WaitForClient("Open", program, std::chrono::seconds(30));
    ASSERT_NE(dialog, 0u) << program.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type(scene);
    Keys({"Return"});
    // A slow program reads the keys late: the view is drawn once the dialog has taken them and
    // gone (its own picture would pass for points).
    ASSERT_TRUE(WaitUntilGone(dialog)) << "the dialog takes the typed path and Enter";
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
    // The main window takes no close while the dialog is up.
    ASSERT_TRUE(WaitUntilGone(dialog));
    CloseAndExpectExit(program, window);
}
