// Dalvo's picking, section line and shape input in the point view, and the cross-section
// window with its plot and pane, on an X server of the suite's own: picks against the
// files' points, the slice against numpy's selection, reclassification against numpy's
// reading of the file, the export against numpy and shapely, and the window's picture.

#include "LasTestSupport.h"

#include <Shell/CrossSection.h>
#include <Shell/DalvoApp.h>
#include <Shell/MainFrm.h>
#include <Shell/WaveFrame.h>
#include <View/ColorModes.h>

#include "../../Outside/Shell/Tests/DialogScript.h"

#include <GL/glew.h>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "DalvoFrameTest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using DalvoTesting::MakeLas;
using ZrTesting::PumpUntil;

namespace {

// xkb key codes of the X server's keyboard.
constexpr UINT KeyReturn = 36;
// Injected through the X server instead of sent as a message, because the undo test depends on the
// key state that GetKeyState reports.
constexpr UINT KeyControl = 37;

// The framework expects one application object to exist before windows are made, so it lives at
// namespace scope and is shared by the tests; a setting changed in one test carries over until
// SetUp resets it.
class TestApp : public CDalvoApp {};
TestApp theApp;

using TestFrame = DalvoTesting::RecordingFrame;
using DalvoTesting::Probe;

std::string Utf8(const std::u16string& text) { return CString(text).ToUtf8(); }

// The message boxes a test's step opens, answered from a timer inside their loop once the
// X server shows them (found with xdotool by their caption).
class BoxAnswers {
public:
    // A timer callback carries no user data, so the current object is kept in a static. Objects
    // nest: the newest one collects the boxes, even when the tick comes from an outer object's
    // timer. The timer belongs to no window, so the message box's own loop dispatches it.
    BoxAnswers() : m_previous(s_current) {
        s_current = this;
        m_timer = SetTimer(nullptr, 0, 20, &BoxAnswers::Tick);
    }
    // Restores the outer object, which requires that nested objects are destroyed in the reverse
    // order of their creation.
    ~BoxAnswers() {
        KillTimer(nullptr, m_timer);
        s_current = m_previous;
    }
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    // Caption, then the texts of its children, for every box answered.
    std::vector<std::vector<std::string>> Boxes;
    // Whether xdotool found each box's window on the X server.
    std::vector<bool> SeenOnServer;

private:
    // Runs inside the box's modal loop, while the code that opened the box is still blocked. Until
    // the box can be answered the function just returns and a later tick tries again.
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        BoxAnswers* self = s_current;
        HWND box = GetForegroundWindow();
        // m_busy turns away a tick that arrives while xdotool is running, so one box is not
        // recorded and answered twice.
        if (self == nullptr || box == nullptr || self->m_busy)
            return;
        std::u16string caption(256, u'\0');
        // The buffer is cut to the returned length; otherwise trailing null characters would end
        // up in the name given to xdotool.
        caption.resize(static_cast<std::size_t>(GetWindowTextW(box, caption.data(), 256)));
        const std::string name = Utf8(caption);
        // The program's own windows are framework objects; a box is not.
        if (name.empty() || CWnd::FromHandlePermanent(box) != nullptr)
            return;
        self->m_busy = true;
        const ZrTesting::CommandResult found = ZrTesting::RunCommand({"xdotool", "search", "--name", name});
        self->m_busy = false;
        // After 100 failed searches the box is answered all the same and recorded as not seen, so
        // a box missing on the server makes a failed check and not a hang.
        if (found.status != 0 && ++self->m_waits < 100)
            return; // not mapped yet
        std::vector<std::string> texts{name};
        // The enumeration finishes before it returns, so passing a pointer to the local vector
        // through the LPARAM is valid. Returning TRUE asks for the next child.
        EnumChildWindows(
            box,
            [](HWND child, LPARAM data) -> BOOL {
                std::u16string text(512, u'\0');
                text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), 512)));
                reinterpret_cast<std::vector<std::string>*>(data)->push_back(Utf8(text));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        // Recorded before the key goes in: Return ends the box's loop, and the test may read Boxes
        // as soon as the call that opened the box comes back.
        self->Boxes.push_back(texts);
        self->SeenOnServer.push_back(found.status == 0);
        self->m_waits = 0;
        // Return presses the default button; the release follows so that the key does not remain
        // down for the next step.
        ZRUser_InjectKey(box, KeyReturn, TRUE);
        ZRUser_InjectKey(box, KeyReturn, FALSE);
    }
    static inline BoxAnswers* s_current = nullptr;
    BoxAnswers* m_previous;
    UINT_PTR m_timer = 0;
    bool m_busy = false;
    int m_waits = 0;
};

// Compares whole texts, so a label that merely contains the wanted words does not count.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Points in a grid of the view's coordinates around the file's centre (1000, 2000): x from
// -11.75 to 11.75 by 0.5, y from -1.95 to 1.95 by 0.3 (none on a slab's edge), on a ground
// of 100 m, classes by column.
constexpr const char* GridFile = R"(
pts = []
for i in range(48):
    for j in range(14):
        x = -11.75 + 0.5 * i
        y = -1.95 + 0.3 * j
        pts.append(dict(x=1000 + x, y=2000 + y, z=100 + 0.1 * i, intensity=i, classification=2 if i % 3 else 5))
lw.write_las(out, pts, version=(1, 2), point_format=1, scale=0.001, offset=(1000, 2000, 0))
)";

// The picture's scene: a ground at 100 m, trees of vegetation and a building with a roof.
constexpr const char* SceneFile = R"(
import math
pts = []
for i in range(200):
    x = -20 + 0.2 * i
    for j in range(5):
        y = -0.4 + 0.2 * j
        pts.append(dict(x=1000 + x, y=2000 + y, z=100 + 0.5 * math.sin(x / 4), classification=2))
for cx, h in ((-14, 9), (-8, 12), (13, 8)):
    for k in range(120):
        a = k * 0.7
        r = 2.5 * (1 - (k % 30) / 30)
        pts.append(dict(x=1000 + cx + r * math.cos(a), y=2000 + 0.3 * math.sin(a), z=100 + h - 4 * (1 - r / 2.5),
                        classification=5 if k % 4 else 4))
for k in range(60):
    x = 1 + 0.1 * k
    pts.append(dict(x=1000 + x, y=2000, z=106, classification=6))
    pts.append(dict(x=1000 + 1, y=2000 + 0.1, z=100 + 0.1 * k, classification=6))
    pts.append(dict(x=1000 + 7, y=2000 - 0.1, z=100 + 0.1 * k, classification=6))
lw.write_las(out, pts, version=(1, 2), point_format=1, scale=0.001, offset=(1000, 2000, 0))
)";

// Sixty 16-bit samples make the packet of 120 bytes, falling from 300 to 0 at sample 30 and rising
// again to 290. The offset of 60 skips the header of the waveform record, and the four points
// share the one packet.
constexpr const char* WaveFile = R"(
import struct
data = struct.pack('<60h', *[abs(150 - 5 * i) * 2 for i in range(60)])
pts = [dict(X=123456 + i, Y=7, Z=9, intensity=11, classification=2, wave_packet_index=1, wave_byte_offset=60,
            wave_packet_size=120, wave_return_location=2.5) for i in range(4)]
lw.write_las(out, pts, version=(1, 3), point_format=4, scale=0.01, offset=(500000, 0, 0),
             waveform_descriptors=[lw.WaveformDescriptor(1, bits_per_sample=16, samples=60, spacing_ps=1000)],
             waveform_data=data)
)";

