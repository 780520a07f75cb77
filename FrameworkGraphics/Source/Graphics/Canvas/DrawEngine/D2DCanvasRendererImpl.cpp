/*
 * Draws 2-D shapes, images and text through Direct2D on a DXGI surface, a texture or a GDI device
 * context, and hands out the brushes, pens, geometries and layouts used for it. The wrappers keep
 * their own description, such as a colour or a style, beside a native object that can be dropped
 * and built again from it. Publish enters new wrappers in m_resources, through which
 * SetRenderTarget releases the native objects, swaps the target and creates them anew. A frame
 * runs from BeginDraw to EndDraw; drawing, transform and clip calls are refused outside it.
 * Pointers to interfaces are cast to this renderer's own classes before use, so objects of another
 * canvas renderer do not fit here.
 */
#include "D2DCanvasRendererImpl.h"

#include "Graphics/D3D11/RenderTargetImpl.h"
#include "Graphics/Details/RenderTargets.h"

#include <Graphics/GraphicsHelpers.h>

#include <Core/Utf.h>

#include <Platform/Logger.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Graphics::impl {

namespace {

using GraphicsHelpers::Fail;
using GraphicsHelpers::ThrowIfFailed;

constexpr const char* Guarded = "Method call permited only between BeginDraw and EndDraw!";

// The # flag and the width of 10 give the prefix and eight digits, so D2DERR_RECREATE_TARGET reads
// "0X8899000C"; with the terminator that is 11 of the 16 characters.
std::string Code(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "%#010X", static_cast<unsigned>(result));
    return text;
}

// The default argument is evaluated at the call, so the log names the caller's file and line
// rather than this function's.
void LogError(const char* function, const std::string& message,
              std::source_location location = std::source_location::current()) {
    Platform::Logger::Log(Platform::Logger::LevelError, function, location.file_name(),
                          static_cast<std::int32_t>(location.line()), message.c_str());
}

D2D1_RECT_F Rect(const CanvasBox& box) { return {box.min.x, box.min.y, box.max.x, box.max.y}; }

// Direct2D wants a centre and two radii: the box (10, 20)-(50, 40) becomes the centre (30, 30)
// with radii 20 and 10.
D2D1_ELLIPSE Ellipse(const CanvasBox& box) {
    return {{box.min.x + (box.max.x - box.min.x) / 2, box.min.y + (box.max.y - box.min.y) / 2},
            (box.max.x - box.min.x) / 2,
            (box.max.y - box.min.y) / 2};
}

} // namespace

// The brush.

void D2DSolidBrush::Create() {
    SafeRelease(m_native);
    ID2D1RenderTarget* target = m_renderer->NativeTarget();
    // Without a target the brush stays empty but keeps its colour; Native tries again at the next
    // use.
    if (target == nullptr)
        return;
    const D2D1_COLOR_F color{m_color.r, m_color.g, m_color.b, m_color.a};
    const D2D1_BRUSH_PROPERTIES properties{1.0f, {1, 0, 0, 1, 0, 0}};
    target->CreateSolidColorBrush(&color, &properties, &m_native);
}

// A built brush is recoloured in place; otherwise the stored colour waits for the next Create.
void D2DSolidBrush::SetColor(const Geometry::Color4<float>& color) {
    m_color = color;
    if (m_native != nullptr) {
        const D2D1_COLOR_F native{color.r, color.g, color.b, color.a};
        m_native->SetColor(&native);
    }
}

ID2D1SolidColorBrush* D2DSolidBrush::Native() {
    if (m_native == nullptr)
        Create();
    return m_native;
}

// The pen.

void D2DPen::Create() {
    SafeRelease(m_native);
    // The stroke style comes from the factory, not from the render target, so a pen can be built
    // before a target is set. No dash array is passed: the dashes come from dashStyle alone. The
    // pen's width is not part of the style; Stroke passes it with each draw call.
    const D2D1_STROKE_STYLE_PROPERTIES properties{static_cast<D2D1_CAP_STYLE>(m_style.startCap),
                                                  static_cast<D2D1_CAP_STYLE>(m_style.endCap),
                                                  static_cast<D2D1_CAP_STYLE>(m_style.dashCap),
                                                  static_cast<D2D1_LINE_JOIN>(m_style.lineJoin),
                                                  m_style.miterLimit,
                                                  static_cast<D2D1_DASH_STYLE>(m_style.dashStyle),
                                                  m_style.dashOffset};
    m_renderer->Factory()->CreateStrokeStyle(&properties, nullptr, 0, &m_native);
}

