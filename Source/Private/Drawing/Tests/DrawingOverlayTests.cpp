// The overlays of the layer under edit, their link functions, the automatic validation
// switch, the shape centroid and the line buffer, against shapely.
#include "DrawingTestSupport.h"

#include <Data/Interfaces/ISchema.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>
#include <ZR/Spatial/Shape/ShapeUtility.h>
#include <ZR/Structures/Style.h>
#include <ZrTesting/RunCommand.h>

#include <cstdio>
#include <sstream>

using namespace DrawingTesting;
namespace Measure = ZR::Spatial::Drawing::Measure;
namespace AttributeTypes = ZR::Api::Spatial::AttributeTypes;
using ZR::Spatial::Shape::ShapeUtility;

namespace {

// Seventeen significant digits let a double survive the way through text unchanged. The height is
// left out, as shapely is asked for plan figures.
std::string Coordinates(const std::vector<Point>& points) {
    std::ostringstream text;
    text.precision(17);
    for (const Point& p : points)
        text << p.x << ' ' << p.y << ' ';
    return text.str();
}

// shapely's numbers for a script over the points given as "x y x y ...".
std::vector<double> Shapely(const std::string& expression, const std::vector<Point>& points) {
    // The expression is put inside parentheses and iterated, so it must be a tuple: two values
    // joined by a comma, or one value with a trailing comma. The points travel as a program
    // argument, and repr prints each result without loss.
    const auto result = ZrTesting::RunPython("import sys\n"
                                             "from shapely.geometry import Polygon, LineString\n"
                                             "v = [float(t) for t in sys.argv[1].split()]\n"
                                             "c = list(zip(v[0::2], v[1::2]))\n"
                                             "print(' '.join(repr(x) for x in (" +
                                                 expression + ")))\n",
                                             {Coordinates(points)});
    // A failed run is recorded but does not stop the function, which has to return a value.
    // Callers therefore assert the number of values before they index them.
    EXPECT_EQ(result.status, 0) << result.output;
    std::istringstream in(result.output);
    std::vector<double> values;
    // Reading ends at the first token that is not a number, so error output gives a short or empty
    // list.
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

// Area of a shape's rings: outer rings count, holes take away.
double AreaOf(const ShapeObjectImpl& shape) {
    double area = 0.0;
    for (const auto& part : shape.Parts)
        area += (part.Hole == 1 ? -1.0 : 1.0) * Measure::RingArea(part.Points);
    return area;
}

// Adds to the drawing fixture a short way to put a layer under edit and to reach an overlay's
// implementation.
class OverlayTest : public DrawingTest {
protected:
    // The layer is added before it is selected; a layer that is selected without being added
    // counts as alien.
    Core::Ptr<ShapeLayerImpl> Edited(std::int32_t type, const char* name) {
        auto layer = Layer(type, name);
        drawing->AddShapeLayer(AsLayer(layer));
        drawing->SelectLayer(AsLayer(layer));
        return layer;
    }
    // Gives null when the overlay is missing or of another class.
    static ShapeLayerImpl* Impl(const ShapeDrawingImpl::LayerPtr& layer) {
        return dynamic_cast<ShapeLayerImpl*>(layer.Get());
    }
};

// Walks through the switches in order: no layer, an alien layer, a line layer, then a polygon
// layer. The log lines are checked as well as the results, since several calls succeed without
// showing anything.
TEST_F(OverlayTest, TogglesLogWhatTheyDoAndRefuseWithoutALayer) {
    EXPECT_EQ(drawing->ToggleAttributeControlLayerVisualization(true).Message, "No layer is selected");
    EXPECT_FALSE(drawing->IsAttributeControlVisible());
    const auto refused = drawing->ToggleAutomaticValidation(true);
    EXPECT_FALSE(refused.Success);
    // Automatic validation needs the control overlay, so without a layer it fails with the
    // overlay's message and its own flag stays off.
    EXPECT_EQ(refused.Message, "Cannot toggle on control layer!");
    EXPECT_FALSE(drawing->IsAutomaticValidation());
    EXPECT_EQ(drawing->ToggleCentroidVisualization().Message, "No layer is selected");

    // A layer that is not edited is alien.
    auto alien = Layer(3, "Alien");
    drawing->SelectLayer(AsLayer(alien));
    // An alien layer is not an error for the caller: the call succeeds and the log tells what
    // happened.
    EXPECT_TRUE(drawing->ToggleCentroidVisualization().Success);
    EXPECT_NE(FindLine("Selected layer is alien!"), nullptr);

    auto lines = Edited(2, "Spans");
    EXPECT_TRUE(drawing->ToggleCentroidVisualization().Success);
    // Centroids belong to polygons; with a line layer selected the call succeeds and reports them
    // as disabled.
    EXPECT_NE(FindLine("Centroid visualization disabled!"), nullptr);
    EXPECT_TRUE(drawing->ToggleAttributeControlLayerVisualization(true).Success);
    EXPECT_NE(FindLine("Attribute control visualization enabled!"), nullptr);
    EXPECT_TRUE(drawing->ToggleAttributeControlLayerVisualization(false).Success);
    // Switching the attribute control off is logged under a different wording from switching it
    // on, so a search for the one text does not find the other.
    EXPECT_NE(FindLine("Geometry error visualization disabled!"), nullptr);
    EXPECT_TRUE(drawing->ToggleAutomaticValidation(true).Success);
    EXPECT_TRUE(drawing->IsAutomaticValidation());
    // The action manager has a flag of its own, which must follow the drawing's, since it decides
    // whether a step is checked.
    EXPECT_TRUE(drawing->GetActionManager().automaticValidation);

    Edited(3, "Parcels");
    // Widths are drawn for lines. On a polygon layer the call warns and then reports the overlay
    // as disabled.
    drawing->ShowWidthVisualization();
    const LogLine* warning = FindLine("Layer height visualization not implemented for layer types other than Arc!");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->level, Platform::Logger::LevelWarn);
    EXPECT_NE(FindLine("Layer height visualization disabled!"), nullptr);
}

TEST_F(OverlayTest, ControlOverlayHasItsNameAttributeDisplayAndLock) {
    Edited(2, "Spans");
    ASSERT_TRUE(drawing->ToggleAttributeControlLayerVisualization(true).Success);
    ShapeLayerImpl* overlay = Impl(drawing->GetAttributeControlLayer());
    ASSERT_NE(overlay, nullptr);
    EXPECT_STREQ(overlay->GetName(), "Topology and attribute validation");
    EXPECT_EQ(overlay->Information().GeometryType, 2);
    auto* header = overlay->GetHeaderObject("__TOPOLOGYCONTROL__");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetDataType(), static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    // The default of -1 differs from the expected value, so the check fails if the property was
    // not set.
    EXPECT_EQ(header->GetProperty("SHAPE_WIDTH", -1), 200);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    ASSERT_TRUE(overlay->GetAttributeSchema(schema.GetAddressOf(), nullptr));
    EXPECT_TRUE(schema->GetDisplayAttribute("__TOPOLOGYCONTROL__", nullptr));
    const auto& flags = overlay->GetEditFlags();
    // Of the three flags the modification lock alone is set; the overlay is locked without being
    // read-only.
    EXPECT_TRUE(flags.ModificationLock);
    EXPECT_FALSE(flags.ReadOnly);
    EXPECT_FALSE(flags.Third);

    drawing->ToggleCentroidVisualization();
    // A polygon layer is needed from here, because the centroid overlay is filled from polygons.
    Edited(3, "Parcels");
    ASSERT_TRUE(drawing->ToggleCentroidVisualization().Success);
    EXPECT_STREQ(Impl(drawing->GetCentroidLayer())->GetName(), "Centroids");
    EXPECT_TRUE(Impl(drawing->GetCentroidLayer())->GetEditFlags().ModificationLock);
    // Back to a line layer for the widths. Both width overlays carry the same name, so a name does
    // not tell them apart.
    auto spans = Edited(2, "Spans");
    drawing->ShowWidthVisualization();
    EXPECT_STREQ(Impl(drawing->GetWidthLayer())->GetName(), "Line widths");
    EXPECT_STREQ(Impl(drawing->GetSecondaryWidthLayer())->GetName(), "Line widths");
}

TEST_F(OverlayTest, ControlShapeCarriesTheMessagesAndMarksTheirPoints) {
    auto layer = Edited(2, "Spans");
    ShapeObjectImpl* span = Add(*layer, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    // Each entry holds a level, the vertex indices it concerns and the text. The first has no
    // indices and so marks no point, but its text is still shown.
    span->GetExtras().RuleViolations = {{0, {}, "A"}, {1, {0, 5}, "B"}};
    // A second line without messages, there to prove that it is left out of the overlay.
    Add(*layer, {{0, 9, 0}, {5, 9, 0}});
    ASSERT_TRUE(drawing->ToggleAttributeControlLayerVisualization(true).Success);
    ShapeLayerImpl* overlay = Impl(drawing->GetAttributeControlLayer());
    // Only the shape with messages is repeated.
    ASSERT_EQ(overlay->GetShapeObjectCount(), 1);
    ShapeObjectImpl* control = overlay->GetShapeObjectAt(std::uint64_t{0});
    // Each report ends with a line break and a further one separates two reports: "A", a blank
    // line, then "B".
    EXPECT_EQ(control->GetAttributeValue("__TOPOLOGYCONTROL__").Value.ToString(), "A\n\nB\n");
    EXPECT_EQ(control->Parts[0].Points, span->Parts[0].Points);
    // Level 1: the segment from each index; index 5 is the last point and starts none.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(control->Parts[0].Flags[i][3], i < 2 ? 1 : 0) << i;

    // Level 0 marks the points themselves.
    drawing->ToggleAttributeControlLayerVisualization(false);
    // Switching off removes the shapes but keeps the layer and its attribute, so the pointer taken
    // above can still be used.
    EXPECT_EQ(overlay->GetShapeObjectCount(), 0);
    EXPECT_NE(overlay->GetHeaderObject("__TOPOLOGYCONTROL__"), nullptr);
    // The line has six points, so 9 and -1 lie outside it and must be ignored; of the three
    // indices just 2 leaves a mark.
    span->GetExtras().RuleViolations = {{0, {2, 9, -1}, "C"}};
    drawing->ToggleAttributeControlLayerVisualization(true);
    ASSERT_EQ(overlay->GetShapeObjectCount(), 1);
    // Fetched again, because the earlier control shape went when the overlay was emptied.
    control = overlay->GetShapeObjectAt(std::uint64_t{0});
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(control->Parts[0].Flags[i][3], i == 2 ? 1 : 0) << i;
}

TEST_F(OverlayTest, ControlOverlayTakesTheGeometryTypeOfEachLayerItShows) {
    // A points layer first, then a polygon layer and a line layer, each with one flagged shape.
    struct Case {
        std::int32_t type;
        std::int32_t baseKind;
        std::vector<Point> points;
    };
    // The third type differs from its base kind, which shows that the overlay takes over the whole
    // type and not just the kind. The last case returns to points after other types have been
    // shown.
    const std::vector<Case> cases = {
        {1, 1, {{5, 5, 0}}},
        {3, 3, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}},
        {0x1002, 2, {{0, 0, 1}, {2, 1, 2}, {3, 5, 3}}},
        {1, 1, {{7, 8, 0}}},
    };
    for (const Case& c : cases) {
        auto layer = Layer(c.type, "Edited");
        ShapeObjectImpl* shape = Add(*layer, c.points);
        // The message is set before the layer is selected, so that it is there when the overlay is
        // filled.
        shape->GetExtras().RuleViolations = {{0, {0}, "Checked"}};
        drawing->AddShapeLayer(AsLayer(layer));
        drawing->SelectLayer(AsLayer(layer));
        // Switched on in the first round alone. In later rounds the selection of a layer has to
        // bring the overlay up to date by itself.
        if (!drawing->IsAttributeControlVisible()) {
            ASSERT_TRUE(drawing->ToggleAttributeControlLayerVisualization(true).Success);
        }
        // Asked for anew in each round, as a change of geometry type may have put another layer in
        // its place.
        ShapeLayerImpl* overlay = Impl(drawing->GetAttributeControlLayer());
        ASSERT_NE(overlay, nullptr) << c.type;
        EXPECT_EQ(overlay->Information().GeometryType, c.type);
        EXPECT_EQ(overlay->Information().BaseKind, c.baseKind) << c.type;
        EXPECT_STREQ(overlay->GetName(), "Topology and attribute validation");
        EXPECT_NE(overlay->GetHeaderObject("__TOPOLOGYCONTROL__"), nullptr) << c.type;
        ASSERT_EQ(overlay->GetShapeObjectCount(), 1) << c.type;
        ShapeObjectImpl* control = overlay->GetShapeObjectAt(std::uint64_t{0});
        EXPECT_EQ(control->Parts[0].Points, shape->Parts[0].Points) << c.type;
        EXPECT_EQ(control->GetAttributeValue("__TOPOLOGYCONTROL__").Value.ToString(), "Checked\n") << c.type;
    }
    // A layer of the same type keeps the overlay it has.
    const ShapeLayerImpl* kept = Impl(drawing->GetAttributeControlLayer());
    Edited(1, "More points");
    // The pointers are compared, so an equal but newly made overlay would fail.
    EXPECT_EQ(Impl(drawing->GetAttributeControlLayer()), kept);
}

TEST_F(OverlayTest, CentroidsFollowTheLayerOncePerPolygonAndEqualShapely) {
    auto layer = Edited(3, "Parcels");
    // The first ring is L-shaped so that the centroid of the area differs from the mean of the
    // corners: areas 20 and 12 around (5, 1) and (1, 5) give (3.5, 2.5), while the corners average
    // (4, 3.33). Its heights are four times 1 and twice 3, the closing vertex not counted, which
    // gives 10 / 6.
    const std::vector<std::vector<Point>> rings = {
        {{0, 0, 1}, {10, 0, 1}, {10, 2, 1}, {2, 2, 1}, {2, 8, 3}, {0, 8, 3}, {0, 0, 1}},
        {{100.5, 200.25, 0}, {130.75, 205.5, 0}, {110.125, 240.0, 0}, {100.5, 200.25, 0}},
    };
    for (const auto& ring : rings)
        Add(*layer, ring);
    ASSERT_TRUE(drawing->ToggleCentroidVisualization().Success);
    // The second call neither hides the centroids nor adds them again. It rebuilds them, so two
    // polygons still give two points.
    ASSERT_TRUE(drawing->ToggleCentroidVisualization().Success);
    ShapeLayerImpl* centroids = Impl(drawing->GetCentroidLayer());
    ASSERT_EQ(centroids->GetShapeObjectCount(), 2);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        // Centroids stand in the order of the polygons, which lets one index serve both lists.
        const std::vector<double> expected = Shapely("Polygon(c).centroid.x, Polygon(c).centroid.y", rings[i]);
        ASSERT_EQ(expected.size(), 2u);
        const Point& centre = centroids->GetShapeObjectAt(std::uint64_t{i})->Parts[0].Points[0];
        EXPECT_NEAR(centre.x, expected[0], 1e-9);
        EXPECT_NEAR(centre.y, expected[1], 1e-9);
    }
    // Without the height property the centroid keeps its computed height: the mean of
    // the ring's vertices.
    EXPECT_DOUBLE_EQ(centroids->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0].z, 10.0 / 6.0);

    // The property names the attribute that gives the height.
    layer->AddHeaderObject("Height", AttributeTypes::Double, 10, 2);
    // Just the first parcel gets a height value, and it is the one checked below.
    layer->GetShapeObjectAt(std::uint64_t{0})
        ->SetAttributeValue(layer->GetHeaderObject("Height"), ::Data::Variant(42.5), false);
    layer->SetTextProperty("CentroidVisualizationHeightAttribute", "Height");
    // Called again to rebuild the centroids, now that the property and the value are set.
    drawing->ToggleCentroidVisualization();
    EXPECT_DOUBLE_EQ(centroids->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0].z, 42.5);
}

