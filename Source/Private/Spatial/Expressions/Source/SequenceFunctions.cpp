// ForEach, Range, ForLoop and Where, which apply a function given with "~", the
// segment length, and the proximity measures of restriction rules. Distances are
// 2-D unless stated; 2147483647 means nothing was found.
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include "BuiltInFunctions.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Platform/AppResult.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;
using Point = Geometry::Point3<double>;
using IndexFunction = KindFunction<FunctionKind::NumberFromPositionAndShape>;
using NumberFunction = KindFunction<FunctionKind::NumberFromNumber>;

// Start value of the minimum searches below: std::min replaces it with a smaller distance, so it
// stays when no candidate was measured.
constexpr double NothingFound = 2147483647.0;
constexpr const char* SourceFile = "Source/Private/Spatial/Expressions/SequenceFunctions";

// K sets both the KindFunction type and the kind value handed to its constructor, so the two
// cannot disagree.
template <FunctionKind K, class F>
void Add(FunctionList& functions, const char* name, F&& implementation) {
    functions.push_back(std::make_shared<KindFunction<K>>(name, K, std::forward<F>(implementation)));
}

// As Add, with the shape kinds the function is registered for; the code below treats 2 as line and
// 3 as polygon.
template <FunctionKind K, class F>
void AddShape(FunctionList& functions, const char* name, std::vector<std::int32_t> types, F&& implementation) {
    functions.push_back(std::make_shared<KindFunction<K>>(name, K, std::move(types), std::forward<F>(implementation)));
}

// A length equal to the limit passes, and so does a negative one, which callers turn into an empty
// loop. The length is 64-bit because the span of two 32-bit bounds can need it: from -2147483648
// to 2147483647 is 4294967295.
void CheckLength(std::int64_t length, const char* name) {
    if (length > MaxSequenceLength)
        throw std::length_error(Core::StringFormat("%s would make %lld elements, more than %lld (MaxSequenceLength)!",
                                                   name, static_cast<long long>(length),
                                                   static_cast<long long>(MaxSequenceLength)));
}

void LogMismatch(const char* expects, IExpressionFunction* function) {
    Platform::Logger::AppResult(Platform::Logger::LevelError, "ZR::Data::ExpressionSolver::impl::ExpressionFunction",
                                SourceFile, __LINE__, "Function Interface mismatch! Expects(%s) [%s]", expects,
                                function->GetName());
}

// F(i, shape) for i in [from, to); a function of another signature ends the list with 0.
std::vector<double> ApplyOverRange(std::int64_t from, std::int64_t to, IExpressionFunction* function,
                                   IShapeObject* shape, const char* name) {
    // Checked before the first call of the function, so an oversized range costs no evaluation.
    // The end is exclusive: 2 to 5 makes three elements, for i = 2, 3 and 4.
    CheckLength(to - from, name);
    std::vector<double> result;
    // Cast once, but judged inside the loop: an empty range with a function of the wrong signature
    // logs nothing and simply takes the default below.
    auto* typed = dynamic_cast<IndexFunction*>(function);
    for (std::int64_t i = from; i < to; ++i) {
        if (typed == nullptr) {
            result.push_back(0.0);
            LogMismatch("int, Interfaces::IShapeObject*", function);
            break;
        }
        result.push_back(typed->Invoke(static_cast<std::int32_t>(i), shape));
    }
    // The result has at least one element: an empty or reversed range gives a single 0.
    if (result.empty())
        result.push_back(0.0);
    return result;
}

// Compares exactly, without a tolerance. Text that is none of the five listed operators falls
// through to equality. If x is NaN, "<>" holds and the other comparisons do not.
bool Holds(const std::string& comparison, double x, double value) {
    if (comparison == "<=")
        return x <= value;
    if (comparison == ">=")
        return x >= value;
    if (comparison == "<")
        return x < value;
    if (comparison == ">")
        return x > value;
    if (comparison == "<>")
        return !(x == value);
    return x == value;
}

// ---- geometry

