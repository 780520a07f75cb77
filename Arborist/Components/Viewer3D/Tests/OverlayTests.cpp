// The cross-section overlay without a window: the font by width, the measurement, the rays and
// labels against numpy, and what it draws on a software target.

#include <Arb/Components/Viewer3D/CrossSectionOverlay.h>

#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Outside/Gdi/Gdi.h>

#include <ZrTesting/RunCommand.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Arb::Components::impl::CrossSectionOverlay;

// A render target over a Cairo image surface, drawn through the window system's device context.
class SurfaceTarget final : public Core::impl::ObjectImpl<Graphics::IRenderTarget> {
public:
    SurfaceTarget(int width, int height)
        : m_width(width), m_height(height), m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
        // The ground is 0.5 grey, stored as 0x80 in each colour channel. Changed() compares
        // against exactly this value, so the two must be altered together.
        cairo_t* cr = cairo_create(m_surface);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    bool GetDC(bool, HDC* dc) override {
        // The context draws straight into m_surface, so whatever the overlay paints can be read
        // back with Pixel(). m_dc holds one context at a time: a GetDC has to be matched by
        // ReleaseDC before the next one.
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    void ReleaseDC(RECT*) override {
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    Graphics::RenderTargetType GetType() override { return Graphics::RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() override { return static_cast<std::uint32_t>(m_height); }
    Graphics::PixelFormat GetFormat() override { return Graphics::FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

    // 0xRRGGBB of a pixel.
    std::uint32_t Pixel(int x, int y) {
        // Cairo may still hold pending drawing, so the surface is flushed before its memory is
        // read directly.
        cairo_surface_flush(m_surface);
        // The stride counts bytes, so the row offset is added to the byte pointer before the cast
        // to 32-bit pixels. The mask in the return then removes the alpha byte.
        const auto* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
    }
    // Pixels that are no longer the grey ground inside a box.
    int Changed(int x0, int y0, int x1, int y1) {
        // The box is half open: x1 and y1 are not counted, so (300, 198, 301, 203) covers one
        // column of five pixels. Nothing is clipped, so the box must lie within the surface.
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += Pixel(x, y) != 0x808080u ? 1 : 0;
        return count;
    }

private:
    int m_width, m_height;
    cairo_surface_t* m_surface;
    HDC m_dc = nullptr;
};

// Tests attach a target, feed pointer positions through TrackMeasurement, call UpdateRays with the
// camera and then draw. Results are read from the label layouts and from the pixels of the target.
class CrossSectionOverlayTest : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, so the variable is in place before an overlay
    // exists. The last argument replaces a value already set in the environment.
    static void SetUpTestSuite() { setenv("ZR_WINDOW_BACKEND", "offscreen", 1); }
    void SetUp() override {
        m_overlay.CreateResources();
        // The section view of a camera 200 m before the section point, looking north.
        m_view = glm::lookAtLH(m_eye, m_eye + glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
        // The 4:3 aspect belongs to the 800 x 600 targets, and the near plane lies at the 200 m
        // where the measurement is taken. A test with another target size needs its own
        // projection.
        m_projection = glm::perspectiveLH_ZO(glm::radians(45.0f), 800.0f / 600.0f, 200.0f, 210.0f);
    }
    std::string Text(const Core::Ptr<Graphics::ITextLayout>& layout) { return Core::Utf::ToUtf8(layout->GetText()); }

    CrossSectionOverlay m_overlay{Geometry::BoundingBox<Geometry::Point2<float>>{{500000, 100000}, {501000, 100600}}};
    glm::vec3 m_eye{10, 320, -190};
    glm::mat4 m_view{1.0f}, m_projection{1.0f};
};

TEST_F(CrossSectionOverlayTest, TheFontFollowsTheWidthAndDetachingStopsTheDrawing) {
    struct Case {
        int width;
        float size;
    };
    // The widths sit on both sides of each step: 599 to 600 changes the size from 8 to 10, 1199 to
    // 1200 from 10 to 12.
    for (const Case& c : {Case{599, 8}, Case{600, 10}, Case{1199, 10}, Case{1200, 12}}) {
        auto target = Core::MakeObject<SurfaceTarget>(c.width, 300);
        m_overlay.AttachTarget(target.GetRaw(), c.width, 300);
        EXPECT_TRUE(m_overlay.IsAttached());
        EXPECT_FLOAT_EQ(m_overlay.m_font->GetSize(), c.size) << c.width;
        EXPECT_EQ(m_overlay.GetWidth(), c.width);
        m_overlay.DetachTarget();
        EXPECT_FALSE(m_overlay.IsAttached());
    }
    // Detached, or with both parts off, nothing is drawn.
    auto target = Core::MakeObject<SurfaceTarget>(800, 600);
    // The target exists but is not attached yet, so both calls have to cope without one.
    m_overlay.UpdateRays(m_projection, m_view, m_eye);
    m_overlay.DrawOverlay(true, true);
    EXPECT_EQ(target->Changed(0, 0, 800, 600), 0);
    m_overlay.AttachTarget(target.GetRaw(), 800, 600);
    m_overlay.DrawOverlay(false, false);
    EXPECT_EQ(target->Changed(0, 0, 800, 600), 0);
    m_overlay.DetachTarget();
    // Detaching again with no target attached must be harmless.
    m_overlay.DetachTarget();
}

TEST_F(CrossSectionOverlayTest, AClickMeasuresNothingAndADragPast3MetresDrawsTheMeasurement) {
    auto target = Core::MakeObject<SurfaceTarget>(800, 600);
    m_overlay.AttachTarget(target.GetRaw(), 800, 600);
    // Pressed and released where it was pressed.
    m_overlay.TrackMeasurement(400, 300, true);
    EXPECT_TRUE(m_overlay.IsMeasuring());
    // The first call with the button down sets the start point and later ones move only the
    // current point. Here both stay equal, so the distance is 0: the label still gets its text,
    // but nothing is painted.
    m_overlay.TrackMeasurement(400, 300, true);
    m_overlay.UpdateRays(m_projection, m_view, m_eye);
    m_overlay.DrawOverlay(false, true);
    EXPECT_FLOAT_EQ(m_overlay.GetMeasuredDistance(), 0.0f);
    EXPECT_EQ(Text(m_overlay.m_measureLabel), "0.00m");
    EXPECT_EQ(target->Changed(0, 0, 800, 600), 0);
    m_overlay.TrackMeasurement(400, 300, false);
    EXPECT_FALSE(m_overlay.IsMeasuring());

    // A drag of 100 pixels to the centre: the chord between the two rays 200 m from the eye.
    m_overlay.TrackMeasurement(300, 300, true);
    m_overlay.TrackMeasurement(400, 300, true);
    EXPECT_FLOAT_EQ(m_overlay.GetMeasurementRadius(), 100.0f);
    m_overlay.UpdateRays(m_projection, m_view, m_eye);
    m_overlay.DrawOverlay(false, true);
    // 100 of 800 pixels are 0.25 of the half width. Times the aspect 4/3 and tan 22.5° = 0.4142
    // this gives a slope of 0.1381, an angle of 0.1372 rad and a chord of 2 * 200 * sin(0.0686),
    // about 27.42 m.
    const double angle = std::atan(0.25 * (800.0 / 600.0) * std::tan(glm::radians(22.5)));
    const double expected = 2.0 * 200.0 * std::sin(angle / 2.0);
    EXPECT_NEAR(m_overlay.GetMeasuredDistance(), expected, 0.01);
    EXPECT_EQ(Text(m_overlay.m_measureLabel).back(), 'm');
    // std::stod stops at the trailing "m". The tolerance leaves room for the rounding to two
    // decimals.
    EXPECT_NEAR(std::stod(Text(m_overlay.m_measureLabel)), expected, 0.011);
    // The label at the start point, the circle through the pointer, the line between them.
    EXPECT_GT(target->Changed(290, 290, 310, 310), 50);
    // A circle of radius 100 about the start (300, 300) has its top at y = 200, inside this narrow
    // box.
    EXPECT_GT(target->Changed(300, 198, 301, 203), 0);
    EXPECT_GT(target->Changed(360, 298, 380, 302), 0);
    EXPECT_EQ(target->Changed(0, 0, 100, 100), 0);

    // The last TrackMeasurement still had the button down, so the reset has to clear both points
    // in the middle of a drag.
    m_overlay.ResetMeasurement();
    EXPECT_EQ(m_overlay.GetMeasurementStart(), glm::vec2(0, 0));
    EXPECT_EQ(m_overlay.GetMeasurementCurrent(), glm::vec2(0, 0));
    // The overlay belongs to the fixture and outlives the local target, so it is detached before
    // the target goes out of scope.
    m_overlay.DetachTarget();
}

TEST_F(CrossSectionOverlayTest, TheFrameGridAndAxesAreDrawnWithinTheTarget) {
    auto target = Core::MakeObject<SurfaceTarget>(800, 600);
    m_overlay.AttachTarget(target.GetRaw(), 800, 600);
    // The order is map X, height, map Y. The scene's vertical axis is y, so m_axisLabelY reads "Z"
    // and m_axisLabelZ carries the map's Y. Both coordinates are exactly representable as float,
    // which allows comparing the text exactly.
    m_overlay.SetSectionPoint(500512.25f, 330.0f, 100300.5f);
    m_overlay.UpdateRays(m_projection, m_view, m_eye);
    m_overlay.DrawOverlay(true, false);
    EXPECT_EQ(Text(m_overlay.m_axisLabelX), "X  500512.25");
    EXPECT_EQ(Text(m_overlay.m_axisLabelY), "Z");
    EXPECT_EQ(Text(m_overlay.m_axisLabelZ), "Y  100300.50");
    // The frame's left side and top, darker than the ground; the centre of a grid cell stays.
    EXPECT_GT(target->Changed(79, 200, 82, 400), 100);
    EXPECT_GT(target->Changed(200, 59, 600, 62), 300);
    // A grid cell is 800 * 0.8 / 10 = 64 pixels wide and 48 high, so this pixel lies inside the
    // first one, x 80 to 144 and y 60 to 108.
    EXPECT_EQ(target->Pixel(110, 75), 0x808080u);
    // The labels below the frame and at the left.
    EXPECT_GT(target->Changed(340, 570, 460, 595), 100);
    EXPECT_GT(target->Changed(0, 280, 40, 320), 50);
    m_overlay.DetachTarget();
}

// numpy's rays through the corners and the measurement points, and the labels they give.
TEST_F(CrossSectionOverlayTest, RaysAndTickLabelsEqualNumpys) {
    auto target = Core::MakeObject<SurfaceTarget>(1000, 700);
    m_overlay.AttachTarget(target.GetRaw(), 1000, 700);
    // A camera looking along a turned axis, slightly tilted.
    const glm::vec3 eye{-35.5f, 412.25f, 80.0f};
    const glm::mat4 view = glm::lookAtLH(eye, eye + glm::normalize(glm::vec3(0.6f, -0.02f, 0.8f)), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(50.0f), 1000.0f / 700.0f, 200.0f, 210.0f);
    m_overlay.TrackMeasurement(120, 610, true);
    m_overlay.TrackMeasurement(870, 95, true);
    m_overlay.UpdateRays(projection, view, eye);
    // No frame is drawn in this test, so the labels are brought up to date directly.
    m_overlay.UpdateTexts();

    std::ostringstream input;
    // Nine significant digits carry a float through text without loss.
    input.precision(9);
    // glm indexes by column first, so the matrices go out column by column. The script's reshape
    // fills rows, hence its transpose.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            input << projection[c][r] << ' ';
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            input << view[c][r] << ' ';
    input << eye.x << ' ' << eye.y << ' ' << eye.z;
    // The output order is fixed: 11 x ticks as distances from the middle of the top edge, 11 y
    // ticks as heights, the measured distance, then 4 rays of 3 components, 35 numbers in all.
    const std::string script = R"(
import sys
import numpy as np
v = [float(t) for t in sys.argv[1].split()]
P = np.array(v[0:16], dtype=np.float64).reshape(4, 4).T
V = np.array(v[16:32], dtype=np.float64).reshape(4, 4).T
eye = np.array(v[32:35])
w, h = 1000.0, 700.0
Pi, Vi = np.linalg.inv(P), np.linalg.inv(V)
def ray(x, y):
    q = Pi @ np.array([x, y, -1.0, 1.0])
    r = Vi @ np.array([q[0], q[1], -1.0, 0.0])
    return r[:3] / np.linalg.norm(r[:3])
def clip(px, py):
    return 2 * px / w - 1, 1 - 2 * py / h
tl, tr, bl = ray(-1, 1), ray(1, 1), ray(-1, -1)
def at(a, b, t):
    m = a + (b - a) * t
    return eye + 200 * m / np.linalg.norm(m)
M = at(tl, tr, 0.5)
sx = (w * 0.8 / 10 - 0.001) / w
sy = (h * 0.8 / 10 - 0.001) / h
out = []
for k in range(11):
    out.append('%.4f' % np.linalg.norm(at(tl, tr, 0.1 + k * sx) - M))
for k in range(11):
    out.append('%.4f' % at(tl, bl, 0.1 + k * sy)[1])
s = eye + 200 * ray(*clip(120, 610))
e = eye + 200 * ray(*clip(870, 95))
out.append('%.4f' % np.linalg.norm(s - e))
for r in (tl, tr, bl, ray(1, -1)):
    out.extend('%.6f' % c for c in r)
print(' '.join(out))
)";
    const auto run = ZrTesting::RunPython(script, {input.str()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream numbers(run.output);
    std::vector<double> expected;
    for (double value = 0; numbers >> value;)
        expected.push_back(value);
    // The indices below reach 34, so a short output has to stop the test here.
    ASSERT_EQ(expected.size(), 35u) << run.output;
    for (int k = 0; k < 11; ++k) {
        const std::string x = Text(m_overlay.m_tickLabelsX[static_cast<std::size_t>(k)]);
        const std::string y = Text(m_overlay.m_tickLabelsY[static_cast<std::size_t>(k)]);
        // The difference counts the point and the digits after it: 3 means two decimals for x, 2
        // means one decimal for y.
        EXPECT_EQ(x.size() - x.find('.'), 3u) << x;
        EXPECT_EQ(y.size() - y.find('.'), 2u) << y;
        // Each tolerance is half of the label's last digit plus 0.001.
        EXPECT_NEAR(std::stod(x), expected[static_cast<std::size_t>(k)], 0.006) << "tick x " << k;
        EXPECT_NEAR(std::stod(y), expected[static_cast<std::size_t>(11 + k)], 0.051) << "tick y " << k;
    }
    // The sixth tick lies at 0.1 + 5 * 0.079999 = 0.499995 of the width, a few millimetres at most
    // from the middle, which rounds to zero.
    EXPECT_EQ(Text(m_overlay.m_tickLabelsX[5]), "0.00");
    EXPECT_NEAR(m_overlay.GetMeasuredDistance(), expected[22], 0.005);
    // The rays come as top left, top right, bottom left, bottom right. The last component, r = 3
    // and c = 2, is at 23 + 9 + 2 = 34.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m_overlay.GetRays()[static_cast<std::size_t>(r)][c],
                        expected[static_cast<std::size_t>(23 + r * 3 + c)], 1e-5)
                << "ray " << r;
    EXPECT_EQ(m_overlay.GetEye(), eye);
    m_overlay.DetachTarget();
}

} // namespace
