#include "Layer.h"

#include <Outside/Gdi/Gdi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace ZrD2D {

namespace {

constexpr double Pi = 3.14159265358979323846;

// A recorded figure: segments as cubic Beziers or lines, so that every geometry kind
// traces the same way.
struct Segment {
    bool Curve = false;
    D2D1_POINT_2F P1{}, P2{}, P3{}; // a line uses P3 only
};
struct Figure {
    D2D1_POINT_2F Start{};
    bool Filled = true;
    bool Closed = false;
    std::vector<Segment> Segments;
};

void Trace(cairo_t* cr, const std::vector<Figure>& figures, bool forFill) {
    for (const Figure& figure : figures) {
        if (forFill && !figure.Filled)
            continue;
        cairo_move_to(cr, figure.Start.x, figure.Start.y);
        for (const Segment& s : figure.Segments) {
            if (s.Curve)
                cairo_curve_to(cr, s.P1.x, s.P1.y, s.P2.x, s.P2.y, s.P3.x, s.P3.y);
            else
                cairo_line_to(cr, s.P3.x, s.P3.y);
        }
        if (figure.Closed || forFill)
            cairo_close_path(cr);
    }
}

// Arc from `from` as Direct2D's arc segment, appended as cubic Beziers.
void AddArcSegments(std::vector<Segment>& out, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc) {
    const double x1 = from.x, y1 = from.y, x2 = arc.point.x, y2 = arc.point.y;
    double rx = std::fabs(arc.size.width), ry = std::fabs(arc.size.height);
    if ((x1 == x2 && y1 == y2))
        return;
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        out.push_back({false, {}, {}, arc.point});
        return;
    }
    const double phi = arc.rotationAngle * Pi / 180.0, c = std::cos(phi), s = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double factor = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    const bool large = arc.arcSize == D2D1_ARC_SIZE_LARGE;
    const bool sweep = arc.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
    if (large == sweep)
        factor = -factor;
    const double cxp = factor * rx * y1p / ry, cyp = -factor * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    if (sweep && delta < 0)
        delta += 2 * Pi;
    else if (!sweep && delta > 0)
        delta -= 2 * Pi;
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (Pi / 2))));
    const double step = delta / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t, double du, double dv) {
        const double ex = rx * (std::cos(t) + du), ey = ry * (std::sin(t) + dv);
        return D2D1_POINT_2F{static_cast<float>(cx + c * ex - s * ey), static_cast<float>(cy + s * ex + c * ey)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double t0 = theta + i * step, t1 = t0 + step;
        Segment segment{true, at(t0, -k * std::sin(t0), k * std::cos(t0)), at(t1, k * std::sin(t1), -k * std::cos(t1)),
                        at(t1, 0, 0)};
        if (i == pieces - 1)
            segment.P3 = arc.point;
        out.push_back(segment);
    }
}

void EllipseFigure(std::vector<Figure>& figures, float cx, float cy, float rx, float ry) {
    Figure f;
    f.Start = {cx + rx, cy};
    f.Closed = true;
    const float k = 0.5522847498f;
    f.Segments.push_back({true, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}});
    f.Segments.push_back({true, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}});
    f.Segments.push_back({true, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}});
    f.Segments.push_back({true, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}});
    figures.push_back(f);
}

void RectFigure(std::vector<Figure>& figures, const D2D1_RECT_F& r) {
    Figure f;
    f.Start = {r.left, r.top};
    f.Closed = true;
    f.Segments.push_back({false, {}, {}, {r.right, r.top}});
    f.Segments.push_back({false, {}, {}, {r.right, r.bottom}});
    f.Segments.push_back({false, {}, {}, {r.left, r.bottom}});
    figures.push_back(f);
}

void RoundedRectFigure(std::vector<Figure>& figures, const D2D1_ROUNDED_RECT& rr) {
    const D2D1_RECT_F r{std::min(rr.rect.left, rr.rect.right), std::min(rr.rect.top, rr.rect.bottom),
                        std::max(rr.rect.left, rr.rect.right), std::max(rr.rect.top, rr.rect.bottom)};
    const float rx = std::min(std::fabs(rr.radiusX), (r.right - r.left) / 2);
    const float ry = std::min(std::fabs(rr.radiusY), (r.bottom - r.top) / 2);
    if (rx <= 0 || ry <= 0) {
        RectFigure(figures, r);
        return;
    }
    const float k = 0.5522847498f;
    Figure f;
    f.Start = {r.left + rx, r.top};
    f.Closed = true;
    f.Segments.push_back({false, {}, {}, {r.right - rx, r.top}});
    f.Segments.push_back({true, {r.right - rx + k * rx, r.top}, {r.right, r.top + ry - k * ry}, {r.right, r.top + ry}});
    f.Segments.push_back({false, {}, {}, {r.right, r.bottom - ry}});
    f.Segments.push_back(
        {true, {r.right, r.bottom - ry + k * ry}, {r.right - rx + k * rx, r.bottom}, {r.right - rx, r.bottom}});
    f.Segments.push_back({false, {}, {}, {r.left + rx, r.bottom}});
    f.Segments.push_back(
        {true, {r.left + rx - k * rx, r.bottom}, {r.left, r.bottom - ry + k * ry}, {r.left, r.bottom - ry}});
    f.Segments.push_back({false, {}, {}, {r.left, r.top + ry}});
    f.Segments.push_back({true, {r.left, r.top + ry - k * ry}, {r.left + rx - k * rx, r.top}, {r.left + rx, r.top}});
    figures.push_back(f);
}

