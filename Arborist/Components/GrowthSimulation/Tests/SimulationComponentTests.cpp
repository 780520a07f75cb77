// The growth-simulation work mode on offscreen windows, against the Tarsel stand-in: areas
// where a 2021 acquisition overlaps a 2018 one, canopy heights written by GDAL, clipping
// compared with gdal_rasterize and gdal_translate, the simulation, the ribbon's bindings and
// the height read-out.

#include "GrowthTestSupport.h"

#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace GrowthTests;
using GrowthSimulation = GrowthFixture;

// Works on the overlap layer in three stages: its properties as loaded, the component's state
// before activation, then picks arriving through the shape view's events. The module's layer is
// read alongside it to prove that translating the name changed just the copy.
TEST_F(GrowthSimulation, TheOverlapLayerIsAReadOnlyCopyListedAndSelectableOnTheMap) {
    const auto& layer = component->GetOverlapLayer();
    ASSERT_TRUE(layer);
    // Shown in Slovenian; the module's own layer keeps its name.
    EXPECT_STREQ(layer->GetName(), "Prekrivanja snemanj LiDAR");
    EXPECT_STREQ(Tarsel::Modules::Lidar::GetLidarOverlaps(host->Instance.GetRaw())->GetName(), "Lidar Overlaps");
    EXPECT_EQ(layer->GetShapeObjectCount(), 5) << "each 2021 area with the 2018 square";
    EXPECT_TRUE(layer->IsReadOnly());
    EXPECT_FLOAT_EQ(layer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.a, 0.1f);
    // The drawing is queried by interface pointer, so the same object is wrapped as IShapeLayer
    // before its index and the selected layer are compared.
    const Core::Ptr<ZR::Interfaces::IShapeLayer> asInterface(layer.GetRaw());
    EXPECT_GE(component->GetShapeDrawing()->IndexOfLayer(asInterface), 0);
    EXPECT_EQ(component->GetShapeDrawing()->GetSelectedLayer().GetRaw(), asInterface.GetRaw());
    EXPECT_EQ(component->GetTargetYear(), 2021);
    ASSERT_TRUE(component->GetShapeViewHandler());

    // A pick in the tree selects that area alone on the map.
    using Zoom = ZR::UI::Components::SelectionZoomType;
    host->Select(component);
    // The first activation is queued to the user-interface thread, so the test has to wait for its
    // default zoom before it touches the selection.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return host->DefaultZooms == 1; }));
    // Another area is selected beforehand, so that the pick has something to replace. If the
    // handlers merely added to the selection, both thin2021 and strip2021 would be left.
    layer->SelectShapeObject(Area("thin2021"), false);
    auto* events = component->GetShapeViewEvents();
    ASSERT_NE(events, nullptr);
    events->OnSelectionCleared(nullptr);
    events->OnShapeSelected(nullptr, Area("strip2021"), Zoom::Center);
    EXPECT_EQ(layer->GetSelectedShapeObjects(),
              std::vector<ZR::Spatial::Shape::impl::ShapeObjectImpl*>{Area("strip2021")});
    // The control's own selections (no zoom) select nothing.
    events->OnShapeSelected(nullptr, Area("new2021"), Zoom::None);
    EXPECT_EQ(layer->GetSelectedShapeObjects(),
              std::vector<ZR::Spatial::Shape::impl::ShapeObjectImpl*>{Area("strip2021")});
}

