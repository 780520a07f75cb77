/*
 * Holds one reference each on a device and a texture for the lifetime of the object, either of
 * which may be null.
 */
#include <ZR/Renderers/GraphicsEngine/Texture.h>

namespace ZR::Renderers::GraphicsEngine {

Texture::Texture(IDirect3DDevice9* device, IDirect3DTexture9* texture) noexcept : m_device(device), m_texture(texture) {
    if (m_device != nullptr)
        m_device->AddRef();
    if (m_texture != nullptr)
        m_texture->AddRef();
}

Texture::~Texture() {
    if (m_texture != nullptr)
        m_texture->Release();
    if (m_device != nullptr)
        m_device->Release();
}

} // namespace ZR::Renderers::GraphicsEngine
