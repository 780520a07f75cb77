// Style properties: a shape's style written into attributes ("fill", "color",
// "marker-color" ...) and read back, also through GeoJSON properties.
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/StyleProperties.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using ZR::Structures::_COLOR;
using ZR::Structures::_STYLE;
using ValueType = Data::Structures::ValueType;

namespace {

// A layer of the kind with one shape of the given style.
Core::Ptr<ShapeLayerImpl> LayerWithStyle(std::int32_t type, const _STYLE& style) {
    // The same closed ring of four points serves all kinds, since the tests only look at the style
    // and the attributes.
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(type);
    const std::vector<ShapeLayerImpl::Point> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    layer->BeginShapeInsertion();
    ShapeObjectImpl* shape = layer->InsertShapeObject(std::span(points));
    layer->EndShapeInsertion();
    // The shape gets a style object of its own, made from the given record.
    shape->SetStyle(CreateStyleObject(style));
    return layer;
}

ShapeObjectImpl& First(ShapeLayerImpl& layer) { return *layer.GetShapeObjectAt(std::uint64_t{0}); }

// Refers to the value stored in the first shape, so the layer must outlive the result.
const Data::Variant& Value(ShapeLayerImpl& layer, const char* name) {
    return First(layer).GetAttributeValue(name).Value;
}

const _STYLE& StyleOf(ShapeLayerImpl& layer) { return StyleRecordOf(First(layer).Style); }

} // namespace

TEST(StyleProperties, KeysPerKind) {
    const auto names = [](std::int32_t kind) {
        std::string text;
        // Marks String keys with ":s" and anything else with ":d". Joining them into one text
        // checks the order of the keys together with their types.
        for (const auto& [name, type] : GetStylePropertyKeys(kind))
            text += name + (type == ValueType::String ? ":s " : ":d ");
        return text;
    };
    EXPECT_EQ(names(1), "marker-color:s marker-size:s marker-symbol:s opacity:d ");
    EXPECT_EQ(names(2), "color:s opacity:d stroke-width:d weight:d ");
    EXPECT_EQ(names(3), "fill:s color:s fill-opacity:d opacity:d weight:d ");
    // A layer of no particular kind has no style keys.
    EXPECT_EQ(names(0), "");
}

TEST(StyleProperties, InsertWritesColoursOpacitiesAndWidths) {
    _STYLE style;
    style.Symbols[_STYLE::Fill].Color = {1, 0.5f, 0, 0.25f};
    style.Symbols[_STYLE::Outline].Color = {0, 0, 1, 1};
    style.Symbols[_STYLE::Outline].Size = 2;
    Core::Ptr<ShapeLayerImpl> polygons = LayerWithStyle(3, style);
    InsertStyleProperties(*polygons);
    // Colour parts are cut to whole steps and not rounded: 0.5 * 255 = 127.5 becomes 127, written
    // as 7f. The alpha is not part of this text but goes into fill-opacity.
    EXPECT_EQ(Value(*polygons, "fill").ToString(), "#ff7f00");
    EXPECT_EQ(Value(*polygons, "fill-opacity").ToDouble(), 0.25);
    // For polygons "color", "opacity" and "weight" describe the outline; the fill has keys of its
    // own.
    EXPECT_EQ(Value(*polygons, "color").ToString(), "#0000ff");
    EXPECT_EQ(Value(*polygons, "opacity").ToDouble(), 1.0);
    EXPECT_EQ(Value(*polygons, "weight").ToDouble(), 2.0);

    _STYLE bright;
    bright.Symbols[_STYLE::Point].Color = {1.2f, -0.3f, 0.5f, 0.5f};
    Core::Ptr<ShapeLayerImpl> points = LayerWithStyle(1, bright);
    InsertStyleProperties(*points);
    // Parts outside 0 to 1 are limited before they are written: 1.2 becomes ff and -0.3 becomes
    // 00.
    EXPECT_EQ(Value(*points, "marker-color").ToString(), "#ff007f");
    EXPECT_EQ(Value(*points, "marker-size").ToString(), "medium");
    EXPECT_EQ(Value(*points, "marker-symbol").ToString(), "circle");
    EXPECT_EQ(Value(*points, "opacity").ToDouble(), 0.5);

    Core::Ptr<ShapeLayerImpl> lines = LayerWithStyle(2, style);
    InsertStyleProperties(*lines);
    EXPECT_TRUE(lines->Information().Attributes.FindAttribute("weight") != nullptr);
    // Lines carry their width under two names, "weight" and "stroke-width".
    EXPECT_EQ(Value(*lines, "stroke-width").ToDouble(), 2.0);

    Core::Ptr<ShapeLayerImpl> none = LayerWithStyle(0, style);
    InsertStyleProperties(*none);
    EXPECT_EQ(none->Information().Attributes.GetCount(), 0u);
}