// The target year starts at the first year a run accepts: that of the newest acquisition (the
// suite's is of 2021; with one area acquired again in 2025 it is 2025, and a run there goes).
TEST_F(GrowthSimulation, TheTargetYearStartsAtTheNewestAcquisition) {
    // The fixture's own component gives the baseline, so the 2025 found below can come from
    // nothing but the edited file.
    EXPECT_EQ(component->GetTargetYear(), 2021);
    // The test server's documents are shared through g_server, so the original text is kept here
    // and written back once the second component exists.
    const fs::path wfs = g_server->Docs() / "wfs.json";
    std::string original;
    {
        std::ifstream in(wfs);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string later = original;
    // The replacement has the same length, so the position stays valid. Searching again from it
    // ends the loop, because "2025-05-20" no longer matches at that place.
    for (std::size_t at = later.find("2021-05-20"); at != std::string::npos; at = later.find("2021-05-20", at))
        later.replace(at, 4, "2025");
    // Stops before the file is touched if the date does not occur in it, since the rest of the
    // test would then have nothing to show.
    ASSERT_NE(later, original);
    // The temporary stream closes at the end of the statement, so the changed file is complete
    // before the next component is made.
    std::ofstream(wfs) << later;
    const auto again = host->MakeAs<TestedComponent>();
    // Restored before the expectation, so a wrong year does not leave the changed file to later
    // tests. It also means the year has to come from what was read while the component was being
    // made.
    std::ofstream(wfs) << original;
    EXPECT_EQ(again->GetTargetYear(), 2025);
}

// Loads one preview and compares it pixel by pixel with a reference cut from the same product by
// the same outline: first the size, then the values under the mask.
TEST_F(GrowthSimulation, APreviewIsTheProductOfTheBoxWithNaNWhereTheAreaDoesNotTouch) {
    Select({"new2021"});
    Execute(Commands::LoadHighVegNew);
    EXPECT_EQ(component->Failures, std::vector<std::string>{});
    ASSERT_EQ(Drawn().size(), 1u);
    ZR::Interfaces::IRasterLayer* layer = Drawn()[0].GetRaw();
    ASSERT_EQ(layer->GetRasterObjectCount(), 1u);
    ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(0);
    EXPECT_STREQ(object->GetLabel(), "Values");
    EXPECT_EQ(object->GetMinValueLimit(), 0.0) << "the canopy-height style";
    EXPECT_EQ(object->GetMaxValueLimit(), 25.0);

    const Reference reference = ReferenceOf("new_8.tif", WktOf("new2021"));
    ASSERT_EQ(object->GetImage()->GetWidth(), reference.width);
    ASSERT_EQ(object->GetImage()->GetHeight(), reference.height);
    const std::vector<float> values = Pixels(object);
    int inside = 0, outside = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        // A mask of 0 marks a pixel the area does not touch. It needs isnan, because NaN compares
        // unequal even to itself.
        if (reference.mask[k] == 0) {
            EXPECT_TRUE(std::isnan(values[k])) << "pixel " << k;
            ++outside;
        } else {
            // Exact equality is intended: clipping has to carry the product's values over
            // unchanged, without resampling or rounding.
            EXPECT_EQ(values[k], reference.values[k]) << "pixel " << k;
            ++inside;
        }
    }
    // Both counts guard against an empty comparison. With a mask that is all 0 or all 1, one
    // branch of the loop would not be tested at all.
    EXPECT_GT(inside, 2000);
    EXPECT_GT(outside, 2000) << "the L leaves a corner of its box";
    // Comparing the whole list also proves that the older acquisition was not fetched for a
    // preview of the newer one.
    EXPECT_EQ(ProductRequests(), std::vector<std::string>{"/api/lidar/" + Acquisitions[1].uuid + "/products/8"});
}