TEST_F(OverlayTest, WidthOutlineMatchesShapelysFlatBuffer) {
    auto layer = Edited(2, "Spans");
    layer->AddHeaderObject("Width", AttributeTypes::Double, 10, 2);
    layer->AddHeaderObject("Other", AttributeTypes::String, 20, 0);
    // The properties on the layer name the attributes to read; the second one belongs to the
    // secondary overlay.
    layer->SetTextProperty("WidthVisualizationAttribute", "Width");
    layer->SetTextProperty("WidthVisualizationAttributeSecondary", "Other");
    ShapeObjectImpl* wide = Add(*layer, {{0, 0, 0}, {100, 0, 0}});
    wide->SetAttributeValue(layer->GetHeaderObject("Width"), ::Data::Variant(4.0), false);
    // A text on purpose: the secondary width has to be read as the number 3, giving 100 by 3 =
    // 300.
    wide->SetAttributeValue(layer->GetHeaderObject("Other"), ::Data::Variant::FromString("3"), false);
    ShapeObjectImpl* flat = Add(*layer, {{0, 50, 0}, {100, 50, 0}});
    // This line also has no value for Other, so it is absent from the secondary overlay too.
    flat->SetAttributeValue(layer->GetHeaderObject("Width"), ::Data::Variant(0.0), false);
    drawing->ShowWidthVisualization();
    EXPECT_TRUE(drawing->IsWidthVisible());
    ShapeLayerImpl* widths = Impl(drawing->GetWidthLayer());
    // A width of 0 makes no outline.
    ASSERT_EQ(widths->GetShapeObjectCount(), 1);
    const std::vector<double> expected =
        Shapely("LineString(c).buffer(2, cap_style=2).area,", {{0, 0, 0}, {100, 0, 0}});
    ASSERT_EQ(expected.size(), 1u);
    // The width covers both sides, so a width of 4 is a buffer of 2: 100 by 4 = 400. Flat caps add
    // nothing at the ends.
    EXPECT_DOUBLE_EQ(expected[0], 400.0);
    EXPECT_DOUBLE_EQ(AreaOf(*widths->GetShapeObjectAt(std::uint64_t{0})), expected[0]);
    // The secondary overlay reads its own attribute: a number in a text counts.
    ShapeLayerImpl* secondary = Impl(drawing->GetSecondaryWidthLayer());
    ASSERT_EQ(secondary->GetShapeObjectCount(), 1);
    EXPECT_NEAR(AreaOf(*secondary->GetShapeObjectAt(std::uint64_t{0})), 300.0, 1e-9);
}