TEST(StyleProperties, ApplyReadsThemBack) {
    _STYLE style;
    style.Symbols[_STYLE::Fill].Color = {0.2f, 0.4f, 0.6f, 0.8f};
    style.Symbols[_STYLE::Outline].Color = {1, 0, 0.5f, 0.3f};
    style.Symbols[_STYLE::Outline].Size = 3.5f;
    Core::Ptr<ShapeLayerImpl> layer = LayerWithStyle(3, style);
    InsertStyleProperties(*layer);
    // Replaces the style with a default one, so that what is compared below can only have come
    // from the attributes.
    First(*layer).SetStyle(CreateStyleObject(_STYLE()));
    ApplyStyleProperties(*layer);
    const _STYLE& back = StyleOf(*layer);
    const auto near = [](const _COLOR& a, const _COLOR& b) {
        // A colour passes through whole steps of 1/255 and may lose up to one of them: 0.5 comes
        // back as 127/255, about 0.498. The alpha travels as a number of its own and is compared
        // more tightly.
        EXPECT_NEAR(a.r, b.r, 1.0 / 255);
        EXPECT_NEAR(a.g, b.g, 1.0 / 255);
        EXPECT_NEAR(a.b, b.b, 1.0 / 255);
        EXPECT_FLOAT_EQ(a.a, b.a);
    };
    near(back.Symbols[_STYLE::Fill].Color, style.Symbols[_STYLE::Fill].Color);
    near(back.Symbols[_STYLE::Outline].Color, style.Symbols[_STYLE::Outline].Color);
    EXPECT_EQ(back.Symbols[_STYLE::Outline].Size, 3.5f);

    // A short colour, then an opacity attribute that replaces its alpha.
    Core::Ptr<ShapeLayerImpl> lines = LayerWithStyle(2, _STYLE());
    lines->AddHeaderObject("color", static_cast<std::int32_t>(ValueType::String));
    First(*lines).GetAttributeValue("color").Value = Data::Variant::FromString("#f80");
    ApplyStyleProperties(*lines);
    // Each digit of the short form is doubled: "#f80" means ff, 88, 00, and hexadecimal 88 is 136.
    EXPECT_EQ(StyleOf(*lines).Symbols[_STYLE::Outline].Color.g, 136.0f / 255.0f);
    // With no opacity column the alpha is 1.
    EXPECT_EQ(StyleOf(*lines).Symbols[_STYLE::Outline].Color.a, 1.0f);
    lines->AddHeaderObject("opacity", static_cast<std::int32_t>(ValueType::Double));
    First(*lines).GetAttributeValue("opacity").Value = Data::Variant(0.25);
    ApplyStyleProperties(*lines);
    EXPECT_EQ(StyleOf(*lines).Symbols[_STYLE::Outline].Color.a, 0.25f);

    First(*lines).GetAttributeValue("color").Value = Data::Variant::FromString("orange");
    // A colour name is refused with an exception and not skipped, so one such value stops the
    // whole call.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ApplyStyleProperties(*lines); }), "String must start with #");

    // Both columns were added by hand in this test and not by InsertStyleProperties, so clearing
    // goes by the column names.
    ClearStyleProperties(*lines);
    EXPECT_EQ(lines->Information().Attributes.GetCount(), 0u);
}

TEST(StyleProperties, ThroughGeoJsonProperties) {
    // Style properties as other tools write them into GeoJSON.
    const std::string text = R"({"type":"FeatureCollection","features":[{"type":"Feature",
        "geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]},
        "properties":{"fill":"#00ff00","fill-opacity":0.5,"color":"#123456","opacity":1,"weight":4}}]})";
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(0);
    // The layer starts without a kind; after loading, the polygon keys of the feature are applied
    // to fill and outline.
    ASSERT_TRUE(Backends::impl::GeoJsonIOImpl().LoadFromContent(text, *layer));
    ApplyStyleProperties(*layer);
    const _STYLE& style = StyleOf(*layer);
    EXPECT_EQ(style.Symbols[_STYLE::Fill].Color.g, 1.0f);
    EXPECT_EQ(style.Symbols[_STYLE::Fill].Color.a, 0.5f);
    // The red part of "#123456" is hexadecimal 12, or 18 of 255 steps.
    EXPECT_EQ(style.Symbols[_STYLE::Outline].Color.r, 0x12 / 255.0f);
    EXPECT_EQ(style.Symbols[_STYLE::Outline].Size, 4.0f);

    // And back into properties of the written collection.
    InsertStyleProperties(*layer);
    const std::string written = Backends::WriteFeatureCollection(*layer);
    EXPECT_NE(written.find(R"("fill":"#00ff00")"), std::string::npos) << written;
    // The colour must survive text, float and text again without losing a step, although parts are
    // cut when written.
    EXPECT_NE(written.find(R"("color":"#123456")"), std::string::npos) << written;
    // The weight came in as 4 and goes out as a floating-point number, hence "4.0".
    EXPECT_NE(written.find(R"("weight":4.0)"), std::string::npos) << written;
}
