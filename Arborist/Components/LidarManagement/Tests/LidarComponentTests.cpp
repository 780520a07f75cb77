// First: the cross-section view's namespace must not exist before its own headers.
#include <Arb/Components/LidarComponent.h>

#include "LidarTestHost.h"

#include <Data/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace LidarTests;
using Arb::Components::impl::LidarComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Types = ZR::Api::Spatial::AttributeTypes::DataType;
using ZrTesting::LogCapture;
namespace Commands = Arb::Components::impl::LidarCommands;

// Fixture that runs a real LidarComponentImpl against a headless host. Commands enter through the
// recording ribbon, desktop dialogs are replaced by lambdas, and what the component reports back
// lands in the vectors at the end of the class, which the tests compare.
class LidarComponent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host is a member with an initializer, so it is built together with the fixture
        // object. The suite set-up runs before the first fixture exists, which is early enough for
        // these variables to be in place when that host is created.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        // The table source is static on the component class, so one assignment serves all tests of
        // the suite. It ignores the module instance and returns the test table.
        LidarComponentImpl::SetLidarTableSource(
            [](Tarsel::IModuleInstance*) { return Core::Ptr<ZR::Interfaces::IShapeLayer>(LidarTable()); });
    }
    void SetUp() override {
        // The temporary folder is a member and therefore new for each test, so data stored under
        // this path does not carry over from one test to the next.
        setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        // Sort column and state are static and outlive a component. Without the reset, the order
        // left by a sorting test would decide the row order expected in the next one.
        LidarComponentImpl::ResetSortState();
        m_instance = Core::MakeObject<LidarTests::LidarInstance>();
        m_ribbon = Core::MakeObject<LidarTests::RecordingRibbon>();
        UI::RibbonFramework ribbon;
        // The wrapper is filled through its smart pointer part, so component and test share one
        // ribbon object: the component binds its commands there and the test executes them and
        // reads the records.
        static_cast<Core::Ptr<UI::IRibbonFramework>&>(ribbon) = Core::Ptr<UI::IRibbonFramework>(m_ribbon);
        m_component = Core::MakeObject<LidarComponentImpl>(Arb::Components::ComponentArguments{
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(m_instance)), UI::Control(m_host->Content),
            ribbon, *m_host->Tasks, m_host->Bar, m_host->Engine, m_host->Infrastructure, m_host->Device});
        m_component->Initialize();
        // The hooks capture this and read the members when they are called, so a test can change
        // m_chosen or m_picked at any time after set-up and the next command sees the new value.
        LidarComponentImpl::Desktop desktop;
        desktop.chooseLasFiles = [this] { return m_chosen; };
        desktop.messageBox = [this](const std::string& text, const std::string& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        };
        // Records the codes of the offered systems before answering, so that a test can check the
        // offer even when the answer is a cancel.
        desktop.pickProjection = [this](const std::vector<Core::Ptr<ZR::Interfaces::ICrs>>& offered) {
            for (const auto& crs : offered)
                m_offered.push_back(crs->GetSrsId());
            return m_picked;
        };
        desktop.openInViewer = [this](const std::string& path) { m_opened.push_back(path); };
        m_component->SetDesktop(desktop);
        m_component->SetProductYearCallback([this](int year) { m_years.push_back(year); });
        m_component->GetCamera()->SetViewport(1000, 800);
        // A square of 10000 by 10000 units around (400000, 100000). Files written by Las() start
        // at x = 460000 by default, well outside it, so a zoom to a file visibly moves the camera.
        m_component->ZoomToExtent({{395000, 95000}, {405000, 105000}});
        // Comes last because activation may already use the desktop hooks, the callback and the
        // camera set above.
        Activate();
    }
    // Preview tasks may still be running when a test ends. They are waited for and their queued
    // results delivered while the component still exists; then the component goes before the host
    // whose tasks, bar, engine and device it was given.
    void TearDown() override {
        RunUntil([this] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000);
        RunQueued();
        m_component.Reset();
        m_host.reset();
    }

    // Writes a LAS file into the test's folder and returns its path. x and y place the file on the
    // map, and options is handed to WriteLas unchanged, for example to select another point
    // format.
    fs::path Las(const std::string& name, double x = 460000, double y = 100000, const std::string& options = "") {
        const fs::path path = m_folder.Path() / name;
        WriteLas(path, x, y, options);
        return path;
    }
    // The list's rows as their "Ime" cells.
    std::vector<std::string> Names() const {
        // Reads through GetCellText, so the names carry the display form: lower-cased, and with "*
        // " in front of a row that has a local file.
        std::vector<std::string> names;
        const int rows = static_cast<int>(m_component->GetListLayer()->GetShapeObjectCount());
        for (int row = 0; row < rows; ++row)
            names.push_back(m_component->GetCellText("Ime", row));
        return names;
    }
    int RowOf(const std::string& name) const {
        const auto names = Names();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name || names[i] == "* " + name)
                return static_cast<int>(i);
        return -1;
    }
    // Makes the given rows the whole selection. The component handles a selection change later,
    // not inside SelectItem, so the method waits until it is no longer busy and then drains the
    // queue; checks made earlier could still see the old ribbon state or camera.
    void Select(std::initializer_list<int> rows) {
        m_component->GetLasList()->ClearSelection();
        for (const int row : rows)
            m_component->GetLasList()->SelectItem(row, true);
        RunUntil([this] { return !m_component->IsSelectionBusy(); });
        RunQueued();
    }
    // Goes through the ribbon command, so the file chooser hook, the checks, the warnings and the
    // list refresh all take part. m_chosen keeps its value afterwards: a later OpenLas gets the
    // same files unless the test changes or resets it.
    void Import(const std::vector<fs::path>& paths) {
        std::vector<std::string> chosen;
        for (const fs::path& path : paths)
            chosen.push_back(path.string());
        m_chosen = chosen;
        m_ribbon->Execute(Commands::OpenLas);
    }
    // Returns false when the tasks do not finish in time, hence the ASSERT_TRUE around it.
    // Finished tasks alone are not enough for the map: callers also run the queue before they look
    // at preview layers.
    bool WaitForTasks() {
        return RunUntil([this] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000);
    }
    // Names come in the order of the raster layers. Tests with several previews sort them first,
    // because the order in which background tasks finish is not fixed.
    std::vector<std::string> PreviewNames() const {
        std::vector<std::string> names;
        for (const auto& layer : m_component->GetRasterDrawing()->GetRasterLayers())
            names.push_back(layer->GetName());
        return names;
    }
    // The first activation completes later than the Activate call, so the helper waits for it;
    // otherwise a test could read commands and drawing state that are not set yet.
    void Activate() {
        m_component->Activate();
        RunUntil([this] { return !m_component->IsFirstActivationPending(); });
    }

    // One message box as the component asked for it, kept so that text, caption and flags can be
    // checked without a window.
    struct Box {
        std::string text, caption;
        unsigned type;
    };
    // Declared first and so destroyed last: the files stay on disk until the host and component
    // members are gone.
    ZrTesting::TempFolder m_folder;
    std::unique_ptr<ComponentHost> m_host = std::make_unique<ComponentHost>();
    Core::Ptr<LidarTests::LidarInstance> m_instance;
    Core::Ptr<LidarTests::RecordingRibbon> m_ribbon;
    Core::Ptr<LidarComponentImpl> m_component;
    // No value means that the user cancelled the file dialog, which differs from a list of paths.
    std::optional<std::vector<std::string>> m_chosen;
    // The EPSG code to answer with; no value, the initial state, means that the projection dialog
    // was cancelled.
    std::optional<std::int32_t> m_picked;
    std::vector<Box> m_boxes;
    std::vector<int> m_offered;
    std::vector<std::string> m_opened;
    std::vector<int> m_years;
};

