#pragma once

#include <Core/ObjectImpl.h>
#include <Outside/Direct3D9/D3D9.h>

namespace ZR::Renderers::GraphicsEngine {

// One Direct3D texture and the device it was made on (the point texture of the shape
// layer objects). Holds one reference to each.
class Texture final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    Texture(IDirect3DDevice9* device, IDirect3DTexture9* texture) noexcept;
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    IDirect3DTexture9* GetNativeTexture() const noexcept { return m_texture; }
    IDirect3DDevice9* GetNativeDevice() const noexcept { return m_device; }

private:
    IDirect3DDevice9* m_device;
    IDirect3DTexture9* m_texture;
};

} // namespace ZR::Renderers::GraphicsEngine
