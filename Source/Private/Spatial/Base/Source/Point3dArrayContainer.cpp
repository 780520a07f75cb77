/*
 * Hands out the rings of a polygon result as raw memory views, with failures reported through the
 * error out-parameter.
 */
#include "Point3dArrayContainer.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <stdexcept>
#include <utility>

namespace ZR::Spatial::impl {

Point3dArrayContainer::Point3dArrayContainer(std::vector<Ring> rings) noexcept : m_rings(std::move(rings)) {}

bool Point3dArrayContainer::GetArray(std::uint64_t index, Core::SizedPointer* ring, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(ring);
        // Valid indices run from 0 to the count minus one, so an empty container refuses every
        // index.
        if (index >= m_rings.size())
            throw std::runtime_error(Core::StringFormat("Index out of bounds %llu/%llu",
                                                        static_cast<unsigned long long>(index),
                                                        static_cast<unsigned long long>(m_rings.size())));
        const Ring& points = m_rings[index];
        // Points into the container's own storage without a copy, so the caller must keep the
        // container alive while reading. The size is in bytes, not points.
        ring->Data = points.data();
        ring->Size = points.size() * sizeof(Geometry::Point3<double>);
        return true;
    });
}

std::uint64_t Point3dArrayContainer::GetCount() const { return m_rings.size(); }

} // namespace ZR::Spatial::impl
