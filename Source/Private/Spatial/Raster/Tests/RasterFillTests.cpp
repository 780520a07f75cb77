/*
 * Tests arithmetic on raster pixels and the filling of rasters from other rasters, images, polygon
 * attributes and triangulated geometry. Most tests take the same path: create a layer with an
 * extent, create a raster object on it, run an operation that changes the object in place, and
 * read the pixels back with Values. Small grids have results worked out by hand, random polygons
 * compare two ways of burning triangles, and the last tests compare with what a Python script
 * reports from GDAL and numpy. Layers are held until the test ends because their objects depend on
 * them.
 */
#include "RasterTestSupport.h"

#include <Data/Variant.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/ImageArithmetic.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace RasterTesting;
using ZrTesting::ErrorOf;
namespace RU = ZR::Spatial::Raster::RasterUtils;
using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
using Point = Geometry::Point3<double>;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Layers of one test: an object must not outlive its layer.
struct Layers {
    std::vector<Core::Ptr<RasterLayer>> kept;
    // Stores one pointer and hands out another, so a layer created inline as an argument, as in
    // MakeObject(L.New(...), ...), still lives until the end of the test.
    Core::Ptr<RasterLayer> New(double minX, double minY, double maxX, double maxY) {
        kept.push_back(NewLayer(minX, minY, maxX, maxY));
        return kept.back();
    }
};

// An object of width x height pixels over the layer's extent, filled with the values.
ObjectPtr MakeObject(const Core::Ptr<RasterLayer>& layer, std::int32_t width, std::int32_t height,
                     const std::vector<float>& values) {
    ObjectPtr object(layer->CreateRasterObject(width, height));
    // An empty list leaves the pixels as created, which is zero. Otherwise the list must not hold
    // more than width x height values, because the copy is not checked against the image size.
    if (!values.empty())
        std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
    return object;
}

// NaN is unequal to itself under ==, so a pair of NaNs needs its own test. Since 0 and -0 compare
// equal, the sign of a zero is not checked.
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(RasterArithmetic, EveryOperationCombinesTargetAndOperand) {
    Layers L;
    // K goes into the target pixel and L into the operand pixel; factor is nonzero only in cases
    // of Blend.
    struct Case {
        int operation;
        float K, L;
        double factor;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Blend weights the target by the factor: 8 * 0.25 + 4 * 0.75 = 5. Union takes the larger
    // value, Intersect keeps equal values and gives 0 for unequal ones, Difference is |2 - 9| = 7,
    // and Xor passes on the nonzero value when the other is zero. Division by zero gives infinity,
    // not an error.
    const Case cases[] = {
        {RU::Add, 5, 2, 0, 7},        {RU::Substract, 5, 2, 0, 3}, {RU::Multiply, 5, 2, 0, 10},
        {RU::Divide, 1, 4, 0, 0.25f}, {RU::Divide, 1, 0, 0, inf},  {RU::Blend, 8, 4, 0, 4},
        {RU::Blend, 8, 4, 1, 8},      {RU::Blend, 8, 4, 0.25, 5},  {RU::Union, 3, 7, 0, 7},
        {RU::Intersect, 3, 3, 0, 3},  {RU::Intersect, 3, 4, 0, 0}, {RU::Difference, 2, 9, 0, 7},
        {RU::Xor, 0, 1, 0, 1},        {RU::Xor, 1, 0, 0, 1},       {RU::Xor, 1, 1, 0, 0},
        {RU::Xor, 0, 0, 0, 0},        {RU::Xor, 0, 5, 0, 5},
    };
    for (const Case& c : cases) {
        auto layer = L.New(0, 0, 2, 1);
        auto target = MakeObject(layer, 2, 1, {c.K, NaN});
        // This layer spans x 0 to 1, so the operand covers the first target pixel and leaves the
        // second uncovered.
        auto operandLayer = L.New(0, 0, 1, 1);
        auto operand = MakeObject(operandLayer, 1, 1, {c.L});
        RU::PerformImageArithmetic(target, {operand}, c.operation, c.factor);
        const auto values = Values(target->GetImage());
        EXPECT_TRUE(SameFloat(values[0], c.expected)) << c.operation << " " << c.K << " " << c.L << " " << values[0];
        // Outside every operand and not-a-number pixels keep their values.
        EXPECT_TRUE(std::isnan(values[1]));
    }
}

TEST(RasterArithmetic, OperandsGiveTheirLargestValueAndUncoveredPixelsStay) {
    Layers L;
    auto layer = L.New(0, 0, 3, 1);
    auto target = MakeObject(layer, 3, 1, {1, 1, 1});
    auto a = MakeObject(L.New(0, 0, 2, 1), 2, 1, {2, 2});
    auto b = MakeObject(L.New(0, 0, 1, 1), 1, 1, {9});
    // The operands are first reduced to their largest value: 9 in the first pixel, 2 in the
    // second. Neither equals the target's 1, so Intersect gives 0 for both; no operand reaches the
    // third pixel, which keeps its 1.
    RU::PerformImageArithmetic(target, {a, b}, RU::Intersect, 0);
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{0, 0, 1}));
    // An unknown operation is refused before any pixel changes, and still measured.
    LogCapture log;
    auto fresh = MakeObject(layer, 3, 1, {4, 5, 6});
    EXPECT_EQ(ErrorOf([&] { RU::PerformImageArithmetic(fresh, {a}, 12, 0); }),
              "Image arithmetic operation 12 is not supported!");
    EXPECT_EQ(Values(fresh->GetImage()), (std::vector<float>{4, 5, 6}));
    // The time in the log line varies between runs, so only its fixed beginning is searched for.
    bool measured = false;
    for (const auto& line : LogCapture::Joined(" "))
        measured = measured || line.find("[Performance]  (Time: ") != std::string::npos;
    EXPECT_TRUE(measured);
    EXPECT_EQ(ErrorOf([&] { RU::PerformImageArithmetic(fresh, {ObjectPtr()}, RU::Add, 0); }),
              "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IRasterObject");
}

