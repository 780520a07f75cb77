// The preview of the object being drawn and its measurement text.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Structures/Style.h>

#include <span>

namespace ZR::Spatial::Drawing::impl {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::Structures::_STYLE;

namespace {

// The templates as UTF-8; "°" is U+00B0 and "㎡" U+33A1.
constexpr const char* LineTemplate = "[%s]\nObject: Arc (%d)\nCoordinate: {%.2f %.2f %.2f}\nDistance 2D: %.2f m\n"
                                     "Distance 3D: %.2f m\nPerimeter: %.2f m\nAngle: %.2f \u00b0\nIncline: %.2f "
                                     "\u00b0\nIncline: %.2f %%";
// The values must follow in the order of these placeholders, as UpdateInfoText passes them: name,
// count, position, the two distances, perimeter, area, both angles, and the incline in degrees and
// in percent. %% prints one percent sign.
constexpr const char* PolygonTemplate =
    "[%s]\nObject: Polygon (%d)\nCoordinate: {%.2f %.2f %.2f}\nDistance 2D: %.2f m\nDistance 3D: %.2f m\n"
    "Perimeter: %.2f m\nArea: %.2f \u33a1\nAngle Current: %.2f \u00b0\nAngle End: %.2f \u00b0\nIncline: %.2f "
    "\u00b0\nIncline: %.2f %%";
// Used for points, and for arcs and polygons that have too few vertices to measure; the second %s
// takes the word from GeometryWord.
constexpr const char* OtherTemplate = "[%s]\nObject: %s\nCoordinate: {%.2f %.2f %.2f}";

// Gives the implementation behind the interface pointer. UpdateInfoText tests each result against
// null before using it.
ShapeLayerImpl* LayerImpl(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.Get());
}

// Takes the base kind, the same number UpdateInfoText branches on. Arc and Polygon reach the text
// through here while the sketch is still too short, for instance a polygon with one vertex.
const char* GeometryWord(std::int32_t kind) {
    switch (kind) {
    case 1: return "Point";
    case 2: return "Arc";
    case 3: return "Polygon";
    default: return "Unknown";
    }
}

// The colour a layer shows most: its point symbols, lines or fill, the first shown.
ZR::Structures::_COLOR MainColour(const _STYLE& style) {
    // The order decides: a style that shows both outline and fill gives the outline's colour.
    for (int symbol : {_STYLE::Point, _STYLE::Outline, _STYLE::Fill})
        if (style.Symbols[symbol].Show)
            return style.Symbols[symbol].Color;
    // With no symbol shown there is still a colour to return, that of the points.
    return style.Symbols[_STYLE::Point].Color;
}

} // namespace

