/*
 * Checks how images become textures: the choice of pixel format, the joining of tiles into one
 * image, and the texture object that uploads images and keeps or replaces its texture. TiledImage
 * stands in for a tiled file and writes each pixel's origin into its bytes, so a misplaced tile
 * shows up as a wrong value. Log messages are caught through a hook into a global list, while the
 * device tests share a fixture that needs no window.
 */
#include "Dxgi/GraphicsInfrastructureImpl.h"
#include "Texture2DObjectImpl.h"

#include <Platform/Logger.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Graphics::impl::ExplodeTiles;
using Graphics::impl::TextureFormatOf;

// The back end is only a default, since 0 keeps a value the caller has set; software rendering is
// forced with 1.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

// Global because the log hook is a plain function pointer and cannot carry state. It outlives each
// test, so a test clears it before use.
std::vector<std::string> g_errors;
void Keep(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    if (level == Platform::Logger::LevelError)
        g_errors.push_back(message);
}

TEST(TextureFormats, FollowThePixelDataTypeAndSampleFormat) {
    struct Case {
        std::int32_t type;
        std::uint16_t sampleFormat;
        PixelFormat format;
    };
    // Type 1 gives 61 for both sample formats, while for types 2, 5 and 6 the sample format
    // decides: type 2 gives 54 with 3 but 56 with 1.
    for (const Case c : {Case{1, 1, 61}, Case{1, 3, 61}, Case{2, 3, 54}, Case{2, 1, 56}, Case{3, 3, 41}, Case{4, 1, 28},
                         Case{5, 3, 10}, Case{5, 1, 11}, Case{6, 3, 2}, Case{6, 1, 3}})
        EXPECT_EQ(TextureFormatOf(c.type, c.sampleFormat), c.format) << c.type << " " << c.sampleFormat;
    for (std::int32_t rgb : {7, 8, 9})
        ZR_EXPECT_THROW_MESSAGE(TextureFormatOf(rgb, 1), "RGB Images are not supported by modern hardware!");
    for (std::int32_t other : {0, 10, 13, -1})
        ZR_EXPECT_THROW_MESSAGE(TextureFormatOf(other, 1), "Unsupported image format!");
}

// A tiled image whose tiles of four 16-bit samples hold their column, row and place.
class TiledImage final : public Core::impl::ObjectImpl<Pixmill::IImage, Pixmill::ITiledTiffImage> {
public:
    TiledImage(int width, int height, int tile, int type = 5) : m_width(width), m_height(height), m_tile(tile), m_type(type) {}
    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    std::int32_t GetBitsPerSample() const override { return m_type == 5 ? 16 : 8; }
    std::int32_t GetSamplesPerPixel() const override { return 4; }
    // There is no whole picture to point into; pixels can be had only through ReadTile.
    std::uint8_t* GetData(std::int32_t, std::int32_t) override { return nullptr; }
    // Rounds up so that a partial tile counts: height 7 with tiles of 4 gives (7 + 3) / 4 = 2
    // rows, and width 10 gives 3 columns.
    std::int32_t GetRows() const override { return (m_height + m_tile - 1) / m_tile; }
    std::int32_t GetColumns() const override { return (m_width + m_tile - 1) / m_tile; }
    std::int32_t GetNumberOfTiles() const override { return GetRows() * GetColumns(); }
    // Edge tiles are handed out at full size too, so clipping is left to the caller, who also
    // takes over the reference.
    bool ReadTile(std::int32_t column, std::int32_t row, Pixmill::ITiffImage** out) override {
        if (column == missingColumn && row == missingRow)
            return false;
        Core::Ptr<Pixmill::ITiffImage> tile;
        if (!CreateTiffImage(m_tile, m_tile, m_type, tile.GetAddressOf()))
            return false;
        const int size = m_type == 5 ? 8 : 4;
        // Column and row are stored plus one, so tile 0 differs from the zeros of a tile never
        // copied. Pixels of four bytes have room for column and row but not for x and y.
        for (int y = 0; y < m_tile; ++y)
            for (int x = 0; x < m_tile; ++x)
                for (int b = 0; b < size; ++b)
                    tile->GetData(x, y)[b] = static_cast<std::uint8_t>(b == 0 ? column + 1 : b == 2 ? row + 1 : b == 4 ? x : b == 6 ? y : 0xAB);
        *out = tile.Detach();
        return true;
    }
    std::int32_t GetTileRowSize() const override { return m_tile * 8; }
    std::int32_t GetTileByteSize() const override { return m_tile * m_tile * 8; }
    // No tile has the index -1, so every tile can be read until a test sets both.
    int missingColumn = -1, missingRow = -1;

private:
    int m_width, m_height, m_tile, m_type;
};