TEST(RasterArithmetic, UnaryOperations) {
    Layers L;
    auto layer = L.New(0, 0, 4, 1);
    struct Case {
        int operation;
        std::vector<float> expected;
    };
    // With limits 0 to 255, Invert mirrors 10 to 245 and -3 to 258, so a result may leave the
    // limits. NaN stays NaN in each operation.
    const Case cases[] = {{RU::Absolute, {10, 3, NaN, 0}},
                          {RU::Invert, {245, 258, NaN, 255}},
                          {RU::ClampNegative, {10, 0, NaN, 0}},
                          {RU::Negate, {-10, 3, NaN, -0.0f}}};
    for (const Case& c : cases) {
        // The operation overwrites its target, so each case starts with a fresh one.
        auto target = MakeObject(layer, 4, 1, {10, -3, NaN, 0});
        target->SetValueLimits(0, 255);
        RU::PerformImageArithmeticOnSelf(target, c.operation);
        const auto values = Values(target->GetImage());
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_TRUE(SameFloat(values[k], c.expected[k])) << c.operation << " " << k << " " << values[k];
    }
    auto target = MakeObject(layer, 4, 1, {10, -3, NaN, 0});
    EXPECT_EQ(ErrorOf([&] { RU::PerformImageArithmeticOnSelf(target, 7); }),
              "Image self operation 7 is not supported!");
    // The refusal comes before the pixels are touched.
    EXPECT_EQ(Values(target->GetImage())[0], 10);
}

TEST(RasterFill, MinMaxMaskAndCount) {
    Layers L;
    // The first source covers columns 0 to 2 of the target and the second columns 1 and 2. Column
    // 3 has no source.
    auto a = MakeObject(L.New(0, 0, 3, 1), 3, 1, {3, 3, 3});
    auto b = MakeObject(L.New(1, 0, 3, 1), 2, 1, {7, 7});
    struct Case {
        int type;
        std::vector<float> before, expected;
    };
    // Where both sources lie, Min gives 3 and Max gives 7; the uncovered column turns to NaN even
    // though the target started at zero. Mask uses the old target pixels as a filter: 0 and NaN
    // block the fill, 5 lets the largest source value through, and the last 5 still becomes NaN
    // because no source covers it.
    const Case cases[] = {{RU::Min, {}, {3, 3, 3, NaN}},
                          {RU::Max, {}, {3, 7, 7, NaN}},
                          {RU::Count, {}, {NaN, NaN, NaN, NaN}},
                          {RU::Mask, {0, 5, NaN, 5}, {NaN, 7, NaN, NaN}}};
    for (const Case& c : cases) {
        auto target = MakeObject(L.New(0, 0, 4, 1), 4, 1, c.before);
        RU::FillRasterObjectWithRaster(target, {a, b}, c.type);
        const auto values = Values(target->GetImage());
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_TRUE(SameFloat(values[k], c.expected[k])) << c.type << " " << k << " " << values[k];
    }
    // A failure while reading the sources leaves the target as it was.
    auto target = MakeObject(L.New(0, 0, 4, 1), 4, 1, {1, 2, 3, 4});
    // The first source is valid and the second null, so the error arises with a usable source
    // already in the list.
    EXPECT_THROW(RU::FillRasterObjectWithRaster(target, {a, ObjectPtr()}, RU::Max), std::runtime_error);
    EXPECT_EQ(Values(target->GetImage()), (std::vector<float>{1, 2, 3, 4}));
    // No sources is not an error: the target is overwritten with NaN.
    RU::FillRasterObjectWithRaster(target, {}, RU::Max);
    EXPECT_TRUE(std::isnan(Values(target->GetImage())[0]));
}