// Measures the drawn object as if the pointer position were already its next vertex, shows that
// state in the sketch layers and formats the text. The object's points are copied before the
// pointer is added to them.
void ShapeDrawingImpl::UpdateInfoText() {
    ShapeLayerImpl* layer = LayerImpl(selectedLayer);
    ShapeObjectImpl* drawn = ZR::Spatial::Shape::AsMemoryShape(drawnObject.Get());
    if (layer != nullptr) {
        // A hovered segment wins over a hovered point, and both win over the raw pointer, so the
        // figures refer to the place the pointer has snapped to.
        DrawingPoint p = pointer;
        if (!hoverSegments.empty())
            p = hoverSegments.front().nearest;
        else if (!hoverPoints.empty())
            p = hoverPoints.front().GetPosition();
        ShapeLayerImpl* lines = LayerImpl(lineSketchLayer);
        if (drawn != nullptr)
            ShowDirectionMarker(true);
        const std::int32_t kind = layer->Information().BaseKind;
        // A std::string must not be built from a null pointer, so a layer without a name gets an
        // empty one.
        const std::string name = layer->GetName() != nullptr ? layer->GetName() : "";
        const bool hasPart = drawn != nullptr && !drawn->Parts.empty();
        if (kind == 2 && hasPart && !drawn->Parts[0].Points.empty()) {
            const std::vector<DrawingPoint>& part = drawn->Parts[0].Points;
            const DrawingPoint last = part.back();
            std::vector<DrawingPoint> preview = part;
            preview.push_back(p);
            ShowSketchSegment(last, p, true);
            ShowSketchPoint(p, true);
            infoValues.layerName = Core::Utf::ToUtf16(name);
            // One less than the preview, which leaves out the pointer: with three vertices placed
            // the preview has four and the text shows 3.
            infoValues.pointCount = static_cast<std::int32_t>(preview.size()) - 1;
            infoValues.coordinate = p;
            infoValues.distance2D = Measure::PlanDistance(last, p);
            infoValues.distance3D = Measure::SpaceDistance(last, p);
            infoValues.perimeter = Measure::Length(preview);
            infoValues.angle = Measure::TurnAngle(last, p, preview, 3, 0);
            Measure::Incline(last, p, infoValues.inclineDegrees, infoValues.inclinePercent);
            infoText = Core::Utf::ToUtf16(Core::StringFormat(
                LineTemplate, name, infoValues.pointCount, p.x, p.y, p.z, infoValues.distance2D, infoValues.distance3D,
                infoValues.perimeter, infoValues.angle, infoValues.inclineDegrees, infoValues.inclinePercent));
        } else if (kind == 3 && hasPart && drawn->Parts[0].Points.size() > 1) {
            // Two vertices are enough, because the pointer supplies the third corner. The ring is
            // closed by repeating its first vertex unless it already ends with it.
            std::vector<DrawingPoint> ring = drawn->Parts[0].Points;
            if (!(ring.front() == ring.back()))
                ring.push_back(ring.front());
            const double before = Measure::RingArea(ring);
            // The ring's last entry repeats the first, so the last placed vertex is the one before
            // it: in A, B, C, A that is C at index 2.
            const DrawingPoint last = ring[ring.size() - 2];
            ShowSketchSegment(last, p, true);
            if (lines != nullptr) {
                const DrawingPoint closing[2] = {p, ring.front()};
                lines->AddShapeObject(std::span<const DrawingPoint>(closing));
            }
            ShowSketchPoint(p, true);
            std::vector<DrawingPoint> preview = ring;
            // The pointer goes in before the closing vertex so that the ring stays closed: A, B,
            // C, A becomes A, B, C, p, A.
            preview.insert(preview.end() - 1, p);
            const double after = Measure::RingArea(preview);
            if (ShapeLayerImpl* polygon = LayerImpl(polygonSketchLayer)) {
                _STYLE style = *polygon->GetStyleRecord();
                // Red at half opacity stays in force when the new vertex would make the area
                // smaller. If the area grows or stays equal, the layer's main colour at 0.2
                // replaces it.
                ZR::Structures::_COLOR colour{240.0f / 255.0f, 15.0f / 255.0f, 55.0f / 255.0f, 1.0f};
                float opacity = 0.5f;
                if (before <= after) {
                    colour = MainColour(*layer->GetStyleRecord());
                    opacity = 0.2f;
                }
                for (auto& symbol : style.Symbols)
                    symbol.Color = colour;
                // The fill's opacity is its colour's alpha.
                style.Symbols[_STYLE::Fill].Color.a = opacity;
                polygon->SetStyleRecord(style);
                // Cleared first, so that the preview of the previous pointer position does not
                // remain under the new one.
                polygon->ClearShapeObjects();
                polygon->AddShapeObject(std::span<const DrawingPoint>(preview));
            }
            infoValues.layerName = Core::Utf::ToUtf16(name);
            // Here the one taken off is the closing vertex, so the pointer is counted: A, B, C, p,
            // A gives 4.
            infoValues.pointCount = static_cast<std::int32_t>(preview.size()) - 1;
            infoValues.coordinate = p;
            infoValues.distance2D = Measure::PlanDistance(last, p);
            infoValues.distance3D = Measure::SpaceDistance(last, p);
            infoValues.perimeter = Measure::Length(preview);
            infoValues.angle = Measure::TurnAngle(last, p, preview, 4, 1);
            infoValues.angleEnd = Measure::TurnAngle(last, p, preview, 4, 0);
            infoValues.area = after;
            Measure::Incline(last, p, infoValues.inclineDegrees, infoValues.inclinePercent);
            infoText = Core::Utf::ToUtf16(
                Core::StringFormat(PolygonTemplate, name, infoValues.pointCount, p.x, p.y, p.z, infoValues.distance2D,
                                   infoValues.distance3D, infoValues.perimeter, infoValues.area, infoValues.angle,
                                   infoValues.angleEnd, infoValues.inclineDegrees, infoValues.inclinePercent));
        } else {
            ShowSketchPoint(p, true);
            infoText = Core::Utf::ToUtf16(Core::StringFormat(OtherTemplate, name, GeometryWord(kind), p.x, p.y, p.z));
        }
    }
    // The messages are appended after the measurement text is set; in the other order the
    // assignment to infoText would drop them.
    if (automaticValidation && drawn != nullptr) {
        const auto& messages = drawn->GetRuleViolations();
        if (!messages.empty()) {
            std::string lines = "\n\nValidation errors:";
            for (const auto& message : messages)
                lines += Core::StringFormat("\n\n%s", message.Report);
            infoText += Core::Utf::ToUtf16(lines);
        }
    }
}

} // namespace ZR::Spatial::Drawing::impl
