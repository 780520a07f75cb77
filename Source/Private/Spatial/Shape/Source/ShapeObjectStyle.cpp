// A shape's style binding, visibility and links to dependent layers.
#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectImpl";

} // namespace

// ---------------------------------------------------------------- style binding

ZR::Interfaces::IShapeStyle* ShapeObjectImpl::GetStyle() {
    // An unset style is an exception here, never a null result. The returned pointer is borrowed
    // from Style, so a caller that keeps it past the next style change must hold its own
    // reference.
    if (!Style)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    return Style.GetRaw();
}

bool ShapeObjectImpl::SetStyle(ZR::Interfaces::IShapeStyle* style, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Null is a valid argument: it drops the shape's own style and returns to that of the
        // group or layer.
        if (style != nullptr) {
            const Core::Ptr<ZR::Interfaces::IShapeStyle> held(style);
            SetStyle(held);
        } else {
            RefreshStyle();
        }
        return true;
    });
}

// The style changes under the layer's lock (the map's layer loader reads it so); the handlers
// are told after it is free again.
void ShapeObjectImpl::SetStyle(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
    std::uint32_t flags = 0;
    {
        Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        // The comparison has to come before the assignment, while Style still holds the old value.
        // StyleRecordOf throws on an empty pointer, so if either style is missing, the shape and
        // the layer's flag stay unchanged.
        flags = Structures::SymbolChanges(StyleRecordOf(style), StyleRecordOf(Style));
        Style = style;
        if (Layer != nullptr)
            Layer->m_styleChanged = true;
    }
    // Handlers are called even when the flags are 0, for example after a new style object with
    // equal values was set.
    NotifySymbolChanged(flags);
}

void ShapeObjectImpl::RefreshStyle() {
    Core::ObjectLock<ShapeLayerImpl> hold(Layer);
    // Holds the old style alive across the assignment, because its address and its record are both
    // still needed afterwards.
    const Core::Ptr<ZR::Interfaces::IShapeStyle> kept = Style;
    // The group's style wins over the layer's whenever the shape is in a group.
    Style = GetGroup() != nullptr ? GetGroup()->Style : Information().Style;
    // Compares objects, not values: if the shape already uses this very style object, nobody is
    // notified.
    if (Style.GetRaw() != kept.GetRaw()) {
        const std::uint32_t flags = Structures::SymbolChanges(StyleRecordOf(kept), StyleRecordOf(Style));
        if (Layer != nullptr)
            Layer->m_styleChanged = true;
        // The lock is released by hand before the handlers run, keeping the rule stated at
        // SetStyle. Without a change, it ends with the scope.
        hold.Unlock();
        NotifySymbolChanged(flags);
    }
}

// Tests identity only, so a separate style object with the same values counts as the shape's own,
// and so does a group style that isn't the layer's object. GetStyleJson compares the values
// instead.
bool ShapeObjectImpl::HasOwnStyle() const { return Style.GetRaw() != Information().Style.GetRaw(); }

void ShapeObjectImpl::NotifySymbolChanged(std::uint32_t flags) {
    if (Layer != nullptr)
        Layer->StyleChangedHandlers.Invoke(Layer, GetGroup(), this, flags);
}

void ShapeObjectImpl::SetVisible(bool value) {
    // Handlers run before Visible changes. One that reads the shape still sees the old state and
    // has to use the value it is given.
    if (value != Visible && Layer != nullptr)
        Layer->VisibilityHandlers.Invoke(Layer, this, value);
    Visible = value;
}

namespace {

// "#rrggbb": each component times 255, clamped and truncated; the alpha digits are cut.
std::string ColorText(const Structures::_COLOR& color) {
    auto component = [](float value) {
        const float scaled = value * 255.0f;
        // A component of 0.5 becomes 127.5 and is cut to 127, or "7f". The clamp keeps each
        // component within two digits; otherwise the fixed cut to seven characters below would hit
        // the wrong place.
        return static_cast<unsigned>(std::clamp(scaled, 0.0f, 255.0f));
    };
    const std::string text = Core::StringFormat("#%02x%02x%02x%02x", component(color.r), component(color.g),
                                                component(color.b), component(color.a));
    return text.substr(0, 7);
}

// Rounded to three decimals (halves away from zero), then narrowed to single precision.
float Rounded(float value) { return static_cast<float>(std::round(static_cast<double>(value) * 1000.0) / 1000.0); }

} // namespace

