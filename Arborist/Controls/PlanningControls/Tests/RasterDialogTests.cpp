/*
 * Checks raster identification and the feature table on two levels: the impl helpers are called
 * directly on shape layers built in memory, and the real dialogs are opened on an X server. A
 * dialog test first sets its hook and builds a DialogDriver with a list of steps, because the call
 * that shows the dialog comes back after it has closed. The driver hands the dialog's window to a
 * step and repeats the step until it returns true, so steps both act and wait. What they read goes
 * into locals or the probe and is compared after the call. The hooks and the pinned year outlive a
 * single test and have to be put back.
 */
#include "DialogDriver.h"
#include "RasterIdentification.h"

#include <Arb/Controls/RasterDialogs.h>

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <Data/DateTime.h>
#include <Outside/User/User.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <TarselFakes.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace PlanningTesting;
using Arb::Controls::ColorToText;
namespace impl = Arb::Controls::impl;
using Point = Geometry::Point2<double>;

// These names go into the layer-name attribute, and ProductValues picks the objects that carry the
// name it is given. The dialog tests pass no name along, so there the spelling has to match what
// the dialog itself looks up.
constexpr const char* High = "simulation_chm_HighVeg";
constexpr const char* Medium = "simulation_chm_MidVeg";
constexpr const char* Allowed = "assessment_spatialfilter";

// One raster value at the picked place. The year is enough for a date because Features adds a
// fixed day and month, and Map is the text that later turns up as the name of a plot series.
struct Feature {
    std::string Layer;
    int Year;
    double Value;
    std::string Map;
};

// The identification layer as the main window builds it: one object per raster value.
ZR::Spatial::Shape::ShapeLayer Features(const std::vector<Feature>& features) {
    // The object is made as the implementation class, then held through the interface that the
    // ShapeLayer wrapper takes at the end.
    auto made = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(made.GetRaw());
    // The headers come before any object, as the values below are set by attribute name. The type
    // codes match what is stored: 19 for the two texts, 13 for the double and 20 for the date.
    for (const auto& [name, type] : {std::pair{impl::LayerNameAttribute, 19}, std::pair{impl::ValueAttribute, 13},
                                     std::pair{impl::DateAttribute, 20}, std::pair{impl::MapAttribute, 19}})
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->AddAttributeHeader(name, type, error); });
    for (const Feature& feature : features) {
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
        // The variant is passed by address. A temporary given as the argument lives until the
        // whole call has ended, so the pointer stays valid for as long as the setter runs.
        auto set = [&](const char* name, const Data::Variant& value) {
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
        };
        set(impl::LayerNameAttribute, Data::Variant::FromString(feature.Layer));
        set(impl::ValueAttribute, Data::Variant(feature.Value));
        // With the same day in each year, ordering by date is the same as ordering by year, and
        // two features of one year get equal dates.
        const Data::DateTime date = Date(feature.Year, 6, 1);
        set(impl::DateAttribute, Data::Variant(Core::Ptr<Data::Interfaces::IDateTime>(date.operator->())));
        set(impl::MapAttribute, Data::Variant::FromString(feature.Map));
    }
    return ZR::Spatial::Shape::ShapeLayer(layer);
}

// The read-out the plot shows; empty when it shows none.
std::string Information(const ZR::UI::Components::PlotControl& control) {
    auto& plot = *control->GetPlot();
    // The flag decides, not the text: a layout still holding an earlier text counts as no read-out
    // while ShowInformation is off.
    return plot.ShowInformation ? Core::Utf::ToUtf8(plot.InformationLayout->GetText()) : std::string();
}

