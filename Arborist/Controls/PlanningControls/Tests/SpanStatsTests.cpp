// The span statistics dialog and the feature statistics window: their texts, colours and
// statistics without windows, and the dialog with its background computation on a real X server.

#include "DialogDriver.h"
#include "SpanStatisticsRows.h"

#include <Arb/Controls/SpanStatistics.h>

#include <Core/Utf.h>
#include <Data/Structures/ValueType.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadWorker.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <TarselFakes.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

// The type code of Boolean columns, named before X11's macro Bool exists.
namespace {
// The cast gives a plain int, because Layer takes its column kinds as int next to literal codes
// such as 19.
constexpr int BoolType = static_cast<int>(Data::Structures::ValueType::Bool);
}

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace PlanningTesting;
namespace impl = Arb::Controls::impl;
namespace Risk = Tarsel::Modules::Assessment::Risk;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::ShapeObject;

// The names passed here match columns that SpanFixture hands to Layer before it adds a shape. The
// tests read the flags back by those names, so a renamed column has to change in both places.
void Set(ZR::Spatial::Shape::impl::ShapeObjectImpl* shape, const char* name, const Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
}

// Type 2 goes with the LINESTRING shapes and type 3 with the POLYGON shapes of these tests; kind
// 19 is used for the columns that receive strings. The caller has to hold the returned pointer for
// as long as shapes of the layer are used, since a shape does not keep its layer alive.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Layer(std::int32_t type, const char* name,
                                                          const std::vector<std::pair<const char*, int>>& columns) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
    layer->SetName(name);
    for (const auto& [column, kind] : columns)
        layer->AddAttributeHeader(column, kind, nullptr);
    return layer;
}

// Wraps the raw pointer that AddShapeObjectFromWkt returns in the handle type that SpanFeatures
// stores. The handle does not extend the life of the layer, which
// AFailedComputationSaysSoAndKeepsTheTableHidden uses to provoke an error.
ShapeObject Object(ZR::Spatial::Shape::impl::ShapeObjectImpl* shape) {
    return ShapeObject(Core::Ptr<ZR::Interfaces::IShapeObject>(shape));
}

// Builds one year with one Chm row per height and one Risk row per risk height. Each risk row
// carries the fixed values 4 and 10.25, so two rows sum to 8 and 20.5, which the year cells print
// as "8 m³" and "20 m²". Growth values, trees and costs are left for the caller to fill in.
Risk::YearFeatures Record(int year, std::vector<double> heights, std::vector<double> riskHeights) {
    Risk::YearFeatures record;
    record.Year = year;
    for (double height : heights)
        record.Chm.Append(height * 2, height * 3, height, 1, 2, year);
    for (double height : riskHeights)
        record.Risk.Append(4, 10.25, height, 1, 2, year);
    return record;
}

// A span of 50 + 60 m, one restriction square overlapping a high-vegetation square by 25 m² and
// the corridor by 100 m², none of the medium vegetation.
struct SpanFixture {
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Lines = Layer(2, "Daljnovodi", {{"Name", 19}});
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Spans = Layer(2, "Razpetine",
                                                                      {{"SpanName", 19},
                                                                       {"HasHighVegRisk", BoolType},
                                                                       {"HasMidVegRisk", BoolType},
                                                                       {"HasRestrictions", BoolType},
                                                                       {"SolveOwnership", BoolType}});
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> High = Layer(3, "Visoka", {});
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Medium = Layer(3, "Srednja", {});
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Waters = Layer(3, "Vodotoki", {});
    // Declared after the layers, so it is destroyed before them and its shape handles do not
    // outlive the layers they belong to.
    Risk::SpanFeatures Features{Core::MakeObject<Risk::impl::SpanFeaturesImpl>()};

