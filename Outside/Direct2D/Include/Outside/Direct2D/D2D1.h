/*
 * Declares the COM-style interfaces and plain structures through which callers draw.
 * D2D1CreateFactory yields the factory, which makes geometries, stroke styles and render targets;
 * a target in turn makes its own brushes and bitmaps. Drawing goes between BeginDraw and EndDraw,
 * and as the drawing methods return nothing, the HRESULT of EndDraw is where a caller learns of a
 * failure. A device context target also needs BindDC first. Objects are counted through IUnknown,
 * and the order of the virtual methods is the binary contract between callers and the
 * implementation.
 */
#pragma once

// Direct2D of the window system layer, drawn with Cairo: the factory, render targets over
// a device context or a DXGI surface, solid brushes, stroke styles, bitmaps and geometries.
// Drawing errors are kept and reported by EndDraw, as Direct2D does.

#include <Outside/Com/Unknwn.h>
#include <Outside/Direct3D/Dxgi.h>

#include <cstdint>

// Fixed widths: the enums and structures below build on these, so their layout does not depend on
// the size of long.
typedef uint32_t UINT32;
typedef uint64_t UINT64;

// C linkage gives the functions unmangled names, and the visibility exports them even from a
// library built with hidden symbols.
#define ZR_D2D_EXPORT extern "C" __attribute__((visibility("default")))

// The top bit is set in all of these codes, which is what marks an HRESULT as a failure.
#define D2DERR_RECREATE_TARGET ((HRESULT)0x8899000CL)
#define D2DERR_WRONG_STATE ((HRESULT)0x88990001L)
#define D2DERR_NOT_INITIALIZED ((HRESULT)0x88990002L)
// A resource was used with a target or factory it does not belong to.
#define D2DERR_WRONG_RESOURCE_DOMAIN ((HRESULT)0x88990015L)
// PushAxisAlignedClip and PopAxisAlignedClip calls did not pair up.
#define D2DERR_PUSH_POP_UNBALANCED ((HRESULT)0x88990016L)

struct D2D1_POINT_2F {
    float x;
    float y;
};
struct D2D1_SIZE_F {
    float width;
    float height;
};
struct D2D1_SIZE_U {
    UINT32 width;
    UINT32 height;
};
// Holds edges, not a size: left 10 and right 30 make a width of 20.
struct D2D1_RECT_F {
    float left;
    float top;
    float right;
    float bottom;
};
struct D2D1_RECT_U {
    UINT32 left;
    UINT32 top;
    UINT32 right;
    UINT32 bottom;
};
// The colour channels are not multiplied by alpha; half-transparent red is 1, 0, 0, 0.5.
struct D2D1_COLOR_F {
    float r;
    float g;
    float b;
    float a;
};
// Points are row vectors: x' = x * _11 + y * _21 + _31 and y' = x * _12 + y * _22 + _32. With the
// identity in the first four and _31 = 5, _32 = 7 the point (1, 2) moves to (6, 9). The fields
// have the order of cairo_matrix_t, but that one holds doubles, so values are converted one by one
// and not copied as memory.
struct D2D1_MATRIX_3X2_F {
    float _11, _12, _21, _22, _31, _32;
};
// The radii are half axes: radiusX 10 makes an ellipse 20 wide.
struct D2D1_ELLIPSE {
    D2D1_POINT_2F point;
    float radiusX;
    float radiusY;
};
struct D2D1_ROUNDED_RECT {
    D2D1_RECT_F rect;
    float radiusX;
    float radiusY;
};
// The curve starts at the current point of the figure; point1 and point2 are the controls and
// point3 is the end.
struct D2D1_BEZIER_SEGMENT {
    D2D1_POINT_2F point1, point2, point3;
};
// point1 is the control and point2 the end. Cairo has cubic curves only; the equal cubic has its
// controls two thirds of the way from each end to point1. On one axis, start 0, control 3 and end
// 6 give the controls 2 and 4.
struct D2D1_QUADRATIC_BEZIER_SEGMENT {
    D2D1_POINT_2F point1, point2;
};
enum D2D1_SWEEP_DIRECTION : UINT32 { D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE = 0, D2D1_SWEEP_DIRECTION_CLOCKWISE = 1 };
enum D2D1_ARC_SIZE : UINT32 { D2D1_ARC_SIZE_SMALL = 0, D2D1_ARC_SIZE_LARGE = 1 };
// Runs from the current point to point on an ellipse whose radii are in size, turned by
// rotationAngle degrees. Up to four arcs can join the two points; sweepDirection and arcSize pick
// one of them.
struct D2D1_ARC_SEGMENT {
    D2D1_POINT_2F point;
    D2D1_SIZE_F size;
    float rotationAngle;
    D2D1_SWEEP_DIRECTION sweepDirection;
    D2D1_ARC_SIZE arcSize;
};