// Components are clamped to 0..1, multiplied by 255 and cut off, not rounded: 0.5 gives 127.5 and
// so 7f, and 0.999 gives 254.7 and so fe. 1.2 becomes ff, -0.1 becomes 00, and a NaN counts as 0.
// Without alpha the last two digits are left off.
TEST(ColorToText, ComponentsAreClampedAndTruncated) {
    const struct {
        Geometry::Color4<float> Colour;
        bool Alpha, Upper;
        const char* Text;
    } cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, true, false, "#ff7f00ff"},
        {{1.0f, 0.5f, 0.0f, 1.0f}, true, true, "#FF7F00FF"},
        {{1.0f, 0.5f, 0.0f, 1.0f}, false, false, "#ff7f00"},
        {{1.2f, -0.1f, 0.2f, 0.0f}, true, false, "#ff003300"},
        {{0.0f, 0.0f, 0.0f, 0.0f}, false, true, "#000000"},
        {{std::nanf(""), 1.0f, 0.999f, 1.0f}, true, false, "#00fffeff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorToText(c.Colour, c.Alpha, c.Upper), c.Text) << c.Text;
}

// The area starts and ends on the zero line at the first and last year. With a single value both
// are 2020, so the outline goes up and down on one vertical. Growth needs two values to compare,
// hence no bars and a count of 0, although one value exists.
TEST(RasterIdentification, OneHighFeatureGivesAClosedAreaAndNoGrowth) {
    const auto layer = Features({{High, 2020, 14.2, "Visoka"}});
    const auto high = impl::ProductValues(layer, High);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(impl::AreaPoints(high), (std::vector<Point>{{2020, 0}, {2020, 14.2}, {2020, 0}}));
    EXPECT_EQ(impl::LinePoints(high), (std::vector<Point>{{2020, 14.2}}));
    // No object carries the medium name, so this also covers a product that is missing from the
    // layer: an empty list, not an error.
    const auto growth = impl::ComputeGrowth(high, impl::ProductValues(layer, Medium));
    EXPECT_EQ(growth.Name, "Brez");
    EXPECT_TRUE(growth.Bars.empty());
    EXPECT_EQ(growth.Count, 0u);
    // Without values there must be no outline at all, not even the two points on the zero line.
    EXPECT_TRUE(impl::AreaPoints({}).empty());
    EXPECT_TRUE(impl::LevelPoints({}).empty());
}

// A bar is the difference between neighbouring values in centimetres, so the order by date decides
// both its size and its label. The difference is not divided by the years between: 10.0 m in 2015
// and 10.8 m in 2018 give 80. The single medium value plays no part while the high ones suffice.
TEST(RasterIdentification, GrowthBarsInDateOrderFromHighThenMedium) {
    // Out of date order on purpose.
    const auto layer = Features({{High, 2021, 11.3, "Napoved visoke"},
                                 {Medium, 2019, 3.0, "Napoved srednje"},
                                 {High, 2015, 10.0, "Prva visoka"},
                                 {High, 2018, 10.8, "Druga visoka"}});
    const auto high = impl::ProductValues(layer, High);
    ASSERT_EQ(high.size(), 3u);
    EXPECT_EQ(high[0].Year, 2015);
    EXPECT_EQ(high[2].Year, 2021);
    EXPECT_EQ(impl::LinePoints(high), (std::vector<Point>{{2015, 10.0}, {2018, 10.8}, {2021, 11.3}}));
    const auto growth = impl::ComputeGrowth(high, impl::ProductValues(layer, Medium));
    // The name comes from the earliest value by date, not from the first object in the layer,
    // which is the one of 2021.
    EXPECT_EQ(growth.Name, "Prva visoka");
    EXPECT_EQ(growth.Count, 3u);
    ASSERT_EQ(growth.Bars.size(), 2u);
    EXPECT_EQ(growth.Bars[0].first.x, 1.0);
    // Compared with a tolerance because 10.8 - 10.0 is not exactly 0.8 in binary.
    EXPECT_NEAR(growth.Bars[0].first.y, 80.0, 1e-9);
    EXPECT_EQ(growth.Bars[0].second, "2015 🡆 2018");
    EXPECT_EQ(growth.Bars[1].first.x, 2.0);
    EXPECT_NEAR(growth.Bars[1].first.y, 50.0, 1e-9);
    EXPECT_EQ(growth.Bars[1].second, "2018 🡆 2021");

    // One high value: the medium ones give the bars.
    const auto mixed = Features({{High, 2020, 14.2, "Visoka"},
                                 {Medium, 2022, 4.5, "M2"},
                                 {Medium, 2016, 4.0, "M0"},
                                 {Medium, 2019, 4.25, "M1"}});
    // The medium list is used as a whole and the high value is not mixed in. Sorted it reads 4.0,
    // 4.25, 4.5, so both bars are 25 cm, and the name is that of 2016.
    const auto fallback = impl::ComputeGrowth(impl::ProductValues(mixed, High), impl::ProductValues(mixed, Medium));
    EXPECT_EQ(fallback.Name, "M0");
    ASSERT_EQ(fallback.Bars.size(), 2u);
    EXPECT_NEAR(fallback.Bars[0].first.y, 25.0, 1e-9);
    EXPECT_EQ(fallback.Bars[1].second, "2019 🡆 2022");
}

