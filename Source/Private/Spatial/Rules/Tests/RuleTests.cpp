/*
 * Follows a rule text through its stages: splitting into tokens, checking against a layer,
 * evaluating on shapes, and conversion into a filter. Small helpers build a point layer of Double
 * attributes and evaluate a filter on the same values held in a dictionary, so that both ways of
 * selecting can be compared shape by shape. Expected tokens and counts come from case files, while
 * error messages and violation reports are compared as exact texts. A change of wording, blanks or
 * number format in the rule code therefore fails these tests.
 */
#include <ZR/Spatial/Rules/Internal/RestrictionRuleImpl.h>
#include <ZR/Spatial/Rules/RestrictionRuleCheck.h>
#include <ZR/Spatial/Rules/RuleSolver.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <ZR/Data/FilterImpl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

// Writes tokens in the form of the case file: joined by one blank, with "C:" before a comparison,
// "G:" before a group and no prefix for other kinds. An empty list gives an empty text.
std::string TokenList(const std::vector<RuleToken>& tokens) {
    std::string text;
    for (const RuleToken& token : tokens) {
        if (!text.empty())
            text += ' ';
        if (token.Kind == RuleTokenKind::Comparison)
            text += "C:";
        else if (token.Kind == RuleTokenKind::Group)
            text += "G:";
        text += token.Text;
    }
    return text;
}

// A point layer with Double attributes, one shape per row of values.
struct Layer {
    Core::Ptr<ShapeLayerImpl> Shapes = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    std::vector<std::string> Names;

    explicit Layer(std::vector<std::string> names) : Names(std::move(names)) {
        Shapes->SetName("Poles");
        for (const std::string& name : Names)
            Core::CallChecked([&](Core::IErrorCode** error) {
                return Shapes->AddAttributeHeader(name.c_str(), static_cast<std::int32_t>(ValueType::Double), error);
            });
    }

    // Value i goes to the attribute Names[i], so values must not be longer than Names; with fewer
    // values the remaining attributes are not set. All points of the part are equal, since only
    // their number matters to the tests.
    ShapeObjectImpl* Add(const std::vector<double>& values, std::size_t points = 1) {
        ShapeObjectImpl* shape = Shapes->AddNewShapeObject();
        std::vector<ShapeLayerImpl::Point> part(points, ShapeLayerImpl::Point{1, 2, 0});
        shape->AddPartPoints(part.data(), static_cast<std::int32_t>(part.size()), false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const ::Data::Variant value(values[i]);
            Core::CallChecked([&](Core::IErrorCode** error) {
                return shape->SetAttributeValueByNameOrAlias(Names[i].c_str(), &value, error);
            });
        }
        return shape;
    }
};

// Evaluates the filter without any shape, on a dictionary from field name to value. Values must
// hold at least as many entries as names, because both are read by the same index.
bool FilterSelects(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const std::vector<std::string>& names,
                   const std::vector<double>& values) {
    ::Data::Interfaces::IVariantDictionary* raw = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(&raw, error); });
    auto row = Core::Ptr<::Data::Interfaces::IVariantDictionary>::Adopt(raw);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto key = ::Data::Variant::FromString(names[i]);
        const ::Data::Variant value(values[i]);
        Core::CallChecked([&](Core::IErrorCode** error) { return row->Add(&key, &value, error); });
    }
    return Core::CallChecked([&](Core::IErrorCode** error) { return filter->Evaluate(row.GetRaw(), error); });
}

} // namespace

TEST(RuleSolver, TokensOfTheCaseFile) {
    for (const auto& c : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Rules") / "tokens.cases")) {
        // Stops the test on a malformed case, since Fields[1] is read next.
        ASSERT_EQ(c.Fields.size(), 2u) << c.Where();
        EXPECT_EQ(TokenList(RuleSolver(c.Fields[0]).Tokens), c.Fields[1]) << c.Where();
    }
}

