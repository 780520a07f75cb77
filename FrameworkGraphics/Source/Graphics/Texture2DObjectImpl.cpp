/*
 * Turns images into textures for Direct3D 11 or OpenGL. SetImage first brings the input to one
 * contiguous image, joining tiles through ExplodeTiles where needed, then derives the texture
 * format from the pixel type. Depending on the device kind it fills the existing texture or builds
 * a new one, and leaves texture, sampler and view in the base class members. Until the first
 * SetImage there is no texture, and asking for width or height throws.
 */
#include "Graphics/Texture2DObjectImpl.h"

#include "Graphics/D3D11/Resources.h"
#include "Graphics/OpenGL/Resources.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/TypeName.h>
#include <Platform/Logger.h>

#include <cstring>
#include <stdexcept>

namespace Graphics::impl {

using GraphicsHelpers::Fail;

// The sample format matters only for types 2, 5 and 6: type 2 gives 54 with sample format 3 and 56
// with any other. Types 1, 3 and 4 have one format each. The three-sample types 7 to 9 are refused
// with a message of their own.
PixelFormat TextureFormatOf(std::int32_t pixelDataType, std::uint16_t sampleFormat) {
    const bool floating = sampleFormat == 3;
    switch (pixelDataType) {
    case 1: return 61;
    case 2: return floating ? 54 : 56;
    case 3: return 41;
    case 4: return 28;
    case 5: return floating ? 10 : 11;
    case 6: return floating ? 2 : 3;
    case 7:
    case 8:
    case 9: throw std::runtime_error("RGB Images are not supported by modern hardware!");
    default: throw std::runtime_error("Unsupported image format!");
    }
}

// An image that is not tiled comes back as it is, so callers need not ask first.
Pixmill::ImageBase ExplodeTiles(const Pixmill::ImageBase& image) {
    if (dynamic_cast<Pixmill::ITiledTiffImage*>(image.GetImage().GetRaw()) == nullptr)
        return image;
    return ExplodeTiles(image.GetImage().GetRaw());
}

namespace {

// TIFF images know their type; for others it is looked up from bits and samples. 16 bits select
// column 1, and with 4 samples Types[4][1] gives 5.
std::int32_t PixelDataTypeOf(Pixmill::IImage* image) {
    if (auto* tiff = dynamic_cast<Pixmill::ITiffImage*>(image))
        return tiff->GetPixelDataType();
    const std::int32_t bits = image->GetBitsPerSample(), samples = image->GetSamplesPerPixel();
    const int column = bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 2 : -1;
    // Rows 0 and 2 of the table are empty fillers, so these sample counts must be refused before
    // the lookup.
    if (column < 0 || (samples != 1 && samples != 3 && samples != 4))
        throw std::runtime_error("Unsupported image format!");
    static constexpr std::int32_t Types[5][3] = {{}, {1, 2, 3}, {}, {7, 8, 9}, {4, 5, 6}};
    return Types[samples][column];
}

} // namespace

// Joins the tiles of an image into one of the full size. A missing tile is logged and stays zero,
// except when it is the only one: then there is nothing to show and an exception is thrown.
Pixmill::ImageBase ExplodeTiles(Pixmill::IImage* source) {
    auto* tiled = dynamic_cast<Pixmill::ITiledTiffImage*>(source);
    if (tiled == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Pixmill::IImage>() +
                                 " Desired Interface: " + Core::TypeName<Pixmill::ITiledTiffImage>());
    const std::int32_t columns = tiled->GetColumns(), rows = tiled->GetRows();
    // A single tile needs no assembling; it is wrapped directly, without the size check below.
    if (columns == 1 && rows == 1) {
        Core::Ptr<Pixmill::ITiffImage> tile;
        if (!tiled->ReadTile(0, 0, tile.GetAddressOf()) || !tile)
            throw std::runtime_error("Tile 0, 0 does not exists!");
        Pixmill::ImageBase single;
        single.SetImage(tile);
        return single;
    }
    const std::int32_t width = source->GetWidth(), height = source->GetHeight();
    // Checked before the full image is allocated, so an oversized grid of tiles does not first
    // claim the memory.
    if (width <= 0 || height <= 0 || width > MaxTextureSize || height > MaxTextureSize)
        throw std::runtime_error("Image of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels exceeds the largest texture size (" + std::to_string(MaxTextureSize) + ")!");
    Pixmill::ImageBase assembled(width, height, PixelDataTypeOf(source));
    Pixmill::ITiffImage* target = assembled.GetImage().GetRaw();
    if (auto* tiff = dynamic_cast<Pixmill::ITiffImage*>(source)) {
        Core::Ptr<Pixmill::ITransform> transform;
        if (tiff->GetTransform(transform.GetAddressOf()))
            target->SetTransform(transform.GetRaw());
        // Has to be carried over: TextureFormatOf chooses by it between two formats of the same
        // pixel type.
        target->SetSampleFormat(tiff->GetSampleFormat());
    }
    // Bytes per pixel, counted in 64 bits so the products below do not overflow: 16 bits with 4
    // samples make 8 bytes, and a row of 1000 pixels makes 8000.
    const std::uint64_t pixelSize =
        std::uint64_t(source->GetBitsPerSample() / 8) * std::uint64_t(source->GetSamplesPerPixel());
    const std::uint64_t rowBytes = pixelSize * std::uint64_t(width);
    // Cleared first, so that areas whose tiles are missing or skipped read as zero.
    for (std::int32_t y = 0; y < height; ++y)
        std::memset(target->GetData(0, y), 0, rowBytes);
    // Whole rows of every tile go across at once, clipped at the image's edges.
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            Core::Ptr<Pixmill::ITiffImage> tile;
            if (!tiled->ReadTile(c, r, tile.GetAddressOf()) || !tile) {
                Platform::Logger::Log(Platform::Logger::LevelError, "Graphics::impl::ExplodeTiles", __FILE__, __LINE__,
                                      Core::StringFormat("Tile %d, %d does not exists!", c, r).c_str());
                continue;
            }
            const std::int64_t tileWidth = tile->GetWidth(), tileHeight = tile->GetHeight();
            // The position follows from the tile's own size, so all tiles of a grid must be
            // equally large, those at the edges included.
            const std::int64_t left = std::int64_t(c) * tileWidth, top = std::int64_t(r) * tileHeight;
            // Skips tiles that lie wholly outside the image, and those with another pixel size,
            // whose bytes would not fit the rows of the target.
            if (left >= width || top >= height ||
                std::uint64_t(tile->GetBitsPerSample() / 8) * std::uint64_t(tile->GetSamplesPerPixel()) != pixelSize)
                continue;
            // Clips the last column: with width 1000 and tiles of 256, column 3 starts at 768 and
            // copies 232 pixels instead of 256.
            const std::int64_t span = std::min<std::int64_t>(tileWidth, width - left);
            for (std::int64_t y = 0; y < tileHeight && top + y < height; ++y) {
                const std::uint8_t* from = tile->GetData(0, static_cast<std::int32_t>(y));
                // Without data for a row the rest of this tile stays zero; the other tiles go on.
                if (from == nullptr)
                    break;
                std::memcpy(target->GetData(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top + y)),
                            from, static_cast<std::size_t>(std::uint64_t(span) * pixelSize));
            }
        }
    return assembled;
}

