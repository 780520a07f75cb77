// Layer style documents: what is written, how a document is applied, and byte-exact
// round trips.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/StyleDocument.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ZR::Spatial::Shape::impl;
using ZR::Structures::_STYLE;

namespace {

// Writes the layer's style document as text. A failure is recorded with the reported message, and
// without a document the result is an empty string, so callers can go on comparing.
std::string DocumentText(ShapeLayerImpl& layer) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(layer.GetStyleDocument(document.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    return document ? document->GetText()->GetUtf8() : std::string();
}

// Applies a document given as text. In contrast to DocumentText, a refusal is not a test failure
// here: the result goes back to the caller, which may expect false. The message is changed only
// when an error was reported.
bool Apply(ShapeLayerImpl& layer, const std::string& text, std::string* message = nullptr) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    Core::Ptr<Core::IErrorCode> error;
    const bool applied = layer.ApplyStyleDocument(document.GetRaw(), error.GetAddressOf());
    if (message != nullptr && error)
        *message = error->GetMessage();
    return applied;
}

// A point layer with an Int64 column "Type" and one shape per value.
Core::Ptr<ShapeLayerImpl> TypedLayer(std::initializer_list<std::int64_t> values) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(1);
    layer->AddAttributeHeader("Type", 5, nullptr);
    for (std::int64_t value : values) {
        const std::string wkt = "POINT(1 1)";
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
        const ::Data::Variant v(value);
        shape->SetAttributeValueByNameOrAlias("Type", &v, nullptr);
    }
    return layer;
}

// Returns null when no group exists for the value. The value is passed as text, so the number 3 is
// looked up as "3".
const ShapeGroup* GroupOf(const ShapeLayerImpl& layer, const std::string& value) {
    auto found = layer.GetGroups().find(value); // one column: the key is the value's text
    return found == layer.GetGroups().end() ? nullptr : found->second.get();
}

} // namespace

TEST(StyleDocument, DefaultLayerWritesEnabledSubStylesAndNoGroups) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(2);
    // Works on a copy of the record, which is changed in several places and then set as a whole.
    _STYLE record = *layer->GetStyleRecord();
    record.Symbols[_STYLE::TextShade].Enable = false;
    record.Symbols[_STYLE::Text].Enable = true;
    // Enable decides whether a sub-style is written at all, while Show is merely one of its
    // members: this text style appears in the document with show set to false.
    record.Symbols[_STYLE::Text].Show = false;
    record.Symbols[_STYLE::Outline].Size = 2.567f;
    // JSON has no infinity, so an unlimited zoom is expected as null below.
    record.Symbols[_STYLE::Outline].MaxZoom = std::numeric_limits<float>::infinity();
    record.Symbols[_STYLE::Outline].MinZoom = 3.0f;
    record.Symbols[_STYLE::Outline].Identifier = -7;
    layer->SetStyleRecord(record);
    const std::string text = DocumentText(*layer);
    rapidjson::Document document;
    document.Parse(text.c_str());
    ASSERT_FALSE(document.HasParseError()) << text;
    ASSERT_TRUE(document["groups"].IsArray());
    EXPECT_EQ(document["groups"].Size(), 0u);
    const rapidjson::Value& style = document["layer"]["style"];
    const char* names[] = {"point", "breakpoint", "linedirection", "outline", "fill", "text", "textShade"};
    // Entry i is the symbol index for names[i]. The two lists follow the order of writing, which
    // differs from the index order: line direction, index 5, comes before outline, index 2.
    const int symbols[] = {0, 1, 5, 2, 3, 4, 10};
    std::vector<std::string> written;
    for (const auto& member : style.GetObject())
        written.emplace_back(member.name.GetString());
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) {
        // The expectation is taken from the record, so it holds whichever sub-styles a new layer
        // enables. Comparing the lists checks the order of the members as well.
        if (record.Symbols[symbols[i]].Enable)
            expected.emplace_back(names[i]);
    }
    EXPECT_EQ(written, expected);
    const rapidjson::Value& outline = style["outline"];
    // The size is cut after two decimals and not rounded: 2.567 gives 2.56, where rounding would
    // give 2.57.
    EXPECT_DOUBLE_EQ(outline["size"].GetDouble(), 2.56);
    EXPECT_TRUE(outline["maxZoom"].IsNull());
    EXPECT_DOUBLE_EQ(outline["minZoom"].GetDouble(), 3.0);
    EXPECT_EQ(outline["identifier"].GetInt(), -7);
    EXPECT_TRUE(outline["color"].IsArray());
    EXPECT_EQ(outline["color"].Size(), 4u);
    EXPECT_FALSE(style["text"]["show"].GetBool());
    // Member order of a sub-style.
    std::vector<std::string> members;
    for (const auto& member : outline.GetObject())
        members.emplace_back(member.name.GetString());
    EXPECT_EQ(members,
              (std::vector<std::string>{"color", "size", "identifier", "enable", "show", "minZoom", "maxZoom"}));
}

