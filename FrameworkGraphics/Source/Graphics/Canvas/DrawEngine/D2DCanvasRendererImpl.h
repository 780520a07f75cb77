/*
 * Declares a canvas back end whose resources keep plain settings, such as a color, a text or
 * recorded figures, beside a native Direct2D or DirectWrite object that can be dropped and made
 * again from them. The renderer hands out ids and keeps a map of uncounted pointers to its
 * resources, and a resource's destructor takes its entry out of that map. Drawing methods accept
 * interface pointers, and the concrete classes supply the native objects through accessors such as
 * Native and NativeGeometry. A frame runs from BeginDraw to EndDraw, and Guard rejects calls made
 * outside it.
 */
#pragma once

// The Direct2D canvas renderer over the Direct2D and DirectWrite layer, with its resources:
// solid brushes, pens, matrices, images, fonts, text layouts and geometries.

#include <Graphics/Canvas.h>

#include <Core/ObjectImpl.h>
#include <Outside/Direct2D/DWrite.h>
#include <Pixmill/ImageBase.h>

#include <functional>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

namespace Graphics::impl {

class D2DCanvasRendererImpl;

// Id, renderer and unregistering of every resource of this back end.
template <class Interface>
class D2DResource : public Core::impl::ObjectImpl<Interface> {
public:
    // Returns a reference into the object itself, so a caller that needs the id after releasing
    // the resource must copy it first.
    const std::uint64_t& GetId() override { return m_id; }
    D2DCanvasRendererImpl* Renderer() const noexcept { return m_renderer; }
    explicit D2DResource(D2DCanvasRendererImpl& renderer);

protected:
    // A derived class that owns a native object has to release it in its own destructor. When this
    // one runs, the derived part is already gone and a virtual ReleaseNativeResource call would no
    // longer reach its override.
    ~D2DResource() override;

    std::uint64_t m_id;
    D2DCanvasRendererImpl* m_renderer; // not counted: the renderer outlives its resources
};

class D2DSolidBrush final : public D2DResource<ISolidBrush> {
public:
    D2DSolidBrush(D2DCanvasRendererImpl& renderer, const Geometry::Color4<float>& color)
        : D2DResource(renderer), m_color(color) {}
    ~D2DSolidBrush() override { ReleaseNativeResource(); }
    // Drops only the Direct2D object. m_color stays, so Native can build an equal brush later,
    // which matters because a Direct2D brush belongs to the render target that created it and
    // cannot be used with an unrelated one.
    void ReleaseNativeResource() override { SafeRelease(m_native); }
    void Create() override;
    void SetColor(const Geometry::Color4<float>& color) override;
    void SetColor(float r, float g, float b, float a) override { SetColor(Geometry::Color4<float>{r, g, b, a}); }
    Geometry::Color4<float> GetColor() override { return m_color; }
    float GetRed() override { return m_color.r; }
    float GetGreen() override { return m_color.g; }
    float GetBlue() override { return m_color.b; }
    float GetAlpha() override { return m_color.a; }

    // The native brush, built first when absent (null without a native target).
    ID2D1SolidColorBrush* Native();

private:
    Geometry::Color4<float> m_color;
    ID2D1SolidColorBrush* m_native = nullptr;
};

class D2DPen final : public D2DResource<IPen> {
public:
    explicit D2DPen(D2DCanvasRendererImpl& renderer) : D2DResource(renderer) {}
    ~D2DPen() override { ReleaseNativeResource(); }
    void ReleaseNativeResource() override { SafeRelease(m_native); }
    void Create() override;
    void SetBrush(ISolidBrush* brush) override;
    // Needs no release of m_native: Direct2D takes the stroke width as an argument of each draw
    // call, and it is not part of the stroke style object.
    void SetWidth(float width) override { m_width = width; }
    Core::Ptr<ISolidBrush> GetBrush() override { return m_brush; }
    float GetWidth() override { return m_width; }
    void SetStrokeStyle(const StrokeStyle& style) override {
        m_style = style;
        // Direct2D stroke styles cannot be changed once created, so the old object must go here.
        // If it stayed, the pen would go on drawing with the previous caps, joins or dashes.
        SafeRelease(m_native);
    }
    const StrokeStyle& GetStrokeStyle() override { return m_style; }