void D2DPen::SetBrush(ISolidBrush* brush) {
    // The result of the cast is dropped; it is there to check the type now, since BrushOf casts
    // the stored brush to the same class when the pen draws. A null brush is accepted and makes
    // Stroke use the default brush.
    if (brush != nullptr)
        Core::PtrCast<D2DSolidBrush>(brush);
    m_brush = Core::Ptr<ISolidBrush>(brush);
}

ID2D1StrokeStyle* D2DPen::Native() {
    if (m_native == nullptr)
        Create();
    return m_native;
}

// The matrix.

void D2DMatrix::Before(const Matrix3x2& t) {
    // Puts t in front of the current matrix, so points go through t first and through the older
    // transform after it. With a translation by 10 already in place, a scale by 2 gives m11 = 2
    // and dx = 10: x = 1 lands on 12, not on 22.
    const Matrix3x2& m = m_matrix;
    // m refers to m_matrix itself. The braces build a complete new matrix before the assignment;
    // setting the members one after another would read values already overwritten.
    m_matrix = {t.m11 * m.m11 + t.m12 * m.m21, t.m11 * m.m12 + t.m12 * m.m22,      t.m21 * m.m11 + t.m22 * m.m21,
                t.m21 * m.m12 + t.m22 * m.m22, t.dx * m.m11 + t.dy * m.m21 + m.dx, t.dx * m.m12 + t.dy * m.m22 + m.dy};
}

void D2DMatrix::Rotate(float degrees) {
    D2D1_MATRIX_3X2_F r;
    // The angle is in degrees about the origin. For 90 the rows are (0, 1), (-1, 0) and (0, 0),
    // which takes (1, 0) to (0, 1), clockwise on a canvas whose y axis points down.
    D2D1MakeRotateMatrix(degrees, {0, 0}, &r);
    Before({r._11, r._12, r._21, r._22, r._31, r._32});
}

// Three rows of two values, the translation last; FromTensor reads the same order, so a matrix
// survives the round trip.
Tensor D2DMatrix::ToTensor() {
    return Tensor({3, 2}, {m_matrix.m11, m_matrix.m12, m_matrix.m21, m_matrix.m22, m_matrix.dx, m_matrix.dy});
}

void D2DMatrix::FromTensor(const Tensor& tensor) {
    // The shape is checked before the data is touched, because the six reads below rely on it and
    // have no bound of their own. A (2, 3) tensor is refused although it also holds six values.
    if (tensor.shape.size() != 2 || tensor.shape[0] != 3 || tensor.shape[1] != 2)
        Fail("Graphics::impl::D2DMatrix::FromTensor",
             "Filling a D2DMatrix using Tensor requires a Shape of form (3, 2).");
    const float* v = tensor.data.get();
    m_matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The image.

void D2DImg::SetImage(Pixmill::ITiffImage* image) {
    // The new image is wrapped in a local first: if that throws, the old image and its bitmap are
    // still in place. The bitmap is released only after the swap, and Native builds the next one
    // on demand.
    Pixmill::ImageBase made;
    made.SetImage(Core::Ptr<Pixmill::ITiffImage>(image));
    m_image = std::move(made);
    SafeRelease(m_native);
}

int D2DImg::GetWidth() { return m_image.IsEmpty() ? 0 : m_image.GetImage()->GetWidth(); }
int D2DImg::GetHeight() { return m_image.IsEmpty() ? 0 : m_image.GetImage()->GetHeight(); }

void D2DImg::Create() {
    SafeRelease(m_native);
    // An empty image or a missing target is no error: the bitmap stays null and DrawImage draws
    // nothing.
    if (m_image.IsEmpty() || m_renderer->NativeTarget() == nullptr)
        return;
    Pixmill::ITiffImage* image = m_image.GetImage().GetRaw();
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
    const std::int32_t samples = image->GetSamplesPerPixel(), bits = image->GetBitsPerSample();
    // Only 8-bit grey, RGB and RGBA pixels are read; they reach the bitmap as RGBA rows.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || bits != 8 ||
        (samples != 1 && samples != 3 && samples != 4))
        Fail("Graphics::impl::D2DImg::Create", "D2D CreateBitmap error");
    // The limits above keep this buffer to 16384 x 16384 x 4 bytes, which is 1 GiB, and the
    // product is formed in 64 bits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(std::uint64_t(width) * std::uint64_t(height) * 4));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image->GetData(0, y);
        if (row == nullptr)
            Fail("Graphics::impl::D2DImg::Create", "D2D CreateBitmap error");
        std::uint8_t* out = rgba.data() + std::uint64_t(y) * std::uint64_t(width) * 4;
        if (samples == 4) {
            std::copy(row, row + std::uint64_t(width) * 4, out);
            continue;
        }
        // Grey is repeated in the three colour channels and alpha is filled in: a grey sample 77
        // becomes 77, 77, 77, 255, an RGB pixel 10, 20, 30 becomes 10, 20, 30, 255.
        for (std::int32_t x = 0; x < width; ++x, out += 4, row += samples) {
            out[0] = row[0];
            out[1] = samples == 3 ? row[1] : row[0];
            out[2] = samples == 3 ? row[2] : row[0];
            out[3] = 255;
        }
    }
    // The alpha mode makes Direct2D ignore the fourth byte, so the alpha copied from RGBA images
    // does not make them translucent. At 96 dpi one bitmap pixel is one device-independent unit.
    const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_ALPHA_MODE_IGNORE}, 96.0f, 96.0f};
    const HRESULT result =
        m_renderer->NativeTarget()->CreateBitmap({static_cast<UINT32>(width), static_cast<UINT32>(height)}, rgba.data(),
                                                 static_cast<UINT32>(width) * 4, &properties, &m_native);
    if (FAILED(result))
        Fail("Graphics::impl::D2DImg::Create", "D2D CreateBitmap error");
}

