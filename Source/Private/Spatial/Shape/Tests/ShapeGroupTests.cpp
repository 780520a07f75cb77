// Grouping shapes by attribute values and colouring the groups with a colour map.
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace ZR::Spatial::Shape::impl;
using ::Data::Structures::ValueType;
using Point = ShapeLayerImpl::Point;

namespace {

// AddHeaderObject takes the column type as a 32-bit integer, so the scoped enum has to be cast
// before each call.
constexpr std::int32_t Type(ValueType type) { return static_cast<std::int32_t>(type); }

// Writes the value, minimum and maximum it is asked for as red, green and blue.
class EchoColorMap final : public Core::impl::ObjectImpl<ZR::Interfaces::IColorMap> {
public:
    // Passing its three inputs straight through lets a test read the range the layer worked out:
    // value 2 in a range of 1 to 3 comes back as {2, 1, 3}. The alpha of 0.25 is there for the
    // alpha test, which expects a group's fill to keep the layer's alpha instead. The return value
    // is true even when out is null and nothing was written.
    bool GetColor(double value, double minimum, double maximum, Geometry::Color4<float>* out) override {
        if (out != nullptr)
            *out = {float(value), float(minimum), float(maximum), 0.25f};
        return true;
    }
    bool CreateVerticalColorBar(std::int32_t, std::int32_t, bool, Pixmill::ITiffImage**, Core::IErrorCode**) override {
        return false;
    }
    bool CreateHorizontalColorBar(std::int32_t, std::int32_t, bool, Pixmill::ITiffImage**,
                                  Core::IErrorCode**) override {
        return false;
    }
    bool CreateVerticalLegend(std::int32_t, std::int32_t, bool, Pixmill::ITiffImage**, Core::IErrorCode**) override {
        return false;
    }
    bool CreateHorizontalLegend(std::int32_t, std::int32_t, bool, Pixmill::ITiffImage**, Core::IErrorCode**) override {
        return false;
    }
    const char* GetName() override { return "Echo"; }
    const char* GetGroup() override { return ""; }
    bool IsUserDefined() override { return true; }
    bool IsInterpolated() override { return true; }
    bool GetValues(::Data::Interfaces::IArray**, ::Data::Interfaces::IArray**, std::int32_t*,
                   Core::IErrorCode**) override {
        return false;
    }
};

struct Layer {
    // The default initializer runs before the constructor body, so Shapes already holds a layer of
    // kind 1 when Column is created from it.
    Core::Ptr<ShapeLayerImpl> Shapes = CreateShapeLayer(1);
    AttributeHeader* Column;

    // Shape i holds values[i] and lies at (i, 0, 0), so a test can fetch the shape for a value by
    // its index. A default-constructed Variant in the list stands for a null attribute.
    Layer(ValueType type, const std::vector<::Data::Variant>& values) {
        Column = Shapes->AddHeaderObject("Value", Type(type));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Point p{double(i), 0.0, 0.0};
            ShapeObjectImpl* shape = Shapes->AddShapeObject(std::span(&p, 1));
            shape->SetAttributeValue(Column, values[i], false);
        }
    }
    void Colour() {
        // Adopt takes over the reference that comes with new, so the map is released when Colour
        // returns. The tests read the colours only after that, from the styles of the groups.
        auto map = Core::Ptr<EchoColorMap>::Adopt(new EchoColorMap());
        Shapes->ColorizeShapes("Value", map.GetRaw());
    }
    // Red, green and blue of a group's fill; alpha of its outline.
    std::vector<float> ColourOf(const std::string& key) const {
        const auto& groups = Shapes->GetGroups();
        // An unknown key gives an empty vector. It is unequal to any three-part Colour, so a
        // missing group shows up as a failed expectation rather than as a use of end().
        auto found = groups.find(key);
        if (found == groups.end())
            return {};
        const auto* record = found->second->Style->GetStyleRecord();
        const auto& fill = record->Symbols[ZR::Structures::_STYLE::Fill].Color;
        return {fill.r, fill.g, fill.b};
    }
};

using Colour = std::vector<float>;

::Data::Variant FromPosix(std::int64_t seconds) {
    // POSIX seconds count from 1970-01-01 UTC, so the arguments 0 and 86400 used below lie exactly
    // one day apart.
    Core::Ptr<::Data::Interfaces::IDateTime> date;
    Data_CreateDateTimeFromPosixTime(seconds, date.GetAddressOf());
    return ::Data::Variant(date);
}

} // namespace