// Gives each test a shown main frame, a folder for its files and a guard against surprise boxes. A
// section test calls Open, then SetLine, then OpenCross: the window takes its line and its data
// from the view at the moment it opens.
class DalvoCross : public DalvoTesting::FrameTest<TestFrame> {
protected:
    void SetUp() override {
        // An ASSERT in a called function returns from that function alone; the wrapper stops SetUp
        // as well, so no frame is shown on a broken base.
        ASSERT_NO_FATAL_FAILURE(FrameTest::SetUp());
        // Large enough to load the small test files whole, so a sample's number is also its record
        // number. Set again for each test because the picking test lowers it to 100 on the shared
        // application object.
        theApp.m_loadingPoints = 10000000;
        ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, 1200, 900));
        // Boxes a step opens unexpectedly are answered too (and fail the test).
        m_unexpected = std::make_unique<BoxAnswers>();
    }
    // The boxes are reported before the guard goes, and the guard and its timer go before the
    // frame. The null check covers a SetUp that stopped early.
    void TearDown() override {
        if (m_unexpected)
            for (const auto& box : m_unexpected->Boxes)
                ADD_FAILURE() << "an unexpected box: " << box[0] << ": " << (box.size() > 1 ? box.back() : "");
        m_unexpected.reset();
        FrameTest::TearDown();
    }

    CDalvoView& View() { return m_frame->m_wndView; }
    std::string Path(const std::string& name) { return (m_folder.Path() / name).string(); }
    // The code is Python that sees the output path as out and the LAS writer as lw.
    std::string Make(const std::string& name, const std::string& code) {
        const std::string path = Path(name);
        MakeLas(path, code);
        return path;
    }
    void Open(const std::vector<std::string>& paths) {
        // Closing first lets one test open several sets of files in turn. Pointers obtained from
        // the earlier files, such as the view target, must be fetched again afterwards.
        m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        View().OpenLasFiles(paths.data(), static_cast<int>(paths.size()));
        ASSERT_NE(View().m_pFiles, nullptr);
        ASSERT_NE(View().m_ppTrees, nullptr);
        // One frame: picking unprojects through the matrices it leaves.
        View().RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    // Where a point of the view's coordinates appears in its client area in the last frame.
    CPoint ClientOf(float x, float y, float z) {
        // The matrices belong to the view's own context, so it has to be current before they are
        // read; another window may have drawn last.
        wglMakeCurrent(View().m_gl.deviceContext, View().m_gl.renderingContext);
        GLdouble modelView[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLdouble wx = 0, wy = 0, wz = 0;
        gluProject(x, y, z, modelView, projection, viewport, &wx, &wy, &wz);
        // OpenGL counts rows from the bottom and the client area from the top. With a viewport 600
        // high, row 0 becomes 599.
        return CPoint(static_cast<int>(std::lround(wx)), static_cast<int>(viewport[3] - std::lround(wy) - 1));
    }
    // A section line in the view's coordinates, given to the view.
    void SetLine(float x0, float y0, float x1, float y1, float z = 100) {
        // The view's slot is a plain pointer, so the old line is deleted before it is replaced.
        // Where a section window is already open, the test must follow with SetSection to hand it
        // the new line.
        delete View().m_pSectionLine;
        View().m_pSectionLine = new CSectionLine;
        View().m_pSectionLine->SetStart(new float[3]{x0, y0, z});
        View().m_pSectionLine->SetEnd(new float[3]{x1, y1, z});
    }
    CCrossFrame* OpenCross() {
        // Uses the key a user would press. The result is null if no window opened, so callers
        // assert on it before going on.
        View().SendMessage(WM_KEYDOWN, 'C', 0);
        CCrossFrame* frame = View().m_pCrossFrame;
        if (frame != nullptr) {
            // Creating the window and its appearing on the X server are separate steps; waiting
            // here lets later input and pictures meet a visible window.
            const ::Window native = ZRUser_GetNativeWindow(frame->m_hWnd);
            PumpUntil([&] { return Viewable(native); });
        }
        return frame;
    }
    // The section's (x, y) in view coordinates of every record, from u and the line.
    std::vector<std::pair<std::int32_t, CSectionRecord>> Records(const CCrossView& view, std::uint32_t file) {
        // Joins the parallel arrays of indices and records into copies, so a list taken before a
        // reclassification can be compared with one taken after it.
        std::vector<std::pair<std::int32_t, CSectionRecord>> out;
        for (std::size_t j = 0; j < view.m_points.at(file).size(); ++j)
            out.emplace_back(view.m_indices.at(file)[j], view.m_points.at(file)[j]);
        return out;
    }
    // The class a tree holds for a sample (the w coordinate of its buffer).
    float TreeClass(std::uint32_t file, std::int32_t sample) {
        // Stays -1, which is no class, when no leaf with a buffer holds the sample.
        float found = -1;
        // The leaves' positions are read back from the view's buffers, so its context is made
        // current first.
        wglMakeCurrent(View().m_gl.deviceContext, View().m_gl.renderingContext);
        View().m_ppTrees[file]->ForEachLeaf([&](CQuadtreeNode& leaf) {
            for (std::uint32_t i = 0; i < leaf.pointCount; ++i)
                if (leaf.indices[i] == sample && leaf.buffer != nullptr) {
                    // Vertices take four floats, x, y, z and the class, so sample slot 2 finds its
                    // class at float 11.
                    std::unique_ptr<std::uint8_t[]> positions(leaf.buffer->ReadPositions());
                    found = reinterpret_cast<const float*>(positions.get())[4 * i + 3];
                }
        });
        return found;
    }

    std::unique_ptr<BoxAnswers> m_unexpected;
};

// Packs client coordinates the way mouse messages carry them, x in the low word and y in the high
// word.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// "x\ty\tz", each with six decimals.
bool SixDecimalTriple(const std::string& line) {
    // Accepts "1005.250000" as a field, but not "1.5", ".250000" or an exponent.
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; std::getline(fields, part, '\t');)
        parts.push_back(part);
    if (parts.size() != 3)
        return false;
    for (const std::string& part : parts) {
        const std::size_t dot = part.find('.');
        // The decimals are counted from the first dot, and a dot at the front is refused because a
        // digit is expected before it.
        if (dot == std::string::npos || part.size() - dot - 1 != 6 || dot == 0)
            return false;
        // A minus sign passes at the first position only; a second dot fails here, as it is not a
        // digit.
        for (std::size_t i = 0; i < part.size(); ++i)
            if (i != dot && !(std::isdigit(static_cast<unsigned char>(part[i])) || (i == 0 && part[i] == '-')))
                return false;
    }
    return true;
}

} // namespace

// Picking.