enum D2D1_FACTORY_TYPE : UINT32 { D2D1_FACTORY_TYPE_SINGLE_THREADED = 0, D2D1_FACTORY_TYPE_MULTI_THREADED = 1 };
enum D2D1_DEBUG_LEVEL : UINT32 {
    D2D1_DEBUG_LEVEL_NONE = 0,
    D2D1_DEBUG_LEVEL_ERROR = 1,
    D2D1_DEBUG_LEVEL_WARNING = 2,
    D2D1_DEBUG_LEVEL_INFORMATION = 3
};
struct D2D1_FACTORY_OPTIONS {
    D2D1_DEBUG_LEVEL debugLevel;
};
// Half-transparent red is stored as 0.5, 0, 0, 0.5 when premultiplied and as 1, 0, 0, 0.5 when
// straight. Cairo's ARGB32 surfaces are premultiplied.
enum D2D1_ALPHA_MODE : UINT32 {
    D2D1_ALPHA_MODE_UNKNOWN = 0,
    D2D1_ALPHA_MODE_PREMULTIPLIED = 1,
    D2D1_ALPHA_MODE_STRAIGHT = 2,
    D2D1_ALPHA_MODE_IGNORE = 3
};
struct D2D1_PIXEL_FORMAT {
    DXGI_FORMAT format;
    D2D1_ALPHA_MODE alphaMode;
};
enum D2D1_RENDER_TARGET_TYPE : UINT32 {
    D2D1_RENDER_TARGET_TYPE_DEFAULT = 0,
    D2D1_RENDER_TARGET_TYPE_SOFTWARE = 1,
    D2D1_RENDER_TARGET_TYPE_HARDWARE = 2
};
struct D2D1_RENDER_TARGET_PROPERTIES {
    D2D1_RENDER_TARGET_TYPE type;
    D2D1_PIXEL_FORMAT pixelFormat;
    float dpiX;
    float dpiY;
    UINT32 usage;
    UINT32 minLevel;
};
struct D2D1_BITMAP_PROPERTIES {
    D2D1_PIXEL_FORMAT pixelFormat;
    float dpiX;
    float dpiY;
};
enum D2D1_ANTIALIAS_MODE : UINT32 { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE = 0, D2D1_ANTIALIAS_MODE_ALIASED = 1 };
enum D2D1_BITMAP_INTERPOLATION_MODE : UINT32 {
    D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
    D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1
};
// The order differs from Cairo's, where round is 1 and square is 2, and Cairo has no triangle;
// values must be mapped, not cast.
enum D2D1_CAP_STYLE : UINT32 {
    D2D1_CAP_STYLE_FLAT = 0,
    D2D1_CAP_STYLE_SQUARE,
    D2D1_CAP_STYLE_ROUND,
    D2D1_CAP_STYLE_TRIANGLE
};
// Cairo numbers round as 1 and bevel as 2, the other way round, so these need a mapping too.
enum D2D1_LINE_JOIN : UINT32 {
    D2D1_LINE_JOIN_MITER = 0,
    D2D1_LINE_JOIN_BEVEL,
    D2D1_LINE_JOIN_ROUND,
    D2D1_LINE_JOIN_MITER_OR_BEVEL
};
enum D2D1_DASH_STYLE : UINT32 {
    D2D1_DASH_STYLE_SOLID = 0,
    D2D1_DASH_STYLE_DASH,
    D2D1_DASH_STYLE_DOT,
    D2D1_DASH_STYLE_DASH_DOT,
    D2D1_DASH_STYLE_DASH_DOT_DOT,
    // The lengths come from the dashes array given to CreateStrokeStyle.
    D2D1_DASH_STYLE_CUSTOM
};
struct D2D1_STROKE_STYLE_PROPERTIES {
    D2D1_CAP_STYLE startCap;
    D2D1_CAP_STYLE endCap;
    D2D1_CAP_STYLE dashCap;
    D2D1_LINE_JOIN lineJoin;
    float miterLimit;
    D2D1_DASH_STYLE dashStyle;
    float dashOffset;
};
// Alternate is the even-odd rule and winding the nonzero rule. Two nested squares drawn in the
// same direction leave a hole with the first and are filled through with the second. Cairo numbers
// the two the other way round, so a cast would swap them.
enum D2D1_FILL_MODE : UINT32 { D2D1_FILL_MODE_ALTERNATE = 0, D2D1_FILL_MODE_WINDING = 1 };
// A hollow figure takes part in stroking but not in filling.
enum D2D1_FIGURE_BEGIN : UINT32 { D2D1_FIGURE_BEGIN_FILLED = 0, D2D1_FIGURE_BEGIN_HOLLOW = 1 };
// Closing adds the line from the last point back to the start, with a join there instead of two
// caps.
enum D2D1_FIGURE_END : UINT32 { D2D1_FIGURE_END_OPEN = 0, D2D1_FIGURE_END_CLOSED = 1 };
// Bits that can be combined. The fixed underlying type makes 0 and sums such as 3 valid values
// although they have no name.
enum D2D1_DRAW_TEXT_OPTIONS : UINT32 {
    D2D1_DRAW_TEXT_OPTIONS_NO_SNAP = 1,
    D2D1_DRAW_TEXT_OPTIONS_CLIP = 2,
    D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT = 4
};
// The opacity multiplies the alpha of the colour: 0.5 on a colour with alpha 0.5 paints with 0.25.
struct D2D1_BRUSH_PROPERTIES {
    float opacity;
    D2D1_MATRIX_3X2_F transform;
};