// ---- the component as built

TEST_F(LidarComponent, BuildsItsLayersColumnsAndBindings) {
    const auto& lines = m_component->GetCrossSectionLayer();
    EXPECT_EQ(lines->GetName(), std::string("Prečni prerezi"));
    const auto* style = lines->GetStyleRecord();
    // Colours are stored as fractions, so the channel value 160 of 255 is compared as about 0.627.
    EXPECT_FLOAT_EQ(style->Symbols[0].Color.r, 160.0f / 255.0f);
    EXPECT_FLOAT_EQ(style->Symbols[2].Size, 5.0f);
    EXPECT_FLOAT_EQ(style->Symbols[0].Size, 8.0f);
    EXPECT_TRUE(m_component->GetLasContainer()->layer->ContainsHeaderObject("Uuid"));
    EXPECT_TRUE(m_component->GetLasContainer()->layer->ContainsHeaderObject("Source"));
    EXPECT_EQ(m_component->GetServerLidarLayer()->GetShapeObjectCount(), 0);
    for (const char* name : {"Id", "Uuid", "Name", "Acquired", "SrsId"})
        EXPECT_TRUE(m_component->GetListLayer()->ContainsHeaderObject(name)) << name;
    // The position in this list is the column index that header clicks use in the sorting test: 0
    // is "Ime", 2 is "Datum snemanja", 5 is "Strežnik" and 6 is "Naložen".
    const std::vector<std::string> titles = {
        "Ime", "Projekcija", "Datum snemanja", "Vstavljen", "Posodobljen", "Strežnik", "Naložen", "Vir", "Id"};
    for (int column = 0; column < static_cast<int>(titles.size()); ++column)
        EXPECT_EQ(m_component->GetLasList()->GetColumnName(column, false), titles[column]);
    // Set-up has already activated the component once. Dropping those records makes the counts
    // below belong to the second activation alone.
    m_ribbon->Forget();
    m_component->Activate();
    const std::vector<int> bound = {44, 45, 46, 57, 51, 56, 62, 50, 52, 53, 54, 55};
    EXPECT_EQ(m_ribbon->ActionOrder.size() >= bound.size(), true);
    for (const int command : bound)
        EXPECT_TRUE(m_ribbon->Actions.contains(command)) << command;
    // The tab group is recorded under its negated number. Activating and deactivating must each
    // invalidate it once, so the count goes from 1 to 2.
    EXPECT_EQ(std::count(m_ribbon->Invalidated.begin(), m_ribbon->Invalidated.end(), -Commands::TabGroup), 1);
    m_component->Deactivate();
    EXPECT_EQ(std::count(m_ribbon->Invalidated.begin(), m_ribbon->Invalidated.end(), -Commands::TabGroup), 2);
}