    // Features keeps the wrapped layers and shapes, while the members above hold the
    // implementations. Tests may therefore change either side, such as clearing RestrictionShapes,
    // before they compute or open the dialog.
    SpanFixture() {
        Risk::impl::SpanFeaturesImpl& f = Features.Get();
        auto* line = Lines->AddShapeObjectFromWkt("LINESTRING (0 0, 30 40, 30 100)");
        Set(line, "Name", Data::Variant::FromString("DV Kleče - Vič"));
        auto* span = Spans->AddShapeObjectFromWkt("LINESTRING (0 0, 30 40, 30 100)");
        Set(span, "SpanName", Data::Variant::FromString("SM12-SM13"));
        Set(span, "HasHighVegRisk", Data::Variant(true));
        // The one flag that is false: the status text then has three symbols, 🌳⛔📖, and none for
        // medium vegetation.
        Set(span, "HasMidVegRisk", Data::Variant(false));
        Set(span, "HasRestrictions", Data::Variant(true));
        Set(span, "SolveOwnership", Data::Variant(true));
        f.PowerlineLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(Lines.GetRaw()));
        f.Powerline = Object(line);
        f.SpanLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(Spans.GetRaw()));
        f.Span = Object(span);
        f.HighVegLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(High.GetRaw()));
        f.MidVegLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(Medium.GetRaw()));
        f.HighVegShapes.push_back(Object(High->AddShapeObjectFromWkt("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))")));
        // Spans 5 to 15 on both axes. Against the vegetation square from 0 to 10 that leaves 5 × 5
        // = 25 m²; the corridor from 0 to 20 contains it whole, so that overlap is 10 × 10 = 100
        // m².
        auto* water = Waters->AddShapeObjectFromWkt("POLYGON ((5 5, 15 5, 15 15, 5 15, 5 5))");
        // This text becomes column 0 of the restriction table; the Waters layer declares no
        // attribute columns to take it from.
        water->GetExtras().Name = "Ljubljanica";
        f.RestrictionLayers.push_back(ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(Waters.GetRaw())));
        f.RestrictionShapes.push_back(Object(water));
        f.NearWatercourse = true;
        f.Corridor = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 0, 0}};
        // The single risk row of height 0 stands for a year without a threat: there is a row, but
        // the warning cell stays empty. Only high vegetation gets years, so both rows of the
        // dialog's year table fall into group 0.
        f.HighVegYears.push_back(Record(2023, {10, 12, 14}, {0}));
        f.HighVegYears.back().GrowthChmHeight = -0.4;
        f.HighVegYears.push_back(Record(2024, {11, 13, 15}, {0.5, 1.5}));
        f.HighVegYears.back().GrowthChmHeight = 1.0;
        f.HighVegYears.back().GrowthRiskArea = 12.6;
        f.HighVegYears.back().GrowthRiskHeight = 0.0;
        f.HighVegYears.back().GrowthRiskVolume = 8.0;
    }
};

