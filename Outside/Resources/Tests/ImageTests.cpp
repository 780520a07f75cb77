#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Limits.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Outside/Resources/GlobalMemory.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in("TestingData/Gui/Resources/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Decoded {
    cairo_surface_t* Surface;
    std::string Error;

    Decoded(const std::vector<std::uint8_t>& bytes, UINT kind) {
        char error[200] = {};
        Surface = static_cast<cairo_surface_t*>(ZRGdi_DecodeImage(bytes.data(), bytes.size(), kind, error, 200));
        Error = error;
    }
    ~Decoded() {
        if (Surface != nullptr)
            cairo_surface_destroy(Surface);
    }
    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(Surface) + y * cairo_image_surface_get_stride(Surface) + 4 * x, 4);
        return p;
    }
};

TEST(ImageDecoder, DecodesTheFixturesToPremultipliedArgb) {
    const Decoded bmp(ReadFixture("leaf.bmp"), ZRGDI_IMAGE_ANY);
    ASSERT_NE(bmp.Surface, nullptr) << bmp.Error;
    EXPECT_EQ(cairo_image_surface_get_width(bmp.Surface), 16);
    EXPECT_EQ(cairo_image_surface_get_height(bmp.Surface), 32);
    for (const auto& [x, y] : {std::pair{0, 0}, {15, 0}, {3, 31}, {7, 9}})
        EXPECT_EQ(bmp.Pixel(x, y), 0xFF000000u | (128u << 16) | (4u * y << 8) | (8u * x)) << x << "," << y;

    const Decoded png(ReadFixture("star.png"), ZRGDI_IMAGE_ANY);
    ASSERT_NE(png.Surface, nullptr) << png.Error;
    EXPECT_EQ(png.Pixel(2, 0), 0xFF7800FFu);
    EXPECT_EQ(png.Pixel(1, 1), 0x80800000u); // half-transparent red, premultiplied

    // The largest image of an icon file: the 32 x 32 one.
    const Decoded ico(ReadFixture("app.ico"), ZRGDI_IMAGE_ANY);
    ASSERT_NE(ico.Surface, nullptr) << ico.Error;
    EXPECT_EQ(cairo_image_surface_get_width(ico.Surface), 32);
}

TEST(ImageDecoder, IconImagesTakeAlphaOrTheirMask) {
    // A 2 x 2, 24-bit icon image: the mask makes the right column transparent.
    std::vector<std::uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40);
    for (int row = 0; row < 2; ++row)
        dib.insert(dib.end(), {10, 20, 30, 10, 20, 30, 0, 0});
    for (int row = 0; row < 2; ++row)
        dib.insert(dib.end(), {0x40, 0, 0, 0});
    const Decoded icon(dib, ZRGDI_IMAGE_ICON_IMAGE);
    ASSERT_NE(icon.Surface, nullptr) << icon.Error;
    EXPECT_EQ(cairo_image_surface_get_height(icon.Surface), 2);
    EXPECT_EQ(icon.Pixel(0, 0), 0xFF1E140Au);
    EXPECT_EQ(icon.Pixel(1, 0), 0u);
}

// Faulty images: refused with the reason, sizes checked before anything is allocated.
TEST(ImageDecoder, RefusesFaultyImages) {
    const auto header = [](std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression) {
        std::vector<std::uint8_t> out(40, 0);
        out[0] = 40;
        std::memcpy(out.data() + 4, &width, 4);
        std::memcpy(out.data() + 8, &height, 4);
        out[12] = 1;
        std::memcpy(out.data() + 14, &bits, 2);
        std::memcpy(out.data() + 16, &compression, 4);
        return out;
    };
    std::vector<std::uint8_t> png = ReadFixture("star.png");
    std::vector<std::uint8_t> hugePng = png;
    hugePng[16] = 0x7F; // width 2^30 and more
    std::vector<std::uint8_t> brokenPng(png.begin(), png.begin() + 40);
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        UINT Kind;
        const char* Message;
    } cases[] = {
        {"empty", {}, ZRGDI_IMAGE_ANY, "not a PNG, BMP or ICO"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, ZRGDI_IMAGE_ANY, "not a PNG, BMP or ICO"},
        {"dib header", {12, 0, 0}, ZRGDI_IMAGE_DIB, "beyond the end"},
        {"header size", {200, 0, 0, 0}, ZRGDI_IMAGE_DIB, "Unknown bitmap header size 200"},
        {"pixels missing", header(4, 4, 24, 0), ZRGDI_IMAGE_DIB, "pixels lies beyond"},
        {"too wide", header(100000, 1, 24, 0), ZRGDI_IMAGE_DIB, "MaxImageDimension"},
        {"too many pixels", header(16000, 16000, 24, 0), ZRGDI_IMAGE_DIB, "MaxImagePixels"},
        {"no pixels", header(0, 5, 24, 0), ZRGDI_IMAGE_DIB, "empty"},
        {"negative width", header(-3, 5, 24, 0), ZRGDI_IMAGE_DIB, "negative width"},
        {"rle", header(2, 2, 8, 1), ZRGDI_IMAGE_DIB, "Compressed bitmaps"},
        {"bits", header(2, 2, 7, 0), ZRGDI_IMAGE_DIB, "7 bits a pixel"},
        {"odd icon", header(2, 3, 32, 0), ZRGDI_IMAGE_ICON_IMAGE, "twice its height"},
        {"palette missing", header(2, 2, 8, 0), ZRGDI_IMAGE_DIB, "colour table lies beyond"},
        {"png huge", hugePng, ZRGDI_IMAGE_ANY, "MaxImageDimension"},
        {"png broken", brokenPng, ZRGDI_IMAGE_ANY, "PNG data cannot be read"},
        {"ico empty", {0, 0, 1, 0, 0, 0}, ZRGDI_IMAGE_ANY, "holds 0 images"},
        {"ico directory", {0, 0, 1, 0, 3, 0, 1}, ZRGDI_IMAGE_ANY, "icon directory lies beyond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Decoded decoded(c.Bytes, c.Kind);
        EXPECT_EQ(decoded.Surface, nullptr);
        EXPECT_NE(decoded.Error.find(c.Message), std::string::npos) << decoded.Error;
    }
}