TEST(ShapeGroups, NumbersAreColouredByValueBetweenTheirExtremes) {
    // The range comes from the values themselves: 1, 2 and 3 give minimum 1 and maximum 3 for
    // every group, and only the red part changes from group to group.
    Layer integers(ValueType::Int64, {::Data::Variant(std::int64_t(1)), ::Data::Variant(std::int64_t(2)),
                                      ::Data::Variant(std::int64_t(3))});
    integers.Colour();
    EXPECT_EQ(integers.ColourOf("1"), (Colour{1, 1, 3}));
    EXPECT_EQ(integers.ColourOf("2"), (Colour{2, 1, 3}));
    EXPECT_EQ(integers.ColourOf("3"), (Colour{3, 1, 3}));
    // A lower bound replaces the smallest value.
    ::Data::Variant zero(std::int64_t(0));
    // Only the lower bound is set, so the maximum stays 3. The bound takes effect with the next
    // Colour call, which recolours the existing groups: key "1" goes from {1, 1, 3} to {1, 0, 3}.
    integers.Column->SetRangeMinimum(&zero, nullptr);
    integers.Colour();
    EXPECT_EQ(integers.ColourOf("1"), (Colour{1, 0, 3}));

    // With a single value minimum and maximum coincide, so a colour map must cope with a range of
    // zero width. The key carries six decimals, and 1.5 is exact as a float, so the comparison
    // needs no tolerance.
    Layer doubles(ValueType::Double, {::Data::Variant(1.5)});
    doubles.Colour();
    EXPECT_EQ(doubles.ColourOf("1.500000"), (Colour{1.5f, 1.5f, 1.5f}));

    // Flags enter the colour map as 1 and 0, while their group keys are the words "true" and
    // "false".
    Layer flags(ValueType::Bool, {::Data::Variant(true), ::Data::Variant(false)});
    flags.Colour();
    EXPECT_EQ(flags.ColourOf("true"), (Colour{1, 0, 1}));
    EXPECT_EQ(flags.ColourOf("false"), (Colour{0, 0, 1}));
}

TEST(ShapeGroups, ColouringKeepsAlphaAndHidesNullValuesInTheNullGroup) {
    // The second value is null, so shape 1 is the one that ends up in the null group and shape 0
    // forms group "4".
    Layer layer(ValueType::Int64, {::Data::Variant(std::int64_t(4)), ::Data::Variant()});
    layer.Colour();
    const auto& groups = layer.Shapes->GetGroups();
    // An ASSERT is needed here because at() on the next line would throw if the key were absent.
    ASSERT_EQ(groups.count("<__NULL__>"), 1u);
    ShapeGroup* nullGroup = groups.at("<__NULL__>").get();
    ShapeObjectImpl* empty = layer.Shapes->GetShapeObjectAt(std::uint64_t(1));
    EXPECT_EQ(empty->GetGroup(), nullGroup);
    // A null value is hidden twice over: the shape itself is invisible, and the fill of the null
    // group has Show switched off.
    EXPECT_FALSE(empty->IsVisible());
    // A count of exactly one catches both a shape that points to the group without being listed
    // and one that is listed twice.
    EXPECT_EQ(std::count(nullGroup->Members.begin(), nullGroup->Members.end(), empty), 1);
    EXPECT_FALSE(nullGroup->Style->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Show);
    const float alpha = layer.Shapes->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.a;
    EXPECT_EQ(groups.at("4")->Style->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.a, alpha);
    // The shape and its group hold the same style object, not equal copies, so a later change to
    // the group's style reaches its shapes.
    EXPECT_EQ(layer.Shapes->GetShapeObjectAt(std::uint64_t(0))->Style.GetRaw(), groups.at("4")->Style.GetRaw());
}

TEST(ShapeGroups, TextsAreColouredByFrequency) {
    // Texts have no number to colour by, so the number of shapes with the same text takes its
    // place. "A" occurs three times and "B" once, which gives the range 1 to 3 and the colours {3,
    // 1, 3} and {1, 1, 3}.
    Layer layer(ValueType::String, {::Data::Variant::FromString("A"), ::Data::Variant::FromString("B"),
                                    ::Data::Variant::FromString("A"), ::Data::Variant::FromString("A")});
    layer.Colour();
    EXPECT_EQ(layer.ColourOf("A"), (Colour{3, 1, 3}));
    EXPECT_EQ(layer.ColourOf("B"), (Colour{1, 1, 3}));
}

