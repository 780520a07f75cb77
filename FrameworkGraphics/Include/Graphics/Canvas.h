/*
 * Declares the abstract interfaces of a 2-D renderer and its resources, with the plain structs
 * that pass between them. Work starts at CreateCanvasRenderer or at the CanvasRenderer class,
 * which adopts what that function returns; the renderer's Create methods hand out resources
 * through out-parameters, and its drawing methods take them back as plain pointers. The interfaces
 * derive from Core::IObject, directly or through ICanvasResource, and are held in Core::Ptr. The
 * only code with a body is in CanvasRenderer, whose access to the renderer goes through a null
 * check in Get, apart from GetPtr.
 */
#pragma once

// The 2-D canvas: one renderer interface with its resources (brushes, pens, fonts, text
// layouts, images, geometries), geometry sinks and matrices, the value types they exchange,
// the renderer factory and the wrapper through which components create renderers. Callers
// reach the operations by their order: keep it.

#include <Graphics/Interfaces.h>

#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pixmill {
// Only a pointer to it is needed, in IImage::SetImage, so the declaration is enough and the header
// does not depend on its definition.
struct ITiffImage;
}

namespace Graphics {

using CanvasBox = Geometry::BoundingBox<Geometry::Point2<float>>;

// In Direct2D's numbering the zeros mean flat caps, mitred joins and a solid line, so a default
// object describes a plain stroke. The miter limit matters only for mitred joins.
struct StrokeStyle {
    int startCap = 0;
    int endCap = 0;
    int dashCap = 0;
    int lineJoin = 0;
    float miterLimit = 10.0f;
    int dashStyle = 0;
    float dashOffset = 0.0f;
};

// In DirectWrite's numbering the defaults mean leading and near alignment, no trimming and normal
// weight (400).
struct TextLayoutDescription {
    std::u16string text;
    int textAlignment = 0;
    int paragraphAlignment = 0;
    int trimming = 0;
    int fontWeight = 400;
    bool vertical = false;
};

// Row-vector affine transform: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct Matrix3x2 {
    // A default matrix is all zeros and not the identity: it sends every point to (0, 0). The
    // identity needs m11 = m22 = 1. With m11 = m22 = 2, dx = 5 and dy = 1 the point (3, 4) goes to
    // (3*2 + 5, 4*2 + 1) = (11, 9).
    float m11 = 0, m12 = 0, m21 = 0, m22 = 0, dx = 0, dy = 0;
};

// As in Direct2D, point1 and point2 are the control points and point3 is the end. The start is not
// stored, because it is the point that the figure has reached so far.
struct BezierSegment {
    Geometry::Point2<float> point1;
    Geometry::Point2<float> point2;
    Geometry::Point2<float> point3;
};

// A dense float array of any rank, row-major.
struct Tensor {
    // All zero. Fails with "Tensor must have non-zero size!" for an empty shape and
    // "Tensor size must be positive!" when the product of the dimensions is not positive.
    explicit Tensor(const std::vector<std::int64_t>& shape);
    // The values in order; their number must be the element count.
    Tensor(const std::vector<std::int64_t>& shape, const std::vector<float>& values);

    // The unique_ptr makes a Tensor movable but not copyable, which is why functions take it by
    // reference and return it by value. Row-major order lets the last dimension run fastest: in
    // shape {2, 3} the element [1][2] is at data[1*3 + 2], the sixth value.
    std::unique_ptr<float[]> data;
    // The number of floats in data, which is the product of the dimensions: 6 for shape {2, 3}.
    std::int64_t count = 0;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;
};

// Renderer kinds, alpha modes and the enumerations of text, strokes and figures carry the
// Direct2D and DirectWrite numbers.
inline constexpr int CanvasRendererGdiPlus = 0;
// These two numbers are the kinds that CreateCanvasRenderer accepts.
inline constexpr int CanvasRendererDirect2D = 1;

struct ICanvasRenderer;

// Base of the resources that a renderer creates. A method added here moves the position of the
// methods in each interface derived from it, so it breaks callers of brushes, pens and geometries
// as well.
struct ICanvasResource : Core::IObject {
    virtual void ReleaseNativeResource() = 0;
    virtual void Create() = 0;
    // Returns a reference, so an implementation has to keep the id stored for as long as the
    // resource lives; a computed temporary would dangle.
    virtual const std::uint64_t& GetId() = 0;
};