TEST_F(LidarComponent, FirstActivationDisablesTheServerCommandsAndEditsTheLines) {
    for (const int command : {52, 53, 54})
        EXPECT_FALSE(m_ribbon->Enabled.at(command)) << command;
    // The layer is cast to the interface type so that both sides compare the same kind of pointer;
    // the cross-section lines must be the layer being edited, without the user choosing it.
    EXPECT_EQ(m_component->GetShapeDrawing()->GetSelectedLayer().GetRaw(),
              static_cast<ZR::Interfaces::IShapeLayer*>(m_component->GetCrossSectionLayer().GetRaw()));
}

TEST_F(LidarComponent, WithoutACallbackTheUpdateOnlyWarns) {
    LogCapture log;
    // No callback is registered yet, so this call must return normally and leave just the log
    // entry. After registration the same call reaches the callback exactly once.
    m_component->OnLidarUpdated();
    EXPECT_TRUE(LogCapture::Contains(5, "Callback not set!"));
    int calls = 0;
    m_component->SetLidarUpdatedCallback([&] { ++calls; });
    m_component->OnLidarUpdated();
    EXPECT_EQ(calls, 1);
}

// ---- the list

TEST_F(LidarComponent, ServerRowsComeNewestFirstThenLocalFiles) {
    // The local files are imported before the server list arrives, and "zeta" before "Alpha". The
    // expected order therefore shows that server rows go first whatever came first, and that local
    // files keep their import order and are not sorted by name.
    Import({Las("zeta.las"), Las("Alpha.las", 460200)});
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Pas_2019", 2019}, {2, "Pas_2023", 2023}, {3, "Pas_2021", 2021}}));
    // Server rows are ordered by recording date, 2023, 2021, 2019, although they were supplied as
    // 2019, 2023, 2021. Capitals are lowered for display.
    EXPECT_EQ(Names(), (std::vector<std::string>{"pas_2023", "pas_2021", "pas_2019", "* zeta", "* alpha"}));
    EXPECT_EQ(m_component->GetCellText("Datum snemanja", 0), "2023-06-15");
    EXPECT_EQ(m_component->GetCellText("Vstavljen", 0), "2024-01-02");
    EXPECT_EQ(m_component->GetCellText("Strežnik", 0), "✔");
    EXPECT_EQ(m_component->GetCellText("Naložen", 0), "");
    EXPECT_EQ(m_component->GetRowGroup(0), LidarComponentImpl::ServerGroup);
    // A local row: no insertion dates, the recording date of its GPS times and the default system.
    EXPECT_EQ(m_component->GetCellText("Vstavljen", 3), "");
    EXPECT_EQ(m_component->GetCellText("Posodobljen", 3), "");
    EXPECT_EQ(m_component->GetCellText("Datum snemanja", 3), "2017-02-01");
    EXPECT_EQ(m_component->GetCellText("Projekcija", 3), "3794");
    EXPECT_EQ(m_component->GetCellText("Naložen", 3), "✔");
    EXPECT_EQ(m_component->GetCellText("Strežnik", 3), "");
    EXPECT_EQ(m_component->GetCellText("Vir", 3), "LidarStore");
    EXPECT_EQ(m_component->GetRowGroup(3), LidarComponentImpl::LocalGroup);
    // Building the list must not leave a row selected, since a selection would zoom the map and
    // set the product year.
    EXPECT_EQ(m_component->GetLasList()->GetSelectedCount(), 0);
}

