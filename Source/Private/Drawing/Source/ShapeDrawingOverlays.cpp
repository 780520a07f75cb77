// The overlays of the layer under edit (centroids, line widths, attribute control), the
// link functions that fill them and the automatic validation switch.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeUtility.h>
#include <ZR/Structures/Style.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <span>

namespace ZR::Spatial::Drawing::impl {

using Platform::Logger::AppResult;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::Structures::_STYLE;

namespace {

constexpr const char* SourceFile = "Source/Private/Drawing/ShapeDrawingOverlays";
constexpr const char* ControlAttribute = "__TOPOLOGYCONTROL__";
constexpr std::size_t ErrorByte = 3;

ShapeLayerImpl* LayerImpl(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.Get());
}

void Log(std::int32_t level, const char* function, std::int32_t line, const char* message) {
    Platform::Logger::LogRecord(level, function, SourceFile, line, "%s", message);
}

// A whole decimal number of a text; none for anything else.
std::optional<double> ParseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtod reports overflow through errno but does not reset it, so an older ERANGE would spoil
    // a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The text must be used up to its end: "12.5" passes, "12.5 m" stops at the blank and gives
    // none, as does "abc", where nothing was read. "1e999" fails by ERANGE. Words such as "inf" do
    // pass, so a caller that needs a finite number has to test for it.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return value;
}

// A value as a number by its kind: numbers and Booleans as they are, texts parsed.
std::optional<double> NumberOf(const ::Data::Variant& value) {
    // Numeric kinds are converted directly; of the rest only strings are tried, and other kinds
    // give none.
    if (value.IsNumeric())
        return value.ToDouble();
    if (value.GetType() == ::Data::Structures::ValueType::String)
        return ParseNumber(value.ToString());
    return std::nullopt;
}

// The source shape's value of the attribute that the layer's text property names.
std::optional<::Data::Variant> PropertyAttributeValue(ShapeObjectImpl& source, std::string_view property) {
    // Two lookups in a row: the layer's text property gives an attribute name, and that name must
    // exist in the layer's header before the shape is asked for its value. A missing layer,
    // property or attribute gives none, and the link functions then fall back on their defaults.
    ShapeLayerImpl* layer = source.GetLayer();
    if (layer == nullptr)
        return std::nullopt;
    const std::optional<std::string> attribute = layer->FindTextProperty(property);
    if (!attribute || !layer->ContainsHeaderObject(*attribute))
        return std::nullopt;
    return source.GetAttributeValue(*attribute).Value;
}

// The colour of a layer's first shown and enabled point, line or fill symbol, else of
// its point symbol.
ZR::Structures::_COLOR OverlayColour(const _STYLE& style) {
    // The order decides: a layer that shows both outline and fill, but no point symbol, gives the
    // outline colour.
    for (int symbol : {_STYLE::Point, _STYLE::Outline, _STYLE::Fill})
        if (style.Symbols[symbol].Enable && style.Symbols[symbol].Show)
            return style.Symbols[symbol].Color;
    return style.Symbols[_STYLE::Point].Color;
}

} // namespace

// ---------------------------------------------------------------- overlay layers