TEST(RasterFill, NoDataOfTargetAndSourceIsSkipped) {
    Layers L;
    auto sourceImage = MakeImage(2, 1, 3, 1, 32, std::vector<float>{-9, 4}.data());
    // Places the image over the same extent as the layers below: pixels of size 1, the upper left
    // corner at (0, 1), and rows going down.
    Georeference(sourceImage.GetRaw(), 1, -1, 0, 1, 0);
    dynamic_cast<Pixmill::ITiffImage2*>(sourceImage.GetRaw())->SetNoData(-9);
    auto other = MakeObject(L.New(0, 0, 2, 1), 2, 1, {1, -5});
    auto target = MakeObject(L.New(0, 0, 2, 1), 2, 1, {});
    dynamic_cast<Pixmill::ITiffImage2*>(target->GetImage())->SetNoData(-5);
    // The source's -9 is its own no-data value, so the first pixel gets no value and becomes NaN.
    RU::FillRasterObjectWithImage(target,
                                  {
                                      Core::Ptr<Pixmill::IImage>(sourceImage.GetRaw()),
                                  },
                                  RU::Max);
    auto values = Values(target->GetImage());
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 4);
    // The second fill starts over: the 4 from the first one does not survive. The source's -5
    // counts as missing because it equals the no-data value of the target, not of the source.
    RU::FillRasterObjectWithRaster(target, {other}, RU::Min);
    values = Values(target->GetImage());
    EXPECT_EQ(values[0], 1);
    EXPECT_TRUE(std::isnan(values[1]));
}

// Shape layers for the rasterising tests.
Core::Ptr<ZR::Interfaces::IShapeLayer> PolygonLayer(const std::vector<std::pair<std::string, double>>& polygons) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName("Crowns");
    layer->AddAttributeHeader("height", 13, nullptr);
    // No shape gets a value for this attribute. It serves the failure test, which asks for numbers
    // from an attribute that cannot supply them.
    layer->AddAttributeHeader("label", 16, nullptr);
    for (const auto& [wkt, height] : polygons) {
        // One shape is created per list entry and in list order, so shape s belongs to
        // polygons[s]. The scan-line test relies on this to look up heights.
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
        const ::Data::Variant value(height);
        shape->SetAttributeValueByNameOrAlias("height", &value, nullptr);
    }
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