// Expected texts for each column with a quiet, a shrinking and a threatened year. Heights and
// growth in height have one decimal, areas, volumes and costs none.
TEST(SpanStats, YearCellTexts) {
    const Risk::YearFeatures quiet = Record(2023, {10, 12, 14}, {0});
    Risk::YearFeatures threat = Record(2024, {11, 13, 15}, {0.5, 1.5});
    // Growth values are chosen around the rounding: 1.04 prints as +1.0, 0.25 as +0.2, 12.6 as +13
    // and 3.5 as +4. The zero volume growth has to give an empty cell rather than "+0 m³".
    threat.GrowthChmHeight = 1.04;
    threat.GrowthRiskHeight = 0.25;
    threat.GrowthRiskArea = 12.6;
    threat.GrowthRiskVolume = 0.0;
    threat.GrowthCost = 3.5;
    // A copy of quiet that differs only in the sign of its growth, so the minus sign in column 2
    // can have no other cause.
    Risk::YearFeatures shrinking = quiet;
    shrinking.GrowthChmHeight = -0.4;
    struct Case {
        const Risk::YearFeatures* Record;
        int Column;
        bool Consent;
        std::string Text;
    };
    // Columns 1 and 4 match an interpolated 75th percentile, not a mean or maximum: 10, 12, 14
    // gives 13.0, and 0.5, 1.5 gives 1.25, printed as 1.2. Without growth, column 2 still shows
    // "0.0 m" while columns 5 and 7 stay empty. Consent changes column 10 but leaves column 14 at
    // "N".
    const Case cases[] = {
        {&quiet, 0, false, "2023"},       {&quiet, 1, false, "13.0 m"},  {&quiet, 2, false, "0.0 m"},
        {&shrinking, 2, false, "-0.4 m"}, {&threat, 2, false, "+1.0 m"}, {&quiet, 3, false, ""},
        {&threat, 3, false, "⚠"},         {&quiet, 4, false, "0.0 m"},   {&threat, 4, false, "1.2 m"},
        {&quiet, 5, false, ""},           {&threat, 5, false, "+0.2 m"}, {&threat, 6, false, "20 m²"},
        {&quiet, 7, false, ""},           {&threat, 7, false, "+13 m²"}, {&threat, 8, false, "8 m³"},
        {&threat, 9, false, ""},          {&quiet, 10, false, ""},       {&quiet, 10, true, "📜"},
        {&quiet, 11, false, ""},          {&quiet, 12, false, "0 €"},    {&threat, 13, false, "+4 €"},
        {&quiet, 14, false, "N"},         {&threat, 14, true, "N"},      {&threat, 15, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(impl::YearCellText(*c.Record, c.Column, c.Consent), c.Text) << "column " << c.Column;
    // Fifteen columns have the indices 0 to 14, so the case with column 15 above asks for one past
    // the end and expects an empty text.
    EXPECT_EQ(impl::YearColumns().size(), 15u);
    EXPECT_STREQ(impl::YearColumns()[4].Header, "⟈🌳⟉ Višina nad dovoljeno");
    EXPECT_EQ(impl::YearColumns()[4].Width, 100);
}

// The pink background needs both a risk height above 0 and a risk column: columns 4, 5 and 11 of
// the threatened year have it, while its columns 2 and 3 stay white, as does column 4 of the quiet
// year.
TEST(SpanStats, YearCellColours) {
    const Risk::YearFeatures quiet = Record(2023, {10}, {0});
    const Risk::YearFeatures threat = Record(2024, {11}, {1.5});
    const auto rgb = [](int r, int g, int b) { return impl::Rgb(r, g, b); };
    // The first two columns carry no style even in a threatened year, which is told apart from a
    // style with default colours by the empty optional.
    EXPECT_FALSE(impl::YearCellStyle(threat, 0).has_value());
    EXPECT_FALSE(impl::YearCellStyle(threat, 1).has_value());
    const struct {
        const Risk::YearFeatures* Record;
        int Column;
        Geometry::Color4<float> Text, Background;
    } cases[] = {
        {&threat, 2, rgb(52, 157, 55), rgb(255, 255, 255)},  {&threat, 3, rgb(248, 49, 47), rgb(255, 255, 255)},
        {&threat, 4, rgb(0, 0, 0), rgb(255, 195, 190)},      {&quiet, 4, rgb(0, 0, 0), rgb(255, 255, 255)},
        {&threat, 5, rgb(60, 47, 105), rgb(255, 195, 190)},  {&quiet, 10, rgb(60, 47, 105), rgb(255, 255, 255)},
        {&threat, 11, rgb(150, 49, 20), rgb(255, 195, 190)}, {&quiet, 14, rgb(0, 0, 0), rgb(255, 255, 255)},
    };
    for (const auto& c : cases) {
        const auto style = impl::YearCellStyle(*c.Record, c.Column);
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(style.has_value()) << c.Column;
        EXPECT_EQ(style->textColor, c.Text) << c.Column;
        EXPECT_EQ(style->backgroundColor, c.Background) << c.Column;
    }
}

TEST(SpanStats, StatusItemsAndRestrictionCells) {
    SpanFixture fixture;
    // A reference into the shared features object, not a copy: the areas computed later and the
    // replaced span are seen through it without fetching it again.
    const Risk::impl::SpanFeaturesImpl& f = fixture.Features.Get();
    std::vector<std::string> texts;
    for (const impl::StatusItem& item : impl::SpanStatusItems(f))
        texts.push_back(item.Name + "=" + item.Text);
    // Order counts here as well as content, since the items are compared as one list and a later
    // check picks the restriction count by its index 3. The 110 is the span's length, 50 + 60 m.
    EXPECT_EQ(texts, (std::vector<std::string>{"route=⚡ DV Kleče - Vič", "span=⊺ SM12-SM13", "spanStats=📏 110",
                                               "restrictions=Št. omejitev: 1", "status=🌳⛔📖",
                                               "restrictionStatus=⛔ Računam preseke z omejitvami"}));

    // Before the computation only the display text shows; then the areas above 0.
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 0), "Ljubljanica");
    // An area not yet computed and an area of 0 both give an empty text, so the cell alone does
    // not tell them apart.
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 1), "");
    EXPECT_EQ(impl::RestrictionGroupOf(f, 0), 0);
    Risk::ComputeRestrictionAreas(fixture.Features);
    // Columns 1, 2 and 3 are the overlaps with high vegetation, medium vegetation and the
    // corridor. The medium layer has no shapes, so column 2 stays empty after the computation too.
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 1), "25 m²");
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 2), "");
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 3), "100 m²");
    // Row 1 is past the single restriction and column 4 is past the last area; both give an empty
    // text instead of failing.
    EXPECT_EQ(impl::RestrictionCellText(f, 1, 0), "");
    EXPECT_EQ(impl::RestrictionCellText(f, 0, 4), "");

    // No restrictions: the count 0, and after the computation no rows.
    SpanFixture open;
    // Only the shapes are cleared and the restriction layer stays, which shows that the count
    // follows the shapes and not the layers.
    open.Features->RestrictionShapes.clear();
    EXPECT_EQ(impl::SpanStatusItems(open.Features.Get())[3].Text, "Št. omejitev: 0");
    Risk::ComputeRestrictionAreas(open.Features);
    EXPECT_TRUE(open.Features->RestrictionCorridorAreas.empty());
    EXPECT_EQ(impl::RestrictionCellText(open.Features.Get(), 0, 0), "");

    // A span without one of the flags fails with the layer's error.
    auto bare = Layer(2, "Razpetine", {{"SpanName", 19}});
    fixture.Features->Span = Object(bare->AddShapeObjectFromWkt("LINESTRING (0 0, 1 1)"));
    EXPECT_FALSE(ZrTesting::ErrorOf([&] { impl::SpanStatusItems(f); }).empty());
}

