// The triangulation and Voronoi operation exports: checks, hand-out and failures.
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using Operation = bool (*)(ZR::Interfaces::IShapeLayer*, ZR::Interfaces::IShapeLayer**, Core::IErrorCode**);

// The exports put this spelling of the type, with its "struct " prefix, into their messages, and
// the tests compare whole strings, so one changed character here fails each null and occupied
// check below.
const std::string LayerType = "struct ZR::Interfaces::IShapeLayer";

// Takes features already joined by commas and wraps them in one collection. A function that
// returns a value can't use ASSERT macros, so a failed load is only recorded and the caller still
// carries on with whatever the pointer holds.
LayerPtr Load(const std::string& features) {
    const std::string text = R"({"type":"FeatureCollection","features":[)" + features + "]}";
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                                error.GetAddressOf()))
        << error.GetMessage();
    return layer;
}

// Both arguments are pasted in unescaped: the name must hold no quotes or backslashes, and the
// geometry must be a complete JSON object.
std::string Feature(const std::string& name, const std::string& geometry) {
    return R"({"type":"Feature","properties":{"name":")" + name + R"("},"geometry":)" + geometry + "}";
}

// The point d sits at y = 11 on purpose for the geometry: at (10,10) all four points would lie on
// one circle, and either diagonal would be an equally valid Delaunay split.
LayerPtr Points() {
    return Load(Feature("a", R"({"type":"Point","coordinates":[0,0]})") + "," +
                Feature("b", R"({"type":"Point","coordinates":[10,0]})") + "," +
                Feature("c", R"({"type":"Point","coordinates":[0,10]})") + "," +
                Feature("d", R"({"type":"Point","coordinates":[10,11]})"));
}

// Two separate squares with areas 100 and 16, so a result object can be matched to its source by
// area as well as by name.
LayerPtr Squares() {
    return Load(Feature("s", R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]]]})") + "," +
                Feature("t", R"({"type":"Polygon","coordinates":[[[20,0],[24,0],[24,4],[20,4],[20,0]]]})"));
}

std::string Name(ZR::Interfaces::IShapeObject* shape) {
    Data::Variant value;
    Core::ErrorCode error;
    EXPECT_TRUE(shape->GetAttributeVariantByNameOrAlias("name", &value, error.GetAddressOf())) << error.GetMessage();
    return value.ToString();
}

} // namespace