struct ISolidBrush : ICanvasResource {
    virtual void SetColor(const Geometry::Color4<float>& color) = 0;
    virtual void SetColor(float r, float g, float b, float a) = 0;
    virtual Geometry::Color4<float> GetColor() = 0;
    virtual float GetRed() = 0;
    virtual float GetGreen() = 0;
    virtual float GetBlue() = 0;
    virtual float GetAlpha() = 0;
};

struct IPen : ICanvasResource {
    virtual void SetBrush(ISolidBrush* brush) = 0;
    virtual void SetWidth(float width) = 0;
    // Hands out a counted pointer, so the caller's brush stays alive even if the pen gets another
    // one, whereas SetBrush takes a plain pointer.
    virtual Core::Ptr<ISolidBrush> GetBrush() = 0;
    virtual float GetWidth() = 0;
    virtual void SetStrokeStyle(const StrokeStyle& style) = 0;
    // The reference leads into the pen, so copy the style if it is needed after the pen is gone.
    virtual const StrokeStyle& GetStrokeStyle() = 0;
};

struct IFont : ICanvasResource {
    virtual void SetSize(float size) = 0;
    virtual float GetSize() = 0;
};

struct ITextLayout : ICanvasResource {
    virtual CanvasBox GetBounds() = 0;
    virtual void SetMaxSize(float width, float height) = 0;
    virtual void SetText(const char16_t* text, std::size_t length) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetVertical(bool vertical) = 0;
    virtual bool IsVertical() = 0;
    virtual void SetTextAlignment(int alignment) = 0;
    virtual void SetParagraphAlignment(int alignment) = 0;
    virtual void SetTrimming(int trimming) = 0;
    virtual void SetFontWeight(int weight) = 0;
    virtual std::u16string GetText() = 0;
    virtual int GetTextAlignment() = 0;
    virtual int GetParagraphAlignment() = 0;
    virtual int GetTrimming() = 0;
    virtual int GetFontWeight() = 0;
    virtual TextLayoutDescription GetDescription() = 0;
};

// Not a canvas resource: no id, not registered.
struct IMatrix : Core::IObject {
    virtual void SetIdentity() = 0;
    virtual void Translate(float x, float y) = 0;
    virtual void Rotate(float degrees) = 0;
    virtual void Scale(float sx, float sy) = 0;
    virtual Tensor ToTensor() = 0;
    virtual void FromTensor(const Tensor& tensor) = 0;
    virtual Matrix3x2 GetMatrix() = 0;
    virtual void SetMatrix(const Matrix3x2& matrix) = 0;
};

struct IImage : ICanvasResource {
    virtual void SetImage(Pixmill::ITiffImage* image) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
};

// Adds no methods. It is the common type through which FillGeometry, DrawGeometry and
// IGeometryGroup accept any of the shapes below.
struct IGeometry : ICanvasResource {};

// Not a canvas resource; used once, closed by Close or when released.
struct IGeometrySink : Core::IObject {
    // As in Direct2D, a figure is BeginFigure, then its segments, then EndFigure, and all figures
    // must be ended before Close. In that numbering figureBegin is 0 for filled and 1 for hollow,
    // and figureEnd is 0 for open and 1 for closed.
    virtual void BeginFigure(const Geometry::Point2<float>& start, int figureBegin) = 0;
    virtual void EndFigure(int figureEnd) = 0;
    virtual void AddLine(const Geometry::Point2<float>& point) = 0;
    virtual void AddLines(const std::vector<Geometry::Point2<float>>& points) = 0;
    // The arc starts at the current point; size holds its two radii. Four arcs can fit the same
    // ends and radii, and the last two arguments choose one: in Direct2D's numbers sweepDirection
    // 1 is clockwise and arcSize 1 is the larger arc.
    virtual void AddArc(const Geometry::Point2<float>& end, const Geometry::Point2<float>& size, float rotation,
                        int sweepDirection, int arcSize) = 0;
    virtual void AddBezier(const Geometry::Point2<float>& point1, const Geometry::Point2<float>& point2,
                           const Geometry::Point2<float>& point3) = 0;
    // Each segment begins where the one before it ended, so the order of the vector shapes the
    // curve.
    virtual void AddBeziers(const std::vector<BezierSegment>& beziers) = 0;
    virtual void AddQuadraticBezier(const Geometry::Point2<float>& control, const Geometry::Point2<float>& end) = 0;
    virtual bool Close() = 0;
};