ID2D1Bitmap* D2DImg::Native() {
    if (m_native == nullptr)
        Create();
    return m_native;
}

// The renderer.

D2DCanvasRendererImpl::D2DCanvasRendererImpl(bool debug) {
    // The single-threaded factory does no locking of its own, so calls on this renderer and on the
    // objects made from its factory must not overlap between threads.
    const D2D1_FACTORY_OPTIONS options{debug ? D2D1_DEBUG_LEVEL_INFORMATION : D2D1_DEBUG_LEVEL_NONE};
    ThrowIfFailed(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, ZR_UUIDOF(ID2D1Factory), &options,
                                    reinterpret_cast<void**>(&m_factory)));
    ThrowIfFailed(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, ZR_UUIDOF(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(&m_writeFactory)));
}

D2DCanvasRendererImpl::~D2DCanvasRendererImpl() {
    SafeRelease(m_nativeTarget);
    SafeRelease(m_factory);
    m_defaultBrush.Reset();
    m_renderTarget.Reset();
    SafeRelease(m_writeFactory);
}

void D2DCanvasRendererImpl::Walk(const std::function<void(ICanvasResource*)>& visit) {
    // Groups after their members, so that they gather the members' new geometries.
    std::vector<ICanvasResource*> groups;
    // The visits run over copies of the pointers, so one that enters or removes a resource does
    // not disturb the iteration over m_resources. A resource must not be destroyed by a visit,
    // since its copied pointer would still be followed.
    std::vector<ICanvasResource*> all;
    all.reserve(m_resources.size());
    for (auto& [id, resource] : m_resources)
        all.push_back(resource);
    for (ICanvasResource* resource : all) {
        Core::IObject* object = resource;
        auto* live = dynamic_cast<ICanvasResource*>(object);
        if (live == nullptr)
            Core::detail::ThrowReclaimed(resource);
        if (dynamic_cast<IGeometryGroup*>(live) != nullptr)
            groups.push_back(live);
        else
            visit(live);
    }
    for (ICanvasResource* group : groups)
        visit(group);
}

void D2DCanvasRendererImpl::ReleaseNativeResources() {
    // The wrappers stay in m_resources and lose only their native objects, which lets
    // CreateNativeResources fill the same wrappers again for the next target.
    Walk([](ICanvasResource* resource) { resource->ReleaseNativeResource(); });
    m_renderTarget.Reset();
    SafeRelease(m_nativeTarget);
}

