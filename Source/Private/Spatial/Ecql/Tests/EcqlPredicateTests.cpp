// ECQL's spatial conditions over the predicate cases of Testing/Data/Predicates, whose
// GEOS answers predicates_geos.py checks against OGR.
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/WktParser.h>
#include <ZrTesting/CaseFile.h>

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

using namespace ZR::Spatial::Shape;

namespace {

constexpr std::array<const char*, 8> OperationNames{"INTERSECTS", "DISJOINT", "EQUALS",   "TOUCHES",
                                                    "CROSSES",    "WITHIN",   "CONTAINS", "OVERLAPS"};

// A layer of the text's type holding the one shape; with a height, a layer with z.
Core::Ptr<impl::ShapeLayerImpl> LayerOf(const std::string& wkt, double height = 0.0) {
    WktParseResult parsed = ParseWktGeometry(wkt);
    EXPECT_TRUE(parsed.Success) << wkt;
    auto layer = impl::CreateShapeLayer(height != 0.0 ? 0x1000 | parsed.Type : parsed.Type);
    auto* shape = static_cast<impl::ShapeObjectImpl*>(layer->CreateShapeObject());
    for (ShapePart& part : parsed.Parts) {
        for (auto& point : part.Points)
            point.z = height;
        shape->AddPart(part);
    }
    return layer;
}

std::string Answer(impl::ShapeLayerImpl& layer, const std::string& operation, const std::string& filter) {
    try {
        const auto result = Ecql::FilterShapeLayer(layer, operation + "(geom, " + filter + ")");
        if (!result.error.IsEmpty())
            return "error";
        return result.shapes.empty() ? "0" : "1";
    } catch (const std::exception&) {
        return "-";
    }
}

} // namespace

// Every spatial operator runs through the shape filters' predicates: GEOS's answers except
// for the boundary readings each case lists.
TEST(EcqlPredicates, AgreeWithThePredicateCases) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Predicates") / "predicates.cases");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        ASSERT_GE(c.Fields.size(), 4u) << c.Where();
        const std::string& geos = c.Fields[2];
        const std::string differs = "," + c.Fields[3] + ",";
        ASSERT_EQ(geos.size(), OperationNames.size()) << c.Where();
        auto layer = LayerOf(c.Fields[0]);
        const FilterGeometry v = FilterGeometryFromText(nullptr, c.Fields[0]);
        const FilterGeometry f = FilterGeometryFromText(nullptr, c.Fields[1]);
        for (std::size_t i = 0; i < OperationNames.size(); ++i) {
            const std::string ours = Answer(*layer, OperationNames[i], c.Fields[1]);
            const std::string theirs(1, geos[i]);
            const bool listed = differs.find("," + std::string(OperationNames[i]) + ",") != std::string::npos;
            ASSERT_TRUE(ours == "0" || ours == "1") << c.Where() << " " << OperationNames[i] << ": " << ours;
            EXPECT_EQ(ours != theirs, listed) << c.Where() << " " << OperationNames[i] << ": " << c.Fields[0] << " / "
                                              << c.Fields[1] << " gives " << ours;
            const auto operation = SpatialOperation::Intersects + static_cast<std::int32_t>(i);
            EXPECT_EQ(ours == "1", EvaluateSpatialOperation(v.Class, v.Parts, f.Class, f.Parts, operation))
                << c.Where() << " " << OperationNames[i];
        }
    }
}

// Heights are kept: a point on a segment must match its height, while a point in a ring
// is found by its x and y (ring vertices too). The layer's shapes lie at the given height.
TEST(EcqlPredicates, HeightsCount) {
    struct Case {
        const char* Value;
        double Height;
        const char* Operation;
        const char* Filter;
        const char* Expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"POINT(1 0)", 0.0, "INTERSECTS", "LINESTRING(0 0,2 0)", "1"},
             {"POINT(1 0)", 5.0, "INTERSECTS", "LINESTRING(0 0,2 0)", "0"},
             {"POINT(1 0)", 5.0, "DISJOINT", "LINESTRING(0 0,2 0)", "1"},
             {"POINT(1 1)", 5.0, "INTERSECTS", "POLYGON((0 0,2 0,2 2,0 2,0 0))", "1"},
             {"POINT(2 2)", 5.0, "INTERSECTS", "POLYGON((0 0,2 0,2 2,0 2,0 0))", "1"},
             {"LINESTRING(0 0,2 0)", 0.0, "CONTAINS", "POINT(1 0)", "1"},
             {"LINESTRING(0 0,2 0)", 5.0, "CONTAINS", "POINT(1 0)", "0"},
             {"LINESTRING(0 0,2 0)", 5.0, "INTERSECTS", "POINT(1 0)", "0"},
             // A point filter on a polygon's edge or corner: the index is asked with a box,
             // so the shape is a candidate whatever its height.
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 0.0, "INTERSECTS", "POINT(0 1)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 5.0, "INTERSECTS", "POINT(0 1)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 5.0, "TOUCHES", "POINT(0 1)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 0.0, "INTERSECTS", "POINT(2 2)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 5.0, "INTERSECTS", "POINT(2 2)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 5.0, "INTERSECTS", "POINT(1 1)", "1"},
             {"POLYGON((0 0,2 0,2 2,0 2,0 0))", 5.0, "CONTAINS", "POINT(1 1)", "1"},
         }) {
        auto layer = LayerOf(c.Value, c.Height);
        EXPECT_EQ(Answer(*layer, c.Operation, c.Filter), c.Expected)
            << c.Value << " at " << c.Height << " " << c.Operation << " " << c.Filter;
    }
}

// Answers ECQL's own relation set gave wrongly: equal polygons now contain each other.
TEST(EcqlPredicates, EqualPolygonsContainEachOther) {
    auto layer = LayerOf("POLYGON((0 0,2 0,2 2,0 2,0 0))");
    for (const char* filter : {"POLYGON((0 0,2 0,2 2,0 2,0 0))", "POLYGON((2 2,0 2,0 0,2 0,2 2))"})
        for (const char* operation : {"WITHIN", "CONTAINS", "EQUALS"})
            EXPECT_EQ(Answer(*layer, operation, filter), "1") << operation << " " << filter;
}

// Empty operands and polygon parts without points relate to nothing: only DISJOINT holds.
TEST(EcqlPredicates, EmptyOperandsAreDisjoint) {
    const FilterGeometry square = FilterGeometryFromText(nullptr, "POLYGON((0 0,2 0,2 2,0 2,0 0))");
    const std::vector<std::pair<std::uint8_t, std::vector<ShapePart>>> empties{{0, {}}, {3, {}}, {3, {ShapePart{}}}};
    for (const auto& [cls, parts] : empties)
        for (std::size_t i = 0; i < OperationNames.size(); ++i) {
            const auto operation = SpatialOperation::Intersects + static_cast<std::int32_t>(i);
            const bool expected = operation == SpatialOperation::Disjoint;
            EXPECT_EQ(EvaluateSpatialOperation(cls, parts, square.Class, square.Parts, operation), expected)
                << OperationNames[i] << " class " << int(cls);
            EXPECT_EQ(EvaluateSpatialOperation(square.Class, square.Parts, cls, parts, operation), expected)
                << OperationNames[i] << " class " << int(cls);
        }
}