ShapeDrawingImpl::LayerPtr ShapeDrawingImpl::MakeOverlayLayer(std::int32_t geometryType, const char* name,
                                                              bool copyStyle) {
    // The overlay takes its look from the selected layer. With copyStyle it starts from that
    // layer's whole style and is recoloured; without it the new layer's own style stays and only
    // the colour is taken over. With no layer selected, the new layer's style is the base in both
    // cases.
    ShapeLayerImpl* edited = LayerImpl(selectedLayer);
    Core::Ptr<ShapeLayerImpl> overlay = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType);
    overlay->SetName(name);
    // The record is copied, changed and handed back in one SetStyleRecord call, so the layer does
    // not carry a half-changed style in between.
    _STYLE style = *overlay->GetStyleRecord();
    if (copyStyle) {
        if (edited != nullptr)
            style = *edited->GetStyleRecord();
        // SetColor comes first, so the text and shade colours written below keep their own values.
        style.SetColor(1.0f, 0.0f, 0.0f);
        style.Symbols[_STYLE::Fill].Show = false;
        style.Symbols[_STYLE::Text].Show = true;
        style.Symbols[_STYLE::Text].Color = {1.0f, 1.0f, 1.0f, 1.0f};
        style.Symbols[_STYLE::Text].Size = 9.0f;
        style.Symbols[_STYLE::TextShade].Show = true;
        style.Symbols[_STYLE::TextShade].Color = {0.55f, 0.12f, 0.15f, 1.0f};
    } else if (edited != nullptr) {
        const ZR::Structures::_COLOR colour = OverlayColour(*edited->GetStyleRecord());
        style.SetColor(colour.r, colour.g, colour.b);
    }
    overlay->SetStyleRecord(style);
    if (edited != nullptr)
        overlay->SetVisible(edited->IsVisible());
    // The drawing's vertex and segment edits never touch an overlay.
    overlay->SetEditFlags({true, false, false});
    return LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(overlay.GetRaw()));
}

// Detaches an overlay but keeps the layer object, so the next toggle can fill it again. It is
// unregistered and its link to the source is cut before the shapes go, so that the source no
// longer feeds it while it is emptied. keepAttributes removes the shapes only; the control overlay
// needs this because its attribute and schema are set up only when the layer is created.
void ShapeDrawingImpl::TakeOverlayOff(LayerPtr& overlay, bool keepAttributes) {
    ShapeLayerImpl* impl = LayerImpl(overlay);
    if (impl == nullptr)
        return;
    UnregisterLayer(overlay);
    if (ShapeLayerImpl* source = impl->GetParentLayer())
        source->RemoveLayerLink(impl);
    Core::ObjectLock<ShapeLayerImpl> guard(impl);
    if (keepAttributes) {
        // Removal runs from the last index down, so no remaining shape changes its index on the
        // way.
        while (impl->GetShapeObjectCount() > 0)
            impl->RemoveShapeObject(static_cast<std::int32_t>(impl->GetShapeObjectCount() - 1), true);
    } else {
        impl->ClearShapeObjects();
        impl->RemoveAllAttributes();
    }
}

// Shows or hides the rule violations of the selected layer. A visible overlay is taken off first
// in either case, so a call with true while it is shown links it anew to the layer now selected.
// Without a selected layer the flag goes back to false and an error is returned;
// ToggleAutomaticValidation relies on that result.
AppResult ShapeDrawingImpl::ToggleAttributeControlLayerVisualization(bool show) {
    static constexpr const char* function =
        "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::ToggleAttributeControlLayerVisualization";
    if (attributeControlVisible)
        TakeOverlayOff(attributeControlLayer, true);
    attributeControlVisible = show;
    if (!show) {
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Geometry error visualization disabled!");
        return AppResult(true);
    }
    if (!selectedLayer) {
        attributeControlVisible = false;
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "No layer is selected");
    }
    if (!IsEditedLayer(selectedLayer)) {
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Selected layer is alien!");
        return AppResult(true);
    }
    // The overlay repeats the shapes of the layer it shows, so it takes that layer's geometry
    // type; an overlay made for a layer of another type (already taken off) is made anew.
    const std::int32_t geometryType = LayerImpl(selectedLayer)->Information().GeometryType;
    if (attributeControlLayer && LayerImpl(attributeControlLayer)->Information().GeometryType != geometryType)
        attributeControlLayer = LayerPtr();
    if (!attributeControlLayer) {
        attributeControlLayer = MakeOverlayLayer(geometryType, "Topology and attribute validation", true);
        ShapeLayerImpl* overlay = LayerImpl(attributeControlLayer);
        overlay->AddHeaderObject(ControlAttribute, ZR::Api::Spatial::AttributeTypes::String, 200, 0);
        Core::Ptr<::Data::Interfaces::ISchema> schema;
        // The overlay's present schema is preferred; one is created only when none can be read.
        if (!overlay->GetAttributeSchema(schema.GetAddressOf(), nullptr) || !schema)
            overlay->CreateSchema(schema.GetAddressOf(), nullptr);
        if (schema) {
            schema->SetDisplayAttribute(ControlAttribute, true, nullptr);
            overlay->SetAttributeSchema(schema.GetRaw(), nullptr);
        }
    }
    // The link is added before the overlay is registered, and TakeOverlayOff undoes the two in
    // reverse order.
    LayerImpl(selectedLayer)->AddNewShapeLink(LayerImpl(attributeControlLayer), &ShapeDrawingImpl::MakeControlShape);
    RegisterLayer(attributeControlLayer, true);
    Log(Platform::Logger::LevelInfo, function, __LINE__, "Attribute control visualization enabled!");
    return AppResult(true);
}