std::optional<::Data::JsonObject> ShapeObjectImpl::GetStyleJson() const {
    if (!Style)
        return std::nullopt;
    const Structures::_STYLE& own = *Style->GetStyleRecord();
    // Only a style that differs in value from the layer's is written out, so shapes with the
    // common look add nothing. The layer must have a style, as StyleRecordOf throws without one.
    if (Structures::SymbolChanges(own, StyleRecordOf(Information().Style)) == 0)
        return std::nullopt;
    ::Data::JsonObject json = ::Data::JsonObject::CreateObject();
    const auto& point = own.Symbols[Structures::_STYLE::Point];
    const auto& line = own.Symbols[Structures::_STYLE::Outline];
    const auto& fill = own.Symbols[Structures::_STYLE::Fill];
    // The layer's kind selects the symbols that count: the point symbol for 1, the outline for 2,
    // and fill plus outline for 3. Any other kind yields an empty object, not nullopt.
    switch (LayerBaseKind()) {
    case 1:
        json.AddMember("color", ColorText(point.Color));
        json.AddMember("opacity", Rounded(point.Color.a));
        break;
    case 2:
        json.AddMember("color", ColorText(line.Color));
        json.AddMember("opacity", Rounded(line.Color.a));
        // The line width goes out under two names with the same value; polygons below use only
        // "weight".
        json.AddMember("stroke-width", Rounded(line.Size));
        json.AddMember("weight", Rounded(line.Size));
        break;
    case 3:
        json.AddMember("fill", ColorText(fill.Color));
        json.AddMember("color", ColorText(line.Color));
        json.AddMember("fill-opacity", Rounded(fill.Color.a));
        json.AddMember("opacity", Rounded(line.Color.a));
        json.AddMember("weight", Rounded(line.Size));
        break;
    default: break;
    }
    return json;
}

// ---------------------------------------------------------------- links

ShapeObjectImpl* ShapeObjectImpl::GetLinkObject(const ShapeLayerImpl* linkLayer) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetLinkObject";
    if (linkLayer == nullptr) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Given layer is nullptr");
        return nullptr;
    }
    if (linkLayer->GetParentLayer() == nullptr) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Given layer is parent [%s]", linkLayer->Information().Name);
        return nullptr;
    }
    // Searches the link layer's shapes one by one for the first whose source is this shape.
    // Finding none returns null without a log entry, unlike the misuse cases around it.
    if (linkLayer->GetParentLayer() == Layer) {
        for (ShapeObjectImpl* shape : linkLayer->m_shapes) {
            if (shape->GetLinkSource() == this)
                return shape;
        }
        return nullptr;
    }
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                "Link layer does not belong to the parent layer! Link[%s], Parent[%s]",
                                linkLayer->Information().Name, Information().Name);
    return nullptr;
}

void ShapeObjectImpl::UpdateLinkedShapes() {
    // Works on a copy that holds references, so an Update callback may change LinkedShapes or drop
    // a shape without disturbing the loop.
    std::vector<Core::Ptr<ShapeObjectImpl>> linked;
    if (m_extras)
        linked.assign(m_extras->LinkedShapes.begin(), m_extras->LinkedShapes.end());
    std::vector<const ShapeLayerImpl*> updated;
    if (Layer == nullptr)
        return;
    for (const auto& shape : linked) {
        // Skips entries whose shape has left its layer, or whose layer no longer hangs under this
        // one.
        if (!shape || shape->Layer == nullptr || shape->Layer->GetParentLayer() != Layer)
            continue;
        for (const LayerLink& link : Layer->GetLayerLinks()) {
            if (link.Layer.GetRaw() == shape->Layer) {
                // The layer is marked even if its link has no Update callback; otherwise the
                // second loop would create a second shape for it.
                updated.push_back(shape->Layer);
                if (link.Update)
                    link.Update(this, shape.GetRaw());
                break;
            }
        }
    }
    // Fills in what the first loop didn't find. With links to two layers and a linked shape in
    // only the first, that shape is updated and one is created for the second.
    for (const LayerLink& link : Layer->GetLayerLinks()) {
        if (std::find(updated.begin(), updated.end(), link.Layer.GetRaw()) != updated.end() || !link.Create)
            continue;
        if (ShapeObjectImpl* created = link.Create(this, link.Layer.GetRaw())) {
            // Both directions are recorded: GetLinkObject searches by the source, and the next
            // UpdateLinkedShapes starts from the list.
            created->GetExtras().LinkSource = this;
            GetExtras().LinkedShapes.push_back(created);
        }
    }
}

} // namespace ZR::Spatial::Shape::impl
