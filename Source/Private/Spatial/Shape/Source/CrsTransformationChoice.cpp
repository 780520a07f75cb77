/*
 * Picks a coordinate transformation for a pair of reference systems and applies it to points in
 * place. CreateCrsTransformation returns either a real transformation or one flagged as no-op, and
 * that flag lets Transform and TransformPlanar return before touching their input. Failures
 * surface as exceptions, raised before a caller's point is overwritten.
 */
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <Core/ErrorCode.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Shape {

// Either a +towgs84 parameter in the PROJ string or one of two ids counts as a link; a null system
// has none. CreateCrsTransformation goes direct only when both ends pass.
bool HasWgs84Link(ZR::Interfaces::ICrs* crs) {
    if (crs == nullptr)
        return false;
    const char* proj4 = crs->GetProj4();
    if (proj4 != nullptr && std::strlen(proj4) > 7 && std::strstr(proj4, "+towgs84") != nullptr)
        return true;
    const std::int32_t code = crs->GetSrsId();
    return code == 4326 || code == 3857;
}

// Throws for an empty choice, so callers can use the result without a null test.
ZR::Interfaces::ICrsTransformation* CrsTransformationChoice::GetTransformation() const {
    if (!m_transformation)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrsTransformation>());
    return m_transformation.GetRaw();
}

namespace {

[[noreturn]] void ThrowUntransformable() {
    throw std::runtime_error("Failed to transform coordinates: a point lies outside the transformation's domain");
}

} // namespace

void CrsTransformationChoice::Transform(Geometry::Point3<double>* first, Geometry::Point3<double>* end) const {
    if (first == end || m_noOp)
        return;
    ZR::Interfaces::ICrsTransformation* transformation = GetTransformation();
    const auto count = static_cast<std::size_t>(end - first);
    // Each point takes four doubles, the last set to zero, so the third point starts at index 8.
    std::vector<double> records(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        records[i * 4] = first[i].x;
        records[i * 4 + 1] = first[i].y;
        records[i * 4 + 2] = first[i].z;
        records[i * 4 + 3] = 0.0;
    }
    if (!transformation->TransformPoints(static_cast<std::int64_t>(count), records.data()))
        ThrowUntransformable();
    // All results are checked before the first is copied back, so one bad point leaves the whole
    // input range unchanged. A non-finite z is not rejected.
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(records[i * 4]) || !std::isfinite(records[i * 4 + 1]))
            ThrowUntransformable();
    }
    for (std::size_t i = 0; i < count; ++i) {
        first[i].x = records[i * 4];
        first[i].y = records[i * 4 + 1];
        first[i].z = records[i * 4 + 2];
    }
}

void CrsTransformationChoice::TransformPlanar(Geometry::Point3<double>& point) const {
    if (m_noOp)
        return;
    // Height goes in as 0 and the returned height is dropped, so the point keeps its own z.
    double record[4] = {point.x, point.y, 0.0, 0.0};
    if (!GetTransformation()->TransformPoints(1, record) || !std::isfinite(record[0]) || !std::isfinite(record[1]))
        ThrowUntransformable();
    point.x = record[0];
    point.y = record[1];
}

bool SameCrs(ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to) {
    if (from == nullptr || to == nullptr || from == to)
        return from == to;
    // A positive id on either side decides alone: ids 4326 and 0 differ even if the WKT is
    // identical. The text comparison runs only when neither id is positive.
    if (from->GetSrsId() > 0 || to->GetSrsId() > 0)
        return from->GetSrsId() == to->GetSrsId();
    const char* a = from->GetWkt();
    const char* b = to->GetWkt();
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A null on either side leads to the no-op branch just as equal systems do, so coordinates then
// pass through unchanged.
CrsTransformationChoice CreateCrsTransformation(ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to) {
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    if (from != nullptr && to != nullptr && !SameCrs(from, to)) {
        const bool direct = HasWgs84Link(from) && HasWgs84Link(to);
        Core::CallChecked([&](Core::IErrorCode** error) {
            return direct ? ZRSpatialProjection_CreateCrsTransformation(from, to, transformation.GetAddressOf(), error)
                          : ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(
                                from, to, transformation.GetAddressOf(), error);
        });
        if (!transformation)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrsTransformation>());
        return CrsTransformationChoice(std::move(transformation), false);
    }
    ZRSpatialProjection_CreateCrsNoOpTransformation(from, to, transformation.GetAddressOf(), nullptr);
    return CrsTransformationChoice(std::move(transformation), true);
}

} // namespace ZR::Spatial::Shape

namespace ZR::Spatial::Shape {

void CreateCrsTransformation(CrsTransformationChoice& result, ZR::Interfaces::ICrs* source,
                             ZR::Interfaces::ICrs* target) {
    // The old transformation goes first, so a failed choice keeps none.
    result = CrsTransformationChoice(nullptr, false);
    result = CreateCrsTransformation(source, target);
}

} // namespace ZR::Spatial::Shape