// The ten statistics of the vegetation and risk tables are present even without records; the tree
// and cost statistics appear only when there is data for them.
TEST(FeatureStatistics, EmptyListGivesTenEmptyStatisticsAndNoYears) {
    const std::vector<impl::NumericStatistic> statistics = impl::FeatureStatistics({});
    ASSERT_EQ(statistics.size(), 10u);
    EXPECT_EQ(statistics[0].Name, "Vegetacija - Višina");
    EXPECT_EQ(statistics[9].Name, "Ogroženost - CY");
    for (const impl::NumericStatistic& statistic : statistics) {
        EXPECT_TRUE(statistic.Values.empty());
        // The bounds start inverted, the minimum at the largest double and the maximum at its
        // negative, so the first real value replaces both. Code that reads them has to check for
        // an empty list of values first.
        EXPECT_EQ(statistic.Minimum, std::numeric_limits<double>::max());
        EXPECT_EQ(statistic.Maximum, -std::numeric_limits<double>::max());
        EXPECT_EQ(statistic.Bins, 10);
        EXPECT_EQ(statistic.Decimals, 2);
    }
    EXPECT_TRUE(impl::YearCategories({}).empty());
}

// Two years are pooled: 10 fixed statistics, 4 for the tree table and 1 for costs make the 15
// expected names.
TEST(FeatureStatistics, PooledTablesTreesCostsAndYears) {
    Risk::YearFeatures first = Record(2021, {3, 1, 2}, {0.5});
    first.Trees.Append(4, 0.3, 12, 0.8, 2021);
    // All six costs are 0 in this year, yet its row still counts: the one cost statistic holds 0
    // from here and 150 from the second year. The five kinds that are 0 in both years give no
    // statistic.
    first.Costs.Append({0, 0, 0, 0, 0, 0}, 2021);
    Risk::YearFeatures second = Record(2022, {5, 4}, {});
    second.Costs.Append({0, 150, 0, 0, 0, 0}, 2022);
    const std::vector<impl::NumericStatistic> statistics = impl::FeatureStatistics({first, second});
    std::vector<std::string> names;
    for (const impl::NumericStatistic& statistic : statistics)
        names.push_back(statistic.Name);
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[10], "Drevo - DBH");
    EXPECT_EQ(names[13], "Drevo - Višina drevesa");
    EXPECT_EQ(names[14], "Stroški - Ročno čiščenje");
    EXPECT_EQ(statistics[14].Decimals, 0);
    EXPECT_EQ(statistics[14].Unit, "€");
    EXPECT_EQ(statistics[14].Values, (std::vector<double>{0, 150}));
    // Rows in record order; the bounds over every value.
    EXPECT_EQ(statistics[0].Values, (std::vector<double>{3, 1, 2, 5, 4}));
    EXPECT_EQ(statistics[0].Minimum, 1);
    EXPECT_EQ(statistics[0].Maximum, 5);

    const auto years = impl::YearCategories({first, second});
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years.at("2021").count, 3);
    // Positions index the pooled vegetation rows, not the records: 2021 has three heights and
    // takes 0 to 2, then 2022 goes on with 3 and 4. The risk tables, with one row and none, do not
    // affect the counts.
    EXPECT_EQ(years.at("2021").positions, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(years.at("2022").count, 2);
    EXPECT_EQ(years.at("2022").positions, (std::vector<int>{3, 4}));

    // Medium records have no trees: no "Drevo" statistic.
    for (const impl::NumericStatistic& statistic : impl::FeatureStatistics({second}))
        EXPECT_EQ(statistic.Name.rfind("Drevo", 0), std::string::npos) << statistic.Name;
}

