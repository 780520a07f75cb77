/*
 * Collects, for one span, the vegetation, unit prices, clearance plans and restrictions that meet
 * a corridor around its line. CreateSpanFeatures builds the corridor first, because the rest is
 * picked by it: the vegetation layers are clipped to it and the other layers are searched with it.
 * ReadUnitPrices, ReadClearancePlans and ReadRestrictions fill one shared SpanFeaturesImpl, from
 * which ComputeYearlyFeatures then gets the yearly results. ComputeRestrictionAreas is a separate
 * step on the same object, to be run after it has been created.
 */
#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>

#include "Modules/Assessment/RiskReading.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/ObjectList.h>
#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Tarsel::Modules::Assessment::Risk {

namespace {

using Point = Geometry::Point3<double>;

double RingArea(const std::vector<Point>& ring) { return Geometry::RingArea(ring.data(), ring.size()); }

// The shapes of the layer that the polygon meets, through the layer's index.
std::vector<ShapeObject> ShapesTouching(const ShapeLayer& layer, const std::vector<Point>& polygon) {
    if (layer.IsEmpty() || polygon.empty())
        return {};
    auto* indexed = Core::PtrCast<ZR::Interfaces::IShapeLayer2>(layer.GetInterface());
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The points are passed as a flat run of doubles, so Point must stay three doubles without
        // padding; the count is in points, not in doubles.
        return indexed->GetShapeObjectsTouchingPolygon(reinterpret_cast<const double*>(polygon.data()),
                                                       static_cast<std::int32_t>(polygon.size()), list.GetAddressOf(),
                                                       error);
    });
    std::vector<ShapeObject> shapes;
    if (!list)
        return shapes;
    shapes.reserve(list->GetCount());
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        shapes.emplace_back(Core::Ptr<Core::IObject>(list->GetAt(i)).Cast<ZR::Interfaces::IShapeObject>());
    return shapes;
}

// Points of further parts are ignored. A shape without parts gives an empty list, while an empty
// handle throws.
std::vector<Point> FirstPartPoints(const ShapeObject& shape) {
    if (shape.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    if (shape.CountParts() == 0)
        return {};
    const Point* points = shape->GetPartPointsConst(0);
    const std::uint64_t count = shape->CountPartPoints(0);
    return points == nullptr ? std::vector<Point>() : std::vector<Point>(points, points + count);
}

ShapeLayer ClipToCorridor(const ShapeLayer& layer, const std::vector<Point>& corridor) {
    if (layer.IsEmpty())
        return {};
    const auto clipped = ZR::Spatial::Shape::Intersection::IntersectWithLayer(corridor, layer.GetInterface().GetRaw());
    return ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(clipped.GetRaw()));
}

ShapeLayer EmptyCopyOf(ZR::Interfaces::IShapeLayer* layer) {
    ShapeLayer copy;
    layer->Clone(false, copy.GetAddressOf());
    return copy;
}

// Adds up the areas of all resulting pieces: pieces of 10 and 5 give 15. A missing layer, or a
// second one without shapes, gives 0 rather than an error.
double IntersectionArea(const ShapeLayer& a, const ShapeLayer& b) {
    if (a.IsEmpty() || b.IsEmpty() || b->GetShapeObjectCount() == 0)
        return 0.0;
    ShapeLayer result;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_IntersectShapeLayers(a.GetInterface().GetRaw(), b.GetInterface().GetRaw(),
                                                   result.GetAddressOf(), error);
    });
    if (result.IsEmpty())
        return 0.0;
    double area = 0.0;
    for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i)
        area += result->GetShapeObjectAt(i)->GetArea();
    return area;
}

// A layer of the source's definition holding copies of the shapes.
ShapeLayer LayerOfCopies(const ShapeLayer& source, const std::vector<ShapeObject>& shapes) {
    if (source.IsEmpty())
        return {};
    ShapeLayer layer = EmptyCopyOf(source.GetInterface().GetRaw());
    layer.InsertShapeObjectCopies(shapes);
    return layer;
}

