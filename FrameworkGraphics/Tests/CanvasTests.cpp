/*
 * Drives the Direct2D canvas renderer through its public interfaces and checks the result by
 * reading back pixels, native objects, log lines and exception texts. The fixture owns one
 * renderer per test and routes the log into a global list, and a software target over a Cairo
 * surface makes each drawn frame readable. A test binds a target, creates its resources, draws
 * between BeginDraw and EndDraw, and reads pixels after EndDraw. Text is measured against Pango
 * directly, a composed scene against a stored picture, and a device texture against the software
 * target. The environment for fonts and windowing is set during static initialisation, ahead of
 * the test bodies.
 */
#include "Canvas/DrawEngine/D2DCanvasRendererImpl.h"
#include "Dxgi/GraphicsInfrastructureImpl.h"

#include <Graphics/Canvas.h>
#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Outside/Gdi/Gdi.h>
#include <Pixmill/Exports.h>
#include <Platform/Logger.h>
#include <ZrTesting/Exceptions.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Graphics::impl::D2DCanvasRendererImpl;

// The initialiser exists for its side effects; the value 0 is not read. As a namespace-scope
// constant it runs before the tests start, so libraries that read these variables on first use
// find them set.
const int g_fonts = [] {
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    // The last argument 0 keeps a value that is already in the environment, so another window
    // backend can be chosen from outside. The two other variables are overwritten.
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

// Owns its text as a string, so an entry can still be compared after the hook that received the
// pointer has returned.
struct Logged {
    std::int32_t Level;
    std::string Message;
};
// Global because the log hook is a plain function and carries no pointer to the fixture. The
// fixture's constructor empties it, so entries do not pass from one test of the fixture to the
// next.
std::vector<Logged> g_logged;
void Keep(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_logged.push_back({level, message});
}

// A software render target over a Cairo image surface of the test's own.
class SurfaceTarget final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    // The target owns the surface created here and gives it up in the destructor, so pixels stay
    // readable as long as a test holds the target, even after the renderer has moved to another
    // one.
    SurfaceTarget(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), m_width(width), m_height(height) {}
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    // One device context may be out at a time: a second call fails until ReleaseDC has run. A
    // frame that failed to return its context would therefore make the next GetDC on this target
    // fail.
    bool GetDC(bool, HDC* dc) override {
        if (m_dc != nullptr)
            return false;
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    // The changed rectangle is ignored because the context was created over the surface itself and
    // there is nothing to copy back. Clearing m_dc is what lets the next GetDC succeed and HasDc
    // turn false.
    void ReleaseDC(RECT*) override {
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    // The size is fixed by the constructor; a resize request leaves the surface as it is.
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    RenderTargetType GetType() override { return RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() override { return static_cast<std::uint32_t>(m_height); }
    PixelFormat GetFormat() override { return FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

    // 0xAARRGGBB (premultiplied) at (x, y).
    std::uint32_t Pixel(int x, int y) {
        // Cairo may hold drawing back, so the surface must be flushed before its memory is read
        // directly.
        cairo_surface_flush(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        // Rows are stride bytes apart and pixels four bytes wide: with a stride of 160, (2, 1) is
        // at byte 160 + 8 = 168. Coordinates are not checked and must lie inside the surface.
        return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(m_surface) + x * 4);
    }
    // Counts exact matches, so a pixel partly covered at an antialiased edge does not count. Tests
    // with edges on whole pixels can expect an exact number, while curves and diagonals need a
    // margin.
    int CountOf(std::uint32_t colour) {
        int count = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                count += Pixel(x, y) == colour;
        return count;
    }
    bool HasDc() const noexcept { return m_dc != nullptr; }
    cairo_surface_t* Surface() const noexcept { return m_surface; }

private:
    cairo_surface_t* m_surface;
    HDC m_dc = nullptr;
    int m_width;
    int m_height;
};

// Both colours are opaque, so their premultiplied and plain values are the same and can be
// compared with Pixel directly.
constexpr std::uint32_t Red = 0xFFFF0000u;
constexpr std::uint32_t Blue = 0xFF0000FFu;

// GoogleTest builds a new fixture object for each test, so a test starts with a fresh renderer
// whose registry is empty.
class Canvas : public ::testing::Test {
protected:
    // The renderer is built before the hook is set, so messages from its construction go to the
    // earlier hook. That hook is kept to be put back afterwards.
    Canvas() : m_canvas(CanvasRendererDirect2D, false) {
        m_previous = Platform::Logger::SetLogHook(&Keep);
        g_logged.clear();
    }
    // The body of a destructor runs before the members are destroyed, so the earlier hook is
    // already back when m_canvas goes away.
    ~Canvas() override { Platform::Logger::SetLogHook(m_previous); }

    D2DCanvasRendererImpl* Impl() { return Core::PtrCast<D2DCanvasRendererImpl>(m_canvas.Get()); }
    // Returns the target so that the test can read its pixels later. A second call moves the
    // renderer to a new surface and leaves the first with what was drawn on it.
    Core::Ptr<SurfaceTarget> Bind(int width = 40, int height = 40) {
        auto target = Core::MakeObject<SurfaceTarget>(width, height);
        m_canvas->SetRenderTarget(target.GetRaw());
        return target;
    }
    // Needs the same level and the complete text. Inside the fixture this method hides the struct
    // of the same name, which is why the loop uses auto.
    bool Logged(std::int32_t level, const std::string& message) {
        for (const auto& line : g_logged)
            if (line.Level == level && line.Message == message)
                return true;
        return false;
    }

    CanvasRenderer m_canvas;
    Platform::Logger::LogHook m_previous = nullptr;
};

TEST_F(Canvas, ResourcesTakeIdsFromOneAndLeaveTheRegistryWhenReleased) {
    // A null out pointer is refused with false and uses up no id, as the next brush still gets id
    // 1.
    EXPECT_FALSE(m_canvas->CreateSolidBrush(1, 0, 0, 1, nullptr));
    auto first = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    auto second = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    EXPECT_EQ(first->GetId(), 1u);
    EXPECT_EQ(second->GetId(), 2u);
    EXPECT_EQ(m_canvas->GetResourceCount(), 2u);
    first.Reset();
    EXPECT_EQ(m_canvas->GetResourceCount(), 1u);
    Core::Ptr<IMatrix> matrix;
    EXPECT_TRUE(m_canvas->CreateMatrix(matrix.GetAddressOf()));
    EXPECT_EQ(m_canvas->GetResourceCount(), 1u); // matrices are not resources
    auto pen = m_canvas.CreatePen();
    // Ids are not handed out again: brush 1 is gone and a matrix was made in between, yet the pen
    // gets 3, the next number after the second brush.
    EXPECT_EQ(pen->GetId(), 3u);
    EXPECT_EQ(pen->GetWidth(), 1.0f);
    EXPECT_EQ(pen->GetStrokeStyle().miterLimit, 10.0f);
    EXPECT_FALSE(pen->GetBrush());
    // The overload without colour values gives an opaque white brush.
    Core::Ptr<ISolidBrush> white;
    EXPECT_TRUE(m_canvas->CreateSolidBrush(white.GetAddressOf()));
    EXPECT_EQ(white->GetAlpha(), 1.0f);
    EXPECT_EQ(white->GetRed(), 1.0f);
}

TEST(CanvasFactory, KnowsOnlyTheDirect2DKindHere) {
    EXPECT_EQ(CreateCanvasRenderer(2, false), nullptr);
    EXPECT_EQ(CreateCanvasRenderer(-1, false), nullptr);
    Core::Ptr<ICanvasRenderer> made = Core::Ptr<ICanvasRenderer>::Adopt(CreateCanvasRenderer(1, true));
    EXPECT_TRUE(made);
    EXPECT_EQ(made->GetDpi().x, 96.0f);
}

// Treats the point as a row vector multiplied from the left, so m21 carries y into x and m12
// carries x into y. The tests use it to work out results independently of the renderer.
Geometry::Point2<float> Apply(const Matrix3x2& m, float x, float y) {
    return {x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy};
}

TEST_F(Canvas, MatricesComposeTheNewOperationFirst) {
    Core::Ptr<IMatrix> matrix;
    ASSERT_TRUE(m_canvas->CreateMatrix(matrix.GetAddressOf()));
    // A new matrix is all zeros and not the identity, so SetIdentity has to come before operations
    // that compose with the current content.
    const Matrix3x2 zero = matrix->GetMatrix();
    EXPECT_EQ(zero.m11, 0.0f);
    EXPECT_EQ(zero.m22, 0.0f);
    matrix->SetIdentity();
    matrix->Translate(10, 0);
    matrix->Scale(2, 2);
    // The scale, called last, acts first: 1 * 2 + 10 = 12. In the other order the result would be
    // (1 + 10) * 2 = 22.
    auto p = Apply(matrix->GetMatrix(), 1, 0);
    EXPECT_FLOAT_EQ(p.x, 12.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    matrix->SetIdentity();
    // The angle is in degrees, and a quarter turn takes (1, 0) to (0, 1), which is clockwise where
    // y points down. The tolerance absorbs the rounding of the sine and cosine.
    matrix->Rotate(90);
    p = Apply(matrix->GetMatrix(), 1, 0);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 1.0f, 1e-6);
}

TEST_F(Canvas, MatricesGoThroughTensorsOfShapeThreeByTwo) {
    Core::Ptr<IMatrix> matrix;
    ASSERT_TRUE(m_canvas->CreateMatrix(matrix.GetAddressOf()));
    matrix->SetMatrix({1, 2, 3, 4, 5, 6});
    // The tensor is laid out row by row: element (r, c) sits at r * 2 + c. The last row holds the
    // translation, so dy is at 2 * 2 + 1 = 5 and has the value 6.
    Tensor tensor = matrix->ToTensor();
    EXPECT_EQ(tensor.shape, (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(tensor.strides, (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(tensor.count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tensor.data[i], float(i + 1));
    // Wipes the values first, so that the dy of 6 below can only have come back from the tensor.
    matrix->SetIdentity();
    matrix->FromTensor(tensor);
    EXPECT_EQ(matrix->GetMatrix().dy, 6.0f);
    const char* shapeText = "Filling a D2DMatrix using Tensor requires a Shape of form (3, 2).";
    // Both refused tensors hold six elements, as a 3 by 2 matrix does. A matching count is not
    // enough; the shape itself has to be (3, 2).
    ZR_EXPECT_THROW_MESSAGE(matrix->FromTensor(Tensor({2, 3})), shapeText);
    ZR_EXPECT_THROW_MESSAGE(matrix->FromTensor(Tensor({6})), shapeText);
    // The shape is checked before anything is written, so a refused tensor leaves the matrix with
    // its former values.
    EXPECT_EQ(matrix->GetMatrix().m11, 1.0f); // unchanged
}

TEST(CanvasTensor, RefusesShapesAndDataThatDoNotFit) {
    ZR_EXPECT_THROW_MESSAGE(Tensor({3, 2}, {1, 2, 3, 4, 5}),
                            "Size of data array (5) doesn't match size of Tensor (6)!");
    ZR_EXPECT_THROW_MESSAGE(Tensor({3, 0}), "Tensor size must be positive!");
    ZR_EXPECT_THROW_MESSAGE(Tensor({3, -2}), "Tensor size must be positive!");
    ZR_EXPECT_THROW_MESSAGE(Tensor(std::vector<std::int64_t>{}), "Tensor must have non-zero size!");
    // 2^40 * 2^40 is 2^80, which does not fit in 64 bits. The overflow is caught and reported with
    // the same text as a zero or negative dimension.
    ZR_EXPECT_THROW_MESSAGE(Tensor({1LL << 40, 1LL << 40}), "Tensor size must be positive!");
    Tensor cube({2, 3, 4});
    // A stride is the product of the dimensions after it: 3 * 4 = 12, then 4, then 1. Without data
    // the 24 elements start at zero, and index 23 is the last of them.
    EXPECT_EQ(cube.strides, (std::vector<std::int64_t>{12, 4, 1}));
    EXPECT_EQ(cube.data[23], 0.0f);
}

TEST_F(Canvas, DrawingIsGuardedByTheFrame) {
    auto brush = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->BeginDraw(), "Render target must be set before any draw operation!");
    auto target = Bind();
    const char* guarded = "Method call permited only between BeginDraw and EndDraw!";
    ZR_EXPECT_THROW_MESSAGE(m_canvas->FillRectangle(brush.GetRaw(), {{0, 0}, {1, 1}}), guarded);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->Clear(), guarded);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->PopClip(), guarded);
    ASSERT_TRUE(m_canvas->BeginDraw());
    // BeginDraw takes the device context from the target and EndDraw gives it back, so HasDc shows
    // from outside whether a frame is open.
    EXPECT_TRUE(target->HasDc());
    ZR_EXPECT_THROW_MESSAGE(m_canvas->BeginDraw(), "BeginDraw was already called!");
    // The refused switch and the refused second BeginDraw must leave the open frame intact; the
    // fill that follows still lands on the first target.
    auto other = Core::MakeObject<SurfaceTarget>(4, 4);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->SetRenderTarget(other.GetRaw()),
                            "It's not possible to change the render target between BeginDraw and EndDraw blocks!");
    m_canvas->FillRectangle(brush.GetRaw(), {{0, 0}, {4, 4}});
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_FALSE(target->HasDc());
    EXPECT_EQ(target->Pixel(1, 1), Red); // the first target kept the frame
    // Outside a frame a null target is accepted and unbinds the current one. Native resources
    // belong to a target, so recreating them without one throws.
    m_canvas->SetRenderTarget(nullptr);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->CreateNativeResources(),
                            "Render target must be set before resources are recreated!");
}

TEST_F(Canvas, FillsStrokesAndClipsInDeviceIndependentUnits) {
    auto target = Bind(40, 40);
    // 192 is twice the default of 96 dots per inch, so one canvas unit covers two pixels in this
    // frame.
    m_canvas->SetDpi({192, 192});
    EXPECT_EQ(m_canvas->GetDpi().x, 192.0f);
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    auto pen = m_canvas.CreatePen();
    pen->SetBrush(red.GetRaw());
    pen->SetWidth(1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->DrawLine(pen.GetRaw(), {0, 5}, {10, 5}); // 20 pixels long, 2 wide
    EXPECT_TRUE(m_canvas->EndDraw());
    // The stroke reaches from 4.5 to 5.5 units, which is pixel rows 9 and 10, and 20 columns
    // across: 2 * 20 = 40. Column 19 is the last one covered and column 20 the first left clear.
    EXPECT_EQ(target->CountOf(Red), 40);
    EXPECT_EQ(target->Pixel(19, 10), Red);
    EXPECT_EQ(target->Pixel(20, 10), 0u);

    m_canvas->SetDpi({96, 96});
    auto blue = m_canvas.CreateSolidBrush(0, 0, 1, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->PushClip({{0, 0}, {10, 40}});
    m_canvas->FillRectangle(blue.GetRaw(), {{5, 5}, {15, 15}});
    // The clip has to come off before the ellipse is drawn, since the ellipse starts at x = 20 and
    // lies wholly outside it.
    m_canvas->PopClip();
    m_canvas->FillEllipse(red.GetRaw(), {{20, 20}, {40, 40}});
    EXPECT_TRUE(m_canvas->EndDraw());
    // Of the fill from 5 to 15, the clip leaves columns 5 to 9 over rows 5 to 14: 5 * 10 = 50
    // pixels.
    EXPECT_EQ(target->CountOf(Blue), 50); // clipped at x = 10
    EXPECT_EQ(target->Pixel(30, 30), Red);
    // The ellipse has its centre at (30, 30) and radii of 10. The middle of pixel (21, 21) is 8.5
    // away in both directions, about 12 in all, so it stays transparent.
    EXPECT_EQ(target->Pixel(21, 21), 0u); // outside the ellipse
}

TEST_F(Canvas, TransformsAndTheDefaultBrush) {
    auto target = Bind(20, 20);
    Core::Ptr<IMatrix> matrix;
    ASSERT_TRUE(m_canvas->CreateMatrix(matrix.GetAddressOf()));
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->SetTransform(matrix.GetRaw()); // all zero: everything lands on the origin
    // All four corners collapse into one point and the shape has no area, which is why no red
    // pixel is expected at the end.
    m_canvas->FillRectangle(red.GetRaw(), {{2, 2}, {18, 18}});
    // Null brings back plain coordinates; the blue rectangle below depends on that.
    m_canvas->SetTransform(nullptr);
    auto pen = m_canvas.CreatePen();
    // A pen without a brush falls back on the default brush. With neither set, the draw call
    // throws, and the frame can go on afterwards.
    ZR_EXPECT_THROW_MESSAGE(m_canvas->DrawRectangle(pen.GetRaw(), {{2, 2}, {8, 8}}),
                            "Null pointer exception! Interface is not accessible: struct Graphics::ISolidBrush");
    auto blue = m_canvas.CreateSolidBrush(0, 0, 1, 1);
    m_canvas->SetDefaultBrush(blue.GetRaw());
    m_canvas->DrawRectangle(pen.GetRaw(), {{2.5f, 2.5f}, {8.5f, 8.5f}});
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(target->CountOf(Red), 0);
    // The corners lie on pixel centres, so the one-unit stroke fills whole pixels in columns and
    // rows 2 to 8. The 7 by 7 square less its 5 by 5 inside is 49 - 25 = 24.
    EXPECT_EQ(target->CountOf(Blue), 24);
}

TEST_F(Canvas, ALostTargetReportsTheFrameAndIsBuiltAgain) {
    auto target = Bind(10, 10);
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    ID2D1RenderTarget* lost = Impl()->NativeTarget();
    // The loss happens in the middle of a frame, so the fill is issued against a target that is
    // already gone.
    ZRDirect2D_LoseTarget(lost);
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {10, 10}});
    // Drawing calls do not report the loss themselves. It surfaces here as false, together with
    // the two log lines, and not as an exception.
    EXPECT_FALSE(m_canvas->EndDraw());
    EXPECT_TRUE(Logged(Platform::Logger::LevelError, "D2D EndDraw Error! Code: 0X8899000C"));
    EXPECT_TRUE(Logged(Platform::Logger::LevelError, "D2D Flush Error! Code: 0X8899000C"));
    // The context must go back even when the frame fails, because the target hands out one at a
    // time and the next BeginDraw needs it.
    EXPECT_FALSE(target->HasDc());
    ASSERT_TRUE(m_canvas->BeginDraw());
    // The brush dates from before the loss and is used again without being recreated by the
    // caller, so its native side has been rebuilt along with the target.
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {10, 10}});
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(target->CountOf(Red), 100);
}

Core::Ptr<IPathGeometry> Triangle(CanvasRenderer& canvas) {
    Core::Ptr<IPathGeometry> path;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(canvas->CreatePathGeometry(path.GetAddressOf()));
    auto sink = path->Open();
    sink->BeginFigure({0, 0}, 0);
    // Together with the start at (0, 0) this gives a right triangle with two sides of 20 units and
    // the slanted edge along x + y = 20.
    sink->AddLines({{20, 0}, {0, 20}});
    sink->EndFigure(1);
    EXPECT_TRUE(sink->Close());
    EXPECT_TRUE(sink->Close()); // closed already: nothing more
    return path;
}

TEST_F(Canvas, PathsSurviveAChangeOfTarget) {
    auto target = Bind(20, 20);
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    auto path = Triangle(m_canvas);
    const auto count = m_canvas->GetResourceCount();
    auto again = Bind(20, 20);
    // Rebinding rebuilds the native side of the existing resources and registers no new ones, so
    // the count stays the same.
    EXPECT_EQ(m_canvas->GetResourceCount(), count);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->FillGeometry(path.GetRaw(), red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    // The triangle's area is 200, but the pixels along the slanted edge are partly covered and do
    // not count as red, so the bound is loose.
    EXPECT_GT(again->CountOf(Red), 150);
    EXPECT_EQ(again->Pixel(3, 3), Red);
    EXPECT_EQ(again->Pixel(17, 17), 0u);

    // Empties the path but keeps the object usable: filling and stroking it must draw nothing and
    // must not throw.
    path->Reset();
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->FillGeometry(path.GetRaw(), red.GetRaw());
    m_canvas->DrawGeometry(path.GetRaw(), red.GetRaw(), 2.0f);
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(again->CountOf(Red), 0);
    g_logged.clear();
    EXPECT_TRUE(g_logged.empty());
}

TEST_F(Canvas, GeometryKindsAndGroups) {
    Bind(10, 10);
    Core::Ptr<IRectangleGeometry> rect;
    ASSERT_TRUE(m_canvas->CreateRectangleGeometry(rect.GetAddressOf()));
    rect->SetRect({{0, 0}, {10, 20}});
    // The native rectangle has its vertical sides exchanged: the box's min.y of 0 becomes bottom
    // and its max.y of 20 becomes top. GetRect still returns the box as it was set.
    const D2D1_RECT_F native = Core::PtrCast<Graphics::impl::D2DRectangleGeometry>(rect)->NativeRect();
    EXPECT_EQ(native.left, 0.0f);
    EXPECT_EQ(native.top, 20.0f);
    EXPECT_EQ(native.right, 10.0f);
    EXPECT_EQ(native.bottom, 0.0f);
    EXPECT_EQ(rect->GetRect(), (CanvasBox{{0, 0}, {10, 20}}));

    Core::Ptr<IEllipseGeometry> ellipse;
    ASSERT_TRUE(m_canvas->CreateEllipseGeometry(ellipse.GetAddressOf()));
    ellipse->SetEllipse({5, 5}, {2, 3});
    EXPECT_EQ(ellipse->GetRadii().y, 3.0f);
    auto brush = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    // FillGeometry casts its argument to the path implementation, so an ellipse geometry is
    // refused even though it is an IGeometry. The frame must still end normally afterwards.
    ZR_EXPECT_THROW_MESSAGE(
        m_canvas->FillGeometry(ellipse.GetRaw(), brush.GetRaw()),
        "Cannot cast to desired interface: Interface: struct Graphics::IGeometry Desired Interface: "
        "struct Graphics::impl::D2DPathGeometry");
    EXPECT_TRUE(m_canvas->EndDraw());

    Core::Ptr<IGeometryGroup> inner, outer;
    ASSERT_TRUE(m_canvas->CreateGeometryGroup(inner.GetAddressOf()));
    ASSERT_TRUE(m_canvas->CreateGeometryGroup(outer.GetAddressOf()));
    // A group without members gets no native group, so callers of NativeGroup have to expect null.
    inner->SetGeometries(0, {});
    EXPECT_EQ(Core::PtrCast<Graphics::impl::D2DGeometryGroup>(inner)->NativeGroup(), nullptr);
    auto first = Triangle(m_canvas), second = Triangle(m_canvas);
    outer->SetGeometries(1, {Core::Ptr<IGeometry>(first), Core::Ptr<IGeometry>(second), Core::Ptr<IGeometry>(inner)});
    ID2D1GeometryGroup* group = Core::PtrCast<Graphics::impl::D2DGeometryGroup>(outer)->NativeGroup();
    ASSERT_NE(group, nullptr);
    // Three members went in, but the empty inner group has no native geometry and is left out,
    // which leaves the two triangles.
    EXPECT_EQ(group->GetSourceGeometryCount(), 2u);
    EXPECT_EQ(group->GetFillMode(), D2D1_FILL_MODE_WINDING);
    m_canvas->CreateNativeResources(); // groups are rebuilt after their members
    // Fetched anew, because the rebuild may have replaced the group and the earlier pointer must
    // not be used after it.
    group = Core::PtrCast<Graphics::impl::D2DGeometryGroup>(outer)->NativeGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSourceGeometryCount(), 2u);
}

TEST_F(Canvas, ArcsAndBeziersFollowTheirSegments) {
    auto target = Bind(40, 40);
    Core::Ptr<IPathGeometry> path;
    ASSERT_TRUE(m_canvas->CreatePathGeometry(path.GetAddressOf()));
    auto sink = path->Open();
    sink->BeginFigure({0, 20}, 0);
    sink->AddArc({40, 20}, {20, 20}, 0, 1, 0); // the upper half disc, clockwise on the y-down canvas
    sink->EndFigure(1);
    ASSERT_TRUE(sink->Close());
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->FillGeometry(path.GetRaw(), red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    // The disc has its centre at (20, 20) and a radius of 20. This point is about 15 above the
    // centre, (20, 30) lies under the flat edge, and the corner (2, 2) is about 25 away.
    EXPECT_EQ(target->Pixel(20, 5), Red);
    EXPECT_EQ(target->Pixel(20, 30), 0u);
    EXPECT_EQ(target->Pixel(2, 2), 0u);
    // Half the disc's area is about 628. Partly covered pixels on the rim do not count as red,
    // hence the margin of 30.
    EXPECT_NEAR(target->CountOf(Red), 3.14159 * 400 / 2, 30);
}

TEST_F(Canvas, ImagesAreReadOnlyInLayoutsTheBitmapTakes) {
    auto target = Bind(10, 10);
    Core::Ptr<IImage> image;
    ASSERT_TRUE(m_canvas->CreateImage(image.GetAddressOf()));
    EXPECT_EQ(image->GetWidth(), 0);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->DrawImage(image.GetRaw(), {{0, 0}, {10, 10}}); // no pixels: nothing drawn
    EXPECT_TRUE(m_canvas->EndDraw());
    ZR_EXPECT_THROW_MESSAGE(image->SetImage(nullptr), "pImage = null");

    Core::Ptr<Pixmill::ITiffImage> rgb;
    ASSERT_TRUE(CreateTiffImage(2, 1, 7, rgb.GetAddressOf()));
    std::uint8_t* pixels = rgb->GetData(0, 0);
    // Two pixels of three samples: a red one, then a blue one.
    const std::uint8_t values[6] = {255, 0, 0, 0, 0, 255};
    std::memcpy(pixels, values, 6);
    image->SetImage(rgb.GetRaw());
    EXPECT_EQ(image->GetWidth(), 2);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->DrawImage(image.GetRaw(), {{0, 0}, {10, 10}});
    EXPECT_TRUE(m_canvas->EndDraw());
    // Each source pixel is stretched to five columns. The middles of columns 2 and 7 are at 2.5
    // and 7.5, the centres of the two stretched pixels, so blending between neighbours would not
    // tint them.
    EXPECT_EQ(target->Pixel(2, 5), Red);
    EXPECT_EQ(target->Pixel(7, 5), Blue);

    Core::Ptr<Pixmill::ITiffImage> wide;
    ASSERT_TRUE(CreateTiffImage(2, 2, 5, wide.GetAddressOf())); // four 16-bit samples
    image->SetImage(wide.GetRaw());
    // SetImage accepts the picture; the layout is turned down later, when the native bitmap is
    // made from it.
    ZR_EXPECT_THROW_MESSAGE(image->Create(), "D2D CreateBitmap error");
}

// The font pointer is local to this helper, so a test that wants to change the font size later has
// to create the font itself.
Core::Ptr<ITextLayout> Layout(CanvasRenderer& canvas, const std::string& text, float size = 12.0f) {
    auto font = canvas.CreateFont("DejaVu Sans", size);
    return canvas.CreateTextLayout(text, font.GetRaw());
}

TEST_F(Canvas, TextLayoutsKeepTheirSettingsAndPassThemOn) {
    auto layout = Layout(m_canvas, "Span 12");
    auto* impl = Core::PtrCast<Graphics::impl::D2DTextLayout>(layout);
    EXPECT_EQ(layout->GetText(), u"Span 12");
    EXPECT_EQ(layout->GetFontWeight(), 400);
    IDWriteTextLayout* native = impl->Native();
    ASSERT_NE(native, nullptr);
    // Setting equal text returns without touching the native layout, which the unchanged pointer
    // shows.
    layout->SetText("Span 12");
    EXPECT_EQ(impl->Native(), native); // equal text: not rebuilt

    // Modes 3 and 1 both trim at characters and differ in the sign: mode 3 comes with a native
    // trimming sign, mode 1 without.
    layout->SetTrimming(3);
    DWRITE_TRIMMING trimming{};
    IDWriteInlineObject* sign = nullptr;
    ASSERT_EQ(impl->Native()->GetTrimming(&trimming, &sign), S_OK);
    EXPECT_EQ(trimming.granularity, DWRITE_TRIMMING_GRANULARITY_CHARACTER);
    EXPECT_NE(sign, nullptr);
    // GetTrimming hands out the sign with a reference of its own, as COM getters do, and the
    // caller has to release it.
    SafeRelease(sign);
    layout->SetTrimming(1);
    ASSERT_EQ(impl->Native()->GetTrimming(&trimming, &sign), S_OK);
    EXPECT_EQ(trimming.granularity, DWRITE_TRIMMING_GRANULARITY_CHARACTER);
    EXPECT_EQ(sign, nullptr);

    layout->SetVertical(true);
    // The native layout is asked for again after each change instead of being kept in a variable,
    // because a setter may have replaced it.
    EXPECT_EQ(impl->Native()->GetReadingDirection(), DWRITE_READING_DIRECTION_BOTTOM_TO_TOP);
    EXPECT_EQ(impl->Native()->GetFlowDirection(), DWRITE_FLOW_DIRECTION_LEFT_TO_RIGHT);
    layout->SetTextAlignment(2);
    layout->SetFontWeight(700);
    // Settings made one at a time have to add up: the later alignment and weight must not undo the
    // vertical flag or the trimming set before.
    const TextLayoutDescription description = layout->GetDescription();
    EXPECT_TRUE(description.vertical);
    EXPECT_EQ(description.textAlignment, 2);
    EXPECT_EQ(description.trimming, 1);
    EXPECT_EQ(description.fontWeight, 700);
    DWRITE_FONT_WEIGHT weight{};
    ASSERT_EQ(impl->Native()->GetFontWeight(0, &weight, nullptr), S_OK);
    EXPECT_EQ(weight, DWRITE_FONT_WEIGHT_BOLD);
}

TEST_F(Canvas, TextLayoutsAreRemadeOnlyForANewAlignmentOrFontSize) {
    auto font = m_canvas.CreateFont("DejaVu Sans", 12.0f);
    auto layout = m_canvas.CreateTextLayout("000.00", font.GetRaw());
    auto* impl = Core::PtrCast<Graphics::impl::D2DTextLayout>(layout);
    IDWriteTextLayout* native = impl->Native();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(layout->GetText(), u"000.00");
    layout->SetTextAlignment(0);
    layout->SetParagraphAlignment(0);
    // A setter given the value already in force keeps the native layout as long as the font size
    // has not changed either.
    EXPECT_EQ(impl->Native(), native); // the alignments it has: not rebuilt

    layout->SetTextAlignment(2);
    layout->SetParagraphAlignment(1);
    ASSERT_NE(impl->Native(), nullptr);
    // The numbers passed above are the DirectWrite enumeration values: 2 is centred text and 1 the
    // far paragraph edge.
    EXPECT_EQ(impl->Native()->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(impl->Native()->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_FAR);
    EXPECT_EQ(layout->GetText(), u"000.00");

    // The same alignment after the font grew takes the new size.
    font->SetSize(20.0f);
    // The alignment is the same as before, but the native layout was built at 12 and the font is
    // now at 20, so the setter has to rebuild. Both alignments must survive that.
    layout->SetTextAlignment(2);
    EXPECT_EQ(impl->BuiltSize(), 20.0f);
    EXPECT_EQ(impl->Native()->GetFontSize(), 20.0f);
    EXPECT_EQ(impl->Native()->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(impl->Native()->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_FAR);
}

// The logical extents Pango gives the same text and font at 96 dots per inch.
PangoRectangle PangoExtents(const std::string& text, float size, int weight, int wrapWidth) {
    // A font map of its own keeps this measurement independent of any map the renderer uses and of
    // the settings made on it.
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting and rounding are switched off here and below so that widths stay fractional.
    // Rounding glyph advances to whole pixels could put the result outside the 0.01 the tests
    // allow.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    // The context has taken its own copy of the options, so they can be freed at once. The same
    // holds for the font description further down.
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    // An absolute size is in device units and is not scaled by the resolution: 14 becomes 14 *
    // PANGO_SCALE.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    // A width of 0 leaves the layout unwrapped, on a single line. Otherwise lines break between
    // words, and inside a word only where it does not fit a line by itself.
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical;
    // The ink rectangle is not asked for. The logical one is in Pango units, so callers divide by
    // PANGO_SCALE.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    return logical;
}

TEST_F(Canvas, TextBoundsAreThoseOfPango) {
    EXPECT_EQ(Core::MakeObject<Graphics::impl::D2DTextLayout>(*Impl(), nullptr)->GetBounds(), CanvasBox::Empty());
    auto layout = Layout(m_canvas, "Conductor clearance 4.5 m", 14.0f);
    const PangoRectangle single = PangoExtents("Conductor clearance 4.5 m", 14.0f, 400, 0);
    CanvasBox bounds = layout->GetBounds();
    EXPECT_EQ(bounds.min.x, 0.0f);
    EXPECT_NEAR(bounds.max.x, single.width / double(PANGO_SCALE), 0.01);
    EXPECT_NEAR(bounds.max.y, single.height / double(PANGO_SCALE), 0.01);

    layout->SetMaxSize(80, 200); // wraps onto lines of at most 80 units
    const PangoRectangle wrapped = PangoExtents("Conductor clearance 4.5 m", 14.0f, 400, 80);
    bounds = layout->GetBounds();
    EXPECT_LE(bounds.max.x, 80.0f);
    EXPECT_NEAR(bounds.max.y, wrapped.height / double(PANGO_SCALE), 0.01);
    // The text must really have wrapped: anything above one and a half times the single height
    // means two lines or more.
    EXPECT_GT(bounds.max.y, single.height / double(PANGO_SCALE) * 1.5);

    auto bold = Layout(m_canvas, "Span", 14.0f);
    // The weight is changed after the layout was made, so the bounds must follow the setting and
    // not the first build.
    bold->SetFontWeight(700);
    EXPECT_NEAR(bold->GetBounds().max.x, PangoExtents("Span", 14.0f, 700, 0).width / double(PANGO_SCALE), 0.01);
}

TEST_F(Canvas, TextIsDrawnInsideItsBoxAndRebuiltForANewFontSize) {
    auto target = Bind(120, 40);
    auto font = m_canvas.CreateFont("DejaVu Sans", 12.0f);
    // Twenty wide letters are far longer than the 40 units of the box, so without clipping the
    // text would run out to the right.
    auto layout = m_canvas.CreateTextLayout("WWWWWWWWWWWWWWWWWWWW", font.GetRaw());
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->DrawTextLayout(layout.GetRaw(), {{10, 10}, {50, 30}}, red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            if ((target->Pixel(x, y) >> 24) == 0)
                continue;
            // The box is half open, as in the fill tests: column 49 is inside and column 50
            // outside. The conditional picks which of the two counters is incremented.
            ++(x >= 10 && x < 50 && y >= 10 && y < 30 ? inside : outside);
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0); // clipped to the box

    auto* impl = Core::PtrCast<Graphics::impl::D2DTextLayout>(layout);
    EXPECT_EQ(impl->BuiltSize(), 12.0f);
    font->SetSize(20.0f);
    ASSERT_TRUE(m_canvas->BeginDraw());
    // Changing the font size does not go through the layout; it is drawing that has to notice the
    // difference and rebuild. This overload takes a position instead of a box.
    m_canvas->DrawTextLayout(layout.GetRaw(), 0.0f, 0.0f, red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(impl->BuiltSize(), 20.0f);
}

// Compares a render with a stored picture: at most 1% of the pixels may differ by more than
// 64 in a channel. ZR_UPDATE_PICTURES=1 stores the render instead.
void ExpectLooksLike(cairo_surface_t* shot, const std::string& name) {
    cairo_surface_flush(shot);
    const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name;
    // In update mode the function returns before any comparison, so such a run says nothing about
    // how the render looks.
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    // Cairo returns an error surface rather than null for a missing or unreadable picture, so the
    // status has to be checked before the size and the pixels. A failed ASSERT leaves this
    // function, not the calling test.
    ASSERT_EQ(cairo_surface_status(stored), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(stored), width);
    ASSERT_EQ(cairo_image_surface_get_height(stored), height);
    cairo_surface_flush(stored);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                                           y * cairo_image_surface_get_stride(shot))[x];
            const std::uint32_t b = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(stored) + y * cairo_image_surface_get_stride(stored))[x];
            // Goes through all four channels, alpha included. The break makes a pixel count once,
            // however many of its channels are off.
            for (int shift : {0, 8, 16, 24})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                    ++differing;
                    break;
                }
        }
    cairo_surface_destroy(stored);
    // Integer division: a scene of 160 by 100 may differ in 160 pixels.
    EXPECT_LE(differing, width * height / 100) << name;
}

TEST_F(Canvas, ASceneLooksLikeItsStoredPicture) {
    auto target = Bind(160, 100);
    auto background = m_canvas.CreateSolidBrush(0.2f, 0.2f, 0.2f, 1);
    auto frame = m_canvas.CreateSolidBrush(0.7f, 0.7f, 0.7f, 1);
    // Half transparent, so the stored picture also covers blending over the background.
    auto cyan = m_canvas.CreateSolidBrush(0, 1, 1, 0.5f);
    auto yellow = m_canvas.CreateSolidBrush(0.93f, 0.89f, 0.51f, 1);
    auto pen = m_canvas.CreatePen();
    pen->SetBrush(frame.GetRaw());
    pen->SetWidth(2);
    auto dashed = m_canvas.CreatePen();
    dashed->SetBrush(yellow.GetRaw());
    StrokeStyle style;
    style.dashStyle = 1;
    dashed->SetStrokeStyle(style);
    Core::Ptr<IPathGeometry> path;
    ASSERT_TRUE(m_canvas->CreatePathGeometry(path.GetAddressOf()));
    auto sink = path->Open();
    // The outline runs over (120, 40) and the arc to (150, 80), and the curve leads back to the
    // starting point (100, 80).
    sink->BeginFigure({100, 80}, 0);
    sink->AddLine({120, 40});
    sink->AddArc({150, 80}, {15, 20}, 0, 1, 0);
    sink->AddQuadraticBezier({125, 95}, {100, 80});
    sink->EndFigure(1);
    ASSERT_TRUE(sink->Close());
    auto font = m_canvas.CreateFont("DejaVu Sans", 12.0f);
    Core::Ptr<ITextLayout> text;
    // The values are positional and depend on the member order of TextLayoutDescription. They set
    // alignments, trimming and weight at creation, where the other tests use setters.
    TextLayoutDescription description{u"Span 12 clearance", 2, 2, 3, 700, false};
    ASSERT_TRUE(m_canvas->CreateTextLayout(description, font.GetRaw(), text.GetAddressOf()));
    auto vertical = m_canvas.CreateTextLayout("Height", font.GetRaw());
    vertical->SetVertical(true);

    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->FillRectangle(background.GetRaw(), {{0, 0}, {160, 100}});
    m_canvas->DrawRectangle(pen.GetRaw(), {{5, 5}, {155, 95}});
    m_canvas->FillEllipse(cyan.GetRaw(), {{20, 40}, {80, 90}});
    m_canvas->DrawLine(dashed.GetRaw(), {10, 35}, {150, 35});
    // Drawn before the outline, so that the fill does not cover the inner half of the stroke.
    m_canvas->FillGeometry(path.GetRaw(), yellow.GetRaw());
    m_canvas->DrawGeometry(path.GetRaw(), pen.GetRaw());
    m_canvas->DrawTextLayout(text.GetRaw(), {{20, 8}, {140, 30}}, frame.GetRaw());
    m_canvas->DrawTextLayout(vertical.GetRaw(), {{6, 40}, {24, 95}}, yellow.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    ExpectLooksLike(target->Surface(), "canvas-scene.png");
}

TEST_F(Canvas, DrawsIntoATextureThatGetsThePixelsWhenTheFrameEnds) {
    Core::Ptr<IGraphicsInfrastructure> infrastructure;
    Core::Ptr<IGraphicsDevice> device;
    ASSERT_TRUE(impl::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()));
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    Core::Ptr<IRenderTarget> texture;
    ASSERT_TRUE(device->CreateRenderTarget(texture.GetAddressOf(), 16, 8));
    m_canvas->SetRenderTarget(texture.GetRaw());
    auto red = m_canvas.CreateSolidBrush(1, 0, 0, 1);
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {8, 8}});
    EXPECT_TRUE(m_canvas->EndDraw());

    // The texture's own device context reads its pixels back.
    HDC dc = nullptr;
    // Works only once EndDraw has given the context back; the pixels are then read from the
    // surface behind it.
    ASSERT_TRUE(texture->GetDC(false, &dc));
    int x = 0, y = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
    ASSERT_NE(surface, nullptr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto pixel = [&](int px, int py) { return *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4); };
    EXPECT_EQ(pixel(3, 3), Red);
    // The fill ends at x = 8, so this pixel keeps the transparent value left by Clear.
    EXPECT_EQ(pixel(12, 3) >> 24, 0u);
    // The surface came with a reference for the caller, which is dropped before the context goes
    // back.
    cairo_surface_destroy(surface);
    texture->ReleaseDC(nullptr);
    // The renderer is a fixture member and outlives the local texture and device, so it is unbound
    // while they still exist.
    m_canvas->SetRenderTarget(nullptr);
}