// The dialog on a real X server with a graphics device.
class SpanStatsXvfb : public ZrTesting::XServerTest<> {
protected:
    // One server serves the whole suite. The screen is larger than the 1500 × 1000 main window,
    // and the font configuration is fixed because the tests compare screenshots with stored
    // pictures.
    static void SetUpTestSuite() { StartXServer({.screen = "1600x1200x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function; without this wrapper
        // the code below would run on without a working display.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_main->Show(SW_SHOW);
    }
    // The hooks are set through free functions and outlive the test, while their lambdas refer to
    // local variables of the test body. They are cleared here so that a dialog of the next test
    // cannot call into variables that are gone.
    void TearDown() override {
        impl::SetSpanStatsHook(nullptr);
        impl::SetFeatureStatisticsHook(nullptr);
        XServerTest::TearDown();
    }
    // Pixels of one colour in the status bar (the bottom 50 rows of the dialog).
    int BarPixels(HWND dialog, std::uint32_t colour) {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, ZRUser_GetNativeWindow(dialog));
        const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
        // Rows are stepped by the stride in bytes, which may be larger than width × 4.
        const int stride = cairo_image_surface_get_stride(shot);
        const unsigned char* data = cairo_image_surface_get_data(shot);
        int count = 0;
        for (int y = std::max(0, height - 50); y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The mask drops the top byte, so colours are given as 0xRRGGBB. The match is
                // exact: blended pixels at the edges of text do not count, and a slight change of
                // a colour brings the count to 0.
                const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
                count += pixel == colour;
            }
        cairo_surface_destroy(shot);
        return count;
    }

    // A step that returns true at its given call, so Settle(10) answers false nine times and then
    // lets the driver go on. The counter sits behind a shared pointer so that copies of the step
    // count together, and each call of Settle starts a new one.
    static Step Settle(int ticks) {
        auto count = std::make_shared<int>(0);
        return [count, ticks](HWND) { return ++*count >= ticks; };
    }

    UI::Window m_main{u"Arborist", 1500, 1000};
    Core::Ptr<TarselTests::ModuleInstanceFake> m_instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    Graphics::GraphicsInfrastructure m_infrastructure;
    // Declared after the infrastructure that creates it, so it is released first.
    Graphics::GraphicsDevice m_device;
};

TEST_F(SpanStatsXvfb, RestrictionsShowOnceComputedAndTheButtonsOpenTheStatistics) {
    ZrTesting::LogCapture log;
    SpanFixture fixture;
    impl::SpanStatsProbe probe;
    // The hook copies the probe into the local variable, and the driver's steps read it from there
    // once the dialog is running.
    impl::SetSpanStatsHook([&](const impl::SpanStatsProbe& seen) { probe = seen; });
    std::vector<std::string> opened;
    impl::SetFeatureStatisticsHook([&](ZR::UI::Components::impl::StatisticsControlImpl& window) {
        // Records title and row count together, as in "Visoka vegetacija:11": one row more than
        // the ten statistics that records without trees and costs give.
        opened.push_back(Core::Utf::ToUtf8(TextOf(window.GetHandle())) + ":" +
                         std::to_string(SendMessageW(window.GetListView().GetHandle(), LVM_GETITEMCOUNT, 0, 0)));
        // Posted rather than sent, so the window closes from its message loop after this hook has
        // returned.
        PostMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    });
    std::u16string title, yearCell, growthCell, restrictionCell;
    // Starting at -1 keeps the later check for 0 pixels from passing when the step that measures
    // them never ran.
    int yearRows = 0, computingAfter = -1, barAfter = 0;
    std::vector<int> groups;
    // The steps run in order while the dialog is open, and a step that returns false is tried
    // again. The year table is read at once, the restriction table only when it is visible, and
    // the bar and the buttons last, when the computation is done.
    DialogDriver driver({[&](HWND dialog) {
                             title = TextOf(dialog);
                             HWND years = probe.Years->GetHandle();
                             yearRows = static_cast<int>(SendMessageW(years, LVM_GETITEMCOUNT, 0, 0));
                             yearCell = CellText(years, 0, 0);
                             growthCell = CellText(years, 0, 2);
                             for (int row = 0; row < yearRows; ++row)
                                 groups.push_back(GroupOf(years, row));
                             return true;
                         },
                         [&](HWND dialog) {
                             // The table shows once the areas are in.
                             if (!IsWindowVisible(probe.Restrictions->GetHandle()))
                                 return false;
                             restrictionCell = CellText(probe.Restrictions->GetHandle(), 0, 3);
                             return true;
                         },
                         [&](HWND dialog) {
                             computingAfter = BarPixels(dialog, 0xCBB458);
                             barAfter = BarPixels(dialog, 0xD4DFD5);
                             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                        ZR_TEST_PICTURES "/span-statistics.png");
                             SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
                             // The high half of the parameter is 0, which is BN_CLICKED, so this
                             // acts as a click on the button. Sending is synchronous, which fixes
                             // the order of the entries in opened.
                             SendMessageW(dialog, WM_COMMAND, GetDlgCtrlID(probe.HighButton), 0);
                             SendMessageW(dialog, WM_COMMAND, GetDlgCtrlID(probe.MediumButton), 0);
                             PostMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }});
    // Returns only when the last step has closed the dialog, so the local variables filled by the
    // steps can be checked below.
    Arb::Controls::ShowSpanStatsDialog(m_instance, m_main, m_infrastructure, m_device, fixture.Features);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(title, u"Ocena ogroženosti");
    EXPECT_EQ(yearRows, 2);
    EXPECT_EQ(yearCell, u"2023");
    EXPECT_EQ(growthCell, u"-0.4 m");
    EXPECT_EQ(groups, (std::vector<int>{0, 0}));
    EXPECT_EQ(restrictionCell, u"100 m²");
    // The bar is drawn, without its computing item.
    EXPECT_EQ(computingAfter, 0);
    EXPECT_GT(barAfter, 1000);
    EXPECT_EQ(opened, (std::vector<std::string>{"Visoka vegetacija:11", "Srednja vegetacija:11"}));
    // The duration is left open, but the text around it is compared literally, including the
    // lambda's name and the number 1376. A change to either in the logged message fails this
    // check.
    bool timed = false;
    for (const std::string& message : log.Messages())
        timed = timed || (message.find("[Performance] ComputeRestrictionStats (") != std::string::npos &&
                          message.find(" ms) [Arb::Controls::ShowSpanStatsDialog::<lambda_9>::operator ()]::(1376)") !=
                              std::string::npos);
    EXPECT_TRUE(timed);
}