// The allowed level is one value drawn as a horizontal line from x 0 to 3000, which crosses any
// range of years the plot shows. It is taken from 2017 although the object of 2023 comes first in
// the layer and is higher.
TEST(RasterIdentification, AllowedLevelIsTheEarliestValueAndYearsRunTenEachWay) {
    const auto layer = Features({{Allowed, 2023, 6.0, "Dovoljena"}, {Allowed, 2017, 4.5, "Dovoljena prva"}});
    const auto allowed = impl::ProductValues(layer, Allowed);
    EXPECT_EQ(impl::LevelPoints(allowed), (std::vector<Point>{{0, 4.5}, {3000, 4.5}}));
    EXPECT_EQ(allowed.front().Map, "Dovoljena prva");

    // Ten years on each side and the year itself make 21 labels, 2015 to 2035, placed at height 1.
    const auto labels = impl::YearLabels(2025);
    ASSERT_EQ(labels.size(), 21u);
    EXPECT_EQ(labels.front().first, (Point{2015, 1}));
    EXPECT_EQ(labels.front().second, "2015");
    EXPECT_EQ(labels.back().second, "2035");
    // Two decimals, rounded: 12.345 reads 12.35 and a whole 35 keeps its zeros. The first part is
    // free text, so a year and a span of years share one format.
    EXPECT_EQ(impl::ReadOut("2024", 12.345, "m"), "2024: 12.35 m");
    EXPECT_EQ(impl::ReadOut("2018 🡆 2021", 35.0, "cm"), "2018 🡆 2021: 35.00 cm");
}

// The two kinds of bad data are treated differently: a NaN drops just that value and the rest is
// still shown, while a date attribute holding text makes the whole call throw.
TEST(RasterIdentification, ANaNValueIsLeftOutWithOneWarningAndABadDateThrows) {
    // The capture has to exist before ProductValues runs, or the warning would be logged unseen.
    const ZrTesting::LogCapture log;
    const auto layer =
        Features({{High, 2019, std::numeric_limits<double>::quiet_NaN(), "Visoka"}, {High, 2021, 12.0, "Visoka"}});
    const auto high = impl::ProductValues(layer, High);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].Year, 2021);
    int warnings = 0;
    // Counting the lines that name the layer keeps unrelated warnings out of the result.
    for (const auto& line : ZrTesting::LogCapture::Lines())
        if (line.Level == Platform::Logger::LevelWarn && line.Message.find(High) != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);

    // A text where the date belongs.
    auto made = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> bad(made.GetRaw());
    // The date column is declared with the text type here, so that the text can be stored and the
    // error comes from reading it.
    for (const char* name : {impl::LayerNameAttribute, impl::DateAttribute})
        Core::CallChecked([&](Core::IErrorCode** error) { return bad->AddAttributeHeader(name, 19, error); });
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return bad->AddAttributeHeader(impl::ValueAttribute, 13, error); });
    ZR::Interfaces::IShapeObject* shape = bad->CreateShapeObject();
    // Filling the object stays outside the expected throw below, so an error while storing a value
    // cannot pass for the one under test.
    for (const auto& [name, value] : {std::pair{impl::LayerNameAttribute, Data::Variant::FromString(High)},
                                      std::pair{impl::DateAttribute, Data::Variant::FromString("lani")},
                                      std::pair{impl::ValueAttribute, Data::Variant(3.0)}})
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias(name, &value, error); });
    EXPECT_ANY_THROW(impl::ProductValues(ZR::Spatial::Shape::ShapeLayer(bad), High));
}

