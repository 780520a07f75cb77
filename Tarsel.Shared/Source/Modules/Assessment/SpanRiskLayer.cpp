/*
 * Builds a layer with copies of a powerline's spans, grouped by area, and fills in columns for
 * vegetation risk, restrictions and minimum years. CreateSpansLayer makes the output;
 * FillSpanRiskLayer then adds the columns, gets the spans of each area from
 * GetPowerlineSpansInArea, copies them and sets values from GetSpanRiskFlags and the span
 * features. Columns are added before values are set by name, and copies are added only between the
 * begin and the end of one insertion. BuildPowerlineSpansLayer runs both steps without vegetation
 * or restriction data.
 */
#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>

#include <Tarsel/Modules/Assessment/Risk/RiskOrdering.h>
#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>

#include "Modules/Assessment/RiskReading.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace Tarsel::Modules::Assessment::Risk {

namespace {

using Point = Geometry::Point3<double>;
using Structures = Data::Structures::ValueType;

struct Attribute {
    const char* name;
    Data::Structures::ValueType type;
};

// The names must match those FillSpanRiskLayer passes to Set, which addresses a column by name.
constexpr Attribute SpanAttributes[] = {
    {"SpanId", Structures::Int64},         {"SpanName", Structures::String},     {"ICName", Structures::String},
    {"State", Structures::String},         {"MxAssetNum", Structures::String},   {"MxWoNum", Structures::String},
    {"MxActivityId", Structures::String},  {"HasHighVegRisk", Structures::Bool}, {"HasMidVegRisk", Structures::Bool},
    {"HasRestrictions", Structures::Bool}, {"MidVegMinYear", Structures::Int32}, {"HighVegMinYear", Structures::Int32},
    {"User", Structures::String},          {"Created", Structures::DateTime},    {"Modified", Structures::DateTime},
};

// The cell of a coordinate pair: each coordinate divided by 10 and truncated.
std::uint64_t CellOf(const Point& point) {
    // Truncation goes towards zero, so -9.9 and 9.9 both give 0. The point (1234.5, 678.0) gives x
    // = 123 and y = 67.
    const auto x = static_cast<std::int32_t>(std::trunc(point.x / 10.0));
    const auto y = static_cast<std::int32_t>(std::trunc(point.y / 10.0));
    // x fills the upper 32 bits and y the lower. The cast through uint32 keeps a negative y from
    // sign-extending into the half that holds x.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}

// The result is a view, not a copy, so it must not be kept longer than the shape's points. A null
// pointer becomes an empty span that callers can loop over.
std::span<const Point> PartPoints(const ShapeObject& shape, std::int32_t part) {
    const Point* points = shape->GetPartPointsConst(part);
    return points == nullptr ? std::span<const Point>() : std::span<const Point>(points, shape->CountPartPoints(part));
}

// A missing layer or an empty corridor counts as no contact, so callers may pass an empty layer
// and get false.
bool Touches(const ShapeLayer& layer, const std::vector<Point>& corridor) {
    if (layer.IsEmpty() || corridor.empty())
        return false;
    auto* indexed = Core::PtrCast<ZR::Interfaces::IShapeLayer2>(layer.GetInterface());
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The points are handed over as a flat run of doubles, while the count is in points. This
        // relies on Point3<double> being laid out as consecutive doubles.
        return indexed->GetShapeObjectsTouchingPolygon(reinterpret_cast<const double*>(corridor.data()),
                                                       static_cast<std::int32_t>(corridor.size()), list.GetAddressOf(),
                                                       error);
    });
    return list && list->GetCount() > 0;
}

void Set(ZR::Interfaces::IShapeObject* shape, const char* name, const Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
}

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Assessment/SpanRiskLayer.cpp";

// Whether two vertices of the first part lie apart in the plan.
bool HasLength(const ShapeObject& span) {
    // Only x and y are compared, so a span rising straight up from (5, 5) has no length. With no
    // points the loop never runs, front() is not called and the result is false.
    const std::span<const Point> points = PartPoints(span, 0);
    for (const Point& point : points)
        if (point.x != points.front().x || point.y != points.front().y)
            return true;
    return false;
}

// A std::string must not be built from a null pointer, so a layer without a kind gives empty text.
std::string TypeText(const ShapeLayer& layer) {
    const char* kind = layer->GetLayerKind();
    return kind != nullptr ? kind : "";
}

} // namespace

