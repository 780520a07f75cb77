// The GDI+ canvas renderer: rectangles, ellipses, lines and images drawn through the GDI+
// layer into the render target's device context, or into an off-screen ARGB bitmap when the
// target gives none. Geometries, clipping and DPI changes are not offered.

#include "GdiPlusCanvasRendererImpl.h"

#include <Core/Utf.h>
#include <Platform/Logger.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Graphics::impl {

namespace {

void NotImplemented(const char* function) {
    Platform::Logger::Log(Platform::Logger::LevelDebug, function, __FILE__, __LINE__, "Method Not Implemented!");
}

std::uint32_t Channel(float value) { return static_cast<std::uint32_t>(std::fabs(value) * 255.0f) & 0xFF; }

} // namespace

ARGB ToArgb(float r, float g, float b, float a) {
    return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

Geometry::Color4<float> FromArgb(ARGB argb) {
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
            (argb >> 24) / 255.0f};
}

GdiImageImpl::GdiImageImpl(std::int32_t width, std::int32_t height) {
    GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &m_bitmap);
}

GdiImageImpl::~GdiImageImpl() {
    if (m_bitmap != nullptr)
        GdipDisposeImage(m_bitmap);
}

std::uint32_t GdiImageImpl::Width() const {
    UINT width = 0;
    if (m_bitmap != nullptr)
        GdipGetImageWidth(m_bitmap, &width);
    return width;
}

std::uint32_t GdiImageImpl::Height() const {
    UINT height = 0;
    if (m_bitmap != nullptr)
        GdipGetImageHeight(m_bitmap, &height);
    return height;
}

GdiSolidBrush::GdiSolidBrush(GdiPlusCanvasRendererImpl* renderer) : GdiResource(renderer) {
    GdipCreateSolidFill(0xFFFFFFFF, &m_native);
}

GdiSolidBrush::~GdiSolidBrush() {
    if (m_native != nullptr)
        GdipDeleteBrush(m_native);
}

void GdiSolidBrush::SetColor(float r, float g, float b, float a) {
    GdipSetSolidFillColor(m_native, ToArgb(r, g, b, a));
}

ARGB GdiSolidBrush::Argb() {
    ARGB color = 0;
    GdipGetSolidFillColor(m_native, &color);
    return color;
}

GdiPen::GdiPen(GdiPlusCanvasRendererImpl* renderer) : GdiResource(renderer) {
    GdipCreatePen1(0xFF000000, 1.0f, UnitWorld, &m_native);
}

GdiPen::~GdiPen() {
    if (m_native != nullptr)
        GdipDeletePen(m_native);
}

void GdiPen::SetBrush(ISolidBrush* brush) {
    auto* gdi = Core::PtrCast<GdiSolidBrush>(brush);
    m_brush = Core::Ptr<ISolidBrush>(brush);
    GdipSetPenColor(m_native, gdi->Argb());
}

void GdiPen::SetWidth(float width) {
    m_width = width;
    GdipSetPenWidth(m_native, width);
}

void GdiPen::SetStrokeStyle(const StrokeStyle& style) {
    m_style = style;
    NotImplemented("Graphics::impl::GdiPen::SetStrokeStyle");
}

void GdiPen::Prepare() {
    // The brush's colour may have changed since it was set.
    if (m_brush)
        GdipSetPenColor(m_native, Core::PtrCast<GdiSolidBrush>(m_brush)->Argb());
}

GdiFont::GdiFont(GdiPlusCanvasRendererImpl* renderer, std::u16string family, float size)
    : GdiResource(renderer), m_family(std::move(family)) {
    GdipCreateFontFromName(m_family.c_str(), size, &m_native);
}

GdiFont::~GdiFont() {
    if (m_native != nullptr)
        GdipDeleteFont(m_native);
}

void GdiFont::SetSize(float size) {
    GpFont* made = nullptr;
    if (GdipCreateFontFromName(m_family.c_str(), size, &made) != Ok)
        return; // the old font stays
    if (m_native != nullptr)
        GdipDeleteFont(m_native);
    m_native = made;
}

float GdiFont::GetSize() {
    REAL size = 0;
    if (m_native != nullptr)
        GdipGetFontSize(m_native, &size);
    return size;
}