// The dialog on a real X server with a graphics device.
class RasterDialogsXvfb : public ZrTesting::XServerTest<> {
protected:
    // Runs once for the suite, so its tests share one server. The fixed screen size and font
    // configuration keep the stored pictures comparable.
    static void SetUpTestSuite() { StartXServer({.screen = "1600x1200x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        // A fatal failure in the base class only returns from the base's SetUp. This wrapper ends
        // this one too, so no device is requested without a working display.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_main->Show(SW_SHOW);
        // Drops what has been recorded so far, so that a test expecting exactly one box counts
        // just its own.
        TakeMessageBoxes();
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now. The
        // pinned year and the modal hook are not covered here; the tests that set them put them
        // back themselves.
        impl::SetRasterIdentificationHook(nullptr);
        XServerTest::TearDown();
    }
    // Comes back when the dialog has closed, or at once for an empty layer. Whatever has to happen
    // while it is open must therefore be arranged before this call.
    void Show(const ZR::Spatial::Shape::ShapeLayer& layer) {
        Arb::Controls::ShowRasterIdentificationDialog(m_instance, m_main, m_infrastructure, m_device, layer,
                                                      {500000.123, 120000.5}, {1.0f, 0.5f, 0.0f, 1.0f});
    }
    // A step that just lets time pass: it returns false until its call number reaches ticks, with
    // 30 that is 29 times false and then true. The counter is shared so that copies of the step go
    // on counting together instead of each starting from 0.
    static Step Settle(int ticks = 30) {
        auto count = std::make_shared<int>(0);
        return [count, ticks](HWND) { return ++*count >= ticks; };
    }

    UI::Window m_main{u"Arborist", 1500, 1000};
    Core::Ptr<TarselTests::ModuleInstanceFake> m_instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    // Filled by the hook while the dialog opens. The tests still read the plots through it after
    // the dialog has closed. As the last member it is destroyed first, before the device and the
    // main window.
    impl::RasterIdentificationProbe m_probe;
};

TEST_F(RasterDialogsXvfb, AnEmptyLayerOpensNoWindowAndSaysSo) {
    bool opened = false;
    impl::SetRasterIdentificationHook([&](const impl::RasterIdentificationProbe&) { opened = true; });
    // Arranged before Show because the message box comes up inside that call.
    AnswerNextMessageBox();
    Show(Features({}));
    EXPECT_FALSE(opened);
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"Napaka");
    EXPECT_EQ(boxes[0].Text, u"V sistemu ni podatkov za izbrano lokacijo!");
}

TEST_F(RasterDialogsXvfb, PlotsRangesHoverAndPicture) {
    // The stored picture shows year numbers: the year is pinned.
    const int year = 2026;
    impl::SetIdentificationYear(year);
    // The high values are out of date order, and two products have several years, so sorting and
    // the choice of product show in the plots. Sorted, the high values are 11.5, 11.8 and 12.345.
    const auto layer = Features({{High, year - 1, 12.345, "Napoved visoke vegetacije"},
                                 {High, year - 7, 11.5, "Napoved visoke vegetacije"},
                                 {High, year - 4, 11.8, "Napoved visoke vegetacije"},
                                 {Medium, year - 4, 4.0, "Napoved srednje vegetacije"},
                                 {Medium, year - 1, 5.5, "Napoved srednje vegetacije"},
                                 {Allowed, year - 6, 8.0, "Dovoljene višine"},
                                 {Allowed, year - 2, 9.0, "Dovoljene višine"}});
    impl::SetRasterIdentificationHook([&](const impl::RasterIdentificationProbe& probe) { m_probe = probe; });
    std::string predictionText, growthText, clearedText;
    HWND seen = nullptr;
    // Moves the pointer by a direct message: the data point is turned into plot units, then into
    // pixels by dpi / 96, so 100 units are 150 pixels at 144 DPI.
    const auto hoverAt = [](const ZR::UI::Components::PlotControl& control, const Point& at) {
        const auto screen = control->GetPlot()->DataToScreen(at);
        const int dpi = std::max(1, control->GetDpi());
        const int x = static_cast<int>(std::lround(screen.x * dpi / 96.0)),
                  y = static_cast<int>(std::lround(screen.y * dpi / 96.0));
        // SendMessage returns after the control has handled the move, so the read-out can be taken
        // right away without another step.
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        return Information(control);
    };
    DialogDriver driver({Settle(),
                         [&](HWND dialog) {
                             seen = dialog;
                             // The picture is compared before any hovering, since a read-out would
                             // change what is on screen.
                             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                        ZR_TEST_PICTURES "/identification.png");
                             return true;
                         },
                         [&](HWND) {
                             predictionText = hoverAt(m_probe.Prediction, {static_cast<double>(year - 1), 12.345});
                             // The second bar stands at x 2 and goes from 11.8 m to 12.345 m,
                             // which is 54.5 cm, so this point is its top.
                             growthText = hoverAt(m_probe.Growth, {2.0, 54.5});
                             // A move to the control's corner, away from the bars, has to take the
                             // read-out away again.
                             m_probe.Growth->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
                             clearedText = Information(m_probe.Growth);
                             // The DPI message goes on to the default handling.
                             SendMessageW(m_probe.Dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
                             return true;
                         },
                         [](HWND dialog) {
                             // Posted, not sent, so the dialog closes after this step has returned
                             // and not underneath it.
                             PostMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }});
    Show(layer);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(seen, m_probe.Dialog);
    ASSERT_TRUE(m_probe.Prediction);
    auto& prediction = *m_probe.Prediction->GetPlot();
    // The year labels first, then the two areas, the level and the three point series.
    ASSERT_EQ(prediction.GetSeries().size(), 7u);
    EXPECT_EQ(prediction.GetSeries()[0]->Points.size(), 21u);
    EXPECT_EQ(prediction.GetSeries()[1]->Name, "Napoved visoke vegetacije");
    // The level is 8.0, the earlier of the two allowed values, not the later 9.0.
    EXPECT_EQ(prediction.GetSeries()[3]->Points, (std::vector<Point>{{0, 8.0}, {3000, 8.0}}));
    EXPECT_EQ(prediction.GetUnit(1), "m");
    EXPECT_EQ(predictionText, Core::StringFormat("%d: 12.35 m", year - 1));
    EXPECT_EQ(growthText, Core::StringFormat("%d 🡆 %d: 54.50 cm", year - 4, year - 1));
    EXPECT_EQ(clearedText, "");
    auto& growth = *m_probe.Growth->GetPlot();
    // Two bars at 1 and 2 leave one unit free on either side, so the range is 0 to 3.
    EXPECT_EQ(growth.GetBounds().min.x, 0.0);
    EXPECT_EQ(growth.GetBounds().max.x, 3.0);
    EXPECT_EQ(growth.GetUnit(1), "cm");
    // Removes the pin so that tests running later in the same process do not inherit the year.
    impl::SetIdentificationYear(std::nullopt);
}

// As the user reads a value: the pointer moved over a point of the prediction through XTest,
// and the dialog closed through the window manager (Alt+F4).
TEST_F(RasterDialogsXvfb, ThePointerOverAPointShowsItsValueAndTheWindowManagerClosesIt) {
    const int year = 2026;
    impl::SetIdentificationYear(year);
    const auto layer = Features({{High, year - 1, 12.345, "Napoved visoke vegetacije"},
                                 {High, year - 4, 11.8, "Napoved visoke vegetacije"},
                                 {Allowed, year - 2, 9.0, "Dovoljene višine"}});
    impl::SetRasterIdentificationHook([&](const impl::RasterIdentificationProbe& probe) { m_probe = probe; });
    std::string shown;
    HWND dialog = nullptr;
    DialogDriver driver({Settle(),
                         [&](HWND seen) {
                             // Kept for after the call, when the handle must no longer belong to a
                             // window.
                             dialog = seen;
                             const auto& control = m_probe.Prediction;
                             const auto at = control->GetPlot()->DataToScreen({static_cast<double>(year - 1), 12.345});
                             const int dpi = std::max(1, control->GetDpi());
                             POINT point{static_cast<int>(std::lround(at.x * dpi / 96.0)),
                                         static_cast<int>(std::lround(at.y * dpi / 96.0))};
                             // XTest moves the pointer in screen coordinates, while the point so
                             // far is relative to the control.
                             ClientToScreen(control->GetHandle(), &point);
                             XTestFakeMotionEvent(m_display, DefaultScreen(m_display), point.x, point.y, CurrentTime);
                             // Xlib may hold requests back in its buffer; the flush sends the
                             // motion now, as the next step waits for its effect.
                             XFlush(m_display);
                             return true;
                         },
                         [&](HWND) {
                             // The read-out shows its placeholder until the pointer's
                             // motion reaches the plot: a busy machine passes it on late.
                             shown = Information(m_probe.Prediction);
                             // False makes the driver call this step again, with the text read
                             // anew, so the test waits for the motion however long it takes to
                             // arrive.
                             return !shown.empty() && shown != "Coordinates: ";
                         },
                         [&](HWND) {
                             ZrTesting::PressWithAlt(m_display, XK_F4);
                             return true;
                         }});
    Show(layer);
    impl::SetIdentificationYear(std::nullopt);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(shown, Core::StringFormat("%d: 12.35 m", year - 1));
    EXPECT_FALSE(IsWindow(dialog)) << "closed by the window manager";
}

// A layer of 3 objects with a number A and a text B.
ZR::Spatial::Shape::ShapeLayer TwoColumns() {
    auto made = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(made.GetRaw());
    // The order of the two headers is the order of the columns in the table and in FeatureColumns.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->AddAttributeHeader("A", 13, error); });
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->AddAttributeHeader("B", 19, error); });
    for (int i = 0; i < 3; ++i) {
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
        // The rows are 1.5, 2.5, 3.5 and "vrsta 0" to "vrsta 2", so a mixed-up row or column shows
        // in the expected texts.
        const Data::Variant a(1.5 + i), b = Data::Variant::FromString("vrsta " + std::to_string(i));
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("A", &a, error); });
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("B", &b, error); });
    }
    return ZR::Spatial::Shape::ShapeLayer(layer);
}

