/*
 * Creates and owns the Direct3D 11 textures that are drawn into, and the views through which a
 * pipeline writes to them. The texture target keeps its full description, so a resize changes just
 * the size and builds a new texture from the rest. GetDC lends its surface to GDI and holds one
 * atomic flag until ReleaseDC, which keeps a second borrower waiting in between. The view
 * constructors take the native texture out of a target or buffer, build the view, and drop
 * temporary references before a failed result can throw.
 */
#include "RenderTargetImpl.h"

#include "../Details/RenderTargets.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>

#include <Core/LogRecord.h>
#include <Platform/Logger.h>
#include <dx/Prismo.h>

#include <string>
#include <thread>

namespace Graphics::D3D11::impl {

namespace {

constexpr const char* NotGdiCompatible = "Cannot obtain HDC from texture render target as texture! To obtain HDC "
                                         "texture must be created with ResourceMiscFlag::GdiCompatible";
constexpr const char* GetDCTwice =
    "GetDC was already called on a different thread! Release must be called before obtaining another DC!";
constexpr const char* ReleaseWithoutDC = "ReleaseDC Error. DC is null. Probably due cross thread access!";

// The stack trace follows the message, so that a misuse of the DC can be traced to its caller.
void LogWithStack(std::int32_t level, const char* function, int line, const std::string& message) {
    Platform::Logger::Log(level, function, __FILE__, line, message.c_str());
    Platform::Logger::LogStackTrace();
}

// Returns a new reference that the caller must release; the texture stays owned by the target.
IDXGISurface1* SurfaceOf(ID3D11Texture2D* texture) {
    IDXGISurface1* surface = nullptr;
    Prismo::Check(texture->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)));
    return surface;
}

} // namespace

TextureRenderTargetImpl::TextureRenderTargetImpl(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                                                 PixelFormat format, std::uint32_t sampleCount, SampleQuality quality,
                                                 bool gdiCompatible)
    : m_device(device), m_gdiCompatible(gdiCompatible) {
    Core::CheckNotNull(device);
    m_desc.Width = width;
    m_desc.Height = height;
    m_desc.MipLevels = 1;
    m_desc.ArraySize = 1;
    // The cast relies on PixelFormat using the numbers of DXGI_FORMAT.
    m_desc.Format = static_cast<DXGI_FORMAT>(format);
    m_desc.SampleDesc = {sampleCount, GetSampleQuality(quality)};
    m_desc.Usage = D3D11_USAGE_DEFAULT;
    // A GDI-compatible target is bound as a render target only; an ordinary one can also be read
    // by shaders.
    m_desc.BindFlags = D3D11_BIND_RENDER_TARGET | (gdiCompatible ? 0u : UINT{D3D11_BIND_SHADER_RESOURCE});
    m_desc.CPUAccessFlags = 0;
    m_desc.MiscFlags = gdiCompatible ? UINT{D3D11_RESOURCE_MISC_GDI_COMPATIBLE} : 0u;
    Prismo::Check(m_device->CreateTexture2D(&m_desc, nullptr, &m_texture));
    // The device reference is taken last: the destructor does not run when a constructor throws,
    // so an earlier AddRef would never be undone.
    m_device->AddRef();
}

TextureRenderTargetImpl::~TextureRenderTargetImpl() {
    // The texture is null after a failed ResizeBuffers.
    if (m_texture != nullptr)
        m_texture->Release();
    m_device->Release();
}

void TextureRenderTargetImpl::CheckGdiCompatible(const char* function) const {
    if (!m_gdiCompatible)
        GraphicsHelpers::Fail(function, NotGdiCompatible);
}

// True means the caller now holds the target and must call ReleaseDC; false leaves it free for the
// next caller.
bool TextureRenderTargetImpl::GetDC(bool discard, HDC* dc) {
    CheckGdiCompatible("Graphics::D3D11::impl::TextureRenderTargetImpl::GetDC");
    // Spins, yielding the processor, until this call is the one that sets the flag. The flag stays
    // set after a successful return, so other callers wait here until ReleaseDC, not just until
    // GetDC ends.
    while (m_taken.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
    if (m_dc != nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::D3D11::impl::TextureRenderTargetImpl::GetDC", __LINE__,
                     GetDCTwice);
        m_taken.store(false, std::memory_order_release);
        return false;
    }
    IDXGISurface1* surface = nullptr;
    try {
        surface = SurfaceOf(m_texture);
    } catch (...) {
        // Without this store a failed query would leave the flag set, and later callers would spin
        // for good.
        m_taken.store(false, std::memory_order_release);
        throw;
    }
    HDC handed = nullptr;
    const HRESULT result = surface->GetDC(discard, &handed);
    // The surface is needed just for this call; ReleaseDC queries it anew.
    surface->Release();
    if (result == S_OK) {
        m_dc = handed;
        *dc = handed;
        return true;
    }
    LogWithStack(Platform::Logger::LevelError, "Graphics::D3D11::impl::TextureRenderTargetImpl::GetDC", __LINE__,
                 "HRESULT Error: " + GraphicsHelpers::FormatResult(result));
    // A success code other than S_OK, such as S_FALSE, is logged but still hands out the DC, and
    // the flag stays held.
    if (SUCCEEDED(result)) {
        m_dc = handed;
        *dc = handed;
        return true;
    }
    m_taken.store(false, std::memory_order_release);
    return false;
}