// Every rule of the case file selects its count of the 27 shapes, and the filter built
// from it selects the same shapes.
TEST(RuleSolver, RuleAndFilterSelectTheSameShapes) {
    Layer layer({"A", "B", "C"});
    // Each shape is kept with its plain values, because the filter is evaluated on those and not
    // on the shape. Three attributes with the values 0, 1 and 2 give 3 * 3 * 3 = 27 combinations.
    std::vector<std::pair<ShapeObjectImpl*, std::vector<double>>> shapes;
    for (double a = 0; a < 3; ++a)
        for (double b = 0; b < 3; ++b)
            for (double c = 0; c < 3; ++c)
                shapes.emplace_back(layer.Add({a, b, c}), std::vector<double>{a, b, c});
    for (const auto& c : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Rules") / "selections.cases")) {
        RuleSolver rule(c.Fields[0]);
        EXPECT_TRUE(rule.ValidateRule(layer.Shapes.GetRaw()).Success) << c.Where();
        const auto filter = rule.ToFilter();
        int selected = 0;
        for (const auto& [shape, values] : shapes) {
            const bool byRule = rule.Evaluate(shape).Success;
            selected += byRule;
            // Compared per shape, since a rule and its filter could select equally many shapes and
            // still select different ones.
            EXPECT_EQ(FilterSelects(filter, layer.Names, values), byRule)
                << c.Where() << " " << values[0] << "," << values[1] << "," << values[2];
        }
        EXPECT_EQ(selected, std::stoi(c.Fields[1])) << c.Where();
    }
}

TEST(RuleSolver, ComparisonsSplitByTheFirstOperatorFound) {
    // A doubled or garbled operator compares nothing.
    for (const char* garbled : {"a==5", "a=>5", "a>>5", "a > > 5", "a<>>5"}) {
        EXPECT_EQ(InequationExpressionSolver(garbled).Kind, InequationKind::None) << garbled;
        EXPECT_EQ(InequationExpressionSolver(garbled).ToString(), "InvalidExpression") << garbled;
    }
    // Two operators leave three sides, which is no comparison, even though each operator is valid
    // alone.
    EXPECT_EQ(InequationExpressionSolver("a<=b<=c").ToString(), "InvalidExpression");
    EXPECT_EQ(InequationExpressionSolver("a<=").Kind, InequationKind::None);
    // This "left; operator right;" form appears again in the parentheses of the violation reports
    // below.
    EXPECT_EQ(InequationExpressionSolver("a <= b").ToString(), "a; <= b;");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN makes each of these five comparisons false, even the ones that allow equality; only
    // NotEqual holds for it. Code that computes one operator as the negation of another would
    // break this.
    for (auto kind : {InequationKind::LessOrEqual, InequationKind::GreaterOrEqual, InequationKind::Less,
                      InequationKind::Greater, InequationKind::Equal})
        EXPECT_FALSE(InequationExpressionSolver::Compare(kind, nan, 1.0));
    EXPECT_TRUE(InequationExpressionSolver::Compare(InequationKind::NotEqual, 1.0, nan));
}

// The messages show the rule with its blanks removed, so "Q > 1" appears as [Q>1]. The layer name
// in them is the one set by the Layer constructor.
TEST(RuleSolver, ValidationMessages) {
    Layer layer({"A"});
    EXPECT_EQ(RuleSolver("A>1").ValidateRule(nullptr).Message, "ShapeLayer nullptr!");
    EXPECT_EQ(RuleSolver("Q > 1").ValidateRule(layer.Shapes.GetRaw()).Message,
              "Bad Rule [Q>1] or unsupported shape layer [Poles]");
    EXPECT_EQ(RuleSolver("A<=B<=C").ValidateRule(layer.Shapes.GetRaw()).Message,
              "Bad Rule [A<=B<=C] or unsupported shape layer [Poles]");
    // A rule without comparisons has its own message, which does not mention the layer.
    EXPECT_EQ(RuleSolver("").ValidateRule(layer.Shapes.GetRaw()).Message,
              "Bad Rule []: Rule contains zero expressions!");
    EXPECT_TRUE(RuleSolver("A > 1 & (A < 5 | A = 7)").ValidateRule(layer.Shapes.GetRaw()).Success);
}

