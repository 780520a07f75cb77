/*
 * Holds the data sources of the network's elements and loads their layers on request. The
 * constructor looks the sources up once and keeps one per type, while the layers are not kept:
 * each call reads its source again through GetLayer. Infrastructure centres are also given their
 * own look after loading, with two shades that alternate by position in the layer.
 */
#include <Core/ErrorCode.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <Tarsel/Modules/DataSources/NetworkSources.h>

#include <stdexcept>
#include <utility>

namespace Tarsel::Modules::DataSources {

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using ZR::Structures::_STYLE;

// Element numbers of the style record, counted from 1.
ZR::Structures::_SYMBOL& Element(_STYLE& style, int number) { return style.Symbols[number - 1]; }

// One shade of the centres: a copy of the layer's style in the given grey.
Core::Ptr<ZR::Interfaces::IShapeStyle> Shade(ZR::Interfaces::IShapeStyle* layerStyle, float grey) {
    Core::Ptr<ZR::Interfaces::IShapeStyle> style;
    // Works on a clone, so the changes below do not reach the layer's own style or the other
    // shade.
    Core::CallChecked([&](Core::IErrorCode** error) { return layerStyle->Clone(style.GetAddressOf(), error); });
    if (style.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    _STYLE& record = *style->GetStyleRecord();
    Element(record, 1).Enable = false;
    // The alpha of element 4 is set after the colour, so it ends at 0.05 whatever SetColor does to
    // it.
    record.SetColor(grey, grey, grey);
    Element(record, 4).Color.a = 0.05f;
    Element(record, 3).Enable = false;
    Element(record, 5).Size = 15.0f;
    Element(record, 5).Color = {0.0f, 0.0f, 0.0f, 1.0f};
    Element(record, 5).Enable = true;
    Element(record, 11).Enable = true;
    Element(record, 11).Identifier = 0;
    Element(record, 11).Color = {1.0f, 1.0f, 1.0f, 0.5f};
    Element(record, 11).Size = 5.0f;
    return style;
}

} // namespace

namespace Internal {

// Changes the layer's own style first and clones it afterwards, so both shades start from those
// changes. Shade then lowers the alpha of element 4 from 0.25 to 0.05 for the single shapes.
void StyleInfrastructureCenters(ZR::Interfaces::IShapeLayer* layer) {
    Core::CheckNotNull(layer);
    ZR::Interfaces::IShapeStyle* layerStyle = layer->GetStyle();
    Core::CheckNotNull(layerStyle);
    _STYLE& own = *layerStyle->GetStyleRecord();
    Element(own, 1).Enable = false;
    Element(own, 4).Color.a = 0.25f;
    // Two style objects serve all shapes: each shape is given one of them, not a copy made for it.
    const auto odd = Shade(layerStyle, 0.8f);
    const auto even = Shade(layerStyle, 0.5f);
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectAt(i);
        // A shape the layer cannot place (-1) counts as odd.
        ZR::Interfaces::IShapeLayer* owner = shape->GetShapeLayer();
        const std::int32_t position = owner != nullptr ? owner->IndexOf(shape) : -1;
        // Position 0 takes the 0.5 grey and position 1 the 0.8 grey. The test is against 0 because
        // -1 % 2 is -1 in C++, so a comparison with 1 would miss it.
        ZR::Interfaces::IShapeStyle* style = (position % 2 != 0) ? odd.GetRaw() : even.GetRaw();
        Core::CallChecked([&](Core::IErrorCode** error) { return shape->SetStyle(style, error); });
    }
}

} // namespace Internal

NetworkSources::NetworkSources(Core::Ptr<IModuleInstance> context)
    : NetworkSources(std::move(context), [](IModuleInstance* instance, const std::vector<SourceType>& types) {
          return GetDataSources(instance, types);
      }) {}

// Takes the look-up as a parameter so that the sources can come from elsewhere than
// GetDataSources. The instance is checked before the look-up receives its raw pointer.
NetworkSources::NetworkSources(Core::Ptr<IModuleInstance> context, const Lookup& lookup)
    : instance(std::move(context)) {
    if (instance.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IModuleInstance>());
    const std::vector<SourceType> types(std::begin(NetworkSourceTypes), std::end(NetworkSourceTypes));
    // The first source of a kind stays.
    for (DataSource& source : lookup(instance.GetRaw(), types))
        sources.try_emplace(source.Type, std::move(source));
}

// A type the look-up did not deliver shows up here, at the first load, and not in the constructor.
// The reference points into the map and is valid as long as this object.
const DataSource& NetworkSources::GetSource(SourceType type) const {
    const auto found = sources.find(type);
    if (found == sources.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

LayerPtr NetworkSources::LoadWhole(SourceType type) const {
    return GetLayer(instance.GetRaw(), GetSource(type), 0, AllFeatures);
}

LayerPtr NetworkSources::LoadInBoxes(SourceType type, const std::vector<Box2>& boxes) const {
    return GetLayer(instance.GetRaw(), GetSource(type), boxes);
}

LayerPtr NetworkSources::LoadPowerlineSystemAxis() const { return LoadWhole(SourceType::PowerlineSystemAxis); }
LayerPtr NetworkSources::LoadTransmissionTowers() const { return LoadWhole(SourceType::TransmissionTower); }
LayerPtr NetworkSources::LoadExclusionZones() const { return LoadWhole(SourceType::ExclusionZone); }
LayerPtr NetworkSources::LoadSpans() const { return LoadWhole(SourceType::Span); }
LayerPtr NetworkSources::LoadElectricalSubstations() const { return LoadWhole(SourceType::ElectricalSubstation); }

LayerPtr NetworkSources::LoadInfrastructureCenters() const {
    LayerPtr layer = LoadWhole(SourceType::InfrastructureCenter);
    // Styled after loading because the shades are set on the single shapes, which have to be in
    // the layer by then.
    Internal::StyleInfrastructureCenters(layer.GetRaw());
    return layer;
}

LayerPtr NetworkSources::LoadPowerlineSystemAxisInBoxes(const std::vector<Box2>& boxes) const {
    return LoadInBoxes(SourceType::PowerlineSystemAxis, boxes);
}

LayerPtr NetworkSources::LoadConductorsInBoxes(const std::vector<Box2>& boxes) const {
    return LoadInBoxes(SourceType::Conductor, boxes);
}

} // namespace Tarsel::Modules::DataSources