// A row of the values clicked through XTest is selected; Alt+F4 closes the dialog.
TEST_F(RasterDialogsXvfb, FeaturesRowClickedAndAltF4Closes) {
    HWND dialog = nullptr;
    bool selected = false;
    DialogDriver driver({Settle(10),
                         [&](HWND seen) {
                             dialog = seen;
                             HWND list = ListOf(seen);
                             RECT rect{};
                             // LVM_GETITEMRECT reads from left which part of the row is wanted and
                             // then overwrites the rectangle with the result, so it has to be set
                             // before the call.
                             rect.left = LVIR_BOUNDS;
                             SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
                             // Halfway down the second row and 40 pixels in from its left edge,
                             // still in client coordinates of the list.
                             POINT point{rect.left + 40, (rect.top + rect.bottom) / 2};
                             ClientToScreen(list, &point);
                             ZrTesting::ClickAt(m_display, point.x, point.y);
                             return true;
                         },
                         [&](HWND seen) {
                             // The click travels through the X server, so the row may not be
                             // selected yet; the step repeats until it is, and only then is the
                             // dialog closed.
                             selected = SendMessageW(ListOf(seen), LVM_GETITEMSTATE, 1, LVIS_SELECTED) == LVIS_SELECTED;
                             return selected;
                         },
                         [&](HWND) {
                             ZrTesting::PressWithAlt(m_display, XK_F4);
                             return true;
                         }});
    Arb::Controls::ShowFeaturesDialog(m_instance, m_main, m_infrastructure, m_device, TwoColumns(),
                                      {500000.123, 120000.5});
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(selected);
    EXPECT_FALSE(IsWindow(dialog)) << "closed by the window manager";
}