TEST_F(LidarComponent, TheFilterMatchesServerNamesInLowerCaseAndKeepsLocalFiles) {
    Import({Las("local.las")});
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Pas_12", 2020}, {2, "xpas", 2019}, {3, "Other", 2021}, {4, "Čpas", 2018}}));
    // The filter is lowered too, so "PAS" finds "Pas_12". "xpas" shows that the match may lie
    // anywhere in the name, and "Čpas" that the letter Č keeps its case. "local" does not contain
    // the text but stays, because local files are not filtered.
    m_component->UpdateLasList("PAS");
    EXPECT_EQ(Names(), (std::vector<std::string>{"pas_12", "xpas", "Čpas", "* local"}));
    // Through the edit box as the user types.
    SetWindowTextW(m_component->GetFilterEdit().GetHandle(), u"oth");
    // Delivers the notification that an edit control sends its parent: control id in the low word,
    // EN_CHANGE in the high word, the control's handle in lParam. The component then reads the new
    // text "oth", which leaves "other" of the server rows.
    SendMessageW(GetParent(m_component->GetFilterEdit().GetHandle()), WM_COMMAND,
                 MAKEWPARAM(m_component->GetFilterEdit()->GetId(), EN_CHANGE),
                 reinterpret_cast<LPARAM>(m_component->GetFilterEdit().GetHandle()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "* local"}));
    // A new server list from the main window is shown unfiltered.
    m_component->SetServerLidarLayer(ServerLayer({{1, "Pas_12", 2020}, {2, "Other", 2021}}));
    // With "oth" still applied, "pas_12" would be absent; its presence shows that the new list
    // starts without a filter. The order is again newest first, 2021 before 2020.
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "pas_12", "* local"}));
}

// Local and server names are matched without regard to case, so "pas_12.las" and "PAS_12" share
// one row. The name alone gives the server mark; the loaded mark also needs equal identifiers.
TEST_F(LidarComponent, ALocalFileOfAServerNameIsTheServerRow) {
    Import({Las("pas_12.las")});
    m_component->SetServerLidarLayer(ServerLayer({{1, "PAS_12", 2020}}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"* pas_12"}));
    EXPECT_EQ(m_component->GetCellText("Strežnik", 0), "✔");
    EXPECT_EQ(m_component->GetCellText("Naložen", 0), "") << "the local file has an identifier of its own";
    // A file downloaded from the server keeps the server's identifier: both marks, local group.
    const std::string serverId =
        m_component->GetListLayer()->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("Uuid").Value.ToString();
    // Gives the local footprint the identifier of the server row, as a downloaded file would have.
    // The list is not updated before the next checks, so the mark and the group must be worked out
    // from the current identifiers when they are asked for.
    ShapeObject* footprint = m_component->GetLasContainer()->layer->GetShapeObjectAt(std::uint64_t{0});
    footprint->SetAttributeValue(footprint->GetLayer()->GetHeaderObject("Uuid"), Data::Variant::FromString(serverId),
                                 false);
    EXPECT_EQ(m_component->GetCellText("Naložen", 0), "✔");
    EXPECT_EQ(m_component->GetRowGroup(0), LidarComponentImpl::LocalGroup);
    EXPECT_EQ(m_component->GetCellText("Projekcija", 0), "3794");
}