// A rule that does not parse is an error with its position, holds for no shape, and
// gives no filter.
TEST(RuleSolver, UnparsableRulesFailWithTheirPosition) {
    Layer layer({"A", "B"});
    // With A = 5 and B = 1 each rule in the table would hold if its stray or missing bracket were
    // ignored, so a false result below comes from the parse error.
    ShapeObjectImpl* shape = layer.Add({5, 1});
    // Bracket positions count from 0 in the text as written, blanks included: in "A=5 & (A>1 |
    // B<2" the bracket is character 6, although the message prints the rule without blanks.
    const struct {
        const char* Rule;
        const char* Message;
    } cases[] = {
        {"(A>1 | B<2", "Bad Rule [(A>1|B<2]: Missing ) for ( at position 0"},
        {"A=5 & (A>1 | B<2", "Bad Rule [A=5&(A>1|B<2]: Missing ) for ( at position 6"},
        {"A=5 | B<2)", "Bad Rule [A=5|B<2)]: Missing ( for ) at position 9"},
    };
    for (const auto& c : cases) {
        RuleSolver rule(c.Rule);
        EXPECT_EQ(rule.ValidateRule(layer.Shapes.GetRaw()).Message, c.Message) << c.Rule;
        EXPECT_FALSE(rule.Evaluate(shape).Success) << c.Rule;
        ZR_EXPECT_THROW_MESSAGE(rule.ToFilter(), c.Message);
    }
    // Positions of comparisons count in the text without blanks: in "A=5&B" the B is character 4,
    // while in the rule as written it is character 6.
    ZR_EXPECT_THROW_MESSAGE(RuleSolver("A=5 & B").ToFilter(), "Bad Rule [A=5&B]: no comparison in [B] at position 4");
    ZR_EXPECT_THROW_MESSAGE(RuleSolver("A=5 &").ToFilter(), "Bad Rule [A=5&]: a comparison is missing beside \"&\"");
    // Sides that are not a field and a value have no filter form.
    ZR_EXPECT_THROW_MESSAGE(
        RuleSolver("A=5 & A > B").ToFilter(),
        "Bad Rule [A=5&A>B]: the comparison [A>B] at position 4 is not a field compared with a value");
    ZR_EXPECT_THROW_MESSAGE(
        RuleSolver("A*2 > 20").ToFilter(),
        "Bad Rule [A*2>20]: the comparison [A*2>20] at position 0 is not a field compared with a value");
    // A value on the left is refused; the comparison is not turned round into A > 20.
    ZR_EXPECT_THROW_MESSAGE(
        RuleSolver("20 < A").ToFilter(),
        "Bad Rule [20<A]: the comparison [20<A] at position 0 is not a field compared with a value");
    ZR_EXPECT_THROW_MESSAGE(RuleSolver("A >> 10").ToFilter(),
                            "Bad Rule [A>>10]: no comparison in [A>>10] at position 0");
    ZR_EXPECT_THROW_MESSAGE(RuleSolver("").ToFilter(), "Bad Rule []: Rule contains zero expressions!");
    // Bounds on length, nesting and comparisons.
    const std::string deep = std::string(80, '(') + "A>1" + std::string(80, ')');
    // Position 64, counted from 0, is the 65th opening bracket, the first one beyond the limit.
    EXPECT_EQ(RuleSolver(deep).GetParseError(), "Brackets nested deeper than 64 at position 64");
    EXPECT_EQ(RuleSolver(std::string(20000, 'A')).GetParseError(), "Rule longer than 16384 characters");
    std::string many = "A>1";
    // Gives 1 + 300 = 301 comparisons in 3 + 300 * 4 = 1203 characters, so the limit on
    // comparisons is reached and the one on length is not.
    for (int i = 0; i < 300; ++i)
        many += "|A>1";
    RuleSolver tooMany(many);
    EXPECT_EQ(tooMany.GetParseError(), "Rule has more than 256 comparisons");
    // A is 5 in this shape, so A>1 alone would hold; the false result comes from the exceeded
    // limit.
    EXPECT_FALSE(tooMany.Evaluate(shape).Success);
}