TEST(RasterRasterize, TriangleQueries) {
    Layers L;
    // The first triangle lies on the plane z = x + 2y, which gives 3 at (1, 1); the second is
    // level at 5. The sum of 8 is checked so that the order of the two results does not matter.
    std::vector<Geometry::Triangle<Point>> triangles = {{{0, 0, 0}, {4, 0, 4}, {0, 4, 8}},
                                                        {{0, 0, 5}, {4, 0, 5}, {0, 4, 5}}};
    Geometry::Utility::TriangleIndex index;
    for (int k = 0; k < 2; ++k) {
        const double low[2] = {0, 0}, high[2] = {4, 4};
        // The number stored with each box must be the position of the triangle in the vector,
        // since the queries get both the index and the vector.
        index.Insert(low, high, k);
    }
    const auto heights = Geometry::Utility::GetInterpolatedHeight({1, 1, 0}, triangles, index);
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_NEAR(heights[0] + heights[1], 1 + 2 + 5, 1e-9);
    // (3, 3) is inside the bounding box of both triangles but beyond their edge x + y = 4, so a
    // query that trusted the boxes alone would fail here.
    EXPECT_TRUE(Geometry::Utility::GetInterpolatedHeight({3, 3, 0}, triangles, index).empty());
    // A level triangle gives its own height, not a rounding of it, at every point inside.
    const Geometry::Triangle<Point> level{{0.3, 0.1, 17.123}, {9.7, 1.3, 17.123}, {2.9, 8.3, 17.123}};
    const double area = Geometry::Utility::TriangleArea(level);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> weight(0.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        // Scaling b by 1 - a keeps a + b at or below 1, and so the point inside the triangle: with
        // a = 0.6, b stays under 0.4.
        const double a = weight(random), b = weight(random) * (1.0 - a);
        const Point inside{level.first.x + a * (level.second.x - level.first.x) + b * (level.third.x - level.first.x),
                           level.first.y + a * (level.second.y - level.first.y) + b * (level.third.y - level.first.y),
                           0.0};
        // Compared exactly on purpose: weights that do not add up to precisely 1 would turn 17.123
        // into a neighbouring double.
        EXPECT_EQ(Geometry::Utility::HeightInTriangle(level, inside, area), 17.123) << inside.x << " " << inside.y;
    }
    // This square shares just the corner (4, 0) with the triangles, and that counts as an
    // intersection with both. The other square lies within their boxes but past the slanted edge.
    // Both rings repeat their first point as the fifth.
    const Point touching[5] = {{4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {4, 1, 0}, {4, 0, 0}};
    const Point apart[5] = {{3, 3, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {3, 3, 0}};
    EXPECT_TRUE(Geometry::Utility::IntersectsWithPolygon({touching, 5}, triangles, index));
    EXPECT_EQ(Geometry::Utility::CountTriangles({touching, 5}, triangles, index), 2);
    EXPECT_FALSE(Geometry::Utility::IntersectsWithPolygon({apart, 5}, triangles, index));
}

// The scan-line burn of Min and Max against the pixel loop that RasterizeTriangles keeps:
// random triangles and quadrilaterals, many with corners on pixel centres and borders (centres on
// edges, edges shared), heights with not-a-number among them; every pixel the same but those
// whose centre lies on a level edge, which the scan lines burn as gdal_rasterize does (its
// tests compare with gdal_rasterize).
TEST(RasterRasterize, ScanLinesBurnThePixelsThePixelLoopBurns) {
    Layers L;
    std::mt19937 random(20261230);
    // Multiplied by 5 below, this gives coordinates from 0 to 400 in half pixels: odd multiples of
    // 5 are pixel centres, even ones are pixel borders.
    std::uniform_int_distribution<int> halfSteps(0, 80);
    // Reaches 20 beyond the grid on each side, so some shapes have to be cut off at its border.
    std::uniform_real_distribution<double> anywhere(-20.0, 420.0);
    std::uniform_real_distribution<double> heights(-50.0, 50.0);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::pair<std::string, double>> polygons;
        for (int k = 0; k < 80; ++k) {
            // Two of three polygons use the half-pixel steps, and the round number shifts which
            // ones.
            const bool onGrid = (k + round) % 3 != 0;
            auto coordinate = [&] { return onGrid ? halfSteps(random) * 5.0 : anywhere(random); };
            std::vector<std::pair<double, double>> corners;
            // Every fourth polygon draws four corners, of which the first two become opposite
            // corners of a rectangle; the others are triangles.
            for (int c = 0; c < (k % 4 == 3 ? 4 : 3); ++c)
                corners.emplace_back(coordinate(), coordinate());
            if (corners.size() == 4) {
                // A rectangle, so that the ring is simple.
                corners = {{corners[0].first, corners[0].second},
                           {corners[1].first, corners[0].second},
                           {corners[1].first, corners[1].second},
                           {corners[0].first, corners[1].second}};
            }
            // The shoelace sum, which is negative for a clockwise ring, hence the absolute value
            // below. Corners such as (0, 0), (5, 5), (10, 10) sum to 0 and are skipped, because a
            // ring without area has no triangles to offer and the count check below would stop the
            // test.
            double twiceArea = 0.0;
            for (std::size_t c = 0; c < corners.size(); ++c) {
                const auto& [x0, y0] = corners[c];
                const auto& [x1, y1] = corners[(c + 1) % corners.size()];
                twiceArea += x0 * y1 - x1 * y0;
            }
            if (std::fabs(twiceArea) < 1.0)
                continue;
            std::ostringstream wkt;
            // 17 significant digits bring a double back unchanged from text, so the layer gets
            // exactly the generated corners.
            wkt.precision(17);
            wkt << "POLYGON((";
            for (const auto& [x, y] : corners)
                wkt << x << " " << y << ",";
            wkt << corners[0].first << " " << corners[0].second << "))";
            polygons.emplace_back(wkt.str(), k % 11 == 5 ? std::nan("") : heights(random));
        }
        // Rectangles with a hole, and pairs of rectangles as one shape, on the half steps.
        for (int k = 0; k < 24; ++k) {
            // Lower left corners fall on multiples of 4 up to 320, and sides run from 20 to 60 in
            // steps of 0.5.
            const double x = halfSteps(random) * 4.0, y = halfSteps(random) * 4.0;
            const double w = 20.0 + halfSteps(random) * 0.5, h = 20.0 + halfSteps(random) * 0.5;
            // The default six digits are enough here: coordinates are multiples of 0.5 and at most
            // 440.
            auto box = [](double x0, double y0, double x1, double y1) {
                std::ostringstream ring;
                ring << "(" << x0 << " " << y0 << "," << x1 << " " << y0 << "," << x1 << " " << y1 << "," << x0 << " "
                     << y1 << "," << x0 << " " << y0 << ")";
                return ring.str();
            };
            // Even k cuts a hole that is inset by 5, and on the right by up to 5 more; with a side
            // of at least 20 it stays at least 5 wide. Odd k puts a second rectangle to the right
            // at a gap of 0, 5 or 10, and at gap 0 the two share part of an edge.
            const std::string wkt = k % 2 == 0 ? "POLYGON(" + box(x, y, x + w, y + h) + "," +
                                                     box(x + 5, y + 5, x + w - 5 - (k % 3) * 2.5, y + h - 5) + ")"
                                               : "MULTIPOLYGON((" + box(x, y, x + w, y + h) + "),(" +
                                                     box(x + w + 5 * (k % 3), y + 2.5, x + 2 * w, y + h - 5) + "))";
            polygons.emplace_back(wkt, heights(random));
        }
        auto layer = PolygonLayer(polygons);
        std::vector<Geometry::Triangle<Point>> triangles;
        for (std::int32_t s = 0; s < layer->GetShapeObjectCount(); ++s) {
            ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(s));
            Core::Ptr<::Data::Interfaces::IArray> array;
            Core::Ptr<Core::IErrorCode> error;
            const std::int32_t count = shape->GetTriangles(array.GetAddressOf(), error.GetAddressOf());
            ASSERT_GT(count, 0) << polygons[static_cast<std::size_t>(s)].first;
            const auto* data = static_cast<const Geometry::Triangle<Point>*>(array->GetData());
            for (std::int32_t k = 0; k < count; ++k) {
                // A copy, so that the heights set next do not change the array received from the
                // shape. The pixel loop reads z, while the scan lines read the attribute; giving
                // all three corners the attribute value makes the two comparable.
                Geometry::Triangle<Point> t = data[k];
                t.first.z = t.second.z = t.third.z = polygons[static_cast<std::size_t>(s)].second;
                triangles.push_back(t);
            }
        }
        Geometry::Utility::TriangleIndex index;
        for (std::size_t k = 0; k < triangles.size(); ++k) {
            const auto& t = triangles[k];
            const double low[2] = {std::min({t.first.x, t.second.x, t.third.x}),
                                   std::min({t.first.y, t.second.y, t.third.y})};
            const double high[2] = {std::max({t.first.x, t.second.x, t.third.x}),
                                    std::max({t.first.y, t.second.y, t.third.y})};
            // Stores the position in triangles, which is how RasterizeTriangles can get from a box
            // back to its triangle.
            index.Insert(low, high, static_cast<int>(k));
        }
        // Centres (10 m pixels from 0, 400) on a level edge of a shape.
        std::vector<bool> onLevelEdge(40 * 40, false);
        for (std::int32_t s = 0; s < layer->GetShapeObjectCount(); ++s) {
            ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(s));
            for (std::int32_t part = 0; part < static_cast<std::int32_t>(shape->CountParts()); ++part) {
                const Point* p = shape->GetPartPointsConst(part);
                const auto n = static_cast<std::int32_t>(shape->CountPartPoints(part));
                for (std::int32_t c = 0; c < n; ++c) {
                    const Point& a = p[c];
                    // The modulo joins the last point of the part to its first.
                    const Point& b = p[(c + 1) % n];
                    if (a.y != b.y)
                        continue;
                    for (std::size_t k = 0; k < onLevelEdge.size(); ++k) {
                        // Row-major from the upper left: k = 0 is the centre (5, 395) and k = 41
                        // is (15, 385).
                        const double x = 5.0 + 10.0 * double(k % 40), y = 395.0 - 10.0 * double(k / 40);
                        if (y == a.y && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x))
                            onLevelEdge[k] = true;
                    }
                }
            }
        }
        auto rasterLayer = L.New(0, 0, 400, 400);
        for (const int type : {RU::Max, RU::Min}) {
            // Both targets start at zero on the same layer, so pixels that neither method burns
            // compare equal.
            auto scanned = MakeObject(rasterLayer, 40, 40, {});
            auto looped = MakeObject(rasterLayer, 40, 40, {});
            RU::FillRasterObjectWithAttributes(scanned, {layer}, "height", type);
            RU::RasterizeTriangles(looped, triangles, index, type);
            const auto a = Values(scanned->GetImage()), b = Values(looped->GetImage());
            int covered = 0;
            for (std::size_t k = 0; k < a.size(); ++k) {
                if (onLevelEdge[k])
                    continue;
                EXPECT_TRUE(SameFloat(a[k], b[k]))
                    << round << " " << type << " pixel " << k << ": " << a[k] << " " << b[k];
                // Counts burned pixels, NaN included since NaN differs from 0. Without the minimum
                // below, two empty rasters would pass.
                covered += a[k] != 0.0f;
            }
            EXPECT_GT(covered, 400) << round;
        }
    }
}