TEST_F(GrowthSimulation, SmallAreasTypesAndColourProducts) {
    // 0.5 wide is skipped, 1 by 1 processed.
    Select({"thin2021", "unit2021"});
    Execute(Commands::LoadMidVegOld);
    // Two areas are selected but one layer is drawn, and that the thin one causes no layer is the
    // point of this check.
    ASSERT_EQ(Drawn().size(), 1u);
    // A side of 1 gives 2 pixels, so a pixel is 0.5 wide.
    EXPECT_EQ(Drawn()[0]->GetRasterObject(0)->GetImage()->GetWidth(), 2);
    EXPECT_EQ(Drawn()[0]->GetRasterObject(0)->GetImage()->GetHeight(), 2);

    // A type outside 3 to 9.
    EXPECT_THROW(
        {
            try {
                component->GetClippedRaster(Area("unit2021"), "New_", 10);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Not supported!");
                // Thrown again so that the surrounding EXPECT_THROW still sees the exception after
                // its text has been compared.
                throw;
            }
        },
        std::runtime_error);

    // The rendered picture keeps its colours, is no height raster and writes no read-out.
    component->GetOverlapLayer()->DeselectShapeObject(Area("unit2021"));
    Select({"new2021"});
    Execute(Commands::LoadLidarNew);
    EXPECT_EQ(component->Failures, std::vector<std::string>{});
    ASSERT_EQ(Drawn().size(), 1u);
    ZR::Interfaces::IRasterLayer* picture = Drawn()[0].GetRaw();
    // The colour picture arrives as one raster object per channel, where a height preview has a
    // single object labelled "Values".
    ASSERT_EQ(picture->GetRasterObjectCount(), 4u);
    EXPECT_TRUE(picture->HasVisibleColorChannels());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_STRNE(picture->GetRasterObject(i)->GetLabel(), "Values");
    const Pixmill::TiffImage<float> red{Core::Ptr<Pixmill::IImage>(picture->GetRasterObject(0)->GetImage())};
    // Column 3 of the clip is column 20 + 3 = 23 of the product, whose red value there is 23 * 2 =
    // 46. A clip placed one column off would give 44 or 48.
    EXPECT_EQ(red.GetPixel(3, 3), float((20 + 3) * 2)) << "the column 20 pixels right of the grid's edge";
    EXPECT_TRUE(std::isnan(red.GetPixel(70, 10))) << "the L's empty corner";
    // The cursor is over a coloured part of the picture, and no earlier move in this test has set
    // the text, so an empty string shows that the picture was ignored.
    component->OnCursorMoved({500005.2, 100005.2, 0.0});
    EXPECT_EQ(component->GetHeightText(), "");

    // No area selected: the drawing is cleared, and each command says why it did nothing.
    component->GetOverlapLayer()->DeselectAllShapeObjects();
    // The colour picture is still drawn at this point, so an empty drawing afterwards shows that
    // the command clears before it gives up.
    Execute(Commands::LoadHighVegNew);
    EXPECT_TRUE(Drawn().empty());
    // Puts a raster back, so that the clearing by the Run command below can be seen separately
    // from that of the preview command.
    Select({"new2021"});
    Execute(Commands::LoadHighVegNew);
    ASSERT_EQ(Drawn().size(), 1u);
    component->GetOverlapLayer()->DeselectAllShapeObjects();
    Execute(Commands::Run);
    EXPECT_TRUE(Drawn().empty());
    const std::string why = SimulationComponentImpl::NoAreaText;
    // Failures has not been cleared in between, so it holds one entry from the preview command and
    // one from the run.
    EXPECT_EQ(component->Failures, (std::vector<std::string>{why, why}));
}

TEST_F(GrowthSimulation, TheSimulationGrowsTheNewerModelToTheTargetYear) {
    Select({"new2021"});
    // The year goes in through the ribbon's own handler, as a user's entry would, and has to be
    // committed before the run reads it.
    ribbon->Decimals.at(Commands::TargetYear)(2028.0);
    Execute(Commands::Run);
    EXPECT_EQ(component->Failures, std::vector<std::string>{});
    ASSERT_EQ(Drawn().size(), 1u);
    // The order is part of the check: the newer acquisition is fetched first, then the older one.
    EXPECT_EQ(ProductRequests(), (std::vector<std::string>{"/api/lidar/" + Acquisitions[1].uuid + "/products/8",
                                                           "/api/lidar/" + Acquisitions[0].uuid + "/products/8"}))
        << "one fetch per acquisition";
    ZR::Interfaces::IRasterObject* result = Drawn()[0]->GetRasterObject(0);
    EXPECT_STREQ(result->GetLabel(), "Values");
    const Reference reference = ReferenceOf("new_8.tif", WktOf("new2021"));
    const std::vector<float> values = Pixels(result);
    ASSERT_EQ(values.size(), reference.values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (reference.mask[k] == 0)
            EXPECT_TRUE(std::isnan(values[k])) << "pixel " << k;
        else
            EXPECT_NEAR(values[k], reference.values[k] + 3.5f, 0.05f) << "pixel " << k;
    }

    // A target of the newer year: the clipped newer model itself.
    ribbon->Decimals.at(Commands::TargetYear)(2021.0);
    Execute(Commands::Run);
    // Still one layer: a new run replaces the result of the previous one instead of adding to it.
    ASSERT_EQ(Drawn().size(), 1u);
    const std::vector<float> same = Pixels(Drawn()[0]->GetRasterObject(0));
    for (std::size_t k = 0; k < same.size(); ++k) {
        if (reference.mask[k] == 0)
            EXPECT_TRUE(std::isnan(same[k]));
        else
            EXPECT_EQ(same[k], reference.values[k]) << "pixel " << k;
    }
}

