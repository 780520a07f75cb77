// Shape objects: parts, types, measures, identifiers and their interface conventions.
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/ExportsProperties.h>

#include <gtest/gtest.h>

#include <limits>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;

namespace {

// The tests never release the returned pointer, so the layer has to stay in scope for as long as
// the shape is used.
ShapeObjectImpl* NewShape(ShapeLayerImpl& layer) { return layer.AddNewShapeObject(); }

// A closed triangle: the first corner is repeated at the end, so three corners take four points.
const std::vector<Point> Ring{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}};

} // namespace

TEST(ShapeObject, NewShapesAreEmpty) {
    for (std::int32_t type : {1, 2, 3}) {
        auto layer = CreateShapeLayer(type);
        ShapeObjectImpl* shape = NewShape(*layer);
        EXPECT_EQ(shape->CountParts(), 0u);
        EXPECT_EQ(shape->GetGeometryType(), static_cast<std::uint32_t>(type));
        EXPECT_EQ(shape->GetZFlag(), 0u);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        ASSERT_TRUE(shape->GetBoundingBox(box.GetAddressOf()));
        // The box of an empty shape is inverted, with min at the largest double and max at
        // lowest(), so the first real point would replace both. It has to be lowest(), because
        // min() of a double is a tiny positive number.
        EXPECT_EQ(box->GetBox()->min.x, std::numeric_limits<double>::max());
        EXPECT_EQ(box->GetBox()->max.z, std::numeric_limits<double>::lowest());
        // A shape without a style of its own answers with the layer's style, so only HasOwnStyle
        // tells the two cases apart.
        EXPECT_EQ(shape->GetStyle(), layer->GetStyle());
        EXPECT_FALSE(shape->HasOwnStyle());
    }
}

TEST(ShapeObject, PartsAndTheirChecks) {
    auto layer = CreateShapeLayer(3);
    ShapeObjectImpl* shape = NewShape(*layer);
    // Clears the flag so that the checks below can tie a change to AddPartPoints: refused calls
    // must leave it clear, the first accepted one must set it.
    layer->SetModified(false);
    EXPECT_FALSE(shape->AddPartPoints(Ring.data(), 0, false));
    EXPECT_FALSE(shape->AddPartPoints(nullptr, 3, false));
    EXPECT_FALSE(layer->IsModified());
    ASSERT_TRUE(shape->AddPartPoints(Ring.data(), 4, false));
    EXPECT_TRUE(layer->IsModified());
    const Point hole[4] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}};
    ASSERT_TRUE(shape->AddPartPoints(hole, 4, true));
    // One point is enough for a part, even for a hole, since only a zero count and a null pointer
    // are refused.
    ASSERT_TRUE(shape->AddPartPoints(hole, 1, true));
    EXPECT_FALSE(shape->IsOuterPart(1));
    // Holes do not make a shape multi. With one outer ring and two holes the type stays 3; the
    // second outer ring raises it to 3 + 3 = 6.
    EXPECT_EQ(shape->GetGeometryType(), 3u);
    EXPECT_FALSE(shape->IsMulti());
    ASSERT_TRUE(shape->AddPartPoints(Ring.data(), 4, false));
    EXPECT_EQ(shape->GetGeometryType(), 6u);
    EXPECT_EQ(shape->CountPartPoints(0), 4u);
    // The parts are numbered 0 to 3 here, and an index outside that range gives a count of 0 or a
    // null pointer instead of an exception.
    EXPECT_EQ(shape->CountPartPoints(-1), 0u);
    EXPECT_EQ(shape->GetPartPoints(9), nullptr);
    EXPECT_EQ(shape->GetPartPointsConst(1)[1].x, 2.0);

    ZR::Interfaces::IShapePart* part = nullptr;
    EXPECT_FALSE(shape->GetPart(-1, &part));
    EXPECT_FALSE(shape->GetPart(0, nullptr));
    ASSERT_TRUE(shape->GetPart(1, &part));
    // Adopt takes over the reference from GetPart, but part itself keeps its value. The next call
    // is refused although index 0 exists, so the out slot must be null on entry.
    Core::Ptr<ZR::Interfaces::IShapePart> owned = Core::Ptr<ZR::Interfaces::IShapePart>::Adopt(part);
    EXPECT_FALSE(shape->GetPart(0, &part));
    EXPECT_TRUE(owned->IsInnerRing());
    // GetPart hands out a copy: writing 99 into it leaves the shape's own first hole point at x =
    // 1.
    owned->GetPoints()[0].x = 99;
    EXPECT_EQ(shape->GetPartPointsConst(1)[0].x, 1.0);
    // The object is appended as part 4 and brings its inner-ring mark along, so the caller need
    // not mark it again.
    ASSERT_TRUE(shape->AddPartObject(owned.GetRaw()));
    EXPECT_FALSE(shape->IsOuterPart(4));

    // With five parts the index 5 is one past the end and is refused; removing 4, the last valid
    // index, brings the count back to four.
    EXPECT_FALSE(shape->RemovePart(static_cast<std::int32_t>(shape->CountParts())));
    EXPECT_TRUE(shape->RemovePart(4));
    EXPECT_EQ(shape->CountParts(), 4u);

    Core::ErrorCode outOfBounds, notPositive, nullPoints;
    // Each failing call gets its own ErrorCode, so each message can be tied to one bad argument.
    EXPECT_FALSE(shape->SetPartPoints(4, Ring.data(), 4, outOfBounds.GetAddressOf()));
    EXPECT_EQ(outOfBounds.GetMessage(), "Part index 4 out of bounds 4");
    EXPECT_FALSE(shape->SetPartPoints(0, Ring.data(), 0, notPositive.GetAddressOf()));
    EXPECT_EQ(notPositive.GetMessage(), "n3DPoints 0 must be positive");
    EXPECT_FALSE(shape->SetPartPoints(0, nullptr, 3, nullPoints.GetAddressOf()));
    EXPECT_EQ(nullPoints.GetMessage(), "Pointer of struct Geometry::Point3<double> must not be null!");
    // The error argument may be null. The points are replaced, not appended, so part 0 shrinks
    // from four points to two.
    ASSERT_TRUE(shape->SetPartPoints(0, hole, 2, nullptr));
    EXPECT_EQ(shape->CountPartPoints(0), 2u);

    shape->RemoveAllParts();
    EXPECT_EQ(shape->CountParts(), 0u);
    EXPECT_FALSE(shape->HasValidBox());
}

