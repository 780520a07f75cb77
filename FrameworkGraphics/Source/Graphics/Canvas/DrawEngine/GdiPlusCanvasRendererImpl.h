/*
 * Draws the canvas interface through the flat GDI+ API, with an off-screen bitmap held by
 * GdiImageImpl as its back buffer. The renderer hands out brushes, pens, fonts, text layouts and
 * images that derive from GdiResource, take an id from the renderer and erase their entry in its
 * map when they are destroyed. That map holds plain pointers, so the renderer has to outlive its
 * resources. A pen holds its brush and takes over its colour in Prepare; a text layout holds its
 * font and the back buffer. Matrices stand apart and have no id. Geometry is not offered: its
 * create methods return false.
 */
#pragma once

// The GDI+ canvas renderer with its resources: solid brushes, pens, images and matrices.

#include <Graphics/Canvas.h>

#include <Core/ObjectImpl.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Pixmill/ImageBase.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Graphics::impl {

// Declared ahead because GdiResource stores a pointer to the renderer before that class is
// defined.
class GdiPlusCanvasRendererImpl;

// Brush colour to ARGB: each channel's absolute value times 255, truncated; and back.
ARGB ToArgb(float r, float g, float b, float a);
Geometry::Color4<float> FromArgb(ARGB argb);

// One GDI+ bitmap, shared by the renderer's back buffer and its images.
class GdiImageImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // A 32-bit ARGB bitmap (none when the size is not drawable).
    GdiImageImpl(std::int32_t width, std::int32_t height);
    ~GdiImageImpl() override;
    // Null when no bitmap was made, so a zero-sized image must be expected here.
    GpBitmap* Bitmap() const noexcept { return m_bitmap; }
    std::uint32_t Width() const;
    std::uint32_t Height() const;

private:
    GpBitmap* m_bitmap = nullptr;
};

// Id and unregistering of every resource of this back end; a null renderer: no id, not registered.
template <class Interface>
class GdiResource : public Core::impl::ObjectImpl<Interface> {
public:
    // Takes an id but does not enter the object in the renderer's map; that is a separate step.
    // The destructor erases by the same id.
    explicit GdiResource(GdiPlusCanvasRendererImpl* renderer);
    const std::uint64_t& GetId() override { return m_id; }
    // No class below overrides these two, so releasing or creating through the resource interface
    // changes nothing here; native objects live as long as their wrappers.
    void ReleaseNativeResource() override {}
    void Create() override {}

protected:
    // Runs after the derived destructor, so the entry in the renderer's map goes last.
    ~GdiResource() override;

    // 0 means no renderer; ids taken from a renderer start at 1.
    std::uint64_t m_id = 0;
    GdiPlusCanvasRendererImpl* m_renderer; // not counted: the renderer outlives its resources
};

// The getters below unpack the colour from Argb() rather than keep the floats, so a value read
// back can differ slightly from the one set: 0.5 is stored as 127 and returns as about 0.498.
class GdiSolidBrush final : public GdiResource<ISolidBrush> {
public:
    explicit GdiSolidBrush(GdiPlusCanvasRendererImpl* renderer);
    ~GdiSolidBrush() override;
    void SetColor(const Geometry::Color4<float>& color) override { SetColor(color.r, color.g, color.b, color.a); }
    void SetColor(float r, float g, float b, float a) override;
    Geometry::Color4<float> GetColor() override { return FromArgb(Argb()); }
    // Alpha sits in the top byte, then red, green and blue. For 0x80FF4000 the getters give alpha
    // 128/255 (about 0.502), red 1, green 64/255 (about 0.251) and blue 0.
    float GetRed() override { return ((Argb() >> 16) & 0xFF) / 255.0f; }
    float GetGreen() override { return ((Argb() >> 8) & 0xFF) / 255.0f; }
    float GetBlue() override { return (Argb() & 0xFF) / 255.0f; }
    float GetAlpha() override { return (Argb() >> 24) / 255.0f; }

    ARGB Argb();
    GpSolidFill* Native() const noexcept { return m_native; }

private:
    GpSolidFill* m_native = nullptr;
};

// The native pen has a colour of its own. After the brush changes colour, Prepare must run before
// Native() is used for drawing, or the stroke keeps the earlier colour.
class GdiPen final : public GdiResource<IPen> {
public:
    explicit GdiPen(GdiPlusCanvasRendererImpl* renderer);
    ~GdiPen() override;
    void SetBrush(ISolidBrush* brush) override;
    void SetWidth(float width) override;
    Core::Ptr<ISolidBrush> GetBrush() override { return m_brush; }
    float GetWidth() override { return m_width; }
    void SetStrokeStyle(const StrokeStyle& style) override;
    const StrokeStyle& GetStrokeStyle() override { return m_style; }

    // Takes up the current colour of the pen's brush.
    void Prepare();
    GpPen* Native() const noexcept { return m_native; }

private:
    GpPen* m_native = nullptr;
    // Counted, so the brush stays alive for as long as the pen refers to it.
    Core::Ptr<ISolidBrush> m_brush;
    float m_width = 1.0f;
    StrokeStyle m_style{0, 0, 0, 0, 10.0f, 0, 0.0f};
};