// Numbers are written with six decimals. An unknown column, a row past the end and a negative row
// give an empty text instead of an error.
TEST(FeaturesDialog, ColumnsAndCellTexts) {
    const auto layer = TwoColumns();
    EXPECT_EQ(impl::FeatureColumns(layer), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(impl::FeatureCellText(layer, "A", 0), "1.500000");
    EXPECT_EQ(impl::FeatureCellText(layer, "B", 2), "vrsta 2");
    EXPECT_EQ(impl::FeatureCellText(layer, "C", 0), "");
    EXPECT_EQ(impl::FeatureCellText(layer, "A", 3), "");
    EXPECT_EQ(impl::FeatureCellText(layer, "A", -1), "");
    // Columns come from the headers, not from the objects: a layer without objects still has its
    // four.
    EXPECT_TRUE(impl::FeatureColumns(Features({})).size() == 4u);
    // Cut off like ColorToText: 0.937 * 255 is 238.9 and gives EE. Alpha is left out, so the last
    // case is not black although its alpha is 0.
    EXPECT_EQ(impl::PackedRgb({0.937f, 0.937f, 0.937f, 1.0f}), 0xEEEEEEu);
    EXPECT_EQ(impl::PackedRgb({1.0f, 0.5f, -1.0f, 0.0f}), 0xFF7F00u);
}

TEST_F(RasterDialogsXvfb, FeaturesEmptyLayerOpensNoWindow) {
    int shown = 0;
    // Counts opened windows through the modal hook, which the fixture does not reset. It refers to
    // a local, so it is removed right after the call.
    impl::SetModalHook([&](UI::impl::WindowImpl&) { ++shown; });
    AnswerNextMessageBox();
    Arb::Controls::ShowFeaturesDialog(m_instance, m_main, m_infrastructure, m_device, Features({}), {1.0, 2.0});
    impl::SetModalHook(nullptr);
    EXPECT_EQ(shown, 0);
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"Napaka");
    EXPECT_EQ(boxes[0].Text, u"V sistemu ni podatkov za izbrano lokacijo!");
}

