#pragma once

// The colour and depth targets the viewer's frame tests draw into, and the colour target
// read back through a staging texture, rows from the top.

#include <Arb/Components/Viewer3D/ComPtr.h>

#include <Outside/Direct3D/D3D11.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ViewerTests {

using Arb::Components::impl::ComPtr;

struct RenderTargets {
    ComPtr<ID3D11Texture2D> colour, depth;
    ComPtr<ID3D11RenderTargetView> colourView;
    ComPtr<ID3D11DepthStencilView> depthView;
};

// A device and its immediate context on the Direct3D layer.
inline void MakeDevice(ComPtr<ID3D11Device>& device, ComPtr<ID3D11DeviceContext>& context) {
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                &level, &context),
              S_OK);
}

// An RGBA colour target bound as given and a 24-bit depth target of the same size.
inline void MakeRenderTargets(ID3D11Device* device, UINT width, UINT height, UINT colourBinds, RenderTargets& out) {
    D3D11_TEXTURE2D_DESC desc{width,       height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              colourBinds, 0,      0};
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &out.colour), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(out.colour.Get(), nullptr, &out.colourView), S_OK);
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &out.depth), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(out.depth.Get(), nullptr, &out.depthView), S_OK);
}

// The pixels of an RGBA target of width x height, as 32-bit words.
inline std::vector<std::uint32_t> ReadColour(ID3D11Device* device, ID3D11DeviceContext* context,
                                             ID3D11Texture2D* target, int width, int height) {
    D3D11_TEXTURE2D_DESC desc;
    target->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (!staging)
        return pixels;
    context->CopyResource(staging.Get(), target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (mapped.pData == nullptr)
        return pixels;
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)],
                    static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(row) * mapped.RowPitch,
                    static_cast<std::size_t>(width) * 4);
    context->Unmap(staging.Get(), 0);
    return pixels;
}

} // namespace ViewerTests