std::int32_t BaseKind(IShapeObject* shape) {
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    if (header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    // Multi-part and Z/M layers measure as their base kind.
    return ZR::Api::Spatial::GeometryTypes::BaseKindOf(header->GetGeometryType());
}

// Measures that search for neighbours go through here first, so a shape that has outlived its
// layer ends in this exception and not in a null dereference.
IShapeLayer* LayerOf(IShapeObject* shape) {
    IShapeLayer* layer = shape->GetShapeLayer();
    if (layer == nullptr)
        throw std::runtime_error(
            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before this ShapeObject");
    return layer;
}

double Distance2d(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Projects p on the line through a and b; t is the position of the foot, 0 at a and 1 at b, and
// clamping keeps it on the segment. For p (5,4), a (0,0), b (2,0): t = 10/4 = 2.5 becomes 1, the
// foot is (2,0) and the distance hypot(3,4) = 5.
double DistanceToSegment2d(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    // A segment of length zero has no direction and would divide by zero below; it is measured as
    // the point a.
    if (squared == 0.0)
        return Distance2d(p, a);
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / squared, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Crossing point of two segments (not on one line, within both, ends included).
bool SegmentsCross(const Point& a, const Point& b, const Point& c, const Point& d, Point* at = nullptr) {
    using ZR::Spatial::Shape::Algorithm::Xy;
    const std::optional<Geometry::Point2<double>> crossing = Geometry::CrossingPoint(Xy(a), Xy(b), Xy(c), Xy(d));
    // The output is written only when there is a crossing, so a caller must test the result before
    // reading it. Its z is 0 because the test works in the plane.
    if (crossing && at != nullptr)
        *at = {crossing->x, crossing->y, 0.0};
    return crossing.has_value();
}

// Exact comparison without a tolerance; z is ignored.
bool SameXy(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Every segment of every part, as point pairs.
template <class F>
bool ForEachSegment(IShapeObject* shape, F&& visit) {
    // The visitor returns true to stop the walk, and that true becomes the result. Nested calls
    // therefore answer "is there any pair of segments that ...", while a visitor that returns
    // false throughout sees the whole shape.
    const std::uint64_t parts = shape->CountParts();
    for (std::uint64_t p = 0; p < parts; ++p) {
        const auto part = static_cast<std::int32_t>(p);
        const std::uint64_t count = shape->CountPartPoints(part);
        const Point* points = shape->GetPartPointsConst(part);
        // Starts at 1 because a segment needs a predecessor: a part with no or one point yields
        // nothing, and the last point of one part is not joined to the first of the next.
        for (std::uint64_t i = 1; points != nullptr && i < count; ++i)
            if (visit(points[i - 1], points[i]))
                return true;
    }
    return false;
}

// Skips the first points of each part, not just of the shape. Callers pass 1 for polygons so that
// the point a ring repeats is visited once. Unlike ForEachSegment, the walk cannot be stopped
// early.
template <class F>
void ForEachPoint(IShapeObject* shape, std::uint64_t first, F&& visit) {
    const std::uint64_t parts = shape->CountParts();
    for (std::uint64_t p = 0; p < parts; ++p) {
        const auto part = static_cast<std::int32_t>(p);
        const std::uint64_t count = shape->CountPartPoints(part);
        const Point* points = shape->GetPartPointsConst(part);
        for (std::uint64_t i = first; points != nullptr && i < count; ++i)
            visit(points[i]);
    }
}

// Entries that are not shapes are dropped, and a missing list counts as an empty one, so callers
// need no null check after a query.
std::vector<Core::Ptr<IShapeObject>> ToShapes(::Data::Interfaces::IObjectList* list) {
    std::vector<Core::Ptr<IShapeObject>> shapes;
    if (list == nullptr)
        return shapes;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        if (auto* shape = dynamic_cast<IShapeObject*>(list->GetAt(i)))
            shapes.emplace_back(shape);
    return shapes;
}

// Matches by identity, not by geometry, so another shape at the same place stays. Only one entry
// goes; a list joined from several queries can hold further copies, which SnapCheck skips itself.
// A shape that is not in the list changes nothing.
void RemoveFirst(std::vector<Core::Ptr<IShapeObject>>& shapes, IShapeObject* shape) {
    const auto found =
        std::find_if(shapes.begin(), shapes.end(), [&](const auto& candidate) { return candidate.GetRaw() == shape; });
    if (found != shapes.end())
        shapes.erase(found);
}

// The layer's shapes near a point, within the half-extent d in x and y. The layer's
// closest-shape query answers only the nearest shapes, which for a point of the shape is
// the shape itself: the neighbours these measures look for would never be seen. The box
// query gives every shape within reach; the distances are then computed exactly.
std::vector<Core::Ptr<IShapeObject>> FindShapesNearPoint(IShapeLayer* layer, const Point& p, double d) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    layer->GetShapeObjectsInBoundingBox(p.x - d, p.y - d, p.x + d, p.y + d, list.GetAddressOf());
    return ToShapes(list.GetRaw());
}

// The margin is added on each side: a box from 0 to 10 with margin 5 searches from -5 to 15.
// Without it a neighbour just beyond the box would be missed.
std::vector<Core::Ptr<IShapeObject>> FindShapesInBox(IShapeLayer* layer, const ZR::Interfaces::IBoundingBox3d::Box& box,
                                                     double margin) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    layer->GetShapeObjectsInBoundingBox(box.min.x - margin, box.min.y - margin, box.max.x + margin, box.max.y + margin,
                                        list.GetAddressOf());
    return ToShapes(list.GetRaw());
}

// Returns a copy of the box, because the object that holds it is released when this function ends.
ZR::Interfaces::IBoundingBox3d::Box BoxOf(IShapeObject* shape) {
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    if (!shape->GetBoundingBox(box.GetAddressOf()) || !box)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
    return *box->GetBox();
}

// Point i of part 0 for Closest and IsSnapped: null with 2147483647 when the part has
// fewer than i points; an index equal to the count or negative is out of bounds.
const Point* PointForSearch(IShapeObject* shape, std::int32_t i) {
    if (shape->CountParts() == 0)
        return nullptr;
    const std::uint64_t count = shape->CountPartPoints(0);
    // For a part of 4 points, 0 to 3 give a point, 4 throws and 5 gives null. The sign is tested
    // before the cast, since a negative i would become a huge unsigned number and end here instead
    // of in the exception.
    if (i >= 0 && count < static_cast<std::uint64_t>(i))
        return nullptr;
    if (i < 0 || count == static_cast<std::uint64_t>(i))
        throw std::out_of_range("Index out of bounds!");
    return &shape->GetPartPointsConst(0)[i];
}

// Shared by Closest and IsSnapped. Measures point i against the vertices of the neighbours, not
// their edges: a point in the middle of a neighbour's edge is not at distance 0. The layer is
// fetched first, so a missing layer throws whatever the index is.
double ClosestToNeighbours(std::int32_t i, IShapeObject* shape) {
    IShapeLayer* layer = LayerOf(shape);
    const Point* point = PointForSearch(shape, i);
    if (point == nullptr)
        return NothingFound;
    // The 30 limits which shapes are considered, not the result: a shape that reaches into the box
    // is measured at its vertices, and these may lie further away.
    auto candidates = FindShapesNearPoint(layer, *point, 30.0);
    // The point belongs to the shape itself, so leaving the shape in the list would make the
    // distance 0.
    RemoveFirst(candidates, shape);
    double best = NothingFound;
    for (const auto& candidate : candidates)
        ForEachPoint(candidate.GetRaw(), 0,
                     [&](const Point& other) { best = std::min(best, Distance2d(*point, other)); });
    return best;
}

// Smallest distance between the shapes a and b; see DistanceToClosestObject.
bool ShapesMinimumDistance(IShapeObject* a, IShapeObject* b, double& out) {
    // A result of false means that no distance was determined, and the output then stays at
    // 2147483647. Not symmetric in a and b: points of a are measured against segments of b, so the
    // caller asks both ways.
    out = NothingFound;
    // Segment ends count here, so shapes that merely touch are at distance 0 as well. A shape
    // lying wholly inside a polygon crosses nothing and is measured to the outline.
    const bool crossing = ForEachSegment(a, [&](const Point& a1, const Point& a2) {
        return ForEachSegment(b, [&](const Point& b1, const Point& b2) { return SegmentsCross(a1, a2, b1, b2); });
    });
    if (crossing) {
        out = 0.0;
        return true;
    }
    if (a->GetShapeLayer() != b->GetShapeLayer())
        return false;
    // Point against point comes first because a shape b without segments would otherwise
    // contribute nothing.
    double g = NothingFound;
    ForEachPoint(
        a, 0, [&](const Point& p) { ForEachPoint(b, 0, [&](const Point& q) { g = std::min(g, Distance2d(p, q)); }); });
    // Decided by a alone: if it is neither line nor polygon, the minimum found so far is not
    // reported.
    const std::int32_t kind = BaseKind(a);
    if (kind != 2 && kind != 3)
        return false;
    ForEachPoint(a, 0, [&](const Point& p) {
        ForEachSegment(b, [&](const Point& s1, const Point& s2) {
            g = std::min(g, DistanceToSegment2d(p, s1, s2));
            // Keeps the walk going; returning true would end it at the first segment instead of
            // the nearest.
            return false;
        });
    });
    out = g;
    return true;
}

// Length from point i to point i + 1 of part 0, with z included. Bad input is logged and gives 0
// where the neighbour measures throw or answer 2147483647.
double SegmentLength(std::int32_t i, IShapeObject* shape) {
    constexpr const char* function = "ZR::Data::ExpressionSolver::impl::CalculateLineSegment";
    // Logs and returns 0 in one expression, so each check stays a single return. The line number
    // logged is the one inside this lambda for each failure; only the message tells them apart.
    const auto fail = [&](const char* format, auto... args) {
        Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, format, args...);
        return 0.0;
    };
    const std::int32_t kind = BaseKind(shape);
    if (kind != 2 && kind != 3)
        return fail("ShapeObjectImpl is not of line / polygon type!");
    if (shape->CountParts() == 0)
        return fail("Part Index out of bounds!");
    const std::uint64_t count = shape->CountPartPoints(0);
    // Has to come before the next check: with an empty part, count - 1 would wrap to a huge
    // unsigned number and let a positive i through. With 5 points the valid segments are 0 to 3.
    if (count < 2)
        return fail("Part (%i) doesn't contain enough points (2 minimum)!", 0);
    if (i < 0 || static_cast<std::uint64_t>(i) >= count - 1)
        return fail("Line segment doesn't exist (%i)!", i);
    const Point* points = shape->GetPartPointsConst(0);
    const double dx = points[i + 1].x - points[i].x;
    const double dy = points[i + 1].y - points[i].y;
    const double dz = points[i + 1].z - points[i].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Appends to the list and leaves existing entries alone. The implementations capture nothing, so
// no state passes from one call to the next.
void AddSequenceFunctions(FunctionList& functions) {
    using K = FunctionKind;
    Add<K::NumbersFromCountAndFunction>(functions, "ForEach",
                                        [](std::int32_t count, IExpressionFunction* function, IShapeObject* shape) {
                                            // A count of zero or less leaves the range empty and
                                            // gives the single 0.
                                            return ApplyOverRange(0, count, function, shape, "ForEach");
                                        });
    Add<K::NumbersFromRangeAndFunction>(
        functions, "Range", [](std::int32_t from, std::int32_t to, IExpressionFunction* function, IShapeObject* shape) {
            return ApplyOverRange(from, to, function, shape, "Range");
        });
    Add<K::NumbersFromLoopAndFunction>(
        functions, "ForLoop", [](double start, double end, double step, IExpressionFunction* function) {
            // The check below is written as "not greater than 0" so that a NaN step is refused
            // too. When the end is not beyond the start, the step does not matter: the loop is
            // skipped and the result is a single 0.
            std::vector<double> result;
            // A loop that would never reach its end is refused, not run.
            if (end > start && !(step > 0.0))
                throw std::invalid_argument(
                    Core::StringFormat("ForLoop step must be greater than 0 to reach the end (step %f)!", step));
            auto* typed = dynamic_cast<NumberFunction*>(function);
            // The end is exclusive: 0 to 1 by 0.25 calls the function for 0, 0.25, 0.5 and 0.75.
            // The value is summed step by step, so a step without an exact binary form carries its
            // rounding along.
            for (double x = start; end > x; x += step) {
                if (typed == nullptr) {
                    result.push_back(0.0);
                    LogMismatch("double", function);
                    break;
                }
                // The length is checked as the list grows. This also ends a loop whose step is too
                // small to change x, as with 1 added to 1e20.
                CheckLength(static_cast<std::int64_t>(result.size()) + 1, "ForLoop");
                result.push_back(typed->Invoke(x));
            }
            if (result.empty())
                result.push_back(0.0);
            return result;
        });
    Add<K::PositionsFromRangeAndCondition>(
        functions, "Where",
        [](std::int32_t from, std::int32_t to, const std::string& comparison, double value,
           IExpressionFunction* function, IShapeObject* shape) {
            // Limits the positions examined, not the matches, since the function runs for each of
            // them.
            CheckLength(static_cast<std::int64_t>(to) - from, "Where");
            std::vector<std::int32_t> result;
            auto* typed = dynamic_cast<IndexFunction*>(function);
            for (std::int64_t i = from; i < to; ++i) {
                if (typed == nullptr) {
                    result.push_back(-1);
                    LogMismatch("int, Interfaces::IShapeObject*", function);
                    break;
                }
                // Stores the position, not the value: values 5, 12, 10, 11 at positions 0 to 3,
                // compared with "> 10", give 1 and 3.
                if (Holds(comparison, typed->Invoke(static_cast<std::int32_t>(i), shape), value))
                    result.push_back(static_cast<std::int32_t>(i));
            }
            // -1 stands for no match, as 0 is a valid position. A function of the wrong signature
            // ends with the same value.
            if (result.empty())
                result.push_back(-1);
            return result;
        });

    AddShape<K::NumberFromPositionAndShape>(functions, "SegmentLength", {2, 3}, SegmentLength);

    AddShape<K::NumberFromShape>(functions, "SnapCheck", {1, 2, 3}, [](IShapeObject* shape) {
        IShapeLayer* layer = LayerOf(shape);
        std::vector<Core::Ptr<IShapeObject>> candidates;
        // One query per vertex, so a neighbour close to several vertices is collected several
        // times. That repeats work but cannot change a minimum.
        ForEachPoint(shape, 0, [&](const Point& p) {
            auto near = FindShapesNearPoint(layer, p, 30.0);
            candidates.insert(candidates.end(), near.begin(), near.end());
        });
        RemoveFirst(candidates, shape);
        // Vertices of the shape against vertices of its neighbours; the further
        // copies of the shape itself are no neighbours.
        const std::uint64_t first = BaseKind(shape) == 3 ? 1 : 0;
        double best = NothingFound;
        for (const auto& candidate : candidates) {
            if (candidate.GetRaw() == shape)
                continue;
            // Decided per candidate, because a neighbour may be of another kind than the shape.
            const std::uint64_t candidateFirst = BaseKind(candidate.GetRaw()) == 3 ? 1 : 0;
            ForEachPoint(shape, first, [&](const Point& p) {
                ForEachPoint(candidate.GetRaw(), candidateFirst,
                             [&](const Point& q) { best = std::min(best, Distance2d(p, q)); });
            });
        }
        // Vertices that coincide exactly are answered like no neighbour. The minimum is taken over
        // the whole shape, so one coincident vertex settles the result even if another has a gap
        // of 0.2.
        return best == 0.0 ? NothingFound : best;
    });
    AddShape<K::NumberFromPositionAndShape>(functions, "Closest", {1, 2, 3}, ClosestToNeighbours);
    AddShape<K::NumberFromPositionAndShape>(
        functions, "ClosestSelf", {1, 2, 3}, [](std::int32_t i, IShapeObject* shape) {
            // Called for its exception only: the measure needs no neighbours but still refuses a
            // shape without a layer.
            LayerOf(shape);
            if (shape->CountParts() == 0)
                return NothingFound;
            const std::uint64_t count = shape->CountPartPoints(0);
            if (i >= 0 && count < static_cast<std::uint64_t>(i))
                return NothingFound;
            if (i < 0 || count == static_cast<std::uint64_t>(i))
                throw std::out_of_range("Index out of bounds!");
            // A polygon ring repeats its first point at the end.
            const std::uint64_t end = (BaseKind(shape) == 3 && count > 0) ? count - 1 : count;
            const Point* points = shape->GetPartPointsConst(0);
            double best = NothingFound;
            // Compares within part 0 only. Without the shortened end, point 0 of a ring would meet
            // its own repetition and give 0. A part with a single point has no partner and gives
            // 2147483647.
            for (std::uint64_t k = 0; k < end; ++k)
                if (k != static_cast<std::uint64_t>(i))
                    best = std::min(best, Distance2d(points[i], points[k]));
            return best;
        });
    // Snapped means a distance of exactly 0 to a neighbour's vertex; the smallest gap gives 0, and
    // so does having no neighbour. An index out of bounds still throws.
    AddShape<K::NumberFromPositionAndShape>(functions, "IsSnapped", {1, 2, 3}, [](std::int32_t i, IShapeObject* shape) {
        return ClosestToNeighbours(i, shape) == 0.0 ? 1.0 : 0.0;
    });
    // Gives 1 if the shape crosses itself, 2 if it crosses a neighbour and 0 otherwise. The self
    // test runs first, so a shape that does both gives 1.
    AddShape<K::NumberFromShape>(functions, "LineIntersection", {1, 2, 3}, [](IShapeObject* shape) {
        IShapeLayer* layer = LayerOf(shape);
        // A crossing counts where it is none of the four segment ends: neighbouring
        // segments meet at their shared point, and a segment is parallel to itself.
        const auto crossesInside = [](const Point& a, const Point& b, const Point& c, const Point& d) {
            Point at;
            // The order matters: the crossing point is filled in only when the first test
            // succeeds. A segment that ends on the middle of another one meets it at its own end
            // and does not count.
            return SegmentsCross(a, b, c, d, &at) && !SameXy(at, a) && !SameXy(at, b) && !SameXy(at, c) &&
                   !SameXy(at, d);
        };
        // Runs over all parts on both sides, so two parts of one shape that cross each other count
        // as a self-crossing.
        const bool self = ForEachSegment(shape, [&](const Point& a, const Point& b) {
            return ForEachSegment(shape, [&](const Point& c, const Point& d) { return crossesInside(a, b, c, d); });
        });
        if (self)
            return 1.0;
        // The query may return the shape itself. It needs no removal, because the test above has
        // already shown that it has no such crossing with itself.
        for (const auto& candidate : FindShapesInBox(layer, BoxOf(shape), 5.0)) {
            const bool crossing = ForEachSegment(candidate.GetRaw(), [&](const Point& a, const Point& b) {
                return ForEachSegment(shape, [&](const Point& c, const Point& d) { return crossesInside(a, b, c, d); });
            });
            if (crossing)
                return 2.0;
        }
        return 0.0;
    });
    AddShape<K::NumberFromShape>(functions, "DistanceToClosestObject", {1, 2, 3}, [](IShapeObject* shape) {
        IShapeLayer* layer = LayerOf(shape);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
        if (!layer->GetExtent(extent.GetAddressOf()) || !extent)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
        // Searches the extent of the whole layer, not a neighbourhood, so the cost of a call grows
        // with the layer.
        auto candidates = FindShapesInBox(layer, *extent->GetBox(), 5.0);
        RemoveFirst(candidates, shape);
        double best = NothingFound;
        for (const auto& candidate : candidates) {
            double d1 = 0.0;
            double d2 = 0.0;
            // Both directions are needed. For a line (0,0)-(10,0) and a line (5,3)-(5,8), the ends
            // of the first are hypot(5,3) = 5.83 from the second, while the end (5,3) of the
            // second is 3 from the first.
            const bool first = ShapesMinimumDistance(shape, candidate.GetRaw(), d1);
            const bool second = ShapesMinimumDistance(candidate.GetRaw(), shape, d2);
            // Only a distance that was found counts; crossing or touching shapes (0) do not.
            if (first && d1 > 0.0)
                best = std::min(best, std::sqrt(d1));
            if (second && d2 > 0.0)
                best = std::min(best, std::sqrt(d2));
        }
        // A crossing candidate is passed over and the others still compete, unlike in SnapCheck,
        // where a 0 settles the result.
        return best;
    });
}

} // namespace ZR::Data::ExpressionSolver::impl