// Links the centroid overlay to the selected polygon layer. When it is already up it is taken off
// and set up again, so a repeated call follows a changed selection. Layers of a base kind other
// than 3 get no centroids, and the call still counts as a success.
AppResult ShapeDrawingImpl::ToggleCentroidVisualization() {
    static constexpr const char* function = "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::ToggleCentroidVisualization";
    // The attributes may go as well, since MakeCentroidPoint writes none.
    if (centroidsVisible)
        TakeOverlayOff(centroidLayer, false);
    centroidsVisible = true;
    if (!selectedLayer)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "No layer is selected");
    if (!IsEditedLayer(selectedLayer)) {
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Selected layer is alien!");
        return AppResult(true);
    }
    if (LayerImpl(selectedLayer)->Information().BaseKind != 3) {
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Centroid visualization disabled!");
        return AppResult(true);
    }
    // The layer is built and styled once; later calls link the same object again.
    if (!centroidLayer) {
        centroidLayer = MakeOverlayLayer(0x1001, "Centroids", false);
        _STYLE style = *LayerImpl(centroidLayer)->GetStyleRecord();
        style.Symbols[_STYLE::Point].Show = true;
        style.Symbols[_STYLE::Point].Size = 6.0f;
        LayerImpl(centroidLayer)->SetStyleRecord(style);
    }
    LayerImpl(selectedLayer)->AddNewShapeLink(LayerImpl(centroidLayer), &ShapeDrawingImpl::MakeCentroidPoint);
    RegisterLayer(centroidLayer, true);
    Log(Platform::Logger::LevelInfo, function, __LINE__, "Centroid visualization enabled!");
    return AppResult(true);
}

// Shared by the two width overlays, which differ in the member passed as overlay and in the
// property that names the width attribute. overlay is a reference, so a layer made here is stored
// in the caller's member. Only base kind 2, lines, is drawn; other kinds are logged and count as a
// success.
AppResult ShapeDrawingImpl::ToggleWidthVisualization(LayerPtr& overlay, const std::string& property) {
    static constexpr const char* function = "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::ToggleWidthVisualization";
    if (ShapeLayerImpl* impl = LayerImpl(overlay)) {
        if (impl->GetParentLayer() == nullptr) {
            UnregisterLayer(overlay);
            Log(Platform::Logger::LevelError, function, __LINE__, "Parent link nullptr!!!");
        } else {
            TakeOverlayOff(overlay, false);
        }
    }
    if (!selectedLayer)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "No layer is selected");
    if (!IsEditedLayer(selectedLayer)) {
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Selected layer is alien!");
        return AppResult(true);
    }
    if (LayerImpl(selectedLayer)->Information().BaseKind != 2) {
        Log(Platform::Logger::LevelWarn, function, __LINE__,
            "Layer height visualization not implemented for layer types other than Arc!");
        Log(Platform::Logger::LevelInfo, function, __LINE__, "Layer height visualization disabled!");
        return AppResult(true);
    }
    if (!overlay) {
        overlay = MakeOverlayLayer(0x1003, "Line widths", false);
        _STYLE style = *LayerImpl(overlay)->GetStyleRecord();
        style.Symbols[_STYLE::Point].Show = false;
        style.Symbols[_STYLE::Fill].Show = false;
        style.Symbols[_STYLE::Outline].Show = true;
        style.Symbols[_STYLE::Outline].Size = 1.0f;
        LayerImpl(overlay)->SetStyleRecord(style);
    }
    // The lambda holds its own copy of property, because the link may be called after this method
    // has returned and the reference is gone.
    LayerImpl(selectedLayer)
        ->AddNewShapeLink(LayerImpl(overlay), [property](ShapeObjectImpl* source, ShapeLayerImpl* target) {
            return MakeWidthOutline(property, source, target);
        });
    RegisterLayer(overlay, true);
    Log(Platform::Logger::LevelInfo, function, __LINE__, "Layer height visualization enabled!");
    return AppResult(true);
}