// The statistics buttons clicked through XTest open their windows; the window manager's
// Alt+F4 closes the dialog.
TEST_F(SpanStatsXvfb, TheButtonsClickedOpenTheStatisticsAndAltF4Closes) {
    SpanFixture fixture;
    impl::SpanStatsProbe probe;
    impl::SetSpanStatsHook([&](const impl::SpanStatsProbe& seen) { probe = seen; });
    std::vector<std::string> opened;
    impl::SetFeatureStatisticsHook([&](ZR::UI::Components::impl::StatisticsControlImpl& window) {
        opened.push_back(Core::Utf::ToUtf8(TextOf(window.GetHandle())));
        PostMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    });
    // Takes the middle of the button in client coordinates and converts it to the screen, where
    // the simulated pointer works. It returns true so that a step can end with it.
    const auto click = [&](HWND button) {
        RECT rect{};
        GetClientRect(button, &rect);
        POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(button, &point);
        ZrTesting::ClickAt(m_display, point.x, point.y);
        return true;
    };
    HWND dialog = nullptr;
    // Real clicks travel through the X server and arrive some time later, so each click is
    // followed by a step that waits until the window has been recorded. Without that wait the
    // second click could come while the first window is still opening.
    DialogDriver driver({[&](HWND seen) {
                             dialog = seen;
                             // The null check covers a first call before the hook has filled the
                             // probe.
                             return probe.Restrictions != nullptr && IsWindowVisible(probe.Restrictions->GetHandle());
                         },
                         Settle(10), [&](HWND) { return click(probe.HighButton); },
                         [&](HWND) { return opened.size() == 1; }, [&](HWND) { return click(probe.MediumButton); },
                         [&](HWND) { return opened.size() == 2; },
                         [&](HWND) {
                             ZrTesting::PressWithAlt(m_display, XK_F4);
                             return true;
                         }});
    Arb::Controls::ShowSpanStatsDialog(m_instance, m_main, m_infrastructure, m_device, fixture.Features);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(opened, (std::vector<std::string>{"Visoka vegetacija", "Srednja vegetacija"}));
    EXPECT_FALSE(IsWindow(dialog)) << "closed by the window manager";
}