// The highest price wins, for each kind of work on its own: two zones with trimming 4 and 6 and
// grinding 9 and 7 give trimming 6 and grinding 9. The result can therefore mix zones.
void ReadUnitPrices(impl::SpanFeaturesImpl& features) {
    bool found = false;
    UnitPrices prices;
    for (const ShapeLayer& layer : features.CostLayers) {
        for (const ShapeObject& shape : ShapesTouching(layer, features.Corridor)) {
            found = true;
            prices.MachineClearing = std::max(prices.MachineClearing, Reading::Number(shape, "ClearingMidVegMachine"));
            prices.ManualClearing = std::max(prices.ManualClearing, Reading::Number(shape, "ClearingMidVegManual"));
            prices.ForestEdgeClearing =
                std::max(prices.ForestEdgeClearing, Reading::Number(shape, "ClearingHighVegForestEdge"));
            prices.Extraction = std::max(prices.Extraction, Reading::Number(shape, "WoodPulpExtraction"));
            prices.Grinding = std::max(prices.Grinding, Reading::Number(shape, "WoodPulpGrinding"));
            prices.Trimming = std::max(prices.Trimming, Reading::Number(shape, "Trimming"));
        }
    }
    // The defaults come in only as a whole, when no cost shape meets the corridor at all; they
    // never fill in a single price.
    features.UnitPrices = found ? prices : DefaultUnitPrices;
}

void ReadClearancePlans(impl::SpanFeaturesImpl& features) {
    for (const ShapeLayer& layer : features.ClearanceLayers) {
        for (const ShapeObject& shape : ShapesTouching(layer, features.Corridor)) {
            ClearancePlan plan;
            plan.VegetationType = Reading::Text(shape, "VegetationType");
            // A plan without a date is not dropped but stands in the lists as year 0.
            plan.Year = Reading::YearOf(Reading::Value(shape, "Date")).value_or(0);
            plan.Clearance = ClearanceOf(shape);
            // The returned targets keep plans and shapes in step: a plan for both kinds of
            // vegetation also puts its shape in both shape lists.
            const ClearanceTargets targets =
                AddClearancePlan(plan, features.HighVegClearancePlans, features.MidVegClearancePlans);
            if (targets.medium)
                features.MidVegClearanceShapes.push_back(shape);
            if (targets.high)
                features.HighVegClearanceShapes.push_back(shape);
        }
    }
    // Sorting waits until all layers are read, since plans from different layers mix in one list.
    SortClearancePlans(features.HighVegClearancePlans);
    SortClearancePlans(features.MidVegClearancePlans);
}

void ReadRestrictions(impl::SpanFeaturesImpl& features) {
    for (const ShapeLayer& layer : features.RestrictionLayers) {
        for (const ShapeObject& shape : ShapesTouching(layer, features.Corridor)) {
            ZR::Interfaces::IShapeLayer* parent = shape.GetShapeLayer();
            const std::string name = Core::ToLower(parent->GetName() != nullptr ? parent->GetName() : "");
            // The first keyword found decides, so a shape sets at most one flag: a layer named
            // "gozd_vodotok" sets NearWatercourse but not InForest. The flags are only turned on
            // here, so one shape is enough for the whole span. In the last case the "skupina"
            // attribute is looked for first, because reading a missing one fails.
            if (name.find("vodotok") != std::string::npos)
                features.NearWatercourse = true;
            else if (name.find("naravnevrednote") != std::string::npos)
                features.InNaturalValue = true;
            else if (name.find("gozd") != std::string::npos)
                features.InForest = true;
            else if (name.find("natura2000") != std::string::npos && parent->ContainsAttribute("skupina") &&
                     Core::ToLower(Reading::Text(shape, "skupina")) == "spa")
                features.InNatura2000Spa = true;
            // Kept whether or not a keyword matched, so ComputeRestrictionAreas measures these
            // shapes too.
            features.RestrictionShapes.push_back(shape);
        }
    }
}

} // namespace

namespace impl {

// Works from the prices, flags and plans that CreateSpanFeatures has read; on an object not yet
// filled it would count with their initial values.
void SpanFeaturesImpl::ComputeYearlyFeatures() {
    HighVegYears = Internal::GetFeatures(HighVegShapes, HighVegetationClass, UnitPrices, NearWatercourse,
                                         InNaturalValue, HighVegClearancePlans);
    MidVegYears = Internal::GetFeatures(MidVegShapes, MediumVegetationClass, UnitPrices, NearWatercourse,
                                        InNaturalValue, MidVegClearancePlans);
}

} // namespace impl

impl::SpanFeaturesImpl& SpanFeatures::Get() const {
    if (m_features.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::SpanFeaturesImpl>());
    return *m_features.GetRaw();
}

std::vector<Point> BuildCorridor(const ShapeObject& line, double distance) {
    const std::vector<std::vector<Point>> rings = Geometry::Utility::LineBuffer(FirstPartPoints(line), distance);
    std::vector<Point> corridor;
    // Starting below zero lets a ring of area 0 still be chosen. Of areas 12, 30 and 30 the second
    // ring stays, as a tie does not replace it.
    double largest = -1.0;
    for (const auto& ring : rings) {
        const double area = RingArea(ring);
        if (area > largest) {
            largest = area;
            corridor = ring;
        }
    }
    // The ring is closed when its ends differ in x or y; height is not compared. An open square of
    // 4 points becomes 5 points. Without any rings the corridor stays empty, and ShapesTouching
    // then finds nothing.
    if (!corridor.empty() && (corridor.front().x != corridor.back().x || corridor.front().y != corridor.back().y))
        corridor.push_back(corridor.front());
    return corridor;
}

