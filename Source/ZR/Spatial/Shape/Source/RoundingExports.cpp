/*
 * Two exported layer operations: rounding a layer's coordinates in place, and building a routing
 * topology as one vertex layer and one edge layer. Rounding passes over the shapes twice: first it
 * only checks that the values can be scaled, then it writes them inside an InsertionGuard. Both
 * passes use ScaledInteger with the same factor, so a value that passed the check cannot fail in
 * the write. The topology export lets TopologyAnalysisImpl do the work, then sets the coordinate
 * system of both results and hands them out.
 */
#include "ExportFrame.h"
#include "ObjectListConversion.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <ZR/Spatial/Shape/RoutingTopology.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Exports = ZR::Spatial::Shape::Exports;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;
using Point = Geometry::Point3<double>;

namespace {

constexpr std::int32_t Wgs84 = 4326;
// 2^63: the first value past the signed 64-bit range.
constexpr double Int64Limit = 9223372036854775808.0;

// Without a precision, to_chars writes the shortest text that reads back as the same double. That
// fits well within 64 characters, so the result's error code is not tested.
std::string NumberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A missing coordinate system counts as not WGS 84, so callers that care about the difference must
// test for null themselves.
bool IsWgs84(ZR::Interfaces::ICrs* crs) { return crs != nullptr && crs->GetSrsId() == Wgs84; }

// v × f rounded to the nearest integer, halves away from zero, as a 64-bit integer;
// false when that integer does not exist. Values that are not finite (no height) are
// kept as they are.
bool ScaledInteger(double value, double factor, std::int64_t& out) {
    // out is left untouched here although the result is true, so a caller that uses out must first
    // test that the value is finite, as roundPoint does.
    if (!std::isfinite(value))
        return true;
    // With factor 10, 1.25 becomes 12.5 and rounds to 13, and -1.25 rounds to -13.
    const double rounded = std::round(value * factor);
    // The upper bound is exclusive because 2^63 does not fit while -2^63 does. A product that
    // overflowed to infinity fails the test too; without it the cast below would be undefined.
    if (!(rounded >= -Int64Limit && rounded < Int64Limit))
        return false;
    out = static_cast<std::int64_t>(rounded);
    return true;
}

template <class Visit>
void ForEachPart(IShapeLayer* layer, Visit&& visit) {
    // The shape and part counts are read once before their loops, so visit must not add or remove
    // shapes or parts.
    const std::int32_t shapes = layer->GetShapeObjectCount();
    for (std::int32_t s = 0; s < shapes; ++s) {
        IShapeObject* shape = layer->GetShapeObject(s);
        if (shape == nullptr)
            continue;
        const auto parts = static_cast<std::int32_t>(shape->CountParts());
        for (std::int32_t p = 0; p < parts; ++p) {
            const Point* points = shape->GetPartPointsConst(p);
            const std::uint64_t count = shape->CountPartPoints(p);
            // Parts without points are skipped, so visit can rely on a valid pointer and at least
            // one point.
            if (points != nullptr && count != 0)
                visit(shape, p, points, count);
        }
    }
}

void CallOrThrow(const std::function<bool(Core::IErrorCode**)>& call) {
    Core::CallChecked([&](Core::IErrorCode** error) { return call(error); });
}

// Ends the insertion also when writing fails half-way.
class InsertionGuard {
public:
    explicit InsertionGuard(IShapeLayer* layer) : m_layer(layer) {
        // If this throws, the constructor has not finished and the destructor does not run, so an
        // insertion that failed to begin is not ended.
        CallOrThrow([&](Core::IErrorCode** error) { return m_layer->BeginShapeInsertion(error); });
    }
    // Runs the end call only when End was not reached, which is the case while an exception
    // unwinds. It asks for no error, because the exception under way is the one to report.
    ~InsertionGuard() {
        if (!m_ended)
            m_layer->EndShapeInsertion(nullptr);
    }
    void End() {
        // Set before the call, so that a failing end is not repeated by the destructor.
        m_ended = true;
        CallOrThrow([&](Core::IErrorCode** error) { return m_layer->EndShapeInsertion(error); });
    }
    InsertionGuard(const InsertionGuard&) = delete;
    InsertionGuard& operator=(const InsertionGuard&) = delete;

private:
    IShapeLayer* m_layer;
    bool m_ended = false;
};

} // namespace

