// The value wrappers over shapes, layers, layer information and attribute values, and attribute
// values read through the shape interface.
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <optional>

using namespace ZR::Spatial::Shape::impl;
namespace Api = ZR::Api::Spatial::Shape;

namespace {

// Builds the layer the tests below share: two columns and two points, (1, 2, 3) and (5, 6). Only
// the first point gets a Height, and Name is never written, so both a stored and an untouched
// value are at hand. The null error arguments mean that a failure here shows up only in the later
// checks.
Core::Ptr<ShapeLayerImpl> NamedLayer() {
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(1);
    layer->SetName("poles");
    layer->AddAttributeHeader("Height", 13, nullptr);
    layer->AddAttributeHeader("Name", 19, nullptr);
    for (const char* wkt : {"POINT(1 2 3)", "POINT(5 6)"})
        layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt));
    const ::Data::Variant height(12.5);
    layer->GetShapeObject(0)->SetAttributeValueByNameOrAlias("Height", &height, nullptr);
    return layer;
}

} // namespace

TEST(ShapeWrappers, ShapesAndTheirValues) {
    Core::Ptr<ShapeLayerImpl> layer = NamedLayer();
    Api::ShapeObject shape(layer->GetShapeObject(0));
    EXPECT_EQ(shape.GetShapeLayer(), layer.GetRaw());
    EXPECT_EQ(shape.CountParts(), 1u);
    EXPECT_EQ(shape.GetHeader().GetName(), "poles");
    EXPECT_EQ(shape.GetHeader().GetCount(), 2);
    EXPECT_EQ(shape.GetAttributeValue(layer->GetAttributeHeader("Height")).GetValue().ToDouble(), 12.5);
    EXPECT_EQ(shape.GetAttributeValueByNameOrAlias("height").GetValue().ToDouble(), 12.5);
    // The form with a second argument returns that argument only when the column is missing.
    // Height exists, so the stored 12.5 wins over 1.0, while "Missing" on the next line falls back
    // to 1.0.
    EXPECT_EQ(shape.GetAttributeValue("Height", ::Data::Variant(1.0)).ToDouble(), 12.5);
    EXPECT_EQ(shape.GetAttributeValue("Missing", ::Data::Variant(1.0)).ToDouble(), 1.0);
    const auto box = shape.GetBoundingBox();
    // The box of a single point has equal lower and upper bounds, so for (1, 2, 3) an x entry is 1
    // and a y entry is 2.
    EXPECT_EQ(box[0], 1.0);
    EXPECT_EQ(box[4], 2.0);

    // The wrapper raises what the interface reports.
    Core::Ptr<Core::IErrorCode> error;
    Core::Ptr<ZR::Interfaces::IAttributeValue> none;
    // The interface reports an unknown name by returning false and filling the error. Its text is
    // then compared with what the wrapper throws, so the wording is not fixed in this test.
    EXPECT_FALSE(
        layer->GetShapeObject(0)->GetAttributeValueByNameOrAlias("Unknown", none.GetAddressOf(), error.GetAddressOf()));
    // Must stop the test when no error came back, since the next line reads its message.
    ASSERT_TRUE(error);
    ZR_EXPECT_THROW_MESSAGE(shape.GetAttributeValueByNameOrAlias("Unknown"), error->GetMessage());

    // Empty wrappers.
    ZR_EXPECT_THROW_MESSAGE(Api::AttributeValue().GetValue(), "Null pointer exception! Interface is not accessible: " +
                                                                  Core::TypeName<ZR::Interfaces::IAttributeValue>());
    // ToVariant is the lenient way to read: an empty wrapper gives a Null variant, where GetValue
    // throws.
    EXPECT_EQ(Api::AttributeValue().ToVariant().GetType(), ::Data::Structures::ValueType::Null);
    ZR_EXPECT_THROW_MESSAGE(Api::ShapeHeader().GetName(), "Null pointer exception! Interface is not accessible: " +
                                                              Core::TypeName<ZR::Interfaces::IShapeHeader>());
    ZR_EXPECT_THROW_MESSAGE(Api::ShapeObject().CountParts(), "Null pointer exception! Interface is not accessible: " +
                                                                 Core::TypeName<ZR::Interfaces::IShapeObject>());
}

TEST(ShapeWrappers, ShapeOutlivingItsLayer) {
    Core::Ptr<ShapeLayerImpl> layer = NamedLayer();
    Api::ShapeObject shape(layer->GetShapeObject(1));
    // Removing the shapes cuts their link to the layer. The wrapper still holds its shape, so
    // asking for the parent throws, even though the layer object itself is still held by this
    // test.
    layer->RemoveAllShapeObjects();
    ZR_EXPECT_THROW_MESSAGE(shape.GetShapeLayer(), "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime "
                                                   "already ended before this ShapeObject");
}