TEST(RuleSolver, FilterNodes) {
    const auto one = RuleSolver("HEIGHT>10").ToFilter();
    EXPECT_STREQ(one->GetFieldName(), "HEIGHT");
    EXPECT_EQ(one->GetOperator(), 2);
    ::Data::Variant value;
    one->GetValue(&value);
    // A literal without a decimal point becomes an Int64, even though attributes may be Double.
    EXPECT_EQ(value.GetType(), ValueType::Int64);
    EXPECT_EQ(value.ToInt64(), 10);
    // Quotes on the left enclose a field name, quotes on the right a text value; neither keeps
    // them in the filter.
    const auto text = RuleSolver("\"NAME\" = \"abc\"").ToFilter();
    EXPECT_STREQ(text->GetFieldName(), "NAME");
    EXPECT_EQ(text->GetOperator(), 1);
    ::Data::Variant abc;
    text->GetValue(&abc);
    EXPECT_EQ(abc.GetType(), ValueType::String);
    EXPECT_EQ(abc.GetString(), "abc");
    const auto grouped = RuleSolver("a = 1 & (b = 2 | c = 3)").ToFilter();
    // The cast to a reference throws if the filter is of another class, so the test fails here
    // instead of reading through a null pointer.
    const auto& root = dynamic_cast<ZR::Data::impl::FilterImpl&>(*grouped.GetRaw());
    EXPECT_STREQ(root.GetFieldName(), "a");
    // The first comparison becomes the root, and the whole bracket becomes one And child headed by
    // b. Two And children would lose the grouping of b and c.
    ASSERT_EQ(root.AndFilters().size(), 1u);
    EXPECT_STREQ(root.AndFilters()[0]->GetFieldName(), "b");
    // These numbers are the operator codes of the filter interface. Other code passes them as
    // plain integers, as the hook tests do with 2, so they must stay as they are.
    const auto codes = {std::pair{"a<=1", 5}, {"a>=1", 4}, {"a<1", 3}, {"a>1", 2}, {"a=1", 1}, {"a<>1", 8}};
    for (const auto& [rule, code] : codes)
        EXPECT_EQ(RuleSolver(rule).ToFilter()->GetOperator(), code) << rule;
    EXPECT_TRUE(CreateEmptyFilter()->IsEmpty());
    ZR_EXPECT_THROW_MESSAGE(AddOrChild(nullptr, nullptr), "Null pointer exception! Interface is not accessible: " +
                                                              Core::TypeName<ZR::Data::impl::FilterImpl>());
}

