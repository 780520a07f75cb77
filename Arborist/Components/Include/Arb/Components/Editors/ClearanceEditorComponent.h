#pragma once

// The clearance editor: polygons along the power lines where vegetation is trimmed or
// removed, rows of the operator database's table "Clearances", coloured by their kind
// ("Name") and checked for a trimming offset of 0 or less.

#include <Arb/Components/Editors/DatabaseEditorComponent.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>

#include <string>
#include <unordered_map>

namespace Arb::Components::impl {

class ClearanceEditorComponentImpl final : public DatabaseEditorComponentImpl {
public:
    // The contextual tab group "POSEGI V VEGETACIJO".
    static constexpr int TabGroup = 14;

    // The rule manager is held as its class: it has no interface beyond Core::IObject, and the
    // drawing's SetRestrictionManager takes the class.
    using RuleManager = ZR::Spatial::Shape::impl::RestrictionManagerImpl;

    explicit ClearanceEditorComponentImpl(const ComponentArguments& arguments);

    // Validation of the layer (unless asked not to), then, for "Name", the style of the kind
    // or the layer's.
    void ApplyClearanceStyle(ShapeObject* shape, const std::string& name, const ::Data::Variant& value,
                             bool validate = true);
    // Every shape of the layer against the rule manager's rules.
    void ValidateLayer();

    const Core::Ptr<RuleManager>& GetRuleManager() const noexcept { return m_rules; }
    // The style of a kind; empty for other values.
    Core::Ptr<ZR::Interfaces::IShapeStyle> GetKindStyle(const std::string& kind) const;

protected:
    ~ClearanceEditorComponentImpl() override;

private:
    void DatabaseInitialize() override;
    void InitializeStyles();
    void InitializeRules();
    void OnShapeInserted(ShapeObject* shape);

    std::unordered_map<std::string, Core::Ptr<ZR::Interfaces::IShapeStyle>> m_styles;
    Core::Ptr<RuleManager> m_rules;
};

} // namespace Arb::Components::impl
