/*
 * Builds a polygon layer whose shapes come from two source layers and are grouped and coloured by
 * the year and month of a date attribute. Shapes pass through two copies: WorkingLayer rebuilds
 * them from the sources and files them under a year-month key, then the result layer receives
 * copies in ascending key order. Only after that second insertion has ended are the copies
 * attached to styled groups. The maps hold raw shape pointers, so the layer that made the shapes
 * has to stay alive as long as its map is read. The overload taking a module instance gathers the
 * inputs and delegates to the other.
 */
#include <Tarsel/Modules/Vegetation/DataCurrency.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <Geometry/RingArea.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

namespace Tarsel::Modules::Vegetation {

namespace {

using Style = ZR::Structures::_STYLE;

// Column type passed for each column added here; SetValue takes std::int32_t values to match it.
constexpr std::int32_t Int32 = 4;

void CheckLayer(const void* layer) {
    if (layer == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
}

// The date-time of the shape's attribute; the value's conversion error when it is none.
Core::Ptr<Data::Interfaces::IDateTime> DateOf(ZR::Interfaces::IShapeObject* shape, const char* name) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    Data::Interfaces::IDateTime* date = value.GetDateTime();
    // One shape without a date stops the whole build: the exception leaves through InsertInto,
    // which still ends the insertion.
    if (date == nullptr)
        throw std::runtime_error("Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    return Core::Ptr<Data::Interfaces::IDateTime>(date);
}

// A new polygon layer of the shape library.
Core::Ptr<ZR::Interfaces::IShapeLayer> NewPolygonLayer() {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRSpatialShape_CreateShapeLayer(3, layer.GetAddressOf(), error); });
    return layer;
}

// The returned header is the handle SetValue needs, so it must be used with shapes of this same
// layer.
ZR::Interfaces::IAttributeHeader* AddColumn(ZR::Interfaces::IShapeLayer& layer, const char* name) {
    return Core::CallChecked([&](Core::IErrorCode** error) { return layer.AddAttributeHeader(name, Int32, error); });
}

void SetValue(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::IAttributeHeader* header, std::int32_t value) {
    const Data::Variant variant(value);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.SetAttributeValueByHeader(header, &variant, error); });
}

// Begins a bulk insertion into the layer and always ends it; a failure of the end is thrown
// unless the insertion already failed.
template <class F>
void InsertInto(ZR::Interfaces::IShapeLayer& layer, F&& insert) {
    // Begun outside the try block, so that a failed begin is not followed by an end.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer.BeginShapeInsertion(error); });
    try {
        insert();
    } catch (...) {
        // The null error argument and the ignored result keep a second failure from replacing the
        // exception being rethrown.
        layer.EndShapeInsertion(nullptr);
        throw;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return layer.EndShapeInsertion(error); });
}

// Holds the cleaned shapes of both sources. Members are initialised in declaration order and the
// three headers dereference layer, so layer has to stay the first member.
struct WorkingLayer {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer = NewPolygonLayer();
    ZR::Interfaces::IAttributeHeader* year = AddColumn(*layer, "Year");
    ZR::Interfaces::IAttributeHeader* month = AddColumn(*layer, "Month");
    ZR::Interfaces::IAttributeHeader* yearMonth = AddColumn(*layer, "YearMonth");
    // The ordered map yields its keys from oldest to newest, which sets the order of the shapes in
    // the result layer.
    std::map<std::int32_t, std::vector<ZR::Interfaces::IShapeObject*>> byYearMonth;

    // Written during the layer's bulk insertion, which leaves the modified marks alone.
    void AddFrom(ZR::Interfaces::IShapeLayer* source, const char* dateName) {
        // Call this inside InsertInto on the same layer. Repeated calls append, so shapes of
        // several sources with the same month share one entry.
        const std::int32_t count = source->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            ZR::Interfaces::IShapeObject* from = source->GetShapeObjectAt(i);
            if (from == nullptr)
                continue;
            ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
            if (shape == nullptr)
                throw std::runtime_error("The shape cannot be created");
            const auto parts = static_cast<std::int32_t>(from->CountParts());
            for (std::int32_t p = 0; p < parts; ++p) {
                const Geometry::Point3<double>* points = from->GetPartPointsConst(p);
                const auto n = static_cast<std::size_t>(from->CountPartPoints(p));
                // The null test comes first, so no span is built on a null pointer. An open or too
                // short ring has area 0.0 and is dropped under any positive minimum. The shape
                // itself is kept and dated whatever happens to its parts.
                if (points == nullptr || GetRingArea({points, n}) < MinimumPartArea)
                    continue;
                // The last argument is true for an inner part, so holes remain holes in the copy.
                shape->AddPartPoints(points, static_cast<std::int32_t>(n), !from->IsOuterPart(p));
            }
            const Core::Ptr<Data::Interfaces::IDateTime> date = DateOf(from, dateName);
            const std::int32_t y = date->GetYear(), m = date->GetMonth();
            SetValue(*shape, year, y);
            SetValue(*shape, month, m);
            // November 2023 becomes 2023 * 100 + 11 = 202311. Months stay below 100, so keys are
            // unique for a month and sort by date.
            SetValue(*shape, yearMonth, y * 100 + m);
            byYearMonth[y * 100 + m].push_back(shape);
        }
    }
};