    ID2D1StrokeStyle* Native();

private:
    Core::Ptr<ISolidBrush> m_brush;
    ID2D1StrokeStyle* m_native = nullptr;
    float m_width = 1.0f;
    StrokeStyle m_style;
};

// Pure arithmetic with no native object, so it derives from ObjectImpl directly and has neither an
// id nor a link to the renderer.
class D2DMatrix final : public Core::impl::ObjectImpl<IMatrix> {
public:
    D2DMatrix() = default;
    void SetIdentity() override { m_matrix = {1, 0, 0, 1, 0, 0}; }
    // Order matters, since each call puts its transform in front of the existing ones. From
    // identity, Translate(10, 0) and then Scale(2, 2) gives {2, 0, 0, 2, 10, 0}, which sends (1,
    // 1) to (12, 2). The same calls in reverse order give {2, 0, 0, 2, 20, 0}, which sends it to
    // (22, 2).
    void Translate(float x, float y) override { Before({1, 0, 0, 1, x, y}); }
    void Rotate(float degrees) override;
    void Scale(float sx, float sy) override { Before({sx, 0, 0, sy, 0, 0}); }
    Tensor ToTensor() override;
    void FromTensor(const Tensor& tensor) override;
    Matrix3x2 GetMatrix() override { return m_matrix; }
    void SetMatrix(const Matrix3x2& matrix) override { m_matrix = matrix; }

private:
    // The new transform acts first on a point: M = T x M.
    void Before(const Matrix3x2& t);
    Matrix3x2 m_matrix;
};

class D2DImg final : public D2DResource<IImage> {
public:
    explicit D2DImg(D2DCanvasRendererImpl& renderer) : D2DResource(renderer) {}
    ~D2DImg() override { ReleaseNativeResource(); }
    void ReleaseNativeResource() override { SafeRelease(m_native); }
    void Create() override;
    void SetImage(Pixmill::ITiffImage* image) override;
    int GetWidth() override;
    int GetHeight() override;

    ID2D1Bitmap* Native();

private:
    // The source picture outlives the bitmap: ReleaseNativeResource leaves it alone, so the pixels
    // are still at hand when a bitmap is needed for another render target.
    Pixmill::ImageBase m_image;
    ID2D1Bitmap* m_native = nullptr;
};

// Just a family name and a size. The DirectWrite format and layout objects live in D2DTextLayout,
// which is why Create and ReleaseNativeResource have nothing to do here.
class D2DFont final : public D2DResource<IFont> {
public:
    D2DFont(D2DCanvasRendererImpl& renderer, std::u16string family, float size)
        : D2DResource(renderer), m_family(std::move(family)), m_size(size) {}
    void ReleaseNativeResource() override {}
    void Create() override {}
    // Stores the number and tells no layout about it. A layout built earlier keeps its old size
    // until it is built again; comparing its BuiltSize with GetSize shows the difference.
    void SetSize(float size) override { m_size = size; }
    float GetSize() override { return m_size; }
    const std::u16string& Family() const noexcept { return m_family; }

private:
    std::u16string m_family;
    float m_size;
};

class D2DTextLayout final : public D2DResource<ITextLayout> {
public:
    D2DTextLayout(D2DCanvasRendererImpl& renderer, IFont* font);
    ~D2DTextLayout() override {
        ReleaseNativeResource();
        // The factory reference is given up only with the layout itself, after the objects made
        // from it. It has to survive an ordinary ReleaseNativeResource, because a later Create
        // needs a factory to build the format and layout again.
        SafeRelease(m_factory);
    }
    void ReleaseNativeResource() override;
    void Create() override;
    CanvasBox GetBounds() override;
    void SetMaxSize(float width, float height) override;
    void SetText(const char16_t* text, std::size_t length) override;
    void SetText(const std::string& text) override;
    void SetVertical(bool vertical) override;
    bool IsVertical() override { return m_vertical; }
    void SetTextAlignment(int alignment) override;
    void SetParagraphAlignment(int alignment) override;
    void SetTrimming(int trimming) override;
    void SetFontWeight(int weight) override;
    std::u16string GetText() override { return m_text; }
    int GetTextAlignment() override { return m_textAlignment; }
    int GetParagraphAlignment() override { return m_paragraphAlignment; }
    int GetTrimming() override { return m_trimming; }
    int GetFontWeight() override { return m_fontWeight; }
    TextLayoutDescription GetDescription() override {
        // The initializers follow the member order of TextLayoutDescription. Four of them are
        // neighboring ints, so swapping two would still compile and silently mix up the settings.
        // The font and the maximum size are not included and must be passed on separately when a
        // layout is copied this way.
        return {m_text, m_textAlignment, m_paragraphAlignment, m_trimming, m_fontWeight, m_vertical};
    }