TEST(ShapeObject, MultiPointsAndHeights) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* shape = NewShape(*layer);
    const Point two[2] = {{0, 0, 0}, {1, 1, 0}};
    // Two points within a single part already make the shape multi: 1 + 3 = 4. For polygons it is
    // the number of outer rings that decides.
    shape->AddPartPoints(two, 2, false);
    EXPECT_EQ(shape->GetGeometryType(), 4u);
    EXPECT_EQ(shape->GetGeometryTypeWithZ(), 4u);
    const Point high{2, 2, 5};
    shape->AddPartPoints(&high, 1, false);
    // One point with a height is enough to add the Z flag of 4096 for the whole shape.
    EXPECT_EQ(shape->GetGeometryTypeWithZ(), 4u + 4096u);
    EXPECT_EQ(shape->GetMaxZ(), 5.0);
    EXPECT_EQ(shape->GetMinZ(), 0.0);
    // The mean runs over the points of all parts, (0 + 0 + 5) / 3. Averaging the parts first would
    // give 2.5.
    EXPECT_NEAR(shape->GetMeanZ(), 5.0 / 3, 1e-12);
    EXPECT_EQ(shape->GetIndex(), 0);
    EXPECT_EQ(layer->CountPoints(2), 3u);
    EXPECT_EQ(layer->CountPoints(7), 0u);
}

TEST(ShapeObject, HeightProfileMarks) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* shape = NewShape(*layer);
    const Point descending[4] = {{0, 0, 10.0}, {1, 0, 10.005}, {2, 0, 10.02}, {3, 0, 9.0}};
    shape->AddPartPoints(descending, 4, false);
    // With true the heights are expected to fall. The rise of 0.005 to 10.005 is tolerated, the
    // further rise to 10.02 is marked, and the drop to 9.0 is fine. The mark sits in byte 4 of
    // each point's flags.
    EXPECT_TRUE(shape->MarkHeightProfileViolations(true));
    EXPECT_EQ(shape->Parts[0].Flags[1][4], 0);
    EXPECT_EQ(shape->Parts[0].Flags[2][4], 1);
    EXPECT_EQ(shape->Parts[0].Flags[3][4], 0);
    const Point ascending[3] = {{0, 0, 1.0}, {1, 0, 1.0}, {2, 0, 2.0}};
    shape->AddPartPoints(ascending, 3, false);
    // With false the heights must really rise: the second 1.0 is marked for staying level, while
    // the step to 2.0 passes.
    shape->MarkHeightProfileViolations(false);
    EXPECT_EQ(shape->Parts[1].Flags[1][4], 1);
    EXPECT_EQ(shape->Parts[1].Flags[2][4], 0);
}