TEST(ShapeGroups, UnsupportedOrBrokenColumnsLeaveTheGroupsAsTheyWere) {
    Layer dates(ValueType::DateTime, {::Data::Variant()});
    // Grouping comes first so that there is a group count to compare with after the failed
    // colouring. The date column holds nothing but a null, and that makes ColorizeShapes throw.
    dates.Shapes->GroupShapesBy("Value");
    const std::size_t before = dates.Shapes->GetGroups().size();
    auto map = Core::Ptr<EchoColorMap>::Adopt(new EchoColorMap());
    EXPECT_THROW(dates.Shapes->ColorizeShapes("Value", map.GetRaw()), std::runtime_error);
    EXPECT_EQ(dates.Shapes->GetGroups().size(), before);

    Layer json(ValueType::JsonDocument, {::Data::Variant()});
    // A JSON column is turned down without an exception, and no groups are created for it.
    json.Colour();
    EXPECT_TRUE(json.Shapes->GetGroups().empty());

    // Without a colour map the first group to colour fails.
    Layer noMap(ValueType::Int64, {::Data::Variant(std::int64_t(1))});
    EXPECT_THROW(noMap.Shapes->ColorizeShapes(std::string("Value")), std::runtime_error);
    // An unknown column is only logged.
    EXPECT_NO_THROW(noMap.Shapes->ColorizeShapes(std::string("Missing")));
}

TEST(ShapeGroups, ValueListsColourNamedValuesAndRegroupingListsEveryShapeOnce) {
    Layer layer(ValueType::String, {::Data::Variant::FromString("x"), ::Data::Variant::FromString("y")});
    // The list need not match the data. "z" belongs to no shape and still gets a group, with no
    // members; "y" is not in the list and still gets a group with its one shape; a null entry is
    // accepted as well.
    layer.Shapes->ColorizeShapes("Value", {{::Data::Variant::FromString("x"), {0.5f, 0.25f, 0.125f, 1.0f}},
                                           {::Data::Variant::FromString("z"), {1.0f, 1.0f, 1.0f, 1.0f}},
                                           {::Data::Variant(), {0.0f, 0.0f, 0.0f, 1.0f}}});
    EXPECT_EQ(layer.ColourOf("x"), (Colour{0.5f, 0.25f, 0.125f}));
    ASSERT_EQ(layer.Shapes->GetGroups().count("z"), 1u);
    EXPECT_TRUE(layer.Shapes->GetGroups().at("z")->Members.empty());
    EXPECT_EQ(layer.Shapes->GetGroups().at("y")->Members.size(), 1u);

    // Regrouping has to rebuild the member lists, not add to them. Two shapes must give a sum of
    // 2; lists kept from before would give 4.
    layer.Shapes->RegroupShapes();
    std::size_t members = 0;
    for (const auto& [key, group] : layer.Shapes->GetGroups())
        members += group->Members.size();
    EXPECT_EQ(members, 2u);
    EXPECT_EQ(layer.Shapes->GetGroupByAttributeNames(), std::vector<std::string>{"Value"});

    // Ungrouping also drops what RegroupShapes works from, so a regroup afterwards throws
    // std::out_of_range. Each shape loses its group and goes back to the style object of the
    // layer.
    layer.Shapes->UngroupShapes();
    EXPECT_TRUE(layer.Shapes->GetGroups().empty());
    EXPECT_THROW(layer.Shapes->RegroupShapes(), std::out_of_range);
    EXPECT_EQ(layer.Shapes->GetShapeObjectAt(std::uint64_t(0))->GetGroup(), nullptr);
    EXPECT_EQ(layer.Shapes->GetShapeObjectAt(std::uint64_t(0))->Style.GetRaw(),
              layer.Shapes->GetStyleObject().GetRaw());
}