// What the render target needs of every geometry of this layer.
struct Traceable {
    virtual ~Traceable() = default;
    virtual const std::vector<Figure>& Figures() const = 0;
    virtual D2D1_FILL_MODE FillMode() const { return D2D1_FILL_MODE_ALTERNATE; }
};

cairo_matrix_t ToCairo(const D2D1_MATRIX_3X2_F& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m._11, m._12, m._21, m._22, m._31, m._32);
    return c;
}

template <class Interface>
class Geometry : public Counted<Interface>, public Traceable {
public:
    HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) override {
        if (bounds == nullptr)
            return E_INVALIDARG;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        if (transform != nullptr) {
            const cairo_matrix_t m = ToCairo(*transform);
            cairo_set_matrix(cr, &m);
        }
        Trace(cr, Figures(), false);
        double x1, y1, x2, y2;
        cairo_identity_matrix(cr);
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        const bool empty = Figures().empty();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (empty)
            *bounds = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
        else
            *bounds = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
        return S_OK;
    }
    HRESULT FillContainsPoint(D2D1_POINT_2F point, const D2D1_MATRIX_3X2_F* transform, float, BOOL* contains) override {
        if (contains == nullptr)
            return E_INVALIDARG;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        if (transform != nullptr) {
            const cairo_matrix_t m = ToCairo(*transform);
            cairo_set_matrix(cr, &m);
        }
        cairo_set_fill_rule(cr,
                            FillMode() == D2D1_FILL_MODE_WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        Trace(cr, Figures(), true);
        cairo_identity_matrix(cr);
        *contains = cairo_in_fill(cr, point.x, point.y) ? TRUE : FALSE;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return S_OK;
    }
    const std::vector<Figure>& Figures() const override { return m_figures; }

protected:
    bool Answers(REFIID riid) const override { return riid == ZR_UUIDOF(ID2D1Factory) ? false : false; }
    std::vector<Figure> m_figures;
};

class RectangleGeometry final : public Geometry<ID2D1RectangleGeometry> {
public:
    explicit RectangleGeometry(const D2D1_RECT_F& rect) : m_rect(rect) { RectFigure(m_figures, rect); }
    void GetRect(D2D1_RECT_F* rect) override {
        if (rect != nullptr)
            *rect = m_rect;
    }

private:
    D2D1_RECT_F m_rect;
};

class RoundedRectangleGeometry final : public Geometry<ID2D1RoundedRectangleGeometry> {
public:
    explicit RoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect) : m_rect(rect) {
        RoundedRectFigure(m_figures, rect);
    }
    void GetRoundedRect(D2D1_ROUNDED_RECT* rect) override {
        if (rect != nullptr)
            *rect = m_rect;
    }

private:
    D2D1_ROUNDED_RECT m_rect;
};

class EllipseGeometry final : public Geometry<ID2D1EllipseGeometry> {
public:
    explicit EllipseGeometry(const D2D1_ELLIPSE& ellipse) : m_ellipse(ellipse) {
        EllipseFigure(m_figures, ellipse.point.x, ellipse.point.y, ellipse.radiusX, ellipse.radiusY);
    }
    void GetEllipse(D2D1_ELLIPSE* ellipse) override {
        if (ellipse != nullptr)
            *ellipse = m_ellipse;
    }

private:
    D2D1_ELLIPSE m_ellipse;
};

class PathGeometry;

