// A shape's label text from its layer's display attributes, and handler ids shared by the
// layer's event tables.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape::impl;
using ::Data::Structures::ValueType;

namespace {

constexpr std::int32_t Type(ValueType type) { return static_cast<std::int32_t>(type); }

// A point layer with three columns and one shape that has a value in each. Every test case builds
// its own, so display flags and names do not carry over.
struct LabelledLayer {
    Core::Ptr<ShapeLayerImpl> Layer = CreateShapeLayer(1);
    ShapeObjectImpl* Shape = nullptr;

    LabelledLayer() {
        // The columns come first because the values below are set through header objects looked up
        // by name. The order in which they are added is the order the labels follow.
        Layer->AddHeaderObject("Name", Type(ValueType::String));
        Layer->AddHeaderObject("Height", Type(ValueType::Int32));
        Layer->AddHeaderObject("Kind", Type(ValueType::String));
        const ShapeLayerImpl::Point point[1] = {{1, 2, 0}};
        Shape = Layer->AddShapeObject(std::span(point));
        Shape->SetAttributeValue(Layer->GetHeaderObject("Name"), ::Data::Variant::FromString("Oak"), false);
        Shape->SetAttributeValue(Layer->GetHeaderObject("Height"), ::Data::Variant(std::int32_t(12)), false);
        Shape->SetAttributeValue(Layer->GetHeaderObject("Kind"), ::Data::Variant::FromString("tree"), false);
        // Differs from the Name column's "Oak", so a label shows which of the two it came from.
        Shape->GetExtras().Name = "own name";
    }
    // A schema of the layer's columns with the display attribute set for the given ones.
    void Display(const std::set<std::string>& names) {
        // The flags are set on a schema made from the layer's columns, which takes effect once it
        // is handed back to the layer.
        Core::Ptr<::Data::Interfaces::ISchema> schema = Layer->Information().Attributes.CreateSchema();
        for (const char* column : {"Name", "Height", "Kind"}) {
            if (names.count(column) != 0) {
                // A failed ASSERT returns from Display only; the calling test goes on.
                ASSERT_TRUE(schema->SetDisplayAttribute(column, true, nullptr));
            }
        }
        ASSERT_TRUE(Layer->SetAttributeSchema(schema.GetRaw(), nullptr));
    }
};

} // namespace

TEST(LabelText, DisplayAttributesInColumnOrderElseTheShapesName) {
    struct Case {
        std::set<std::string> display;
        std::string label;
    };
    // The set sorts its names, so Kind comes before Name there. The label "Oak, tree" therefore
    // shows that the columns decide the order.
    const std::vector<Case> cases = {
        {{}, "own name"},
        {{"Kind"}, "tree"},
        {{"Kind", "Name"}, "Oak, tree"},
        {{"Name", "Height", "Kind"}, "Oak, 12, tree"},
    };
    for (const Case& c : cases) {
        LabelledLayer f;
        // The empty set still installs a schema, one without display flags, and the label falls
        // back to the shape's own name.
        f.Display(c.display);
        EXPECT_EQ(f.Shape->GetLabelText(), c.label) << c.label;
    }
    LabelledLayer plain; // the layer's own schema has no display attributes
    EXPECT_EQ(plain.Shape->GetLabelText(), "own name");
    plain.Shape->GetExtras().Name.clear();
    // With neither display attributes nor a name, the label is empty.
    EXPECT_EQ(plain.Shape->GetLabelText(), "");
}

TEST(LayerHandlers, IdsComeFromOneCounterAndRemovalReachesEveryTable) {
    LabelledLayer f;
    ShapeLayerImpl& layer = *f.Layer;
    // One counter serves all the tables, so an id is unique across them and RemoveHandler needs
    // nothing but the id.
    const std::uint64_t symbol = layer.NextHandlerId();
    const std::uint64_t visibility = layer.NextHandlerId();
    const std::uint64_t geometry = layer.NextHandlerId();
    EXPECT_EQ(symbol, 1u);
    EXPECT_EQ(visibility, 2u);
    EXPECT_EQ(geometry, 3u);
    // The handlers refer to these locals, which are destroyed before the layer in f. They are all
    // removed before the test ends.
    int symbols = 0, visibilities = 0, geometries = 0;
    // The comma expression counts the call and then returns false.
    layer.StyleChangedHandlers.Add(symbol, [&](auto*, auto*, auto*, std::uint32_t) { return ++symbols, false; });
    layer.VisibilityHandlers.Add(visibility, [&](auto*, auto*, bool) { return ++visibilities, false; });
    layer.PointChangedHandlers.Add(geometry, [&](auto*, std::int32_t, std::int32_t) { ++geometries; });
    layer.RemoveHandler(99); // unknown: nothing changes
    // Each of the three calls reaches one table only, so every counter ends at 1.
    layer.SetVisible(false);
    layer.NotifyStyleChanged(0x10);
    f.Shape->AfterPointsMoved(0, 0);
    EXPECT_EQ(visibilities, 1);
    EXPECT_EQ(symbols, 1);
    EXPECT_EQ(geometries, 1);
    layer.RemoveHandler(visibility);
    layer.RemoveHandler(symbol);
    layer.RemoveHandler(geometry);
    EXPECT_TRUE(layer.StyleChangedHandlers.Empty());
    EXPECT_TRUE(layer.VisibilityHandlers.Empty());
    EXPECT_TRUE(layer.PointChangedHandlers.Empty());
    // The visibility changes again, and the count staying at 1 shows that the removed handler is
    // no longer called.
    layer.SetVisible(true);
    EXPECT_EQ(visibilities, 1);
    // Removal does not give ids back: after 1, 2 and 3 the next is 4.
    EXPECT_EQ(layer.NextHandlerId(), 4u);
}