TEST_F(SpanStatsXvfb, AFailedComputationSaysSoAndKeepsTheTableHidden) {
    ZrTesting::LogCapture log;
    SpanFixture fixture;
    // A restriction whose layer has ended: its intersection fails.
    {
        // The layer ends with this block while its shape stays in RestrictionShapes, so the
        // background computation meets a handle without a layer.
        auto gone = Layer(3, "Ended", {});
        fixture.Features->RestrictionShapes.push_back(
            Object(gone->AddShapeObjectFromWkt("POLYGON ((0 0, 1 0, 1 1, 0 0))")));
    }
    impl::SpanStatsProbe probe;
    impl::SetSpanStatsHook([&](const impl::SpanStatsProbe& seen) { probe = seen; });
    // shown starts as true, so the check that the table is hidden holds only if the step has
    // really looked.
    bool logged = false, shown = true;
    int computing = 0;
    // Waits for the error in the log first, then gives the dialog five more ticks to react to the
    // failure before the table and the bar are examined.
    DialogDriver driver({[&](HWND dialog) {
                             for (const std::string& message : log.Messages())
                                 logged =
                                     logged || message.find("ShapeLayer lifetime already ended") != std::string::npos;
                             if (!logged)
                                 return false;
                             return true;
                         },
                         Settle(5),
                         [&](HWND dialog) {
                             shown = IsWindowVisible(probe.Restrictions->GetHandle()) != 0;
                             computing = BarPixels(dialog, 0xCBB458);
                             PostMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }});
    Arb::Controls::ShowSpanStatsDialog(m_instance, m_main, m_infrastructure, m_device, fixture.Features);
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(logged);
    EXPECT_FALSE(shown);
    // The item stays, now with the error's text.
    EXPECT_GT(computing, 0);
}

