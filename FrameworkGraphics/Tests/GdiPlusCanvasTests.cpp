/*
 * These tests draw through the GDI+ canvas renderer and then read single pixels back to check what
 * each call did. A fake render target wraps a Cairo image: when it hands out a device context the
 * drawing lands in that image, and when it refuses one the drawing lands in the canvas's back
 * buffer. A test therefore picks its target first, sets it on the canvas, draws between BeginDraw
 * and EndDraw, and reads from the matching place. The remaining tests check brushes, matrices,
 * images, text layouts and the fixed answers of unsupported calls without needing a full scene.
 */
#include "Canvas/DrawEngine/GdiPlusCanvasRendererImpl.h"

#include <Graphics/Canvas.h>

#include <Core/ObjectImpl.h>
#include <Outside/Gdi/Gdi.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/Exceptions.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The lambda runs while the globals are initialised, so the variable is set before a test can make
// Fontconfig load its configuration. The last argument of 1 replaces a value inherited from the
// environment, which keeps text results independent of the machine's own fonts setup.
const int g_fonts = [] {
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    return 0;
}();

using namespace Graphics;
using Graphics::impl::GdiImageImpl;
using Graphics::impl::GdiPlusCanvasRendererImpl;

// Colours are 0xAARRGGBB words. GDI+ ARGB values and Cairo's ARGB32 pixels share that layout, and
// at full alpha premultiplying changes nothing, so the same constants serve for both the target
// and the back buffer.
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Green = 0xFF00FF00;