TEST_F(DalvoCross, APickPrefersTheSmallerScoreTheFirstFileOnATieAndShowsTheSampledPointsIndex) {
    // Two files over one spot: file b's point lies on the ray, file a's a little beside it;
    // files c and d hold the same points, so they tie.
    const std::string a = Make("a.las", "pts = [dict(x=1000.02, y=2000, z=100, classification=2)] * 1 + "
                                        "[dict(x=1005 + i, y=2005, z=100) for i in range(3)]\n"
                                        "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    // Here the point is exactly at x = 1000, while file a's nearest is 0.02 off. The winner is
    // therefore the second file, which a pick that stops at the first file with a hit would miss.
    // The three extra points lie well away from the ray.
    const std::string b = Make("b.las", "pts = [dict(x=1000, y=2000, z=100, classification=6)] + "
                                        "[dict(x=995 - i, y=1995, z=100) for i in range(3)]\n"
                                        "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    Open({a, b});
    const float* target = View().m_pFiles->GetViewTarget();
    // The view works in coordinates relative to its target, so x and y are shifted by it while
    // heights are not. The ray starts at 200, above the points at 100, and looks straight down.
    const CRay down({1000 - target[0], 2000 - target[1], 200}, {0, 0, -1}, 1000);
    // PickPoint returns an array the caller must free, or null on a miss; the second argument asks
    // for the properties pane to be filled.
    std::unique_ptr<float[]> picked(View().PickPoint(down, true));
    ASSERT_NE(picked, nullptr);
    EXPECT_FLOAT_EQ(picked[0], 1000 - target[0]) << "the point on the ray, of the second file";
    EXPECT_EQ(m_frame->m_wndPointProperties.m_file, 1);
    EXPECT_EQ(m_frame->m_wndPointProperties.m_point, 0);

    const std::string c = Make("c.las", "pts = [dict(x=1000 + i, y=2000 + i, z=100) for i in range(4)]\n"
                                        "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    // A byte-for-byte copy makes the scores equal, leaving only the order of the files to decide.
    std::filesystem::copy_file(c, Path("d.las"));
    Open({c, Path("d.las")});
    // Fetched anew because the first target belonged to files that Open has just closed.
    const float* t2 = View().m_pFiles->GetViewTarget();
    const CRay tie({1002 - t2[0], 2002 - t2[1], 200}, {0, 0, -1}, 1000);
    picked.reset(View().PickPoint(tie, true));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(m_frame->m_wndPointProperties.m_file, 0) << "a tie keeps the first file";
    // Points step by one in x and y from (1000, 2000), so the ray at (1002, 2002) meets record 2.
    EXPECT_EQ(m_frame->m_wndPointProperties.m_point, 2);

    // A sampling step of 4: the 10th sample of file 1 is its point 40.
    const std::string e = Make("e.las", "pts = [dict(x=1000 + i, y=2000, z=100) for i in range(200)]\n"
                                        "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    const std::string f = Make("f.las", "pts = [dict(x=1000 + i, y=2010, z=100) for i in range(200)]\n"
                                        "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    // Must precede Open, which fixes the sampling: 400 points against a limit of 100 give a step
    // of 4.
    theApp.m_loadingPoints = 100;
    Open({e, f});
    ASSERT_EQ(View().m_pFiles->GetSamplingStep(), 4u);
    const float* t3 = View().m_pFiles->GetViewTarget();
    // x = 1040 is record 40, which is sample 10 times the step of 4, and y = 2010 exists in file f
    // alone. The pane has to show the record number, not the sample number.
    const CRay tenth({1040 - t3[0], 2010 - t3[1], 200}, {0, 0, -1}, 1000);
    picked.reset(View().PickPoint(tenth, false));
    ASSERT_NE(picked, nullptr);
    // The pane showed record 2 after the previous pick, so -1 also proves that opening new files
    // emptied it.
    EXPECT_EQ(m_frame->m_wndPointProperties.m_point, -1) << "no properties shown when not asked";
    picked.reset(View().PickPoint(tenth, true));
    EXPECT_EQ(m_frame->m_wndPointProperties.m_file, 1);
    EXPECT_EQ(m_frame->m_wndPointProperties.m_point, 40);
    EXPECT_FLOAT_EQ(picked[0], 1040 - t3[0]);
}

TEST_F(DalvoCross, ADoubleClickThatFindsNothingSaysSoAndEscapeKeepsAnOpenWindowsLine) {
    Open({Make("grid.las", GridFile)});
    // Nothing visible: the pick misses.
    View().m_pFiles->SetFileVisible(0, false);
    {
        // Takes over from the fixture's guard for this block, so the expected box is not reported
        // as a failure in TearDown.
        BoxAnswers boxes;
        View().SendMessage(WM_LBUTTONDBLCLK, 0, At(300, 300));
        // SendMessage returns after the box has been closed, so the list is complete here without
        // waiting.
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(boxes.SeenOnServer[0]) << "xdotool finds the box by its caption";
        EXPECT_EQ(boxes.Boxes[0][0], "Point was not found!!");
        EXPECT_TRUE(Contains(boxes.Boxes[0], "Change View"));
    }
    EXPECT_NE(View().m_pRay, nullptr) << "the ray stays for the R key";
    EXPECT_EQ(View().m_pPicked, nullptr);
    // Without this the next double click would miss as well and open another box.
    View().m_pFiles->SetFileVisible(0, true);

    // A hit through the centre of the view shows the point; Escape with a window open keeps
    // the line but clears the marker and the pane.
    // The grid's point at (0.25, 0.15) of the view.
    const CPoint point = ClientOf(0.25f, 0.15f, 100 + 0.1f * 24);
    // Column 24 lies at -11.75 + 0.5 * 24 = 0.25 and row 7 at -1.95 + 0.3 * 7 = 0.15, with a
    // height of 100 + 2.4. Aiming at a real point makes the hit independent of the pick's
    // tolerance.
    View().SendMessage(WM_LBUTTONDBLCLK, 0, At(point.x, point.y));
    ASSERT_NE(View().m_pPicked, nullptr);
    EXPECT_NEAR(View().m_pPicked[0], 0.25f, 1e-3);
    EXPECT_NEAR(View().m_pPicked[1], 0.15f, 1e-3);
    EXPECT_GE(m_frame->m_wndPointProperties.m_point, 0);
    // The line must exist before the section window is opened on it.
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    View().SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_NE(View().m_pSectionLine, nullptr);
    EXPECT_EQ(View().m_pPicked, nullptr);
    EXPECT_EQ(View().m_pRay, nullptr);
    EXPECT_EQ(m_frame->m_wndPointProperties.m_point, -1);
    EXPECT_EQ(m_frame->m_wndPointProperties.m_file, -1);
    // File Close destroys the window before the data goes; then Escape drops the line.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // The view's slot is checked instead of frame, which refers to a window that has been
    // destroyed.
    EXPECT_EQ(View().m_pCrossFrame, nullptr);
    EXPECT_EQ(View().m_pSectionLine, nullptr);
}

TEST_F(DalvoCross, GroundPointsLieOnTheFirstLeafsHeightAndAParallelRayFindsNone) {
    Open({Make("grid.las", GridFile)});
    const CRay down({0.3f, 0.1f, 500}, {0, 0, -1}, 1000);
    std::unique_ptr<float[]> ground(View().GroundPointAt(down));
    ASSERT_NE(ground, nullptr);
    // A vertical ray keeps its x and y, so these compare with the ray's own numbers and only the
    // height comes from the tree.
    EXPECT_FLOAT_EQ(ground[0], 0.3f);
    EXPECT_FLOAT_EQ(ground[1], 0.1f);
    // Columns rise by 0.1 from 100 to 104.7, so a leaf's height lies within these bounds whichever
    // leaf is met first.
    EXPECT_GE(ground[2], 100.0f);
    EXPECT_LE(ground[2], 105.0f);
    // Along the ground at the height of the leaves' centres: parallel to every plane.
    CQuadtreeNode* leaf = nullptr;
    // A null leaf starts the search; the first leaf met comes back through the reference.
    View().m_ppTrees[0]->NextLeafAlongRay(down, leaf, 0);
    ASSERT_NE(leaf, nullptr);
    // Starts at x = -50, well outside the grid, and runs level, so it never crosses a horizontal
    // plane.
    const CRay along({-50, 0.1f, leaf->box.centerZ}, {1, 0, 0}, 1000);
    CQuadtreeNode* first = nullptr;
    // Rules out the other reason for a null result: the ray does reach a leaf, so the missing
    // ground point comes from its being parallel.
    View().m_ppTrees[0]->NextLeafAlongRay(along, first, 0);
    ASSERT_NE(first, nullptr) << "the ray meets the tree";
    EXPECT_EQ(std::unique_ptr<float[]>(View().GroundPointAt(along)), nullptr);
}

TEST_F(DalvoCross, TheMiddleButtonDragsTheSectionLineOnAWhiteBackground) {
    // Without files the button does nothing.
    View().SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, At(200, 200));
    EXPECT_EQ(View().m_pSectionLine, nullptr);
    EXPECT_EQ(View().m_clearColour[0], 0.5f);
    Open({Make("grid.las", GridFile)});
    CRect client;
    View().GetClientRect(&client);
    const int cx = client.Width() / 2, cy = client.Height() / 2;
    // A click without moving: equal ends, the line goes.
    View().SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, At(cx, cy));
    // The press alone creates the line, before any movement.
    ASSERT_NE(View().m_pSectionLine, nullptr);
    EXPECT_TRUE(View().m_pSectionLine->dragging);
    for (float c : View().m_clearColour)
        EXPECT_EQ(c, 1.0f) << "white while dragging";
    // The release finds the end where the start is. A line of no length has no direction to cut a
    // section along, so it is removed and the background returns to blue.
    View().SendMessage(WM_MBUTTONUP, 0, At(cx, cy));
    EXPECT_EQ(View().m_pSectionLine, nullptr);
    EXPECT_EQ(View().m_clearColour[0], 0.5f);
    EXPECT_EQ(View().m_clearColour[1], 0.6f);
    EXPECT_EQ(View().m_clearColour[2], 1.0f);
    // A drag: the free end follows the mouse, the line stays.
    View().SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, At(cx - 40, cy));
    View().SendMessage(WM_MOUSEMOVE, MK_MBUTTON, At(cx + 10, cy));
    ASSERT_NE(View().m_pSectionLine, nullptr);
    // The end is a pointer of its own, checked before it is read.
    ASSERT_NE(View().m_pSectionLine->end, nullptr);
    // Kept by value, as the next move changes the line's end; the later comparison shows that the
    // end went on following the mouse.
    const float middle = View().m_pSectionLine->end[0];
    View().SendMessage(WM_MOUSEMOVE, MK_MBUTTON, At(cx + 40, cy));
    View().SendMessage(WM_MBUTTONUP, 0, At(cx + 40, cy));
    ASSERT_NE(View().m_pSectionLine, nullptr);
    EXPECT_FALSE(View().m_pSectionLine->dragging);
    EXPECT_NE(View().m_pSectionLine->end[0], middle);
    EXPECT_NE(View().m_pSectionLine->start[0], View().m_pSectionLine->end[0]);
    // The command needs a line and no open section window; this is the state with both conditions
    // met.
    EXPECT_TRUE(Probe(m_frame, ID_TOOLS_CROSSSECTION).Enabled);
    // With a window open the button is ignored and the ribbon command off.
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(Probe(m_frame, ID_TOOLS_CROSSSECTION).Enabled);
    // Comparing pointers afterwards catches a line that was replaced by another as well as one
    // that was removed.
    CSectionLine* line = View().m_pSectionLine;
    View().SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, At(cx, cy));
    EXPECT_EQ(View().m_pSectionLine, line);
    EXPECT_EQ(View().m_clearColour[0], 0.5f);
    View().SendMessage(WM_KEYDOWN, 'C', 0);
    EXPECT_EQ(View().m_pCrossFrame, frame) << "one window at a time";
    frame->DestroyWindow();
    EXPECT_EQ(View().m_pCrossFrame, nullptr) << "the window empties the view's slot";
}