TEST(ShapeAttributes, ValuesFoundByNameOrAlias) {
    Core::Ptr<ShapeLayerImpl> layer = NamedLayer();
    // The alias is a second name for the same column. The cases below show the difference in
    // matching: the column name is found in any case ("HEIGHT"), the alias only as written
    // ("Visina" but not "visina").
    ASSERT_TRUE(layer->AddAlias(layer->GetAttributeHeader("Height"), "Visina"));
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case& c : {Case{"Height", true}, Case{"HEIGHT", true}, Case{"Visina", true}, Case{"visina", false},
                          Case{"Missing", false}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        const std::optional<::Data::Variant> value = Api::FindAttributeValue(*layer->GetShapeObject(0), c.name);
        // Asserted rather than expected, because value is dereferenced below when the case should
        // be found.
        ASSERT_EQ(value.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(value->ToDouble(), 12.5);
        }
    }
    // A column never written is found, with the value a new shape holds.
    const std::optional<::Data::Variant> name = Api::FindAttributeValue(*layer->GetShapeObject(0), "Name");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->ToString(), "");

    // A shape taken out of its layer has no columns to read.
    const Core::Ptr<ZR::Interfaces::IShapeObject> removed(layer->GetShapeObject(0));
    // The pointer above keeps its own reference, so the shape survives the removal and can still
    // be asked for a value; the answer is an empty optional and not an exception.
    layer->RemoveAllShapeObjects();
    EXPECT_FALSE(Api::FindAttributeValue(*removed, "Height").has_value());
}

TEST(ShapeWrappers, LayerColumnsAndBoxQuery) {
    Core::Ptr<ShapeLayerImpl> layer = NamedLayer();
    Api::ShapeLayer wrapper(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    const auto headers = wrapper.GetAttributeHeaders();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_STREQ(headers[0]->GetName(), "Height");
    EXPECT_STREQ(headers[1]->GetName(), "Name");
    // The box covers 4 to 7 in both directions, which takes in (5, 6) and leaves out (1, 2).
    const auto found = wrapper.GetObjectsInBox(4, 4, 7, 7);
    ASSERT_EQ(found.size(), 1u);
    // The wrappers in the result refer to the layer's own shapes, not to copies, so the raw
    // pointers are equal.
    EXPECT_EQ(found[0].GetInterface().GetRaw(), layer->GetShapeObject(1));

    // Shape 1 lies 0.5 and 0.2 away from (5.5, 6.2), inside the reach of 1; shape 0 is more than 4
    // away in both directions.
    const auto near = wrapper.GetObjectsNear(5.5, 6.2, 0, 1, 1, 0);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].GetInterface().GetRaw(), layer->GetShapeObject(1));

    // The owner returned by CreateShapeLayer goes away at the end of this statement, so the
    // wrapper has to keep the layer alive through its own reference.
    Api::ShapeLayer bare(Core::Ptr<ZR::Interfaces::IShapeLayer>(CreateShapeLayer(2).GetRaw()));
    EXPECT_TRUE(bare.GetAttributeHeaders().empty());
    // The module's own names are the same wrappers.
    ZR::Spatial::Shape::ShapeLayer same = wrapper;
    // Copying a wrapper shares the layer: both refer to the same object.
    EXPECT_EQ(same.GetInterface().GetRaw(), layer.GetRaw());
}

TEST(ShapeWrappers, InsertedCopiesKeepGeometryAndValues) {
    Core::Ptr<ShapeLayerImpl> source = NamedLayer();
    Core::Ptr<ShapeLayerImpl> target = NamedLayer();
    // The source is read through the base wrapper and the target filled through the Api one, so
    // shapes found by the one must be accepted by the other.
    ZR::Spatial::Shape::ShapeLayerBase from(Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()));
    Api::ShapeLayer to(Core::Ptr<ZR::Interfaces::IShapeLayer>(target.GetRaw()));
    // The box covers both points of the source, so both are copied.
    const auto shapes = from.GetObjectsInBox(0, 0, 10, 10);
    ASSERT_EQ(shapes.size(), 2u);
    const auto copies = to.InsertShapeObjectCopies(shapes);
    ASSERT_EQ(copies.size(), 2u);
    // The target already held its own two points, and the two copies come on top.
    ASSERT_EQ(target->GetShapeObjectCount(), 4);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Copy i belongs to shape i: a new object whose parent is the target, with the same
        // coordinates as its source.
        EXPECT_NE(copies[i].GetInterface().GetRaw(), shapes[i].GetInterface().GetRaw());
        EXPECT_EQ(copies[i].GetShapeLayer(), target.GetRaw());
        EXPECT_EQ(copies[i].GetInterface()->GetPartPointsConst(0)[0].x,
                  shapes[i].GetInterface()->GetPartPointsConst(0)[0].x);
    }
    // The default is 0.0, so a value lost in copying would show as 0 and not as 12.5.
    EXPECT_EQ(copies[0].GetAttributeValue("Height", ::Data::Variant(0.0)).ToDouble(), 12.5);
    // The insertion is closed again: the copies are found by the index.
    EXPECT_EQ(to.GetObjectsInBox(4, 4, 7, 7).size(), 2u);
}
