#pragma once

#include <Core/ObjectImpl.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IPoint3dArrayContainer.h>

#include <vector>

namespace ZR::Spatial::impl {

// The rings of a polygon set operation, owned by the container and read-only
// after creation, so its operations take no lock.
class Point3dArrayContainer final : public Core::impl::ObjectImpl<ZR::Interfaces::IPoint3dArrayContainer> {
public:
    using Ring = std::vector<Geometry::Point3<double>>;

    explicit Point3dArrayContainer(std::vector<Ring> rings) noexcept;

    bool GetArray(std::uint64_t index, Core::SizedPointer* ring, Core::IErrorCode** error) const override;
    std::uint64_t GetCount() const override;

private:
    std::vector<Ring> m_rings;
};

} // namespace ZR::Spatial::impl
