/*
 * Implements a swap chain whose back buffer is one Texture2D and whose output is the frame a
 * window keeps. CreateSwapChain checks the description, makes the object and then its buffer;
 * ResizeBuffers makes the buffer anew. Present1 brings the buffer's pixels into one of two CPU
 * copies when they may have changed, paces the call and lends that copy to the window. The pixels
 * come from the buffer's GDI image when it equals the texture and from ReadPixels otherwise, with
 * the buffer's GdiMutex held over that choice.
 */
#include "Objects.h"

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <cairo.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace ZrD3D {

namespace {

// Swap chains show their back buffer through the window layer: the window keeps the frame
// and shows it over its drawing, also when it paints again later, until the next present.
// Every swap effect behaves as a copy of buffer 0; the other buffers are not kept.
class SwapChain final : public Counted<IDXGISwapChain1> {
public:
    SwapChain(ID3D11Device* device, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc)
        : m_device(device), m_window(window), m_desc(desc) {
        // Keeps the device alive as long as the swap chain; CreateSwapChain drops its own
        // reference right after construction.
        m_device->AddRef();
    }
    ~SwapChain() override {
        // The frame is withdrawn first: the window shows m_pixels in place, and those vectors are
        // freed once this body has ended.
        ZRUser_PresentFrame(m_window, this, nullptr, 0, 0);
        if (m_buffer != nullptr)
            m_buffer->Release();
        m_device->Release();
    }

    HRESULT MakeBuffer() {
        UINT width = m_desc.Width;
        UINT height = m_desc.Height;
        if (width == 0 || height == 0) {
            RECT client{};
            if (!GetClientRect(m_window, &client))
                return DXGI_ERROR_INVALID_CALL;
            // A side given as 0 follows the window's client area, each side for itself. It becomes
            // at least 1, because the client area can be empty and a texture needs a texel.
            if (width == 0)
                width = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
            if (height == 0)
                height = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
        }
        const D3D11_TEXTURE2D_DESC texture{
            width,
            height,
            1,
            1,
            m_desc.Format,
            {m_desc.SampleDesc.Count, 0},
            D3D11_USAGE_DEFAULT,
            D3D11_BIND_RENDER_TARGET | (m_desc.SampleDesc.Count == 1 ? UINT{D3D11_BIND_SHADER_RESOURCE} : 0u),
            0,
            (m_desc.Flags & DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE) != 0 ? UINT{D3D11_RESOURCE_MISC_GDI_COMPATIBLE} : 0u};
        ID3D11Texture2D* created = nullptr;
        const HRESULT result = m_device->CreateTexture2D(&texture, nullptr, &created);
        if (FAILED(result))
            return result;
        // The old buffer goes only after the new one exists, so a failed resize leaves the chain
        // with its previous buffer and size.
        if (m_buffer != nullptr)
            m_buffer->Release();
        m_buffer = dynamic_cast<Texture2D*>(created);
        // The CPU copy shows the old buffer, so the next present has to read again even if the two
        // write counts happen to be equal.
        m_pixelsCurrent = false;
        m_width = width;
        m_height = height;
        return S_OK;
    }

    HRESULT Present(UINT syncInterval, UINT flags) override { return Present1(syncInterval, flags, nullptr); }
    HRESULT Present1(UINT syncInterval, UINT, const DXGI_PRESENT_PARAMETERS*) override {
        if (!IsWindow(m_window))
            return DXGI_ERROR_INVALID_CALL;
        {
            std::lock_guard lock(m_buffer->GdiMutex);
            if (m_buffer->GdiDc != nullptr)
                return DXGI_ERROR_INVALID_CALL;
            // The buffer is read only when written since the last present: from the GDI copy
            // when that is current, from the texture otherwise.
            // The window shows the front copy in place, so reads go to the other one.
            const std::uint64_t writes = m_buffer->Writes.load(std::memory_order_relaxed);
            if (!m_pixelsCurrent || m_pixelsWrites != writes || m_buffer->SharedOut()) {
                // Cleared before the read, so that the next present tries again if ReadPixels
                // fails. m_front has not moved by then, and the window keeps its frame.
                m_pixelsCurrent = false;
                std::vector<uint8_t>& back = m_pixels[1 - m_front];
                // Four bytes a pixel, multiplied as size_t: 1920 x 1080 takes 8294400 bytes.
                back.resize(static_cast<size_t>(m_width) * m_height * 4);
                if (m_buffer->GdiCurrent && m_buffer->GdiWrites == writes && m_buffer->GdiImage != nullptr) {
                    auto* image = static_cast<cairo_surface_t*>(m_buffer->GdiImage);
                    std::memcpy(back.data(), cairo_image_surface_get_data(image), back.size());
                } else {
                    const HRESULT read = ReadPixels(*m_buffer, back.data(), static_cast<UINT>(back.size()));
                    if (FAILED(read))
                        return read;
                }
                m_front = 1 - m_front;
                m_frontWidth = m_width;
                m_frontHeight = m_height;
                m_pixelsWrites = writes;
                m_pixelsCurrent = true;
            }
        }
        if (syncInterval > 0) {
            // No display to wait on: frames are paced at 60 Hz.
            const auto period = std::chrono::microseconds(16667) * std::min<UINT>(syncInterval, 4);
            // Interval 1 waits until 16.667 ms after the last present, 2 until 33.334 ms, and 4 or
            // more until 66.668 ms. A caller that comes later than that passes straight through.
            // The buffer's lock is already released, so the wait does not hold up drawing on other
            // threads.
            std::this_thread::sleep_until(m_lastPresent + period);
        }
        // The window keeps the frame and shows it again when it is painted over.
        if (!ZRUser_PresentLentFrame(m_window, this, m_pixels[m_front].data(), static_cast<int>(m_frontWidth),
                                     static_cast<int>(m_frontHeight))) {
            // The window did not take the new frame, so the one it may still hold from this chain
            // is withdrawn too.
            ZRUser_PresentFrame(m_window, this, nullptr, 0, 0);
            return DXGI_ERROR_INVALID_CALL;
        }
        m_lastPresent = std::chrono::steady_clock::now();
        return S_OK;
    }
    HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override {
        if (surface == nullptr)
            return E_INVALIDARG;
        *surface = nullptr;
        if (index != 0)
            return DXGI_ERROR_INVALID_CALL;
        return m_buffer->QueryInterface(riid, surface);
    }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
        if (count > 16)
            return E_INVALIDARG;
        {
            // The lock ends with this block, because MakeBuffer may release the texture that
            // contains the mutex.
            std::lock_guard lock(m_buffer->GdiMutex);
            if (m_buffer->GdiDc != nullptr)
                return DXGI_ERROR_INVALID_CALL;
        }
        DXGI_SWAP_CHAIN_DESC1 previous = m_desc;
        if (count != 0)
            m_desc.BufferCount = count;
        if (format != DXGI_FORMAT_UNKNOWN)
            m_desc.Format = format;
        m_desc.Width = width;
        m_desc.Height = height;
        m_desc.Flags = flags;
        const HRESULT result = MakeBuffer();
        // Puts the description back, so that it goes on matching the buffer still in use.
        if (FAILED(result))
            m_desc = previous;
        return result;
    }
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override {
        if (mode == nullptr)
            return E_INVALIDARG;
        RECT client{};
        RECT outer{};
        if (!GetClientRect(m_window, &client) || !GetWindowRect(m_window, &outer))
            return DXGI_ERROR_INVALID_CALL;
        if (mode->Width == 0 || mode->Height == 0 ||
            (client.right == static_cast<LONG>(mode->Width) && client.bottom == static_cast<LONG>(mode->Height)))
            return S_OK;
        // Adds what the window's frame takes, the outer size less the client size. With a client
        // area of 800 x 600 in a window of 816 x 639, a mode of 1024 x 768 gives 1040 x 807.
        const int width = static_cast<int>(mode->Width) + (outer.right - outer.left) - client.right;
        const int height = static_cast<int>(mode->Height) + (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = m_desc;
        return S_OK;
    }
    HRESULT GetHwnd(HWND* window) override {
        if (window == nullptr)
            return E_INVALIDARG;
        *window = m_window;
        return S_OK;
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(IDXGISwapChain1), ZR_UUIDOF(IDXGIObject), ZR_UUIDOF(IUnknown)});
    }

    ID3D11Device* m_device;
    HWND m_window;
    DXGI_SWAP_CHAIN_DESC1 m_desc;
    Texture2D* m_buffer = nullptr;
    UINT m_width = 0;
    UINT m_height = 0;
    // Two copies of the buffer: the window shows m_pixels[m_front] until the next present.
    std::vector<uint8_t> m_pixels[2];
    int m_front = 0;
    // The size of the front copy, kept apart from m_width and m_height, which change as soon as a
    // resize has made a new buffer.
    UINT m_frontWidth = 0;
    UINT m_frontHeight = 0;
    bool m_pixelsCurrent = false; // m_pixels[m_front] hold the buffer as of m_pixelsWrites
    std::uint64_t m_pixelsWrites = 0;
    std::chrono::steady_clock::time_point m_lastPresent{};
};

} // namespace