TEST_F(GrowthSimulation, ARunBeforeTheNewerAcquisitionIsRefusedWithItsReason) {
    // Every selected area's newer acquisition counts: the run stops before anything is fetched or drawn.
    for (const auto& [year, selected] : std::vector<std::pair<double, std::vector<std::string>>>{
             {2005.0, {"new2021"}}, {2020.0, {"new2021"}}, {2020.0, {"new2021", "strip2021"}}}) {
        // Both the failures and the server's requests accumulate, so they are emptied for each
        // case. Otherwise the comparisons below would see those of the case before.
        component->Failures.clear();
        g_server->ClearRequests();
        Select(selected);
        ribbon->Decimals.at(Commands::TargetYear)(year);
        Execute(Commands::Run);
        // The cast drops the decimals: std::to_string(2005.0) would give "2005.000000", which the
        // message does not contain.
        const std::string y = std::to_string(static_cast<int>(year));
        // Exactly one message is expected, in the last case too, where two selected areas would
        // both be refused. The year 2020 shows that being a single year early is enough.
        EXPECT_EQ(component->Failures,
                  std::vector<std::string>{"Ciljno leto " + y +
                                           " je pred letom novejšega snemanja (2021): simulacija rasti ne teče v "
                                           "preteklost. Izberite ciljno leto 2021 ali poznejše."})
            << year;
        EXPECT_TRUE(Drawn().empty());
        EXPECT_TRUE(ProductRequests().empty());
    }
}

// Draws three overlapping previews, then moves the cursor to places where two of them have values,
// one has a value, and none has.
TEST_F(GrowthSimulation, TheReadOutIsTheLargestValueAndNaNIsNone) {
    Select({"new2021", "unit2021", "strip2021"});
    Execute(Commands::LoadHighVegNew);
    ASSERT_EQ(Drawn().size(), 3u);
    const Reference tall = ReferenceOf("tall_8.tif", WktOf("strip2021"));

    // In the strip, over the L's lower arm: the taller of the two.
    component->OnCursorMoved({500010.25, 100005.25, 0.0});
    char expected[64];
    // The strip's raster is 40 pixels wide, so row 13, column 0 is at index 13 * 40 + 0 = 520.
    std::snprintf(expected, sizeof expected, "▲ %.2f m", double(tall.values[(13 - 0) * 40 + 0]));
    EXPECT_EQ(component->GetHeightText(), expected);
    // In the 1 by 1 area, where the L's box holds NaN.
    const Reference unit = ReferenceOf("tall_8.tif", WktOf("unit2021"));
    // A quarter in from the left edge and a quarter down from the top falls in the first of the
    // area's 2 by 2 pixels, hence index 0 below.
    component->OnCursorMoved({500030.25, 100030.75, 0.0});
    std::snprintf(expected, sizeof expected, "▲ %.2f m", double(unit.values[0]));
    EXPECT_EQ(component->GetHeightText(), expected);
    // In the L's empty corner, outside the 1 by 1 area: no value, the text stays.
    component->OnCursorMoved({500035.0, 100020.0, 0.0});
    // The buffer still holds the text for the 1 by 1 area, so this equality means the earlier
    // reading was kept, neither blanked nor replaced by a NaN.
    EXPECT_EQ(component->GetHeightText(), expected);
    // Outside every raster.
    component->OnCursorMoved({499000.0, 99000.0, 0.0});
    EXPECT_EQ(component->GetHeightText(), expected);
}