TEST(StyleDocument, GroupObjectCreatesAndRegroups) {
    Core::Ptr<ShapeLayerImpl> layer = TypedLayer({3, 4});
    // A copy, not a reference, so that it still shows the old style after the document has been
    // applied.
    const _STYLE before = *layer->GetStyleRecord();
    ASSERT_TRUE(Apply(*layer, R"({"groups":[{"attributeName":"Type","attributeValue":3,)"
                              R"("style":{"fill":{"color":[1,0,0]}}}]})"));
    const ShapeGroup* group = GroupOf(*layer, "3");
    ASSERT_NE(group, nullptr);
    const _STYLE& record = *group->Style->GetStyleRecord();
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.r, 1.0f);
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.g, 0.0f);
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.b, 0.0f);
    // The document gives three colour numbers; the missing alpha becomes 1, which is opaque.
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.a, 1.0f);
    // The document names only the fill, so the group takes the other sub-styles from the layer.
    EXPECT_TRUE(record.Symbols[_STYLE::Outline] == before.Symbols[_STYLE::Outline]);
    // The shape points to the very style object of its group and holds no copy, so a later change
    // to the group's style reaches the shape.
    EXPECT_EQ(layer->GetShapeObject(0)->GetStyle(), group->Style.GetRaw());
    // The other value got a group of its own with the layer's style.
    ASSERT_NE(GroupOf(*layer, "4"), nullptr);
    // One group entry is enough to group the whole layer by its column, so values the document
    // does not mention are sorted into groups too.
    EXPECT_EQ(layer->GetShapeObject(1)->GetStyle(), GroupOf(*layer, "4")->Style.GetRaw());
    EXPECT_EQ(layer->GetGroupByAttributeNames(), std::vector<std::string>{"Type"});
}

TEST(StyleDocument, GroupsNeedAKnownAttributeAndAValue) {
    struct Case {
        const char* Document;
        bool Grouped;
    };
    // A group needs both an attribute name the layer knows and a value. The name matches in any
    // case, and the value may be the number 3 or the text "3". An entry that lacks one of the two,
    // a "groups" that is no array, and a top level that is no object create nothing.
    const Case cases[] = {
        {R"({"groups":[{"attributeName":"Missing","attributeValue":3,"style":{}}]})", false},
        {R"({"groups":[{"attributeName":"type","attributeValue":3,"style":{}}]})", true},
        {R"({"groups":[{"attributeName":"Type","style":{}}]})", false},
        {R"({"groups":[{"attributeValue":"3","Type":1}]})", false},
        {R"({"groups":[{"attributeValue":"3","attributeName":"Type"}]})", true},
        {R"({"groups":{"attributeName":"Type","attributeValue":3}})", false},
        {R"({"layer":[1,2],"groups":[5,"x"]})", false},
        {R"([1,2,3])", false},
    };
    for (const Case& c : cases) {
        // Each case starts with a new layer, so a group from an earlier case cannot make a later
        // one pass.
        Core::Ptr<ShapeLayerImpl> layer = TypedLayer({3});
        const _STYLE before = *layer->GetStyleRecord();
        // Entries that do not fit are skipped without an error: the call succeeds for all of these
        // documents. Only text that is no JSON, tested after the loop, is refused with a message.
        EXPECT_TRUE(Apply(*layer, c.Document)) << c.Document;
        EXPECT_EQ(GroupOf(*layer, "3") != nullptr, c.Grouped) << c.Document;
        // No case may touch the layer's own style, whether or not a group was created.
        EXPECT_EQ(ZR::Structures::SymbolChanges(before, *layer->GetStyleRecord()), 0u) << c.Document;
    }
    Core::Ptr<ShapeLayerImpl> layer = TypedLayer({3});
    std::string message;
    EXPECT_FALSE(Apply(*layer, "{not json", &message));
    EXPECT_FALSE(message.empty());
}