// A target over a Cairo image; with handsDc false it gives no device context.
class SurfaceTarget final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    SurfaceTarget(int width, int height, bool handsDc = true)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), m_width(width), m_height(height),
          m_handsDc(handsDc) {}
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    bool GetDC(bool, HDC* dc) override {
        // A non-null m_dc means a context is still out, so a second request fails until ReleaseDC
        // has run.
        if (!m_handsDc || m_dc != nullptr)
            return false;
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    // The count lets a test prove that EndDraw gives the context back exactly once, or not at all
    // when none was handed out. Clearing m_dc is what allows the next frame to get a context.
    void ReleaseDC(RECT*) override {
        ++m_released;
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    // Only the reported size changes; the Cairo surface keeps the size it was built with. Pixel
    // must therefore stay within the constructor's width and height, even after a resize to
    // something larger.
    void ResizeBuffers(std::uint32_t width, std::uint32_t height) override {
        m_width = static_cast<int>(width);
        m_height = static_cast<int>(height);
    }
    RenderTargetType GetType() override { return RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() override { return static_cast<std::uint32_t>(m_height); }
    Graphics::PixelFormat GetFormat() override { return FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

    // The flush is needed before Cairo's memory is read directly, or pending drawing could be
    // missed. Rows are addressed by the stride in bytes: with a 40 pixel wide image the stride is
    // 160, so (10, 10) sits at byte 10 * 160 + 10 * 4 = 1640. Coordinates are not range checked.
    std::uint32_t Pixel(int x, int y) {
        cairo_surface_flush(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(m_surface) + x * 4);
    }
    int Released() const noexcept { return m_released; }

private:
    cairo_surface_t* m_surface;
    int m_width;
    int m_height;
    bool m_handsDc;
    HDC m_dc = nullptr;
    int m_released = 0;
};

// Needs an existing back buffer, so call it only after a first BeginDraw.
std::uint32_t BackPixel(GdiPlusCanvasRendererImpl& canvas, int x, int y) {
    ARGB colour = 0;
    EXPECT_EQ(GdipBitmapGetPixel(canvas.BackBuffer()->Bitmap(), x, y, &colour), Ok);
    return colour;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own renderer, and the
// resource ids and counts it expects do not depend on the tests run before it.
class GdiPlusCanvas : public ::testing::Test {
protected:
    Core::Ptr<GdiPlusCanvasRendererImpl> m_canvas = Core::MakeObject<GdiPlusCanvasRendererImpl>();

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The caller must keep the result, since a dropped brush leaves the
    // canvas's resource count.
    Core::Ptr<ISolidBrush> Brush(float r, float g, float b, float a = 1) {
        Core::Ptr<ISolidBrush> brush;
        EXPECT_TRUE(m_canvas->CreateSolidBrush(r, g, b, a, brush.GetAddressOf()));
        return brush;
    }
};

TEST(GdiPlusCanvasFactory, KindZeroIsTheGdiPlusRenderer) {
    Core::Ptr<ICanvasRenderer> made = Core::Ptr<ICanvasRenderer>::Adopt(CreateCanvasRenderer(0, false));
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<GdiPlusCanvasRendererImpl*>(made.GetRaw()), nullptr);
}

TEST_F(GdiPlusCanvas, BrushesConvertColoursThroughArgb) {
    EXPECT_EQ(Core::PtrCast<impl::GdiSolidBrush>(m_canvas->DefaultBrush())->Argb(), 0xFFFFFFFFu);
    Core::Ptr<ISolidBrush> black;
    ASSERT_TRUE(m_canvas->CreateSolidBrush(black.GetAddressOf()));
    EXPECT_EQ(Core::PtrCast<impl::GdiSolidBrush>(black)->Argb(), 0xFF000000u);
    EXPECT_EQ(black->GetId(), 1u);
    // Channels are stored as bytes: 0.5 * 255 = 127.5 is cut to 127 (0x7F), not rounded to 128.
    // The getters work from the stored byte, so green reads back as 127 / 255 instead of 0.5, and
    // the red given as -1 reads back as 1.
    auto negative = Brush(-1.0f, 0.5f, 0, 1);
    EXPECT_EQ(negative->GetId(), 2u);
    EXPECT_EQ(Core::PtrCast<impl::GdiSolidBrush>(negative)->Argb(), 0xFFFF7F00u);
    EXPECT_FLOAT_EQ(negative->GetGreen(), 127.0f / 255.0f);
    EXPECT_EQ(negative->GetColor().r, 1.0f);
    EXPECT_EQ(m_canvas->GetResourceCount(), 2u);
    // Dropping the last reference takes the brush off the count, so the canvas does not keep
    // resources alive. RemoveResource below does the same for a brush that is still held. The
    // default brush is not part of the count.
    negative.Reset();
    EXPECT_EQ(m_canvas->GetResourceCount(), 1u);
    m_canvas->RemoveResource(black.GetRaw());
    EXPECT_EQ(m_canvas->GetResourceCount(), 0u);
}

TEST_F(GdiPlusCanvas, UnsupportedOperationsAnswerAsFixed) {
    Core::Ptr<IPathGeometry> path;
    EXPECT_FALSE(m_canvas->CreatePathGeometry(path.GetAddressOf()));
    EXPECT_FALSE(path);
    Core::Ptr<IRectangleGeometry> rect;
    EXPECT_FALSE(m_canvas->CreateRectangleGeometry(rect.GetAddressOf()));
    // The call is accepted but has no effect: the resolution stays at 96.
    m_canvas->SetDpi({192, 192});
    EXPECT_EQ(m_canvas->GetDpi().x, 96.0f);
    EXPECT_EQ(m_canvas->GetDpi().y, 96.0f);
    ZR_EXPECT_THROW_MESSAGE(m_canvas->SetColorFontsEnabled(true), "Not implemented!");
    ZR_EXPECT_THROW_MESSAGE(m_canvas->SetAlphaMode(1), "Not implemented!");
    EXPECT_FALSE(m_canvas->CreateMatrix(nullptr));
}

TEST_F(GdiPlusCanvas, MatricesPrependAndRoundTripThroughTensors) {
    Core::Ptr<IMatrix> matrix;
    ASSERT_TRUE(m_canvas->CreateMatrix(matrix.GetAddressOf()));
    EXPECT_EQ(matrix->GetMatrix().m11, 1.0f);
    // Each call is prepended, so the scale, though added last, acts on a point first: x = 1
    // becomes 1 * 2 + 10 = 12. Appending would give (1 + 10) * 2 = 22.
    matrix->Translate(10, 0);
    matrix->Scale(2, 1);
    const Matrix3x2 m = matrix->GetMatrix();
    EXPECT_FLOAT_EQ(1 * m.m11 + 0 * m.m21 + m.dx, 12.0f);
    EXPECT_FLOAT_EQ(1 * m.m12 + 0 * m.m22 + m.dy, 0.0f);
    // The tensor holds three rows of two in the order m11, m12, m21, m22, dx, dy. Index 4 is
    // therefore dx, and in the 1 to 6 tensor below m22 is 4 and dy is 6.
    const Tensor tensor = matrix->ToTensor();
    ASSERT_EQ(tensor.shape, (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(tensor.data[0], 2.0f);
    EXPECT_EQ(tensor.data[4], 10.0f);
    matrix->FromTensor(Tensor({3, 2}, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(matrix->GetMatrix().m22, 4.0f);
    EXPECT_EQ(matrix->GetMatrix().dy, 6.0f);
    // This tensor also has six elements, so the check has to be on the shape and not on the
    // element count.
    ZR_EXPECT_THROW_MESSAGE(matrix->FromTensor(Tensor({2, 3})),
                            "Filling a D2DMatrix using Tensor requires a Shape of form (3, 2).");
}

TEST_F(GdiPlusCanvas, DrawsASceneIntoTheTargetsDeviceContext) {
    auto target = Core::MakeObject<SurfaceTarget>(40, 40);
    m_canvas->SetRenderTarget(target.GetRaw());
    auto red = Brush(1, 0, 0);
    auto blue = Brush(0, 0, 1);
    Core::Ptr<IPen> pen;
    ASSERT_TRUE(m_canvas->CreatePen(pen.GetAddressOf()));
    EXPECT_EQ(pen->GetWidth(), 1.0f);
    EXPECT_EQ(pen->GetStrokeStyle().miterLimit, 10.0f);
    auto green = Brush(0, 1, 0);
    pen->SetBrush(green.GetRaw());
    pen->SetWidth(2);

    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {20, 20}});
    m_canvas->FillEllipse(blue.GetRaw(), {{20, 20}, {40, 40}});
    // A pen 2 wide centred on y = 30 covers y from 29 to 31, which is why (9, 30) is green and (9,
    // 33) stays empty.
    m_canvas->DrawLine(pen.GetRaw(), {0, 30}, {18, 30});
    Core::Ptr<IMatrix> shift;
    ASSERT_TRUE(m_canvas->CreateMatrix(shift.GetAddressOf()));
    shift->Translate(20, 0);
    m_canvas->SetTransform(shift.GetRaw());
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {5, 5}}); // lands at (20, 0)
    // A null matrix puts the identity back, so later drawing is no longer shifted.
    m_canvas->SetTransform(nullptr);
    m_canvas->Clear(); // clears only the off-screen bitmap
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(target->Released(), 1);

    EXPECT_EQ(target->Pixel(10, 10), Red);
    EXPECT_EQ(target->Pixel(19, 19), Red);
    EXPECT_EQ(target->Pixel(21, 2), Red);
    // The shifted 5 x 5 square covers x 20 to 25 and y 0 to 5. This point lies below it and the
    // next one to its right, so both keep the zero that Cairo gives a new image.
    EXPECT_EQ(target->Pixel(21, 7), 0u);
    EXPECT_EQ(target->Pixel(26, 2), 0u);
    EXPECT_EQ(target->Pixel(30, 30), Blue);
    EXPECT_EQ(target->Pixel(21, 21), 0u); // outside the ellipse
    EXPECT_EQ(target->Pixel(9, 30), Green);
    EXPECT_EQ(target->Pixel(9, 33), 0u);
}

TEST_F(GdiPlusCanvas, WithoutADeviceContextDrawsIntoTheBackBufferAndFollowsResizes) {
    auto target = Core::MakeObject<SurfaceTarget>(16, 8, false);
    m_canvas->SetRenderTarget(target.GetRaw());
    auto red = Brush(1, 0, 0);
    // BeginDraw succeeds even though GetDC returns false; the frame then goes to the back buffer
    // and the target's own image stays empty.
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->FillRectangle(red.GetRaw(), {{0, 0}, {4, 4}});
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(target->Released(), 0);
    EXPECT_EQ(m_canvas->BackBuffer()->Width(), 16u);
    EXPECT_EQ(BackPixel(*m_canvas, 1, 1), Red);
    EXPECT_EQ(BackPixel(*m_canvas, 5, 5), 0u);
    EXPECT_EQ(target->Pixel(1, 1), 0u);

    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->Clear();
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(BackPixel(*m_canvas, 1, 1), 0u);

    // The canvas is not told about the new size. It picks it up from the target in the course of
    // the next frame, so a whole frame runs before the back buffer is measured.
    target->ResizeBuffers(24, 12);
    ASSERT_TRUE(m_canvas->BeginDraw());
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(m_canvas->BackBuffer()->Width(), 24u);
    EXPECT_EQ(m_canvas->BackBuffer()->Height(), 12u);
}

TEST_F(GdiPlusCanvas, ImagesAreCopiedAsBgraAndDrawnScaled) {
    Core::Ptr<IImage> image;
    ASSERT_TRUE(m_canvas->CreateImage(image.GetAddressOf()));
    EXPECT_EQ(image->GetWidth(), 0);
    ZR_EXPECT_THROW_MESSAGE(image->SetImage(nullptr), "pImage = null");

    Core::Ptr<Pixmill::ITiffImage> rgba;
    ASSERT_TRUE(CreateTiffImage(2, 1, 4, rgba.GetAddressOf()));
    // Opaque pixels: the bitmap keeps its pixels premultiplied, so only opaque ones read back exactly.
    const std::uint8_t values[8] = {1, 2, 3, 255, 5, 6, 7, 255};
    std::memcpy(rgba->GetData(0, 0), values, 8);
    image->SetImage(rgba.GetRaw());
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetHeight(), 1);
    auto* holder = Core::PtrCast<impl::GdiImg>(image)->Holder().GetRaw();
    const GpRect all{0, 0, 2, 1};
    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(holder->Bitmap(), &all, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    std::uint8_t bytes[8];
    // Scan0 is valid only while the bits are locked, so the bytes are copied out before the
    // unlock. The image has one row, so the stride does not matter. A little-endian ARGB word lies
    // in memory as B, G, R, A, which turns the source pixel 1, 2, 3, 255 into 3, 2, 1, 255.
    std::memcpy(bytes, data.Scan0, 8);
    GdipBitmapUnlockBits(holder->Bitmap(), &data);
    const std::uint8_t expected[8] = {3, 2, 1, 255, 7, 6, 5, 255};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    // Opaque red and blue drawn scaled into a 10 x 10 box.
    const std::uint8_t opaque[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::memcpy(rgba->GetData(0, 0), opaque, 8);
    image->SetImage(rgba.GetRaw());
    auto target = Core::MakeObject<SurfaceTarget>(10, 10);
    m_canvas->SetRenderTarget(target.GetRaw());
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->DrawImage(image.GetRaw(), {{0, 0}, {10, 10}});
    EXPECT_TRUE(m_canvas->EndDraw());
    // Two source pixels over ten columns give five columns each. Columns 1 and 8 are well away
    // from the border at 5, where scaling may blend the two colours.
    EXPECT_EQ(target->Pixel(1, 5), Red);
    EXPECT_EQ(target->Pixel(8, 5), Blue);

    Core::Ptr<Pixmill::ITiffImage> wide;
    ASSERT_TRUE(CreateTiffImage(2, 2, 5, wide.GetAddressOf())); // four 16-bit samples
    EXPECT_THROW(image->SetImage(wide.GetRaw()), std::runtime_error);
    EXPECT_EQ(image->GetWidth(), 2); // the old image stays
}

TEST_F(GdiPlusCanvas, ResourcesOfAnotherKindAreCastErrors) {
    ASSERT_TRUE(m_canvas->BeginDraw());
    ZR_EXPECT_THROW_MESSAGE(m_canvas->DrawImage(nullptr, {{0, 0}, {1, 1}}),
                            "Null pointer exception! Interface is not accessible: struct Graphics::IImage");
    // The other renderer kind returns a matrix behind the same interface but of a different class.
    // SetTransform has to refuse it with an exception, and the open frame must still end normally
    // afterwards.
    Core::Ptr<ICanvasRenderer> d2d = Core::Ptr<ICanvasRenderer>::Adopt(CreateCanvasRenderer(1, false));
    Core::Ptr<IMatrix> foreign;
    ASSERT_TRUE(d2d->CreateMatrix(foreign.GetAddressOf()));
    EXPECT_THROW(m_canvas->SetTransform(foreign.GetRaw()), std::runtime_error);
    EXPECT_TRUE(m_canvas->EndDraw());
}

TEST_F(GdiPlusCanvas, TextLayoutsKeepTheirFieldsAndMeasureOnTheBackBuffer) {
    Core::Ptr<IFont> font;
    ASSERT_TRUE(m_canvas->CreateFont("DejaVu Sans", 12, font.GetAddressOf()));
    EXPECT_EQ(font->GetSize(), 12.0f);
    font->SetSize(20);
    EXPECT_EQ(font->GetSize(), 20.0f);

    TextLayoutDescription description;
    description.text = u"Span";
    description.textAlignment = 2;
    description.trimming = 3;
    description.fontWeight = 700;
    Core::Ptr<ITextLayout> layout;
    ASSERT_TRUE(m_canvas->CreateTextLayout(description, font.GetRaw(), layout.GetAddressOf()));
    // The weight getter keeps answering 400 although the description asked for 700; the
    // description itself is stored unchanged.
    EXPECT_EQ(layout->GetFontWeight(), 400);
    EXPECT_EQ(layout->GetDescription().fontWeight, 700);
    EXPECT_EQ(layout->GetTextAlignment(), 2);
    EXPECT_EQ(layout->GetTrimming(), 3);
    // No back buffer before the first frame: the bounds stay empty.
    EXPECT_EQ(layout->GetBounds().max.x, 0.0f);

    auto target = Core::MakeObject<SurfaceTarget>(120, 40, false);
    m_canvas->SetRenderTarget(target.GetRaw());
    ASSERT_TRUE(m_canvas->BeginDraw());
    auto red = Brush(1, 0, 0);
    m_canvas->DrawTextLayout(layout.GetRaw(), 2.0f, 2.0f, red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    const CanvasBox bounds = layout->GetBounds();
    // The bounds describe the text alone: they start at 0 although it was drawn at (2, 2). The
    // other limits are loose ranges, because exact widths depend on the font rendering.
    EXPECT_EQ(bounds.min.x, 0.0f);
    EXPECT_GT(bounds.max.x, 20.0f);
    EXPECT_LT(bounds.max.x, 80.0f);
    EXPECT_GT(bounds.max.y, 15.0f);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            inked += (BackPixel(*m_canvas, x, y) >> 24) != 0;
    EXPECT_GT(inked, 20);
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(BackPixel(*m_canvas, 100, y), 0u); // beyond the text's width

    // New text is measured again without another draw, since the back buffer now exists.
    layout->SetText(std::string("Span Span"));
    EXPECT_GT(layout->GetBounds().max.x, bounds.max.x);
    Core::Ptr<ITextLayout> plain;
    ASSERT_TRUE(m_canvas->CreateTextLayout(std::string("x"), font.GetRaw(), plain.GetAddressOf()));
    EXPECT_EQ(plain->GetText(), u"x");
    // The four live resources are the font, the brush and the two layouts.
    EXPECT_EQ(m_canvas->GetResourceCount(), 4u);
}

TEST_F(GdiPlusCanvas, OnlyTheBoxedDrawAppliesTheAlignment) {
    Core::Ptr<IFont> font;
    ASSERT_TRUE(m_canvas->CreateFont("DejaVu Sans", 12, font.GetAddressOf()));
    Core::Ptr<ITextLayout> layout;
    ASSERT_TRUE(m_canvas->CreateTextLayout(std::string("ab"), font.GetRaw(), layout.GetAddressOf()));
    layout->SetTextAlignment(1); // trailing: far
    auto red = Brush(1, 0, 0);
    // Counts inked pixels in the columns from up to but not including to, so 0 to 50 and 50 to 100
    // split the buffer without overlap.
    const auto inkedColumns = [&](int from, int to) {
        int count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = from; x < to; ++x)
                count += (BackPixel(*m_canvas, x, y) >> 24) != 0;
        return count;
    };
    auto target = Core::MakeObject<SurfaceTarget>(100, 20, false);
    m_canvas->SetRenderTarget(target.GetRaw());
    ASSERT_TRUE(m_canvas->BeginDraw());
    m_canvas->DrawTextLayout(layout.GetRaw(), {{0, 0}, {100, 20}}, red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_EQ(inkedColumns(0, 50), 0);
    EXPECT_GT(inkedColumns(50, 100), 0);

    ASSERT_TRUE(m_canvas->BeginDraw());
    // Wipes ink from the boxed draw, so that the right half can be checked for emptiness. The
    // layout still has its trailing alignment, yet the draw at a point starts at x = 0 and its ink
    // stays in the left half.
    m_canvas->Clear();
    m_canvas->DrawTextLayout(layout.GetRaw(), 0.0f, 0.0f, red.GetRaw());
    EXPECT_TRUE(m_canvas->EndDraw());
    EXPECT_GT(inkedColumns(0, 50), 0);
    EXPECT_EQ(inkedColumns(50, 100), 0);
}

} // namespace