void D2DCanvasRendererImpl::CreateNativeResources() {
    if (!m_renderTarget)
        Fail("Graphics::impl::D2DCanvasRendererImpl::CreateNativeResources",
             "Render target must be set before resources are recreated!");
    Walk([](ICanvasResource* resource) { resource->Create(); });
}

// Only takes the entry out; nothing is released. The registry holds plain pointers without a
// reference, so a resource has to leave it before it is destroyed, or the next Walk would follow a
// dangling pointer.
void D2DCanvasRendererImpl::RemoveResource(ICanvasResource* resource) {
    if (resource != nullptr)
        m_resources.erase(resource->GetId());
}

void D2DCanvasRendererImpl::SetRenderTarget(IRenderTarget* target) {
    if (m_drawing)
        Fail("Graphics::impl::D2DCanvasRendererImpl::SetRenderTarget",
             "It's not possible to change the render target between BeginDraw and EndDraw blocks!");
    // Bitmaps and brushes belong to the native target that made them and cannot be used with
    // another, so they go before the switch and are created after BuildNativeTarget. With a null
    // target everything stays released until a target is set.
    ReleaseNativeResources();
    m_renderTarget = Core::Ptr<IRenderTarget>(target);
    BuildNativeTarget();
    if (m_renderTarget)
        CreateNativeResources();
}

void D2DCanvasRendererImpl::BuildNativeTarget() {
    const D2D1_RENDER_TARGET_PROPERTIES properties{D2D1_RENDER_TARGET_TYPE_HARDWARE,
                                                   {DXGI_FORMAT_UNKNOWN, static_cast<D2D1_ALPHA_MODE>(m_alphaMode)},
                                                   0.0f,
                                                   0.0f,
                                                   0,
                                                   0xA000};
    SafeRelease(m_nativeTarget);
    if (!m_renderTarget)
        return;
    // A type that matches no case leaves m_nativeTarget null, and BeginDraw then returns false.
    switch (m_renderTarget->GetType()) {
    case RenderTargetType::Dxgi: {
        auto dxgi = m_renderTarget.Cast<Details::impl::DxgiRenderTargetImpl>();
        IDXGISurface1* surface = dxgi->GetSurface();
        const HRESULT result = m_factory->CreateDxgiSurfaceRenderTarget(surface, &properties, &m_nativeTarget);
        // The reference from GetSurface is given back before the result is checked, so a failure
        // does not leak the surface; a target that was created holds its own reference.
        SafeRelease(surface);
        ThrowIfFailed(result);
        break;
    }
    case RenderTargetType::Software:
    case RenderTargetType::GdiPlus: {
        ID2D1DCRenderTarget* dc = nullptr;
        // This target has no device context yet; BeginDraw binds one for each frame.
        ThrowIfFailed(m_factory->CreateDCRenderTarget(&properties, &dc));
        m_nativeTarget = dc;
        break;
    }
    case RenderTargetType::Texture: {
        auto texture = m_renderTarget.Cast<D3D11::impl::TextureRenderTargetImpl>();
        IDXGISurface1* surface = nullptr;
        ThrowIfFailed(
            texture->GetTexture()->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&surface)));
        const HRESULT result = m_factory->CreateDxgiSurfaceRenderTarget(surface, &properties, &m_nativeTarget);
        SafeRelease(surface);
        ThrowIfFailed(result);
        break;
    }
    }
    if (m_nativeTarget != nullptr) {
        // A new native target starts with Direct2D's own settings, so aliased drawing and the
        // stored dpi are applied after each rebuild.
        m_nativeTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        m_nativeTarget->SetDpi(m_dpi.x, m_dpi.y);
    }
}

