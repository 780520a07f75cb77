/*
 * Applies rules to the shapes of a layer: it searches shapes by an expression, picks the rules
 * that suit a layer, and runs the checks on one shape with its neighbours or on a whole layer.
 * SelectApplicableRules filters by name, geometry and validity before RunAttributeControl hands
 * the result to CheckRestrictionRules, whereas EvaluateRulesWithNeighbours takes the caller's
 * rules as given. Both runs finish with UpdateLinkedShapes, after the violations have been stored
 * on the shape. Result lists passed in by the caller are appended to, not cleared.
 */
#include <ZR/Spatial/Rules/LayerRules.h>

#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <ZR/Spatial/Rules/RestrictionRuleCheck.h>
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <algorithm>
#include <cctype>

namespace ZR::Spatial::Shape {

namespace {

using Platform::Logger::AppResult;

bool NameMatches(const std::string& layerName, const std::string& pattern) {
    if (pattern == "*" || pattern == layerName)
        return true;
    // Just the part before the first star is compared, so "road*" accepts "road_main" but not
    // "rail". The caller must already have folded the letter case.
    const std::size_t star = pattern.find('*');
    return star != std::string::npos && layerName.compare(0, star, pattern, 0, star) == 0;
}

} // namespace

AppResult FindShapes(impl::ShapeLayerImpl& layer, const std::string& text,
                     std::vector<impl::ShapeObjectImpl*>& shapes) {
    std::string cleaned = text;
    // Line breaks are dropped without a blank in their place, so "a=1" and "&b=2" on two lines
    // become "a=1&b=2".
    cleaned.erase(std::remove_if(cleaned.begin(), cleaned.end(), [](char c) { return c == '\r' || c == '\n'; }),
                  cleaned.end());
    if (cleaned.empty())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::FindShapes", __FILE__,
                         __LINE__, "Empty expression!");
    RuleSolver rule(cleaned);
    std::size_t found = 0;
    if (rule.ValidateRule(&layer).Success)
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            impl::ShapeObjectImpl* shape = layer.GetShapeObject(static_cast<std::uint64_t>(i));
            if (shape != nullptr && rule.Evaluate(shape).Success) {
                shapes.push_back(shape);
                ++found;
            }
        }
    // found counts the matches of this call, since shapes may already hold entries from the
    // caller.
    if (found > 0)
        return AppResult(true);
    return AppResult(Platform::Logger::LevelInfo, "ZR::Spatial::Shape::impl::ShapeLayerImpl::FindShapes", __FILE__,
                     __LINE__, "No shapes found for expression %s", text.c_str());
}

bool SelectApplicableRules(impl::ShapeLayerImpl& layer, const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                           std::vector<Core::Ptr<IRestrictionRule>>& selected) {
    const std::string layerName = Core::ToLower(layer.GetName() != nullptr ? layer.GetName() : "");
    const std::int32_t kind = layer.GetBaseGeometryType();
    std::vector<Core::Ptr<IRestrictionRule>> matching;
    for (const auto& rule : rules) {
        if (rule.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IRestrictionRule>());
        if (!NameMatches(layerName, Core::ToLower(rule->GetLayerNamePattern())))
            continue;
        if (rule->GetLayerGeometryType() != 0 && rule->GetLayerGeometryType() != kind)
            continue;
        matching.push_back(rule);
    }
    const std::size_t before = selected.size();
    // Type 2 rules go first, then type 1, both in the order given; a rule of another type is not
    // selected. IsEnabled is not asked here, CheckRestrictionRules does that itself.
    for (int type : {2, 1})
        for (const auto& rule : matching)
            if (rule->GetRuleType() == type && rule->GetRuleSolver() != nullptr &&
                rule->GetRuleSolver()->ValidateRule(&layer).Success)
                selected.push_back(rule);
    return selected.size() > before;
}

void EvaluateRulesWithNeighbours(impl::ShapeObjectImpl& shape, const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                                 double distance) {
    impl::ShapeLayerImpl* layer = shape.GetLayer();
    Core::ObjectLock<impl::ShapeLayerImpl> guard(layer);
    std::vector<impl::ShapeObjectImpl*> checked;
    if (layer != nullptr && shape.HasValidBox()) {
        // The box grows by distance on all four sides: x from 10 to 20 with distance 5 searches 5
        // to 25.
        impl::ShapeLayerImpl::Box2 box{{shape.Box.min.x - distance, shape.Box.min.y - distance},
                                       {shape.Box.max.x + distance, shape.Box.max.y + distance}};
        checked = layer->GetShapesByExtent(box);
    }
    // The shape itself must be checked even without a layer or a valid box, or when the extent
    // search leaves it out.
    if (std::find(checked.begin(), checked.end(), &shape) == checked.end())
        checked.insert(checked.begin(), &shape);
    std::vector<std::string> summaries;
    for (impl::ShapeObjectImpl* object : checked)
        CheckRestrictionRules(*object, rules, summaries);
    // A second loop, so linked shapes are updated once the violations of the whole neighbourhood
    // are in place.
    for (impl::ShapeObjectImpl* object : checked)
        object->UpdateLinkedShapes();
}

AppResult RunAttributeControl(impl::ShapeLayerImpl& layer, const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                              std::vector<std::string>& texts) {
    std::vector<Core::Ptr<IRestrictionRule>> selected;
    if (!SelectApplicableRules(layer, rules, selected))
        return AppResult(false);
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        impl::ShapeObjectImpl* shape = layer.GetShapeObject(static_cast<std::uint64_t>(i));
        if (shape == nullptr)
            continue;
        std::vector<std::string> findings;
        CheckRestrictionRules(*shape, selected, findings);
        // Shape numbers in the texts count from 1: index 0 puts "1;" before the summary.
        for (const std::string& finding : findings)
            texts.push_back(std::to_string(i + 1) + ";" + finding);
        shape->UpdateLinkedShapes();
    }
    // True means that applicable rules were run, not that the shapes passed; violations show in
    // texts.
    return AppResult(true);
}

} // namespace ZR::Spatial::Shape