HRESULT CreateSwapChain(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGISwapChain1** swapChain) {
    if (swapChain == nullptr)
        return E_INVALIDARG;
    *swapChain = nullptr;
    if (device == nullptr || desc == nullptr || !IsWindow(window))
        return DXGI_ERROR_INVALID_CALL;
    const bool flip =
        desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
    // The flip effects need at least two buffers. A GDI-compatible chain has to be BGRA with one
    // sample, the byte layout of the Cairo image that GDI draws into.
    if ((desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0 || desc->BufferCount == 0 ||
        desc->BufferCount > 16 || (flip && desc->BufferCount < 2) || desc->Stereo ||
        ((desc->Flags & DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE) != 0 &&
         (desc->Format != DXGI_FORMAT_B8G8R8A8_UNORM || desc->SampleDesc.Count != 1)))
        return DXGI_ERROR_INVALID_CALL;
    ID3D11Device* d3d = nullptr;
    if (FAILED(device->QueryInterface(ZR_UUIDOF(ID3D11Device), reinterpret_cast<void**>(&d3d))))
        return DXGI_ERROR_INVALID_CALL;
    auto* created = new SwapChain(d3d, window, *desc);
    d3d->Release();
    const HRESULT result = created->MakeBuffer();
    if (FAILED(result)) {
        // Drops the one reference there is, which runs the destructor; it allows for a buffer that
        // was not made.
        created->Release();
        return result;
    }
    *swapChain = created;
    return S_OK;
}

} // namespace ZrD3D