// A group's style: the default with the colour on the point, breakpoint, outline and fill,
// the outline and the point off, the fill half transparent.
Style GroupStyle(const Geometry::Color4<float>& color) {
    Style style;
    // Counts on the enumerators from Point to Fill being consecutive indices into Symbols. Alpha
    // is not touched here; only the fill gets its own below.
    for (int i = Style::Point; i <= Style::Fill; ++i) {
        style.Symbols[i].Color.r = color.r;
        style.Symbols[i].Color.g = color.g;
        style.Symbols[i].Color.b = color.b;
    }
    style.Symbols[Style::Outline].Enable = false;
    style.Symbols[Style::Fill].Color.a = 0.5f;
    style.Symbols[Style::Point].Enable = false;
    return style;
}

} // namespace

double GetRingArea(std::span<const Geometry::Point3<double>> ring) {
    const std::size_t n = ring.size();
    // The size test must come first, because front() and back() are undefined on an empty span.
    // Closure is compared exactly, without tolerance: a square needs five points, and its four
    // corners alone give 0.0.
    if (n <= 2 || ring.front().x != ring.back().x || ring.front().y != ring.back().y || ring.front().z != ring.back().z)
        return 0.0;
    // Taken relative to the first point, so that large coordinates lose nothing.
    return Geometry::RingArea(ring.data(), n, true);
}

Core::Ptr<ZR::Interfaces::IShapeLayer> GroupShapesByYearMonth(ZR::Interfaces::IShapeLayer* acquisitions,
                                                              ZR::Interfaces::IShapeLayer* clearances,
                                                              std::int32_t years, Data::Interfaces::IDateTime* now) {
    CheckLayer(acquisitions);
    CheckLayer(clearances);
    if (now == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IDateTime>());
    WorkingLayer working;
    // Both sources go into a single insertion, so a failure in the second one abandons the first
    // one's shapes as well.
    InsertInto(*working.layer, [&] {
        working.AddFrom(acquisitions, "Acquired");
        working.AddFrom(clearances, "Date");
    });

    Core::Ptr<ZR::Interfaces::IShapeLayer> result = NewPolygonLayer();
    // A plain pointer to the same layer for the styling calls; result keeps the layer alive.
    auto* grouped = Core::PtrCast<ZR::Interfaces::IShapeLayer3>(result);
    ZR::Interfaces::IAttributeHeader* yearMonth = AddColumn(*result, "YearMonth");
    // Collects the copies rather than the working shapes, since the groups are made on the result
    // layer and need its own shapes.
    std::map<std::int32_t, std::vector<ZR::Interfaces::IShapeObject*>> groups;
    InsertInto(*result, [&] {
        for (const auto& [value, shapes] : working.byYearMonth)
            for (ZR::Interfaces::IShapeObject* shape : shapes) {
                ZR::Interfaces::IShapeObject* copy = result->AddShapeObjectCopy(shape);
                if (copy == nullptr)
                    throw std::runtime_error("The shape cannot be copied");
                // Written through the result layer's own header; the one in WorkingLayer belongs
                // to another layer.
                SetValue(*copy, yearMonth, value);
                groups[value].push_back(copy);
            }
    });

    ZR::Interfaces::IShapeStyle* layerStyle = result->GetStyle();
    if (layerStyle == nullptr || layerStyle->GetStyleRecord() == nullptr)
        throw std::runtime_error("Style not accessible!");
    // Works on a copy of the record and hands it back through SetStyleRecord, so all other layer
    // settings are preserved.
    Style switchedOff = *layerStyle->GetStyleRecord();
    switchedOff.Symbols[Style::Outline].Enable = false;
    switchedOff.Symbols[Style::Point].Enable = false;
    Core::CallChecked([&](Core::IErrorCode** error) { return grouped->SetStyleRecord(&switchedOff, error); });

    const Core::Ptr<ZR::Interfaces::IColorMap> colors = CreateRedYellowGreenRamp();
    const std::int32_t y = now->GetYear(), m = now->GetMonth();
    // With years = 3 and now in June 2024 the ramp runs from 202106 to 202406. Positions follow
    // the keys, not elapsed months: December to January is a step of 89, other neighbouring months
    // a step of 1.
    const double low = double((y - years) * 100 + m), high = double(y * 100 + m);
    for (const auto& [value, shapes] : groups) {
        Geometry::Color4<float> color{};
        colors->GetColor(double(value), low, high, &color);
        const Style style = GroupStyle(color);
        // Has to equal the number stored in the YearMonth column, as column name and key together
        // name the group.
        const Data::Variant key(value);
        for (ZR::Interfaces::IShapeObject* shape : shapes)
            Core::CallChecked([&](Core::IErrorCode** error) {
                return grouped->AddShapeObjectToGroup("YearMonth", &key, &style, shape, error);
            });
    }
    return result;
}

Core::Ptr<ZR::Interfaces::IShapeLayer> GroupShapesByYearMonth(IModuleInstance* instance) {
    if (instance == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<IModuleInstance>());
    const std::int32_t years = GetPipelineValue<std::int32_t>(instance->GetParameters(), "Vegetation.TimeMap.Years");
    const Core::Ptr<ZR::Interfaces::IShapeLayer> acquisitions = Lidar::GetLidarAcquisitions(instance);
    const Core::Ptr<ZR::Interfaces::IShapeLayer> clearances =
        DataSources::GetLayer(instance, DataSources::InternalLayerType::Clearances, DataSources::AllFeatures);
    // Kept in a local, like the two layers, because the call below receives only raw pointers.
    const Data::DateTime now = Data::DateTime::Now();
    return GroupShapesByYearMonth(acquisitions.GetRaw(), clearances.GetRaw(), years, now.GetInterface().GetRaw());
}

} // namespace Tarsel::Modules::Vegetation