bool D2DCanvasRendererImpl::BeginDraw() {
    if (m_drawing)
        Fail("Graphics::impl::D2DCanvasRendererImpl::BeginDraw", "BeginDraw was already called!");
    if (!m_renderTarget)
        Fail("Graphics::impl::D2DCanvasRendererImpl::BeginDraw",
             "Render target must be set before any draw operation!");
    // Returns false without opening a frame, so the drawing calls that follow are still refused by
    // Guard.
    if (m_nativeTarget == nullptr)
        return false;
    const RenderTargetType type = m_renderTarget->GetType();
    if (type == RenderTargetType::Software || type == RenderTargetType::GdiPlus) {
        ID2D1DCRenderTarget* dcTarget = nullptr;
        ThrowIfFailed(
            m_nativeTarget->QueryInterface(ZR_UUIDOF(ID2D1DCRenderTarget), reinterpret_cast<void**>(&dcTarget)));
        // The context is borrowed for one frame and has to be bound before the native BeginDraw.
        // When binding fails it is given back here, because m_boundDc is not yet set and EndDraw
        // would not do it.
        HDC dc = nullptr;
        if (!m_renderTarget->GetDC(false, &dc) || dc == nullptr) {
            dcTarget->Release();
            Fail("Graphics::impl::D2DCanvasRendererImpl::BeginDraw", "Failed to obtain HDC from the render target!");
        }
        const HRESULT bound = dcTarget->BindDC(dc, nullptr);
        dcTarget->Release();
        if (FAILED(bound)) {
            m_renderTarget->ReleaseDC(nullptr);
            ThrowIfFailed(bound);
        }
        m_boundDc = true;
    }
    m_nativeTarget->BeginDraw();
    m_drawing = true;
    return true;
}

bool D2DCanvasRendererImpl::EndDraw() {
    if (m_nativeTarget == nullptr)
        return false;
    // Direct2D's drawing calls return nothing; their errors surface in Flush and EndDraw. They are
    // logged rather than thrown so that the clean-up below still runs, and an error other than a
    // lost target still returns true.
    const HRESULT flushed = m_nativeTarget->Flush(nullptr, nullptr);
    if (FAILED(flushed))
        LogError("Graphics::impl::D2DCanvasRendererImpl::EndDraw", "D2D Flush Error! Code: " + Code(flushed));
    const HRESULT ended = m_nativeTarget->EndDraw(nullptr, nullptr);
    if (FAILED(ended))
        LogError("Graphics::impl::D2DCanvasRendererImpl::EndDraw", "D2D EndDraw Error! Code: " + Code(ended));
    // Has to come before the rebuild below, since SetRenderTarget refuses to run while m_drawing
    // is set.
    m_drawing = false;
    if (m_boundDc) {
        ID2D1DCRenderTarget* dcTarget = nullptr;
        if (SUCCEEDED(
                m_nativeTarget->QueryInterface(ZR_UUIDOF(ID2D1DCRenderTarget), reinterpret_cast<void**>(&dcTarget)))) {
            dcTarget->BindDC(nullptr, nullptr);
            dcTarget->Release();
        }
        m_renderTarget->ReleaseDC(nullptr);
        m_boundDc = false;
    }
    // A lost target never draws again: it and every native resource are built anew, and
    // the frame is reported as not drawn.
    if (ended == D2DERR_RECREATE_TARGET || flushed == D2DERR_RECREATE_TARGET) {
        // Keeps the target alive: SetRenderTarget resets m_renderTarget on its way, before it
        // wraps the raw pointer again.
        Core::Ptr<IRenderTarget> target = m_renderTarget;
        SetRenderTarget(target.GetRaw());
        return false;
    }
    return true;
}

// BeginDraw sets m_drawing only once it has a native target, so the methods behind this check use
// m_nativeTarget without testing it. That holds as long as ReleaseNativeResources is not called in
// the middle of a frame.
void D2DCanvasRendererImpl::Guard(const char* function, std::source_location location) {
    if (!m_drawing)
        Fail(function, Guarded, location);
}

ID2D1SolidColorBrush* D2DCanvasRendererImpl::BrushOf(ISolidBrush* brush) {
    return Core::PtrCast<D2DSolidBrush>(brush)->Native();
}

void D2DCanvasRendererImpl::Clear() {
    Guard("Graphics::impl::D2DCanvasRendererImpl::Clear");
    // A null colour clears to transparent black.
    m_nativeTarget->Clear(nullptr);
}

// Registers the object by its id and then passes the reference held by made to the caller, who
// must release it. The registry keeps only the plain pointer, which is why it does not prolong the
// object's life.
template <class T, class I>
bool D2DCanvasRendererImpl::Publish(Core::Ptr<T> made, I** out) {
    ICanvasResource* resource = made.GetRaw();
    m_resources.try_emplace(resource->GetId(), resource);
    *out = made.Detach();
    return true;
}