class GeometrySink final : public Counted<ID2D1GeometrySink> {
public:
    explicit GeometrySink(PathGeometry& path);
    ~GeometrySink() override;
    void SetFillMode(D2D1_FILL_MODE mode) override { m_mode = mode; }
    void BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) override {
        if (m_closed || m_inFigure) {
            Fault(D2DERR_WRONG_STATE);
            return;
        }
        m_inFigure = true;
        m_figure = Figure{start, begin == D2D1_FIGURE_BEGIN_FILLED, false, {}};
        m_current = start;
    }
    void AddLines(const D2D1_POINT_2F* points, UINT32 count) override {
        for (UINT32 i = 0; points != nullptr && i < count; ++i)
            AddLine(points[i]);
    }
    void AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) override {
        for (UINT32 i = 0; beziers != nullptr && i < count; ++i)
            AddBezier(&beziers[i]);
    }
    void EndFigure(D2D1_FIGURE_END end) override {
        if (!m_inFigure) {
            Fault(D2DERR_WRONG_STATE);
            return;
        }
        m_figure.Closed = end == D2D1_FIGURE_END_CLOSED;
        m_figures.push_back(std::move(m_figure));
        m_inFigure = false;
    }
    HRESULT Close() override;
    void AddLine(D2D1_POINT_2F point) override {
        if (Ready()) {
            m_figure.Segments.push_back({false, {}, {}, point});
            m_current = point;
        }
    }
    void AddBezier(const D2D1_BEZIER_SEGMENT* b) override {
        if (b != nullptr && Ready()) {
            m_figure.Segments.push_back({true, b->point1, b->point2, b->point3});
            m_current = b->point3;
        }
    }
    void AddQuadraticBezier(const D2D1_QUADRATIC_BEZIER_SEGMENT* q) override {
        if (q == nullptr || !Ready())
            return;
        const D2D1_POINT_2F p0 = m_current;
        const D2D1_POINT_2F c1{p0.x + 2.0f / 3.0f * (q->point1.x - p0.x), p0.y + 2.0f / 3.0f * (q->point1.y - p0.y)};
        const D2D1_POINT_2F c2{q->point2.x + 2.0f / 3.0f * (q->point1.x - q->point2.x),
                               q->point2.y + 2.0f / 3.0f * (q->point1.y - q->point2.y)};
        m_figure.Segments.push_back({true, c1, c2, q->point2});
        m_current = q->point2;
    }
    void AddArc(const D2D1_ARC_SEGMENT* arc) override {
        if (arc == nullptr || !Ready())
            return;
        AddArcSegments(m_figure.Segments, m_current, *arc);
        m_current = arc->point;
    }

private:
    bool Ready() {
        if (m_closed || !m_inFigure) {
            Fault(D2DERR_WRONG_STATE);
            return false;
        }
        return true;
    }
    void Fault(HRESULT result) {
        if (SUCCEEDED(m_error))
            m_error = result;
    }
    PathGeometry* m_path;
    std::vector<Figure> m_figures;
    Figure m_figure;
    D2D1_POINT_2F m_current{};
    D2D1_FILL_MODE m_mode = D2D1_FILL_MODE_ALTERNATE;
    bool m_inFigure = false;
    bool m_closed = false;
    HRESULT m_error = S_OK;
};

class PathGeometry final : public Geometry<ID2D1PathGeometry> {
public:
    HRESULT Open(ID2D1GeometrySink** sink) override {
        if (sink == nullptr)
            return E_INVALIDARG;
        *sink = nullptr;
        if (m_opened)
            return D2DERR_WRONG_STATE;
        m_opened = true;
        AddRef();
        *sink = new GeometrySink(*this);
        return S_OK;
    }
    HRESULT GetFigureCount(UINT32* count) override {
        if (count == nullptr)
            return E_INVALIDARG;
        *count = static_cast<UINT32>(m_figures.size());
        return S_OK;
    }
    HRESULT GetSegmentCount(UINT32* count) override {
        if (count == nullptr)
            return E_INVALIDARG;
        std::size_t total = 0;
        for (const Figure& f : m_figures)
            total += f.Segments.size();
        *count = static_cast<UINT32>(total);
        return S_OK;
    }
    D2D1_FILL_MODE FillMode() const override { return m_mode; }
    void Finish(std::vector<Figure>&& figures, D2D1_FILL_MODE mode) {
        m_figures = std::move(figures);
        m_mode = mode;
    }

private:
    bool m_opened = false;
    D2D1_FILL_MODE m_mode = D2D1_FILL_MODE_ALTERNATE;
};

GeometrySink::GeometrySink(PathGeometry& path) : m_path(&path) {}

GeometrySink::~GeometrySink() {
    if (!m_closed)
        Close();
    if (m_path != nullptr)
        m_path->Release();
}

HRESULT GeometrySink::Close() {
    if (m_closed)
        return D2DERR_WRONG_STATE;
    m_closed = true;
    if (m_inFigure)
        Fault(D2DERR_WRONG_STATE);
    if (FAILED(m_error))
        return m_error;
    m_path->Finish(std::move(m_figures), m_mode);
    return S_OK;
}

