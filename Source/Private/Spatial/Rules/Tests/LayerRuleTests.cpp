/*
 * Checks how rules run over the shapes of a layer: finding shapes by expression, choosing the
 * rules that apply, reporting what breaks them, and rechecking a shape together with its
 * neighbours. HeightLayer gives each shape one height in column H and Rule builds a rule without a
 * manager, so the expected results follow from the heights and the rule texts. A rule states what
 * must hold, and a shape breaks it when the text is false.
 */
#include <ZR/Spatial/Rules/Internal/RestrictionRuleImpl.h>
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

Core::Ptr<ShapeLayerImpl> HeightLayer(std::int32_t geometryType, const char* name, const std::vector<double>& heights) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType);
    layer->SetName(name);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("H", static_cast<std::int32_t>(ValueType::Double), error);
    });
    for (double height : heights) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        const std::vector<ShapeLayerImpl::Point> points{{0, 0, 0}, {1, 1, 0}};
        // Geometry type 1 gets only the first point, other types the line from (0, 0) to (1, 1).
        // All shapes therefore lie on top of each other until a test moves them.
        shape->AddPartPoints(points.data(), geometryType == 1 ? 1 : 2, false);
        const ::Data::Variant value(height);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("H", &value, error); });
    }
    return layer;
}

Core::Ptr<IRestrictionRule> Rule(const char* text, const char* name, int type, const char* pattern, int kind) {
    return Core::MakeObject<impl::RestrictionRuleImpl>(text, name, "d", "e", "s", type, pattern, kind);
}

} // namespace

TEST(LayerRules, FindShapes) {
    auto layer = HeightLayer(1, "Poles", {5, 30, 12, 40});
    // The null entry shows that hits are appended: 30 and 12 pass, so the size becomes 1 + 2 = 3,
    // and the searches without hits leave it there.
    std::vector<ShapeObjectImpl*> found{nullptr};
    EXPECT_TRUE(FindShapes(*layer, "H > 10 & H < 35\r\n", found).Success);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1], layer->GetShapeObject(std::uint64_t{1}));
    EXPECT_EQ(found[2], layer->GetShapeObject(std::uint64_t{2}));
    EXPECT_EQ(FindShapes(*layer, "\r\n", found).Message, "Empty expression!");
    EXPECT_EQ(FindShapes(*layer, "H > 100", found).Message, "No shapes found for expression H > 100");
    EXPECT_EQ(FindShapes(*layer, "Q > 1", found).Message, "No shapes found for expression Q > 1");
    EXPECT_EQ(found.size(), 3u);
}

TEST(LayerRules, ApplicableRulesAndAttributeControl) {
    auto spans = HeightLayer(2, "SPANS", {5, 30, 12});
    const std::vector<Core::Ptr<IRestrictionRule>> rules{
        Rule("H < 25", "Low", 1, "Span*", 0),   Rule("H < 20", "Lower", 2, "*", 2),  Rule("H < 1", "Poly", 2, "*", 3),
        Rule("H < 1", "Other", 1, "Spans2", 0), Rule("Q < 1", "Invalid", 2, "*", 0), Rule("H < 1", "Kind3", 3, "*", 0),
    };
    std::vector<Core::Ptr<IRestrictionRule>> selected;
    // Poly wants geometry type 3 on a layer of type 2, Other names another layer, Invalid uses a
    // column the layer lacks, and Kind3 has a rule type that is not picked. Span* fits SPANS, so
    // case does not count. Lower, of type 2, comes ahead of Low, of type 1, although it is listed
    // later.
    EXPECT_TRUE(SelectApplicableRules(*spans, rules, selected));
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->GetTexts()[0], "Lower");
    EXPECT_EQ(selected[1]->GetTexts()[0], "Low");
    std::vector<std::string> texts;
    EXPECT_TRUE(RunAttributeControl(*spans, rules, texts).Success);
    // Of 5, 30 and 12 only 30 fails H < 20 and H < 25, hence one line for each selected rule.
    EXPECT_EQ(texts, (std::vector<std::string>{"2;Lower;[H < 20];e;Topology", "2;Low;[H < 25];e;Attribute"}));
    auto other = HeightLayer(2, "Spans2x", {5});
    std::vector<std::string> none;
    // Without a star the pattern must fit the whole name, so Spans2 does not match Spans2x, and a
    // run with no fitting rule reports failure.
    EXPECT_FALSE(RunAttributeControl(*other, {Rule("H < 1", "Other", 1, "Spans2", 0)}, none).Success);
    EXPECT_TRUE(none.empty());
}

TEST(LayerRules, RulesOnAShapeAndItsNeighbours) {
    // Lines 0 to 2 at x, x + 1: the first two are within 5 of each other, the third is not.
    auto spans = HeightLayer(2, "Spans", {30, 30, 30});
    std::vector<ShapeObjectImpl*> shapes;
    for (std::int32_t i = 0; i < 3; ++i)
        shapes.push_back(spans->GetShapeObject(static_cast<std::uint64_t>(i)));
    const double offsets[] = {0.0, 5.5, 7.0};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // The shifts are 0, 5.5 * 1 and 7 * 2 = 14. The first line ends at (1, 1), about 4.6 from
        // the second at (5.5, 0); the second ends at x = 6.5, which is 7.5 short of the third.
        for (auto& point : shapes[i]->Parts[0].Points)
            point.x += offsets[i] * static_cast<double>(i);
        shapes[i]->AfterPointsMoved(0, -1);
    }
    std::vector<ShapeObjectImpl*> updated;
    auto linked = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    ASSERT_TRUE(spans
                    ->AddNewShapeLink(linked.GetRaw(),
                                      [&](ShapeObjectImpl* source, ShapeLayerImpl* target) {
                                          updated.push_back(source);
                                          return target->AddShapeObject(
                                              std::span<const ShapeLayerImpl::Point>(source->Parts[0].Points));
                                      })
                    .Success);
    // Drops anything recorded while the link was set up, so only updates caused by the evaluation
    // are compared.
    updated.clear();
    EvaluateRulesWithNeighbours(*shapes[0], {Rule("H < 20", "Low", 2, "*", 0)}, 5.0);
    EXPECT_EQ(shapes[0]->GetRuleViolations().size(), 1u);
    EXPECT_EQ(shapes[1]->GetRuleViolations().size(), 1u);
    EXPECT_TRUE(shapes[2]->GetRuleViolations().empty());
    std::sort(updated.begin(), updated.end());
    std::vector<ShapeObjectImpl*> expected{shapes[0], shapes[1]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(updated, expected);
    // A shape outside any layer is checked alone.
    const Core::Ptr<ShapeObjectImpl> keep(shapes[2]);
    spans->RemoveShapeObject(shapes[2]);
    EvaluateRulesWithNeighbours(*shapes[2], {Rule("H < 20", "Low", 2, "*", 0)}, 5.0);
    EXPECT_EQ(shapes[2]->GetRuleViolations().size(), 1u);
}