// Declared only by name, because DWrite.h includes this header; a pointer needs no more, and
// including it back would make a circle.
struct IDWriteTextLayout;
struct IDWriteFactory;

struct __attribute__((visibility("default"))) ID2D1Resource : IUnknown {
protected:
    // Protected and not virtual, here and in the interfaces below: nobody can delete an object
    // through an interface pointer, so it ends through Release, and no destructor takes a slot in
    // the method table.
    ~ID2D1Resource() = default;
};
struct __attribute__((visibility("default"))) ID2D1Brush : ID2D1Resource {
protected:
    ~ID2D1Brush() = default;
};
struct __attribute__((visibility("default"))) ID2D1SolidColorBrush : ID2D1Brush {
    // Changes the brush in place, so one brush can serve for several colours in turn.
    virtual void SetColor(const D2D1_COLOR_F* color) = 0;
    virtual D2D1_COLOR_F GetColor() = 0;

protected:
    ~ID2D1SolidColorBrush() = default;
};
struct __attribute__((visibility("default"))) ID2D1StrokeStyle : ID2D1Resource {
    virtual D2D1_STROKE_STYLE_PROPERTIES GetProperties() = 0;

protected:
    ~ID2D1StrokeStyle() = default;
};
struct __attribute__((visibility("default"))) ID2D1Bitmap : ID2D1Resource {
    // Counted in pixels, not in device-independent units.
    virtual D2D1_SIZE_U GetPixelSize() = 0;

protected:
    ~ID2D1Bitmap() = default;
};

// The calls have a fixed order: SetFillMode before the first figure, then BeginFigure, the
// segments and EndFigure for each figure, and Close once at the end. The methods in between return
// nothing; Close reports what went wrong.
struct __attribute__((visibility("default"))) ID2D1SimplifiedGeometrySink : IUnknown {
    virtual void SetFillMode(D2D1_FILL_MODE mode) = 0;
    virtual void BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) = 0;
    // Each line continues from the end of the one before, beginning at the figure's current point,
    // which is not part of the array. Three points therefore make three lines.
    virtual void AddLines(const D2D1_POINT_2F* points, UINT32 count) = 0;
    virtual void AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) = 0;
    virtual void EndFigure(D2D1_FIGURE_END end) = 0;
    virtual HRESULT Close() = 0;