TEST(LineBuffer, MatchesShapelysFlatBevelledBuffer) {
    using Geometry::Utility;
    // A straight line, one bend, two bends, uneven coordinates, and a sharp turn back whose two
    // arms overlap when widened; the overlap must count once in the area.
    const std::vector<std::vector<Point>> lines = {
        {{0, 0, 0}, {100, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
        {{5, 5, 0}, {35.5, 12.25, 0}, {40, 60, 0}, {80.75, 62, 0}},
        {{0, 0, 0}, {10, 0, 0}, {0, 0.5, 0}},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(Coordinates(line));
        // The argument is the distance to each side, not the full width: the first line, 100 long,
        // becomes a strip 3 wide with an area of 300.
        const auto rings = Utility::LineBuffer(line, 1.5);
        ASSERT_FALSE(rings.empty());
        double area = 0.0;
        for (const auto& ring : rings) {
            // Three corners and the repeated first vertex are the least a closed ring can have.
            ASSERT_GE(ring.size(), 4u);
            EXPECT_EQ(ring.front(), ring.back());
            // Outer rings and holes run opposite ways: the signed sum is the area.
            double sum = 0.0;
            for (std::size_t i = 1; i < ring.size(); ++i)
                sum += ring[i - 1].x * ring[i].y - ring[i].x * ring[i - 1].y;
            // The cross products add up to twice the ring's area, with a sign given by its
            // direction.
            area += sum / 2.0;
        }
        // Style 2 for the caps means flat and style 3 for the joins means bevelled, which are the
        // shapes LineBuffer has to match.
        const std::vector<double> expected =
            Shapely("LineString(c).buffer(1.5, cap_style=2, join_style=3).area,", line);
        ASSERT_EQ(expected.size(), 1u);
        // New vertices lie on the clipping grid (0.0001 units).
        EXPECT_NEAR(std::fabs(area), expected[0], 1e-5 * expected[0]);
    }
    // No points, points that coincide, and a distance of zero each give no rings, so callers must
    // expect an empty result.
    EXPECT_TRUE(Utility::LineBuffer({}, 1.0).empty());
    EXPECT_TRUE(Utility::LineBuffer({{1, 1, 0}, {1, 1, 0}}, 1.0).empty());
    EXPECT_TRUE(Utility::LineBuffer({{0, 0, 0}, {1, 1, 0}}, 0.0).empty());
}

TEST_F(OverlayTest, CentroidOfAShapeWithoutPartsIsInvalidAndLogged) {
    auto layer = Layer(3, "Parcels");
    ShapeObjectImpl* shape = Add(*layer, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
    // The shape stays in the layer but has nothing left to measure, which is the state the log
    // reports as index 0 of 0 parts.
    shape->RemoveAllParts();
    EXPECT_FALSE(ShapeUtility::ComputeCentroid(*shape).valid);
    const LogLine* line = FindLine("Invalid part index: [0/0]");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, Platform::Logger::LevelError);
    // A ring without area: the middle of its edges.
    const auto flat = ShapeUtility::ComputeRingCentroid({{0, 0, 0}, {4, 0, 2}, {0, 0, 0}});
    EXPECT_TRUE(flat.valid);
    EXPECT_DOUBLE_EQ(flat.x, 2.0);
    EXPECT_DOUBLE_EQ(flat.z, 1.0);
}

TEST_F(OverlayTest, AutomaticValidationChecksRulesAfterEditsAndFeedsTheControlOverlay) {
    auto layer = Edited(2, "Spans");
    Add(*layer, {{0, 0, 0}, {10, 0, 0}});
    ASSERT_TRUE(drawing->ToggleAutomaticValidation(true).Success);
    // Turning the validation on brings the control overlay up with it, as the messages would
    // otherwise have nowhere to show.
    EXPECT_TRUE(drawing->IsAttributeControlVisible());
    ASSERT_TRUE(drawing->ToggleAutomaticValidation(false).Success);
    EXPECT_FALSE(drawing->GetActionManager().automaticValidation);
    // The overlay stays on.
    EXPECT_TRUE(drawing->IsAttributeControlVisible());
}

} // namespace

namespace {

// Draws a widened line through the real renderer and reads pixels back. With a picture 320 wide
// and its middle at (160, 120), the line from -100 to 100 covers columns 60 to 260 on row 120.
TEST_F(OverlayTest, WidthOutlineReachesTheScreenAroundItsLine) {
    // One scene unit per pixel, the origin in the middle, y growing downwards on the screen.
    auto renderer =
        Core::MakeObject<ZR::Renderers::Shape::MonoLayerRenderer>(DeviceOf(), camera, georeferencer.GetRaw());
    drawing->Initialize({Core::Ptr<Core::IObject>(renderer)});
    auto layer = Layer(2, "Spans");
    ZR::Structures::_STYLE green = *layer->GetStyleRecord();
    // All symbols are hidden first and the outline alone is switched on again, so that no point or
    // fill colours the pixels tested.
    for (auto& symbol : green.Symbols)
        symbol.Show = false;
    green.Symbols[ZR::Structures::_STYLE::Outline].Enable = true;
    green.Symbols[ZR::Structures::_STYLE::Outline].Show = true;
    green.Symbols[ZR::Structures::_STYLE::Outline].Size = 1.0f;
    green.Symbols[ZR::Structures::_STYLE::Outline].Color = {0.0f, 1.0f, 0.0f, 1.0f};
    layer->SetStyleRecord(green);
    layer->AddHeaderObject("Width", AttributeTypes::Double, 10, 2);
    layer->SetTextProperty("WidthVisualizationAttribute", "Width");
    ShapeObjectImpl* span = Add(*layer, {{-100, 0, 0}, {100, 0, 0}});
    // A width of 80 puts the outline 40 to either side of the line, on rows 80 and 160.
    span->SetAttributeValue(layer->GetHeaderObject("Width"), ::Data::Variant(80.0), false);
    drawing->AddShapeLayer(AsLayer(layer));
    drawing->SelectLayer(AsLayer(layer));
    // The order counts: the overlay is filled, the layers are updated, and the renderer rebuilds
    // and commits its objects before the scene is drawn. A step left out would leave the picture
    // behind the data.
    drawing->ShowWidthVisualization();
    drawing->UpdateAllLayers();
    renderer->RebuildPendingObjects();
    renderer->CommitLayerObjects(false);
    const auto pixels = DrawScene([&] { renderer->Draw(); });
    auto green8 = [&](int x, int y) {
        // Rows are 320 pixels long, and green is taken from bits 8 to 15 of each pixel.
        return static_cast<int>((pixels[static_cast<std::size_t>(y) * 320 + x] >> 8) & 0xFF);
    };
    // The line itself and the outline 40 units to either side, in the layer's colour; the
    // band between them and everything beyond stay dark.
    int lineRows = 0, upperRows = 0, lowerRows = 0;
    for (int y = 115; y <= 125; ++y)
        lineRows += green8(160, y) > 128;
    for (int y = 75; y <= 85; ++y)
        upperRows += green8(160, y) > 128;
    for (int y = 155; y <= 165; ++y)
        lowerRows += green8(160, y) > 128;
    EXPECT_GE(lineRows, 1);
    EXPECT_GE(upperRows, 1);
    EXPECT_GE(lowerRows, 1);
    // Rows 100 and 140 lie halfway between the line and its outline: the band is outlined, not
    // filled.
    EXPECT_LT(green8(160, 100), 64);
    EXPECT_LT(green8(160, 140), 64);
    EXPECT_LT(green8(160, 30), 64);
    // The outline ends with the line: nothing beyond its ends.
    EXPECT_LT(green8(20, 80), 64);
}

} // namespace

namespace {

TEST_F(OverlayTest, OverlaysFollowPointerEditsAndTheRulesChecked) {
    // The tolerance is static and so shared by all drawings. It is kept here and put back by the
    // last statement of the test.
    const double previous = ShapeDrawingImpl::pickTolerance;
    ShapeDrawingImpl::pickTolerance = 1.0;
    // The centroid moves with a dragged corner.
    auto parcels = Edited(3, "Parcels");
    ShapeObjectImpl* square = Add(*parcels, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
    ASSERT_TRUE(drawing->ToggleCentroidVisualization().Success);
    drawing->SetTransformMode(1);
    // The pointer first moves over the corner so that it is hovered, then presses, then drags. It
    // is about 0.22 from (10, 0), within the tolerance of 1.
    drawing->OnMouseMove(0x8, {10.2, 0.1, 0});
    drawing->OnLeftButtonDown(0x9, {10.2, 0.1, 0});
    drawing->OnMouseMove(0x9, {16.2, 0.1, 0});
    // The corner moves by the pointer's travel and does not jump to the pointer: from 10.2 to 16.2
    // is 6, so 10 becomes 16 and y stays 0.
    ASSERT_EQ(square->Parts[0].Points[1], (Point{16, 0, 0}));
    ShapeLayerImpl* centroids = Impl(drawing->GetCentroidLayer());
    ASSERT_EQ(centroids->GetShapeObjectCount(), 1);
    // Computed from the edited square, so an overlay still showing the centroid from before the
    // drag would fail.
    const auto expected = ShapeUtility::ComputeCentroid(*square);
    const Point& centre = centroids->GetShapeObjectAt(std::uint64_t{0})->Parts[0].Points[0];
    EXPECT_DOUBLE_EQ(centre.x, expected.x);
    EXPECT_DOUBLE_EQ(centre.y, expected.y);
    // The transform mode is left before another layer is put under edit.
    drawing->SetTransformMode(0);

    // With automatic validation a moved pole is checked and shown in the control overlay.
    auto poles = Edited(1, "Poles");
    poles->AddHeaderObject("H", AttributeTypes::Double, 10, 2);
    ShapeObjectImpl* pole = Add(*poles, {{100, 100, 0}});
    // With H at 50 the pole breaks the rule H < 20 from the start, before it is moved.
    pole->SetAttributeValue(poles->GetHeaderObject("H"), ::Data::Variant(50.0), false);
    auto rules = ZR::Spatial::Shape::impl::CreateRestrictionManager();
    // The pattern "Pol*" fits the layer's name, Poles.
    rules->AddRule("Low", "H < 20", 2, "Pol*", 0, "d", "too high", "s");
    drawing->SetRestrictionManager(rules);
    ASSERT_TRUE(drawing->ToggleAutomaticValidation(true).Success);
    ShapeLayerImpl* control = Impl(drawing->GetAttributeControlLayer());
    // Turning the validation on does not check the shapes already there. The overlay stays empty
    // until an edit triggers the check.
    EXPECT_EQ(control->GetShapeObjectCount(), 0);
    drawing->SetTransformMode(1);
    drawing->OnMouseMove(0x8, {100.1, 100, 0});
    drawing->OnLeftButtonDown(0x9, {100.1, 100, 0});
    // A drag of 2 takes the pole from 100 to 102, and the check has to follow during the move, as
    // no button release is sent.
    drawing->OnMouseMove(0x9, {102.1, 100, 0});
    ASSERT_EQ(pole->GetRuleViolations().size(), 1u);
    ASSERT_EQ(control->GetShapeObjectCount(), 1);
    ShapeObjectImpl* shown = control->GetShapeObjectAt(std::uint64_t{0});
    // The overlay shows the pole at its new place, so it was refilled after the move and not
    // before.
    EXPECT_EQ(shown->Parts[0].Points[0], (Point{102, 100, 0}));
    EXPECT_EQ(shown->GetAttributeValue("__TOPOLOGYCONTROL__").Value.ToString(),
              pole->GetRuleViolations()[0].Report + "\n");
    ShapeDrawingImpl::pickTolerance = previous;
}

} // namespace
