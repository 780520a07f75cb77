#pragma once

// Geometries of the Direct2D layer: figures recorded as lines and cubic Beziers, traced
// into a Cairo path by the render target.

#include "Layer.h"

#include <vector>

namespace ZrD2D {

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

// Appends the figures as a path of the context; forFill closes every filled figure and
// leaves out the unfilled ones.
void Trace(cairo_t* cr, const std::vector<Figure>& figures, bool forFill);

void EllipseFigure(std::vector<Figure>& figures, float cx, float cy, float rx, float ry);
void RectFigure(std::vector<Figure>& figures, const D2D1_RECT_F& r);

// What the render target needs of every geometry of this layer.
struct Traceable {
    virtual ~Traceable() = default;
    virtual const std::vector<Figure>& Figures() const = 0;
    virtual D2D1_FILL_MODE FillMode() const { return D2D1_FILL_MODE_ALTERNATE; }
};

cairo_matrix_t ToCairo(const D2D1_MATRIX_3X2_F& m);

// New geometries of each kind, with one reference for the caller.
ID2D1RectangleGeometry* NewRectangleGeometry(const D2D1_RECT_F& rect);
ID2D1RoundedRectangleGeometry* NewRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect);
ID2D1EllipseGeometry* NewEllipseGeometry(const D2D1_ELLIPSE& ellipse);
// Members are Traceable geometries of this layer.
ID2D1GeometryGroup* NewGeometryGroup(D2D1_FILL_MODE mode, std::vector<ID2D1Geometry*> members);
ID2D1PathGeometry* NewPathGeometry();

} // namespace ZrD2D
