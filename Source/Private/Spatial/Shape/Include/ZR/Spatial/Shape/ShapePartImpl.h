#pragma once

#include <Core/ObjectImpl.h>
#include <ZR/Interfaces/IShapePart.h>
#include <ZR/Spatial/Shape/ShapePart.h>

namespace ZR::Spatial::Shape::impl {

// A part as an object of its own; the value is a copy, never a view of a shape.
class ShapePartImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IShapePart> {
public:
    ShapePartImpl() = default;
    explicit ShapePartImpl(const ShapePart& part) : m_part(part) {}

    bool IsInnerRing() const override;
    bool SetInnerRing(bool value) override;
    Geometry::Point3<double>* GetPoints() override;
    const Geometry::Point3<double>* GetPointsConst() const override;
    std::uint64_t GetPointCount() const override;
    void AddPoints(const double* coordinates, std::int32_t doubleCount) override;
    void InsertPoints(std::int32_t index, const double* coordinates, std::int32_t doubleCount) override;
    std::int32_t RemovePoints(std::int32_t index, std::int32_t count) override;
    void Clear() override;

    const ShapePart& GetPart() const noexcept { return m_part; }

private:
    ShapePart m_part;
};

} // namespace ZR::Spatial::Shape::impl