TEST_F(DalvoCross, ClicksPlaceShapePointsAndTheRightButtonOrADoubleClickEndsTheShape) {
    Open({Make("grid.las", GridFile)});
    const CPoint point = ClientOf(0.25f, 0.15f, 100 + 0.1f * 24);
    // The same known grid point as in the double-click test, so a click here is sure to find
    // something to place.
    const int cx = point.x, cy = point.y;
    m_frame->SendMessage(WM_COMMAND, ID_DRAW_DRAW);
    ASSERT_TRUE(View().m_shapes.IsDrawing());
    View().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(cx, cy));
    View().SendMessage(WM_LBUTTONUP, 0, At(cx, cy));
    ASSERT_EQ(View().m_shapes.LastShape().points.size(), 1u);
    EXPECT_NEAR(View().m_shapes.LastShape().points[0][0], 0.25f, 1e-3);
    // A press and a release apart add nothing (the camera moved).
    View().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(cx, cy));
    // Five pixels between press and release make this a camera drag, not a click.
    View().SendMessage(WM_LBUTTONUP, 0, At(cx + 5, cy));
    EXPECT_EQ(View().m_shapes.LastShape().points.size(), 1u);
    // The press and release share one spot, which makes it a click as with the left button; a
    // right drag would move the view.
    View().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(cx + 3, cy));
    View().SendMessage(WM_RBUTTONUP, 0, At(cx + 3, cy));
    EXPECT_FALSE(View().m_shapes.IsDrawing()) << "the right button finishes a shape with points";
    EXPECT_EQ(View().m_shapes.ShapeCount(), 1u);

    m_frame->SendMessage(WM_COMMAND, ID_DRAW_DRAW);
    ASSERT_TRUE(View().m_shapes.IsDrawing());
    View().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(cx, cy));
    View().SendMessage(WM_RBUTTONUP, 0, At(cx, cy));
    // Nothing has been placed yet, so the right click has no shape to finish and drawing goes on.
    EXPECT_TRUE(View().m_shapes.IsDrawing()) << "an empty shape is not finished";
    View().SendMessage(WM_LBUTTONDBLCLK, 0, At(cx, cy));
    EXPECT_FALSE(View().m_shapes.IsDrawing());
    // While drawing, the double click is used up by the shape, so no pick runs and no box about a
    // missing point opens.
    EXPECT_EQ(View().m_pPicked, nullptr) << "the double click only ended the drawing";
}

// The section model.

TEST_F(DalvoCross, ALineAlongXTakesTheSlabBetweenItsEndsAtDistanceMinusX) {
    const std::string grid = Make("grid.las", GridFile);
    Open({grid});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    EXPECT_NEAR(view.m_angle, 3.14159265358979, 1e-6);
    EXPECT_FLOAT_EQ(view.m_box.minX, -10);
    EXPECT_FLOAT_EQ(view.m_box.maxX, 0);
    // This is the reach to either side of the line, so the slab is 1 m thick; the numpy selection
    // below uses the same test, |y| <= 0.5.
    EXPECT_FLOAT_EQ(*view.m_pWidth, 0.5f);
    // numpy's points of the slab, by index.
    const ZrTesting::CommandResult numpy = ZrTesting::RunPython(
        "import numpy as np, sys\n"
        "d = np.fromfile(sys.argv[1], dtype=np.uint8)\n"
        "off = int(d[96:100].view('<u4')[0]); n = int(d[107:111].view('<u4')[0]); rl = int(d[105:107].view('<u2')[0])\n"
        "r = d[off:off + rl * n].reshape(n, rl)[:, 0:12].copy().view('<i4').reshape(n, 3) * 0.001\n"
        "x = r[:, 0] + 1000 - 1000; y = r[:, 1]\n"
        "cx = (x.min() + x.max()) / 2; cy = (y.min() + y.max()) / 2\n"
        "sel = np.nonzero((np.abs(y - cy) <= 0.5) & (x - cx >= 0) & (x - cx <= 10))[0]\n"
        "print(' '.join(str(i) for i in sel))\n"
        "print(' '.join('%.3f' % v for v in -(x[sel] - cx)))\n",
        {grid});
    // The script reads the header by offset: point data start at 96, record length at 105, count
    // at 107. The first 12 bytes of a record are x, y and z as integers, scaled by 0.001 and taken
    // relative to the centre of the extent.
    ASSERT_EQ(numpy.status, 0) << numpy.output;
    std::istringstream lines(numpy.output);
    std::string indices, distances;
    std::getline(lines, indices);
    std::getline(lines, distances);
    std::set<std::int32_t> expected;
    std::istringstream in(indices);
    for (std::int32_t i; in >> i;)
        expected.insert(i);
    // Compared as sets, since the section gathers its records leaf by leaf and their order is not
    // part of the contract.
    const auto records = Records(view, 0);
    std::set<std::int32_t> got;
    std::map<std::int32_t, float> u;
    for (const auto& [index, record] : records) {
        got.insert(index);
        u[index] = record.u;
    }
    EXPECT_EQ(got, expected);
    // The rows at -0.45, -0.15, 0.15 and 0.45 fall in the slab, and so do the columns from 0.25 to
    // 9.75.
    EXPECT_EQ(expected.size(), 20u * 4u) << "four rows of twenty columns";
    std::istringstream du(distances);
    // numpy printed the distances by ascending index, and the set is walked in the same order, so
    // value and index stay paired.
    for (std::int32_t index : expected) {
        double value = 0;
        du >> value;
        EXPECT_NEAR(u[index], value, 1e-3) << index;
        EXPECT_LE(u[index], 0.0f);
    }
    EXPECT_EQ(view.m_counts[0], expected.size());
    // The heights fit the data at the plot's scale.
    EXPECT_FALSE(view.m_bAbove);
    EXPECT_FALSE(view.m_bBelow);
    // Both axes must use the same metres per pixel; otherwise angles and slopes would look
    // distorted.
    const float metresUp = (view.m_box.maxY - view.m_box.minY) / static_cast<float>(view.m_plot.Height());
    const float metresAcross = 10.0f / static_cast<float>(view.m_plot.Width());
    EXPECT_NEAR(metresUp, metresAcross, 1e-4);

    // No visible file: an empty section centred on 0, no arrows.
    View().m_pFiles->SetFileVisible(0, false);
    // The visibility was changed directly on the files, which does not refresh the section by
    // itself here.
    view.Rebuild();
    EXPECT_TRUE(view.m_points[0].empty());
    EXPECT_EQ(view.m_counts[0], 0u);
    EXPECT_NEAR(view.m_box.centerY, 0.0f, 1e-6);
    EXPECT_FALSE(view.m_bAbove);
    EXPECT_FALSE(view.m_bBelow);
    frame->DestroyWindow();
}