namespace Internal {

// Matches spans to the powerline by position: its vertices inside the area mark their cells, and a
// span is kept when both its first and last point fall in marked cells. If vertices at (105, 40)
// and (305, 40) mark cells (10, 4) and (30, 4), a span from (107, 42) to (301, 48) is kept; one
// with a single end in a marked cell is not.
std::vector<ShapeObject> GetPowerlineSpansInArea(const ShapeLayer& spansLayer, const ShapeObject& powerline,
                                                 const ShapeObject& area) {
    if (spansLayer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    if (powerline.IsEmpty() || area.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // Only the first part of the area is used as its polygon.
    const std::span<const Point> polygon = area.CountParts() > 0 ? PartPoints(area, 0) : std::span<const Point>();
    std::unordered_set<std::uint64_t> cells;
    for (std::int32_t part = 0; part < static_cast<std::int32_t>(powerline.CountParts()); ++part)
        for (const Point& point : PartPoints(powerline, part))
            if (ZR::Spatial::Shape::PolygonContainsPoint(polygon, point, false))
                cells.insert(CellOf(point));
    std::vector<ShapeObject> spans;
    // Cells may come from a later part while part 0 is empty, so part 0 is checked as well: the
    // final sort needs its first point.
    if (cells.empty() || powerline.CountParts() == 0 || powerline->CountPartPoints(0) == 0)
        return spans;
    const auto box = powerline.GetBoundingBox();
    std::vector<ShapeObject> candidates = spansLayer.GetObjectsInBox(box[0], box[1], box[3], box[4]);
    // The index answers in its own order: walk the candidates in layer order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ShapeObject& a, const ShapeObject& b) { return a->GetIndex() < b->GetIndex(); });
    for (const ShapeObject& span : candidates) {
        if (span.CountParts() == 0)
            continue;
        const std::span<const Point> points = PartPoints(span, 0);
        if (points.empty())
            continue;
        if (cells.count(CellOf(points.front())) != 0 && cells.count(CellOf(points.back())) != 0)
            spans.push_back(span);
    }
    SortShapesByEndPointDistance(PartPoints(powerline, 0).front(), spans);
    return spans;
}

SpanRiskFlags GetSpanRiskFlags(const ShapeObject& span, const ShapeLayer& highVegLayer, const ShapeLayer& midVegLayer,
                               const std::vector<ShapeLayer>& restrictionLayers, double distance) {
    const std::vector<Point> corridor = BuildCorridor(span, distance);
    SpanRiskFlags flags;
    flags.HasHighVegRisk = Touches(highVegLayer, corridor);
    flags.HasMidVegRisk = Touches(midVegLayer, corridor);
    for (const ShapeLayer& layer : restrictionLayers) {
        if (layer.IsEmpty())
            continue;
        // These three kinds never count as restrictions, even where they touch the corridor.
        const std::string type = TypeText(layer);
        if (type == "LandCadastre" || type == "Cost" || type == "Clearances")
            continue;
        if (Touches(layer, corridor)) {
            // One touching layer settles the flag, so the remaining layers are not queried.
            flags.HasRestrictions = true;
            break;
        }
    }
    return flags;
}

} // namespace Internal

ShapeLayer CreateSpansLayer(const ShapeLayer& spansLayer) {
    if (spansLayer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    ShapeLayer layer;
    spansLayer->Clone(false, layer.GetAddressOf());
    // The clone call is not checked for an error, so an empty handle is what reveals a failure
    // here.
    if (layer.IsEmpty())
        throw std::runtime_error("The spans layer could not be copied");
    layer->SetName("Spans");
    return layer;
}

// A span matched in two areas is added twice, each copy with the ICName of its own area.
void FillSpanRiskLayer(const ShapeLayer& output, const ShapeLayer& spansLayer, const ShapeObject& powerline,
                       const ShapeLayer& areaLayer, const std::string& user, const ShapeLayer& highVegLayer,
                       const ShapeLayer& midVegLayer, const std::vector<ShapeLayer>& restrictionLayers,
                       double distance) {
    if (output.IsEmpty() || areaLayer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    output->SetName("Spans");
    for (const Attribute& attribute : SpanAttributes)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return output->AddAttributeHeader(attribute.name, static_cast<std::int32_t>(attribute.type), error);
        });
    // The time is read once, so all copies of a run share one timestamp and one starting year.
    const Data::DateTime now = Data::DateTime::Now();
    const std::int32_t year = now->GetYear();
    // Each value gets a date-time object of its own, so that editing one never changes another.
    const auto moment = [&now] {
        return Data::Variant(Core::Ptr<Data::Interfaces::IDateTime>(now.Clone().GetInterface()));
    };

    Core::CallChecked([&](Core::IErrorCode** error) { return output->BeginShapeInsertion(error); });
    // A failure leaves what was added, but never an open insertion.
    struct Insertion {
        ZR::Interfaces::IShapeLayer* layer;
        // Runs when an exception leaves the function. It asks for no error, because an exception
        // escaping a destructor would end the program.
        ~Insertion() {
            if (layer != nullptr)
                layer->EndShapeInsertion(nullptr);
        }
    } insertion{output.GetInterface().GetRaw()};

    for (std::int32_t a = 0; a < areaLayer->GetShapeObjectCount(); ++a) {
        const ShapeObject area(areaLayer->GetShapeObjectAt(a));
        const Data::Variant areaName = Reading::Value(area, "Name");
        for (const ShapeObject& span : Internal::GetPowerlineSpansInArea(spansLayer, powerline, area)) {
            // A span whose vertices all lie on one spot (common in network data) has no corridor.
            if (!HasLength(span)) {
                Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "FillSpanRiskLayer", SourceFile, __LINE__,
                                            "The span %s (%s) has no length and is left out",
                                            Reading::Value(span, "Name").ToString().c_str(),
                                            Reading::Value(span, "Id").ToString().c_str());
                continue;
            }
            ZR::Interfaces::IShapeObject* copy = output->AddShapeObjectCopy(span.GetInterface().GetRaw());
            if (copy == nullptr)
                throw std::runtime_error("Shape copy could not be inserted into the layer");
            Set(copy, "SpanId", Reading::Value(span, "Id"));
            Set(copy, "SpanName", Reading::Value(span, "Name"));
            Set(copy, "ICName", areaName);
            Set(copy, "MxAssetNum", Reading::Value(span, "MxAssetNumber"));
            Set(copy, "User", Data::Variant::FromString(user));
            Set(copy, "Created", moment());
            Set(copy, "Modified", moment());
            const SpanRiskFlags flags =
                Internal::GetSpanRiskFlags(span, highVegLayer, midVegLayer, restrictionLayers, distance);
            // Only vegetation decides the state: a span with nothing but a restriction is
            // NotAtRisk while its HasRestrictions is true.
            Set(copy, "State",
                Data::Variant::FromString(flags.HasHighVegRisk || flags.HasMidVegRisk ? "Unchecked" : "NotAtRisk"));
            Set(copy, "HasHighVegRisk", Data::Variant(flags.HasHighVegRisk));
            Set(copy, "HasMidVegRisk", Data::Variant(flags.HasMidVegRisk));
            Set(copy, "HasRestrictions", Data::Variant(flags.HasRestrictions));
            const SpanFeatures features =
                CreateAndComputeSpanFeatures(distance, powerline, span, highVegLayer, midVegLayer, {}, {}, {});
            // Entries before the current year are skipped; if no later one qualifies, the column
            // holds NoInterventionYear.
            Set(copy, "MidVegMinYear", Data::Variant(GetMidVegMinYear(features, year)));
            Set(copy, "HighVegMinYear", Data::Variant(GetHighVegMinYear(features, year)));
        }
    }
    // Disarming the guard first keeps the insertion from being ended twice if the checked call
    // throws. Unlike the destructor, that call reports its error.
    insertion.layer = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) { return output->EndShapeInsertion(error); });
}

// With no vegetation or restriction layers, the copies get false flags, the state NotAtRisk and a
// blank user.
ShapeLayer BuildPowerlineSpansLayer(const ShapeLayer& spansLayer, const ShapeObject& powerline,
                                    const ShapeLayer& areaLayer) {
    ShapeLayer output = CreateSpansLayer(spansLayer);
    FillSpanRiskLayer(output, spansLayer, powerline, areaLayer, "", ShapeLayer(), ShapeLayer(), {}, 10.0);
    return output;
}

} // namespace Tarsel::Modules::Assessment::Risk