TEST_F(RasterDialogsXvfb, FeaturesTableRowsColumnsAndTitle) {
    std::vector<std::u16string> cells;
    int columns = 0, width = 0;
    std::u16string title;
    DialogDriver driver({Settle(10), [&](HWND dialog) {
                             title = TextOf(dialog);
                             HWND list = ListOf(dialog);
                             // The column titles are a control of their own inside the list; the
                             // number of columns is asked from it.
                             HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
                             columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
                             width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
                             const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                             for (int row = 0; row < rows; ++row)
                                 for (int column = 0; column < 2; ++column)
                                     cells.push_back(CellText(list, row, column));
                             // Taken before the DPI message below, as are the texts and the width,
                             // so the message cannot affect them.
                             ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                                        ZR_TEST_PICTURES "/features.png");
                             // The DPI message goes on to the default handling.
                             SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
                             PostMessageW(dialog, WM_CLOSE, 0, 0);
                             return true;
                         }});
    Arb::Controls::ShowFeaturesDialog(m_instance, m_main, m_infrastructure, m_device, TwoColumns(),
                                      {500000.123, 120000.5});
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(title, u"Vrednost rastrov");
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(width, 200);
    // Collected row by row, so the two columns alternate.
    EXPECT_EQ(cells,
              (std::vector<std::u16string>{u"1.500000", u"vrsta 0", u"2.500000", u"vrsta 1", u"3.500000", u"vrsta 2"}));
}

} // namespace
