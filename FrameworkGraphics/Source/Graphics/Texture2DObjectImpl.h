#pragma once

// Texture objects and the assembly of tiled images.

#include <Graphics/Texture2DObject.h>

#include <Core/ObjectImpl.h>
#include <Pixmill/ImageBase.h>

namespace Graphics::impl {

// The largest texture side the devices take (Direct3D 11's limit).
inline constexpr std::int32_t MaxTextureSize = 16384;

// DXGI format of a pixel data type and sample format; throws for three-channel and unknown types.
PixelFormat TextureFormatOf(std::int32_t pixelDataType, std::uint16_t sampleFormat);

// An untiled image with the content of a tiled one (a single tile is returned as it is).
// Tiles go across in whole rows of pixels, clipped at the image's edges; an image larger
// than the largest texture is refused.
Pixmill::ImageBase ExplodeTiles(const Pixmill::ImageBase& image);
Pixmill::ImageBase ExplodeTiles(Pixmill::IImage* image);

class Texture2DObjectBaseImpl : public Core::impl::ObjectImpl<ITexture2DObject> {
public:
    Core::Ptr<ITexture2D> GetTexture() override { return m_texture; }
    Core::Ptr<ISamplerState> GetSamplerState() override { return m_samplerState; }
    Core::Ptr<IShaderResourceView> GetShaderResourceView() override { return m_shaderResourceView; }
    std::uint32_t GetWidth() override;
    std::uint32_t GetHeight() override;

protected:
    explicit Texture2DObjectBaseImpl(Core::Ptr<IGraphicsDevice> device) : m_device(std::move(device)) {}
    ~Texture2DObjectBaseImpl() override;

    Core::Ptr<ITexture2D> m_texture;
    Core::Ptr<ISamplerState> m_samplerState;
    SamplerDescription m_samplerDescription;
    Core::Ptr<IShaderResourceView> m_shaderResourceView;
    Core::Ptr<IGraphicsDevice> m_device;
};

class Texture2DObjectImpl final : public Texture2DObjectBaseImpl {
public:
    Texture2DObjectImpl(Core::Ptr<IGraphicsDevice> device, const SamplerDescription& sampler, Usage usage,
                        CpuAccessFlags cpuAccessFlags);
    void SetImage(Core::Ptr<IDeviceContext> context, Pixmill::IImage* image, std::int32_t index) override;

private:
    Usage m_usage;
    CpuAccessFlags m_cpuAccessFlags;
};

} // namespace Graphics::impl
