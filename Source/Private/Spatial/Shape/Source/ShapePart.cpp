#include <ZR/Spatial/Shape/ShapePart.h>

namespace ZR::Spatial::Shape {

void ShapePart::SetPoints(const Point* points, std::size_t count) {
    if (points == nullptr)
        count = 0;
    Points.assign(points, points + count);
    Flags.assign(count, DefaultPointFlags);
    Indexes.clear();
    Counter = 0;
}

void ShapePart::AppendPoints(const Point* points, std::size_t count) {
    if (points == nullptr || count == 0)
        return;
    Points.insert(Points.end(), points, points + count);
    Flags.insert(Flags.end(), count, DefaultPointFlags);
    Indexes.clear();
    Counter = 0;
}

void ShapePart::MarkHole(std::int32_t value) {
    Hole = value;
    for (PointFlags& flags : Flags)
        flags[0] = static_cast<std::uint8_t>(value);
}

} // namespace ZR::Spatial::Shape