TEST(RestrictionRuleCheck, ReportsAreExact) {
    Layer layer({"H", "W"});
    // The value of W differs from 1 only in the seventh decimal, and the three points are there
    // for the marker count checked below.
    ShapeObjectImpl* shape = layer.Add({31.4, 1.0000001}, 3);
    // A violation left from before must be gone after a check with no rules: each check replaces
    // the list instead of adding to it.
    shape->GetExtras().RuleViolations.push_back({});
    std::vector<std::string> summaries;
    EXPECT_TRUE(CheckRestrictionRules(*shape, {}, summaries).Success);
    EXPECT_TRUE(shape->GetRuleViolations().empty());

    auto height =
        Core::MakeObject<impl::RestrictionRuleImpl>("H < 25", "Height", "Max height", "Too high", "Cut", 1, "*", 0);
    // Both sides fail: 1.0000001 is not equal to 1, and 31.4 does not differ from 31.4. With "|"
    // the rule is violated only because neither side holds, and the report lists both.
    auto width = Core::MakeObject<impl::RestrictionRuleImpl>("W = 1 | H <> 31.4", "Width", "d", "e", "s", 2, "*", 0);
    auto off = Core::MakeObject<impl::RestrictionRuleImpl>("H < 0", "Off", "d", "e", "s", 1, "*", 0);
    // H < 0 would fail for 31.4, so its absence from the results shows that a disabled rule is
    // skipped.
    off->SetEnabled(false);
    auto holds = Core::MakeObject<impl::RestrictionRuleImpl>("H > 0", "Holds", "d", "e", "s", 1, "*", 0);
    // A kind set on the rule becomes the Code of its violation; the Height rule, which sets none,
    // reports 2.
    width->SetViolationKind(7);
    const std::vector<Core::Ptr<IRestrictionRule>> rules{height, off, holds, width};
    const auto result = CheckRestrictionRules(*shape, rules, summaries);
    // One violated rule is enough for failure. The message stays empty, as the details are in the
    // summaries and in the violations stored on the shape.
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "");
    // A summary is name, rule, error and type, in the order of the rule list. The rule keeps its
    // blanks here, unlike in the parse errors.
    EXPECT_EQ(summaries,
              (std::vector<std::string>{"Height;[H < 25];Too high;Attribute", "Width;[W = 1 | H <> 31.4];e;Topology"}));
    ASSERT_EQ(shape->GetRuleViolations().size(), 2u);
    EXPECT_EQ(shape->GetRuleViolations()[0].Report,
              "Name: Height\nType: Attribute\nDescription: Max height\nError: Too high\n"
              "Solution: Cut\nRules:\n\t[FAIL] [31.40 < 25.00] (H; < 25;)");
    EXPECT_EQ(shape->GetRuleViolations()[0].Code, 2);
    // One marker for each of the three points of the shape.
    EXPECT_EQ(shape->GetRuleViolations()[0].Markers, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(shape->GetRuleViolations()[1].Code, 7);
    // Values are printed with two decimals, so a failed line can look true: [1.00 = 1.00] stands
    // for 1.0000001 = 1. The comparison itself uses the unrounded values.
    EXPECT_EQ(shape->GetRuleViolations()[1].Report,
              "Name: Width\nType: Topology\nDescription: d\nError: e\nSolution: s\nRules:"
              "\n\t[FAIL] [1.00 = 1.00] (W; = 1;)\n\t[FAIL] [31.40 <> 31.40] (H; <> 31.4;)");
    // The line brings its own leading line break and tab, so it can be appended directly after
    // "Rules:" or after another line.
    EXPECT_EQ(RuleConditionLine(InequationKind::LessOrEqual, 1, 2, "x"), "\n\t[PASS] [1.00 <= 2.00] (x)");
    // A null entry in the list is an error and is not skipped like a disabled rule.
    ZR_EXPECT_THROW_MESSAGE(CheckRestrictionRules(*shape, {nullptr}, summaries),
                            "Null pointer exception! Interface is not accessible: " +
                                Core::TypeName<IRestrictionRule>());
}

// Brackets around a lone comparison still enclose a field and a value.
TEST(RuleSolver, BracketedComparisonsAreFieldsAgainstValues) {
    const auto filter = RuleSolver("(a=1) | ((b > 2.5))").ToFilter();
    const auto& root = dynamic_cast<ZR::Data::impl::FilterImpl&>(*filter.GetRaw());
    EXPECT_STREQ(root.GetFieldName(), "a");
    // The brackets are peeled off before the sides are read, otherwise "(a" would be the field and
    // "1)" the value.
    EXPECT_EQ(root.Value().GetType(), ValueType::Int64);
    EXPECT_EQ(root.Value().ToInt64(), 1);
    ASSERT_EQ(root.OrFilters().size(), 1u);
    EXPECT_STREQ(root.OrFilters()[0]->GetFieldName(), "b");
    ::Data::Variant value;
    root.OrFilters()[0]->GetValue(&value);
    EXPECT_EQ(value.ToDouble(), 2.5);
}

// A number ordered against a text compares nothing: the comparison is false.
TEST(RuleSolver, NumbersOrderedAgainstTextsAreFalse) {
    Layer layer({"A"});
    ShapeObjectImpl* shape = layer.Add({5});
    // Both directions are false for the same pair, so "<" must not be computed as the opposite of
    // ">=".
    EXPECT_FALSE(RuleSolver("A > \"abc\"").Evaluate(shape).Success);
    EXPECT_FALSE(RuleSolver("A < \"abc\"").Evaluate(shape).Success);
    // The comparison with the text is merely false and does not fail the rule, so A = 5 can still
    // satisfy the "|".
    EXPECT_TRUE(RuleSolver("A < \"abc\" | A = 5").Evaluate(shape).Success);
    // Equality with a text compares the number's text form.
    EXPECT_FALSE(RuleSolver("A = \"5\"").Evaluate(shape).Success);
    // The Double 5 is written with six decimals, so it equals "5.000000" and not "5".
    EXPECT_TRUE(RuleSolver("A = \"5.000000\"").Evaluate(shape).Success);
}