bool D2DCanvasRendererImpl::CreateSolidBrush(float r, float g, float b, float a, ISolidBrush** brush) {
    if (brush == nullptr)
        return false;
    // Create is not called here: the native brush can wait for the first Native call, as can those
    // of pens and images.
    return Publish(Core::MakeObject<D2DSolidBrush>(*this, Geometry::Color4<float>{r, g, b, a}), brush);
}

bool D2DCanvasRendererImpl::CreatePen(IPen** pen) {
    if (pen == nullptr)
        return false;
    return Publish(Core::MakeObject<D2DPen>(*this), pen);
}

bool D2DCanvasRendererImpl::CreateImage(IImage** image) {
    if (image == nullptr)
        return false;
    return Publish(Core::MakeObject<D2DImg>(*this), image);
}

bool D2DCanvasRendererImpl::CreateFont(const std::string& family, float size, IFont** font) {
    if (font == nullptr)
        return false;
    // DirectWrite takes family names in UTF-16.
    std::u16string wide = Core::Utf::ToUtf16(family);
    return Publish(Core::MakeObject<D2DFont>(*this, std::move(wide), size), font);
}

bool D2DCanvasRendererImpl::CreateTextLayout(const TextLayoutDescription& description, IFont* font,
                                             ITextLayout** layout) {
    if (layout == nullptr)
        return false;
    // Checks the font's class before anything is made; the result itself is not needed.
    Core::PtrCast<D2DFont>(font);
    auto made = Core::MakeObject<D2DTextLayout>(*this, font);
    made->Describe(description);
    // Built before it is published: if Create throws, Publish is not reached and the caller's
    // pointer is left as it was.
    made->Create();
    return Publish(std::move(made), layout);
}

bool D2DCanvasRendererImpl::CreateTextLayout(const std::string& text, IFont* font, ITextLayout** layout) {
    if (layout == nullptr)
        return false;
    Core::PtrCast<D2DFont>(font);
    auto made = Core::MakeObject<D2DTextLayout>(*this, font);
    // The text goes in before the first Create, so that the layout is made once.
    TextLayoutDescription description;
    description.text = Core::Utf::ToUtf16(text);
    made->Describe(description);
    made->Create();
    return Publish(std::move(made), layout);
}

bool D2DCanvasRendererImpl::CreateRectangleGeometry(IRectangleGeometry** geometry) {
    if (geometry == nullptr)
        return false;
    auto made = Core::MakeObject<D2DRectangleGeometry>(*this);
    made->Create();
    return Publish(std::move(made), geometry);
}

bool D2DCanvasRendererImpl::CreateRoundedRectangleGeometry(IRoundedRectangleGeometry** geometry) {
    if (geometry == nullptr)
        return false;
    auto made = Core::MakeObject<D2DRoundedRectangleGeometry>(*this);
    made->Create();
    return Publish(std::move(made), geometry);
}

bool D2DCanvasRendererImpl::CreateEllipseGeometry(IEllipseGeometry** geometry) {
    if (geometry == nullptr)
        return false;
    auto made = Core::MakeObject<D2DEllipseGeometry>(*this);
    made->Create();
    return Publish(std::move(made), geometry);
}

bool D2DCanvasRendererImpl::CreatePathGeometry(IPathGeometry** geometry) {
    if (geometry == nullptr)
        return false;
    auto made = Core::MakeObject<D2DPathGeometry>(*this);
    made->Create();
    return Publish(std::move(made), geometry);
}

bool D2DCanvasRendererImpl::CreateGeometryGroup(IGeometryGroup** group) {
    if (group == nullptr)
        return false;
    // Published without a Create call, unlike the other geometries.
    return Publish(Core::MakeObject<D2DGeometryGroup>(*this), group);
}

void D2DCanvasRendererImpl::FillRectangle(ISolidBrush* brush, const CanvasBox& box) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::FillRectangle");
    ID2D1SolidColorBrush* native = BrushOf(brush);
    const D2D1_RECT_F rect = Rect(box);
    m_nativeTarget->FillRectangle(&rect, native);
}

void D2DCanvasRendererImpl::FillEllipse(ISolidBrush* brush, const CanvasBox& box) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::FillEllipse");
    ID2D1SolidColorBrush* native = BrushOf(brush);
    const D2D1_ELLIPSE ellipse = Ellipse(box);
    m_nativeTarget->FillEllipse(&ellipse, native);
}

