#pragma once

#include <Core/IObject.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>

namespace ZR::Interfaces {

// Extents as counted objects. They do no geometry: callers read the corners
// through GetBox and overwrite them as a whole with SetBox.

struct ZR_INTERFACE IBoundingBox2d : Core::IObject {
    using Box = Geometry::BoundingBox<Geometry::Point2<double>>;

    // The box held inside the object; valid while the object lives.
    virtual const Box* GetBox() const = 0;
    virtual void SetBox(const Box* box) = 0;
};

struct ZR_INTERFACE IBoundingBox3d : Core::IObject {
    using Box = Geometry::BoundingBox<Geometry::Point3<double>>;

    virtual const Box* GetBox() const = 0;
    virtual void SetBox(const Box* box) = 0;
};

struct ZR_INTERFACE IBoundingBox3i64 : Core::IObject {
    using Box = Geometry::BoundingBox<Geometry::Point3<std::int64_t>>;

    virtual const Box* GetBox() const = 0;
    virtual void SetBox(const Box* box) = 0;
};

} // namespace ZR::Interfaces
