/*
 * Checks the manager that keeps restriction rules by name, the solvers each rule holds for its two
 * texts, and the check of single shapes against the manager's rules. AddRule builds a rule with
 * its solvers ready, and GetRules hands the rules out sorted by name. CheckRestrictionRules then
 * runs them on a shape, fills a list of short summaries and leaves a full report on the shape for
 * a rule it breaks.
 */
#include <ZR/Spatial/Rules/Internal/RestrictionRuleImpl.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>
#include <ZR/Spatial/Rules/RestrictionRuleCheck.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

std::vector<std::string> NamesOf(const std::vector<Core::Ptr<IRestrictionRule>>& rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules)
        names.push_back(rule->GetTexts()[0]);
    return names;
}

} // namespace

TEST(RestrictionManager, RulesByNameSortedAndReplaced) {
    auto manager = impl::CreateRestrictionManager();
    EXPECT_TRUE(manager->GetRules().empty());
    // Added in the order b, a, c, so the sorted result cannot come from the order of insertion.
    manager->AddRule("b", "H < 1", 1, "*", 0, "d", "e", "s");
    auto first = manager->AddRule("a", "H < 2", 1, "*", 0, "d", "e", "s");
    manager->AddRule("c", "H < 3", 2, "Poles", 3, "d", "e", "s");
    EXPECT_EQ(NamesOf(manager->GetRules()), (std::vector<std::string>{"a", "b", "c"}));

    // A name already in use replaces its rule instead of adding a fourth. All other arguments
    // differ from the first call, so a value left over from the old rule would show.
    auto second = manager->AddRule("a", "H > 5", 2, "Spans", 2, "d2", "e2", "s2");
    const auto rules = manager->GetRules();
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].GetRaw(), second.GetRaw());
    // The pointer first still holds the old rule, so its address cannot have been reused, and a
    // different address proves a new object.
    EXPECT_NE(rules[0].GetRaw(), first.GetRaw());
    EXPECT_EQ(rules[0]->GetRuleText(), "H > 5");
    EXPECT_EQ(rules[0]->GetLayerNamePattern(), "Spans");
    EXPECT_EQ(rules[0]->GetRuleType(), 2);
    EXPECT_EQ(rules[0]->GetLayerGeometryType(), 2);
    // The name comes first, followed by the last three arguments of AddRule, which the report
    // prints as description, error and solution.
    EXPECT_EQ(rules[0]->GetTexts(), (IRestrictionRule::Texts{"a", "d2", "e2", "s2"}));
    // Defaults of a new rule.
    EXPECT_TRUE(rules[0]->IsEnabled());
    EXPECT_EQ(rules[0]->GetViolationKind(), 2);
    EXPECT_EQ(rules[0]->GetMarkerExpression(), "Array(CountPoints(), 1)");
    EXPECT_NE(rules[0]->GetRuleSolver(), nullptr);
    EXPECT_NE(rules[0]->GetMarkerExpressionSolver(), nullptr);
}

TEST(RestrictionManager, RecompiledTextsReplaceTheirSolvers) {
    auto manager = impl::CreateRestrictionManager();
    auto rule = manager->AddRule("a", "H < 2", 1, "*", 0, "d", "e", "s");
    RuleSolver* solver = rule->GetRuleSolver();
    rule->SetRuleText("H < 3");
    EXPECT_EQ(rule->GetRuleText(), "H < 3");
    ASSERT_NE(rule->GetRuleSolver(), nullptr);
    EXPECT_NE(rule->GetRuleSolver(), solver);
    // Read only after the rule text has changed, so that the difference checked below comes from
    // the marker expression alone.
    auto* marker = rule->GetMarkerExpressionSolver();
    rule->SetMarkerExpression("Array(CountPoints(), 3)");
    EXPECT_EQ(rule->GetMarkerExpression(), "Array(CountPoints(), 3)");
    ASSERT_NE(rule->GetMarkerExpressionSolver(), nullptr);
    EXPECT_NE(rule->GetMarkerExpressionSolver(), marker);
}

TEST(RestrictionManager, ClearanceRuleFlagsAPositiveOffset) {
    auto layer = impl::CreateShapeLayer(1);
    layer->SetName("Trees");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("Offset", static_cast<std::int32_t>(::Data::Structures::ValueType::Double),
                                         error);
    });
    // Adds a one-point shape with the given offset and returns a plain pointer to it, so the layer
    // has to outlive its use.
    auto add = [&](double offset) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        ShapeLayerImpl::Point point{1, 2, 0};
        shape->AddPartPoints(&point, 1, false);
        const ::Data::Variant value(offset);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Offset", &value, error); });
        return shape;
    };
    ShapeObjectImpl* positive = add(5);
    ShapeObjectImpl* negative = add(-5);

    auto manager = impl::CreateRestrictionManager();
    // The text states the allowed case: 5 <= 0 is false, so the first shape breaks the rule, while
    // -5 <= 0 holds for the second.
    manager->AddRule("Odmik prirezovanja", "Offset <= 0", 1, "*", 0, "Negativen odmik prirezovanja",
                     "Odmik prirezovanja ni negativen ali 0", "Spremenite vrednost na 0 ali manj. Primer: -5");
    std::vector<std::string> summaries;
    EXPECT_FALSE(CheckRestrictionRules(*positive, manager->GetRules(), summaries).Success);
    // A summary joins the name, the rule text in brackets, the error text and the word for rule
    // type 1.
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "Odmik prirezovanja;[Offset <= 0];Odmik prirezovanja ni negativen ali 0;Attribute"}));
    ASSERT_EQ(positive->GetRuleViolations().size(), 1u);
    // The code equals the violation kind a new rule starts with, which nothing here has changed.
    EXPECT_EQ(positive->GetRuleViolations()[0].Code, 2);
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves open what follows "Rules:".
    EXPECT_EQ(
        positive->GetRuleViolations()[0].Report.rfind(
            "Name: Odmik prirezovanja\nType: Attribute\nDescription: Negativen odmik prirezovanja\n"
            "Error: Odmik prirezovanja ni negativen ali 0\nSolution: Spremenite vrednost na 0 ali manj. Primer: -5\n"
            "Rules:",
            0),
        0u);
    summaries.clear();
    EXPECT_TRUE(CheckRestrictionRules(*negative, manager->GetRules(), summaries).Success);
    EXPECT_TRUE(negative->GetRuleViolations().empty());
}
