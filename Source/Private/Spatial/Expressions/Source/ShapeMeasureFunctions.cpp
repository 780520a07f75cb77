// The built-in functions that measure the current shape. Point-addressed measures
// read part 0; out-of-range positions give 0.
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>

#include "BuiltInFunctions.h"

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cmath>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

using ZR::Interfaces::IShapeObject;

// The type list names the shape kinds a function is registered for, so Area with {3} is meant for
// polygons alone.
template <FunctionKind K, class F>
void Add(FunctionList& functions, const char* name, std::vector<std::int32_t> types, F&& implementation) {
    functions.push_back(std::make_shared<KindFunction<K>>(name, K, std::move(types), std::forward<F>(implementation)));
}

// Sums the segments with z included: (0,0,0), (3,4,0), (3,4,12) gives 5 + 12 = 17. A part without
// points or with a single one has length 0.
double PartLength(const IShapeObject* shape, std::int32_t part) {
    const std::uint64_t count = shape->CountPartPoints(part);
    const auto* points = shape->GetPartPointsConst(part);
    double length = 0.0;
    if (points == nullptr)
        return 0.0;
    for (std::uint64_t i = 1; i < count; ++i) {
        const double dx = points[i].x - points[i - 1].x;
        const double dy = points[i].y - points[i - 1].y;
        const double dz = points[i].z - points[i - 1].z;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}

// x, y or z of point i of part 0; 0 when there is no such point.
template <double Geometry::Point3<double>::*Axis>
double Coordinate(std::int32_t i, IShapeObject* shape) {
    // The order of the tests matters: part 0 is asked for its points only if it exists, and a
    // negative i is caught before the cast would make it huge.
    if (shape->CountParts() == 0 || i < 0 || static_cast<std::uint64_t>(i) >= shape->CountPartPoints(0))
        return 0.0;
    return shape->GetPartPointsConst(0)[i].*Axis;
}

} // namespace

void AddShapeMeasureFunctions(FunctionList& functions) {
    using K = FunctionKind;
    // The addition is done unsigned because it may wrap: -1 becomes 0, and 2147483647 becomes
    // -2147483648 without a signed overflow.
    Add<K::IntegerFromShape>(functions, "Index", {1, 2, 3}, [](IShapeObject* shape) {
        // Position plus one in 32 bits: a shape without layer (-1) gives 0.
        return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(shape->GetIndex()) + 1u));
    });
    // Hands on the layer's counter as it is; unlike Index, nothing is added.
    Add<K::IntegerFromShape>(functions, "NextFeatureId", {1, 2, 3}, [](IShapeObject* shape) {
        auto* layer = Core::PtrCast<ZR::Interfaces::IShapeLayer2>(shape->GetShapeLayer());
        return static_cast<std::int64_t>(layer->GetShapeCounter());
    });
    // Counts part 0 only, and for a polygon the repeated closing point as well: a square has 5.
    Add<K::NumberFromShape>(functions, "CountPoints", {1, 2, 3}, [](IShapeObject* shape) {
        return shape->CountParts() == 0 ? 0.0 : static_cast<double>(shape->CountPartPoints(0));
    });
    Add<K::NumberFromShape>(functions, "CountParts", {1, 2, 3},
                            [](IShapeObject* shape) { return static_cast<double>(shape->CountParts()); });
    Add<K::NumberFromShape>(functions, "Area", {3}, [](IShapeObject* shape) { return shape->GetArea(); });
    // Adds up the parts one by one, so the gap between two parts is not counted.
    Add<K::NumberFromShape>(functions, "Perimeter", {3, 2}, [](IShapeObject* shape) {
        double length = 0.0;
        const std::uint64_t parts = shape->CountParts();
        for (std::uint64_t part = 0; part < parts; ++part)
            length += PartLength(shape, static_cast<std::int32_t>(part));
        return length;
    });
    // One less than the points of part 0: the 5 points of a square make 4 segments. Without parts
    // or points the result is -1.
    Add<K::NumberFromShape>(functions, "CountSegments", {2, 3}, [](IShapeObject* shape) {
        return (shape->CountParts() == 0 ? 0.0 : static_cast<double>(shape->CountPartPoints(0))) - 1.0;
    });
    Add<K::NumberFromPositionAndShape>(functions, "X", {1, 2, 3}, Coordinate<&Geometry::Point3<double>::x>);
    Add<K::NumberFromPositionAndShape>(functions, "Y", {1, 2, 3}, Coordinate<&Geometry::Point3<double>::y>);
    Add<K::NumberFromPositionAndShape>(functions, "Z", {1, 2, 3}, Coordinate<&Geometry::Point3<double>::z>);
    // Angle between segment i and the horizontal plane, from 0 to 90; the sign is dropped, so
    // rising and falling segments give the same. For dx 3, dy 4, dz 5 the horizontal run is 5 and
    // the angle 45. A vertical segment gives 90 without a division by zero.
    Add<K::NumberFromPositionAndShape>(
        functions, "SegmentInclineDegrees", {2, 3}, [](std::int32_t i, IShapeObject* shape) {
            // Taking a missing part as 0 points lets the one test below cover both cases. There i
            // is widened before 1 is added, so the largest index cannot overflow.
            const std::uint64_t count = shape->CountParts() == 0 ? 0 : shape->CountPartPoints(0);
            if (i < 0 || static_cast<std::uint64_t>(i) + 1 >= count)
                return 0.0;
            const auto* points = shape->GetPartPointsConst(0);
            const double dx = points[i + 1].x - points[i].x;
            const double dy = points[i + 1].y - points[i].y;
            const double dz = points[i + 1].z - points[i].z;
            // The constant is the 15-digit one the measure has always used.
            return std::fabs(std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * 180.0 / 3.14159265358979);
        });
}

} // namespace ZR::Data::ExpressionSolver::impl