// The ids are 1 for "b", 2 for "c" and 3 for "a", so name order, date order and id order all
// differ and each expected list can come from one sort only.
TEST_F(LidarComponent, ThreeClicksSortAscendingDescendingThenById) {
    m_component->SetServerLidarLayer(ServerLayer({{1, "b", 2019}, {2, "c", 2023}, {3, "a", 2021}}));
    // Raises the header's event directly, which runs the component's handler without mouse input.
    const auto click = [&](int column) { m_component->GetLasList()->GetHeader()->ItemClicked.Raise(column); };
    click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    // The state counts down through the cycle: 2 after the ascending click, 1 after the descending
    // one, 0 once the order by id is back.
    EXPECT_EQ(LidarComponentImpl::SortState(), 2);
    click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(LidarComponentImpl::SortState(), 1);
    click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(LidarComponentImpl::SortState(), 0);
    // Ascending by recording date: "b" 2019, "a" 2021, "c" 2023.
    click(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
    // The computed columns change neither order nor state.
    click(5);
    click(6);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
    // Clicks on columns 5 and 6 are not even remembered as the last column, so a further click on
    // column 2 would continue its own cycle.
    EXPECT_EQ(LidarComponentImpl::LastSortColumn(), 2);
    EXPECT_EQ(LidarComponentImpl::SortState(), 2);
    click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"})) << "another column starts ascending";
    RunQueued();
}

// The list holds "far" in row 0, "nodate" in row 1 and the local file in row 2; the row numbers
// below rely on the server rows being placed first.
TEST_F(LidarComponent, SelectionEnablesCommandsZoomsAndSetsTheYearOnce) {
    Import({Las("local.las")});
    m_component->SetServerLidarLayer(ServerLayer({{1, "far", 2021, 420000, 120000}, {2, "nodate", 0}}));
    Activate();
    // Taken before the selection, because the zoom is detected by comparing camera positions.
    const auto before = m_component->GetCamera()->GetPosition();
    Select({0});
    EXPECT_EQ(m_years, (std::vector<int>{2021}));
    EXPECT_NE(m_component->GetCamera()->GetPosition().x, before.x) << "zoomed to the row";
    EXPECT_TRUE(m_ribbon->Enabled.at(52));
    // With a server row alone, command 53 stays disabled while 52 is enabled. Selecting a server
    // and a local row together, further down, enables both.
    EXPECT_FALSE(m_ribbon->Enabled.at(53));
    EXPECT_EQ(m_ribbon->SelectedItems, (std::vector<int>{Commands::RasterProductsLidar}));
    m_component->GetLasList()->ClearSelection();
    RunQueued();
    EXPECT_EQ(m_years.size(), 1u) << "the deselection does nothing";
    EXPECT_EQ(m_ribbon->SelectedItems.size(), 1u);
    // A row without a date zooms and skips the year; the list still hears the next selection.
    Select({1});
    EXPECT_EQ(m_years.size(), 1u) << m_years.back() << " " << m_component->GetCellText("Datum snemanja", 1);
    EXPECT_FALSE(m_component->IsSelectionBusy());
    Select({0, 2});
    for (const int command : {52, 53, 54, 57, 51})
        EXPECT_TRUE(m_ribbon->Enabled.at(command)) << command;
    // Of the two selected rows, one is counted as a server file and one as a local file, and the
    // layer and shape getters must agree with the id getters.
    EXPECT_EQ(m_component->GetSelectedServerLasIds().size(), 1u);
    EXPECT_EQ(m_component->GetSelectedLocalLasIds().size(), 1u);
    EXPECT_EQ(m_component->GetSelectedServerLasLayer()->GetShapeObjectCount(), 1);
    EXPECT_EQ(m_component->GetSelectedLocalLasShapes().size(), 1u);
}

// ---- opening local files

TEST_F(LidarComponent, FourFilesGetPreviewsAndAFileWithoutATimeIsNotImported) {
    // Points of LAS format 0 have no GPS time, so the recording date cannot be taken from them.
    // The file is placed second among five to show that refusing it does not stop the import of
    // those after it.
    const fs::path bad = Las("old.las", 461000, 100000, "{'point_format': 0, 'creation': (10, 1989)}");
    Import({Las("A1.las", 460000), bad, Las("a2.las", 460200), Las("a3.las", 460400), Las("Last.las", 463000)});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Napaka pri branju datuma snemanja iz posnetka:\n" + bad.string() +
                                   "\n\nPosnetek ne bo uvožen v sistem.");
    EXPECT_EQ(m_boxes[0].caption, "Napaka pri branju datoteke");
    EXPECT_EQ(m_boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
    // Five files were chosen and four imported, and previews are still made below. The limit thus
    // applies to the imported files, not to the number chosen in the dialog.
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 4u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"* a1", "* a2", "* a3", "* last"}));
    // The map shows the last file.
    const auto centre = m_component->GetGeoreferencer()->ToWorld(m_component->GetCamera()->GetPosition());
    EXPECT_NEAR(centre.x, 463050, 60);
    EXPECT_NEAR(centre.y, 100050, 60);
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    auto names = PreviewNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "a3", "last"}));
    const auto layer = m_component->GetRasterDrawing()->FindRasterLayerByName("a1");
    ASSERT_TRUE(layer);
    EXPECT_STREQ(layer->GetRasterObject(0)->GetLabel(), "Hillshade");
}

