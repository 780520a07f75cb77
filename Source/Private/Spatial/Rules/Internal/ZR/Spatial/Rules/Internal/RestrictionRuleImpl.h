/*
 * Holds one restriction rule as plain settings plus two compiled solvers, one for the rule text
 * and one for the marker expression. Most setters just store their value, while SetRuleText and
 * SetMarkerExpression also replace the solver that belongs to the text, so that text and solver
 * change together.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <ZR/Spatial/Rules/IRestrictionRule.h>

#include <memory>
#include <string>

namespace ZR::Spatial::Shape::impl {

class RestrictionRuleImpl : public Core::impl::ObjectImpl<IRestrictionRule> {
public:
    RestrictionRuleImpl(const std::string& ruleText, const std::string& name, const std::string& description,
                        const std::string& error, const std::string& solution, int ruleType,
                        const std::string& layerNamePattern, int geometryType);

    const std::string& GetRuleText() const override { return m_ruleText; }
    const std::string& GetLayerNamePattern() const override { return m_layerNamePattern; }
    const Texts& GetTexts() const override { return m_texts; }
    int GetRuleType() const override { return m_ruleType; }
    int GetLayerGeometryType() const override { return m_geometryType; }
    // The solver stays owned by the rule and SetRuleText swaps it, so fetch the pointer again
    // after a text change.
    RuleSolver* GetRuleSolver() override { return m_solver.get(); }
    void SetTexts(const std::string& name, const std::string& description, const std::string& error,
                  const std::string& solution) override;
    void SetRuleText(const std::string& text) override;
    void SetRuleType(int type) override { m_ruleType = type; }
    void SetLayerNamePattern(const std::string& pattern) override { m_layerNamePattern = pattern; }
    void SetLayerGeometryType(int type) override { m_geometryType = type; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }
    void SetViolationKind(int kind) override { m_violationKind = kind; }
    int GetViolationKind() const override { return m_violationKind; }
    const std::string& GetMarkerExpression() const override { return m_markerExpression; }
    void SetMarkerExpression(const std::string& text) override;
    ZR::Data::ExpressionSolver::impl::ExpressionSolver* GetMarkerExpressionSolver() override { return m_marker.get(); }

private:
    std::string m_ruleText;
    int m_ruleType;
    std::string m_layerNamePattern;
    // The order is name, description, error, solution; readers index it by position, with 0 as the
    // name and 2 as the error.
    Texts m_texts;
    // 0 fits layers of any geometry type; another value must equal the layer's base geometry type.
    int m_geometryType;
    std::shared_ptr<RuleSolver> m_solver;
    bool m_enabled = true;
    int m_violationKind = 2;
    // Must stay declared above m_marker, because the constructor builds m_marker from this default
    // and members are initialised in declaration order.
    std::string m_markerExpression = "Array(CountPoints(), 1)";
    std::shared_ptr<ZR::Data::ExpressionSolver::impl::ExpressionSolver> m_marker;
};

} // namespace ZR::Spatial::Shape::impl