GdiTextLayout::GdiTextLayout(GdiPlusCanvasRendererImpl* renderer, const TextLayoutDescription& description,
                             Core::Ptr<IFont> font, Core::Ptr<GdiImageImpl> backBuffer)
    : GdiResource(renderer), m_text(description.text), m_textAlignment(description.textAlignment),
      m_paragraphAlignment(description.paragraphAlignment), m_trimming(description.trimming),
      m_fontWeight(description.fontWeight), m_vertical(description.vertical), m_font(std::move(font)),
      m_backBuffer(std::move(backBuffer)) {
    GdipCreateStringFormat(0, 0, &m_format);
}

GdiTextLayout::~GdiTextLayout() {
    if (m_format != nullptr)
        GdipDeleteStringFormat(m_format);
}

CanvasBox GdiTextLayout::GetBounds() {
    if (m_bounds.max.x - m_bounds.min.x != 0 || m_bounds.max.y - m_bounds.min.y != 0)
        return m_bounds;
    if (!m_backBuffer || m_backBuffer->Bitmap() == nullptr)
        return m_bounds;
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(m_backBuffer->Bitmap(), &graphics) != Ok)
        return m_bounds;
    const bool square = m_maxWidth == m_maxHeight;
    const RectF layout{0, 0, square ? m_maxWidth : 0, square ? m_maxHeight : 0};
    RectF measured{};
    if (GdipMeasureString(graphics, m_text.c_str(), static_cast<INT>(m_text.size()), Font()->Native(), &layout, nullptr,
                          &measured) == Ok)
        m_bounds = {{measured.X, measured.Y}, {measured.Width, measured.Height}};
    GdipDeleteGraphics(graphics);
    return m_bounds;
}

void GdiTextLayout::SetText(const char16_t* text, std::size_t length) {
    std::u16string next = text == nullptr ? std::u16string() : std::u16string(text, length);
    if (next == m_text)
        return;
    m_text = std::move(next);
    m_bounds = {{0, 0}, {0, 0}};
}

void GdiTextLayout::SetText(const std::string& text) {
    const std::u16string converted = Core::Utf::ToUtf16(text);
    SetText(converted.data(), converted.size());
}

void GdiTextLayout::SetVertical(bool vertical) {
    m_vertical = vertical;
    GdipSetStringFormatFlags(m_format, vertical ? StringFormatFlagsDirectionVertical : 0);
}

void GdiTextLayout::SetTextAlignment(int alignment) {
    m_textAlignment = alignment;
    if (alignment == 0 || alignment == 3)
        GdipSetStringFormatAlign(m_format, StringAlignmentNear);
    else if (alignment == 1)
        GdipSetStringFormatAlign(m_format, StringAlignmentFar);
    else if (alignment == 2)
        GdipSetStringFormatAlign(m_format, StringAlignmentCenter);
}

void GdiTextLayout::SetParagraphAlignment(int alignment) {
    m_paragraphAlignment = alignment;
    if (alignment == 0)
        GdipSetStringFormatLineAlign(m_format, StringAlignmentNear);
    else if (alignment == 1)
        GdipSetStringFormatLineAlign(m_format, StringAlignmentFar);
    else if (alignment == 2)
        GdipSetStringFormatLineAlign(m_format, StringAlignmentCenter);
}

void GdiTextLayout::SetTrimming(int trimming) {
    m_trimming = trimming;
    GdipSetStringFormatTrimming(m_format, trimming);
}

void GdiImg::SetImage(Pixmill::ITiffImage* image) {
    if (image == nullptr)
        throw std::runtime_error("pImage = null");
    Pixmill::ImageBase wrapped;
    wrapped.SetImage(Core::Ptr<Pixmill::ITiffImage>(image));
    Pixmill::ITiffImage* tiff = wrapped.GetImage().GetRaw();
    const std::int32_t width = tiff->GetWidth(), height = tiff->GetHeight();
    const std::int32_t samples = tiff->GetSamplesPerPixel(), bits = tiff->GetBitsPerSample();
    // Only 8-bit pixels of 4 samples (red, green, blue, alpha) are read; sizes within the bitmap limits.
    if (bits != 8 || samples != 4 || width <= 0 || height <= 0 || width > 32768 || height > 32768)
        throw std::runtime_error("Graphics::impl::GdiImg::SetImage: only 8-bit RGBA images can be drawn");
    auto holder = Core::MakeObject<GdiImageImpl>(width, height);
    GpBitmap* bitmap = holder->Bitmap();
    if (bitmap != nullptr) {
        const GpRect all{0, 0, width, height};
        BitmapData data{};
        if (GdipBitmapLockBits(bitmap, &all, ImageLockModeWrite, PixelFormat32bppARGB, &data) == Ok) {
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* in = tiff->GetData(0, y);
                auto* out = static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::int64_t>(y) * data.Stride;
                if (in == nullptr)
                    continue;
                for (std::int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
            }
            GdipBitmapUnlockBits(bitmap, &data);
        }
    }
    m_image = holder;
    m_width = holder->Width();
    m_height = holder->Height();
}

