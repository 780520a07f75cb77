#pragma once

// The Direct3D 11 objects behind the textures, views, samplers, buffers, input layouts and
// shaders of the graphics interfaces.

#include "DeviceContextImpl.h"

#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <map>
#include <string>
#include <vector>

namespace Graphics::D3D11::impl {

// The native context behind a graphics device context; another kind fails with the cast message.
ID3D11DeviceContext* NativeContextOf(IDeviceContext* context);

// "Usage" of a native usage; anything above STAGING fails with "Unsupported Usage value.".
Usage GetUsageFromDirect3D(D3D11_USAGE usage);

class Texture2DImpl final : public Core::impl::ObjectImpl<ITexture2D> {
public:
    Texture2DImpl(ID3D11Device* device, const Texture2DDescription& description);
    // With null data this is the texture without data.
    Texture2DImpl(ID3D11Device* device, const Texture2DDescription& description, const void* data,
                  std::uint32_t rowPitch);
    Texture2DImpl(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& native);
    // Over a texture the device already has (one opened from a shared handle); takes the
    // caller's reference.
    Texture2DImpl(ID3D11Device* device, ID3D11Texture2D* adopted);
    ~Texture2DImpl() override;

    std::uint32_t GetWidth() override { return m_description.Width; }
    std::uint32_t GetHeight() override { return m_description.Height; }
    const Texture2DDescription* GetDescription() override { return &m_description; }
    bool SetData(IDeviceContext* context, const void* data, std::size_t length, std::uint32_t subresource) override;
    bool SaveToFile(const char* path) override;

    ID3D11Texture2D* GetNative() const noexcept { return m_texture; }
    const D3D11_TEXTURE2D_DESC& GetNativeDescription() const noexcept { return m_native; }

private:
    void Create(const void* data, std::uint32_t rowPitch);

    ID3D11Device* m_device;
    ID3D11Texture2D* m_texture = nullptr;
    D3D11_TEXTURE2D_DESC m_native{};
    Texture2DDescription m_description;
};

class ShaderResourceViewImpl final : public Core::impl::ObjectImpl<IShaderResourceView> {
public:
    ShaderResourceViewImpl(ID3D11Device* device, IResource* resource, const PixelFormat& format);
    ~ShaderResourceViewImpl() override;
    void GenerateMips(IDeviceContext* context) override;
    ID3D11ShaderResourceView* GetNative() override { return m_view; }

private:
    ID3D11Device* m_device;
    ID3D11ShaderResourceView* m_view = nullptr;
};

// Over mip 0 of a Direct3D 11 texture (all its slices) in the given format; its native view
// stays null when the device refuses it.
class UnorderedAccessViewImpl final : public Core::impl::ObjectImpl<IUnorderedAccessView> {
public:
    UnorderedAccessViewImpl(Core::Ptr<IGraphicsDevice> device, ITexture2D* texture, PixelFormat format);
    ~UnorderedAccessViewImpl() override;
    ID3D11UnorderedAccessView* GetNative() const noexcept { return m_view; }

private:
    ID3D11UnorderedAccessView* m_view = nullptr;
};

class SamplerStateImpl final : public Core::impl::ObjectImpl<ISamplerState> {
public:
    SamplerStateImpl(ID3D11Device* device, const SamplerDescription& description);
    ~SamplerStateImpl() override;
    const SamplerDescription* GetDescription() override { return &m_description; }
    ID3D11SamplerState* GetNative() const noexcept { return m_sampler; }

private:
    ID3D11Device* m_device;
    SamplerDescription m_description;
    ID3D11SamplerState* m_sampler = nullptr;
};

class BufferImpl final : public Core::impl::ObjectImpl<IBuffer> {
public:
    BufferImpl(ID3D11Device* device, const Usage& usage, const CpuAccessFlags& access, std::uint32_t bindFlags);
    ~BufferImpl() override;
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size) override;
    bool SetData(IDeviceContext* context, const void* data, std::uint32_t size) override;

    // A list of vertices: size is the number of elements times the element size.
    template <class Vertex>
    bool SetVertices(IDeviceContext* context, const std::vector<Vertex>& vertices) {
        return SetData(context, vertices.data(), static_cast<std::uint32_t>(vertices.size() * sizeof(Vertex)));
    }

    ID3D11Buffer* GetNative() const noexcept { return m_buffer; }
    const D3D11_BUFFER_DESC& GetNativeDescription() const noexcept { return m_desc; }

private:
    bool Write(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size, bool checkOffset);
    void Recreate(const void* data, std::uint32_t size);

    ID3D11Device* m_device;
    D3D11_BUFFER_DESC m_desc{};
    ID3D11Buffer* m_buffer = nullptr;
};

// The vertex types' (semantic, format) pairs, each with semantic index 0.
struct InputElement {
    InputElementSemantic Semantic;
    PixelFormat Format;
};

class InputLayout final : public Core::impl::ObjectImpl<IInputLayout> {
public:
    explicit InputLayout(IGraphicsDevice* device);
    ~InputLayout() override;

    void AddElement(InputElementSemantic semantic, std::uint32_t index, PixelFormat format);
    // Adds a vertex type's fields in their declaration order.
    bool AddElements(const std::vector<InputElement>& elements);
    void Create(const void* byteCode, std::size_t size);

    ID3D11InputLayout* GetNative() const noexcept { return m_layout; }
    // The descriptions in the order Create passes them.
    std::vector<D3D11_INPUT_ELEMENT_DESC> GetElements() const;

private:
    Core::Ptr<IGraphicsDevice> m_device;
    ID3D11InputLayout* m_layout = nullptr;
    std::map<std::string, D3D11_INPUT_ELEMENT_DESC> m_elements;
    std::vector<std::string> m_order;
};

// The native device of a Direct3D graphics device.
ID3D11Device* NativeDeviceOf(IGraphicsDevice* device);

} // namespace Graphics::D3D11::impl
