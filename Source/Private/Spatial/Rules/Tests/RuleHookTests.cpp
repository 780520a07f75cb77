// The shape model's expression and rule operations through the installed hooks.
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/ShapeHooks.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

namespace {

// Installs no hooks (or the rule hooks) for one test and restores the previous ones.
struct HookScope {
    // The initializer of Saved runs before the constructor body, so it captures the hooks that
    // were in place before SetShapeHooks clears them.
    impl::ShapeHooks Saved = impl::GetShapeHooks();
    explicit HookScope(bool install) {
        // Clearing comes first in both modes, so a test with install false never sees hooks left
        // by earlier code.
        impl::SetShapeHooks({});
        if (install)
            InstallRuleHooks();
    }
    ~HookScope() { impl::SetShapeHooks(Saved); }
};

// Three shapes with H 4, 12 and 7, in that order. Shapes holds plain pointers that keep nothing
// alive, so use them only while this object and its Layer exist.
struct Poles {
    Core::Ptr<ShapeLayerImpl> Layer = impl::CreateShapeLayer(1);
    std::vector<ShapeObjectImpl*> Shapes;

    Poles() {
        Layer->SetName("Poles");
        auto* height = Layer->AddHeaderObject("H", static_cast<std::int32_t>(ValueType::Double));
        auto* road = Layer->AddHeaderObject("Road", static_cast<std::int32_t>(ValueType::String));
        for (double h : {4.0, 12.0, 7.0}) {
            ShapeObjectImpl* shape = Layer->AddNewShapeObject();
            shape->SetAttributeValue(height, ::Data::Variant(h), false);
            shape->SetAttributeValue(road, ::Data::Variant::FromString("Main  Road"), false);
            Shapes.push_back(shape);
        }
    }
};

} // namespace

TEST(ShapeHooks, WithoutHooksRulesAreNotImplementedAndExpressionsAreNull) {
    HookScope hooks(false);
    Poles poles;
    std::vector<ShapeObjectImpl*> found;
    // Without hooks the two calls fail differently: the search throws, while an expression quietly
    // yields Null.
    EXPECT_THROW(poles.Layer->FindShapes("H > 5", found), std::runtime_error);
    EXPECT_EQ(poles.Shapes[0]->EvaluateExpression("H * 2").GetType(), ValueType::Null);
}

TEST(ShapeHooks, InstalledHooksFindShapesAndEvaluateExpressions) {
    HookScope hooks(true);
    Poles poles;
    std::vector<ShapeObjectImpl*> found;
    EXPECT_TRUE(poles.Layer->FindShapes("H > 5", found).Success);
    // 12 and 7 exceed 5, 4 does not. The vector comparison also fixes the order, which is the
    // order of creation.
    EXPECT_EQ(found, (std::vector<ShapeObjectImpl*>{poles.Shapes[1], poles.Shapes[2]}));
    std::vector<ShapeObjectImpl*> direct;
    FindShapes(*poles.Layer, "H > 5", direct);
    EXPECT_EQ(found, direct);

    EXPECT_EQ(poles.Shapes[0]->EvaluateExpression("H * 2 + 1").ToDouble(), 9.0);
    // Both blanks inside the quotes must survive evaluation.
    EXPECT_EQ(poles.Shapes[0]->EvaluateExpression("\"Main  Road\"").GetString(), "Main  Road");
    // A text the language cannot compile gives Null.
    EXPECT_EQ(poles.Shapes[0]->EvaluateExpression("Q * (").GetType(), ValueType::Null);
}

TEST(ShapeHooks, FiltersSelectTheirShapesInLayerOrder) {
    Poles poles;
    // Operator code 2 is what a rule with ">" produces, so this filter means H > 5.
    ZR::Api::Data::Filter filter(
        Core::Ptr<ZR::Interfaces::IFilter>::Adopt(new ZR::Data::impl::FilterImpl("H", 2, ::Data::Variant(5.0))));
    const auto selected = poles.Layer->GetShapeObjects(filter);
    // An ASSERT, because the next lines index two elements.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].GetRaw(), poles.Shapes[1]);
    EXPECT_EQ(selected[1].GetRaw(), poles.Shapes[2]);
    // A default-made filter is an error here, not a request for every shape.
    EXPECT_THROW(poles.Layer->GetShapeObjects(ZR::Api::Data::Filter()), std::runtime_error);
}