TEST_F(LidarComponent, FiveFilesGetNoPreviewsAndACancelStillRefreshes) {
    Import({Las("b1.las"), Las("b2.las"), Las("b3.las"), Las("b4.las"), Las("b5.las")});
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 5u);
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    EXPECT_TRUE(PreviewNames().empty());
    // Empties the container directly, without refreshing the list. The cancelled open command that
    // follows is then what must rebuild it, and the empty list proves that it did.
    m_component->GetLasContainer()->Clear();
    m_chosen.reset();
    m_ribbon->Execute(Commands::OpenLas);
    EXPECT_TRUE(Names().empty()) << "the list was rebuilt";
    EXPECT_TRUE(m_boxes.empty());
}

// A file is known by its path and its lower-cased name. The same path replaces its entry and
// receives a new identifier, so an identifier kept from before is no longer valid; another path
// with the same name is refused with a message.
TEST_F(LidarComponent, OpeningAFileAgainKeepsOneEntryAndAnotherFileOfItsNameIsRefused) {
    const fs::path first = Las("tile.las");
    Import({first});
    const auto id = m_component->GetLocalLasIds().at(0);
    Import({first});
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 1u);
    EXPECT_FALSE(m_component->GetLocalLasIds().at(0) == id) << "a new identifier";
    fs::create_directories(m_folder.Path() / "other");
    // Differs from the first file in folder and in letter case, so the refusal shows that names
    // are compared without regard to case.
    const fs::path other = m_folder.Path() / "other" / "TILE.las";
    WriteLas(other, 470000, 100000);
    m_boxes.clear();
    Import({other});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].text.find(other.string()), std::string::npos);
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 1u);
    // Without a LiDAR data source nothing is added either.
    m_instance->Sources.clear();
    m_boxes.clear();
    Import({Las("fresh.las")});
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 1u);
}

TEST_F(LidarComponent, LookupsOfUnknownIdentifiersFailLoudly) {
    LogCapture log;
    // A newly generated identifier, which no loaded file can have.
    Data::Structures::_UUID raw{};
    Data_NewUuid(&raw);
    const Data::Uuid id(raw);
    const std::string text = "Invalid lidar name! If this line is reached, then there is a bug in the code!";
    ZR_EXPECT_THROW_MESSAGE(m_component->GetLasShape(id), text);
    ZR_EXPECT_THROW_MESSAGE(m_component->GetLocalLasObject(id), text);
    // The empty reference system does not matter here: the identifier is looked up first, and its
    // error is the one reported.
    ZR_EXPECT_THROW_MESSAGE(m_component->SetLocalLasSourceCrs(id, {}), text);
    // Three lookups, three entries: each failure is written to the log once as well as thrown.
    EXPECT_EQ(LogCapture::Messages(7, text).size(), 3u);
}

// ---- previews and local commands

TEST_F(LidarComponent, PreviewsAreNamedInLowerCaseAndASecondRunReplacesTheFirst) {
    Import({Las("MiXed.las"), Las("other.las", 460300)});
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    EXPECT_EQ(PreviewNames().size(), 2u);
    Select({0});
    // The import has already rendered both files. Rendering "mixed" again must still leave two
    // layers, not a third one with the same name.
    m_ribbon->Execute(Commands::PreviewLas);
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    auto names = PreviewNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mixed", "other"}));
    // Discarding removes the file and its preview; the file stays on disk.
    m_ribbon->Execute(Commands::LocalDiscard);
    EXPECT_EQ(PreviewNames(), (std::vector<std::string>{"other"}));
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 1u);
    EXPECT_TRUE(fs::exists(m_folder.Path() / "MiXed.las"));
    // Clearing drops every file and raster and shows the unfiltered list.
    m_component->SetServerLidarLayer(ServerLayer({{1, "server", 2020}}));
    // "zzz" matches no server name and hides the server row. The row is back after Clear, so the
    // command also drops the filter.
    m_component->UpdateLasList("zzz");
    m_ribbon->Execute(Commands::Clear);
    EXPECT_TRUE(PreviewNames().empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"server"}));
}

