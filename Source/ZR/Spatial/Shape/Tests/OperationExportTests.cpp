// The ZRSpatialShapeOperations_* exports of the layer operations, coordinate rounding and
// the routing topology: argument checks in their order, list conversions, hand-out.
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using ZR::Interfaces::IShapeLayer;

// The message texts below are put together from these two type names. Within one source file such
// constants are initialised from top to bottom, so the names must stay above the messages that use
// them.
const std::string LayerType = "struct ZR::Interfaces::IShapeLayer";
const std::string ListType = "struct Data::Interfaces::IObjectList";
const std::string NullLayer = "Pointer of " + LayerType + " must not be null!";
const std::string NullList = "Pointer of " + ListType + " must not be null!";
// Expected when the address of the result pointer itself is null, as opposed to the next text,
// which belongs to a valid address whose pointer already holds a layer.
const std::string NullOut =
    "Pointer to a pointer of " + LayerType + " must not be null! Address of return must be specified!";
const std::string UsedOut = "Pointer of " + LayerType + " must be null in order to avoid memory leaks!";

// Builds a fresh EPSG factory for each call; it is released on return, while the CRS goes on in
// the returned pointer.
Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    EXPECT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr));
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

// A layer of the geometry type with a text attribute "name" and one shape per WKT text.
LayerPtr MakeLayer(std::int32_t type, const std::vector<std::pair<std::string, std::string>>& shapes,
                   std::int32_t epsg = 0) {
    LayerPtr layer;
    EXPECT_TRUE(ZRSpatialShape_CreateShapeLayer(type, layer.GetAddressOf(), nullptr));
    // Zero leaves the layer without any CRS. Otherwise source and target are the same system, so
    // the WKT coordinates are also the ones the operations work with.
    if (epsg != 0) {
        const auto crs = Crs(epsg);
        layer->SetSourceCrs(crs.GetRaw());
        layer->SetTargetCrs(crs.GetRaw());
    }
    // The attribute has to exist on the layer before the shapes can be given a value for it by
    // name.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->AddAttributeHeader("name", 19, error); });
    for (const auto& [wkt, name] : shapes) {
        // The shape is made inside the layer and comes back as a raw pointer, which this function
        // uses but does not release.
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
        EXPECT_NE(shape, nullptr) << wkt;
        const ::Data::Variant value = ::Data::Variant::FromString(name);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("name", &value, error); });
    }
    return layer;
}

// Gives a closed counterclockwise ring starting at the lower left corner. Square(5, 5, 10) runs
// from 5 to 15 on both axes; std::to_string writes six decimals, so finer fractions are lost.
std::string Square(double x0, double y0, double size) {
    auto n = [](double v) { return std::to_string(v); };
    const std::string a = n(x0), b = n(y0), c = n(x0 + size), d = n(y0 + size);
    return "POLYGON((" + a + " " + b + "," + c + " " + b + "," + c + " " + d + "," + a + " " + d + "," + a + " " + b +
           "))";
}

std::string Text(IShapeLayer* layer, std::int32_t index, const char* name) {
    ::Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->GetShapeObject(index)->GetAttributeVariantByNameOrAlias(name, &value, error);
    });
    return value.ToString();
}

// Adds up the shapes one by one, so an overlap counts once for each shape that covers it. Two 10 x
// 10 squares that overlap give 200, their union less; the tests use this to see whether an
// operation merged its input.
double Area(IShapeLayer* layer) {
    double area = 0.0;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        area += layer->GetShapeObject(i)->GetArea();
    return area;
}

::Data::ObjectList ListOf(const std::vector<Core::IObject*>& items) {
    ::Data::ObjectList list;
    // Null items are added like any other, which the tests for null elements depend on.
    for (Core::IObject* item : items)
        list.GetInterface()->Add(item);
    return list;
}