TEST(RasterRasterize, AttributeFailuresAndEmptyInput) {
    Layers L;
    // Filled with 3 so that a refused call that still wrote something would show.
    auto target = MakeObject(L.New(0, 0, 4, 4), 4, 4, std::vector<float>(16, 3));
    auto layer = PolygonLayer({{"POLYGON((0 0,4 0,4 4,0 0))", 2}});
    EXPECT_EQ(ErrorOf([&] { RU::FillRasterObjectWithAttributes(target, {layer}, "height", RU::Count); }),
              "Rasterizaion type Count is not supported for attrobute extraction. Use Min or Max instead!");
    EXPECT_EQ(ErrorOf([&] { RU::FillRasterObjectWithAttributes(target, {layer}, "height", RU::Mask); }),
              "Rasterizaion type Mask is not supported for attrobute extraction. Use Min or Max instead!");
    EXPECT_EQ(ErrorOf([&] { RU::FillRasterObjectWithAttributes(target, {layer}, "none", RU::Max); }),
              "Layer Crowns does not contain attribute or alias none");
    EXPECT_EQ(ErrorOf([&] { RU::FillRasterObjectWithAttributes(target, {layer}, "label", RU::Max); }),
              "Layer Crowns does not contain attribute or alias label that contains numerical values!");
    EXPECT_EQ(Values(target->GetImage())[0], 3);
    // An empty layer list is no failure: the target is reset to 0, whereas a fill from an empty
    // list of rasters gives NaN.
    RU::FillRasterObjectWithGeometry(target, {}, RU::Max);
    EXPECT_EQ(Values(target->GetImage()), std::vector<float>(16, 0));
}