class GdiFont final : public GdiResource<IFont> {
public:
    GdiFont(GdiPlusCanvasRendererImpl* renderer, std::u16string family, float size);
    ~GdiFont() override;
    void SetSize(float size) override;
    float GetSize() override;
    GpFont* Native() const noexcept { return m_native; }

private:
    // Kept because the size of a GDI+ font is fixed at creation; another size needs a new font
    // made from the family name.
    std::u16string m_family;
    GpFont* m_native = nullptr;
};

// Keeps the text and its settings beside a GDI+ string format. The font and the back buffer are
// counted, so both outlast the layout even if the renderer moves on to another bitmap.
class GdiTextLayout final : public GdiResource<ITextLayout> {
public:
    GdiTextLayout(GdiPlusCanvasRendererImpl* renderer, const TextLayoutDescription& description, Core::Ptr<IFont> font,
                  Core::Ptr<GdiImageImpl> backBuffer);
    ~GdiTextLayout() override;
    CanvasBox GetBounds() override;
    // Stores the limits only; m_bounds is left as it is.
    void SetMaxSize(float width, float height) override {
        m_maxWidth = width;
        m_maxHeight = height;
    }
    void SetText(const char16_t* text, std::size_t length) override;
    void SetText(const std::string& text) override;
    void SetVertical(bool vertical) override;
    bool IsVertical() override { return m_vertical; }
    void SetTextAlignment(int alignment) override;
    void SetParagraphAlignment(int alignment) override;
    void SetTrimming(int trimming) override;
    // Weight is ignored: a request for 700 has no effect, and GetFontWeight answers 400
    // regardless.
    void SetFontWeight(int) override {}
    std::u16string GetText() override { return m_text; }
    int GetTextAlignment() override { return m_textAlignment; }
    int GetParagraphAlignment() override { return m_paragraphAlignment; }
    int GetTrimming() override { return m_trimming; }
    int GetFontWeight() override { return 400; }
    TextLayoutDescription GetDescription() override {
        return {m_text, m_textAlignment, m_paragraphAlignment, m_trimming, m_fontWeight, m_vertical};
    }

    // Swaps the counted reference, so a replaced bitmap is let go by this layout and can be freed.
    void SetBackBuffer(Core::Ptr<GdiImageImpl> backBuffer) { m_backBuffer = std::move(backBuffer); }
    // Expects a font of this back end, since the stored IFont is cast to GdiFont.
    GdiFont* Font() const { return Core::PtrCast<GdiFont>(m_font); }
    GpStringFormat* Format() const noexcept { return m_format; }

private:
    std::u16string m_text;
    int m_textAlignment = 0;
    int m_paragraphAlignment = 0;
    int m_trimming = 0;
    int m_fontWeight = 400;
    bool m_vertical = false;
    CanvasBox m_bounds{{0, 0}, {0, 0}};
    Core::Ptr<IFont> m_font;
    Core::Ptr<GdiImageImpl> m_backBuffer;
    GpStringFormat* m_format = nullptr;
    float m_maxWidth = 0;
    float m_maxHeight = 0;
};

// Until SetImage succeeds in storing a picture, the size is 0 by 0 and Holder() is empty.
class GdiImg final : public GdiResource<IImage> {
public:
    using GdiResource::GdiResource;
    // Copies the 8-bit RGBA pixels into a new ARGB bitmap.
    void SetImage(Pixmill::ITiffImage* image) override;
    int GetWidth() override { return static_cast<int>(m_width); }
    int GetHeight() override { return static_cast<int>(m_height); }
    const Core::Ptr<GdiImageImpl>& Holder() const noexcept { return m_image; }

private:
    Core::Ptr<GdiImageImpl> m_image;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

// Derives from ObjectImpl directly, not from GdiResource, so a matrix takes no id and does not add
// to GetResourceCount.
class GdiMatrix final : public Core::impl::ObjectImpl<IMatrix> {
public:
    GdiMatrix();
    ~GdiMatrix() override;
    void SetIdentity() override;
    void Translate(float x, float y) override;
    void Rotate(float degrees) override;
    void Scale(float sx, float sy) override;
    Tensor ToTensor() override;
    void FromTensor(const Tensor& tensor) override;
    Matrix3x2 GetMatrix() override;
    void SetMatrix(const Matrix3x2& matrix) override;
    GpMatrix* Native() const noexcept { return m_native; }

private:
    GpMatrix* m_native = nullptr;
};

class GdiPlusCanvasRendererImpl final : public Core::impl::ObjectImpl<ICanvasRenderer> {
public:
    GdiPlusCanvasRendererImpl();
    ~GdiPlusCanvasRendererImpl() override;