TEST_F(DalvoCross, ReclassifyingWritesOnlyTheClassBytesAndUndoRestoresThenReapplies) {
    const std::string grid = Make("grid.las", GridFile);
    // Reclassifying writes into grid.las itself, so the untouched copy is the baseline for the
    // comparison.
    std::filesystem::copy_file(grid, Path("copy.las"));
    Open({grid});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    // A rectangle over the left half of the plot.
    const CRect plot = view.m_plot;
    // The corners are given in reverse, right before left and bottom before top, so the code must
    // also cope with a rectangle dragged backwards.
    view.m_pSelection = std::make_unique<CRect>(plot.left + plot.Width() / 2, plot.bottom, plot.left - 5, plot.top);
    std::set<std::int32_t> chosen;
    for (const auto& [index, record] : Records(view, 0)) {
        const CPoint at = view.PlotPosition(record);
        // The left edge counts as inside and the right edge as outside, as in the usual rectangle
        // test. The rectangle spans the plot's height, so x alone decides.
        if (at.x >= plot.left - 5 && at.x < plot.left + plot.Width() / 2)
            chosen.insert(index);
    }
    ASSERT_FALSE(chosen.empty());
    // A digit key assigns its own number as the class to the records in the rectangle.
    view.SendMessage(WM_KEYDOWN, '9', 0);
    EXPECT_EQ(view.m_pSelection, nullptr) << "the rectangle is used up";
    // The grid has classes 2 and 5 only, so 9 is a change for each chosen record and each needs an
    // undo entry.
    EXPECT_EQ(view.m_undo.size(), chosen.size());
    // Runs the script afresh at each call, so the bytes now on disk are compared, not what the
    // program believes it wrote.
    const auto diff = [&] {
        return ZrTesting::RunCommand(
            {"/usr/bin/python3", DalvoTesting::TestingData("Las/dalvo_class_diff_numpy.py"), Path("copy.las"), grid});
    };
    ZrTesting::CommandResult changed = diff();
    ASSERT_EQ(changed.status, 0) << changed.output;
    std::istringstream lines(changed.output);
    std::set<std::int32_t> written;
    std::string line;
    // Lines with an index, the old class and the new class come first; the first line that starts
    // with another character ends them.
    while (std::getline(lines, line) && std::isdigit(static_cast<unsigned char>(line[0]))) {
        std::istringstream fields(line);
        int index = 0, before = 0, after = 0;
        fields >> index >> before >> after;
        written.insert(index);
        EXPECT_EQ(after, 9) << index;
        EXPECT_NE(before, 9);
    }
    // Equality works both ways: no chosen record was left out and no other record was touched.
    EXPECT_EQ(written, chosen);
    EXPECT_NE(changed.output.find("header same"), std::string::npos);
    EXPECT_NE(changed.output.find("other bytes same"), std::string::npos);
    const std::int32_t sample = *chosen.begin();
    EXPECT_EQ(TreeClass(0, sample), 9.0f) << "the view's tree holds the new class";

    // An empty rectangle keeps the undo list.
    view.m_pSelection = std::make_unique<CRect>(0, 0, 2, 2);
    // This small corner lies outside the plot, so no record falls in it. The list of the last real
    // change must survive such an empty attempt.
    view.Reclassify(3);
    EXPECT_EQ(view.m_undo.size(), chosen.size());
    // A digit without a rectangle changes nothing.
    view.SendMessage(WM_KEYDOWN, '4', 0);
    EXPECT_EQ(view.m_undo.size(), chosen.size());

    // Z alone does nothing; Ctrl+Z restores, a second one re-applies.
    const std::uint32_t builds = view.m_buildCount;
    view.SendMessage(WM_KEYDOWN, 'Z', 0);
    EXPECT_EQ(view.m_buildCount, builds);
    // Ctrl goes through the X server and its state is awaited before Z is sent, since the injected
    // key arrives asynchronously. The release is awaited too, or a following key would still count
    // as pressed with Ctrl.
    const auto undo = [&] {
        ZRUser_InjectKey(frame->m_hWnd, KeyControl, TRUE);
        PumpUntil([] { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; });
        view.SendMessage(WM_KEYDOWN, 'Z', 0);
        ZRUser_InjectKey(frame->m_hWnd, KeyControl, FALSE);
        PumpUntil([] { return (GetKeyState(VK_CONTROL) & 0x8000) == 0; });
    };
    undo();
    // One rebuild for the whole list, not one per restored record.
    EXPECT_EQ(view.m_buildCount, builds + 1) << "an undo rebuilds";
    changed = diff();
    // With no differing record the script's output starts directly with its summary, whose first
    // character is a letter.
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(changed.output[0]))) << "no record differs: " << changed.output;
    EXPECT_NE(TreeClass(0, sample), 9.0f);
    // The first undo leaves the list in place with the classes exchanged, so the same key brings
    // the 9s back.
    undo();
    changed = diff();
    std::size_t again = 0;
    std::istringstream second(changed.output);
    while (std::getline(second, line) && std::isdigit(static_cast<unsigned char>(line[0])))
        ++again;
    EXPECT_EQ(again, chosen.size());
    EXPECT_NE(DalvoTesting::LogText().find("Undo \n"), std::string::npos);
    frame->DestroyWindow();
}