// The two overlays are set up independently: a failure of the first does not hold back the second.
void ShapeDrawingImpl::ShowWidthVisualization() {
    ToggleWidthVisualization(widthLayer, "WidthVisualizationAttribute");
    ToggleWidthVisualization(secondaryWidthLayer, "WidthVisualizationAttributeSecondary");
    widthVisible = true;
}

// Validation depends on the control overlay, so both flags take the result of showing it and stay
// equal in the drawing and the action manager. Switching off clears the flags and leaves the
// overlay as it is.
AppResult ShapeDrawingImpl::ToggleAutomaticValidation(bool on) {
    if (!on) {
        automaticValidation = false;
        actionManager.automaticValidation = false;
        return AppResult(true);
    }
    const AppResult shown = ToggleAttributeControlLayerVisualization(true);
    automaticValidation = shown.Success;
    actionManager.automaticValidation = shown.Success;
    if (!shown.Success)
        return AppResult(Platform::Logger::LevelError,
                         "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::ToggleAutomaticValidation", SourceFile,
                         __LINE__, "Cannot toggle on control layer!");
    return AppResult(true);
}

// ---------------------------------------------------------------- link functions

ShapeObjectImpl* ShapeDrawingImpl::MakeCentroidPoint(ShapeObjectImpl* source, ShapeLayerImpl* overlay) {
    // As a link function it returns the shape made in the overlay for one source shape, or null
    // when that shape has nothing to show.
    if (source == nullptr || overlay == nullptr)
        return nullptr;
    // Source layer first, overlay second; MakeWidthOutline and MakeControlShape take the locks in
    // the same order. A different order in one of them could leave two threads waiting for each
    // other.
    Core::ObjectLock<ShapeLayerImpl> sourceGuard(source->GetLayer());
    Core::ObjectLock<ShapeLayerImpl> overlayGuard(overlay);
    if (source->Parts.empty() || source->Parts[0].Points.empty())
        return nullptr;
    const ZR::Spatial::Shape::Centroid centroid = ZR::Spatial::Shape::ShapeUtility::ComputeCentroid(*source);
    if (!centroid.valid)
        return nullptr;
    DrawingPoint point{centroid.x, centroid.y, centroid.z};
    if (const auto value = PropertyAttributeValue(*source, "CentroidVisualizationHeightAttribute")) {
        // A height that is no number leaves the computed one; a number in a text counts.
        if (const std::optional<double> height = NumberOf(*value))
            point.z = *height;
    }
    const DrawingPoint points[1] = {point};
    return overlay->AddShapeObject(std::span<const DrawingPoint>(points));
}