    void SetRenderTarget(IRenderTarget* target) override;
    bool BeginDraw() override;
    bool EndDraw() override;
    void Clear() override;
    void SetDefaultBrush(ISolidBrush* brush) override { m_defaultBrush = Core::Ptr<ISolidBrush>(brush); }
    void ReleaseNativeResources() override;
    void CreateNativeResources() override;
    void RemoveResource(ICanvasResource* resource) override;
    bool CreateTextLayout(const TextLayoutDescription& description, IFont* font, ITextLayout** layout) override;
    bool CreateTextLayout(const std::string& text, IFont* font, ITextLayout** layout) override;
    bool CreateFont(const std::string& family, float size, IFont** font) override;
    bool CreateSolidBrush(float r, float g, float b, float a, ISolidBrush** brush) override;
    // The brush without arguments is opaque black.
    bool CreateSolidBrush(ISolidBrush** brush) override { return CreateSolidBrush(0, 0, 0, 1, brush); }
    bool CreatePen(IPen** pen) override;
    bool CreateImage(IImage** image) override;
    // The geometry methods return false and leave the caller's pointer untouched, so callers must
    // check the result or the pointer before use.
    bool CreateRectangleGeometry(IRectangleGeometry**) override { return false; }
    bool CreateRoundedRectangleGeometry(IRoundedRectangleGeometry**) override { return false; }
    bool CreateEllipseGeometry(IEllipseGeometry**) override { return false; }
    bool CreatePathGeometry(IPathGeometry**) override { return false; }
    bool CreateGeometryGroup(IGeometryGroup**) override { return false; }
    void DrawTextLayout(ITextLayout* layout, const CanvasBox& box, ISolidBrush* brush) override;
    void DrawTextLayout(ITextLayout* layout, float x, float y, ISolidBrush* brush) override;
    void FillRectangle(ISolidBrush* brush, const CanvasBox& box) override;
    void FillEllipse(ISolidBrush* brush, const CanvasBox& box) override;
    void FillGeometry(IGeometry* geometry, ISolidBrush* brush) override;
    void DrawRectangle(IPen* pen, const CanvasBox& box) override;
    void DrawEllipse(IPen* pen, const CanvasBox& box) override;
    void DrawLine(IPen* pen, const Geometry::Point2<float>& from, const Geometry::Point2<float>& to) override;
    void DrawGeometry(IGeometry* geometry, ISolidBrush* brush, float strokeWidth) override;
    void DrawGeometry(IGeometry* geometry, IPen* pen) override;
    void DrawImage(IImage* image, const CanvasBox& destination) override;
    bool CreateMatrix(IMatrix** matrix) override;
    void SetTransform(IMatrix* matrix) override;
    void PushClip(const CanvasBox& box) override;
    void PopClip() override;
    void SetDpi(Geometry::Point2<float> dpi) override;
    // Fixed at 96, whatever SetDpi was given: one canvas unit equals one pixel, and callers that
    // scale by dpi / 96 get a factor of 1.
    Geometry::Point2<float> GetDpi() override { return {96.0f, 96.0f}; }
    std::uint64_t GetResourceCount() override { return m_resources.size(); }
    // These two throw instead of returning a failure, so code meant for several back ends must not
    // call them blindly.
    void SetColorFontsEnabled(bool) override { throw std::runtime_error("Not implemented!"); }
    void SetAlphaMode(int) override { throw std::runtime_error("Not implemented!"); }

    // For the resources.
    std::uint64_t TakeId() noexcept { return m_nextId++; }
    // Erasing an id that has no entry does nothing, so a resource that was never registered or was
    // removed earlier can still call this from its destructor.
    void Unregister(std::uint64_t id) noexcept { m_resources.erase(id); }
    // The off-screen bitmap (none before the first BeginDraw).
    const Core::Ptr<GdiImageImpl>& BackBuffer() const noexcept { return m_backBuffer; }
    const Core::Ptr<ISolidBrush>& DefaultBrush() const noexcept { return m_defaultBrush; }

private:
    template <class T, class I>
    bool Publish(Core::Ptr<T> made, I** out);
    void DropGraphics();
    bool MakeLayout(const TextLayoutDescription& description, IFont* font, ITextLayout** layout);

    // Plain pointers by id, not counted. An entry must go before its object does, which the
    // GdiResource destructor sees to.
    std::unordered_map<std::uint64_t, ICanvasResource*> m_resources;
    // Only counts up, so an id is not given to a second resource; 0 stays free for resources
    // without a renderer.
    std::uint64_t m_nextId = 1;
    Core::Ptr<GdiImageImpl> m_backBuffer;
    Core::Ptr<IRenderTarget> m_renderTarget;
    Core::Ptr<ISolidBrush> m_defaultBrush;
    GpGraphics* m_graphics = nullptr;
    // GDI+ requires its objects to be deleted before it is shut down, so graphics and bitmaps must
    // be gone before this token is given back.
    ULONG_PTR m_token = 0;
    bool m_handedDc = false;
};

// Defined down here because TakeId and Unregister need the complete renderer class.
template <class Interface>
GdiResource<Interface>::GdiResource(GdiPlusCanvasRendererImpl* renderer) : m_renderer(renderer) {
    if (renderer != nullptr)
        m_id = renderer->TakeId();
}

template <class Interface>
GdiResource<Interface>::~GdiResource() {
    if (m_renderer != nullptr)
        m_renderer->Unregister(m_id);
}

} // namespace Graphics::impl