TEST_F(DalvoCross, AFailedWriteShowsTheErrorAndKeepsTheClassAndTheUndoList) {
    const std::string grid = Make("grid.las", GridFile);
    Open({grid});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    view.m_pSelection = std::make_unique<CRect>(view.m_plot);
    // A successful change first, so there is an undo list that the failing one could wrongly
    // extend or clear.
    view.Reclassify(7);
    const std::size_t undone = view.m_undo.size();
    ASSERT_GT(undone, 0u);
    // The file goes away under the window: every write fails.
    std::filesystem::rename(grid, Path("gone.las"));
    const auto before = Records(view, 0);
    view.m_pSelection = std::make_unique<CRect>(view.m_plot);
    {
        BoxAnswers boxes;
        view.Reclassify(1);
        // The number of boxes is left open; what counts is that a failure is shown under the
        // program's caption.
        ASSERT_FALSE(boxes.Boxes.empty());
        EXPECT_EQ(boxes.Boxes[0][0], "Dalvo");
    }
    EXPECT_EQ(view.m_undo.size(), undone) << "no undo record for a failed write";
    const auto after = Records(view, 0);
    ASSERT_EQ(after.size(), before.size());
    // A class in the section may change only after the file has been written; otherwise the window
    // would show something that is not on disk.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].second.classification, before[i].second.classification);
    // The tree is a second copy of the class, so it has to agree with the section after the
    // failure.
    EXPECT_EQ(TreeClass(0, before[0].first), static_cast<float>(before[0].second.classification));
    frame->DestroyWindow();
}

TEST_F(DalvoCross, TheExportWritesTheWorldCoordinatesOfThePointsInsideThePolygon) {
    const std::string grid = Make("grid.las", GridFile);
    Open({grid});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    {
        BoxAnswers boxes;
        // No polygon has been started, so the export stops with a message before it asks for a
        // file name.
        EXPECT_FALSE(view.Export());
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes.Boxes[0], "Please, select points!"));
    }
    // 312 is what every static child sends while painting: it exports nothing.
    {
        BoxAnswers boxes;
        frame->SendMessage(312, 0, 0);
        // No box is the proof: an export started without a polygon would have complained as above.
        EXPECT_TRUE(boxes.Boxes.empty());
    }
    // The pane's button switches the mode on; clicks make a polygon over part of the plot.
    frame->m_wndProperties.SendMessage(WM_COMMAND, ID_CROSS_SELECT_POINTS);
    ASSERT_TRUE(view.m_selectionMode.Get());
    ASSERT_NE(view.m_pPolygon, nullptr);
    const CRect plot = view.m_plot;
    // Corners in client pixels, all within the plot. The shape is slanted, so a test against its
    // bounding box would give a different selection.
    const std::vector<POINT> corners = {{plot.left + 40, plot.top + 10},
                                        {plot.left + plot.Width() * 3 / 4, plot.top + 30},
                                        {plot.left + plot.Width() * 2 / 3, plot.bottom - 20},
                                        {plot.left + 10, plot.bottom - 5}};
    for (const POINT& p : corners) {
        // Press and release at the same spot make a click that adds one corner.
        view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p.x, p.y));
        view.SendMessage(WM_LBUTTONUP, 0, At(p.x, p.y));
    }
    ASSERT_EQ(view.m_pPolygon->size(), 4u);
    const std::string out = Path("export.txt");
    {
        BoxAnswers boxes;
        // Set up before the command is sent, because the file dialog is modal and blocks
        // SendMessage until the script has typed the path and confirmed.
        ShellTesting::DialogScript script([&](HWND dialog) {
            ShellTesting::Type(dialog, CString::FromUtf8(out).Str());
            ShellTesting::Press(dialog, IDOK);
        });
        frame->m_wndProperties.SendMessage(WM_COMMAND, ID_CROSS_EXPORT_POINTS);
        EXPECT_EQ(script.Runs(), 1);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes.Boxes[0], "Exported"));
    }
    EXPECT_FALSE(view.m_selectionMode.Get()) << "the export ends the selection mode";
    EXPECT_EQ(view.m_pPolygon, nullptr);

    std::ifstream file(out);
    std::set<std::string> exported;
    for (std::string line; std::getline(file, line);) {
        EXPECT_TRUE(SixDecimalTriple(line)) << line;
        // The tabs have been checked by now; blanks make the lines comparable with the script's
        // output.
        std::replace(line.begin(), line.end(), '\t', ' ');
        exported.insert(line);
    }
    std::string polygon;
    for (const POINT& p : corners)
        polygon += (polygon.empty() ? "" : ";") + std::to_string(p.x) + "," + std::to_string(p.y);
    // The script starts from world coordinates, so it needs the target to reach the view's.
    const float* target = View().m_pFiles->GetViewTarget();
    const auto text = [](double v) { return std::to_string(v); };
    // The script gets the line, the half width, the plot's pixels and the box in metres, so it can
    // repeat the mapping from record to pixel without the program's code.
    const ZrTesting::CommandResult peer = ZrTesting::RunCommand(
        {"/usr/bin/python3", DalvoTesting::TestingData("CrossSection/dalvo_export_shapely.py"), grid, text(target[0]),
         text(target[1]), "0", "0", "10", "0", "0.5", std::to_string(plot.left), std::to_string(plot.top),
         std::to_string(plot.right), std::to_string(plot.bottom), text(view.m_box.minX), text(view.m_box.maxX),
         text(view.m_box.minY), text(view.m_box.maxY), polygon});
    ASSERT_EQ(peer.status, 0) << peer.output;
    // Points on the polygon's border are kept apart, since rounding may settle them either way:
    // they may appear in the export but are not required.
    std::set<std::string> inside, edge;
    std::istringstream lines(peer.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        (line.substr(0, blank) == "inside" ? inside : edge).insert(line.substr(blank + 1));
    }
    // Without enough points inside, the two loops below could pass while checking next to nothing.
    ASSERT_GT(inside.size(), 10u);
    for (const std::string& point : inside)
        EXPECT_TRUE(exported.count(point)) << "missing " << point;
    for (const std::string& point : exported)
        EXPECT_TRUE(inside.count(point) || edge.count(point)) << "not inside " << point;

    // A file that cannot be written says so.
    frame->m_wndProperties.SendMessage(WM_COMMAND, ID_CROSS_SELECT_POINTS);
    // Fills the polygon directly, since the clicks were tested above; the mode has to be on first,
    // as that creates the polygon.
    view.m_pPolygon->assign(corners.begin(), corners.end());
    {
        BoxAnswers boxes;
        ShellTesting::DialogScript script([&](HWND dialog) {
            // The folder does not exist, so opening the output fails.
            ShellTesting::Type(dialog, CString::FromUtf8(Path("missing/export.txt")).Str());
            ShellTesting::Press(dialog, IDOK);
        });
        EXPECT_FALSE(view.Export());
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_FALSE(Contains(boxes.Boxes[0], "Exported"));
    }
    frame->DestroyWindow();
}

// The plot.