TEST_F(SpanStatsXvfb, TheDpiMessageReachesTheStatusBar) {
    SpanFixture fixture;
    impl::SpanStatsProbe probe;
    impl::SetSpanStatsHook([&](const impl::SpanStatsProbe& seen) { probe = seen; });
    // Dark (text) pixels of the bar at 96 DPI; at 192 DPI the bar draws as before until the
    // message reaches it, then its text is laid out at the new DPI.
    const auto darkPixels = [&](HWND dialog) {
        // Like BarPixels, but tests only the lowest byte, which is blue: white and the bar's own
        // 0xD4DFD5 lie far above 0x60, so dark text is what is left to count.
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, ZRUser_GetNativeWindow(dialog));
        const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
        const int stride = cairo_image_surface_get_stride(shot);
        const unsigned char* data = cairo_image_surface_get_data(shot);
        int count = 0;
        for (int y = std::max(0, height - 50); y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += (*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFF) < 0x60;
        cairo_surface_destroy(shot);
        return count;
    };
    int before = 0, unchanged = 0, after = 0;
    DialogDriver driver({Settle(10), [&](HWND dialog) {
                             before = darkPixels(dialog);
                             // Changes the system setting without telling the dialog, so a redraw
                             // at this point has to give the same picture as before.
                             ZRUser_SetSystemDpi(192);
                             probe.StatusBar.Render();
                             unchanged = darkPixels(dialog);
                             SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
                             probe.StatusBar.Render();
                             after = darkPixels(dialog);
                             // The DPI is a setting outside the dialog, so it is put back for the
                             // tests that follow; the message then returns the open dialog to 96
                             // as well.
                             ZRUser_SetSystemDpi(96);
                             SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
                             PostMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }});
    Arb::Controls::ShowSpanStatsDialog(m_instance, m_main, m_infrastructure, m_device, fixture.Features);
    EXPECT_TRUE(driver.Finished());
    EXPECT_GT(before, 100);
    EXPECT_EQ(unchanged, before);
    // The count has to move by more than a fifth, for example by over 100 from 500. The check that
    // before exceeds 100 keeps this threshold from shrinking to nothing.
    EXPECT_GT(std::abs(after - before), before / 5) << before << " " << after;
}

TEST_F(SpanStatsXvfb, ClosingBeforeTheComputationEndsShowsNothingLater) {
    SpanFixture fixture;
    // The worker is held busy until the dialog has gone.
    std::promise<void> release;
    // A shared future can be copied, which lets the lambda own its copy. The wait ends with
    // set_value below, or when the promise is destroyed on an early exit.
    std::shared_future<void> released = release.get_future().share();
    Platform::Threading::GetThreadWorker("Planning background worker")->PostVoid([released] { released.wait(); });
    int computingWhileOpen = 0;
    auto ticks = std::make_shared<int>(0);
    DialogDriver driver({[&](HWND dialog) {
        // Nine ticks pass first so that the dialog is fully drawn before the picture is compared;
        // the computation cannot finish meanwhile, because its worker is blocked.
        if (++*ticks < 10)
            return false;
        computingWhileOpen = BarPixels(dialog, 0xCBB458);
        ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                   ZR_TEST_PICTURES "/span-statistics-computing.png");
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return true;
    }});
    // Has to return while the worker is still blocked, since the release comes only afterwards: a
    // dialog that waited for its job on closing would hang here.
    Arb::Controls::ShowSpanStatsDialog(m_instance, m_main, m_infrastructure, m_device, fixture.Features);
    EXPECT_TRUE(driver.Finished());
    EXPECT_GT(computingWhileOpen, 0);
    release.set_value();
    // The job still runs; its completion finds the dialog closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The dialog's own message loop has ended, so this one dispatches the thread's messages while
    // the job runs. The deadline of 10 seconds turns a job that never finishes into a failed check
    // instead of a hang.
    while (fixture.Features->RestrictionCorridorAreas.empty() && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fixture.Features->RestrictionCorridorAreas, (std::vector<double>{100.0}));
    // The areas may be there before the completion has been delivered. About 200 ms of further
    // dispatching, 20 rounds of 10 ms, give it time to arrive and to run against the closed
    // dialog.
    for (int i = 0; i < 20; ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace
