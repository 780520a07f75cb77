// The object-wise intersection and area overlap exports: check orders, the list
// conversion, hand-out after the work and the results through the interfaces.
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// The checks below compare whole messages, so these four strings must match the exports letter for
// letter, including the "struct " in front of the interface name.
const std::string LayerType = "struct ZR::Interfaces::IShapeLayer";
const std::string NotNull = "Pointer of " + LayerType + " must not be null!";
const std::string NullOut =
    "Pointer to a pointer of " + LayerType + " must not be null! Address of return must be specified!";
const std::string OccupiedOut = "Pointer of " + LayerType + " must be null in order to avoid memory leaks!";

// Builds one GeoJSON feature as text. The ring runs counter-clockwise and ends on its first
// corner, because GeoJSON polygons must be closed. Square(5, 5, 10, 1) covers 5 to 15 on both axes
// and has an area of 100.
std::string Square(double x, double y, double size, int id) {
    const std::string x0 = std::to_string(x), y0 = std::to_string(y), x1 = std::to_string(x + size),
                      y1 = std::to_string(y + size);
    return R"({"type":"Feature","properties":{"id":)" + std::to_string(id) +
           R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + x0 + "," + y0 + "],[" + x1 + "," + y0 + "],[" + x1 +
           "," + y1 + "],[" + x0 + "," + y1 + "],[" + x0 + "," + y0 + "]]]}}";
}

// Wraps the features in a collection and sends it through the GeoJSON export, so the layers under
// test are built the way a caller would build them. An empty list gives an empty "features" array,
// which still loads as a layer.
LayerPtr Load(const std::string& name, const std::vector<std::string>& features) {
    std::string text = R"({"type":"FeatureCollection","features":[)";
    // The comma goes in front of each feature but the first, since JSON permits no trailing comma.
    for (std::size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    text += "]}";
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                                error.GetAddressOf()))
        << error.GetMessage();
    // The name matters to the area tests: the attributes written by the operations are looked up
    // under the name of the covering layer, such as "forest.AreaOverlapRatio" or "c".
    layer->SetName(name.c_str());
    return layer;
}

// Reads a result back through the interface by attribute name and converts it to double, so the
// tests don't depend on how the value is stored.
double DoubleValue(ZR::Interfaces::IShapeObject* shape, const std::string& name) {
    ::Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name.c_str(), &value, error); });
    return value.ToDouble();
}

} // namespace

