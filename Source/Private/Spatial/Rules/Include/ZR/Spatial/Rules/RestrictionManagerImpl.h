#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Rules/IRestrictionRule.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Shape::impl {

// The restriction rules of an editor, by rule name.
class RestrictionManagerImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    RestrictionManagerImpl() = default;

    // Builds a rule and stores it under its name, replacing a rule of that name; a rule
    // text that does not compile throws and stores nothing.
    Core::Ptr<IRestrictionRule> AddRule(const std::string& name, const std::string& ruleText, int ruleType,
                                        const std::string& layerNamePattern, int geometryType,
                                        const std::string& description, const std::string& error,
                                        const std::string& solution);
    // Every rule, by name ascending.
    std::vector<Core::Ptr<IRestrictionRule>> GetRules() const;

private:
    std::unordered_map<std::string, Core::Ptr<IRestrictionRule>> m_rules;
};

// A new empty manager.
Core::Ptr<RestrictionManagerImpl> CreateRestrictionManager();

} // namespace ZR::Spatial::Shape::impl
