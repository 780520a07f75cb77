/*
 * Creates restriction rules, keeps them by name and hands them out sorted. AddRule stores the same
 * object that it returns, so later changes through that pointer also reach the rules from
 * GetRules.
 */
#include <ZR/Spatial/Rules/Internal/RestrictionRuleImpl.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>

#include <algorithm>

namespace ZR::Spatial::Shape::impl {

Core::Ptr<IRestrictionRule> RestrictionManagerImpl::AddRule(const std::string& name, const std::string& ruleText,
                                                            int ruleType, const std::string& layerNamePattern,
                                                            int geometryType, const std::string& description,
                                                            const std::string& error, const std::string& solution) {
    Core::Ptr<IRestrictionRule> rule = Core::Ptr<IRestrictionRule>::Adopt(new RestrictionRuleImpl(
        ruleText, name, description, error, solution, ruleType, layerNamePattern, geometryType));
    // A rule added under a name already in use replaces the earlier one in the manager.
    m_rules[name] = rule;
    return rule;
}

std::vector<Core::Ptr<IRestrictionRule>> RestrictionManagerImpl::GetRules() const {
    std::vector<Core::Ptr<IRestrictionRule>> rules;
    rules.reserve(m_rules.size());
    for (const auto& entry : m_rules)
        rules.push_back(entry.second);
    std::sort(rules.begin(), rules.end(),
              [](const Core::Ptr<IRestrictionRule>& a, const Core::Ptr<IRestrictionRule>& b) {
                  // Sorts by the rule's current name, which SetTexts can change while the key in
                  // m_rules stays as added. The comparison is bytewise, so "Zeta" comes before
                  // "alpha".
                  return a->GetTexts()[0] < b->GetTexts()[0];
              });
    return rules;
}

Core::Ptr<RestrictionManagerImpl> CreateRestrictionManager() {
    return Core::Ptr<RestrictionManagerImpl>::Adopt(new RestrictionManagerImpl());
}

} // namespace ZR::Spatial::Shape::impl