ZR_EXPORT bool ZRSpatialShapeOperations_RoundCoordinates(IShapeLayer* layer, std::int32_t digits,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        const Core::Ptr<IShapeLayer> held(layer);
        ZR::Interfaces::ICrs* target = layer->GetTargetCrs();
        // The target system decides when there is one; the source is looked at only without a
        // target. A WGS 84 source with a projected target is therefore accepted.
        if (IsWgs84(target))
            throw std::runtime_error("Rounding of spherical coordinates is not supported!");
        if (target == nullptr && IsWgs84(layer->GetSourceCrs()))
            throw std::runtime_error(
                "Rounding spherical coordinates is not supported! Set the target projection to nonspherical.");

        // digits may be negative: 2 gives the factor 100 and steps of 0.01, while -2 gives 0.01
        // and steps of 100.
        const double factor = std::pow(10.0, static_cast<double>(digits));
        // A digits value of 400 makes the power infinite and -400 makes it zero; neither can be
        // used to scale and divide back.
        if (!(factor > 0.0) || !std::isfinite(factor))
            throw std::runtime_error("Coordinates cannot be rounded to " + std::to_string(digits) + " digits");
        // Every value is checked before any is changed, so a refusal leaves the layer as it was.
        ForEachPart(layer, [&](IShapeObject*, std::int32_t, const Point* points, std::uint64_t count) {
            // Only needed as an argument; this pass uses nothing but the returned bool.
            std::int64_t scaled = 0;
            for (std::uint64_t i = 0; i < count; ++i)
                for (double value : {points[i].x, points[i].y, points[i].z})
                    if (!ScaledInteger(value, factor, scaled))
                        throw std::runtime_error("Coordinate " + NumberText(value) + " rounded to " +
                                                 std::to_string(digits) +
                                                 " digits does not fit a 64-bit integer; nothing was rounded");
        });

        // Opened after the check pass, so a refused call never begins an insertion.
        InsertionGuard insertion(layer);
        auto roundPoint = [&](Point& point) {
            for (double* value : {&point.x, &point.y, &point.z}) {
                std::int64_t scaled = 0;
                // The finite test keeps a NaN height from being replaced by 0, since ScaledInteger
                // accepts it without setting scaled. With two digits, 2.347 becomes 235 and then
                // 2.35.
                if (std::isfinite(*value) && ScaledInteger(*value, factor, scaled))
                    *value = static_cast<double>(scaled) / factor;
            }
        };
        std::vector<Point> rounded;
        const std::int32_t shapes = layer->GetShapeObjectCount();
        for (std::int32_t s = 0; s < shapes; ++s) {
            IShapeObject* shape = layer->GetShapeObject(s);
            // In-memory shapes are rounded in their point storage, which keeps the points' flags.
            if (auto* memory = ZR::Spatial::Shape::AsMemoryShape(shape)) {
                for (auto& part : memory->Parts)
                    for (Point& point : part.Points)
                        roundPoint(point);
                // The points were changed directly in storage, so the box has to be brought up to
                // date by hand.
                memory->UpdateBoundingBox();
                continue;
            }
            if (shape == nullptr)
                continue;
            const auto parts = static_cast<std::int32_t>(shape->CountParts());
            for (std::int32_t p = 0; p < parts; ++p) {
                const Point* points = shape->GetPartPointsConst(p);
                const std::uint64_t count = shape->CountPartPoints(p);
                if (points == nullptr || count == 0)
                    continue;
                // The part's points are read-only through this interface, so a copy is rounded and
                // written back. The vector is declared outside the loops to reuse its memory.
                rounded.assign(points, points + count);
                for (Point& point : rounded)
                    roundPoint(point);
                CallOrThrow([&](Core::IErrorCode** failure) {
                    return shape->SetPartPoints(p, rounded.data(), static_cast<std::int32_t>(rounded.size()), failure);
                });
            }
        }
        // Ended explicitly so that a failure to end reaches the caller; the destructor would drop
        // it.
        insertion.End();
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_CreateRoutingTopology(Data::Interfaces::IObjectList* layers,
                                                              std::int32_t threshold, bool removeUnreferenced,
                                                              IShapeLayer** vertices, IShapeLayer** edges,
                                                              Core::IErrorCode** error) {
    using ZR::Spatial::Shape::Routing::impl::TopologyAnalysisImpl;
    using ZR::Spatial::Shape::impl::ShapeLayerImpl;
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layers);
        auto analysis = Core::Ptr<TopologyAnalysisImpl>::Adopt(new TopologyAnalysisImpl());
        // The vector keeps the input layers referenced until the export is done, including the
        // later look at the first one's header.
        const std::vector<Core::Ptr<IShapeLayer>> inputs = Exports::ToShapeLayers(layers);
        analysis->BuildTopology(inputs, threshold);
        if (removeUnreferenced)
            analysis->RemoveUnreferencedVertices();
        Core::Ptr<ShapeLayerImpl> vertexLayer = analysis->GetVertices();
        Core::Ptr<ShapeLayerImpl> edgeLayer = analysis->GetEdges();
        // An empty list offers no layer to take a coordinate system from, so both results are then
        // handed out as built.
        if (!inputs.empty()) {
            ZR::Interfaces::IShapeHeader* header = inputs.front()->GetShapeHeader();
            if (header == nullptr)
                Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
            // The first input alone decides for both results, and its target system wins over its
            // source system. If it has neither, null is passed on.
            ZR::Interfaces::ICrs* crs =
                header->GetTargetCrs() != nullptr ? header->GetTargetCrs() : header->GetSourceCrs();
            // Both layers are tested before either is changed, because the calls below need the
            // objects.
            if (!vertexLayer || !edgeLayer)
                Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
            vertexLayer->SetTargetCrs(crs);
            edgeLayer->SetTargetCrs(crs);
        }
        // Both are checked at hand-out: a bad edges out-parameter fails after the
        // vertices layer went to the caller.
        Core::Ptr<IShapeLayer>(std::move(vertexLayer)).MoveTo(vertices);
        Core::Ptr<IShapeLayer>(std::move(edgeLayer)).MoveTo(edges);
        return true;
    });
}