struct IPathGeometry : IGeometry {
    // The outline is written through the sink returned here. By Direct2D's rules the sink has to
    // be closed before the geometry can be drawn.
    virtual Core::Ptr<IGeometrySink> Open() = 0;
    virtual void Reset() = 0;
};

struct IEllipseGeometry : IGeometry {
    // Radii are half the extent: (3, 2) describes an ellipse 6 wide and 4 high. FillEllipse and
    // DrawEllipse of the renderer take the enclosing box instead.
    virtual void SetEllipse(const Geometry::Point2<float>& center, const Geometry::Point2<float>& radii) = 0;
    virtual Geometry::Point2<float> GetCenter() = 0;
    virtual Geometry::Point2<float> GetRadii() = 0;
};

struct IRectangleGeometry : IGeometry {
    virtual void SetRect(const CanvasBox& box) = 0;
    virtual CanvasBox GetRect() = 0;
};

struct IRoundedRectangleGeometry : IGeometry {
    virtual void SetRoundedRect(const CanvasBox& box, const Geometry::Point2<float>& radii) = 0;
    virtual CanvasBox GetRect() = 0;
    virtual Geometry::Point2<float> GetRadii() = 0;
};

struct IGeometryGroup : IGeometry {
    // A group is an IGeometry itself, so the type allows groups inside groups.
    virtual void SetGeometries(int fillMode, const std::vector<Core::Ptr<IGeometry>>& geometries) = 0;
};

struct ICanvasRenderer : Core::IObject {
    virtual void SetRenderTarget(IRenderTarget* target) = 0;
    // Following Direct2D, drawing calls belong between BeginDraw and EndDraw, and the target is
    // set before them.
    virtual bool BeginDraw() = 0;
    virtual bool EndDraw() = 0;
    virtual void Clear() = 0;
    virtual void SetDefaultBrush(ISolidBrush* brush) = 0;
    virtual void ReleaseNativeResources() = 0;
    virtual void CreateNativeResources() = 0;
    virtual void RemoveResource(ICanvasResource* resource) = 0;
    // This and the other Create methods return the new object through the last argument. The
    // reference put there belongs to the caller, who has to release it or receive it in a Ptr, as
    // CanvasRenderer does.
    virtual bool CreateTextLayout(const TextLayoutDescription& description, IFont* font, ITextLayout** layout) = 0;
    virtual bool CreateTextLayout(const std::string& text, IFont* font, ITextLayout** layout) = 0;
    virtual bool CreateFont(const std::string& family, float size, IFont** font) = 0;
    virtual bool CreateSolidBrush(float r, float g, float b, float a, ISolidBrush** brush) = 0;
    virtual bool CreateSolidBrush(ISolidBrush** brush) = 0;
    virtual bool CreatePen(IPen** pen) = 0;
    virtual bool CreateImage(IImage** image) = 0;
    virtual bool CreateRectangleGeometry(IRectangleGeometry** geometry) = 0;
    virtual bool CreateRoundedRectangleGeometry(IRoundedRectangleGeometry** geometry) = 0;
    virtual bool CreateEllipseGeometry(IEllipseGeometry** geometry) = 0;
    virtual bool CreatePathGeometry(IPathGeometry** geometry) = 0;
    virtual bool CreateGeometryGroup(IGeometryGroup** group) = 0;
    virtual void DrawTextLayout(ITextLayout* layout, const CanvasBox& box, ISolidBrush* brush) = 0;
    virtual void DrawTextLayout(ITextLayout* layout, float x, float y, ISolidBrush* brush) = 0;
    virtual void FillRectangle(ISolidBrush* brush, const CanvasBox& box) = 0;
    virtual void FillEllipse(ISolidBrush* brush, const CanvasBox& box) = 0;
    // Mind the order of arguments: the geometry comes first here and in DrawGeometry, while the
    // rectangle and ellipse calls begin with the brush or pen.
    virtual void FillGeometry(IGeometry* geometry, ISolidBrush* brush) = 0;
    virtual void DrawRectangle(IPen* pen, const CanvasBox& box) = 0;
    virtual void DrawEllipse(IPen* pen, const CanvasBox& box) = 0;
    virtual void DrawLine(IPen* pen, const Geometry::Point2<float>& from, const Geometry::Point2<float>& to) = 0;
    // The width is given for this call, whereas the overload below takes a pen, which has a width
    // and stroke style of its own.
    virtual void DrawGeometry(IGeometry* geometry, ISolidBrush* brush, float strokeWidth) = 0;
    virtual void DrawGeometry(IGeometry* geometry, IPen* pen) = 0;
    virtual void DrawImage(IImage* image, const CanvasBox& destination) = 0;
    virtual bool CreateMatrix(IMatrix** matrix) = 0;
    virtual void SetTransform(IMatrix* matrix) = 0;
    // Clips nest, and Direct2D requires each push to be matched by a pop before EndDraw.
    virtual void PushClip(const CanvasBox& box) = 0;
    virtual void PopClip() = 0;
    virtual void SetDpi(Geometry::Point2<float> dpi) = 0;
    virtual Geometry::Point2<float> GetDpi() = 0;
    virtual std::uint64_t GetResourceCount() = 0;
    virtual void SetColorFontsEnabled(bool enabled) = 0;
    virtual void SetAlphaMode(int alphaMode) = 0;
};