TEST(StyleDocument, LayerStyleIsReadInPlace) {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(3);
    int notified = 0;
    layer->StyleChangedHandlers.Add(
        1, [&](ZR::Interfaces::IShapeLayer*, ShapeGroup*, ZR::Interfaces::IShapeObject*, std::uint32_t) {
            ++notified;
            return true;
        });
    // Mixes usable members with odd ones: a colour of two numbers, a fractional identifier, a
    // number for show, null for maxZoom and a text as colour. None of them may make the call fail.
    ASSERT_TRUE(Apply(*layer, R"({"layer":{"style":{"point":{"color":[0.5,0.25],"size":4,"identifier":2.5,)"
                              R"("enable":false,"show":1,"maxZoom":null},"fill":{"color":"red"}}}})"));
    const _STYLE& record = *layer->GetStyleRecord();
    EXPECT_EQ(record.Symbols[_STYLE::Point].Color.r, 0.5f);
    EXPECT_EQ(record.Symbols[_STYLE::Point].Color.g, 0.25f);
    // The colour array stops after green: the missing blue becomes 0 and the missing alpha 1.
    EXPECT_EQ(record.Symbols[_STYLE::Point].Color.b, 0.0f);
    EXPECT_EQ(record.Symbols[_STYLE::Point].Color.a, 1.0f);
    EXPECT_EQ(record.Symbols[_STYLE::Point].Size, 4.0f);
    EXPECT_FALSE(record.Symbols[_STYLE::Point].Enable);
    // A colour given as text is not looked up by name: red stays 0 and alpha is 1.
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.r, 0.0f);
    EXPECT_EQ(record.Symbols[_STYLE::Fill].Color.a, 1.0f);
    // The record is changed without calling the handlers, so code that waits for a style
    // notification does not hear of an applied layer style.
    EXPECT_EQ(notified, 0);
}

TEST(StyleDocument, RoundTripIsByteExact) {
    Core::Ptr<ShapeLayerImpl> layer = TypedLayer({3, 4, 5});
    _STYLE record = *layer->GetStyleRecord();
    // Values such as 0.1, 0.7 and 1e-7 have no exact binary form, so they show whether writing and
    // reading settle on the same digits.
    record.Symbols[_STYLE::Outline].Size = 0.1f;
    record.Symbols[_STYLE::Fill].Color = {0.1f, 0.2f, 0.3f, 0.7f};
    record.Symbols[_STYLE::Text].Enable = true;
    record.Symbols[_STYLE::Text].MinZoom = 1e-7f;
    // Set before the grouping, so that the new groups start from this look.
    layer->SetStyleRecord(record);
    layer->SetGroupByAttributes({layer->Information().Attributes.FindAttribute("Type")});
    for (const auto& entry : layer->GetGroups()) {
        _STYLE& group = *entry.second->Style->GetStyleRecord();
        // Gives each group its own red from the digit in its key: "3" gives 3/7, "4" gives 4/7 and
        // "5" gives 5/7. A mix-up between groups would therefore change the text.
        group.SetColor(static_cast<float>(entry.first[0] - '0') / 7.0f, 0.5f, 1.0f / 3.0f);
    }
    const std::string first = DocumentText(*layer);
    ASSERT_TRUE(Apply(*layer, first));
    // The whole text is compared, so the order of members and groups and the form of each number
    // must come out the same.
    EXPECT_EQ(DocumentText(*layer), first);

    // Another layer with the same column takes the same look.
    Core::Ptr<ShapeLayerImpl> other = TypedLayer({5, 4, 3});
    ASSERT_TRUE(Apply(*other, first));
    // The shapes of this layer stand in the opposite order, 5, 4, 3, and it was never styled or
    // grouped by hand. Equal text means that the document carries the whole look and that the
    // order of the groups does not depend on the order of the shapes.
    EXPECT_EQ(DocumentText(*other), first);
}
