#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <cstdint>

namespace ZR::Spatial::Drawing {

using DrawingPoint = Geometry::Point3<double>;

// Whether the object's layer lets its geometry change: neither read-only nor geometry
// locked. An object outside any layer is not edited.
bool PassesEditGuards(const ZR::Spatial::Shape::impl::ShapeObjectImpl* object);

// One vertex of a shape object.
struct PointRef {
    Core::Ptr<ZR::Interfaces::IShapeObject> object;
    std::int32_t part = 0;
    std::int32_t point = 0;

    // The point's coordinates in the part; a shared zero point for an empty reference.
    DrawingPoint& GetPosition() const;
    // Adds the offset when the layer permits edits, then the after-move bookkeeping.
    void Move(double dx, double dy, double dz) const;
    // Selects or clears the marks of the referenced part; clearing leaves the part of a
    // selected object marked.
    void SetPartSelected(bool flag) const;

    friend bool operator==(const PointRef& a, const PointRef& b) noexcept {
        return a.object.GetRaw() == b.object.GetRaw() && a.part == b.part && a.point == b.point;
    }
};

// One segment of a shape object: start and end (start + 1) and the point of the segment
// nearest the pointer.
struct SegmentRef {
    Core::Ptr<ZR::Interfaces::IShapeObject> object;
    std::int32_t part = 0;
    std::int32_t start = 0;
    std::int32_t end = 1;
    DrawingPoint nearest{0.0, 0.0, 0.0};

    // The hover marks of both end points.
    void SetHovered(bool flag) const;
    // Adds the offset to both end points (and keeps a ring closed) when the layer permits.
    void Move(double dx, double dy, double dz) const;
    // Moves the partner of a ring's first or last point with it.
    void KeepRingClosed(double dx, double dy, double dz) const;
    // Inserts the point between the end points; the part keeps its extent.
    void InsertPoint(const DrawingPoint& point) const;
    // Splits the line at the point, inserted between the end points: the object keeps the
    // points up to it, a new object of the same layer (returned) the rest from it, with
    // the object's attribute values.
    Core::Ptr<ZR::Interfaces::IShapeObject> Split(const DrawingPoint& point);
};

} // namespace ZR::Spatial::Drawing