TEST(TextureTiles, AreAssembledInWholePixelsAndClippedAtTheEdges) {
    g_errors.clear();
    const auto previous = Platform::Logger::SetLogHook(&Keep);
    // Ten by seven in tiles of 4 makes three columns and two rows; the last column supplies only 2
    // pixels of width and the last row only 3 of height.
    auto tiled = Core::MakeObject<TiledImage>(10, 7, 4);
    tiled->missingColumn = 1;
    tiled->missingRow = 1;
    Pixmill::ImageBase image = ExplodeTiles(tiled.GetRaw());
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // keep the hook installed.
    Platform::Logger::SetLogHook(previous);
    ASSERT_FALSE(image.IsEmpty());
    Pixmill::ITiffImage* made = image.GetImage().GetRaw();
    EXPECT_EQ(made->GetWidth(), 10);
    EXPECT_EQ(made->GetHeight(), 7);
    EXPECT_EQ(made->GetPixelDataType(), 5);
    // Pixel (9, 6) is (1, 2) of tile (2, 1): all eight bytes came over.
    const std::uint8_t* p = made->GetData(9, 6);
    // Column 2 plus one; then row 1 plus one, x = 9 - 8 and y = 6 - 4.
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[2], 2);
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[6], 2);
    EXPECT_EQ(p[7], 0xAB);
    // The missing tile (1, 1) leaves zeros and one error line.
    const std::uint8_t* hole = made->GetData(5, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(hole, hole + 8), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(g_errors, std::vector<std::string>{"Tile 1, 1 does not exists!"});

    // Only the width is above the limit, so one side is enough to be refused.
    auto huge = Core::MakeObject<TiledImage>(20000, 8, 4);
    ZR_EXPECT_THROW_MESSAGE(ExplodeTiles(huge.GetRaw()),
                            "Image of 20000 x 8 pixels exceeds the largest texture size (16384)!");
}

class TextureObjects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(impl::CreateGraphicsInfrastructure(m_infrastructure.GetAddressOf()));
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
    }
    Core::Ptr<Pixmill::ITiffImage> Image(int width, int height, int type) {
        Core::Ptr<Pixmill::ITiffImage> image;
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(CreateTiffImage(width, height, type, image.GetAddressOf()));
        return image;
    }
    // Declared in the order of creation, so they are destroyed in reverse: context, device,
    // infrastructure.
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
};

TEST_F(TextureObjects, KeepTheirTextureWhileTheDescriptionStays) {
    SamplerDescription sampler;
    sampler.Filter = 3;
    auto object = Core::MakeObject<impl::Texture2DObjectImpl>(m_device, sampler, Usage::Dynamic, CpuAccessWrite);
    // Before the first image the size throws, whereas GetTexture gives an empty pointer. The
    // refused calls below must leave it that way.
    ZR_EXPECT_THROW_MESSAGE(object->GetWidth(), "Interface is not accessible: struct Graphics::ITexture2D");
    auto first = Image(8, 4, 4);
    ZR_EXPECT_THROW_MESSAGE(object->SetImage(m_context, first.GetRaw(), 1),
                            "Texture Index must be 0. Use Texture2DArrayObject for arrays instead!");
    ZR_EXPECT_THROW_MESSAGE(object->SetImage(m_context, nullptr, 0), "Unsupported image");
    EXPECT_FALSE(object->GetTexture());
    object->SetImage(m_context, first.GetRaw(), 0);
    EXPECT_EQ(object->GetWidth(), 8u);
    EXPECT_EQ(object->GetHeight(), 4u);
    EXPECT_EQ(object->GetTexture()->GetDescription()->Format, 28u);
    EXPECT_EQ(object->GetTexture()->GetDescription()->MipLevels, 1u);
    EXPECT_TRUE(object->GetSamplerState());
    EXPECT_TRUE(object->GetShaderResourceView());
    // Kept only to compare addresses; it holds no reference and is not dereferenced.
    ITexture2D* kept = object->GetTexture().GetRaw();
    // A different image of the same size and type goes into the existing texture; the wider one
    // after it forces a new texture.
    object->SetImage(m_context, Image(8, 4, 4).GetRaw(), 0);
    EXPECT_EQ(object->GetTexture().GetRaw(), kept);
    object->SetImage(m_context, Image(16, 4, 4).GetRaw(), 0);
    EXPECT_NE(object->GetTexture().GetRaw(), kept);
    EXPECT_EQ(object->GetWidth(), 16u);
    // The image itself can be made with type 7; it is SetImage that refuses it, and the former 16
    // pixel wide texture has to survive.
    ZR_EXPECT_THROW_MESSAGE(object->SetImage(m_context, Image(4, 4, 7).GetRaw(), 0),
                            "RGB Images are not supported by modern hardware!");
    EXPECT_EQ(object->GetWidth(), 16u); // unchanged

    auto floats = Core::MakeObject<impl::Texture2DObjectImpl>(m_device, sampler, Usage::Default, CpuAccessNone);
    floats->SetImage(m_context, Image(4, 4, 3).GetRaw(), 0);
    EXPECT_EQ(floats->GetTexture()->GetDescription()->Format, 41u);
    auto tiled = Core::MakeObject<TiledImage>(6, 6, 4, 4);
    // A tiled image goes through the same SetImage. Its 2 x 2 tiles of 4 cover 8 pixels, clipped
    // to 6, and the format changes from 41 to 28 with the new type.
    floats->SetImage(m_context, tiled.GetRaw(), 0);
    EXPECT_EQ(floats->GetWidth(), 6u);
    EXPECT_EQ(floats->GetTexture()->GetDescription()->Format, 28u);
}

} // namespace