// Kind 0 GDI+, 1 Direct2D (the debug flag turns on Direct2D's debug layer); null for
// another kind or a back end this build does not have. One reference for the caller.
ICanvasRenderer* CreateCanvasRenderer(int kind, bool debug);

// A renderer held by value; copies share it.
class CanvasRenderer {
public:
    // Adopt takes over the one reference that the factory returns without adding another, which
    // would never be released. Construction does not fail for a kind without a back end: the
    // pointer is then null, and that shows at the first Get.
    CanvasRenderer(int kind, bool debug)
        : m_renderer(Core::Ptr<ICanvasRenderer>::Adopt(CreateCanvasRenderer(kind, debug))) {}

    // The bool of the renderer's method is not passed on, so the caller has only the returned
    // pointer to go by. The same holds for the three creators below.
    Core::Ptr<ITextLayout> CreateTextLayout(const std::string& text, IFont* font) {
        Core::Ptr<ITextLayout> result;
        // GetAddressOf lets the renderer write its pointer straight into the Ptr, which then owns
        // the reference that came with it.
        Get()->CreateTextLayout(text, font, result.GetAddressOf());
        return result;
    }
    Core::Ptr<IFont> CreateFont(const std::string& family, float size) {
        Core::Ptr<IFont> result;
        Get()->CreateFont(family, size, result.GetAddressOf());
        return result;
    }
    Core::Ptr<ISolidBrush> CreateSolidBrush(float r, float g, float b, float a) {
        Core::Ptr<ISolidBrush> result;
        Get()->CreateSolidBrush(r, g, b, a, result.GetAddressOf());
        return result;
    }
    Core::Ptr<IPen> CreatePen() {
        Core::Ptr<IPen> result;
        Get()->CreatePen(result.GetAddressOf());
        return result;
    }

    ICanvasRenderer* Get() const {
        // GetRaw reads the pointer for the test, so an empty wrapper is reported here with the
        // interface's name and not by a crash at the call that follows.
        if (m_renderer.GetRaw() == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ICanvasRenderer>());
        return m_renderer.Get();
    }
    ICanvasRenderer* operator->() const { return Get(); }
    // Does no null check, so it is the way to find out whether a renderer was created at all. The
    // reference is valid only as long as this wrapper.
    const Core::Ptr<ICanvasRenderer>& GetPtr() const noexcept { return m_renderer; }

private:
    Core::Ptr<ICanvasRenderer> m_renderer;
};

} // namespace Graphics