TEST_F(LidarComponent, ANewProjectionDeletesTheCachedPreviewsAndRendersAgain) {
    const fs::path path = Las("crs.las");
    Import({path});
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    const fs::path cache = ZR::Spatial::Lidar::impl::LasContainerImpl::PreviewFolder(path.string());
    ASSERT_TRUE(fs::exists(cache));
    // Holding the old layer keeps its address in use, so the pointer comparison at the end cannot
    // be misled by a new layer created at the same place.
    const auto firstLayer = m_component->GetRasterDrawing()->FindRasterLayerByName("crs");
    Select({0});
    // Cancelled: nothing changes.
    m_ribbon->Execute(Commands::ChangeProjection);
    EXPECT_EQ(m_offered, (std::vector<int>{3794, 3912}));
    EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".prj")));
    // The folder is filled again by the new rendering, so its existence would prove nothing. A
    // file that rendering does not write shows whether the old contents were deleted.
    std::ofstream(cache / "marker") << "x";
    m_picked = 3912;
    m_ribbon->Execute(Commands::ChangeProjection);
    EXPECT_FALSE(fs::exists(cache / "marker")) << "the cached previews were deleted";
    EXPECT_TRUE(fs::exists(fs::path(path).replace_extension(".prj")));
    // The cell shows the new code at once, before the rendering tasks are waited for.
    EXPECT_EQ(m_component->GetCellText("Projekcija", 0), "3912");
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    ASSERT_EQ(PreviewNames(), (std::vector<std::string>{"crs"}));
    EXPECT_NE(m_component->GetRasterDrawing()->FindRasterLayerByName("crs").GetRaw(), firstLayer.GetRaw());
    m_component->UpdateLasList("");
    EXPECT_EQ(
        m_component->GetListLayer()->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("SrsId").Value.ToInt32(),
        3912)
        << "the list reads the new projection file";
}

// Each list update needs the recording time and projection code of the local files. The read
// counter shows that they are kept between updates and read again when the projection file
// changes.
TEST_F(LidarComponent, RecordingTimesAndCodesAreKeptWhileTheFilesStayTheSame) {
    const fs::path path = Las("kept.las");
    Import({path});
    const auto reads = m_component->GetListFileReads();
    for (const char* filter : {"k", "ke", "kep"})
        m_component->UpdateLasList(filter);
    EXPECT_EQ(m_component->GetListFileReads(), reads);
    m_component->SetLocalLasSourceCrs(m_component->GetLocalLasIds().at(0),
                                      ZR::Spatial::Projection::RequireCrsFromEpsg(3912));
    m_component->UpdateLasList("");
    // Exactly one more read: the changed file is read once, after which both values are kept
    // again.
    EXPECT_EQ(m_component->GetListFileReads(), reads + 1) << "a new projection file is read";
    EXPECT_EQ(
        m_component->GetListLayer()->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("SrsId").Value.ToInt32(),
        3912);
    // A file gone keeps its row without a date.
    fs::remove(path);
    m_component->UpdateLasList("");
    EXPECT_EQ(Names(), (std::vector<std::string>{"* kept"}));
    EXPECT_EQ(m_component->GetCellText("Datum snemanja", 0), "");
}

TEST_F(LidarComponent, ReclassifiedFilesGetNewPreviewsAndUnknownOnesAreLogged) {
    const fs::path path = Las("reclass.las");
    const fs::path stranger = Las("stranger.las", 470000);
    Import({path});
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    const auto before = m_component->GetRasterDrawing()->FindRasterLayerByName("reclass");
    ASSERT_TRUE(before);
    LogCapture log;
    // These are new objects, not the ones in the container, so the loaded file has to be
    // recognised by its path. The unknown file is logged and skipped, and it does not hinder the
    // preview of the known one.
    m_component->OnReclassifiedFiles({Core::MakeObject<ZR::Spatial::Lidar::impl::LasObjectImpl>(path),
                                      Core::MakeObject<ZR::Spatial::Lidar::impl::LasObjectImpl>(stranger)});
    ASSERT_TRUE(WaitForTasks());
    RunQueued();
    EXPECT_TRUE(LogCapture::Contains(6, "Lasfile is not loaded! " + stranger.string()));
    EXPECT_EQ(PreviewNames(), (std::vector<std::string>{"reclass"}));
    EXPECT_NE(m_component->GetRasterDrawing()->FindRasterLayerByName("reclass").GetRaw(), before.GetRaw());
}