class GdiPlus : public ::testing::Test {
protected:
    void SetUp() override {
        const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Ok);
    }
    void TearDown() override { GdiplusShutdown(m_token); }

    ULONG_PTR m_token = 0;
};

TEST(GdiPlusStartup, EverythingWaitsForTheStart) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppPARGB, nullptr, &bitmap), GdiplusNotInitialized);
    const GdiplusStartupInput wrong{3, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    EXPECT_EQ(GdiplusStartup(&token, &wrong, nullptr), UnsupportedGdiplusVersion);
}

TEST_F(GdiPlus, DecodesStreamsAndConvertsToGdiBitmaps) {
    const std::vector<std::uint8_t> png = ReadFixture("star.png");
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size());
    std::memcpy(GlobalLock(block), png.data(), png.size());
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Ok);
    stream->Release();
    UINT width = 0, height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    ARGB color = 0;
    ASSERT_EQ(GdipBitmapGetPixel(bitmap, 1, 1, &color), Ok);
    EXPECT_EQ(color, 0x80FF0000u); // not premultiplied
    // Over transparent black the GDI bitmap keeps the premultiplied pixels; over white they are opaque.
    for (const auto& [background, expected] : {std::pair{0u, 0x80800000u}, {0xFFFFFFFFu, 0xFFFF7F7Fu}}) {
        HBITMAP handle = nullptr;
        ASSERT_EQ(GdipCreateHBITMAPFromBitmap(bitmap, &handle, background), Ok);
        auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(handle));
        std::uint32_t pixel;
        std::memcpy(&pixel, cairo_image_surface_get_data(surface) + cairo_image_surface_get_stride(surface) + 4, 4);
        EXPECT_NEAR(static_cast<double>(pixel & 0xFF00), static_cast<double>(expected & 0xFF00), 0x100);
        EXPECT_EQ(pixel & 0xFFFF0000u, expected & 0xFFFF0000u);
        cairo_surface_destroy(surface);
        DeleteObject(handle);
    }
    GdipDisposeImage(bitmap);

    const std::vector<std::uint8_t> garbage = ReadFixture("garbage.bin");
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write(garbage.data(), static_cast<ULONG>(garbage.size()), nullptr);
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), UnknownImageFormat);
    EXPECT_EQ(bitmap, nullptr);
    stream->Release();
}

TEST_F(GdiPlus, LocksBitsInPremultipliedAndStraightForms) {
    const std::uint32_t pixels[2] = {0x80400000u, 0xFF00FF00u}; // premultiplied
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 1, 8, PixelFormat32bppPARGB,
                                        reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels)), &bitmap),
              Ok);
    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(static_cast<std::uint32_t*>(data.Scan0)[0], 0x80800000u);
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
    ASSERT_EQ(GdipBitmapUnlockBits(bitmap, &data), Ok);
    const GpRect outside{1, 0, 2, 1};
    EXPECT_EQ(GdipBitmapLockBits(bitmap, &outside, ImageLockModeRead, PixelFormat32bppPARGB, &data), InvalidParameter);
    GdipDisposeImage(bitmap);
    EXPECT_EQ(GdipCreateBitmapFromScan0(0, 0, 0, PixelFormat32bppPARGB, nullptr, &bitmap), InvalidParameter);
    EXPECT_EQ(GdipCreateBitmapFromScan0(100000, 1, 0, PixelFormat32bppPARGB, nullptr, &bitmap), InvalidParameter);
}

} // namespace