GdiMatrix::GdiMatrix() { GdipCreateMatrix(&m_native); }

GdiMatrix::~GdiMatrix() {
    if (m_native != nullptr)
        GdipDeleteMatrix(m_native);
}

void GdiMatrix::SetIdentity() { GdipSetMatrixElements(m_native, 1, 0, 0, 1, 0, 0); }
void GdiMatrix::Translate(float x, float y) { GdipTranslateMatrix(m_native, x, y, MatrixOrderPrepend); }
void GdiMatrix::Rotate(float degrees) { GdipRotateMatrix(m_native, degrees, MatrixOrderPrepend); }
void GdiMatrix::Scale(float sx, float sy) { GdipScaleMatrix(m_native, sx, sy, MatrixOrderPrepend); }

Tensor GdiMatrix::ToTensor() {
    const Matrix3x2 m = GetMatrix();
    return Tensor({3, 2}, {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy});
}

void GdiMatrix::FromTensor(const Tensor& tensor) {
    if (tensor.shape.size() != 2 || tensor.shape[0] != 3 || tensor.shape[1] != 2)
        throw std::runtime_error("Filling a D2DMatrix using Tensor requires a Shape of form (3, 2).");
    const float* v = tensor.data.get();
    GdipSetMatrixElements(m_native, v[0], v[1], v[2], v[3], v[4], v[5]);
}

Matrix3x2 GdiMatrix::GetMatrix() {
    REAL e[6] = {1, 0, 0, 1, 0, 0};
    GdipGetMatrixElements(m_native, e);
    return {e[0], e[1], e[2], e[3], e[4], e[5]};
}