void TextureRenderTargetImpl::ReleaseDC(RECT* dirty) {
    CheckGdiCompatible("Graphics::D3D11::impl::TextureRenderTargetImpl::ReleaseDC");
    // Without an outstanding GetDC the flag is free: nothing to wait for.
    if (!m_taken.load(std::memory_order_acquire) || m_dc == nullptr) {
        LogWithStack(Platform::Logger::LevelError, "Graphics::D3D11::impl::TextureRenderTargetImpl::ReleaseDC",
                     __LINE__, ReleaseWithoutDC);
        return;
    }
    // The query gives another reference to the same texture's surface, dropped again as soon as
    // the DC is back.
    IDXGISurface1* surface = SurfaceOf(m_texture);
    surface->ReleaseDC(dirty);
    surface->Release();
    // The handle is cleared before the flag is released, so the next GetDC to take the flag sees
    // null.
    m_dc = nullptr;
    m_taken.store(false, std::memory_order_release);
}

// Format, sampling and flags come from the stored description. The old texture goes first, so the
// target has none if creation fails. Views made earlier keep the old texture alive and still point
// to it, so they must be made again.
void TextureRenderTargetImpl::ResizeBuffers(std::uint32_t width, std::uint32_t height) {
    if (m_texture != nullptr)
        m_texture->Release();
    m_texture = nullptr;
    m_desc.Width = width;
    m_desc.Height = height;
    Prismo::Check(m_device->CreateTexture2D(&m_desc, nullptr, &m_texture));
}

DepthStencilBufferImpl::DepthStencilBufferImpl(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t sampleCount, SampleQuality quality) {
    Core::CheckNotNull(device);
    // The typeless format lets the same memory be bound as depth-stencil and as shader resource,
    // with each view naming its own typed format.
    const D3D11_TEXTURE2D_DESC desc{width,
                                    height,
                                    1,
                                    1,
                                    DXGI_FORMAT_R24G8_TYPELESS,
                                    {sampleCount, GetSampleQuality(quality)},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE,
                                    0,
                                    0};
    Prismo::Check(device->CreateTexture2D(&desc, nullptr, &m_texture));
}

DepthStencilBufferImpl::~DepthStencilBufferImpl() {
    if (m_texture != nullptr)
        m_texture->Release();
}

// Brings both supported kinds of target to one owned texture reference, which the shared end of
// the constructor releases. The early returns leave m_view null.
RenderTargetViewImpl::RenderTargetViewImpl(ID3D11Device* device, IRenderTarget* target) {
    Core::CheckNotNull(device);
    Core::CheckNotNull(target);
    ID3D11Texture2D* texture = nullptr;
    if (target->GetType() == RenderTargetType::Dxgi) {
        IDXGISurface1* surface = Core::PtrCast<Details::impl::DxgiRenderTargetImpl>(target)->GetSurface();
        if (surface == nullptr)
            return;
        const HRESULT result = surface->QueryInterface(ZR_UUIDOF(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
        // Released before the check, since a throw would skip it.
        surface->Release();
        Prismo::Check(result);
    } else if (target->GetType() == RenderTargetType::Texture) {
        texture = Core::PtrCast<TextureRenderTargetImpl>(target)->GetTexture();
        // GetTexture only lends its pointer; this reference balances the Release that both
        // branches share.
        texture->AddRef();
    } else {
        return;
    }
    // With a null description the view takes the texture's own format. It keeps its own reference
    // to the texture, so the local one can go.
    const HRESULT result = device->CreateRenderTargetView(texture, nullptr, &m_view);
    texture->Release();
    Prismo::Check(result);
}

RenderTargetViewImpl::~RenderTargetViewImpl() {
    if (m_view != nullptr)
        m_view->Release();
}

DepthStencilViewImpl::DepthStencilViewImpl(ID3D11Device* device, IDepthStencilBuffer* buffer) {
    Core::CheckNotNull(device);
    ID3D11Texture2D* texture = Core::PtrCast<DepthStencilBufferImpl>(buffer)->GetTexture();
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The buffer's texture is typeless, so the view has to name the format itself.
    m_desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // The dimension must match the sample count: a count of 1 gives TEXTURE2D, a count of 4 gives
    // TEXTURE2DMS.
    m_desc.ViewDimension = desc.SampleDesc.Count <= 1 ? D3D11_DSV_DIMENSION_TEXTURE2D : D3D11_DSV_DIMENSION_TEXTURE2DMS;
    m_desc.Flags = 0;
    m_desc.MipSlice = 0;
    Prismo::Check(device->CreateDepthStencilView(texture, &m_desc, &m_view));
}

DepthStencilViewImpl::~DepthStencilViewImpl() {
    if (m_view != nullptr)
        m_view->Release();
}

} // namespace Graphics::D3D11::impl