TEST(RasterRasterize, OverlappingHeightsAndCounts) {
    Layers L;
    auto target = MakeObject(L.New(0, 0, 4, 4), 4, 4, {});
    // Two squares over the whole grid, 5 and -2 high.
    auto layer = PolygonLayer({{"POLYGON((0 0,4 0,4 4,0 4,0 0))", 5}, {"POLYGON((0 0,4 0,4 4,0 4,0 0))", -2}});
    RU::FillRasterObjectWithAttributes(target, {layer}, "height", RU::Min);
    EXPECT_EQ(Values(target->GetImage()), std::vector<float>(16, -2));
    RU::FillRasterObjectWithAttributes(target, {layer}, "height", RU::Max);
    EXPECT_EQ(Values(target->GetImage()), std::vector<float>(16, 5));
    // Count counts triangles, not shapes. Each square splits into two, and pixel 5, in column 1 of
    // row 1, touches both whichever diagonal is used, so two squares give 4.
    RU::FillRasterObjectWithGeometry(target, {layer}, RU::Count);
    EXPECT_EQ(Values(target->GetImage())[5], 4);
}

TEST(RasterRasterize, PlanarPointCloudHeights) {
    Layers L;
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    // z = 2x + 3y + 1 over a few points.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {0, 10}, {10, 10}, {4, 6}}) {
        const std::string wkt =
            "POINT Z(" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(2 * x + 3 * y + 1) + ")";
        layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
    }
    // Stops the test if the layer has not taken up the z values, as the heights compared below
    // would then mean nothing.
    ASSERT_EQ(layer->GetZFlag(), 4096);
    auto target = MakeObject(L.New(0, 0, 10, 10), 5, 5, {});
    RU::FillRasterObjectWithGeometry(target, {Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw())}, RU::Max);
    const auto values = Values(target->GetImage());
    Core::Ptr<Pixmill::ITransform> transform;
    target->GetImage()->GetTransform(transform.GetAddressOf());
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double x = 0, y = 0, z = 0;
            // Adding 0.5 moves from the pixel's corner to its centre. Pixels are 2 wide, so the
            // centre (1, 9) must hold 2 + 27 + 1 = 30.
            transform->PixelToWorld(j + 0.5, i + 0.5, &x, &y, &z);
            EXPECT_NEAR(values[i * 5 + j], 2 * x + 3 * y + 1, 1e-3) << j << " " << i;
        }
}

} // namespace