protected:
    ~ID2D1SimplifiedGeometrySink() = default;
};
struct __attribute__((visibility("default"))) ID2D1GeometrySink : ID2D1SimplifiedGeometrySink {
    virtual void AddLine(D2D1_POINT_2F point) = 0;
    virtual void AddBezier(const D2D1_BEZIER_SEGMENT* bezier) = 0;
    virtual void AddQuadraticBezier(const D2D1_QUADRATIC_BEZIER_SEGMENT* bezier) = 0;
    virtual void AddArc(const D2D1_ARC_SEGMENT* arc) = 0;

protected:
    ~ID2D1GeometrySink() = default;
};

struct __attribute__((visibility("default"))) ID2D1Geometry : ID2D1Resource {
    // Bounds of the geometry under the transform (null: identity), before stroking.
    virtual HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) = 0;
    // The transform applies to the geometry, not to the point. tolerance is how far the straight
    // pieces that stand in for curves may stray from them. The answer is in contains; the HRESULT
    // only tells whether there is one.
    virtual HRESULT FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* transform, float tolerance,
                                      BOOL* contains) = 0;

protected:
    ~ID2D1Geometry() = default;
};
struct __attribute__((visibility("default"))) ID2D1RectangleGeometry : ID2D1Geometry {
    virtual void GetRect(D2D1_RECT_F* rect) = 0;

protected:
    ~ID2D1RectangleGeometry() = default;
};
struct __attribute__((visibility("default"))) ID2D1RoundedRectangleGeometry : ID2D1Geometry {
    virtual void GetRoundedRect(D2D1_ROUNDED_RECT* rect) = 0;

protected:
    ~ID2D1RoundedRectangleGeometry() = default;
};
struct __attribute__((visibility("default"))) ID2D1EllipseGeometry : ID2D1Geometry {
    virtual void GetEllipse(D2D1_ELLIPSE* ellipse) = 0;

protected:
    ~ID2D1EllipseGeometry() = default;
};
// Used in steps: create it, Open it once, describe the figures through the sink and Close the
// sink. Only then does it have a shape to draw or measure.
struct __attribute__((visibility("default"))) ID2D1PathGeometry : ID2D1Geometry {
    // Fails with D2DERR_WRONG_STATE once the path was opened before.
    virtual HRESULT Open(ID2D1GeometrySink** sink) = 0;
    virtual HRESULT GetFigureCount(UINT32* count) = 0;
    virtual HRESULT GetSegmentCount(UINT32* count) = 0;

protected:
    ~ID2D1PathGeometry() = default;
};
struct __attribute__((visibility("default"))) ID2D1GeometryGroup : ID2D1Geometry {
    // The mode applies across the sources, so with alternate an area covered by two of them stays
    // empty.
    virtual D2D1_FILL_MODE GetFillMode() = 0;
    virtual UINT32 GetSourceGeometryCount() = 0;

protected:
    ~ID2D1GeometryGroup() = default;
};

struct __attribute__((visibility("default"))) ID2D1RenderTarget : ID2D1Resource {
    // pitch is the distance in bytes between the starts of two rows and may include padding: row 2
    // begins at source + 2 * pitch. Three pixels of 4 bytes need a pitch of at least 12.
    virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* source, UINT32 pitch,
                                 const D2D1_BITMAP_PROPERTIES* properties, ID2D1Bitmap** bitmap) = 0;
    virtual HRESULT CreateSolidColorBrush(const D2D1_COLOR_F* color, const D2D1_BRUSH_PROPERTIES* properties,
                                          ID2D1SolidColorBrush** brush) = 0;
    // The stroke is centred on the line, so a width of 4 covers 2 units on either side. The width
    // is scaled by the current transform as well.
    virtual void DrawLine(D2D1_POINT_2F from, D2D1_POINT_2F to, ID2D1Brush* brush, float width,
                          ID2D1StrokeStyle* style) = 0;
    virtual void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) = 0;
    virtual void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) = 0;
    virtual void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) = 0;
    virtual void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) = 0;
    virtual void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) = 0;
    virtual void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush* opacityMask) = 0;
    virtual void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, float opacity,
                            D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) = 0;
    virtual void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                                D2D1_DRAW_TEXT_OPTIONS options) = 0;
    // Replaces the current transform. To add to it, read it with GetTransform, multiply and set
    // the product. It affects later drawing only.
    virtual void SetTransform(const D2D1_MATRIX_3X2_F* transform) = 0;
    virtual void GetTransform(D2D1_MATRIX_3X2_F* transform) = 0;
    virtual void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) = 0;
    virtual D2D1_ANTIALIAS_MODE GetAntialiasMode() = 0;
    // The rectangle is taken under the transform of this moment; a later SetTransform does not
    // move the clip. Each push needs its pop before EndDraw.
    virtual void PushAxisAlignedClip(const D2D1_RECT_F* clip, D2D1_ANTIALIAS_MODE mode) = 0;
    virtual void PopAxisAlignedClip() = 0;
    // Null colour: transparent black.
    virtual void Clear(const D2D1_COLOR_F* color) = 0;
    virtual void BeginDraw() = 0;
    virtual HRESULT EndDraw(UINT64* tag1, UINT64* tag2) = 0;
    virtual HRESULT Flush(UINT64* tag1, UINT64* tag2) = 0;
    // Sets how many pixels a unit covers, 96 DPI being one to one: at 144 DPI a line of 100 units
    // is 150 pixels long.
    virtual void SetDpi(float dpiX, float dpiY) = 0;
    virtual void GetDpi(float* dpiX, float* dpiY) = 0;
    // In device-independent units: a surface 300 pixels wide at 144 DPI is 200 wide here.
    virtual D2D1_SIZE_F GetSize() = 0;
    virtual D2D1_PIXEL_FORMAT GetPixelFormat() = 0;