// Runs an export and gives its error text ("" on success).
std::string Failure(const std::function<bool(Core::IErrorCode**)>& call) {
    // A call that unexpectedly succeeds gives an empty text and so differs from the message the
    // caller expects.
    Core::ErrorCode error;
    const bool ok = call(error.GetAddressOf());
    if (ok)
        return "";
    // All failures tested through this helper carry the same code, 2; only the text tells them
    // apart.
    EXPECT_EQ(error.GetCode(), 2);
    return std::string(error.GetMessage());
}

} // namespace

// Several arguments are wrong at once in many cases, and the message shows which check comes
// first. IntersectLayers with three nulls complains about the list; with two valid lists and a
// null result address it reaches the check of the result.
TEST(OperationExports, ChecksInTheirOrder) {
    const LayerPtr polygons = MakeLayer(3, {{Square(0, 0, 10), "a"}});
    IShapeLayer* p = polygons.GetRaw();
    ::Data::ObjectList list;
    ::Data::Interfaces::IObjectList* l = list.GetInterface().GetRaw();
    // A second raw pointer to the input layer, standing for a result variable that is already in
    // use. It owns nothing, so nothing has to be released through it.
    IShapeLayer* occupied = p;
    struct Case {
        const char* what;
        std::function<bool(Core::IErrorCode**)> call;
        std::string message;
    };
    // The lambdas refer to p, l and occupied by reference and run only in the loop below, while
    // all three are still in scope. The list l is valid but empty: it passes the null checks, so
    // TransferAttributes gets as far as fetching the first name and fails there.
    const std::vector<Case> cases = {
        {"IntersectLayers shapes",
         [&](auto e) { return ZRSpatialShapeOperations_IntersectLayers(nullptr, nullptr, nullptr, e); }, NullList},
        {"IntersectLayers layers",
         [&](auto e) { return ZRSpatialShapeOperations_IntersectLayers(l, nullptr, nullptr, e); }, NullList},
        {"IntersectLayers out", [&](auto e) { return ZRSpatialShapeOperations_IntersectLayers(l, l, nullptr, e); },
         NullOut},
        {"IntersectWithLayer layer",
         [&](auto e) { return ZRSpatialShapeOperations_IntersectWithLayer(0, 0, 1, 1, nullptr, nullptr, e); },
         NullLayer},
        {"IntersectWithLayer out",
         [&](auto e) { return ZRSpatialShapeOperations_IntersectWithLayer(0, 0, 1, 1, p, &occupied, e); }, UsedOut},
        {"Union list", [&](auto e) { return ZRSpatialShapeOperations_Union(nullptr, nullptr, e); }, NullList},
        {"Union out", [&](auto e) { return ZRSpatialShapeOperations_Union(l, nullptr, e); }, NullOut},
        {"DifferenceLayers second",
         [&](auto e) { return ZRSpatialShapeOperations_DifferenceLayers(p, nullptr, nullptr, e); }, NullLayer},
        {"DifferenceLayers out", [&](auto e) { return ZRSpatialShapeOperations_DifferenceLayers(p, p, nullptr, e); },
         NullOut},
        {"FilterLayer layer",
         [&](auto e) { return ZRSpatialShapeOperations_FilterLayer(nullptr, 1, 0, -1, nullptr, e); }, NullLayer},
        {"FilterLayer out", [&](auto e) { return ZRSpatialShapeOperations_FilterLayer(p, 1, 0, -1, nullptr, e); },
         NullOut},
        // The out-parameter comes before the layer here.
        {"CleanLayer out first", [&](auto e) { return ZRSpatialShapeOperations_CleanLayer(nullptr, 1, nullptr, e); },
         NullOut},
        {"CleanLayer layer",
         [&](auto e) {
             // A null pointer with a valid address is a proper result variable. It satisfies the
             // check that comes first here, so the one of the layer is reached.
             IShapeLayer* empty = nullptr;
             return ZRSpatialShapeOperations_CleanLayer(nullptr, 1, &empty, e);
         },
         NullLayer},
        {"BufferLayer layer",
         [&](auto e) { return ZRSpatialShapeOperations_BufferLayer(nullptr, 1, 0, -1, false, nullptr, e); }, NullLayer},
        {"BufferLayer out",
         [&](auto e) { return ZRSpatialShapeOperations_BufferLayer(p, 1, 0, -1, true, &occupied, e); }, UsedOut},
        {"FixOverlaps layer", [&](auto e) { return ZRSpatialShapeOperations_FixOverlaps(nullptr, nullptr, e); },
         NullLayer},
        {"FixOverlaps out", [&](auto e) { return ZRSpatialShapeOperations_FixOverlaps(p, nullptr, e); }, NullOut},
        {"TransferAttributes target",
         [&](auto e) { return ZRSpatialShapeOperations_TransferAttributes(p, nullptr, nullptr, e); }, NullLayer},
        {"TransferAttributes names",
         [&](auto e) { return ZRSpatialShapeOperations_TransferAttributes(p, p, nullptr, e); }, NullList},
        {"TransferAttributes no name", [&](auto e) { return ZRSpatialShapeOperations_TransferAttributes(p, p, l, e); },
         "invalid vector subscript"},
        {"EvaluateExpressions layer",
         [&](auto e) { return ZRSpatialShapeOperations_EvaluateExpressions(nullptr, nullptr, nullptr, e); }, NullLayer},
        {"EvaluateExpressions list",
         [&](auto e) { return ZRSpatialShapeOperations_EvaluateExpressions(p, nullptr, nullptr, e); }, NullList},
        // Checked at hand-out, after the copy was made.
        {"EvaluateExpressions out",
         [&](auto e) { return ZRSpatialShapeOperations_EvaluateExpressions(p, l, nullptr, e); }, NullOut},
        {"RoundCoordinates layer", [&](auto e) { return ZRSpatialShapeOperations_RoundCoordinates(nullptr, 2, e); },
         NullLayer},
        {"CreateRoutingTopology list",
         [&](auto e) { return ZRSpatialShapeOperations_CreateRoutingTopology(nullptr, 2, false, nullptr, nullptr, e); },
         NullList},
        {"CreateRoutingTopology vertices",
         [&](auto e) { return ZRSpatialShapeOperations_CreateRoutingTopology(l, 2, false, nullptr, nullptr, e); },
         NullOut},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Failure(c.call), c.message) << c.what;
    // The refused calls must leave a result variable that was already in use as it was.
    EXPECT_EQ(occupied, p);
}

