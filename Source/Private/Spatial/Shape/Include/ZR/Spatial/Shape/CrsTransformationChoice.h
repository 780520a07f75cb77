#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>

namespace ZR::Spatial::Shape {

// True when the system has a direct datum link to WGS 84: "+towgs84" in a PROJ.4 text
// longer than 7 characters, or EPSG 4326 or 3857.
bool HasWgs84Link(ZR::Interfaces::ICrs* crs);

// A transformation between two systems, or a no-op when either is missing or both
// have the same EPSG code.
class CrsTransformationChoice {
public:
    CrsTransformationChoice(Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation, bool noOp)
        : m_transformation(std::move(transformation)), m_noOp(noOp) {}

    bool IsNoOp() const noexcept { return m_noOp; }
    bool HasTransformation() const noexcept { return !m_transformation.IsEmpty(); }
    // The transformation object; a missing one throws the null-interface error.
    ZR::Interfaces::ICrsTransformation* GetTransformation() const;

    // Transforms the points in place (x, y and z); nothing for a no-op or an empty run.
    // A point that cannot be transformed throws, and the run is left as it was.
    void Transform(Geometry::Point3<double>* first, Geometry::Point3<double>* end) const;
    // Transforms x and y of one point with z taken as 0; z is kept.
    void TransformPlanar(Geometry::Point3<double>& point) const;

private:
    Core::Ptr<ZR::Interfaces::ICrsTransformation> m_transformation;
    bool m_noOp;
};

// Whether two systems are the same: equal EPSG codes, or, for systems without one (read
// from WKT), equal WKT. Two nulls are the same.
bool SameCrs(ZR::Interfaces::ICrs* a, ZR::Interfaces::ICrs* b);

// The transformation from one system to another (either may be null). Failures of
// the projection library are thrown as runtime errors with its message.
CrsTransformationChoice CreateCrsTransformation(ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to);
// The same choice into a caller's result, which is refilled: after a failure it holds
// no transformation.
void CreateCrsTransformation(CrsTransformationChoice& result, ZR::Interfaces::ICrs* source,
                             ZR::Interfaces::ICrs* target);

} // namespace ZR::Spatial::Shape