TEST(TriangulationExports, ResultsAreHandedOutWithTheirValues) {
    const LayerPtr squares = Squares();
    LayerPtr triangles;
    Core::ErrorCode error;
    ASSERT_TRUE(
        ZRSpatialShapeOperations_TriangulateLayer(squares.GetRaw(), triangles.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(triangles);
    ASSERT_EQ(triangles->GetShapeObjectCount(), 2);
    // Object 1 still carries the name "t", which shows that attributes and feature order survive
    // the triangulation.
    EXPECT_EQ(Name(triangles->GetShapeObject(1)), "t");
    // A square splits into two triangles, held as parts of one object; their areas, 50 + 50, must
    // add up to the original 100.
    EXPECT_EQ(triangles->GetShapeObject(0)->CountParts(), 2u);
    EXPECT_NEAR(triangles->GetShapeObject(0)->GetArea(), 100.0, 1e-9);
    // The input layer must keep its objects, since the result is a separate layer.
    EXPECT_EQ(squares->GetShapeObjectCount(), 2);

    LayerPtr pointTriangles;
    // The temporary layer lives until the end of this full expression, so its raw pointer stays
    // valid during the call.
    ASSERT_TRUE(ZRSpatialShapeOperations_TriangulateLayer(Points().GetRaw(), pointTriangles.GetAddressOf(),
                                                          error.GetAddressOf()));
    // Unlike polygons, which give one object per feature, the four points together give a single
    // object holding both triangles.
    ASSERT_EQ(pointTriangles->GetShapeObjectCount(), 1);
    // Only the low twelve bits are compared, so higher bits in the type value can't fail the
    // check.
    EXPECT_EQ(pointTriangles->GetGeometryType() & 0xFFF, 6);
    EXPECT_EQ(pointTriangles->GetShapeObject(0)->CountParts(), 2u);

    LayerPtr cells;
    const LayerPtr points = Points();
    ASSERT_TRUE(
        ZRSpatialShapeOperations_GenerateVoronoiDiagram(points.GetRaw(), cells.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_EQ(cells->GetShapeObjectCount(), 4);
    EXPECT_EQ(cells->GetBaseGeometryType(), 3);
    // Cells in the order of the points sorted by x, then y.
    std::string names;
    for (std::int32_t i = 0; i < 4; ++i)
        names += Name(cells->GetShapeObject(i));
    // The points were loaded as a, b, c, d; sorting gives a (0,0), c (0,10), b (10,0), d (10,11).
    // Code that pairs cells with points by index would therefore mix up b and c.
    EXPECT_EQ(names, "acbd");
}

TEST(TriangulationExports, NoLayerIsASuccessWithANullResult) {
    const LayerPtr lines = Load(Feature("l", R"({"type":"LineString","coordinates":[[0,0],[5,5]]})"));
    LayerPtr result;
    Core::ErrorCode error;
    // Lines can't be triangulated here, yet the call returns true and sets no error, so callers
    // must test the result pointer as well as the return value.
    EXPECT_TRUE(ZRSpatialShapeOperations_TriangulateLayer(lines.GetRaw(), result.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(result);
    EXPECT_FALSE(error.GetInterface());
}

TEST(TriangulationExports, ChecksAndFailures) {
    const LayerPtr points = Points();
    // Both exports share one signature, so the same argument checks run against each.
    for (Operation operation :
         {&ZRSpatialShapeOperations_TriangulateLayer, &ZRSpatialShapeOperations_GenerateVoronoiDiagram}) {
        // The layer is checked before the out-parameter.
        Core::ErrorCode noLayer;
        EXPECT_FALSE(operation(nullptr, nullptr, noLayer.GetAddressOf()));
        EXPECT_EQ(noLayer.GetCode(), 2);
        EXPECT_EQ(noLayer.GetMessage(), "Pointer of " + LayerType + " must not be null!");

        Core::ErrorCode noOut;
        EXPECT_FALSE(operation(points.GetRaw(), nullptr, noOut.GetAddressOf()));
        EXPECT_EQ(noOut.GetMessage(),
                  "Pointer to a pointer of " + LayerType + " must not be null! Address of return must be specified!");

        // A plain copy of the pointer that owns nothing; any non-null value would do to make the
        // out-parameter count as occupied.
        ZR::Interfaces::IShapeLayer* occupied = points.GetRaw();
        Core::ErrorCode full;
        EXPECT_FALSE(operation(points.GetRaw(), &occupied, full.GetAddressOf()));
        EXPECT_EQ(full.GetMessage(), "Pointer of " + LayerType + " must be null in order to avoid memory leaks!");
        // The refused call must leave the caller's pointer as it was.
        EXPECT_EQ(occupied, points.GetRaw());
    }

    // The array owns its layers, which keeps them alive through the loop. The polygons fail on
    // geometry type, while the single point has the right type but still ends in the empty
    // container message.
    const std::pair<LayerPtr, std::string> failures[] = {
        {Squares(), "Input ShapeLayer of incorrect type. Must be of type Point."},
        {Load(Feature("one", R"({"type":"Point","coordinates":[1,1]})")), "Container is empty!"}};
    for (const auto& [layer, message] : failures) {
        LayerPtr result;
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialShapeOperations_GenerateVoronoiDiagram(layer.GetRaw(), result.GetAddressOf(),
                                                                     error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), message);
        // After a failure the out-parameter is still null, so there is nothing to release.
        EXPECT_FALSE(result);
    }
}