namespace {

// Rows of the GDAL peer script: tag, then values; "P" lines are polygons.
struct PeerOutput {
    std::map<std::string, std::vector<double>> rows;
    std::vector<std::pair<double, std::string>> polygons;
};

// Runs the script in the given mode and parses what it prints. The script also gets the folder,
// from which the warp and calc tests then open images, so the folder must exist as long as those
// are needed. A nonzero exit status throws with the script's output as the message.
PeerOutput RunPeer(const std::string& mode, const ZrTesting::TempFolder& folder) {
    const std::string script = (ZrTesting::CaseFolder("Raster") / "raster_fill_gdal.py").string();
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", script, mode, folder.Path().string()}, true);
    if (result.status != 0)
        throw std::runtime_error(result.output);
    PeerOutput output;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "P") {
            double height = 0;
            fields >> height;
            std::string wkt;
            // The rest of the line begins with the space after the height, which substr(1) drops.
            std::getline(fields, wkt);
            output.polygons.emplace_back(height, wkt.substr(1));
            continue;
        }
        // Creates the row on first sight of a tag; a tag that comes again appends to the same row.
        auto& values = output.rows[tag];
        std::string value;
        while (fields >> value)
            values.push_back(value == "nan" ? std::nan("") : std::stod(value));
    }
    return output;
}

// The row-major index, in a north-up grid of the peer, of the pixel holding the world point.
std::size_t PeerIndex(double x, double y, double minX, double maxY, double size, std::size_t columns) {
    // The casts cut off the fraction, so a centre finds its own pixel: in a 40-column grid of size
    // 10 from (0, 400), (15, 385) gives 1 * 40 + 1 = 41. The point must lie inside the grid, since
    // a negative quotient has no valid index.
    return std::size_t((maxY - y) / size) * columns + std::size_t((x - minX) / size);
}

TEST(RasterPeers, RasterizingMatchesGdalRasterize) {
    Layers L;
    ZrTesting::TempFolder folder;
    const PeerOutput peer = RunPeer("rasterize", folder);
    std::vector<std::pair<std::string, double>> polygons;
    // The peer lists height before text; PolygonLayer expects the text first.
    for (const auto& [height, wkt] : peer.polygons)
        polygons.emplace_back(wkt, height);
    auto layer = PolygonLayer(polygons);
    auto target = MakeObject(L.New(0, 0, 400, 400), 40, 40, {});
    Core::Ptr<Pixmill::ITransform> transform;
    target->GetImage()->GetTransform(transform.GetAddressOf());

    RU::FillRasterObjectWithGeometry(target, {layer}, RU::Mask);
    // Has to be read before the next fill, which overwrites the same target.
    const auto mask = Values(target->GetImage());
    RU::FillRasterObjectWithAttributes(target, {layer}, "height", RU::Max);
    const auto heights = Values(target->GetImage());
    int marked = 0, compared = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            double x = 0, y = 0, z = 0;
            transform->PixelToWorld(j + 0.5, i + 0.5, &x, &y, &z);
            // The peer's pixel is looked up by world position, so the comparison does not assume
            // that both grids store their rows in the same order.
            const std::size_t k = PeerIndex(x, y, 0, 400, 10, 40);
            const float ours = mask[std::size_t(i) * 40 + std::size_t(j)];
            // Every pixel GDAL marks with -at, and only pixels that touch a polygon.
            if (peer.rows.at("M")[k] == 1) {
                EXPECT_EQ(ours, 1.0f) << j << " " << i;
            }
            if (peer.rows.at("T")[k] == 0) {
                EXPECT_EQ(ours, 0.0f) << j << " " << i;
            }
            marked += ours == 1.0f;
            // Pixels flagged in E are left out of the height comparison. The check on compared
            // below allows fewer than 100 of the 1600 to be skipped.
            if (peer.rows.at("E")[k] == 0) {
                EXPECT_EQ(heights[std::size_t(i) * 40 + std::size_t(j)], float(peer.rows.at("A")[k])) << j << " " << i;
                ++compared;
            }
        }
    EXPECT_GT(marked, 100);
    EXPECT_GT(compared, 1500);
}