void GdiMatrix::SetMatrix(const Matrix3x2& m) {
    GdipSetMatrixElements(m_native, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
}

GdiPlusCanvasRendererImpl::GdiPlusCanvasRendererImpl() {
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    GdiplusStartup(&m_token, &input, nullptr);
    auto brush = Core::MakeObject<GdiSolidBrush>(nullptr);
    brush->SetColor(1, 1, 1, 1);
    m_defaultBrush = brush;
}

GdiPlusCanvasRendererImpl::~GdiPlusCanvasRendererImpl() {
    ReleaseNativeResources();
    DropGraphics();
    m_defaultBrush.Reset();
    m_renderTarget.Reset();
    m_backBuffer.Reset();
    m_resources.clear();
    if (m_token != 0)
        GdiplusShutdown(m_token);
}

void GdiPlusCanvasRendererImpl::DropGraphics() {
    if (m_graphics != nullptr)
        GdipDeleteGraphics(m_graphics);
    m_graphics = nullptr;
}

void GdiPlusCanvasRendererImpl::SetRenderTarget(IRenderTarget* target) {
    m_renderTarget = Core::Ptr<IRenderTarget>(target);
}

bool GdiPlusCanvasRendererImpl::BeginDraw() {
    const std::uint32_t width = m_renderTarget ? m_renderTarget->GetWidth() : 0;
    const std::uint32_t height = m_renderTarget ? m_renderTarget->GetHeight() : 0;
    if (!m_backBuffer || m_backBuffer->Width() != width || m_backBuffer->Height() != height)
        m_backBuffer =
            Core::MakeObject<GdiImageImpl>(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    for (auto& [id, resource] : m_resources)
        if (auto* layout = dynamic_cast<GdiTextLayout*>(resource))
            layout->SetBackBuffer(m_backBuffer);
    DropGraphics();
    HDC dc = nullptr;
    m_handedDc = false;
    if (m_renderTarget && m_renderTarget->GetDC(false, &dc) && dc != nullptr) {
        m_handedDc = true;
        GdipCreateFromHDC(dc, &m_graphics);
    } else if (m_backBuffer->Bitmap() != nullptr) {
        GdipGetImageGraphicsContext(m_backBuffer->Bitmap(), &m_graphics);
    }
    return true;
}

bool GdiPlusCanvasRendererImpl::EndDraw() {
    if (m_renderTarget && m_handedDc)
        m_renderTarget->ReleaseDC(nullptr);
    m_handedDc = false;
    return true;
}

void GdiPlusCanvasRendererImpl::Clear() {
    if (!m_backBuffer || m_backBuffer->Bitmap() == nullptr)
        return;
    const GpRect all{0, 0, static_cast<INT>(m_backBuffer->Width()), static_cast<INT>(m_backBuffer->Height())};
    BitmapData data{};
    if (GdipBitmapLockBits(m_backBuffer->Bitmap(), &all, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok)
        return;
    for (UINT y = 0; y < data.Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::int64_t>(y) * data.Stride;
        std::fill(row, row + static_cast<std::size_t>(data.Width) * 4, std::uint8_t{0});
    }
    GdipBitmapUnlockBits(m_backBuffer->Bitmap(), &data);
}

void GdiPlusCanvasRendererImpl::ReleaseNativeResources() {
    for (auto& [id, resource] : m_resources)
        resource->ReleaseNativeResource();
}

void GdiPlusCanvasRendererImpl::CreateNativeResources() {
    for (auto& [id, resource] : m_resources)
        resource->Create();
}

void GdiPlusCanvasRendererImpl::RemoveResource(ICanvasResource* resource) {
    if (resource != nullptr)
        m_resources.erase(resource->GetId());
}

template <class T, class I>
bool GdiPlusCanvasRendererImpl::Publish(Core::Ptr<T> made, I** out) {
    if (out == nullptr)
        return false;
    m_resources[made->GetId()] = made.GetRaw();
    *out = made.Detach();
    return true;
}

bool GdiPlusCanvasRendererImpl::MakeLayout(const TextLayoutDescription& description, IFont* font,
                                           ITextLayout** layout) {
    if (layout == nullptr)
        return false;
    Core::PtrCast<GdiFont>(font);
    return Publish(Core::MakeObject<GdiTextLayout>(this, description, Core::Ptr<IFont>(font), m_backBuffer), layout);
}

bool GdiPlusCanvasRendererImpl::CreateTextLayout(const TextLayoutDescription& description, IFont* font,
                                                 ITextLayout** layout) {
    return MakeLayout(description, font, layout);
}

bool GdiPlusCanvasRendererImpl::CreateTextLayout(const std::string& text, IFont* font, ITextLayout** layout) {
    TextLayoutDescription description;
    description.text = Core::Utf::ToUtf16(text);
    return MakeLayout(description, font, layout);
}

bool GdiPlusCanvasRendererImpl::CreateFont(const std::string& family, float size, IFont** font) {
    if (font == nullptr)
        return false;
    return Publish(Core::MakeObject<GdiFont>(this, Core::Utf::ToUtf16(family), size), font);
}

bool GdiPlusCanvasRendererImpl::CreateSolidBrush(float r, float g, float b, float a, ISolidBrush** brush) {
    if (brush == nullptr)
        return false;
    auto made = Core::MakeObject<GdiSolidBrush>(this);
    made->SetColor(r, g, b, a);
    return Publish(made, brush);
}

bool GdiPlusCanvasRendererImpl::CreatePen(IPen** pen) {
    if (pen == nullptr)
        return false;
    return Publish(Core::MakeObject<GdiPen>(this), pen);
}

bool GdiPlusCanvasRendererImpl::CreateImage(IImage** image) {
    if (image == nullptr)
        return false;
    return Publish(Core::MakeObject<GdiImg>(this), image);
}

void GdiPlusCanvasRendererImpl::DrawTextLayout(ITextLayout* layout, const CanvasBox& box, ISolidBrush* brush) {
    auto* gdi = Core::PtrCast<GdiTextLayout>(layout);
    auto* fill = Core::PtrCast<GdiSolidBrush>(brush);
    const std::u16string text = gdi->GetText();
    const RectF rect{box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y};
    GdipDrawString(m_graphics, text.c_str(), static_cast<INT>(text.size()), gdi->Font()->Native(), &rect, gdi->Format(),
                   fill->Native());
}

void GdiPlusCanvasRendererImpl::DrawTextLayout(ITextLayout* layout, float x, float y, ISolidBrush* brush) {
    auto* gdi = Core::PtrCast<GdiTextLayout>(layout);
    auto* fill = Core::PtrCast<GdiSolidBrush>(brush);
    const std::u16string text = gdi->GetText();
    const RectF rect{x, y, 0, 0};
    GdipDrawString(m_graphics, text.c_str(), static_cast<INT>(text.size()), gdi->Font()->Native(), &rect, nullptr,
                   fill->Native());
}

void GdiPlusCanvasRendererImpl::FillRectangle(ISolidBrush* brush, const CanvasBox& box) {
    auto* gdi = Core::PtrCast<GdiSolidBrush>(brush);
    GdipFillRectangle(m_graphics, gdi->Native(), box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
}

void GdiPlusCanvasRendererImpl::FillEllipse(ISolidBrush* brush, const CanvasBox& box) {
    auto* gdi = Core::PtrCast<GdiSolidBrush>(brush);
    GdipFillEllipse(m_graphics, gdi->Native(), box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
}

void GdiPlusCanvasRendererImpl::FillGeometry(IGeometry*, ISolidBrush*) {
    NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::FillGeometry");
}

void GdiPlusCanvasRendererImpl::DrawRectangle(IPen* pen, const CanvasBox& box) {
    auto* gdi = Core::PtrCast<GdiPen>(pen);
    gdi->Prepare();
    GdipDrawRectangle(m_graphics, gdi->Native(), box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
}

void GdiPlusCanvasRendererImpl::DrawEllipse(IPen* pen, const CanvasBox& box) {
    auto* gdi = Core::PtrCast<GdiPen>(pen);
    gdi->Prepare();
    GdipDrawEllipse(m_graphics, gdi->Native(), box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
}

void GdiPlusCanvasRendererImpl::DrawLine(IPen* pen, const Geometry::Point2<float>& from,
                                         const Geometry::Point2<float>& to) {
    auto* gdi = Core::PtrCast<GdiPen>(pen);
    gdi->Prepare();
    GdipDrawLine(m_graphics, gdi->Native(), from.x, from.y, to.x, to.y);
}

void GdiPlusCanvasRendererImpl::DrawGeometry(IGeometry*, ISolidBrush*, float) {
    NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::DrawGeometry");
}

void GdiPlusCanvasRendererImpl::DrawGeometry(IGeometry*, IPen*) {
    NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::DrawGeometry");
}

void GdiPlusCanvasRendererImpl::DrawImage(IImage* image, const CanvasBox& destination) {
    auto* gdi = Core::PtrCast<GdiImg>(image);
    if (!gdi->Holder())
        return;
    GdipDrawImageRect(m_graphics, gdi->Holder()->Bitmap(), destination.min.x, destination.min.y,
                      destination.max.x - destination.min.x, destination.max.y - destination.min.y);
}

bool GdiPlusCanvasRendererImpl::CreateMatrix(IMatrix** matrix) {
    if (matrix == nullptr)
        return false;
    *matrix = Core::MakeObject<GdiMatrix>().Detach();
    return true;
}

void GdiPlusCanvasRendererImpl::SetTransform(IMatrix* matrix) {
    if (matrix == nullptr) {
        GdipResetWorldTransform(m_graphics);
        return;
    }
    GdipSetWorldTransform(m_graphics, Core::PtrCast<GdiMatrix>(matrix)->Native());
}

void GdiPlusCanvasRendererImpl::PushClip(const CanvasBox&) {
    NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::PushClip");
}

void GdiPlusCanvasRendererImpl::PopClip() { NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::PopClip"); }

void GdiPlusCanvasRendererImpl::SetDpi(Geometry::Point2<float>) {
    NotImplemented("Graphics::impl::GdiPlusCanvasRendererImpl::SetDpi");
}

} // namespace Graphics::impl