    // Settings of a new layout, before its first Create.
    void Describe(const TextLayoutDescription& description);
    IDWriteTextLayout* Native() const noexcept { return m_layout; }
    // The font size the last Create used.
    float BuiltSize() const noexcept { return m_builtSize; }
    D2DFont* Font() const { return Core::PtrCast<D2DFont>(m_font); }

private:
    void Rebuild();
    void Remake();
    void ApplyTrimming();

    // An IDWriteTextLayout takes its text at creation and can neither change it nor give it back,
    // so this copy serves GetText and is the source for each new layout.
    std::u16string m_text;
    int m_textAlignment = 0;
    int m_paragraphAlignment = 0;
    int m_trimming = 0;
    int m_fontWeight = 400;
    bool m_vertical = false;
    Core::Ptr<IFont> m_font;
    IDWriteFactory* m_factory; // counted
    IDWriteTextFormat* m_format = nullptr;
    IDWriteTextLayout* m_layout = nullptr;
    IDWriteInlineObject* m_sign = nullptr;
    float m_maxWidth = 0;
    float m_maxHeight = 0;
    float m_builtSize = 0;
};

// Holds the native geometry of a geometry kind.
template <class T>
class D2DGeometry : public D2DResource<T> {
public:
    ~D2DGeometry() override { ReleaseNativeResource(); }
    void ReleaseNativeResource() override { SafeRelease(m_native); }
    // Null until Create has built the geometry, and again after a release. The pointer is not
    // counted for the caller, so it must not be kept beyond the next release or rebuild.
    ID2D1Geometry* NativeGeometry() const noexcept { return m_native; }
    using D2DResource<T>::D2DResource;

protected:
    ID2D1Geometry* m_native = nullptr;
};

class D2DRectangleGeometry final : public D2DGeometry<IRectangleGeometry> {
public:
    using D2DGeometry::D2DGeometry;
    void Create() override;
    void SetRect(const CanvasBox& box) override;
    // The first corner of the box takes left and bottom, the second right and top, whereas
    // NativeRect uses Direct2D's order. With left 10, top 20, right 110 and bottom 70, this
    // returns {{10, 70}, {110, 20}} and NativeRect returns {10, 20, 110, 70}.
    CanvasBox GetRect() override { return {{m_left, m_bottom}, {m_right, m_top}}; }
    D2D1_RECT_F NativeRect() const noexcept { return {m_left, m_top, m_right, m_bottom}; }

private:
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

class D2DRoundedRectangleGeometry final : public D2DGeometry<IRoundedRectangleGeometry> {
public:
    using D2DGeometry::D2DGeometry;
    void Create() override;
    void SetRoundedRect(const CanvasBox& box, const Geometry::Point2<float>& radii) override;
    CanvasBox GetRect() override { return {{m_left, m_bottom}, {m_right, m_top}}; }
    Geometry::Point2<float> GetRadii() override { return {m_radiusX, m_radiusY}; }

private:
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0, m_radiusX = 0, m_radiusY = 0;
};

class D2DEllipseGeometry final : public D2DGeometry<IEllipseGeometry> {
public:
    using D2DGeometry::D2DGeometry;
    void Create() override;
    void SetEllipse(const Geometry::Point2<float>& center, const Geometry::Point2<float>& radii) override;
    Geometry::Point2<float> GetCenter() override { return {m_x, m_y}; }
    Geometry::Point2<float> GetRadii() override { return {m_radiusX, m_radiusY}; }

private:
    float m_x = 0, m_y = 0, m_radiusX = 0, m_radiusY = 0;
};

// One recorded figure operation of a path; the path replays them into every new native path.
struct PathStep {
    // Tells which of the fields below carry data. The record is sized for the largest cases: a
    // Bezier segment needs three points, and an arc needs an end, a size, a rotation and two
    // flags.
    enum Kind { Begin, End, Line, Arc, Bezier, Quadratic } kind;
    Geometry::Point2<float> a{}, b{}, c{};
    float angle = 0;
    int flag1 = 0, flag2 = 0;
};

class D2DPathGeometry final : public D2DGeometry<IPathGeometry> {
public:
    using D2DGeometry::D2DGeometry;
    void Create() override;
    // A native Direct2D path geometry can be opened only once and is fixed after its sink closes.
    // Writing new figures, or bringing back old ones after a release, therefore takes a fresh
    // native path.
    Core::Ptr<IGeometrySink> Open() override;
    void Reset() override;
    // A sink's figures, kept when it closed cleanly.
    void Record(std::vector<PathStep> steps);

private:
    // The lasting form of the path. The base class's ReleaseNativeResource frees only the native
    // geometry, so these steps remain for replaying.
    std::vector<PathStep> m_steps;
};

class D2DGeometryGroup final : public D2DResource<IGeometryGroup> {
public:
    using D2DResource::D2DResource;
    ~D2DGeometryGroup() override { ReleaseNativeResource(); }
    void ReleaseNativeResource() override { SafeRelease(m_native); }
    void Create() override;
    void SetGeometries(int fillMode, const std::vector<Core::Ptr<IGeometry>>& geometries) override;
    ID2D1GeometryGroup* NativeGroup() const noexcept { return m_native; }

private:
    ID2D1GeometryGroup* m_native = nullptr;
    // Counted references keep the members alive as long as the group lists them. A native group
    // cannot change its members or fill mode after creation, so both are stored here for building
    // it again.
    std::vector<Core::Ptr<IGeometry>> m_members;
    int m_fillMode = 0;
};

class D2DGeometrySink final : public Core::impl::ObjectImpl<IGeometrySink> {
public:
    // Takes over the native sink (null when the path could not be opened).
    D2DGeometrySink(ID2D1GeometrySink* native, D2DPathGeometry* path);
    ~D2DGeometrySink() override;
    void BeginFigure(const Geometry::Point2<float>& start, int figureBegin) override;
    void EndFigure(int figureEnd) override;
    void AddLine(const Geometry::Point2<float>& point) override;
    void AddLines(const std::vector<Geometry::Point2<float>>& points) override;
    void AddArc(const Geometry::Point2<float>& end, const Geometry::Point2<float>& size, float rotation,
                int sweepDirection, int arcSize) override;
    void AddBezier(const Geometry::Point2<float>& point1, const Geometry::Point2<float>& point2,
                   const Geometry::Point2<float>& point3) override;
    void AddBeziers(const std::vector<BezierSegment>& beziers) override;
    void AddQuadraticBezier(const Geometry::Point2<float>& control, const Geometry::Point2<float>& end) override;
    bool Close() override;