// Drawn on the canvas as the user draws it: the second click ends the line, no move after it.
TEST_F(LidarComponent, TheSecondClickOnTheCanvasFinishesALine) {
    Activate();
    m_component->GetCamera()->SetViewport(1000, 800);
    m_component->ZoomToExtent({{396000, 100000}, {398000, 101000}});
    m_component->GetShapeDrawing()->SetDrawingMode(1);
    const auto canvas = m_component->GetCanvasControl();
    const auto send = [&](UINT message, WPARAM flags, int x, int y) {
        // Mouse messages carry y in the high word and x in the low word of lParam: (200, 300)
        // becomes 300 * 65536 + 200 = 19661000.
        canvas->SendMessage(message, flags, static_cast<LPARAM>((y << 16) | (x & 0xFFFF)));
    };
    const auto& lines = m_component->GetCrossSectionLayer();
    for (const auto& [x, y] : {std::pair{200, 300}, std::pair{700, 500}}) {
        send(WM_MOUSEMOVE, MK_CONTROL, x, y);
        send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, x, y);
        send(WM_LBUTTONUP, MK_CONTROL, x, y);
        // After the click at x = 200 the line is still open, so the drawn object is not empty;
        // after the one at x = 700 it has been finished and handed to the layer.
        EXPECT_EQ(m_component->GetShapeDrawing()->IsDrawnObjectEmpty(), x == 700) << x;
    }
    ASSERT_EQ(lines->GetShapeObjectCount(), 1);
    // Exactly two points: the position followed by the mouse moves must not remain in the line as
    // an extra point.
    EXPECT_EQ(lines->GetShapeObjectAt(std::uint64_t{0})->CountPartPoints(0), 2);
    EXPECT_EQ(lines->GetSelectedShapeObjectCount(), 1u);
}

TEST_F(LidarComponent, TheViewerOpensTheFirstSelectedFileOnly) {
    const fs::path a = Las("v1.las"), b = Las("v2.las", 460200), c = Las("v3.las", 460400);
    Import({a, b, c});
    // Run before any selection, when the command must return without calling the viewer.
    m_ribbon->Execute(Commands::ClientReclassify);
    EXPECT_TRUE(m_opened.empty()) << "nothing selected";
    Select({0, 1, 2});
    m_ribbon->Execute(Commands::ClientReclassify);
    EXPECT_EQ(m_opened, (std::vector<std::string>{a.string()}));
}

TEST_F(LidarComponent, ASecondPointFinishesALineAndDeleteRemovesSelectedLines) {
    Activate();
    const auto drawing = m_component->GetShapeDrawing();
    drawing->SetDrawingMode(1);
    // The same drawing without canvas messages, in world coordinates. The drawing takes the point
    // first, and PostProcessInputPoint then decides whether the line is complete, so the two calls
    // must stay in this order.
    drawing->OnLeftButtonDown(MK_LBUTTON | MK_CONTROL, {396000, 100000, 0});
    m_component->PostProcessInputPoint({396000, 100000, 0});
    EXPECT_FALSE(drawing->IsDrawnObjectEmpty()) << "one point leaves the line open";
    drawing->OnLeftButtonDown(MK_LBUTTON | MK_CONTROL, {397000, 100500, 0});
    m_component->PostProcessInputPoint({397000, 100500, 0});
    EXPECT_TRUE(drawing->IsDrawnObjectEmpty());
    const auto& lines = m_component->GetCrossSectionLayer();
    ASSERT_EQ(lines->GetShapeObjectCount(), 1);
    EXPECT_EQ(lines->GetSelectedShapeObjectCount(), 1u);
    // Finishing a line also hands it to the cross-section controller as its path, and the
    // controller must refer to the very object in the layer.
    EXPECT_EQ(m_component->GetCrossSectionController()->pathShape.GetRaw(), lines->GetShapeObjectAt(std::uint64_t{0}));
    // No selection step is needed before this: a finished line is already selected, and Delete
    // works on the selected lines.
    m_ribbon->Execute(Commands::Delete);
    EXPECT_EQ(lines->GetShapeObjectCount(), 0);
}

} // namespace