TEST_F(GrowthSimulation, HeightsAreShownWithTwoDecimals) {
    // A raster named "Values" of one value: 12.345 reads with two decimals.
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(500000, 100000, 500010, 100010);
    layer->SetSourceCrs(host->Instance->Crs.GetRaw());
    // A 10 by 10 extent at resolution 1.0 gives 100 pixels, which is the bound of the loop that
    // fills them.
    ObjectPtr object(layer->CreateRasterObjectWithResolution(1.0));
    object->SetLabel("Values");
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(object->GetImage())};
    for (std::uint64_t k = 0; k < 100; ++k)
        view.SetPixel(k, 12.345f);
    // Added straight to the drawing without loading a product, so the read-out depends on the
    // raster's label and values, not on how it got there.
    component->GetRasterDrawing()->AddRasterLayer(Core::Ptr<ZR::Interfaces::IRasterLayer>(layer.GetRaw()));
    component->OnCursorMoved({500005.5, 100005.5, 0.0});
    // The float nearest to 12.345 is about 12.3450003, just above the halfway point, so two
    // decimals give 12.35.
    EXPECT_EQ(component->GetHeightText(), "▲ 12.35 m");
    Execute(Commands::ClearPreviews);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(GrowthSimulation, TheSpinnerAndTheTargetYear) {
    // The ribbon holds callbacks, not values, so the limits are obtained by calling the one bound
    // to the spinner.
    const UI::SpinnerInitValues values = ribbon->Spinners.at(Commands::TargetYear)();
    EXPECT_EQ(values.minValue, 2000);
    EXPECT_EQ(values.maxValue, 3000);
    EXPECT_EQ(values.increment, 1);
    EXPECT_EQ(values.decimalPlaces, 0);
    EXPECT_EQ(values.formatString, u"");
    EXPECT_EQ(values.representativeString, u"AAAAAAA");
    const auto value = ribbon->DecimalValues.at(Commands::TargetYear);
    EXPECT_EQ(value(), 2021.0);
    const auto commit = ribbon->Decimals.at(Commands::TargetYear);
    // Fractions are cut off, not rounded (2030.9 gives 2030), and results are held within 2000 to
    // 3000, so 3500 becomes 3000 and 1999.5 becomes 2000. NaN has no order against the limits and
    // has to end at 2000 as well.
    const std::vector<std::pair<double, int>> cases = {{2030.0, 2030}, {2030.9, 2030},      {3000.0, 3000},
                                                       {2000.0, 2000}, {3500.0, 3000},      {1999.5, 2000},
                                                       {-7.0, 2000},   {std::nan(""), 2000}};
    for (const auto& [committed, kept] : cases) {
        commit(committed);
        EXPECT_EQ(component->GetTargetYear(), kept) << committed;
        // The getter has to report the kept year, not the committed number, so that the spinner
        // shows what a run will use.
        EXPECT_EQ(value(), double(kept));
    }
    // The work mode's buttons first, in this order, then the map base's.
    const std::vector<int> first(ribbon->ActionOrder.begin(),
                                 ribbon->ActionOrder.begin() + std::min<std::size_t>(10, ribbon->ActionOrder.size()));
    EXPECT_EQ(first, (std::vector<int>{155, 151, 152, 153, 154, 147, 148, 149, 150, 159}));
}

// Puts the failing area between two good ones, so that work done before the failure can be told
// from work that must not follow it.
TEST_F(GrowthSimulation, FailuresEndTheCommandAndKeepTheAreasDoneBefore) {
    // A name that is not one path component is refused before any request or path.
    Select({"new2021", "sub/dir", "strip2021"});
    Execute(Commands::LoadHighVegNew);
    EXPECT_EQ(component->Failures, std::vector<std::string>{"Invalid LAS file name: sub/dir"});
    EXPECT_EQ(Drawn().size(), 1u) << "the L before it stays";
    // The one request is the L's. Neither the refused name nor strip2021 after it reached the
    // server.
    EXPECT_EQ(ProductRequests().size(), 1u);
    EXPECT_FALSE(fs::exists(root / "Temp" / "lidar" / "sub"));

    // A product the server does not have.
    component->GetOverlapLayer()->DeselectShapeObject(Area("sub/dir"));
    component->Failures.clear();
    // Has to be set before the run. The body of this 404 answer reappears at the end of the
    // expected message.
    Answer("\"GET /api/lidar/" + Acquisitions[4].uuid + R"(/products/8": {"status": 404, "body": "Ni izdelka"})");
    Execute(Commands::Run);
    EXPECT_EQ(component->Failures,
              std::vector<std::string>{"Product [strip2021]::[HighVegRaster] does not exist on the server. Error: "
                                       "Ni izdelka"});
    // The run first removed the earlier preview, so the one layer left is the L's result, finished
    // before the strip's product failed.
    EXPECT_EQ(Drawn().size(), 1u) << "the L's simulation stays";
}