    // Passes one recorded step to a native sink.
    static void Replay(ID2D1GeometrySink* sink, const PathStep& step);

private:
    void Step(const PathStep& step);
    ID2D1GeometrySink* m_native;
    // Counted, so the path cannot disappear while a caller still holds the sink and may yet close
    // it.
    Core::Ptr<IPathGeometry> m_path;
    // Collected apart from the path's own steps, so figures that are still being written do not
    // mix with those the path has already stored.
    std::vector<PathStep> m_steps;
};

class D2DCanvasRendererImpl final : public Core::impl::ObjectImpl<ICanvasRenderer> {
public:
    explicit D2DCanvasRendererImpl(bool debug);
    ~D2DCanvasRendererImpl() override;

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
    // Starts as opaque white; the caller can change it later with SetColor.
    bool CreateSolidBrush(ISolidBrush** brush) override { return CreateSolidBrush(1, 1, 1, 1, brush); }
    bool CreatePen(IPen** pen) override;
    bool CreateImage(IImage** image) override;
    bool CreateRectangleGeometry(IRectangleGeometry** geometry) override;
    bool CreateRoundedRectangleGeometry(IRoundedRectangleGeometry** geometry) override;
    bool CreateEllipseGeometry(IEllipseGeometry** geometry) override;
    bool CreatePathGeometry(IPathGeometry** geometry) override;
    bool CreateGeometryGroup(IGeometryGroup** group) override;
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
    // Clips nest, and Direct2D requires each push to be matched by a pop before the frame ends; an
    // unbalanced pair makes its EndDraw report an error.
    void PushClip(const CanvasBox& box) override;
    void PopClip() override;
    void SetDpi(Geometry::Point2<float> dpi) override;
    Geometry::Point2<float> GetDpi() override;
    // Counts map entries. Matrices and geometry sinks do not derive from D2DResource and take no
    // id, so they do not appear here.
    std::uint64_t GetResourceCount() override { return m_resources.size(); }
    void SetColorFontsEnabled(bool enabled) override { m_colorFonts = enabled; }
    // Only stores the value. A native target that already exists keeps the alpha mode it was
    // created with, as Direct2D fixes the pixel format at creation.
    void SetAlphaMode(int alphaMode) override { m_alphaMode = alphaMode; }