Texture2DObjectBaseImpl::~Texture2DObjectBaseImpl() {
    m_device.Reset();
    m_shaderResourceView.Reset();
    m_samplerState.Reset();
    m_texture.Reset();
}

std::uint32_t Texture2DObjectBaseImpl::GetWidth() {
    if (!m_texture)
        Core::detail::ThrowNotAccessible(Core::TypeName<ITexture2D>());
    return m_texture->GetWidth();
}

std::uint32_t Texture2DObjectBaseImpl::GetHeight() {
    if (!m_texture)
        Core::detail::ThrowNotAccessible(Core::TypeName<ITexture2D>());
    return m_texture->GetHeight();
}

// Only stores the settings; texture, sampler and view come into being with the first SetImage.
Texture2DObjectImpl::Texture2DObjectImpl(Core::Ptr<IGraphicsDevice> device, const SamplerDescription& sampler,
                                         Usage usage, CpuAccessFlags cpuAccessFlags)
    : Texture2DObjectBaseImpl(std::move(device)), m_usage(usage), m_cpuAccessFlags(cpuAccessFlags) {
    m_samplerDescription = sampler;
}

// Uploads an image as the one texture of this object, replacing what was there. Throws for an
// index other than 0, an image that cannot be wrapped, an unsupported pixel type, a size out of
// range or an unknown device kind.
void Texture2DObjectImpl::SetImage(Core::Ptr<IDeviceContext> context, Pixmill::IImage* image, std::int32_t index) {
    constexpr const char* Function = "Graphics::impl::Texture2DObjectImpl::SetImage";
    if (index != 0)
        Fail(Function, "Texture Index must be 0. Use Texture2DArrayObject for arrays instead!");
    Pixmill::ImageBase wrapped;
    if (image != nullptr && dynamic_cast<Pixmill::ITiledTiffImage*>(image) != nullptr)
        wrapped = ExplodeTiles(image);
    else {
        // An exception while wrapping leaves wrapped empty, so the check below reports it with the
        // same message as any other unusable image.
        try {
            wrapped = Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(image));
        } catch (const std::exception&) {
        }
    }
    if (wrapped.IsEmpty())
        Fail(Function, "Unsupported image");
    Pixmill::ITiffImage* pixels = wrapped.GetImage().GetRaw();
    const PixelFormat format = TextureFormatOf(pixels->GetPixelDataType(), pixels->GetSampleFormat());
    const std::int32_t width = pixels->GetWidth(), height = pixels->GetHeight();
    if (width <= 0 || height <= 0 || width > MaxTextureSize || height > MaxTextureSize)
        throw std::runtime_error("Image of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels exceeds the largest texture size (" + std::to_string(MaxTextureSize) + ")!");
    const std::uint32_t kind = m_device->GetDeviceKind();
    Texture2DDescription description;
    description.Width = static_cast<std::uint32_t>(width);
    description.Height = static_cast<std::uint32_t>(height);
    // Device kind 2 gets exactly one mip level; otherwise the count is left at 0.
    description.MipLevels = kind == 2 ? 1 : 0;
    description.ArraySize = 1;
    description.Format = format;
    description.Usage = m_usage;
    description.CpuAccess = m_cpuAccessFlags;
    // The size of tightly packed rows, in 64 bits. The upload starts at the first pixel, so the
    // rows must follow each other without gaps.
    const std::uint64_t length = std::uint64_t(pixels->GetBitsPerSample() / 8) *
                                 std::uint64_t(pixels->GetSamplesPerPixel()) * std::uint64_t(height) *
                                 std::uint64_t(width);
    const void* data = pixels->GetData(0, 0);
    if (data == nullptr)
        Fail(Function, "Unsupported image");
    // Compares the whole description byte for byte: a change of size, format, usage or CPU access
    // makes a new texture necessary. Without a texture, same is false.
    const bool same = m_texture && std::memcmp(m_texture->GetDescription(), &description, sizeof description) == 0;
    if (kind == 2) {
        Core::Ptr<ISamplerState> sampler;
        // On this path a new sampler state is made at every call, even when the texture itself is
        // kept.
        m_device->CreateSampler(m_samplerDescription, sampler.GetAddressOf());
        if (!sampler)
            Core::detail::ThrowNull(Core::TypeName<ISamplerState>());
        m_samplerState = sampler;
        // A texture the CPU cannot write (usage Default) takes new pixels only at creation.
        if (same && m_usage != Usage::Default) {
            m_texture->SetData(context.GetRaw(), data, static_cast<std::size_t>(length), 0);
        } else {
            auto* native = dynamic_cast<ID3DGraphicsDevice*>(m_device.GetRaw());
            if (native == nullptr)
                Core::detail::ThrowNull(Core::TypeName<ID3DGraphicsDevice>());
            // Bytes from one row to the next: 640 pixels of 8 bits and 4 samples give 640 * 8 * 4
            // / 8 = 2560.
            const auto rowPitch = static_cast<std::uint32_t>(std::uint64_t(width) * std::uint64_t(pixels->GetBitsPerSample()) *
                                                             std::uint64_t(pixels->GetSamplesPerPixel()) / 8);
            m_texture = Core::MakeObject<D3D11::impl::Texture2DImpl>(native->GetNativeDevice(), description, data,
                                                                     rowPitch);
        }
        Core::Ptr<IShaderResourceView> view;
        // The view belongs to one texture, so it has to be made after the texture is settled.
        m_device->CreateShaderResourceView(m_texture.GetRaw(), format, view.GetAddressOf());
        m_shaderResourceView = view;
        // Direct3D 11 generates mips only for textures that can be render targets, which those of
        // other usages cannot be.
        if (m_usage != Usage::Default)
            return;
    } else if (kind == 1) {
        if (!same) {
            // On OpenGL one object is texture, sampler and view together, so the three members
            // share it and it lives until the last of them lets go. The casts choose the face each
            // member needs. The sampler description counts only when this object is made.
            auto made = Core::MakeObject<OpenGL::impl::Texture2DSamplerImpl>(m_device.GetRaw(), m_samplerDescription,
                                                                              description, format);
            m_texture = Core::Ptr<ITexture2D>(static_cast<ITexture2D*>(made.GetRaw()));
            m_samplerState = Core::Ptr<ISamplerState>(static_cast<ISamplerState*>(made.GetRaw()));
            m_shaderResourceView = Core::Ptr<IShaderResourceView>(static_cast<IShaderResourceView*>(made.GetRaw()));
        }
        // The object is created without pixels, so new and kept textures are both filled here.
        m_texture->SetData(context.GetRaw(), data, static_cast<std::size_t>(length), 0);
    } else {
        Fail(Function, "Cannot create texture on unsupported device!");
    }
    // Comes after the upload, because the smaller levels are computed from the pixels of the
    // first.
    if (m_shaderResourceView)
        m_shaderResourceView->GenerateMips(context.GetRaw());
}

} // namespace Graphics::impl