// The lists carry plain Core::IObject elements, so the compiler cannot catch an element of the
// wrong kind; the exports find it while they convert the list, and the messages name the interface
// they wanted.
TEST(OperationExports, ListConversions) {
    const LayerPtr polygons = MakeLayer(3, {{Square(0, 0, 10), "a"}});
    IShapeLayer* p = polygons.GetRaw();
    Core::IObject* shape = p->GetShapeObject(0);
    const std::string castToShape = "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: "
                                    "struct ZR::Interfaces::IShapeObject";
    const std::string castToLayer = "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: "
                                    "struct ZR::Interfaces::IShapeLayer";
    // Passed to several failing calls one after the other. It must still be null at the end, or a
    // later call would stop at the check for a used result.
    LayerPtr out;
    // Each list holds one valid object and becomes wrong only through the call it is passed to:
    // Union wants shapes and gets layers, the routing topology wants layers and gets a shape.
    const ::Data::ObjectList layers = ListOf({p});
    const ::Data::ObjectList shapes = ListOf({shape});
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_Union(layers.GetInterface().GetRaw(), out.GetAddressOf(), e);
              }),
              castToShape);
    // A bad element in both lists is reported from the list of layers.
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_IntersectLayers(
                      layers.GetInterface().GetRaw(), shapes.GetInterface().GetRaw(), out.GetAddressOf(), e);
              }),
              castToLayer);
    // Texts: any element that is no string object.
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_TransferAttributes(p, p, shapes.GetInterface().GetRaw(), e);
              }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IString");
    EXPECT_EQ(Failure([&](auto e) {
                  // Both result addresses are null as well, yet the message is about the cast: the
                  // elements are converted before the results are checked. The empty list in the
                  // order test has nothing to convert and so gets as far as the result check.
                  return ZRSpatialShapeOperations_CreateRoutingTopology(shapes.GetInterface().GetRaw(), 2, false,
                                                                        nullptr, nullptr, e);
              }),
              castToLayer);
    // Null elements.
    const ::Data::ObjectList nulls = ListOf({shape, nullptr});
    const std::string nullObject = "Null pointer exception! Interface is not accessible: struct Core::IObject";
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_Union(nulls.GetInterface().GetRaw(), out.GetAddressOf(), e);
              }),
              nullObject);
    const ::Data::ObjectList nullLayers = ListOf({p, nullptr});
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_IntersectLayers(
                      shapes.GetInterface().GetRaw(), nullLayers.GetInterface().GetRaw(), out.GetAddressOf(), e);
              }),
              nullObject);
    EXPECT_EQ(Failure([&](auto e) {
                  // The first element, a shape, is already no string, so the text names IString
                  // here and not IObject as for the other lists with a null element.
                  return ZRSpatialShapeOperations_EvaluateExpressions(p, nulls.GetInterface().GetRaw(),
                                                                      out.GetAddressOf(), e);
              }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IString");
    // None of the failed conversions may have handed out a layer.
    EXPECT_TRUE(out.IsEmpty());
}

TEST(OperationExports, OperationsHandOutTheirLayers) {
    const LayerPtr polygons = MakeLayer(3, {{Square(0, 0, 10), "a"}, {Square(5, 5, 10), "b"}});
    IShapeLayer* p = polygons.GetRaw();
    Core::ErrorCode error;

    // Both calls describe the same box, once from the lower left corner and once from the upper
    // right one; the order of the corners must not matter.
    LayerPtr clipped, swapped;
    ASSERT_TRUE(
        ZRSpatialShapeOperations_IntersectWithLayer(0, 0, 8, 20, p, clipped.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(
        ZRSpatialShapeOperations_IntersectWithLayer(8, 20, 0, 0, p, swapped.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(clipped->GetShapeObjectCount(), swapped->GetShapeObjectCount());
    // The box cuts the first square to 8 x 10 = 80. The second starts at x = 5 and keeps 3 x 10 =
    // 30. The shapes are clipped one by one, so their common part counts twice.
    EXPECT_NEAR(Area(clipped.GetRaw()), 80.0 + 30.0, 1e-6);
    EXPECT_NEAR(Area(swapped.GetRaw()), Area(clipped.GetRaw()), 1e-9);

    ::Data::ObjectList shapes = ListOf({p->GetShapeObject(0), p->GetShapeObject(1)});
    LayerPtr united;
    ASSERT_TRUE(
        ZRSpatialShapeOperations_Union(shapes.GetInterface().GetRaw(), united.GetAddressOf(), error.GetAddressOf()));
    // 100 + 100 less the common 5 x 5 gives 175; without merging the sum would be 200.
    EXPECT_NEAR(Area(united.GetRaw()), 175.0, 1e-6);

    ::Data::ObjectList first = ListOf({p->GetShapeObject(0)});
    ::Data::ObjectList others = ListOf({MakeLayer(3, {{Square(5, 5, 10), "c"}}).GetRaw()});
    LayerPtr intersected;
    ASSERT_TRUE(ZRSpatialShapeOperations_IntersectLayers(first.GetInterface().GetRaw(), others.GetInterface().GetRaw(),
                                                         intersected.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Squares from 0 to 10 and from 5 to 15 share the range 5 to 10 on both axes, so 5 x 5 = 25 is
    // left.
    EXPECT_NEAR(Area(intersected.GetRaw()), 25.0, 1e-6);

    // The 2 x 2 hole lies in the first square away from the overlap, so it takes off exactly 4.
    // The result starts from 175 and not 200, which shows that the overlap counts once in the
    // difference.
    const LayerPtr hole = MakeLayer(3, {{Square(2, 2, 2), "h"}});
    LayerPtr difference;
    ASSERT_TRUE(
        ZRSpatialShapeOperations_DifferenceLayers(p, hole.GetRaw(), difference.GetAddressOf(), error.GetAddressOf()));
    EXPECT_NEAR(Area(difference.GetRaw()), 175.0 - 4.0, 1e-6);

    LayerPtr buffered, perShape, filtered, fixed, cleaned;
    ASSERT_TRUE(
        ZRSpatialShapeOperations_BufferLayer(p, 1.0, 0, -1, false, buffered.GetAddressOf(), error.GetAddressOf()));
    // With false the buffers of both squares merge into one shape; with true, in the next call,
    // each shape keeps a buffer of its own.
    EXPECT_EQ(buffered->GetShapeObjectCount(), 1);
    ASSERT_TRUE(
        ZRSpatialShapeOperations_BufferLayer(p, 1.0, 2, -1, true, perShape.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(perShape->GetShapeObjectCount(), 2);
    // A distance of 1 on each side makes 12 x 12 = 144 of each square, counted twice because the
    // buffers stay apart. Rounded corners would give about 143.14, so the tolerance also proves
    // that the corners stay sharp.
    EXPECT_NEAR(Area(perShape.GetRaw()), 2 * 144.0, 1e-3);
    // Out and back with square joins gives the merged outline again.
    ASSERT_TRUE(ZRSpatialShapeOperations_FilterLayer(p, 1.0, 2, -1, filtered.GetAddressOf(), error.GetAddressOf()));
    // The area is that of the union, 175, so the overlap of the two input squares is gone from the
    // result as well.
    EXPECT_NEAR(Area(filtered.GetRaw()), 175.0, 1e-3);
    // Unlike the buffer with merging, fixing overlaps and cleaning keep the number of shapes: both
    // inputs must still be there as separate shapes.
    ASSERT_TRUE(ZRSpatialShapeOperations_FixOverlaps(p, fixed.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(fixed->GetShapeObjectCount(), 2);
    ASSERT_TRUE(ZRSpatialShapeOperations_CleanLayer(p, 0.01, cleaned.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(cleaned->GetShapeObjectCount(), 2);

    // An operation without a result layer succeeds with the out-parameter left null.
    const LayerPtr lines = MakeLayer(2, {{"LINESTRING(0 0,1 1)", "l"}});
    LayerPtr none;
    // True means only that no error occurred. A caller has to test the result pointer before using
    // it, as it can still be null.
    EXPECT_TRUE(ZRSpatialShapeOperations_CleanLayer(lines.GetRaw(), 0.01, none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(
        ZRSpatialShapeOperations_DifferenceLayers(lines.GetRaw(), p, none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(none.IsEmpty());
    // The same error object went through all the calls above, so a single check shows that none of
    // them left an error behind, not even those without a result.
    EXPECT_TRUE(error.GetInterface().IsEmpty());
}

TEST(OperationExports, TransferAttributesUsesTheFirstName) {
    // The source square covers 0 to 10 and so contains the first target square (2 to 6) but not
    // the second (50 to 54). One target shape can receive the value and the other has to keep its
    // own.
    const LayerPtr source = MakeLayer(3, {{Square(0, 0, 10), "from source"}}, 3794);
    // The second name exists in the source too, so its absence from the target later on cannot be
    // put down to a missing attribute.
    Core::CallChecked([&](Core::IErrorCode** error) { return source->AddAttributeHeader("b", 19, error); });
    const LayerPtr target = MakeLayer(3, {{Square(2, 2, 4), "old"}, {Square(50, 50, 4), "far"}}, 3794);
    const ::Data::ObjectList names = ::Data::ObjectList::FromStrings({"name", "b"});
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_TransferAttributes(source.GetRaw(), target.GetRaw(),
                                                            names.GetInterface().GetRaw(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(Text(target.GetRaw(), 0, "name"), "from source");
    EXPECT_EQ(Text(target.GetRaw(), 1, "name"), "far");
    // The list named "b" as well, but only the first name is transferred and no header is created
    // for the rest.
    EXPECT_FALSE(target->ContainsAttribute("b"));

    const ::Data::ObjectList missing = ::Data::ObjectList::FromStrings({"height"});
    // The message quotes the layer name, so the source needs one before the failing call.
    source->SetName("parcels");
    EXPECT_EQ(Failure([&](auto e) {
                  return ZRSpatialShapeOperations_TransferAttributes(source.GetRaw(), target.GetRaw(),
                                                                     missing.GetInterface().GetRaw(), e);
              }),
              "Attribute height does not exists within parcels");
}

TEST(OperationExports, EvaluateExpressionsHandsOutACopy) {
    const LayerPtr layer = MakeLayer(3, {{Square(0, 0, 10), "a"}, {Square(0, 0, 2), "b"}});
    // The second assignment reads what the first one wrote, so the order of the list counts: size
    // = 12, then more = 12 + 1 = 13.
    const ::Data::ObjectList assignments = ::Data::ObjectList::FromStrings({"size = 3 * 4", "more = size + 1"});
    LayerPtr result;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_EvaluateExpressions(layer.GetRaw(), assignments.GetInterface().GetRaw(),
                                                             result.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_FALSE(result.IsEmpty());
    // The result has to be a separate object; together with the last check, which finds no "size"
    // in the input, this shows that the input layer is not changed.
    EXPECT_NE(result.GetRaw(), layer.GetRaw());
    ::Data::Variant more;
    // Reads the second shape, so a result written to the first shape alone would be noticed.
    Core::CallChecked([&](Core::IErrorCode** failure) {
        return result->GetShapeObject(1)->GetAttributeVariantByNameOrAlias("more", &more, failure);
    });
    EXPECT_EQ(more.ToDouble(), 13.0);
    EXPECT_FALSE(layer->ContainsAttribute("size"));
}

namespace {

// A line layer of one shape with the points; its CRS pair as given (0: none).
LayerPtr LineLayer(const std::vector<std::array<double, 3>>& points, std::int32_t source = 0, std::int32_t target = 0) {
    LayerPtr layer;
    EXPECT_TRUE(ZRSpatialShape_CreateShapeLayer(0x1002, layer.GetAddressOf(), nullptr));
    // The source CRS is set before the points go in and the target CRS after them, so the points
    // are always written in the units of the source: degrees for 4326, metres for 3794.
    if (source != 0)
        layer->SetSourceCrs(Crs(source).GetRaw());
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
    std::vector<Geometry::Point3<double>> part;
    for (const auto& p : points)
        part.push_back({p[0], p[1], p[2]});
    EXPECT_TRUE(shape->AddPartPoints(part.data(), static_cast<std::int32_t>(part.size()), false));
    if (target != 0)
        layer->SetTargetCrs(Crs(target).GetRaw());
    return layer;
}

// Gives the first part of the first shape as x, y, z, x, y, z and so on, so a line of two points
// makes six values. The values are copied out, which lets a test hold the state from before a call
// and compare it afterwards.
std::vector<double> Coordinates(IShapeLayer* layer) {
    std::vector<double> values;
    ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(0);
    const auto* points = shape->GetPartPointsConst(0);
    for (std::uint64_t i = 0; i < shape->CountPartPoints(0); ++i)
        values.insert(values.end(), {points[i].x, points[i].y, points[i].z});
    return values;
}

} // namespace

TEST(RoundCoordinatesExport, Cases) {
    struct Case {
        double value;
        std::int32_t digits;
        double expected;
    };
    // 1.005 * 100 is 100.49999999999999 in 64-bit floating point.
    const std::vector<Case> cases = {{1.005, 2, 1.0},      {0.125, 2, 0.13},   {-0.125, 2, -0.13},   {2.5, 0, 3.0},
                                     {-2.5, 0, -3.0},      {1234.5, -2, 1200}, {-1250.0, -2, -1300}, {7.0, 0, 7.0},
                                     {0.333333, 3, 0.333}, {-0.0004, 3, -0.0}};
    for (const Case& c : cases) {
        // The value in x, y and z alike.
        const LayerPtr layer = LineLayer({{c.value, c.value, c.value}, {1, 2, 3}});
        Core::ErrorCode error;
        ASSERT_TRUE(ZRSpatialShapeOperations_RoundCoordinates(layer.GetRaw(), c.digits, error.GetAddressOf()))
            << error.GetMessage();
        // The first three values are x, y and z of the first point, the one with the tested value;
        // the second point only completes the line.
        const std::vector<double> values = Coordinates(layer.GetRaw());
        // The comparison is exact, without a tolerance. Since -0.0 equals 0.0 in floating point,
        // the sign of a rounded zero is left open.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(values[static_cast<std::size_t>(axis)], c.expected) << c.value << " digits " << c.digits;
    }
}

// Two different refusals are told apart: a layer projected to a spherical target, and a layer
// whose own coordinates are spherical with no target set. A spherical source with a plane target
// is accepted.
TEST(RoundCoordinatesExport, SphericalLayersAreRefused) {
    const LayerPtr toWgs84 = LineLayer({{500000.5, 100000.5, 0}, {500100, 100100, 0}}, 3794, 4326);
    EXPECT_EQ(Failure([&](auto e) { return ZRSpatialShapeOperations_RoundCoordinates(toWgs84.GetRaw(), 2, e); }),
              "Rounding of spherical coordinates is not supported!");
    const LayerPtr wgs84 = LineLayer({{14.5, 46.05, 0}, {14.6, 46.1, 0}}, 4326);
    // Taken before the refused call to show that a refusal leaves the coordinates as they were.
    const std::vector<double> before = Coordinates(wgs84.GetRaw());
    EXPECT_EQ(Failure([&](auto e) { return ZRSpatialShapeOperations_RoundCoordinates(wgs84.GetRaw(), 2, e); }),
              "Rounding spherical coordinates is not supported! Set the target projection to nonspherical.");
    EXPECT_EQ(Coordinates(wgs84.GetRaw()), before);
    // Projected for display: rounded in the projected coordinates.
    const LayerPtr projected = LineLayer({{14.5, 46.05, 0}, {14.6, 46.1, 0}}, 4326, 3794);
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_RoundCoordinates(projected.GetRaw(), 1, error.GetAddressOf()))
        << error.GetMessage();
    // The projected numbers need not be known: a value already rounded to one decimal must come
    // out of the same rounding unchanged.
    for (double value : Coordinates(projected.GetRaw()))
        EXPECT_EQ(value, std::round(value * 10.0) / 10.0);
}

TEST(RoundCoordinatesExport, NothingChangesUnlessEveryValueFits) {
    // The second shape's product does not fit a 64-bit integer: the first keeps its values.
    LayerPtr layer = LineLayer({{1.234, 2.345, 3.456}, {4.567, 5.678, 6.789}});
    // Added after the first shape, so a method that rounded shape by shape would already have
    // changed the first when it met the bad value.
    ZR::Interfaces::IShapeObject* second = layer->CreateShapeObject();
    // With two digits, 1e300 * 100 is far beyond the largest 64-bit integer, about 9.2e18. It
    // stands in the second point, behind values that fit.
    const std::vector<Geometry::Point3<double>> far{{1.0, 1.0, 0.0}, {1e300, 2.0, 0.0}};
    ASSERT_TRUE(second->AddPartPoints(far.data(), 2, false));
    const std::vector<double> before = Coordinates(layer.GetRaw());
    const std::string message =
        Failure([&](auto e) { return ZRSpatialShapeOperations_RoundCoordinates(layer.GetRaw(), 2, e); });
    // Only the telling part of the message is searched for, so the text around it may change.
    EXPECT_NE(message.find("does not fit a 64-bit integer"), std::string::npos) << message;
    EXPECT_EQ(Coordinates(layer.GetRaw()), before);
    // The layer is usable afterwards (no insertion left open).
    Core::ErrorCode error;
    // With -300 digits the huge value shrinks to about 1e300 / 1e300 = 1 and fits, while all the
    // small ones become 0. The same layer that was refused before is therefore accepted now.
    EXPECT_TRUE(ZRSpatialShapeOperations_RoundCoordinates(layer.GetRaw(), -300, error.GetAddressOf()))
        << error.GetMessage();
    // Two points with three coordinates each make the six zeros.
    EXPECT_EQ(Coordinates(layer.GetRaw()), std::vector<double>(6, 0.0));
    // Boxes and the spatial index follow the new coordinates.
    Core::Ptr<Data::Interfaces::IObjectList> found;
    // Before rounding, the shapes began at 1.234 and at 1.0, outside this box around the origin.
    // Now both have a point at (0, 0), so finding two proves that the stored boxes were renewed.
    EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(-0.5, -0.5, 0.5, 0.5, found.GetAddressOf()), 2u);
}

TEST(RoutingTopologyExport, EmptyListAndHandOut) {
    ::Data::ObjectList empty;
    LayerPtr vertices, edges;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShapeOperations_CreateRoutingTopology(
        empty.GetInterface().GetRaw(), 2, false, vertices.GetAddressOf(), edges.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Even without input both layers are created, with no shapes in them, so a caller need not
    // treat an empty list as a special case.
    ASSERT_FALSE(vertices.IsEmpty());
    ASSERT_FALSE(edges.IsEmpty());
    EXPECT_EQ(vertices->GetShapeObjectCount(), 0);
    EXPECT_EQ(edges->GetShapeObjectCount(), 0);
    // There is no input layer to take a CRS from, so none is set on either result.
    EXPECT_EQ(vertices->GetTargetCrs(), nullptr);
    EXPECT_EQ(edges->GetTargetCrs(), nullptr);

    // A cross of two lines meeting at (5, 0); every point is a node with threshold 1.
    const LayerPtr lines = MakeLayer(2, {{"LINESTRING(0 0,5 0,10 0)", "a"}, {"LINESTRING(5 -5,5 0,5 5)", "b"}}, 3794);
    const ::Data::ObjectList layers = ListOf({lines.GetRaw()});
    LayerPtr v, e;
    ASSERT_TRUE(ZRSpatialShapeOperations_CreateRoutingTopology(
        layers.GetInterface().GetRaw(), 1, true, v.GetAddressOf(), e.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Each line has three points and so gives two edges, four together. The nodes are the four
    // outer ends and the crossing at (5, 0), which both lines share and which counts once: five.
    EXPECT_EQ(e->GetShapeObjectCount(), 4);
    EXPECT_EQ(v->GetShapeObjectCount(), 5);
    // Asserted because the next line calls through the pointer. The CRS of the input layer has to
    // arrive on both results.
    ASSERT_NE(v->GetTargetCrs(), nullptr);
    EXPECT_EQ(v->GetTargetCrs()->GetSrsId(), 3794);
    EXPECT_EQ(e->GetTargetCrs()->GetSrsId(), 3794);

    // A bad edges out-parameter fails after the vertices layer went to the caller.
    LayerPtr handed;
    EXPECT_EQ(Failure([&](auto err) {
                  return ZRSpatialShapeOperations_CreateRoutingTopology(layers.GetInterface().GetRaw(), 2, false,
                                                                        handed.GetAddressOf(), nullptr, err);
              }),
              NullOut);
    // The call returned false and still gave out a layer. A caller therefore has to release the
    // vertices after a failure too; here the pointer object does so.
    EXPECT_FALSE(handed.IsEmpty());
}