// The common path of the pen-drawn shapes: it resolves brush, width and style, and the callback
// makes the one native call that differs. A pen without a brush draws with m_defaultBrush.
void D2DCanvasRendererImpl::Stroke(IPen* pen,
                                   const std::function<void(ID2D1SolidColorBrush*, float, ID2D1StrokeStyle*)>& draw) {
    D2DPen* made = Core::PtrCast<D2DPen>(pen);
    Core::Ptr<ISolidBrush> brush = made->GetBrush();
    ID2D1SolidColorBrush* native = BrushOf(brush ? brush.GetRaw() : m_defaultBrush.GetRaw());
    draw(native, made->GetWidth(), made->Native());
}

void D2DCanvasRendererImpl::DrawRectangle(IPen* pen, const CanvasBox& box) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawRectangle");
    const D2D1_RECT_F rect = Rect(box);
    Stroke(pen, [&](ID2D1SolidColorBrush* brush, float width, ID2D1StrokeStyle* style) {
        // The stroke is centred on the outline: a width of 4 on the box (10, 10)-(20, 20) paints
        // from 8 to 22 on both axes.
        m_nativeTarget->DrawRectangle(&rect, brush, width, style);
    });
}

void D2DCanvasRendererImpl::DrawEllipse(IPen* pen, const CanvasBox& box) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawEllipse");
    const D2D1_ELLIPSE ellipse = Ellipse(box);
    Stroke(pen, [&](ID2D1SolidColorBrush* brush, float width, ID2D1StrokeStyle* style) {
        m_nativeTarget->DrawEllipse(&ellipse, brush, width, style);
    });
}

void D2DCanvasRendererImpl::DrawLine(IPen* pen, const Geometry::Point2<float>& from,
                                     const Geometry::Point2<float>& to) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawLine");
    Stroke(pen, [&](ID2D1SolidColorBrush* brush, float width, ID2D1StrokeStyle* style) {
        m_nativeTarget->DrawLine({from.x, from.y}, {to.x, to.y}, brush, width, style);
    });
}

void D2DCanvasRendererImpl::FillGeometry(IGeometry* geometry, ISolidBrush* brush) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::FillGeometry");
    // The cast means that a geometry of whatever kind must derive from D2DPathGeometry. Geometry
    // and brush are both resolved before the null test, so a wrong argument shows up even when
    // there is nothing to fill.
    D2DPathGeometry* path = Core::PtrCast<D2DPathGeometry>(geometry);
    ID2D1SolidColorBrush* native = BrushOf(brush);
    if (path->NativeGeometry() != nullptr)
        m_nativeTarget->FillGeometry(path->NativeGeometry(), native, nullptr);
}

void D2DCanvasRendererImpl::DrawGeometry(IGeometry* geometry, ISolidBrush* brush, float strokeWidth) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawGeometry");
    D2DPathGeometry* path = Core::PtrCast<D2DPathGeometry>(geometry);
    ID2D1SolidColorBrush* native = BrushOf(brush);
    // The null stroke style draws a solid line; dashes and caps need the overload that takes a
    // pen.
    if (path->NativeGeometry() != nullptr)
        m_nativeTarget->DrawGeometry(path->NativeGeometry(), native, strokeWidth, nullptr);
}

void D2DCanvasRendererImpl::DrawGeometry(IGeometry* geometry, IPen* pen) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawGeometry");
    D2DPathGeometry* path = Core::PtrCast<D2DPathGeometry>(geometry);
    // Leaves before Stroke, so without a native geometry the pen is neither cast nor built.
    if (path->NativeGeometry() == nullptr)
        return;
    Stroke(pen, [&](ID2D1SolidColorBrush* brush, float width, ID2D1StrokeStyle* style) {
        m_nativeTarget->DrawGeometry(path->NativeGeometry(), brush, width, style);
    });
}

void D2DCanvasRendererImpl::DrawImage(IImage* image, const CanvasBox& destination) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawImage");
    ID2D1Bitmap* bitmap = Core::PtrCast<D2DImg>(image)->Native();
    if (bitmap == nullptr)
        return;
    const D2D1_RECT_F rect = Rect(destination);
    // The null source rectangle takes the whole bitmap, stretched to the destination without
    // smoothing: an image 2 pixels wide in a box 10 wide shows two bands of 5.
    m_nativeTarget->DrawBitmap(bitmap, &rect, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
}