// Draws the width of a line shape as outlines. The property leads to the attribute that holds the
// full width, so a value of 3.0 gives a buffer distance of 1.5. A missing, unreadable, zero or
// non-finite width gives no outline; the finite test also stops a text such as "inf", which
// NumberOf lets through.
ShapeObjectImpl* ShapeDrawingImpl::MakeWidthOutline(const std::string& property, ShapeObjectImpl* source,
                                                    ShapeLayerImpl* overlay) {
    if (source == nullptr || overlay == nullptr)
        return nullptr;
    Core::ObjectLock<ShapeLayerImpl> sourceGuard(source->GetLayer());
    Core::ObjectLock<ShapeLayerImpl> overlayGuard(overlay);
    if (source->Parts.empty() || source->Parts[0].Points.empty())
        return nullptr;
    double half = 0.0;
    if (const auto value = PropertyAttributeValue(*source, property))
        half = NumberOf(*value).value_or(0.0) * 0.5;
    if (half == 0.0 || !std::isfinite(half))
        return nullptr;
    std::vector<ShapePart> parts;
    // The source's parts are buffered one by one, and the rings of all of them end up in a single
    // overlay shape.
    for (const ShapePart& part : source->Parts) {
        const std::vector<std::vector<DrawingPoint>> rings = Geometry::Utility::LineBuffer(part.Points, half);
        for (std::size_t i = 0; i < rings.size(); ++i) {
            ShapePart ring(rings[i]);
            // The first ring of each buffer stays an outline and those after it become holes, so a
            // part that gives three rings adds one outline and two holes.
            if (i > 0)
                ring.MarkHole(1);
            parts.push_back(std::move(ring));
        }
    }
    if (parts.empty())
        return nullptr;
    return overlay->AddShapeObject(parts, {});
}

// Repeats the first part of a shape that breaks rules and attaches the joined reports as the
// control attribute, which the overlay's schema displays. A shape without violations gives null,
// so the overlay holds only shapes with something to report.
ShapeObjectImpl* ShapeDrawingImpl::MakeControlShape(ShapeObjectImpl* source, ShapeLayerImpl* overlay) {
    if (source == nullptr || overlay == nullptr)
        return nullptr;
    Core::ObjectLock<ShapeLayerImpl> sourceGuard(source->GetLayer());
    Core::ObjectLock<ShapeLayerImpl> overlayGuard(overlay);
    if (source->Parts.empty() || source->Parts[0].Points.empty())
        return nullptr;
    const std::vector<ZR::Spatial::Shape::RuleViolation> messages = source->GetRuleViolations();
    if (messages.empty())
        return nullptr;
    std::string text;
    std::int32_t level = 0;
    // One level stands for the whole shape: the highest code found, starting from 0. It decides
    // how the markers are read further down.
    for (const auto& message : messages) {
        text += message.Report;
        text += "\n\n";
        level = std::max(level, message.Code);
    }
    if (text.size() < 2)
        return nullptr;
    ShapeObjectImpl* made = overlay->AddShapeObject(std::span<const DrawingPoint>(source->Parts[0].Points));
    if (made == nullptr)
        return nullptr;
    // Each report was followed by two line feeds, and one of the last pair is dropped. Reports A
    // and B thus become A, an empty line, B and a single line feed.
    text.pop_back();
    if (auto* header = overlay->GetHeaderObject(ControlAttribute))
        made->SetAttributeValue(header, ::Data::Variant::FromString(text), true);
    // A level above 1 leaves the point flags alone; such a shape carries its text only.
    if (!made->Parts.empty() && (level == 0 || level == 1)) {
        ShapePart& part = made->Parts[0];
        const std::size_t n = part.Points.size();
        // Each point needs a flag entry before it can be marked, and the error byte is zeroed so
        // that only points reached by a marker carry it.
        part.Flags.resize(n, ZR::Spatial::Shape::DefaultPointFlags);
        part.Flags.SetByte(ErrorByte, 0);
        for (const auto& message : messages) {
            for (const std::int32_t index : message.Markers) {
                if (index < 0)
                    continue;
                const auto i = static_cast<std::size_t>(index);
                // At level 0 a marker names a point; at level 1 it names the start of a segment
                // and both ends are marked. With four points, marker 3 marks the last point at
                // level 0 but is skipped at level 1, because there is no point 4. Markers beyond
                // the part are ignored.
                if (level == 0 && i < n) {
                    part.Flags[i][ErrorByte] = 1;
                } else if (level == 1 && i + 1 < n) {
                    part.Flags[i][ErrorByte] = 1;
                    part.Flags[i + 1][ErrorByte] = 1;
                }
            }
        }
    }
    made->AfterPointsMoved(-1, -1);
    made->SetModified(true);
    return made;
}

} // namespace ZR::Spatial::Drawing::impl