TEST_F(DalvoCross, ThePlotKeysMouseAndMeasurement) {
    // The margins leave room for the axes: 60 left, 30 top, 30 right and 40 bottom, so 800 by 600
    // gives a right edge of 770 and a bottom edge of 560.
    const CRect r = CCrossView::PlotRect(800, 600);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 770);
    EXPECT_EQ(r.bottom, 560);

    Open({Make("grid.las", GridFile)});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    std::uint32_t builds = view.m_buildCount;
    view.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(view.m_buildCount, builds) << "Escape with nothing selected does not rebuild";
    // A right press outside the plot starts nothing; inside, a rectangle.
    view.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(view.m_plot.left - 5, view.m_plot.top + 5));
    EXPECT_EQ(view.m_pSelection, nullptr);
    EXPECT_EQ(view.m_pMeasurement, nullptr);
    // Puts the remembered mouse position off the window so that no record counts as hovered and
    // the press starts a rectangle, not a measurement.
    view.m_lastMouse = CPoint(-100, -100);
    view.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(view.m_plot.left + 50, view.m_plot.top + 50));
    // Drags to the left and 50 pixels below the plot, which exercises both corrections at once:
    // the bottom is limited to the plot and the sides are swapped into order.
    view.SendMessage(WM_MOUSEMOVE, MK_RBUTTON, At(view.m_plot.left + 5, view.m_plot.bottom + 50));
    view.SendMessage(WM_RBUTTONUP, 0, At(view.m_plot.left + 5, view.m_plot.bottom + 50));
    ASSERT_NE(view.m_pSelection, nullptr);
    EXPECT_EQ(view.m_pSelection->left, view.m_plot.left + 5);
    EXPECT_EQ(view.m_pSelection->bottom, view.m_plot.bottom) << "clamped to the plot";
    EXPECT_EQ(view.m_pSelection->right, view.m_plot.left + 50) << "normalised";
    view.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(view.m_pSelection, nullptr);

    // Wheel: a notch away shortens each end by 0.5, not once the line is under 2.
    CSectionLine& line = *View().m_pSectionLine;
    // The wheel's turn sits in the high word, 120 for one notch. The line from 0 to 10 becomes 0.5
    // to 9.5, and the box shrinks with it to 9.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(0, 0));
    EXPECT_FLOAT_EQ(line.start[0], 0.5f);
    EXPECT_FLOAT_EQ(line.end[0], 9.5f);
    EXPECT_FLOAT_EQ(view.m_box.maxX - view.m_box.minX, 9.0f);
    // The cast keeps the 16-bit pattern of -120, so the receiver reads the sign back from the high
    // word.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), At(0, 0));
    EXPECT_FLOAT_EQ(line.start[0], 0.0f);
    // SetLine deletes the old line, so the reference above is no longer valid and the checks go
    // through the view from here on.
    SetLine(0, 0, 1.5f, 0);
    view.SetSection(View().m_pFiles, View().m_ppTrees, View().m_pSectionLine);
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(0, 0));
    EXPECT_FLOAT_EQ(View().m_pSectionLine->end[0], 1.5f) << "too short to shorten";
    // Arrow keys move the line by the width; plus shortens it.
    SetLine(0, 0, 10, 0);
    view.SetSection(View().m_pFiles, View().m_ppTrees, View().m_pSectionLine);
    // One step is the width, 0.5, along the line; Up moves it sideways by the same amount. The
    // sideways check takes the absolute value, so the direction is left open.
    view.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_FLOAT_EQ(View().m_pSectionLine->start[0], 0.5f);
    view.SendMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_FLOAT_EQ(std::fabs(View().m_pSectionLine->start[1]), 0.5f);
    view.SendMessage(WM_KEYDOWN, VK_ADD, 0);
    // Both ends move in by 0.5, taking 10 to 9 wherever the arrow keys have put the line.
    EXPECT_NEAR(View().m_pSectionLine->end[0] - View().m_pSectionLine->start[0], 9.0f, 1e-5);

    // Two records on one pixel: the later one is hovered.
    view.m_points = {{CSectionRecord{-5, view.m_box.centerY, 2, {}}, CSectionRecord{-5, view.m_box.centerY, 5, {}}}};
    // The indices and counts must match the replaced records, as painting reads them side by side.
    view.m_indices = {{0, 1}};
    view.m_counts = {2};
    const CPoint at = view.PlotPosition(view.m_points[0][0]);
    // The hovered record is worked out while painting, from the remembered mouse position, hence
    // the forced redraw.
    view.m_lastMouse = at;
    view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_NE(view.m_pHovered, nullptr);
    EXPECT_EQ(view.m_pHovered->record, 1);

    // The polygon test: even-odd in integers, the lower and left edges inside.
    EXPECT_FALSE(view.PointInPolygon(5, 5)) << "no polygon";
    view.m_pPolygon = std::make_unique<std::vector<POINT>>(std::vector<POINT>{{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        int X, Y;
        bool Inside;
    };
    // The square is half open: (0, 0) and (0, 5) belong to it, (10, 5) and (5, 10) do not. Two
    // polygons that share an edge therefore do not both claim a point on it.
    for (const Case& c : {Case{5, 5, true}, Case{0, 0, true}, Case{0, 5, true}, Case{10, 5, false}, Case{5, 10, false},
                          Case{-1, 5, false}, Case{5, -1, false}, Case{9, 9, true}})
        EXPECT_EQ(view.PointInPolygon(c.X, c.Y), c.Inside) << c.X << "," << c.Y;
    // A bow tie: the crossing counts of both halves.
    *view.m_pPolygon = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    // To the right of (2, 5) lie both diagonals and the right side, three crossings, so it is
    // inside. To the right of (5, 2) lie one diagonal and the right side, two crossings, so it is
    // outside.
    EXPECT_TRUE(view.PointInPolygon(2, 5));
    EXPECT_FALSE(view.PointInPolygon(5, 2));
    view.m_pPolygon.reset();

    // A measurement between (0, 0) and (3, 4).
    view.m_points = {{CSectionRecord{0, 0, 2, {}}, CSectionRecord{3, 4, 2, {}}}};
    // A reference holds the file, the record and the pixel position where the mark is drawn.
    view.m_pMeasurement = std::make_unique<std::array<CPointReference, 2>>(
        std::array<CPointReference, 2>{CPointReference{0, 0, 10, 10}, CPointReference{0, 1, 40, 50}});
    // Computed from the records, 3 across and 4 up, which gives 5 m and the arctangent of 4/3. The
    // pixel positions would have given a distance of 50.
    EXPECT_EQ(view.FormatMeasurement().ToUtf8(), "Angle: 53.13°, Distance: 5.000 m");
    EXPECT_EQ(frame->GetStatusText().ToUtf8(), "Angle: 53.13°, Distance: 5.000 m");
    // A left click ends the measurement, and the status text must go back with it.
    view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    EXPECT_EQ(view.m_pMeasurement, nullptr);
    EXPECT_EQ(frame->GetStatusText().ToUtf8(), "Ready");
    frame->DestroyWindow();
}

// The pane.

TEST_F(DalvoCross, ThePaneSetsTheWidthGivesClassesShowsTheLegendAndSwitchesTheMode) {
    Open({Make("grid.las", GridFile)});
    SetLine(0, 0, 10, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    CPropertiesCrossWnd& pane = frame->m_wndProperties;
    CMFCPropertyGridCtrl& grid = pane.m_wndPropList;
    ASSERT_EQ(grid.GetPropertyCount(), 3);
    EXPECT_EQ(CString(pane.m_pWidthRow->GetName()).ToUtf8(), "Width");
    // The row shows centimetres while the view holds metres: 0.5 appears as 50, and the spin's
    // limits mean 0.01 m to 100 m.
    EXPECT_EQ(pane.m_pWidthRow->FormatProperty().ToUtf8(), "50");
    EXPECT_EQ(pane.m_pWidthRow->GetSpinMinimum(), 1);
    EXPECT_EQ(pane.m_pWidthRow->GetSpinMaximum(), 10000);
    // Goes through the in-place editor as a user would, so the change notice and the range check
    // run; setting the value directly could bypass them.
    const auto edit = [&](CMFCPropertyGridProperty* row, const std::string& text) {
        ASSERT_TRUE(grid.EditItem(row));
        grid.GetInPlaceWnd()->SetWindowText(CString::FromUtf8(text));
        ASSERT_TRUE(grid.EndEditItem(TRUE));
    };
    const std::uint32_t builds = view.m_buildCount;
    edit(pane.m_pWidthRow, "125");
    EXPECT_FLOAT_EQ(frame->m_width, 1.25f);
    EXPECT_EQ(view.m_buildCount, builds + 1) << "the new width rebuilds";
    edit(pane.m_pWidthRow, "20000");
    // 20000 is cut to the maximum of 10000, which is 100 m, and not refused.
    EXPECT_FLOAT_EQ(frame->m_width, 100.0f) << "the spin's range";
    // Back to the starting slab, so the class checks below work on the usual section.
    edit(pane.m_pWidthRow, "50");

    // The class list: the empty text, 19 names and "Reserved" once.
    ASSERT_EQ(pane.m_pClassRow->GetOptionCount(), 21);
    EXPECT_EQ(CString(pane.m_pClassRow->GetOption(0)).ToUtf8(), "");
    // Option 0 is empty, options 1 to 19 name classes 0 to 18, and the last one stands for the
    // reserved classes.
    EXPECT_EQ(CString(pane.m_pClassRow->GetOption(20)).ToUtf8(), "Reserved");
    const auto classes = [&] {
        std::map<int, int> count;
        for (const auto& record : view.m_points[0])
            ++count[record.classification];
        return count;
    };
    // Needed before each choice, because a successful reclassification uses up the rectangle.
    view.m_pSelection = std::make_unique<CRect>(view.m_plot);
    edit(pane.m_pClassRow, "Ground");
    EXPECT_EQ(classes()[2], static_cast<int>(view.m_points[0].size()));
    EXPECT_EQ(pane.m_pClassRow->FormatProperty().ToUtf8(), "") << "the row empties";
    view.m_pSelection = std::make_unique<CRect>(view.m_plot);
    edit(pane.m_pClassRow, "Reserved");
    // "Reserved" assigns 19, the first class that carries this name in the legend.
    EXPECT_EQ(classes()[19], static_cast<int>(view.m_points[0].size()));
    view.m_pSelection = std::make_unique<CRect>(view.m_plot);
    edit(pane.m_pClassRow, "ground");
    EXPECT_EQ(classes()[19], static_cast<int>(view.m_points[0].size())) << "names compare exactly";
    // The rectangle is still there, which shows that no reclassification ran for a name that was
    // not recognised.
    EXPECT_NE(view.m_pSelection, nullptr);

    // The legend: 32 rows in class order, greyed.
    CMFCPropertyGridProperty* palette = pane.m_pPalette;
    EXPECT_FALSE(palette->IsEnabled());
    ASSERT_EQ(palette->GetSubItemsCount(), 32);
    for (int i = 0; i < 32; ++i) {
        CMFCPropertyGridProperty* row = palette->GetSubItem(i);
        EXPECT_FALSE(row->IsEnabled()) << i;
        // Rows 0 to 18 must have a name of their own and rows 19 to 31 must read "Reserved";
        // comparing the two conditions checks both directions.
        EXPECT_EQ(CString(row->GetName()) == CString(u"Reserved"), i >= 19) << i;
        auto* colour = dynamic_cast<CMFCPropertyGridColorProperty*>(row);
        ASSERT_NE(colour, nullptr);
        const RGBColor expected = ClassColor(static_cast<std::uint8_t>(i));
        // The legend must use the same colour table as the points, or it would explain the picture
        // wrongly.
        EXPECT_EQ(colour->GetColor(), RGB(expected[0], expected[1], expected[2])) << i;
    }
    EXPECT_FALSE(grid.EditItem(palette->GetSubItem(3))) << "no palette opens";

    // 36035 twice: the mode on and off, the callback each time, the button pressed while on.
    EXPECT_EQ(Probe(&pane, ID_CROSS_SELECT_POINTS).Check, 0);
    pane.SendMessage(WM_COMMAND, ID_CROSS_SELECT_POINTS);
    EXPECT_TRUE(view.m_selectionMode.Get());
    ASSERT_NE(view.m_pPolygon, nullptr) << "the callback made a polygon";
    // A corner is added so that switching off is seen to drop a polygon already begun, not just an
    // empty one.
    view.m_pPolygon->push_back(POINT{1, 1});
    EXPECT_EQ(Probe(&pane, ID_CROSS_SELECT_POINTS).Check, 1);
    pane.SendMessage(WM_COMMAND, ID_CROSS_SELECT_POINTS);
    EXPECT_FALSE(view.m_selectionMode.Get());
    EXPECT_EQ(view.m_pPolygon, nullptr) << "the callback dropped it";
    EXPECT_EQ(Probe(&pane, ID_CROSS_SELECT_POINTS).Check, 0);
    frame->DestroyWindow();
}

TEST_F(DalvoCross, KeyXBringsTheOpenWaveformWindowForward) {
    Open({Make("wave.las", WaveFile)});
    View().SendMessage(WM_KEYDOWN, 'X', 0);
    CWaveFrame* first = View().m_pWaveFrame;
    ASSERT_NE(first, nullptr);
    // The ribbon command is off while the window is open, but the key still works, so the key has
    // to handle the filled slot itself.
    EXPECT_FALSE(Probe(m_frame, ID_TOOLS_WAVE_ANALAYZER).Enabled);
    View().SendMessage(WM_KEYDOWN, 'X', 0);
    EXPECT_EQ(View().m_pWaveFrame, first) << "no second window in the slot";
    first->DestroyWindow();
    // The window must clear the view's slot as it goes; a pointer left there would block the
    // command and dangle.
    EXPECT_EQ(View().m_pWaveFrame, nullptr);
    EXPECT_TRUE(Probe(m_frame, ID_TOOLS_WAVE_ANALAYZER).Enabled);
    m_frame->SendMessage(WM_COMMAND, ID_TOOLS_WAVE_ANALAYZER);
    ASSERT_NE(View().m_pWaveFrame, nullptr);
    // Opened without a picked point, the window starts at the first record.
    EXPECT_EQ(View().m_pWaveFrame->m_wndView.m_point, 0u);
    View().m_pWaveFrame->DestroyWindow();
}

TEST_F(DalvoCross, TheWindowOverAGeneratedSceneLooksAsStored) {
    Open({Make("scene.las", SceneFile)});
    // The section is drawn with the view's colours, so this fixes how the ground, trees and
    // building appear in the picture.
    View().ColorByClassification();
    SetLine(-20, 0, 20, 0);
    CCrossFrame* frame = OpenCross();
    ASSERT_NE(frame, nullptr);
    CCrossView& view = frame->m_wndView;
    // A measurement from a ground point to a roof point, and a selection rectangle.
    const auto records = Records(view, 0);
    int ground = -1, roof = -1;
    for (std::size_t j = 0; j < records.size(); ++j) {
        // Takes the first ground record near u = 10, which is about x = -10 since u runs against x
        // on this line.
        if (ground < 0 && records[j].second.classification == 2 && std::fabs(records[j].second.u - 10) < 0.2f)
            ground = static_cast<int>(j);
        // The walls are class 6 as well but end at 105.9, so the tight height test picks a roof
        // point at 106.
        if (roof < 0 && records[j].second.classification == 6 && std::fabs(records[j].second.z - 106) < 0.01f)
            roof = static_cast<int>(j);
    }
    ASSERT_GE(ground, 0);
    ASSERT_GE(roof, 0);
    // The mark's pixels must come from the same mapping as the plot, or the measurement would be
    // drawn beside its records.
    const CPoint a = view.PlotPosition(records[static_cast<std::size_t>(ground)].second);
    const CPoint b = view.PlotPosition(records[static_cast<std::size_t>(roof)].second);
    view.m_pMeasurement = std::make_unique<std::array<CPointReference, 2>>(
        std::array<CPointReference, 2>{CPointReference{0, ground, a.x, a.y}, CPointReference{0, roof, b.x, b.y}});
    view.m_bMeasurementComplete = true;
    view.m_pSelection = std::make_unique<CRect>(view.m_plot.left + 40, view.m_plot.top + 40, view.m_plot.left + 200,
                                                view.m_plot.top + 160);
    // Keeps the hover mark out of the picture, which would otherwise depend on where the mouse was
    // last.
    view.m_lastMouse = CPoint(-100, -100);
    const ::Window native = ZRUser_GetNativeWindow(frame->m_hWnd);
    view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Drawing reaches the X server asynchronously, so the comparison waits until the window's
    // picture has stopped changing.
    WaitUntilStill(native);
    ZrTesting::ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/dalvo-cross-section.png");
    frame->DestroyWindow();
}
