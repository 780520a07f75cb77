/*
 * Measures how much of a strip along the routes the dated acquisitions cover, as one total and as
 * one area for each year. The routes are buffered into corridor shapes; the acquisitions near them
 * are merged into a closed layer for the total, while the unmerged acquisitions, grouped by year,
 * give the yearly areas. The helpers pass raw shape pointers around, so the layers behind them
 * must stay alive until the last intersection is done.
 */
#include <Arb/Controls/RouteCoverage.h>
#include <Arb/ShapeClasses.h>

#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/Intersection/CoveredArea.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>

#include <Core/Ptr.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace Arb::Controls {

namespace Intersection = ZR::Spatial::Shape::Intersection;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeObject;

namespace {

// Applied to each side of a route, so the corridor is 150 m across.
constexpr double CorridorHalfWidth = 75.0;
constexpr double ClosingDistance = 10.0;
constexpr int SquareJoin = 0;
constexpr int ClosedPolygonEnds = 0;
constexpr int OpenSquareEnds = 3;

// Rejects a handle without a layer, naming the parameter; a layer with no shapes passes and is
// dealt with later.
IShapeLayer* CheckedLayer(const ZR::Spatial::Shape::ShapeLayer& layer, const char* name) {
    if (layer.IsEmpty())
        throw std::invalid_argument(std::string("Pointer of ZR::Interfaces::IShapeLayer must not be null! Param ") +
                                    name);
    return layer.GetInterface().GetRaw();
}

// A plain sum: overlapping shapes count twice, a null layer gives 0 and null shapes are skipped.
double AreaOf(IShapeLayer* layer) {
    double area = 0.0;
    if (layer == nullptr)
        return area;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (IShapeObject* shape = layer->GetShapeObject(i))
            area += shape->GetArea();
    return area;
}

// The pointers do not keep the shapes alive; the caller has to hold the layer as long as it uses
// them.
std::vector<IShapeObject*> ShapesOf(IShapeLayer* layer) {
    std::vector<IShapeObject*> shapes;
    const std::int32_t count = layer->GetShapeObjectCount();
    shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i)
        shapes.push_back(layer->GetShapeObject(i));
    return shapes;
}

// The acquisition year; an acquisition without a date-time fails naming the acquisition (its
// "Name", else its place in the layer).
std::int32_t AcquisitionYear(IShapeObject* shape) {
    const ZR::Spatial::Shape::ShapeObject object(shape);
    const Data::Variant value = object.GetAttributeValue("Acquired", Data::Variant());
    Core::Ptr<Data::Interfaces::IDateTime> acquired(value.GetDateTime());
    if (acquired.IsEmpty()) {
        std::string name = object.GetAttributeValue("Name", Data::Variant()).ToString();
        if (name.empty())
            name = "at index " + std::to_string(shape->GetIndex());
        throw std::runtime_error("The LiDAR acquisition " + name + " has no date \"Acquired\"");
    }
    return acquired->GetYear();
}

} // namespace

CoverageResult ComputeRouteCoverage(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                    const ZR::Spatial::Shape::ShapeLayer& routes) {
    IShapeLayer* acquisitionLayer = CheckedLayer(acquisitions, "acquisitions");
    IShapeLayer* routeLayer = CheckedLayer(routes, "routes");

    CoverageResult result;
    // The years first: a missing date fails before any geometry work.
    std::map<std::int32_t, std::vector<IShapeObject*>> years;
    for (IShapeObject* shape : ShapesOf(acquisitionLayer))
        years[AcquisitionYear(shape)].push_back(shape);

    std::vector<IShapeObject*> corridor;
    // Declared outside the branch because corridor points at this layer's shapes, which are still
    // read for the yearly areas.
    Intersection::ResultLayer corridorLayer;
    if (routeLayer->GetShapeObjectCount() > 0) {
        corridorLayer = Intersection::BufferLayer(routeLayer, CorridorHalfWidth, SquareJoin, OpenSquareEnds);
        corridor = ShapesOf(corridorLayer.GetRaw());
        result.CorridorArea = AreaOf(corridorLayer.GetRaw());
    }

    if (!corridor.empty()) {
        // The maxima start at lowest() and not min(), which for a double is the smallest positive
        // number and would beat negative coordinates.
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (IShapeObject* shape : corridor) {
            const auto box = ZR::Spatial::Shape::ShapeObject(shape).GetBoundingBox();
            minX = std::min(minX, box[0]);
            minY = std::min(minY, box[1]);
            maxX = std::max(maxX, box[3]);
            maxY = std::max(maxY, box[4]);
        }
        const auto near = Intersection::GetShapesInBoundingBox(acquisitionLayer, minX, minY, maxX, maxY);
        if (!near.empty()) {
            const auto nearLayer = Core::MakeObject<Arb::ShapeLayerClass>(3);
            {
                Arb::ShapeInsertionScope insertion(*nearLayer);
                for (const auto& shape : near)
                    nearLayer->InsertShapeObject(shape.GetRaw());
            }
            // Acquisitions less than 20 m apart join; gaps and notches under 20 m close.
            const Intersection::ResultLayer grown =
                Intersection::BufferLayer(nearLayer.GetRaw(), ClosingDistance, SquareJoin, ClosedPolygonEnds);
            // Shrinking by the same 10 m puts the outer edges back but leaves the bridges: two
            // acquisitions 15 m apart grow into a 5 m overlap, and the joined middle stays.
            const Intersection::ResultLayer closed =
                Intersection::BufferLayer(grown.GetRaw(), -ClosingDistance, SquareJoin, ClosedPolygonEnds);
            if (!closed.IsEmpty())
                result.CoveredArea = Intersection::CoveredArea(corridor, ShapesOf(closed.GetRaw()), true);
        }
    }

    result.PerYearAreas.reserve(years.size());
    // The map yields ascending years. These areas use the original shapes, so ground covered in
    // two years counts in both and closed gaps count in none; the years need not add up to the
    // total.
    for (const auto& [year, shapes] : years)
        result.PerYearAreas.emplace_back(year, Intersection::CoveredArea(corridor, shapes, false));
    return result;
}

} // namespace Arb::Controls
