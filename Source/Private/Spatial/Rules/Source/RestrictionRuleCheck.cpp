/*
 * Checks one shape against a list of rules and records what failed. For a failed rule,
 * CheckRestrictionRules appends a one-line summary to the caller's list and stores a RuleViolation
 * with report and markers on the shape; RuleConditionLine supplies the report's line for a
 * comparison. The violations of an earlier check are cleared first, so the shape holds the outcome
 * of the latest rule list alone.
 */
#include <ZR/Spatial/Rules/RestrictionRuleCheck.h>

#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <cmath>

namespace ZR::Spatial::Shape {

std::string RuleConditionLine(InequationKind kind, double left, double right, const std::string& text) {
    const char* op = InequationExpressionSolver::OperatorText(kind);
    if (*op == '\0')
        return std::string();
    const bool passes = InequationExpressionSolver::Compare(kind, left, right);
    // Kind Less with 3 and 5 and the text "a < 5" gives "[PASS] [3.00 < 5.00] (a < 5)" on a new
    // indented line. The verdict uses the unrounded numbers, so comparing 1.001 with 1 for
    // equality prints "[FAIL] [1.00 = 1.00]".
    const std::string format = std::string("\n\t[") + (passes ? "PASS" : "FAIL") + "] [%.2f " + op + " %.2f] (%s)";
    return Core::StringFormat(format.c_str(), left, right, text.c_str());
}

Platform::Logger::AppResult CheckRestrictionRules(impl::ShapeObjectImpl& shape,
                                                  const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                                                  std::vector<std::string>& summaries) {
    using ZR::Data::ExpressionSolver::impl::ValueKind;
    // FindExtras is asked first so that GetExtras is not called for a shape without extras.
    if (shape.FindExtras() != nullptr)
        shape.GetExtras().RuleViolations.clear();
    bool success = true;
    for (const Core::Ptr<IRestrictionRule>& rule : rules) {
        if (rule.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IRestrictionRule>());
        if (!rule->IsEnabled())
            continue;
        RuleSolver* solver = rule->GetRuleSolver();
        // A rule without a solver counts as violated.
        if (solver != nullptr && solver->Evaluate(&shape).Success)
            continue;
        success = false;
        const IRestrictionRule::Texts& texts = rule->GetTexts();
        const char* kind = rule->GetRuleType() == 1 ? "Attribute" : "Topology";
        const std::string summary =
            Core::StringFormat("%s;[%s];%s;%s", texts[0].c_str(), rule->GetRuleText().c_str(), texts[2].c_str(), kind);
        std::string report =
            Core::StringFormat("Name: %s\nType: %s\nDescription: %s\nError: %s\nSolution: %s\nRules:", texts[0].c_str(),
                               kind, texts[1].c_str(), texts[2].c_str(), texts[3].c_str());
        if (solver != nullptr)
            for (const auto& inequation : solver->GetInequations()) {
                if (inequation->Kind == InequationKind::None || !inequation->Left || !inequation->Right)
                    continue;
                double left = 0.0, right = 0.0;
                const bool leftOk = inequation->Left->Control(&shape, &left).Success;
                const bool rightOk = inequation->Right->Control(&shape, &right).Success;
                // The report repeats the comparison on numbers, so one whose sides do not both
                // yield a number gets no line.
                if (leftOk && rightOk)
                    report += RuleConditionLine(inequation->Kind, left, right, inequation->ToString());
            }
        summaries.push_back(summary);
        RuleViolation violation;
        violation.Code = rule->GetViolationKind();
        if (auto* marker = rule->GetMarkerExpressionSolver()) {
            std::vector<ZR::Data::ExpressionSolver::impl::ExpressionValue> values;
            if (marker->Evaluate(&shape, values).Success)
                for (const auto& value : values) {
                    // Converting a double outside the 32-bit range is undefined, so infinities,
                    // NaN and large values are dropped first. The cast cuts towards zero: 2.9
                    // becomes marker 2 and -2.9 becomes -2.
                    if (value.Kind == ValueKind::Number && std::isfinite(value.Number) &&
                        std::fabs(value.Number) < 2147483648.0)
                        violation.Markers.push_back(static_cast<std::int32_t>(value.Number));
                    else if (value.Kind == ValueKind::Integer)
                        violation.Markers.push_back(static_cast<std::int32_t>(value.Integer));
                }
        }
        violation.Report = std::move(report);
        shape.GetExtras().RuleViolations.push_back(std::move(violation));
    }
    return Platform::Logger::AppResult(success);
}

} // namespace ZR::Spatial::Shape
