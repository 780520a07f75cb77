#pragma once

// The Direct3D 11 objects of the layer and their OpenGL names.

#include "Layer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ZrD3D {

class Device;

// Pixel layout of a DXGI format in OpenGL (internal format 0: not supported).
struct GlFormat {
    GLenum Internal = 0;
    GLenum Format = 0;
    GLenum Type = 0;
    UINT Bytes = 0;
};
GlFormat FormatOf(DXGI_FORMAT format);

// Base of the objects a device makes: while a caller holds one, it keeps its device alive.
// The immediate context pins what is bound to it: a pin keeps the object but not the
// device, so that the device and its bound state do not hold each other forever; the
// device's end unpins them.
template <class Interface>
class Child : public Counted<Interface> {
public:
    // An object the device owns itself (its immediate context) does not count the device.
    explicit Child(Device& device, bool counts = true);
    ~Child() override = default;
    ULONG AddRef() override;
    ULONG Release() override;
    void Pin() noexcept { this->Increment(); }
    void Unpin() noexcept {
        if (this->Decrement() == 0)
            delete this;
    }
    void GetDevice(ID3D11Device** device) override;
    Device& Owner() const noexcept { return m_device; }

private:
    Device& m_device;
    bool m_counts;
    std::atomic<ULONG> m_callers{1}; // references other than pins
};

// A binding of the immediate context: one pin on the bound object.
template <class T>
class Pinned {
public:
    Pinned() = default;
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    ~Pinned() { Reset(nullptr); }
    void Reset(T* object) noexcept {
        if (object == m_object)
            return;
        if (object != nullptr)
            object->Pin();
        T* old = m_object;
        m_object = object;
        if (old != nullptr)
            old->Unpin();
    }
    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

class Buffer final : public Child<ID3D11Buffer> {
public:
    Buffer(Device& device, const D3D11_BUFFER_DESC& desc);
    ~Buffer() override;
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = Desc; }
    D3D11_BUFFER_DESC Desc;
    GLuint Name = 0;
    GLsync Fence = nullptr;

private:
    bool Answers(REFIID riid) const override;
};

class Texture2D final : public Child<ID3D11Texture2D> {
public:
    Texture2D(Device& device, const D3D11_TEXTURE2D_DESC& desc);
    ~Texture2D() override;
    // Also answers IDXGISurface1 with a surface object over the texture.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = Desc; }
    UINT RowPitch() const noexcept { return Desc.Width * Format.Bytes; }
    // Mip levels: their sizes, and where each sits in the pixel buffer, one after the other.
    UINT Levels() const noexcept { return Desc.MipLevels > 0 ? Desc.MipLevels : 1; }
    UINT LevelWidth(UINT level) const noexcept {
        return level < 32 && (Desc.Width >> level) > 0 ? Desc.Width >> level : 1;
    }
    UINT LevelHeight(UINT level) const noexcept {
        return level < 32 && (Desc.Height >> level) > 0 ? Desc.Height >> level : 1;
    }
    UINT LevelPitch(UINT level) const noexcept { return LevelWidth(level) * Format.Bytes; }
    GLsizeiptr LevelOffset(UINT level) const noexcept {
        GLsizeiptr offset = 0;
        for (UINT below = 0; below < level; ++below)
            offset += static_cast<GLsizeiptr>(LevelPitch(below)) * LevelHeight(below);
        return offset;
    }
    GLsizeiptr LevelSize(UINT level) const noexcept {
        return static_cast<GLsizeiptr>(LevelPitch(level)) * LevelHeight(level);
    }
    GLsizeiptr StorageSize() const noexcept { return LevelOffset(Levels()); }
    D3D11_TEXTURE2D_DESC Desc;
    GlFormat Format;
    GLuint Name = 0;               // the texture (none for staging)
    GLenum Target = GL_TEXTURE_2D; // an array or a multisampled texture otherwise
    GLuint Storage = 0;            // the pixel buffer of staging and dynamic textures
    GLsync Fence = nullptr;
    HANDLE Shared = nullptr; // the handle it was opened from; its texture then belongs to the share
    // Counts the writes into the texture: every draw into it, clear, copy, update, map and upload.
    std::atomic<std::uint64_t> Writes{0};
    void Wrote() noexcept { Writes.fetch_add(1, std::memory_order_relaxed); }
    // Whether another device or layer can write its pixels behind this object's back.
    bool SharedOut() const noexcept { return Shared != nullptr || (Desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED) != 0; }
    // The GDI device context handed out by the texture's surface, over a copy of the pixels.
    // The copy stays after the context is released; it is current while GdiWrites equals
    // Writes, so a later context reads nothing back. What a released context drew reaches the
    // texture when the device next uses it (GdiPending, settled by SettleGdi).
    std::mutex GdiMutex;
    void* GdiImage = nullptr; // cairo image surface
    HDC GdiDc = nullptr;
    std::uint64_t GdiWrites = 0;
    bool GdiCurrent = false;
    bool GdiTracked = false;     // the context's dirty rectangle covers all it draws (Direct2D's)
    bool GdiDiscarded = false;   // the context started without the texture's pixels
    RECT GdiPending{0, 0, 0, 0}; // drawn by GDI, not yet in the texture (empty: none)
    // A discarding context draws into another image: the one holding the pending drawing waits
    // until that context is released, and then serves as the spare.
    void* GdiHeld = nullptr;
    RECT GdiHeldPending{0, 0, 0, 0};
    void* GdiSpare = nullptr;
    std::atomic<bool> GdiPendingAny{false};

private:
    bool Answers(REFIID riid) const override;
};

// Pixels of a texture (one sample, or the resolve of several) as 32-bit BGRA rows, top
// row first; the size must be width * height * 4.
HRESULT ReadPixels(Texture2D& texture, void* pixels, UINT size);
// Writes an area of such pixels (a full-size image) into a plain 2-D texture.
HRESULT WritePixels(Texture2D& texture, const void* pixels, const RECT& area);

// The surface object of a texture (Surface.cpp); drops an outstanding GDI image.
IDXGISurface1* NewSurface(Texture2D& texture);
void DropGdiImage(Texture2D& texture);
// Writes what GDI drew and the texture does not hold yet; called before the device reads or
// writes the texture, without the GL context held (GDI's lock comes first).
void SettleGdi(Texture2D& texture);
// Forgets them where the device is about to overwrite the whole texture.
void DropGdiPending(Texture2D& texture);
// Whether any texture holds such pixels (a quick test before looking at the bound ones).
bool AnyGdiPending() noexcept;

// A new deferred context of a device, and the replay of a list it recorded (Deferred.cpp).
ID3D11DeviceContext* NewDeferredContext(Device& device);
void ReplayCommandList(ID3D11CommandList* list, ID3D11DeviceContext& immediate);

} // namespace ZrD3D
