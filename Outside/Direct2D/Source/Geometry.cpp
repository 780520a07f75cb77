/*
 * Turns shapes into one common form, figures made of lines and cubic Beziers, and answers
 * questions about them by replaying the figures into a cairo path. Simple shapes fill their figure
 * list in the constructor, a group copies its members' lists, and a path geometry stays empty
 * until its sink hands over a finished list. Trace does the replaying, and both bounds and hit
 * tests run it on a throwaway context. Lifetimes hang on reference counts: a sink keeps its path
 * alive and a group keeps its members.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ZrD2D {

namespace {

// Arc from `from` as Direct2D's arc segment, appended as cubic Beziers.
void AddArcSegments(std::vector<Segment>& out, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc) {
    const double x1 = from.x, y1 = from.y, x2 = arc.point.x, y2 = arc.point.y;
    double rx = std::fabs(arc.size.width), ry = std::fabs(arc.size.height);
    // An arc between equal points adds nothing. Below, a radius that is zero or not finite leaves
    // no ellipse to follow, so the arc becomes a straight line.
    if ((x1 == x2 && y1 == y2))
        return;
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        out.push_back({false, {}, {}, arc.point});
        return;
    }
    const double phi = arc.rotationAngle * Pi / 180.0, c = std::cos(phi), s = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    // Half the chord, turned into the ellipse's own axes, where the centre is easier to solve for.
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    // A lambda above 1 means that the radii can't span the chord, so both grow by the same factor
    // until they just do. From (0, 0) to (100, 0) with radii of 25, lambda is 2500 / 625 = 4 and
    // the radii double to 50.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // Rounding can push num slightly below zero once the radii have been scaled, hence the max
    // before the root.
    double factor = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    const bool large = arc.arcSize == D2D1_ARC_SIZE_LARGE;
    const bool sweep = arc.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
    // Two centres fit the same end points, one on each side of the chord; the sign picks the one
    // that matches the requested size and direction.
    if (large == sweep)
        factor = -factor;
    const double cxp = factor * rx * y1p / ry, cyp = -factor * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // The angle comes back between -Pi and Pi. With y pointing down, clockwise means growing
    // angles, so a delta of -90 degrees for a clockwise arc becomes 270.
    if (sweep && delta < 0)
        delta += 2 * Pi;
    else if (!sweep && delta > 0)
        delta -= 2 * Pi;
    // One cubic follows up to a quarter turn closely, so longer arcs are cut up: 200 degrees give
    // 3 pieces of about 66.7 each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (Pi / 2))));
    // k is the handle length on a unit circle that makes a cubic follow an arc of this step. It
    // takes the sign of step, so the handles also point the right way for counter-clockwise arcs.
    const double step = delta / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t, double du, double dv) {
        const double ex = rx * (std::cos(t) + du), ey = ry * (std::sin(t) + dv);
        return D2D1_POINT_2F{static_cast<float>(cx + c * ex - s * ey), static_cast<float>(cy + s * ex + c * ey)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double t0 = theta + i * step, t1 = t0 + step;
        Segment segment{true, at(t0, -k * std::sin(t0), k * std::cos(t0)), at(t1, k * std::sin(t1), -k * std::cos(t1)),
                        at(t1, 0, 0)};
        // Pinned to the exact end point, so that rounding can't leave a gap before the next
        // segment, which starts from there.
        if (i == pieces - 1)
            segment.P3 = arc.point;
        out.push_back(segment);
    }
}

void RoundedRectFigure(std::vector<Figure>& figures, const D2D1_ROUNDED_RECT& rr) {
    // Sorts the edges so that the width and height below aren't negative. The radii are then
    // capped at half a side: a 100 by 40 rectangle with radii of 30 keeps 30 across and gets 20
    // down.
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

} // namespace

// Appends to whatever path cr already holds and doesn't start a new one. The points go through the
// matrix in force during the call.
void Trace(cairo_t* cr, const std::vector<Figure>& figures, bool forFill) {
    for (const Figure& figure : figures) {
        // Hollow figures take part in outlines but not in fills.
        if (forFill && !figure.Filled)
            continue;
        cairo_move_to(cr, figure.Start.x, figure.Start.y);
        for (const Segment& s : figure.Segments) {
            if (s.Curve)
                cairo_curve_to(cr, s.P1.x, s.P1.y, s.P2.x, s.P2.y, s.P3.x, s.P3.y);
            else
                cairo_line_to(cr, s.P3.x, s.P3.y);
        }
        // A fill treats open figures as closed; an outline leaves them open.
        if (figure.Closed || forFill)
            cairo_close_path(cr);
    }
}

// Starts at the rightmost point and goes on by way of largest y, a quarter turn per curve. k
// equals 4/3 * tan(22.5 degrees), about 0.5523, which is what the arc code works out for a quarter
// turn.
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

// Three lines are enough, as the fourth side comes from Closed. The corners are used as given; a
// caller that needs them in order has to sort them first, as RoundedRectFigure does.
void RectFigure(std::vector<Figure>& figures, const D2D1_RECT_F& r) {
    Figure f;
    f.Start = {r.left, r.top};
    f.Closed = true;
    f.Segments.push_back({false, {}, {}, {r.right, r.top}});
    f.Segments.push_back({false, {}, {}, {r.right, r.bottom}});
    f.Segments.push_back({false, {}, {}, {r.left, r.bottom}});
    figures.push_back(f);
}

cairo_matrix_t ToCairo(const D2D1_MATRIX_3X2_F& m) {
    cairo_matrix_t c;
    // Both libraries compute x as _11 * x + _21 * y + _31, so the six values go over in storage
    // order without a transpose.
    cairo_matrix_init(&c, m._11, m._12, m._21, m._22, m._31, m._32);
    return c;
}

namespace {

template <class Interface>
class Geometry : public Counted<Interface>, public Traceable {
public:
    HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) override {
        if (bounds == nullptr)
            return E_INVALIDARG;
        // The one-pixel surface is there because a context needs one; its size doesn't limit the
        // path extents.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        if (transform != nullptr) {
            const cairo_matrix_t m = ToCairo(*transform);
            cairo_set_matrix(cr, &m);
        }
        Trace(cr, Figures(), false);
        double x1, y1, x2, y2;
        // cairo keeps traced points in device space. With the matrix reset, the extents come back
        // in transformed coordinates; otherwise they would be mapped back to the shape's own
        // space.
        cairo_identity_matrix(cr);
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        const bool empty = Figures().empty();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Without figures the result is an inside-out rectangle, so merging it into other bounds
        // with min and max changes nothing.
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
        // The point is given in transformed space, so the matrix that shaped the path must be gone
        // before the test.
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

// Collects figures in its own list, so the path sees nothing until Close succeeds. Calls out of
// order raise no error at once: the first fault is remembered and Close returns it.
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
        // Raises the quadratic to a cubic of the same shape: each handle lies two thirds of the
        // way from an end to the control point. With 0, 30 and 60 on one axis they fall at 20 and
        // 40.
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
    // End of the last segment, where the next one starts. Quadratic curves and arcs are computed
    // from it, so a method that adds a segment must move it on.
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
        // A path can be opened once in its life, even if its sink ends in a fault.
        if (m_opened)
            return D2DERR_WRONG_STATE;
        m_opened = true;
        // This reference belongs to the sink, whose destructor releases it.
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
    // A sink released without Close still hands over its figures here. This has to come before the
    // Release, which may destroy the path.
    if (!m_closed)
        Close();
    if (m_path != nullptr)
        m_path->Release();
}

HRESULT GeometrySink::Close() {
    if (m_closed)
        return D2DERR_WRONG_STATE;
    m_closed = true;
    // A figure still open counts as a fault. After a fault the path keeps its empty list, and
    // since Open works once, it stays empty.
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
        // The figures are copied now, so a path whose sink closes later adds nothing to this
        // group. A member listed twice is referenced and traced twice, and in alternate mode its
        // two copies cancel out.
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
    // The group's mode rules the joined figures; the members' own modes play no part.
    D2D1_FILL_MODE FillMode() const override { return m_mode; }

private:
    D2D1_FILL_MODE m_mode;
    std::vector<ID2D1Geometry*> m_members;
};

} // namespace

ID2D1RectangleGeometry* NewRectangleGeometry(const D2D1_RECT_F& rect) { return new RectangleGeometry(rect); }

ID2D1RoundedRectangleGeometry* NewRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect) {
    return new RoundedRectangleGeometry(rect);
}

ID2D1EllipseGeometry* NewEllipseGeometry(const D2D1_ELLIPSE& ellipse) { return new EllipseGeometry(ellipse); }

ID2D1GeometryGroup* NewGeometryGroup(D2D1_FILL_MODE mode, std::vector<ID2D1Geometry*> members) {
    return new GeometryGroup(mode, std::move(members));
}

ID2D1PathGeometry* NewPathGeometry() { return new PathGeometry(); }

} // namespace ZrD2D