TEST(ShapeObject, IdentifierFromColumnOrProperties) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* shape = NewShape(*layer);
    ::Data::Variant id;
    // Having no identifier is not an error. The call succeeds with a Null value, so callers must
    // look at the type and not only at the result.
    ASSERT_TRUE(shape->GetIdentifier(&id, nullptr));
    EXPECT_EQ(id.GetType(), ::Data::Structures::ValueType::Null);

    Core::Ptr<::Data::Interfaces::IProperties> properties;
    ASSERT_TRUE(Data_CreateProperties(properties.GetAddressOf(), nullptr));
    ::Data::Variant seventeen(std::int32_t{17});
    ASSERT_TRUE(properties->RegisterProperty("id", "", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32),
                                             "", "", false, nullptr));
    ASSERT_TRUE(properties->SetValue("id", &seventeen, nullptr));
    shape->SetProperties(properties.GetRaw());
    ::Data::Variant fromProperties;
    ASSERT_TRUE(shape->GetIdentifier(&fromProperties, nullptr));
    EXPECT_EQ(fromProperties.ToInt32(), 17);

    layer->AddHeaderObject("Code", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    // Column names match without regard to case: the header is "Code", the identifier name "code"
    // and the value is set through "CODE". The properties still hold 17, so reading 5 shows that
    // the column wins.
    layer->SetIdentifierName("code");
    ::Data::Variant five(std::int64_t{5});
    shape->SetAttributeValueByNameOrAlias("CODE", &five, nullptr);
    ::Data::Variant fromColumn;
    ASSERT_TRUE(shape->GetIdentifier(&fromColumn, nullptr));
    EXPECT_EQ(fromColumn.ToInt64(), 5);
}

TEST(ShapeObject, ModifiedFlagsReachTheLayer) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* shape = NewShape(*layer);
    layer->SetModified(false);
    // Even clearing the shape's flag marks the layer as modified, so code that wants both clear
    // must reset the shape first and the layer last.
    shape->SetModified(false);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_FALSE(shape->IsModified());
    layer->SetReadOnly(true);
    // On a read-only layer this call has no effect, and the flag set through the shape above stays
    // on.
    layer->SetModified(false);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_TRUE(layer->IsReadOnly());
}

TEST(ShapeObject, LaterOperationsReportNotImplemented) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* shape = NewShape(*layer);
    Core::Ptr<::Data::Interfaces::IArray> triangles;
    EXPECT_EQ(shape->GetTriangles(triangles.GetAddressOf(), nullptr), 0);
    // Simplification leaves a point shape as it is.
    EXPECT_TRUE(shape->Simplify(1.0, nullptr));
    Core::ErrorCode layerError;
    // Sorting by an unknown column is refused with the column's name.
    EXPECT_FALSE(layer->SortShapes("x", false, layerError.GetAddressOf()));
    EXPECT_EQ(std::string(layerError.GetMessage()), "Layer  does not contain attribute x");
}

TEST(ShapeObject, GeoJsonMembersAsDocuments) {
    ZR::Spatial::Shape::Backends::RegisterGeoJsonIO();
    auto layer = CreateShapeLayer(1);
    const char* wkt = "POINT(1 2)";
    auto* shape = dynamic_cast<ShapeObjectImpl*>(layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt)));
    ASSERT_NE(shape, nullptr);
    auto text = [](::Data::Interfaces::IJsonDocument* document) {
        Core::Ptr<::Data::Interfaces::IString> value(document->GetText());
        // The string is built from pointer and length, and this copy stays valid after the IString
        // is released at the end of the lambda.
        return std::string(value->GetUtf8(), value->GetLength());
    };
    Core::Ptr<::Data::Interfaces::IJsonDocument> feature, geometry, crs;
    ASSERT_TRUE(shape->GetGeoJson(feature.GetAddressOf()));
    EXPECT_NE(text(feature.GetRaw()).find("\"Feature\""), std::string::npos);
    ASSERT_TRUE(shape->GetGeoJsonGeometry(geometry.GetAddressOf()));
    EXPECT_NE(text(geometry.GetRaw()).find("\"Point\""), std::string::npos);
    // A layer without a CRS writes no "crs" member.
    EXPECT_FALSE(shape->GetGeoJsonCrs(crs.GetAddressOf()));
    EXPECT_EQ(crs.GetRaw(), nullptr);
}
