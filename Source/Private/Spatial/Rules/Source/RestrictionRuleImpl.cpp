/*
 * Builds a rule with its two solvers and, in the text setters, compiles the new solver before
 * touching the members, so that an exception from compiling leaves the old text and solver paired.
 */
#include <ZR/Spatial/Rules/Internal/RestrictionRuleImpl.h>

namespace ZR::Spatial::Shape::impl {

RestrictionRuleImpl::RestrictionRuleImpl(const std::string& ruleText, const std::string& name,
                                         const std::string& description, const std::string& error,
                                         const std::string& solution, int ruleType, const std::string& layerNamePattern,
                                         int geometryType)
    : m_ruleText(ruleText), m_ruleType(ruleType),
      m_layerNamePattern(layerNamePattern), m_texts{name, description, error, solution}, m_geometryType(geometryType),
      m_solver(std::make_shared<RuleSolver>(ruleText)),
      m_marker(std::make_shared<ZR::Data::ExpressionSolver::impl::ExpressionSolver>(m_markerExpression)) {}

void RestrictionRuleImpl::SetTexts(const std::string& name, const std::string& description, const std::string& error,
                                   const std::string& solution) {
    m_texts = {name, description, error, solution};
}

void RestrictionRuleImpl::SetRuleText(const std::string& text) {
    // Compiled first: a text that does not compile leaves the rule as it was.
    auto solver = std::make_shared<RuleSolver>(text);
    // A bracket fault does not throw: the new text is stored and its solver carries a ParseError,
    // which makes Evaluate and ValidateRule fail.
    m_ruleText = text;
    m_solver = std::move(solver);
}

void RestrictionRuleImpl::SetMarkerExpression(const std::string& text) {
    auto marker = std::make_shared<ZR::Data::ExpressionSolver::impl::ExpressionSolver>(text);
    m_markerExpression = text;
    // Releases the rule's hold on the old solver, so a pointer from GetMarkerExpressionSolver must
    // be fetched again.
    m_marker = std::move(marker);
}

} // namespace ZR::Spatial::Shape::impl
