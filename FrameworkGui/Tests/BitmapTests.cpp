#include <UI/Bitmap.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Bitmaps : public ::testing::Test {
protected:
    void SetUp() override {
        const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Ok);
    }
    void TearDown() override { GdiplusShutdown(m_token); }

    ULONG_PTR m_token = 0;
};

std::uint32_t PixelOf(HBITMAP handle, int x, int y) {
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(handle));
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + 4 * x, 4);
    cairo_surface_destroy(surface);
    return pixel;
}

TEST_F(Bitmaps, ABitmapResourceWinsWhateverTheType) {
    for (const std::u16string type : {u"", u"PNG", u"NOSUCHTYPE"}) {
        UI::IBitmap* bitmap = nullptr;
        ASSERT_TRUE(UI::BitmapFactory::FromResource(101, type, &bitmap));
        EXPECT_EQ(bitmap->GetWidth(), 16u);
        EXPECT_EQ(bitmap->GetHeight(), 32u);
        EXPECT_NE(bitmap->GetHandle(), nullptr);
        bitmap->Release();
    }
}

TEST_F(Bitmaps, OtherTypesAreDecodedOrRefused) {
    UI::Bitmap png(103, u"PNG");
    EXPECT_EQ(png->GetWidth(), 4u);
    EXPECT_EQ(png->GetHeight(), 2u);
    EXPECT_EQ(PixelOf(png->GetHandle(), 1, 1), 0x80800000u);
    // An id that is no bitmap, with the empty type or a type it does not have.
    for (const auto& [type, message] : {std::pair{std::u16string(), "Unsupported resource type !"},
                                        {std::u16string(u"JPEG"), "Unsupported resource type JPEG!"}}) {
        UI::IBitmap* bitmap = nullptr;
        try {
            UI::BitmapFactory::FromResource(103, type, &bitmap);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(bitmap, nullptr);
    }
    // Undecodable data is a false result; empty data is a broken contract.
    UI::IBitmap* bitmap = nullptr;
    EXPECT_FALSE(UI::BitmapFactory::FromResource(104, u"PNG", &bitmap));
    EXPECT_EQ(bitmap, nullptr);
    try {
        UI::BitmapFactory::FromResource(105, u"PNG", &bitmap);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resource #105::PNG is 0 bytes long!");
    }
    EXPECT_THROW(UI::Bitmap(104, u"PNG"), std::runtime_error);
    EXPECT_FALSE(UI::BitmapFactory::FromResource(101, u"", nullptr));
}

TEST_F(Bitmaps, LoadImageFromResourceNamesTheMissingResource) {
    const HMODULE program = GetModuleHandleW(nullptr);
    try {
        UI::LoadImageFromResource(program, program, MAKEINTRESOURCEW(999), u"PNG");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resource #999::PNG not found");
    }
    GpBitmap* logo = UI::LoadImageFromResource(program, program, u"LOGO", RT_RCDATA);
    ASSERT_NE(logo, nullptr);
    GdipDisposeImage(logo);
}

TEST_F(Bitmaps, FromPixelsNeedsExactlyFourBytesAPixel) {
    const std::uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
    UI::IBitmap* bitmap = nullptr;
    EXPECT_FALSE(UI::BitmapFactory::FromPixels(2, 2, pixels, 15, &bitmap));
    EXPECT_FALSE(UI::BitmapFactory::FromPixels(2, 2, pixels, 17, &bitmap));
    EXPECT_EQ(bitmap, nullptr);
    ASSERT_TRUE(UI::BitmapFactory::FromPixels(2, 2, pixels, 16, &bitmap));
    EXPECT_EQ(bitmap->GetWidth(), 2u);
    EXPECT_EQ(bitmap->GetHeight(), 2u);
    for (int i = 0; i < 4; ++i) {
        std::uint32_t expected;
        std::memcpy(&expected, pixels + 4 * i, 4);
        EXPECT_EQ(PixelOf(bitmap->GetHandle(), i % 2, i / 2), expected) << i;
    }
    bitmap->Release();
}

TEST_F(Bitmaps, ScaledCopiesAreIndependent) {
    std::vector<std::uint32_t> pixels(16 * 16, 0xFF336699u);
    UI::IBitmap* source = nullptr;
    ASSERT_TRUE(UI::BitmapFactory::FromPixels(16, 16, pixels.data(), pixels.size() * 4, &source));
    UI::IBitmap* scaled = nullptr;
    EXPECT_FALSE(source->CreateScaled(0, 0, &scaled));
    EXPECT_EQ(scaled, nullptr);
    ASSERT_TRUE(source->CreateScaled(32, 32, &scaled));
    source->Release();
    EXPECT_EQ(scaled->GetWidth(), 32u);
    EXPECT_EQ(scaled->GetHeight(), 32u);
    EXPECT_EQ(PixelOf(scaled->GetHandle(), 0, 0), 0xFF336699u);
    EXPECT_EQ(PixelOf(scaled->GetHandle(), 31, 31), 0xFF336699u);
    // A bitmap resource scales through a temporary GDI+ copy.
    UI::Bitmap leaf(101);
    UI::IBitmap* small = nullptr;
    ASSERT_TRUE(leaf->CreateScaled(8, 16, &small));
    EXPECT_EQ(small->GetHeight(), 16u);
    small->Release();
    scaled->Release();
}

TEST_F(Bitmaps, IconsFromResources) {
    UI::Icon icon(102);
    EXPECT_NE(icon->GetHandle(), nullptr);
    EXPECT_EQ(UI::Icon(102)->GetHandle(), icon->GetHandle()); // shared
    UI::IIcon* missing = nullptr;
    EXPECT_FALSE(UI::IconFactory::FromResource(103, &missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_THROW(UI::Icon(999), std::runtime_error);
}

} // namespace