protected:
    ~ID2D1RenderTarget() = default;
};
// Created without a surface, so BindDC has to come before BeginDraw. The same target can be bound
// to one context after another.
struct __attribute__((visibility("default"))) ID2D1DCRenderTarget : ID2D1RenderTarget {
    // Null device context: unbinds. Without a sub-rectangle the whole surface of the context.
    virtual HRESULT BindDC(HDC dc, const RECT* subRect) = 0;

protected:
    ~ID2D1DCRenderTarget() = default;
};

// The creating methods hand out a counted reference through the last parameter, which the caller
// has to Release.
struct __attribute__((visibility("default"))) ID2D1Factory : IUnknown {
    virtual HRESULT CreateRectangleGeometry(const D2D1_RECT_F* rect, ID2D1RectangleGeometry** geometry) = 0;
    virtual HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT* rect,
                                                   ID2D1RoundedRectangleGeometry** geometry) = 0;
    virtual HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE* ellipse, ID2D1EllipseGeometry** geometry) = 0;
    virtual HRESULT CreateGeometryGroup(D2D1_FILL_MODE mode, ID2D1Geometry** geometries, UINT32 count,
                                        ID2D1GeometryGroup** group) = 0;
    virtual HRESULT CreatePathGeometry(ID2D1PathGeometry** geometry) = 0;
    // dashes and dashCount belong to D2D1_DASH_STYLE_CUSTOM; the other styles bring their own
    // pattern.
    virtual HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES* properties, const float* dashes,
                                      UINT32 dashCount, ID2D1StrokeStyle** style) = 0;
    virtual HRESULT CreateDxgiSurfaceRenderTarget(IDXGISurface* surface,
                                                  const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                                  ID2D1RenderTarget** target) = 0;
    virtual HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                         ID2D1DCRenderTarget** target) = 0;

protected:
    ~ID2D1Factory() = default;
};

// The identifiers are those of the platform and have to stay as they are, as callers ask for the
// interfaces by these values.
ZR_DEFINE_IID(ID2D1Factory, 0x06152247, 0x6f50, 0x465a, 0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07);
ZR_DEFINE_IID(ID2D1DCRenderTarget, 0x1c51bc64, 0xde61, 0x46fd, 0x98, 0x99, 0x63, 0xa5, 0xd8, 0xf0, 0x39, 0x50);
ZR_DEFINE_IID(ID2D1RenderTarget, 0x2cd90694, 0x12e2, 0x11dc, 0x9f, 0xed, 0x00, 0x11, 0x43, 0xa0, 0x55, 0xf9);

// Ordinal 1 of the platform's library.
ZR_D2D_EXPORT HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options,
                                        void** factory);
// Ordinal 2: the rotation by `angle` degrees about `center` (clockwise on the y-down canvas).
ZR_D2D_EXPORT void D2D1MakeRotateMatrix(float angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F* matrix);

// The layer's own entry points for tests.
// The next EndDraw of the target reports D2DERR_RECREATE_TARGET, and so does every one after.
ZR_D2D_EXPORT void ZRDirect2D_LoseTarget(ID2D1RenderTarget* target);
