/*
 * Colours clearance shapes by the kind of intervention in their "Name" attribute and checks their
 * offset against a rule. Database initialisation builds one style per kind, gives the rules to the
 * shape drawing and then attaches two layer handlers, for changed attributes and for inserted
 * shapes. Both lead to ApplyClearanceStyle, which looks the style up by the attribute's text.
 * Loading, saving and deleting are left to the base editor.
 */
#include <Arb/Components/Editors/ClearanceEditorComponent.h>

#include "ClearanceKeys.h"

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Variant.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <utility>
#include <vector>

namespace Arb::Components::impl {

namespace {

// Kind is a function from ClearanceKeys, so the table and the attribute comparison share one
// spelling of the text.
struct KindColour {
    const char* (*Kind)();
    ZR::Structures::_COLOR Colour;
};

const KindColour KindColours[] = {
    {&ClearanceKeys::ActivityRemoval, {0.77f, 0.12f, 0.01f, 1.0f}},
    {&ClearanceKeys::ActivityTrimming, {0.9f, 0.8f, 0.0f, 1.0f}},
};

// Point, breakpoint, outline and fill.
void SetColour(ZR::Structures::_STYLE& style, const ZR::Structures::_COLOR& colour) {
    for (int i = 0; i < 4; ++i)
        style.Symbols[i].Color = colour;
}

// No value becomes an empty text, which matches none of the kinds and so selects no style.
std::string TextOf(const ::Data::Variant& value) {
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

} // namespace

ClearanceEditorComponentImpl::ClearanceEditorComponentImpl(const ComponentArguments& arguments)
    : DatabaseEditorComponentImpl(arguments, TabGroup, &Tarsel::ITarselDatabase::GetClearancesTable),
      m_rules(Core::MakeObject<RuleManager>()) {}

// The handlers capture this and reach m_styles and m_rules, so they must be off the layer before
// those members are destroyed.
ClearanceEditorComponentImpl::~ClearanceEditorComponentImpl() { RemoveLayerHandlers(); }

void ClearanceEditorComponentImpl::DatabaseInitialize() {
    if (InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType::Clearances).IsEmpty())
        return;
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    // Half-transparent grey is the look of a shape without a known kind. It is set before
    // InitializeStyles, which copies this record.
    if (ZR::Structures::_STYLE* style = layer->GetStyleRecord())
        SetColour(*style, {0.5f, 0.5f, 0.5f, 0.5f});
    // Styles and rules come before the handlers, so the first notification already finds both in
    // place.
    InitializeStyles();
    InitializeRules();
    const std::uint64_t changed = layer->NextHandlerId();
    layer->AttributeChangedHandlers.Add(changed, [this](ZR::Interfaces::IShapeObject* shape, const std::string& name,
                                                        const ::Data::Variant& value, const ::Data::Variant&) {
        // The handlers hand the interface; a shape's own style is on the shape model's class.
        ApplyClearanceStyle(dynamic_cast<ShapeObject*>(shape), name, value);
    });
    KeepLayerHandler(changed);
    const std::uint64_t inserted = layer->NextHandlerId();
    // The handlers hand the interface; a shape's own style is on the shape model's class.
    layer->ShapeChangedHandlers.Add(
        inserted, [this](ZR::Interfaces::IShapeObject* shape) { OnShapeInserted(dynamic_cast<ShapeObject*>(shape)); });
    KeepLayerHandler(inserted);
}

void ClearanceEditorComponentImpl::InitializeStyles() {
    ZR::Structures::_STYLE* style = GetEditedLayer()->GetStyleRecord();
    if (style == nullptr)
        return;
    // The text symbol is switched on before the loop, so that the copies made for the kinds show
    // it too.
    style->Symbols[ZR::Structures::_STYLE::Text].Show = true;
    style->Symbols[ZR::Structures::_STYLE::Text].Owner->Symbols[ZR::Structures::_STYLE::TextShade].Show = true;
    for (const KindColour& kind : KindColours) {
        // Each kind starts from the layer's own style and changes four colours: "Odstranjevanje"
        // becomes an opaque {0.77, 0.12, 0.01}, while the other symbols stay as the layer has
        // them.
        ZR::Structures::_STYLE copy(*style);
        SetColour(copy, kind.Colour);
        m_styles[kind.Kind()] = ZR::Spatial::Shape::CreateStyleObject(copy);
    }
}

void ClearanceEditorComponentImpl::InitializeRules() {
    // The condition reads "Offset <= 0": -5 and 0 pass, 2 breaks the rule.
    static_cast<void>(m_rules->AddRule("Odmik prirezovanja",
                                       Core::StringFormat("%s <= 0", ClearanceKeys::ClearanceOffset()), 1, "*", 0,
                                       "Negativen odmik prirezovanja", "Odmik prirezovanja ni negativen ali 0",
                                       "Spremenite vrednost na 0 ali manj. Primer: -5"));
    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    // The drawing receives the rules before automatic validation is turned on, so there is
    // something to validate against from the start.
    drawing->SetRestrictionManager(m_rules);
    static_cast<void>(drawing->ToggleAutomaticValidation(true));
    static_cast<void>(drawing->ToggleAttributeControlLayerVisualization(true));
}

// The match is exact and case-sensitive. Using find instead of the index operator keeps an unknown
// kind from adding an empty entry.
Core::Ptr<ZR::Interfaces::IShapeStyle> ClearanceEditorComponentImpl::GetKindStyle(const std::string& kind) const {
    const auto found = m_styles.find(kind);
    return found == m_styles.end() ? Core::Ptr<ZR::Interfaces::IShapeStyle>() : found->second;
}

void ClearanceEditorComponentImpl::ValidateLayer() {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (layer.IsEmpty())
        return;
    std::vector<std::string> messages;
    static_cast<void>(ZR::Spatial::Shape::RunAttributeControl(*layer, m_rules->GetRules(), messages));
}

void ClearanceEditorComponentImpl::ApplyClearanceStyle(ShapeObject* shape, const std::string& name,
                                                       const ::Data::Variant& value, bool validate) {
    // Validation comes before the name test because other attributes matter to the rules: a
    // changed "Offset" can break one without touching the style.
    if (validate)
        ValidateLayer();
    // The layer names the attribute in lower case.
    if (shape == nullptr || Core::ToLower(name) != "name")
        return;
    // A known kind gives the shape that kind's shared style object. For an unknown or empty kind,
    // a shape with a style of its own is refreshed, and one without is left alone.
    if (const Core::Ptr<ZR::Interfaces::IShapeStyle> style = GetKindStyle(TextOf(value)))
        shape->SetStyle(style);
    else if (shape->HasOwnStyle())
        shape->RefreshStyle();
}

// The notification carries just the shape, so the kind is read here. A layer without "Name" leaves
// the value empty, which means no known kind.
void ClearanceEditorComponentImpl::OnShapeInserted(ShapeObject* shape) {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (shape == nullptr || layer.IsEmpty())
        return;
    ::Data::Variant value;
    if (layer->ContainsAttribute("Name"))
        value = ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape))
                    .GetAttribute("Name")
                    .ToVariant();
    ApplyClearanceStyle(shape, "Name", value, false);
    // A batch of insertions notifies every shape once it ends, the last one last: the layer
    // is validated once per batch, not once per shape.
    const std::int64_t position = layer->PositionOf(shape);
    // With three shapes in the layer, positions 0 and 1 fail the test and position 2 passes (2 + 1
    // == 3). A negative position never validates.
    if (!layer->IsInsertionInProgress() && position >= 0 && position + 1 == layer->GetShapeObjectCount())
        ValidateLayer();
}

} // namespace Arb::Components::impl