class GeometryGroup final : public Geometry<ID2D1GeometryGroup> {
public:
    GeometryGroup(D2D1_FILL_MODE mode, std::vector<ID2D1Geometry*> members)
        : m_mode(mode), m_members(std::move(members)) {
        for (ID2D1Geometry* member : m_members) {
            member->AddRef();
            if (auto* traced = dynamic_cast<Traceable*>(member))
                m_figures.insert(m_figures.end(), traced->Figures().begin(), traced->Figures().end());
        }
    }
    ~GeometryGroup() override {
        for (ID2D1Geometry* member : m_members)
            member->Release();
    }
    D2D1_FILL_MODE GetFillMode() override { return m_mode; }
    UINT32 GetSourceGeometryCount() override { return static_cast<UINT32>(m_members.size()); }
    D2D1_FILL_MODE FillMode() const override { return m_mode; }

private:
    D2D1_FILL_MODE m_mode;
    std::vector<ID2D1Geometry*> m_members;
};

class StrokeStyle final : public Counted<ID2D1StrokeStyle> {
public:
    StrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& properties, const float* dashes, UINT32 count)
        : m_properties(properties), m_dashes(dashes, dashes + count) {}
    D2D1_STROKE_STYLE_PROPERTIES GetProperties() override { return m_properties; }
    // Sets cap, join and dashes on the context for a stroke of `width`.
    void Apply(cairo_t* cr, float width) const {
        static constexpr cairo_line_cap_t Caps[4] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND,
                                                     CAIRO_LINE_CAP_ROUND};
        cairo_set_line_cap(cr, Caps[std::min<UINT32>(m_properties.startCap, 3)]);
        static constexpr cairo_line_join_t Joins[4] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL,
                                                       CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER};
        cairo_set_line_join(cr, Joins[std::min<UINT32>(m_properties.lineJoin, 3)]);
        cairo_set_miter_limit(cr, std::max(1.0f, m_properties.miterLimit));
        std::vector<double> pattern;
        switch (m_properties.dashStyle) {
        case D2D1_DASH_STYLE_DASH: pattern = {2, 2}; break;
        case D2D1_DASH_STYLE_DOT: pattern = {0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT: pattern = {2, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT_DOT: pattern = {2, 2, 0, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_CUSTOM: pattern.assign(m_dashes.begin(), m_dashes.end()); break;
        default: break;
        }
        // Dots of no length need a round or square cap to show.
        if (!pattern.empty() && m_properties.dashCap != D2D1_CAP_STYLE_FLAT)
            cairo_set_line_cap(cr, Caps[std::min<UINT32>(m_properties.dashCap, 3)]);
        for (double& p : pattern)
            p *= width;
        cairo_set_dash(cr, pattern.data(), static_cast<int>(pattern.size()), m_properties.dashOffset * width);
    }

private:
    D2D1_STROKE_STYLE_PROPERTIES m_properties;
    std::vector<float> m_dashes;
};

class SolidColorBrush final : public Counted<ID2D1SolidColorBrush> {
public:
    SolidColorBrush(ID2D1RenderTarget* owner, const D2D1_COLOR_F& color, float opacity)
        : m_owner(owner), m_color(color), m_opacity(opacity) {}
    void SetColor(const D2D1_COLOR_F* color) override {
        if (color != nullptr)
            m_color = *color;
    }
    D2D1_COLOR_F GetColor() override { return m_color; }
    void Apply(cairo_t* cr) const { cairo_set_source_rgba(cr, m_color.r, m_color.g, m_color.b, m_color.a * m_opacity); }
    ID2D1RenderTarget* Owner() const noexcept { return m_owner; }

private:
    ID2D1RenderTarget* m_owner; // not counted: brushes belong to their target's domain
    D2D1_COLOR_F m_color;
    float m_opacity;
};

class Bitmap final : public Counted<ID2D1Bitmap> {
public:
    explicit Bitmap(cairo_surface_t* image) : m_image(image) {}
    ~Bitmap() override { cairo_surface_destroy(m_image); }
    D2D1_SIZE_U GetPixelSize() override {
        return {static_cast<UINT32>(cairo_image_surface_get_width(m_image)),
                static_cast<UINT32>(cairo_image_surface_get_height(m_image))};
    }
    cairo_surface_t* Image() const noexcept { return m_image; }

private:
    cairo_surface_t* m_image;
};

constexpr D2D1_MATRIX_3X2_F Identity{1, 0, 0, 1, 0, 0};

class RenderTarget final : public Counted<ID2D1DCRenderTarget> {
public:
    RenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties, IDXGISurface1* surface)
        : m_properties(properties), m_surface(surface) {
        if (m_surface != nullptr)
            m_surface->AddRef();
        m_dpiX = properties.dpiX > 0 ? properties.dpiX : 96.0f;
        m_dpiY = properties.dpiY > 0 ? properties.dpiY : 96.0f;
    }
    ~RenderTarget() override {
        EndFrame();
        SafeRelease(m_surface);
    }

    HRESULT CreateBitmap(D2D1_SIZE_U size, const void* source, UINT32 pitch, const D2D1_BITMAP_PROPERTIES* properties,
                         ID2D1Bitmap** bitmap) override {
        if (bitmap == nullptr || properties == nullptr)
            return E_INVALIDARG;
        *bitmap = nullptr;
        const DXGI_FORMAT format = properties->pixelFormat.format;
        if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM)
            return E_INVALIDARG; // only four 8-bit channels are read
        if (size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384)
            return E_INVALIDARG;
        const std::uint64_t row = std::uint64_t{size.width} * 4;
        if (source != nullptr && pitch < row)
            return E_INVALIDARG;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
                                                            static_cast<int>(size.height));
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return E_OUTOFMEMORY;
        }
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const bool ignoreAlpha = properties->pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE;
        const bool straight = properties->pixelFormat.alphaMode == D2D1_ALPHA_MODE_STRAIGHT;
        for (UINT32 y = 0; source != nullptr && y < size.height; ++y) {
            const auto* in = static_cast<const unsigned char*>(source) + std::uint64_t{pitch} * y;
            auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(stride) * y);
            for (UINT32 x = 0; x < size.width; ++x, in += 4) {
                unsigned r = in[0], g = in[1], b = in[2], a = in[3];
                if (format == DXGI_FORMAT_B8G8R8A8_UNORM)
                    std::swap(r, b);
                if (ignoreAlpha)
                    a = 255;
                else if (straight) {
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
                out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(image);
        *bitmap = new Bitmap(image);
        return S_OK;
    }
    HRESULT CreateSolidColorBrush(const D2D1_COLOR_F* color, const D2D1_BRUSH_PROPERTIES* properties,
                                  ID2D1SolidColorBrush** brush) override {
        if (brush == nullptr || color == nullptr)
            return E_INVALIDARG;
        *brush = new SolidColorBrush(this, *color, properties != nullptr ? properties->opacity : 1.0f);
        return S_OK;
    }

    void DrawLine(D2D1_POINT_2F from, D2D1_POINT_2F to, ID2D1Brush* brush, float width,
                  ID2D1StrokeStyle* style) override {
        if (!Prepare(brush))
            return;
        cairo_move_to(m_cr, from.x, from.y);
        cairo_line_to(m_cr, to.x, to.y);
        Stroke(width, style);
    }
    void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        if (rect == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        RectFigure(figures, *rect);
        Trace(m_cr, figures, false);
        Stroke(width, style);
    }
    void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) override {
        if (rect == nullptr || !Prepare(brush))
            return;
        cairo_rectangle(m_cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        cairo_fill(m_cr);
    }
    void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        if (ellipse == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        EllipseFigure(figures, ellipse->point.x, ellipse->point.y, ellipse->radiusX, ellipse->radiusY);
        Trace(m_cr, figures, false);
        Stroke(width, style);
    }
    void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) override {
        if (ellipse == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        EllipseFigure(figures, ellipse->point.x, ellipse->point.y, ellipse->radiusX, ellipse->radiusY);
        Trace(m_cr, figures, true);
        cairo_fill(m_cr);
    }
    void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        auto* traced = dynamic_cast<Traceable*>(geometry);
        if (traced == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        Trace(m_cr, traced->Figures(), false);
        Stroke(width, style);
    }
    void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush*) override {
        auto* traced = dynamic_cast<Traceable*>(geometry);
        if (traced == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        cairo_set_fill_rule(m_cr, traced->FillMode() == D2D1_FILL_MODE_WINDING ? CAIRO_FILL_RULE_WINDING
                                                                               : CAIRO_FILL_RULE_EVEN_ODD);
        Trace(m_cr, traced->Figures(), true);
        cairo_fill(m_cr);
    }
    void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, float opacity,
                    D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) override {
        auto* image = dynamic_cast<Bitmap*>(bitmap);
        if (image == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(nullptr))
            return;
        const D2D1_SIZE_U size = image->GetPixelSize();
        const D2D1_RECT_F from = source != nullptr ? *source : D2D1_RECT_F{0, 0, float(size.width), float(size.height)};
        const D2D1_RECT_F to = destination != nullptr ? *destination : from;
        const double sw = from.right - from.left, sh = from.bottom - from.top;
        if (sw <= 0 || sh <= 0 || to.right <= to.left || to.bottom <= to.top)
            return;
        cairo_rectangle(m_cr, to.left, to.top, to.right - to.left, to.bottom - to.top);
        cairo_clip(m_cr);
        cairo_translate(m_cr, to.left, to.top);
        cairo_scale(m_cr, (to.right - to.left) / sw, (to.bottom - to.top) / sh);
        cairo_set_source_surface(m_cr, image->Image(), -from.left, -from.top);
        cairo_pattern_set_filter(cairo_get_source(m_cr), mode == D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                                                             ? CAIRO_FILTER_BILINEAR
                                                             : CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(m_cr, opacity);
        cairo_restore(m_cr);
        cairo_save(m_cr);
    }
    void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                        D2D1_DRAW_TEXT_OPTIONS options) override {
        if (layout == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        // Text is always smoothed; the antialiasing mode is for shapes.
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GRAY);
        if (!ZrD2D::DrawTextLayout(layout, m_cr, origin.x, origin.y, (options & D2D1_DRAW_TEXT_OPTIONS_CLIP) != 0))
            Fault(E_INVALIDARG);
    }
    void SetTransform(const D2D1_MATRIX_3X2_F* transform) override { m_transform = transform ? *transform : Identity; }
    void GetTransform(D2D1_MATRIX_3X2_F* transform) override {
        if (transform != nullptr)
            *transform = m_transform;
    }
    void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) override { m_antialias = mode; }
    D2D1_ANTIALIAS_MODE GetAntialiasMode() override { return m_antialias; }
    void PushAxisAlignedClip(const D2D1_RECT_F* clip, D2D1_ANTIALIAS_MODE mode) override {
        if (clip == nullptr || !Prepare(nullptr, false))
            return;
        cairo_restore(m_cr); // the clip outlives this call
        const bool mapped = ApplyMatrix();
        cairo_set_antialias(m_cr, mode == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        if (mapped)
            cairo_rectangle(m_cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        else
            cairo_rectangle(m_cr, 0, 0, 0, 0); // a collapsed transform clips everything away
        cairo_save(m_cr);
        ++m_clips;
        cairo_clip(m_cr);
        cairo_save(m_cr);
    }
    void PopAxisAlignedClip() override {
        if (!Prepare(nullptr, false))
            return;
        if (m_clips == 0) {
            Fault(D2DERR_PUSH_POP_UNBALANCED);
            return;
        }
        cairo_restore(m_cr);
        cairo_restore(m_cr);
        --m_clips;
        cairo_save(m_cr);
    }
    void Clear(const D2D1_COLOR_F* color) override {
        if (!Prepare(nullptr, false))
            return;
        cairo_identity_matrix(m_cr);
        const bool opaque = m_properties.pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE && color != nullptr;
        if (color != nullptr)
            cairo_set_source_rgba(m_cr, color->r, color->g, color->b, opaque ? 1.0 : color->a);
        else
            cairo_set_source_rgba(m_cr, 0, 0, 0, 0);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(m_cr);
    }
    void BeginDraw() override {
        if (m_drawing) {
            Fault(D2DERR_WRONG_STATE);
            return;
        }
        m_drawing = true;
        m_error = S_OK;
        m_clips = 0;
        HDC dc = m_boundDc;
        if (m_surface != nullptr) {
            if (m_lost || FAILED(m_surface->GetDC(FALSE, &m_surfaceDc))) {
                m_surfaceDc = nullptr;
                Fault(D2DERR_RECREATE_TARGET);
                return;
            }
            dc = m_surfaceDc;
        }
        if (dc == nullptr) {
            Fault(D2DERR_NOT_INITIALIZED);
            return;
        }
        int x = 0, y = 0;
        m_image = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
        if (m_image == nullptr) {
            Fault(D2DERR_RECREATE_TARGET);
            return;
        }
        m_originX = x + m_subRect.left;
        m_originY = y + m_subRect.top;
        m_cr = cairo_create(m_image);
        if (m_boundDc != nullptr && m_hasSubRect) {
            cairo_rectangle(m_cr, m_originX, m_originY, m_subRect.right - m_subRect.left,
                            m_subRect.bottom - m_subRect.top);
            cairo_clip(m_cr);
        }
        cairo_save(m_cr);
    }
    HRESULT EndDraw(UINT64*, UINT64*) override {
        if (!m_drawing)
            return D2DERR_WRONG_STATE;
        if (m_clips != 0)
            Fault(D2DERR_PUSH_POP_UNBALANCED);
        EndFrame();
        m_drawing = false;
        if (m_lost)
            return D2DERR_RECREATE_TARGET;
        const HRESULT result = m_error;
        m_error = S_OK;
        return result;
    }
    HRESULT Flush(UINT64*, UINT64*) override {
        if (!m_drawing)
            return D2DERR_WRONG_STATE;
        if (m_lost)
            return D2DERR_RECREATE_TARGET;
        if (m_image != nullptr)
            cairo_surface_flush(m_image);
        return m_error;
    }
    void SetDpi(float dpiX, float dpiY) override {
        if (dpiX == 0 && dpiY == 0)
            dpiX = dpiY = 96.0f;
        if (dpiX > 0 && dpiY > 0) {
            m_dpiX = dpiX;
            m_dpiY = dpiY;
        }
    }
    void GetDpi(float* dpiX, float* dpiY) override {
        if (dpiX != nullptr)
            *dpiX = m_dpiX;
        if (dpiY != nullptr)
            *dpiY = m_dpiY;
    }
    D2D1_SIZE_F GetSize() override {
        float w = 0, h = 0;
        if (m_surface != nullptr) {
            DXGI_SURFACE_DESC desc{};
            if (SUCCEEDED(m_surface->GetDesc(&desc))) {
                w = static_cast<float>(desc.Width);
                h = static_cast<float>(desc.Height);
            }
        } else if (m_hasSubRect) {
            w = static_cast<float>(m_subRect.right - m_subRect.left);
            h = static_cast<float>(m_subRect.bottom - m_subRect.top);
        }
        return {w * 96.0f / m_dpiX, h * 96.0f / m_dpiY};
    }
    D2D1_PIXEL_FORMAT GetPixelFormat() override {
        return {DXGI_FORMAT_B8G8R8A8_UNORM, m_properties.pixelFormat.alphaMode == D2D1_ALPHA_MODE_UNKNOWN
                                                ? D2D1_ALPHA_MODE_PREMULTIPLIED
                                                : m_properties.pixelFormat.alphaMode};
    }
    HRESULT BindDC(HDC dc, const RECT* subRect) override {
        if (m_surface != nullptr)
            return E_NOTIMPL;
        if (m_drawing)
            return D2DERR_WRONG_STATE;
        m_boundDc = dc;
        m_hasSubRect = subRect != nullptr;
        m_subRect = subRect != nullptr ? *subRect : RECT{0, 0, 0, 0};
        return S_OK;
    }

    void Lose() noexcept { m_lost = true; }

protected:
    bool Answers(REFIID riid) const override {
        if (riid == ZR_UUIDOF(ID2D1DCRenderTarget))
            return m_surface == nullptr;
        return riid == ZR_UUIDOF(ID2D1RenderTarget);
    }

private:
    void Fault(HRESULT result) {
        if (SUCCEEDED(m_error))
            m_error = result;
    }
    // False for a transform that collapses the plane: nothing it maps can show.
    bool ApplyMatrix() {
        const double determinant =
            double(m_transform._11) * m_transform._22 - double(m_transform._12) * m_transform._21;
        if (determinant == 0 || !std::isfinite(determinant) || !std::isfinite(m_transform._31) ||
            !std::isfinite(m_transform._32))
            return false;
        cairo_matrix_t user = ToCairo(m_transform), scale, origin, product, device;
        cairo_matrix_init_scale(&scale, m_dpiX / 96.0, m_dpiY / 96.0);
        cairo_matrix_init_translate(&origin, m_originX, m_originY);
        cairo_matrix_multiply(&product, &user, &scale);
        cairo_matrix_multiply(&device, &product, &origin);
        cairo_set_matrix(m_cr, &device);
        return true;
    }
    // Ready to draw with the brush (none for images and clips): a fresh state on top of the clips.
    bool Prepare(ID2D1Brush* brush, bool transformed = true) {
        if (!m_drawing) {
            Fault(D2DERR_WRONG_STATE);
            return false;
        }
        if (m_cr == nullptr)
            return false; // the frame's target is missing: EndDraw reports it
        cairo_restore(m_cr);
        cairo_save(m_cr);
        if (transformed && !ApplyMatrix())
            return false;
        cairo_set_antialias(m_cr,
                            m_antialias == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        if (brush == nullptr)
            return true;
        auto* solid = dynamic_cast<SolidColorBrush*>(brush);
        if (solid == nullptr) {
            Fault(E_INVALIDARG);
            return false;
        }
        if (solid->Owner() != this) {
            Fault(D2DERR_WRONG_RESOURCE_DOMAIN);
            return false;
        }
        solid->Apply(m_cr);
        return true;
    }
    void Stroke(float width, ID2D1StrokeStyle* style) {
        cairo_set_line_width(m_cr, width);
        if (auto* stroke = dynamic_cast<StrokeStyle*>(style))
            stroke->Apply(m_cr, width);
        else {
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(m_cr, 10.0);
        }
        cairo_stroke(m_cr);
    }
    void EndFrame() {
        if (m_cr != nullptr) {
            cairo_destroy(m_cr);
            m_cr = nullptr;
        }
        if (m_image != nullptr) {
            cairo_surface_flush(m_image);
            cairo_surface_destroy(m_image);
            m_image = nullptr;
        }
        // The surface's device context hands the pixels to the texture when it is released.
        if (m_surfaceDc != nullptr) {
            if (FAILED(m_surface->ReleaseDC(nullptr)))
                Fault(D2DERR_RECREATE_TARGET);
            m_surfaceDc = nullptr;
        }
    }

    D2D1_RENDER_TARGET_PROPERTIES m_properties;
    IDXGISurface1* m_surface;
    HDC m_surfaceDc = nullptr;
    HDC m_boundDc = nullptr;
    RECT m_subRect{0, 0, 0, 0};
    bool m_hasSubRect = false;
    cairo_surface_t* m_image = nullptr;
    cairo_t* m_cr = nullptr;
    int m_originX = 0;
    int m_originY = 0;
    float m_dpiX;
    float m_dpiY;
    D2D1_MATRIX_3X2_F m_transform = Identity;
    D2D1_ANTIALIAS_MODE m_antialias = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
    UINT32 m_clips = 0;
    bool m_drawing = false;
    bool m_lost = false;
    HRESULT m_error = S_OK;
};

class Factory final : public Counted<ID2D1Factory> {
public:
    HRESULT CreateRectangleGeometry(const D2D1_RECT_F* rect, ID2D1RectangleGeometry** geometry) override {
        if (rect == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = new RectangleGeometry(*rect);
        return S_OK;
    }
    HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT* rect,
                                           ID2D1RoundedRectangleGeometry** geometry) override {
        if (rect == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = new RoundedRectangleGeometry(*rect);
        return S_OK;
    }
    HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE* ellipse, ID2D1EllipseGeometry** geometry) override {
        if (ellipse == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = new EllipseGeometry(*ellipse);
        return S_OK;
    }
    HRESULT CreateGeometryGroup(D2D1_FILL_MODE mode, ID2D1Geometry** geometries, UINT32 count,
                                ID2D1GeometryGroup** group) override {
        if (group == nullptr || (geometries == nullptr && count != 0))
            return E_INVALIDARG;
        *group = nullptr;
        std::vector<ID2D1Geometry*> members;
        for (UINT32 i = 0; i < count; ++i) {
            if (dynamic_cast<Traceable*>(geometries[i]) == nullptr)
                return E_INVALIDARG;
            members.push_back(geometries[i]);
        }
        *group = new GeometryGroup(mode, std::move(members));
        return S_OK;
    }
    HRESULT CreatePathGeometry(ID2D1PathGeometry** geometry) override {
        if (geometry == nullptr)
            return E_INVALIDARG;
        *geometry = new PathGeometry();
        return S_OK;
    }
    HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES* properties, const float* dashes, UINT32 count,
                              ID2D1StrokeStyle** style) override {
        if (properties == nullptr || style == nullptr || (dashes == nullptr && count != 0))
            return E_INVALIDARG;
        *style = new StrokeStyle(*properties, dashes, count);
        return S_OK;
    }
    HRESULT CreateDxgiSurfaceRenderTarget(IDXGISurface* surface, const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                          ID2D1RenderTarget** target) override {
        if (surface == nullptr || properties == nullptr || target == nullptr)
            return E_INVALIDARG;
        *target = nullptr;
        IDXGISurface1* gdi = nullptr;
        if (FAILED(surface->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&gdi))))
            return E_NOINTERFACE;
        *target = new RenderTarget(*properties, gdi);
        gdi->Release();
        return S_OK;
    }
    HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                 ID2D1DCRenderTarget** target) override {
        if (properties == nullptr || target == nullptr)
            return E_INVALIDARG;
        *target = new RenderTarget(*properties, nullptr);
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == ZR_UUIDOF(ID2D1Factory); }
};

} // namespace

} // namespace ZrD2D

HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE, REFIID riid, const D2D1_FACTORY_OPTIONS*, void** factory) {
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    auto* made = new ZrD2D::Factory();
    const HRESULT result = made->QueryInterface(riid, factory);
    made->Release();
    return result;
}

void D2D1MakeRotateMatrix(float angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F* matrix) {
    if (matrix == nullptr)
        return;
    const double radians = angle * ZrD2D::Pi / 180.0;
    const auto c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    *matrix = {c, s, -s, c, center.x - center.x * c + center.y * s, center.y - center.x * s - center.y * c};
}

void ZRDirect2D_LoseTarget(ID2D1RenderTarget* target) {
    if (auto* made = dynamic_cast<ZrD2D::RenderTarget*>(target))
        made->Lose();
}