TEST_F(GrowthSimulation, ActivationShowsTheHeightItemAndInvalidatesTheTabGroup) {
    // Drops what set-up recorded, so the counts below start at zero.
    ribbon->Forget();
    // Counts afresh at each call, so the totals are cumulative: 1 after activation and 2 after
    // deactivation.
    const auto tabGroup = [&] { return std::count(ribbon->Invalidated.begin(), ribbon->Invalidated.end(), -31); };
    host->Select(component);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return host->DefaultZooms == 1; }));
    EXPECT_TRUE(component->IsHeightItemShown());
    EXPECT_EQ(tabGroup(), 1);
    EXPECT_EQ(ribbon->Invalidated.back(), -31) << "after the map base's own";
    component->Deactivate();
    EXPECT_FALSE(component->IsHeightItemShown());
    EXPECT_EQ(tabGroup(), 2);
}

} // namespace

namespace {

// The box of a failed command as the user sees it: caption, text, owner.
TEST_F(GrowthSimulation, AFailedCommandShowsTheBramborBoxOverTheParent) {
    // Made as SimulationComponentImpl itself, not as TestedComponent, so that the failure opens a
    // real message box instead of being listed in Failures.
    auto plain = host->MakeAs<SimulationComponentImpl>();
    // Binds the ribbon's commands to this component, so that the action invoked at the end runs on
    // it and not on the fixture's.
    plain->SetRibbonExecuteEvents();
    const auto& areas = plain->GetOverlapLayer();
    // This component has an overlap layer of its own, so the area is looked up there by its
    // New_Name attribute.
    for (std::int32_t i = 0; i < areas->GetShapeObjectCount(); ++i) {
        auto* area = areas->GetShapeObjectAt(std::uint64_t(i));
        if (ZR::Api::Spatial::Shape::ShapeObject(area)
                .GetAttributeValueByNameOrAlias("New_Name")
                .ToVariant()
                .ToString() == "new2021")
            areas->SelectShapeObject(area, false);
    }
    ASSERT_EQ(areas->GetSelectedShapeObjectCount(), 1u);
    Answer("\"GET /api/lidar/" + Acquisitions[1].uuid + R"(/products/8": {"status": 404, "body": "Ni izdelka"})");
    // The timer callback is a plain function pointer, so the lambda cannot capture and passes its
    // findings through statics. They outlive the test body and are therefore reset before use.
    static HWND owner;
    static std::u16string caption, text;
    owner = nullptr;
    caption.clear();
    text.clear();
    // Has to be armed before the command, which blocks while the box is open. The box's own
    // message loop then delivers the timer, and the callback reads the box and closes it with
    // Return.
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = GetForegroundWindow();
        // Makes the timer fire once. Left running, it would send keys to whichever window was in
        // the foreground next.
        KillTimer(nullptr, id);
        char16_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        caption = buffer;
        // For an owned top-level window such as a message box, GetParent returns the owner.
        owner = GetParent(box);
        ZRUser_InjectKey(box, 36, TRUE); // Return (an X key code)
        ZRUser_InjectKey(box, 36, FALSE);
    });
    // Without a timer nothing would dismiss the box and the test would hang, so it stops here.
    ASSERT_NE(timer, 0u);
    ribbon->Actions.at(Commands::LoadHighVegNew)();
    EXPECT_EQ(caption, u"Brambor");
    EXPECT_EQ(owner, host->Window()) << "the parent control's top-level window";
    EXPECT_TRUE(plain->GetRasterDrawing()->GetRasterLayers().empty());
}

} // namespace