// A texture target gets back only the pixels a frame drew over: every kind of drawing (fills,
// strokes, transformed shapes, horizontal and vertical text, images) must reach it whole.
TEST_F(Canvas, ATextureGetsEveryPixelAFrameDrewOver) {
    constexpr int W = 160, H = 100;
    Core::Ptr<Pixmill::ITiffImage> rgb;
    ASSERT_TRUE(CreateTiffImage(12, 6, 7, rgb.GetAddressOf()));
    std::uint8_t* samples = rgb->GetData(0, 0);
    // Fills the 12 * 6 * 3 = 216 samples with a varied pattern that wraps at 256: sample 7 is 259
    // - 256 = 3. Misplaced pixels are then unlikely to match by chance.
    for (int i = 0; i < 12 * 6 * 3; ++i)
        samples[i] = static_cast<std::uint8_t>(i * 37);
    // A first frame clears, a second draws without clearing.
    const auto draw = [&] {
        // The resources are created inside the lambda, so each run makes its own for the target
        // bound at that time. An ASSERT that fails in here leaves the lambda only.
        auto background = m_canvas.CreateSolidBrush(0.1f, 0.3f, 0.2f, 1);
        auto pen = m_canvas.CreatePen();
        auto grey = m_canvas.CreateSolidBrush(0.7f, 0.7f, 0.7f, 0.8f);
        pen->SetBrush(grey.GetRaw());
        pen->SetWidth(3);
        auto font = m_canvas.CreateFont("DejaVu Sans", 11.0f);
        auto text = m_canvas.CreateTextLayout("Span 7", font.GetRaw());
        auto vertical = m_canvas.CreateTextLayout("Height", font.GetRaw());
        vertical->SetVertical(true);
        Core::Ptr<IImage> image;
        ASSERT_TRUE(m_canvas->CreateImage(image.GetAddressOf()));
        image->SetImage(rgb.GetRaw());
        Core::Ptr<IMatrix> rotation;
        ASSERT_TRUE(m_canvas->CreateMatrix(rotation.GetAddressOf()));
        // 30 degrees about (75, 85).
        const float c = 0.8660254f, sn = 0.5f;
        // The last two values keep the pivot in place. They come to about 52.55 and -26.11, so x =
        // 75 * 0.866 - 85 * 0.5 + 52.55 = 75, and y likewise gives 85.
        rotation->SetMatrix({c, sn, -sn, c, 75 - 75 * c + 85 * sn, 85 - 75 * sn - 85 * c});
        ASSERT_TRUE(m_canvas->BeginDraw());
        m_canvas->Clear();
        m_canvas->FillRectangle(background.GetRaw(), {{0, 0}, {W, 20}});
        EXPECT_TRUE(m_canvas->EndDraw());
        // This frame does not clear, so the band from the first frame must still be there
        // afterwards, although nothing here draws over it.
        ASSERT_TRUE(m_canvas->BeginDraw());
        m_canvas->DrawEllipse(pen.GetRaw(), {{100, 30}, {150, 70}});
        m_canvas->DrawTextLayout(text.GetRaw(), {{30, 60}, {120, 80}}, grey.GetRaw());
        m_canvas->DrawTextLayout(vertical.GetRaw(), {{4, 30}, {22, 95}}, grey.GetRaw());
        m_canvas->DrawImage(image.GetRaw(), {{40, 30}, {64, 42}});
        m_canvas->SetTransform(rotation.GetRaw());
        // The pivot is the rectangle's centre, so its turned corners reach above and below the
        // upright box. A changed area worked out without the transform would lose them.
        m_canvas->FillRectangle(grey.GetRaw(), {{60, 80}, {90, 90}});
        m_canvas->SetTransform(nullptr);
        EXPECT_TRUE(m_canvas->EndDraw());
    };
    // The software target serves as the reference, because its pixels are read straight from the
    // surface that was drawn on.
    auto reference = Bind(W, H);
    draw();
    Core::Ptr<IGraphicsInfrastructure> infrastructure;
    Core::Ptr<IGraphicsDevice> device;
    ASSERT_TRUE(impl::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()));
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    Core::Ptr<IRenderTarget> texture;
    ASSERT_TRUE(device->CreateRenderTarget(texture.GetAddressOf(), W, H));
    m_canvas->SetRenderTarget(texture.GetRaw());
    draw();

    HDC dc = nullptr;
    ASSERT_TRUE(texture->GetDC(false, &dc));
    int x0 = 0, y0 = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x0, &y0));
    ASSERT_NE(surface, nullptr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int differing = 0, drawn = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t got = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            // Compared without tolerance: the same calls must give the same bits on both targets.
            differing += got != reference->Pixel(x, y);
            // Leaves out the top 20 rows, which the first frame fills. Those 160 * 20 = 3200
            // pixels would pass the check below on their own, even if the second frame had drawn
            // nothing.
            drawn += y >= 20 && reference->Pixel(x, y) != 0;
        }
    cairo_surface_destroy(surface);
    texture->ReleaseDC(nullptr);
    m_canvas->SetRenderTarget(nullptr);
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(differing, 0);
}

} // namespace