TEST(ShapeGroups, KeysJoinColumnsWithoutSeparator) {
    Layer layer(ValueType::String, {::Data::Variant::FromString("x")});
    AttributeHeader* second = layer.Shapes->AddHeaderObject("Other", Type(ValueType::String));
    ShapeObjectImpl* shape = layer.Shapes->GetShapeObjectAt(std::uint64_t(0));
    shape->SetAttributeValue(second, ::Data::Variant::FromString("y"), false);
    // Setting the columns groups the shapes at once, with no separate grouping call. The values
    // are joined in the order of the columns, "x" and "y" to "xy", so the key alone does not show
    // where one column ends.
    layer.Shapes->SetGroupByAttributes({layer.Column, second});
    ASSERT_NE(shape->GetGroup(), nullptr);
    EXPECT_EQ(shape->GetGroup()->Key, "xy");
    // A null value maps to the same key that ordinary grouping uses for nulls. An unknown column
    // is answered with nullptr and not with an exception, so callers have to check the result.
    ShapeGroup* created = layer.Shapes->GetOrCreateGroup("Other", ::Data::Variant(), ZR::Structures::_STYLE());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Key, "<__NULL__>");
    EXPECT_EQ(layer.Shapes->GetOrCreateGroup("Missing", ::Data::Variant(), ZR::Structures::_STYLE()), nullptr);
}

TEST(ShapeGroups, DatesAreColouredByTheirTicks) {
    const ::Data::Variant early = FromPosix(0), late = FromPosix(86400);
    // The later date is used twice to tell the two ways of colouring apart: by frequency its red
    // part would be 2, by ticks it is the tick count itself.
    Layer layer(ValueType::DateTime, {early, late, late});
    layer.Colour();
    const double first = double(early.GetDateTime()->GetTicks());
    const double last = double(late.GetDateTime()->GetTicks());
    ASSERT_EQ(layer.Shapes->GetGroups().size(), 2u);
    // Ticks are narrowed to float here in the same way as in EchoColorMap, so both sides round
    // alike and can be compared exactly.
    EXPECT_EQ(layer.ColourOf(early.ToString()), (Colour{float(first), float(first), float(last)}));
    EXPECT_EQ(layer.ColourOf(late.ToString()), (Colour{float(last), float(first), float(last)}));
}

TEST(ShapeGroups, AddedShapesTakeTheGroupStyleAndLeaveTheirOldGroup) {
    Layer layer(ValueType::Int32, {::Data::Variant(std::int32_t{1}), ::Data::Variant(std::int32_t{2})});
    ZR::Structures::_STYLE red;
    red.SetColor(1.0f, 0.0f, 0.0f);
    ZR::Structures::_STYLE blue;
    blue.SetColor(0.0f, 0.0f, 1.0f);
    // No shape has the value 7 or 8, so both groups start without members, and every member seen
    // later comes from AddShapeToGroup.
    ShapeGroup* first = layer.Shapes->GetOrCreateGroup("Value", ::Data::Variant(std::int32_t{7}), red);
    ShapeGroup* second = layer.Shapes->GetOrCreateGroup("Value", ::Data::Variant(std::int32_t{8}), blue);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ShapeObjectImpl* shape = layer.Shapes->GetShapeObjectAt(std::uint64_t{0});

    // Membership does not depend on the attribute: the shape has the value 1 and still joins the
    // group made for 7. Its group pointer, the member list and its style must all change together.
    const auto added = first->AddShapeToGroup(shape);
    EXPECT_TRUE(added.Success);
    EXPECT_TRUE(added.Message.empty());
    EXPECT_EQ(shape->GetGroup(), first);
    EXPECT_EQ(first->Members, std::vector<ShapeObjectImpl*>{shape});
    EXPECT_EQ(shape->GetStyle(), first->Style.GetRaw());
    // A second add keeps one membership; another group takes the shape over.
    EXPECT_TRUE(first->AddShapeToGroup(shape).Success);
    EXPECT_EQ(first->Members.size(), 1u);
    // A shape belongs to one group at a time, so joining the second group has to remove it from
    // the first one's members.
    EXPECT_TRUE(second->AddShapeToGroup(shape).Success);
    EXPECT_TRUE(first->Members.empty());
    EXPECT_EQ(shape->GetGroup(), second);
    EXPECT_EQ(shape->GetStyle(), second->Style.GetRaw());

    // The capture starts right before the refused call. The null shape is reported both in the
    // result and as one error in the log, and the member list stays as it was.
    ZrTesting::LogCapture log;
    const auto refused = second->AddShapeToGroup(nullptr);
    EXPECT_FALSE(refused.Success);
    EXPECT_EQ(refused.Message, "Nullptr!");
    EXPECT_EQ(ZrTesting::LogCapture::Messages(Platform::Logger::LevelError, "Nullptr!").size(), 1u);
    EXPECT_EQ(second->Members.size(), 1u);
}