// The matrix is plain numbers with no native object, so it is not entered in m_resources and a
// change of target does not affect it.
bool D2DCanvasRendererImpl::CreateMatrix(IMatrix** matrix) {
    if (matrix == nullptr)
        return false;
    *matrix = Core::MakeObject<D2DMatrix>().Detach();
    return true;
}

void D2DCanvasRendererImpl::SetTransform(IMatrix* matrix) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::SetTransform");
    // Starts as the identity, which is what a null matrix sets. The transform replaces the
    // previous one instead of multiplying it, and the values are copied: later changes to the
    // matrix object need another call.
    D2D1_MATRIX_3X2_F native{1, 0, 0, 1, 0, 0};
    if (matrix != nullptr) {
        const Matrix3x2 m = Core::PtrCast<D2DMatrix>(matrix)->GetMatrix();
        native = {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
    }
    m_nativeTarget->SetTransform(&native);
}

void D2DCanvasRendererImpl::PushClip(const CanvasBox& box) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::PushClip");
    const D2D1_RECT_F rect = Rect(box);
    // Direct2D maps the box with the transform in force now; a later SetTransform does not move
    // the clip. Each push needs its PopClip before EndDraw, which otherwise reports an error.
    m_nativeTarget->PushAxisAlignedClip(&rect, D2D1_ANTIALIAS_MODE_ALIASED);
}

void D2DCanvasRendererImpl::PopClip() {
    Guard("Graphics::impl::D2DCanvasRendererImpl::PopClip");
    m_nativeTarget->PopAxisAlignedClip();
}

// Allowed outside a frame and without a target; the stored value is applied when the next native
// target is built.
void D2DCanvasRendererImpl::SetDpi(Geometry::Point2<float> dpi) {
    m_dpi = dpi;
    if (m_nativeTarget != nullptr)
        m_nativeTarget->SetDpi(dpi.x, dpi.y);
}

Geometry::Point2<float> D2DCanvasRendererImpl::GetDpi() {
    if (m_nativeTarget == nullptr)
        return m_dpi;
    // The native value can differ from the stored one: for (0, 0) Direct2D picks its default dpi,
    // which is returned here, while without a target the result is (0, 0).
    Geometry::Point2<float> dpi;
    m_nativeTarget->GetDpi(&dpi.x, &dpi.y);
    return dpi;
}

void D2DCanvasRendererImpl::DrawTextLayout(ITextLayout* layout, const CanvasBox& box, ISolidBrush* brush) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawTextLayout");
    D2DTextLayout* text = Core::PtrCast<D2DTextLayout>(layout);
    // Checks the brush before the layout is resized, so that a wrong one leaves the layout as it
    // was.
    Core::PtrCast<D2DSolidBrush>(brush);
    // The box gives the layout its size and its corner gives the origin: (10, 20)-(110, 50) means
    // 100 x 30 drawn at (10, 20). The old size is not put back afterwards.
    text->SetMaxSize(box.max.x - box.min.x, box.max.y - box.min.y);
    DrawTextLayout(layout, box.min.x, box.min.y, brush);
}

void D2DCanvasRendererImpl::DrawTextLayout(ITextLayout* layout, float x, float y, ISolidBrush* brush) {
    Guard("Graphics::impl::D2DCanvasRendererImpl::DrawTextLayout");
    D2DTextLayout* text = Core::PtrCast<D2DTextLayout>(layout);
    D2DSolidBrush* solid = Core::PtrCast<D2DSolidBrush>(brush);
    // A layout is built for one font size. When the font's size has changed since, the layout is
    // rebuilt here, at its next drawing, instead of at the change.
    if (text->Font()->GetSize() != text->BuiltSize())
        text->Create();
    ID2D1SolidColorBrush* native = solid->Native();
    if (text->Native() == nullptr)
        return;
    // Text is clipped to the layout box in both cases; m_colorFonts only adds coloured glyphs.
    const auto options = static_cast<D2D1_DRAW_TEXT_OPTIONS>(m_colorFonts ? D2D1_DRAW_TEXT_OPTIONS_CLIP |
                                                                                D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT
                                                                          : D2D1_DRAW_TEXT_OPTIONS_CLIP);
    m_nativeTarget->DrawTextLayout({x, y}, text->Native(), native, options);
}

} // namespace Graphics::impl