TEST(RasterPeers, FillsMatchGdalwarpNearest) {
    Layers L;
    ZrTesting::TempFolder folder;
    const PeerOutput peer = RunPeer("warp", folder);
    auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    auto targetLayer = L.New(500000, 100000, 500400, 100300);
    // Source and target system are set to the same one, EPSG:3794.
    targetLayer->SetSourceCrs(crs.GetRaw());
    targetLayer->SetTargetCrs(crs.GetRaw());
    auto target = MakeObject(targetLayer, 40, 30, {});
    Core::Ptr<Pixmill::ITransform> transform;
    target->GetImage()->GetTransform(transform.GetAddressOf());
    auto open = [&](const char* name) {
        // The TiffImage ends with this call, so the returned pointer has to keep the image by
        // itself.
        Pixmill::TiffImage<float> image(folder / name);
        return Core::Ptr<Pixmill::IImage>(image.GetImage().GetRaw());
    };
    const auto a = open("a.tif"), b = open("b.tif"), c = open("c.tif");
    struct Case {
        std::vector<Core::Ptr<Pixmill::IImage>> images;
        int type;
        const char* row;
    };
    const Case cases[] = {{{a}, RU::Max, "A"},
                          {{b}, RU::Min, "B"},
                          {{a, b}, RU::Min, "MIN"},
                          {{a, b}, RU::Max, "MAX"},
                          {{c}, RU::Max, "C"}};
    // Here c is the case and hides the image of that name. One target serves all cases, since each
    // fill replaces the previous result.
    for (const Case& c : cases) {
        RU::FillRasterObjectWithImage(target, c.images, c.type);
        const auto values = Values(target->GetImage());
        const auto& expected = peer.rows.at(c.row);
        int covered = 0;
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 40; ++j) {
                double x = 0, y = 0, z = 0;
                transform->PixelToWorld(j + 0.5, i + 0.5, &x, &y, &z);
                const float theirs = float(expected[PeerIndex(x, y, 500000, 100300, 10, 40)]);
                const float ours = values[std::size_t(i) * 40 + std::size_t(j)];
                EXPECT_TRUE(SameFloat(ours, theirs)) << c.row << " " << j << " " << i << " " << ours << " " << theirs;
                // Guards against a pass in which both sides are NaN nearly everywhere.
                covered += !std::isnan(ours);
            }
        EXPECT_GT(covered, 100) << c.row;
    }
}

TEST(RasterPeers, ArithmeticMatchesGdalCalcAndNumpy) {
    ZrTesting::TempFolder folder;
    const PeerOutput peer = RunPeer("calc", folder);
    // The names are also the row tags the script prints, so they must match its spelling; at()
    // throws for a tag that is absent.
    const std::pair<const char*, int> operations[] = {{"Add", RU::Add},
                                                      {"Substract", RU::Substract},
                                                      {"Multiply", RU::Multiply},
                                                      {"Divide", RU::Divide},
                                                      {"Blend", RU::Blend},
                                                      {"Union", RU::Union},
                                                      {"Intersect", RU::Intersect},
                                                      {"Difference", RU::Difference}};
    auto load = [&](const char* name) {
        auto layer = NewLayer();
        Pixmill::TiffImage<float> image(folder / name);
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // cannot stand in a lambda that returns the layer.
        EXPECT_TRUE(layer->LoadFromImage(image.GetImage().GetRaw(), "", false).Success);
        return layer;
    };
    for (const auto& [name, operation] : operations) {
        // Loaded anew for each operation, because the arithmetic overwrites the target. The layers
        // stay in named variables so that they outlive their objects.
        auto kLayer = load("k.tif");
        auto lLayer = load("l.tif");
        ObjectPtr target(kLayer->GetRasterObject(0)), operand(lLayer->GetRasterObject(0));
        // The factor must be the one the script blends with.
        RU::PerformImageArithmetic(target, {operand}, operation, 0.25);
        const auto values = Values(target->GetImage());
        const auto& gdal = peer.rows.at(name);
        // The same tag with "=" appended holds numpy's result.
        const auto& numpy = peer.rows.at(std::string(name) + "=");
        ASSERT_EQ(values.size(), gdal.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            // numpy.allclose(rtol=1e-6) with its default atol; GDAL computes in float.
            EXPECT_LE(std::fabs(values[k] - numpy[k]), 1e-8 + 1e-6 * std::fabs(numpy[k])) << name << " " << k;
            // The larger absolute term matters near zero; at 100 the relative term gives about
            // 1e-4 in both checks. A NaN on either side fails, as no comparison with NaN is true.
            EXPECT_LE(std::fabs(values[k] - gdal[k]), 1e-5 + 1e-6 * std::fabs(gdal[k])) << name << " " << k;
        }
    }
}

} // namespace