SpanFeatures CreateSpanFeatures(double distance, const ShapeObject& powerline, const ShapeObject& span,
                                const ShapeLayer& highVegLayer, const ShapeLayer& midVegLayer,
                                const std::vector<ShapeLayer>& restrictionLayers,
                                const std::vector<ShapeLayer>& clearanceLayers,
                                const std::vector<ShapeLayer>& costLayers) {
    auto features = Core::MakeObject<impl::SpanFeaturesImpl>();
    impl::SpanFeaturesImpl& f = *features;
    if (powerline.IsEmpty() || span.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    f.PowerlineLayer = ShapeLayer(powerline.GetShapeLayer());
    f.Powerline = powerline;
    f.SpanLayer = ShapeLayer(span.GetShapeLayer());
    f.Span = span;
    f.Corridor = BuildCorridor(span, distance);
    f.HighVegLayer = ClipToCorridor(highVegLayer, f.Corridor);
    f.MidVegLayer = ClipToCorridor(midVegLayer, f.Corridor);
    // Taken from the clipped layers and not from the ones passed in, so the areas measured later
    // are those inside the corridor.
    f.HighVegShapes = ShapesTouching(f.HighVegLayer, f.Corridor);
    f.MidVegShapes = ShapesTouching(f.MidVegLayer, f.Corridor);
    f.RestrictionLayers = restrictionLayers;
    f.ClearanceLayers = clearanceLayers;
    f.CostLayers = costLayers;
    ReadUnitPrices(f);
    ReadClearancePlans(f);
    ReadRestrictions(f);
    return SpanFeatures(std::move(features));
}

SpanFeatures CreateAndComputeSpanFeatures(double distance, const ShapeObject& powerline, const ShapeObject& span,
                                          const ShapeLayer& highVegLayer, const ShapeLayer& midVegLayer,
                                          const std::vector<ShapeLayer>& restrictionLayers,
                                          const std::vector<ShapeLayer>& clearanceLayers,
                                          const std::vector<ShapeLayer>& costLayers) {
    SpanFeatures features = CreateSpanFeatures(distance, powerline, span, highVegLayer, midVegLayer, restrictionLayers,
                                               clearanceLayers, costLayers);
    features->ComputeYearlyFeatures();
    return features;
}

// The three lists of areas run parallel to RestrictionShapes: entry k of each belongs to
// restriction k.
void ComputeRestrictionAreas(const SpanFeatures& features) {
    impl::SpanFeaturesImpl& f = features.Get();
    const ShapeLayer high = LayerOfCopies(f.HighVegLayer, f.HighVegShapes);
    const ShapeLayer medium = LayerOfCopies(f.MidVegLayer, f.MidVegShapes);
    ShapeLayer corridor = EmptyCopyOf(f.SpanLayer.GetInterface().GetRaw());
    // The copy takes the span layer's definition, so its shape type is changed before the corridor
    // ring goes in.
    corridor->ChangeShapeType(3);
    // With fewer than 3 points the layer stays without shapes, and every corridor area becomes 0.
    if (f.Corridor.size() >= 3) {
        ZR::Interfaces::IShapeObject* shape = corridor->CreateShapeObject();
        if (shape == nullptr ||
            !shape->AddPartPoints(f.Corridor.data(), static_cast<std::int32_t>(f.Corridor.size()), false))
            throw std::runtime_error("The corridor could not be added to its layer");
    }
    std::vector<double> highAreas, mediumAreas, corridorAreas;
    for (const ShapeObject& restriction : f.RestrictionShapes) {
        // Each restriction is put alone in a layer, so that the intersected area belongs to it and
        // to no other.
        const ShapeLayer alone = LayerOfCopies(ShapeLayer(restriction.GetShapeLayer()), {restriction});
        highAreas.push_back(IntersectionArea(alone, high));
        mediumAreas.push_back(IntersectionArea(alone, medium));
        corridorAreas.push_back(IntersectionArea(alone, corridor));
    }
    // Stored only once all are measured: if an intersection throws, the earlier results stay as
    // they were.
    f.RestrictionHighVegAreas = std::move(highAreas);
    f.RestrictionMidVegAreas = std::move(mediumAreas);
    f.RestrictionCorridorAreas = std::move(corridorAreas);
}

} // namespace Tarsel::Modules::Assessment::Risk