    // For the resources.
    std::uint64_t TakeId() noexcept { return m_nextId++; }
    // Runs from the destructor of every resource, and erasing an id that is not in the map does
    // nothing. Releasing the last reference to a resource during a loop over m_resources erases
    // the entry being visited, which invalidates the loop's iterator.
    void Unregister(std::uint64_t id) noexcept { m_resources.erase(id); }
    ID2D1Factory* Factory() const noexcept { return m_factory; }
    IDWriteFactory* WriteFactory() const noexcept { return m_writeFactory; }
    // Null while no native target is built, so callers have to allow for that.
    ID2D1RenderTarget* NativeTarget() const noexcept { return m_nativeTarget; }
    bool ColorFonts() const noexcept { return m_colorFonts; }
    // The native brush of a brush argument (which must be of this back end).
    ID2D1SolidColorBrush* BrushOf(ISolidBrush* brush);
    // Fails outside a frame.
    void Guard(const char* function, std::source_location location = std::source_location::current());

private:
    template <class T, class I>
    bool Publish(Core::Ptr<T> made, I** out);
    void BuildNativeTarget();
    // The callback receives the brush, width and style, the trailing arguments that Direct2D's
    // outline calls share, so each shape has to add only its own coordinates.
    void Stroke(IPen* pen, const std::function<void(ID2D1SolidColorBrush*, float, ID2D1StrokeStyle*)>& draw);
    void Walk(const std::function<void(ICanvasResource*)>& visit);

    // The pointers are not counted, so an entry does not keep its resource alive. Being declared
    // before m_defaultBrush, the map is also destroyed after it: if that member holds the last
    // reference to a brush, the brush's destructor still finds a live map to unregister from.
    std::unordered_map<std::uint64_t, ICanvasResource*> m_resources;
    std::uint64_t m_nextId = 1;
    ID2D1Factory* m_factory = nullptr;
    IDWriteFactory* m_writeFactory = nullptr;
    ID2D1RenderTarget* m_nativeTarget = nullptr;
    Core::Ptr<IRenderTarget> m_renderTarget;
    Core::Ptr<ISolidBrush> m_defaultBrush;
    // Direct2D measures in units of 1/96 inch, so at 96 one unit is one pixel; at 144, a length of
    // 10 units covers 15 pixels.
    Geometry::Point2<float> m_dpi{96.0f, 96.0f};
    int m_alphaMode = 3;
    bool m_drawing = false;
    bool m_colorFonts = true;
    bool m_boundDc = false;
};

// Defined after the renderer class because TakeId needs the complete type, which is only forward
// declared where D2DResource is. Construction takes an id but adds nothing to the renderer's map.
template <class Interface>
D2DResource<Interface>::D2DResource(D2DCanvasRendererImpl& renderer) : m_id(renderer.TakeId()), m_renderer(&renderer) {}

// Uses m_renderer without a check, so the renderer must still exist when the last reference to a
// resource goes away. Native objects have been released by the derived destructors before this
// point.
template <class Interface>
D2DResource<Interface>::~D2DResource() {
    m_renderer->Unregister(m_id);
}

} // namespace Graphics::impl