TEST(OverlapExports, IntersectChecksLayersThenHandsOutAfterTheWork) {
    // Only the first square of a meets b: they share 5 to 10 on both axes, which is 5 x 5 = 25.
    // The second one, at 50 to 51, lies apart and must leave no object in the result.
    const LayerPtr a = Load("a", {Square(0, 0, 10, 1), Square(50, 50, 1, 2)});
    const LayerPtr b = Load("b", {Square(5, 5, 10, 1)});
    struct Case {
        ZR::Interfaces::IShapeLayer* a;
        ZR::Interfaces::IShapeLayer* b;
        std::string message;
    };
    // With both layers null or just one, the message is the same, so the text does not tell which
    // argument was missing.
    for (const Case& c :
         {Case{nullptr, nullptr, NotNull}, Case{a.GetRaw(), nullptr, NotNull}, Case{nullptr, b.GetRaw(), NotNull}}) {
        LayerPtr out;
        Core::ErrorCode error;
        EXPECT_FALSE(
            ZRSpatialShapeOperations_Intersect(c.a, c.b, true, false, out.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
    // The out-parameter is checked only when the result is handed out.
    Core::ErrorCode nullOut;
    EXPECT_FALSE(
        ZRSpatialShapeOperations_Intersect(a.GetRaw(), b.GetRaw(), true, false, nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), NullOut);
    LayerPtr held = Load("held", {});
    // A raw copy of the pointer makes the out-parameter look occupied while held keeps the
    // ownership. The call must refuse to write there, as overwriting the slot would lose the
    // caller's reference.
    ZR::Interfaces::IShapeLayer* slot = held.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(
        ZRSpatialShapeOperations_Intersect(a.GetRaw(), b.GetRaw(), true, false, &slot, occupied.GetAddressOf()));
    EXPECT_EQ(occupied.GetMessage(), OccupiedOut);
    EXPECT_EQ(slot, held.GetRaw());

    LayerPtr out;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_Intersect(a.GetRaw(), b.GetRaw(), true, true, out.GetAddressOf(),
                                                   error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(out);
    // The mask keeps the low twelve bits of the type, so flags in higher bits do not disturb the
    // comparison.
    EXPECT_EQ(out->GetGeometryType() & 0xFFF, 6);
    ASSERT_EQ(out->GetShapeObjectCount(), 1);
    EXPECT_NEAR(out->GetShapeObject(0)->GetArea(), 25.0, 1e-9);
    ::Data::Variant link;
    ASSERT_TRUE(out->GetShapeObject(0)->GetAttributeVariantByNameOrAlias("__SOURCESHAPEOBJECT", &link, nullptr));
    // The result object refers back to the very object of a that it was cut from, not to an equal
    // one. The cast brings both sides to the same interface before the pointers are compared.
    EXPECT_EQ(link.GetObject(), static_cast<Core::IObject*>(a->GetShapeObject(0)));
}

TEST(OverlapExports, EvaluateAreaIntersectConvertsTheShapeList) {
    // The first shape has area 100 and the cover takes 5 x 5 = 25 of it, giving 0.25. The second
    // coincides with its cover square, giving 1.0.
    const LayerPtr shapes = Load("shapes", {Square(0, 0, 10, 1), Square(20, 0, 10, 2)});
    LayerPtr cover = Load("forest", {Square(0, 0, 5, 1), Square(20, 0, 10, 2)});
    cover->SetLayerKind("");

    Core::ErrorCode nullList;
    EXPECT_FALSE(ZRSpatialShapeOperations_EvaluateAreaIntersect(nullptr, cover.GetRaw(), nullList.GetAddressOf()));
    EXPECT_EQ(nullList.GetMessage(), "Pointer of struct Data::Interfaces::IObjectList must not be null!");

    ::Data::ObjectList wrongKind;
    // A layer is a valid list entry but not a shape object, so the failure comes from converting
    // the entry and the message names both interfaces.
    wrongKind.GetInterface()->Add(cover.GetRaw());
    Core::ErrorCode cast;
    EXPECT_FALSE(ZRSpatialShapeOperations_EvaluateAreaIntersect(wrongKind.GetInterface().GetRaw(), cover.GetRaw(),
                                                                cast.GetAddressOf()));
    EXPECT_EQ(cast.GetMessage(), "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: "
                                 "struct ZR::Interfaces::IShapeObject");

    ::Data::ObjectList withNull;
    withNull.GetInterface()->Add(shapes->GetShapeObject(0));
    // The null stands after a good entry on purpose. If entries were handled one by one, the first
    // shape would already have been written to when the second failed.
    withNull.GetInterface()->Add(nullptr);
    Core::ErrorCode null;
    EXPECT_FALSE(ZRSpatialShapeOperations_EvaluateAreaIntersect(withNull.GetInterface().GetRaw(), cover.GetRaw(),
                                                                null.GetAddressOf()));
    EXPECT_EQ(null.GetMessage(), "Null pointer exception! Interface is not accessible: struct Core::IObject");
    // No attribute was added, so the whole list is converted before the operation touches a shape.
    EXPECT_FALSE(shapes->ContainsAttribute("forest.AreaOverlapRatio"));

    ::Data::ObjectList list;
    list.GetInterface()->Add(shapes->GetShapeObject(0));
    list.GetInterface()->Add(shapes->GetShapeObject(1));
    // The cover layer is not checked by the export: the operation reports it.
    Core::ErrorCode noCover;
    EXPECT_FALSE(
        ZRSpatialShapeOperations_EvaluateAreaIntersect(list.GetInterface().GetRaw(), nullptr, noCover.GetAddressOf()));
    EXPECT_EQ(noCover.GetMessage(), "Null pointer exception! Interface is not accessible: " + LayerType);

    // The same list that failed without a cover now succeeds, so the failed call left nothing
    // behind that blocks a later one.
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_EvaluateAreaIntersect(list.GetInterface().GetRaw(), cover.GetRaw(),
                                                               error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_NEAR(DoubleValue(shapes->GetShapeObject(0), "forest.AreaOverlapRatio"), 0.25, 1e-12);
    EXPECT_NEAR(DoubleValue(shapes->GetShapeObject(1), "forest.AreaOverlapRatio"), 1.0, 1e-12);
}

TEST(OverlapExports, EvaluateAreaIntersect1ChecksAThenC) {
    // b has the same square as a, and c covers a quarter of it (25 of 100). The expected value is
    // therefore 0.25 whether b takes part or not.
    const LayerPtr a = Load("a", {Square(0, 0, 10, 1)});
    const LayerPtr b = Load("b", {Square(0, 0, 10, 1)});
    const LayerPtr c = Load("c", {Square(0, 0, 5, 1)});
    struct Case {
        ZR::Interfaces::IShapeLayer* a;
        ZR::Interfaces::IShapeLayer* c;
    };
    // b is valid in each round, so the error can only come from a or c.
    for (const Case& k : {Case{nullptr, nullptr}, Case{nullptr, c.GetRaw()}, Case{a.GetRaw(), nullptr}}) {
        LayerPtr out;
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialShapeOperations_EvaluateAreaIntersect1(k.a, b.GetRaw(), k.c, out.GetAddressOf(),
                                                                     error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), NotNull);
    }
    // The work runs before the out-parameter is checked: A has its values afterwards.
    Core::ErrorCode nullOut;
    // b is null here and the message is still the one for the out-parameter, which shows that b
    // may be left out.
    EXPECT_FALSE(ZRSpatialShapeOperations_EvaluateAreaIntersect1(a.GetRaw(), nullptr, c.GetRaw(), nullptr,
                                                                 nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), NullOut);
    EXPECT_NEAR(DoubleValue(a->GetShapeObject(0), "c"), 0.25, 1e-12);

    // The cast gives both list entries the same type. A bare nullptr next to a layer pointer would
    // keep the loop's list type from being deduced.
    for (ZR::Interfaces::IShapeLayer* withB : {static_cast<ZR::Interfaces::IShapeLayer*>(nullptr), b.GetRaw()}) {
        LayerPtr out;
        Core::ErrorCode error;
        ASSERT_TRUE(ZRSpatialShapeOperations_EvaluateAreaIntersect1(a.GetRaw(), withB, c.GetRaw(), out.GetAddressOf(),
                                                                    error.GetAddressOf()))
            << error.GetMessage();
        ASSERT_TRUE(out);
        ASSERT_EQ(out->GetShapeObjectCount(), 1);
        // The value is read from the returned layer this time, while the check above read it from
        // a itself: both carry it.
        EXPECT_NEAR(DoubleValue(out->GetShapeObject(0), "c"), 0.25, 1e-12);
    }
}
