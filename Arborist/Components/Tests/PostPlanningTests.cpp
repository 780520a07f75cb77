// The post-planning work mode over the fixture's PostgreSQL (the table "SpanClearances" of
// schema dbo, read back with psql and the server's statement log) and the Tarsel stand-in,
// which keeps its activities in a file: the span list against Python's dates, the overview's
// order against Python's, the activity styles, the question about unsaved edits and the
// span-clearance cycle of one span and year.

#include "OperatorDatabaseTest.h"
#include "PlanningTestSupport.h"

#include <Arb/Components/Editors/EditorDatabase.h>
#include <Arb/Components/PlanningActivities.h>
#include <Arb/Components/PostPlanningComponent.h>
#include <Core/ObjectLock.h>
#include <Core/Utf.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <ZR/Renderers/Shape/LayerRenderer.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include "HostOnXServer.h"

#include <X11/keysym.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::MessageBoxes;
using ComponentTests::Road;
using ComponentTests::Square;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
namespace fs = std::filesystem;

constexpr const char* ServicePassword = "Pq8uTb9uXv1pHj5k";

// The component with what the tests look at.
class TestPost final : public Arb::Components::impl::PostPlanningComponentImpl {
public:
    using Base = Arb::Components::impl::PostPlanningComponentImpl;
    // Passes whatever MakeAs hands over unchanged to the base constructor. The using declarations
    // below stand in the public part, which is what lets the tests read and set these members from
    // outside the class.
    template <class... Args>
    explicit TestPost(Args&&... args) : Base(std::forward<Args>(args)...) {}
    using Base::CenterCombo;
    using Base::PowerlineList;
    using Base::SelectedCenter;
    using Base::SelectedPowerline;
    using Base::SelectedPowerlineSpans;
    using Base::SpanList;
    using Base::SpanRows;
    using Base::StatusLabel;
    using Base::Year;
    using Base::YearCombo;
};

// Two centres; "DV Kleče" (id 5) in the first with three spans 300, 900 and 1234.4 long,
// "DV Sever" (id 11) in the second with one.
struct Network {
    // The layer that takes POLYGON texts is made with 3, the two that take LINESTRING texts with
    // 2. A default Network already holds three empty layers, so the fixture's member is usable
    // before MakeComponent replaces it.
    PlanningTests::LayerPtr Centers = Core::MakeObject<ShapeLayer>(3);
    PlanningTests::LayerPtr Lines = Core::MakeObject<ShapeLayer>(2);
    PlanningTests::LayerPtr Spans = Core::MakeObject<ShapeLayer>(2);
};

// The first centre's name is a parameter because tests pass names with quotes, percent signs or an
// ampersand to see how they travel into SQL and into a URL. The second centre shares the border x
// = 410000 with it. A third line, "DV Vzhod" (id 6), also lies in the first centre, so that there
// is another line to switch to there.
Network MakeNetwork(const std::string& centre) {
    Network n;
    auto* centreName = n.Centers->AddHeaderObject("Name", 19);
    n.Centers
        ->AddShapeObjectFromWkt("POLYGON ((400000 100000, 410000 100000, 410000 110000, 400000 110000, 400000 100000))")
        ->SetAttributeValue(centreName, Data::Variant::FromString(centre), false);
    n.Centers
        ->AddShapeObjectFromWkt("POLYGON ((410000 100000, 420000 100000, 420000 110000, 410000 110000, 410000 100000))")
        ->SetAttributeValue(centreName, Data::Variant::FromString("Center B"), false);
    auto* name = n.Lines->AddHeaderObject("Name", 19);
    auto* id = n.Lines->AddHeaderObject("Id", 5);
    auto* voltage = n.Lines->AddHeaderObject("Voltage", 4);
    n.Lines->AddHeaderObject("MxAssetNumber", 19);
    const auto line = [&](const char* text, std::int64_t number, const char* wkt) {
        ShapeObject* shape = n.Lines->AddShapeObjectFromWkt(wkt);
        shape->SetAttributeValue(name, Data::Variant::FromString(text), false);
        shape->SetAttributeValue(id, Data::Variant(number), false);
        shape->SetAttributeValue(voltage, Data::Variant(110), false);
    };
    // The legs are 401300 - 401000 = 300, 402200 - 401300 = 900 and 106234.4 - 105000 = 1234.4
    // long. The fraction of the last one is wanted: the span list is expected to show it as "1234
    // m".
    line("DV Kleče", 5, "LINESTRING (401000 105000, 401300 105000, 402200 105000, 402200 106234.4)");
    line("DV Sever", 11, "LINESTRING (415000 105000, 416000 105000)");
    line("DV Vzhod", 6, "LINESTRING (405000 102000, 406000 102000)");
    auto* spanId = n.Spans->AddHeaderObject("Id", 5);
    auto* spanName = n.Spans->AddHeaderObject("Name", 19);
    auto* asset = n.Spans->AddHeaderObject("MxAssetNumber", 19);
    const auto span = [&](std::int64_t number, const char* text, const char* wkt) {
        ShapeObject* shape = n.Spans->AddShapeObjectFromWkt(wkt);
        shape->SetAttributeValue(spanId, Data::Variant(number), false);
        shape->SetAttributeValue(spanName, Data::Variant::FromString(text), false);
        shape->SetAttributeValue(asset, Data::Variant::FromString(std::string("MX-") + text), false);
    };
    // Spans 101 to 103 run along the three legs of "DV Kleče" from corner to corner; 111 and 121
    // cover their whole line. No attribute names the power line a span belongs to, so the
    // coordinates are the only tie and must change together with the lines above.
    span(101, "K-1", "LINESTRING (401000 105000, 401300 105000)");
    span(102, "K-2", "LINESTRING (401300 105000, 402200 105000)");
    span(103, "K-3", "LINESTRING (402200 105000, 402200 106234.4)");
    span(111, "S-1", "LINESTRING (415000 105000, 416000 105000)");
    span(121, "V-1", "LINESTRING (405000 102000, 406000 102000)");
    return n;
}

// Compares the whole text of column 0 and returns the first match, or -1 when no row has it.
// PickPowerline and PickSpan assert on the -1; Cell and Group hand the row straight on, so they
// need a span that is listed.
int RowOf(HWND list, const std::string& text) {
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
        if (PlanningTests::CellText(list, row, 0) == text)
            return row;
    return -1;
}

// Starting at -1 makes the search begin with the first row. The answer is the first selected row,
// or -1 when nothing is selected.
int SelectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Every test runs once for each Road, libpq and ODBC, so the expectations have to hold for both
// ways to the database. The servers live as long as the suite; the table, the activities file, the
// host and the component belong to one test.
class PostPlanningPostgres : public ComponentTests::OperatorDatabaseTest {
protected:
    // The window backend is chosen before any window exists. StartServers is a function of its
    // own, so a derived fixture can start the same servers without also taking the offscreen
    // backend.
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        StartServers();
    }
    // ALTER DATABASE ... SET reaches only sessions opened later, so it has to run here, before a
    // test connects. The download test reads the logged statements back and would find none
    // without it.
    static void StartServers() {
        OperatorDatabaseTest::StartServers("postplanning");
        if (Server != nullptr && Database != nullptr)
            // Every statement of this database's new sessions goes to the server's log.
            Database->Query("ALTER DATABASE " + Database->Name() + " SET log_statement = 'all';");
    }

    // Order matters: table and server answers are prepared before the host is made, and the
    // database is put into the host before a test makes the component.
    void SetUp() override {
        OperatorDatabaseTest::SetUp();
        // A fatal failure or a skip inside the base SetUp only returns from that function, not
        // from this one. Without the check the lines below would go on with servers that are not
        // there.
        if (!Ready())
            return;
        // The current year is pinned to 2025, so the component starts with the year the test data
        // uses, whatever the clock says. The source is shared by the whole process, therefore the
        // earlier one is kept for TearDown.
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2025}; });
        // InsertRow names no columns, so its values must follow this order. "Id" has no default:
        // whoever inserts must supply it, and the tests expect the next number after the highest
        // one (2 after 1, 4 after 1 to 3). "Shape" refuses anything but a polygon with Z in SRID
        // 3794.
        NewSchema(
            R"(CREATE TABLE dbo."SpanClearances" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Name" text, "Use" boolean,
                                   "PowerlineId" bigint, "SpanId" integer, "Year" integer, "Ledra" text,
                                   "Shape" geometry(PolygonZ, 3794));
)");
        fs::remove(Server->Root() / "activities.json");
        Configure("");
        Server->ClearRequests();
        MakeHost(ServicePassword);
        // The item is added hidden, so that the tests can check it is hidden again once a load has
        // ended, after success as well as after an error.
        host->Bar.AddItem("planning", "", 150, {0, 0, 0, 1}, {1, 1, 1, 1});
        host->Bar.SetItemVisible("planning", false);
        host->Instance->Inner->Database = OperatorDatabase();
    }
    // The dialog hook may still hold a lambda with references to locals of the finished test body,
    // so it is emptied first. The component goes before the host it was made on, and the year
    // source is put back last, when nothing here asks for the year any more.
    void TearDown() override {
        Arb::Components::impl::SetActivitiesDialog({});
        component.Reset();
        host.reset();
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    // The answer of the clearance layer's metadata and any others.
    void Configure(const std::string& more) {
        // A fragment of the answers object, key and value without outer braces. What a test passes
        // in "more" must have the same form; the comma is added only when there is something to
        // join. The metadata goes along on each call, so a test that adds an error answer keeps
        // the layer's description.
        const std::string metadata =
            R"("GET /api/datasources/Clearances": {"status": 200, "body": {"id":1,"name":"Clearances",)"
            R"("description":"","sourceType":"Clearances","sourceConnectionType":"Wfs","sourceConnection":{},)"
            R"("targetConnectionType":"None","attributeMap":[],"attributeSchema":null,"isValid":true,)"
            R"("enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"}})";
        Server->Configure(
            ComponentTests::StandInConfiguration(ServicePassword, metadata + (more.empty() ? "" : "," + more)));
    }

    // Replaces the whole file. The temporary stream is destroyed at the end of the statement,
    // which flushes and closes it, so the next request already meets the complete text.
    void WriteActivities(const std::string& json) { std::ofstream(Server->Root() / "activities.json") << json; }

    // The component on the host, shown, with the network of the centre.
    void MakeComponent(const std::string& centre = "Center A") {
        // The component is shown and its queued messages are run before the layers arrive. The
        // ribbon events are connected last; the tests need that, since they give commands through
        // host->Ribbon->Execute. Anything a test wants to change beforehand, such as the database
        // or the server's answers, must be set before this call.
        component = host->MakeAs<TestPost>();
        component->SetTargetCrs(host->Instance->Crs);
        component->GetCamera()->SetViewport(1000, 800);
        RecordCommands(*component);
        host->Select(component);
        ComponentTests::RunQueued();
        network = MakeNetwork(centre);
        component->SetLayers(network.Centers, network.Lines, network.Spans);
        component->SetRibbonExecuteEvents();
    }
    // Selects the row as a user would and runs the queued messages, so the effects are there on
    // return. With unsaved edits this raises the question, so boxes.Answers must be filled first.
    // The ASSERT leaves only this helper; the test itself goes on.
    void PickPowerline(const std::string& name) {
        const HWND list = component->PowerlineList->GetHandle();
        const int row = RowOf(list, name);
        ASSERT_GE(row, 0) << name;
        PlanningTests::SelectRow(list, row);
        ComponentTests::RunQueued();
    }
    // Choosing a span also reads its stored clearances into the layer, so the tests use this both
    // to select and to trigger a fresh read.
    void PickSpan(const std::string& name) {
        const HWND list = component->SpanList->GetHandle();
        const int row = RowOf(list, name);
        ASSERT_GE(row, 0) << name;
        PlanningTests::SelectRow(list, row);
        ComponentTests::RunQueued();
    }
    // The columns as the tests use them: 0 name, 1 finish date, 2 length, 3 asset number, 4 id, 5
    // work order numbers.
    std::string Cell(const std::string& span, int column) {
        const HWND list = component->SpanList->GetHandle();
        return PlanningTests::CellText(list, RowOf(list, span), column);
    }
    // Group 1 is the one headed "🆕 Izvedeni posegi". The tests expect it for a span whose counting
    // finding of type 1 has syncStatus 1.
    int Group(const std::string& span) {
        const HWND list = component->SpanList->GetHandle();
        return PlanningTests::GroupOf(list, RowOf(list, span));
    }
    // A drawn polygon of the layer, modified, with its kind.
    ShapeObject* Draw(double x, double y, const char* kind = "Prirezovanje") {
        // Needs a component that has its clearance layer. The reference stays bound to the
        // component's own pointer; nothing is copied here.
        const auto& layer = component->GetSpanClearanceLayer();
        ShapeObject* shape = nullptr;
        {
            // The component's layer loader builds the layer meanwhile.
            Core::ObjectLock hold(layer.GetRaw());
            // The lock covers just the adding and ends with the inner block, before the attributes
            // are written.
            shape = layer->AddShapeObjectFromWkt(Square(x, y, 20));
        }
        if (shape == nullptr)
            return nullptr;
        // "Use" must come before "Name": the style is chosen when the name is written, and a shape
        // not yet in use would keep the layer's style. SetModified then makes the polygon count as
        // an unsaved edit, which the question and the save look for.
        shape->SetAttributeValue(layer->GetHeaderObject("Use"), Data::Variant(true), true);
        shape->SetAttributeValue(layer->GetHeaderObject("Name"), Data::Variant::FromString(kind), true);
        shape->SetModified(true);
        return shape;
    }
    // Null and empty both come back as an empty string, so a caller cannot tell them apart. The
    // raw object is wrapped first, because the attribute is read by name through the wrapper.
    static std::string Text(ShapeObject& shape, const char* name) {
        const auto value = ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(&shape))
                               .GetAttribute(name)
                               .ToVariant();
        return Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
    }
    // Doubles each apostrophe for an SQL literal. "A'B%_" has one at 1 and becomes "A''B%_"; the
    // search goes on at 3, behind the pair. Going on at 2 would find the second apostrophe of the
    // pair again and never end.
    static std::string Quoted(std::string text) {
        for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
            text.insert(at, 1, '\'');
        return text;
    }
    // Puts a row into the table past the component, as if it had been stored earlier. The kind and
    // the y of the square are fixed; x tells the squares apart. Only "ledra" goes through Quoted,
    // so a uuid must not contain an apostrophe.
    void InsertRow(int id, const char* uuid, std::int64_t line, int span, int year, const std::string& ledra, double x,
                   bool use = true) {
        Psql(R"(INSERT INTO dbo."SpanClearances" VALUES ()" + std::to_string(id) + ", '" + uuid +
             "', 'Odstranjevanje', " + (use ? "true" : "false") + ", " + std::to_string(line) + ", " +
             std::to_string(span) + ", " + std::to_string(year) + ", '" + Quoted(ledra) + "', ST_GeomFromText('" +
             Square(x, 105010, 20) + "', 3794));");
    }

    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    Core::Ptr<TestPost> component;
    // Kept for the whole test so that the overview test can check that the dialog receives this
    // very Lines layer and not a copy.
    Network network;
};

// ---- the span list

TEST_P(PostPlanningPostgres, TheSpanListShowsTheSpanStateFindingsOfTheYear) {
    // K-1: two work orders, the first finished a tenth of a second before July; K-2: two findings of
    // type 1, the later one counts, its link without a number adds nothing; K-3: only types 2
    // and 3; span 999 is not listed; another year's finding of K-3.
    WriteActivities(R"([
 {"year":2025,"powerlineId":5,"spanId":101,"type":1,"syncStatus":1,"ledra":"Center A","activityLinks":[
   {"mxWoNum":"WO-1","mxActualFinishDate":"2024-06-30T23:59:59.900Z"},{"mxWoNum":"WO-2"}]},
 {"year":2025,"powerlineId":5,"spanId":102,"type":1,"syncStatus":0,"activityLinks":[{"mxWoNum":"WO-7"}]},
 {"year":2025,"powerlineId":5,"spanId":999,"type":1,"syncStatus":1},
 {"year":2025,"powerlineId":5,"spanId":102,"type":1,"syncStatus":2,"activityLinks":[
   {"mxActualFinishDate":"2025-01-02T03:04:05Z"},{"mxWoNum":"WO-9"}]},
 {"year":2025,"powerlineId":5,"spanId":103,"type":2,"syncStatus":1,"activityLinks":[{"mxWoNum":"WO-3"}]},
 {"year":2025,"powerlineId":5,"spanId":103,"type":3,"syncStatus":1},
 {"year":2024,"powerlineId":5,"spanId":103,"type":1,"syncStatus":1,"activityLinks":[{"mxWoNum":"WO-0"}]}
])");
    // Log and message boxes are captured before the component exists, so anything it reports while
    // it is made and filled is seen too.
    ZrTesting::LogCapture log;
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    // The streamed text is evaluated only when the expectation fails, that is when there is at
    // least one box, so front() is never called on an empty list.
    EXPECT_TRUE(boxes.Asked.empty()) << boxes.Asked.front().first;
    ASSERT_EQ(SendMessageW(component->SpanList->GetHandle(), LVM_GETITEMCOUNT, 0, 0), 3);

    // The first time is the sharp case: cut to the day it is 2024-06-30, but rounded to the next
    // second it would become 2024-07-01. Python cuts, and the list has to agree.
    const auto python = ZrTesting::RunPython(
        "import datetime\nfor t in ['2024-06-30T23:59:59.900+00:00', '2025-01-02T03:04:05+00:00']:\n"
        "    print(datetime.datetime.fromisoformat(t).astimezone(datetime.timezone.utc).strftime('%Y-%m-%d'))",
        {});
    ASSERT_EQ(python.status, 0) << python.output;
    const auto dates = PlanningTests::SplitText(python.output, '\n');
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(Cell("K-1", 1), dates[0]);
    EXPECT_EQ(Cell("K-2", 1), dates[1]);
    EXPECT_EQ(Cell("K-3", 1), "");
    // Each number is followed by a space, hence the one at the end. K-2 shows that a later finding
    // replaces the earlier one as a whole: WO-7 is gone, and the link without a number still gave
    // the row its date.
    EXPECT_EQ(Cell("K-1", 5), "WO-1 WO-2 ");
    EXPECT_EQ(Cell("K-2", 5), "WO-9 ");
    EXPECT_EQ(Cell("K-3", 5), "");
    EXPECT_EQ(Cell("K-1", 2), "300 m");
    // 1234.4 is shown without its fraction.
    EXPECT_EQ(Cell("K-3", 2), "1234 m");
    EXPECT_EQ(Cell("K-1", 3), "MX-K-1");
    EXPECT_EQ(Cell("K-3", 4), "103");
    // K-1 has syncStatus 1. K-2 ends with 2 from its later finding, and K-3 has no finding of type
    // 1 this year, so both stay out of group 1.
    EXPECT_EQ(Group("K-1"), 1);
    EXPECT_NE(Group("K-2"), 1);
    EXPECT_NE(Group("K-3"), 1);
    EXPECT_EQ(PlanningTests::GroupHeader(component->SpanList->GetHandle(), 1), "🆕 Izvedeni posegi");
    // One entry for each listed span with a finding of type 1, keyed by span id: 101 and 102. The
    // two findings of 102 share one entry, and the later one is in it.
    EXPECT_EQ(component->GetSpanStateFindings().size(), 2u);
    EXPECT_EQ(component->GetSpanStateFindings().at(102).syncStatus, 2);
    // The unlisted span's finding is skipped with one line; the rest loaded.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelWarn, "Activity of span 999 which is not listed is skipped").size(),
              1u);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning"));
    EXPECT_EQ(PlanningTests::WindowText(component->StatusLabel->GetHandle()), "⚡ Izbran sistem: DV Kleče");
    // Activation asked the ribbon again for the tab group's state.
    EXPECT_NE(std::find(host->Ribbon->Invalidated.begin(), host->Ribbon->Invalidated.end(), -27),
              host->Ribbon->Invalidated.end());
    // The findings fill the list's cells and groups, but the "State" attribute of the span rows
    // stays as it was set.
    for (const auto& span : component->SpanRows)
        EXPECT_EQ(PlanningTests::NameOf(*span, "State"), "Unchecked");

    // Another year: the findings of 2024.
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2024");
    EXPECT_EQ(component->Year, 2024);
    EXPECT_EQ(Cell("K-3", 5), "WO-0 ");
    EXPECT_EQ(Group("K-3"), 1);
    // K-1 had work orders in 2025 only. The empty cell shows that the change of year clears the
    // old findings and does not merge the new ones into them.
    EXPECT_EQ(Cell("K-1", 5), "");
}

TEST_P(PostPlanningPostgres, AFailedRequestShowsTheErrorAndKeepsTheFindings) {
    WriteActivities(R"([{"year":2025,"powerlineId":5,"spanId":101,"type":1,"syncStatus":1,
                         "activityLinks":[{"mxWoNum":"WO-1"}]}])");
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    ASSERT_EQ(component->GetSpanStateFindings().size(), 1u);
    // Begun after the first, successful load, so the one error line counted below can only come
    // from the refused request.
    ZrTesting::LogCapture log;
    // The answer is bound to path and query together. It matches because the year is pinned to
    // 2025 and "DV Kleče" has id 5; another year or line would still be answered from the file.
    Configure(R"("GET /api/planning/activities/query?powerlineId=5&year=2025": {"status": 500, "body": "down"})");
    component->RefreshActivities(5, true);
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_THAT(boxes.Asked[0].first, ::testing::StartsWith("Napaka pri dostopu do aktivnost na strežniku: "));
    EXPECT_EQ(boxes.Asked[0].second, "Napaka");
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Endpoint not available: ").size(), 1u);
    EXPECT_FALSE(host->Bar.IsItemVisible("planning"));
    // The old finding and its cell survive: the failed answer must not empty what the last good
    // one brought.
    EXPECT_EQ(component->GetSpanStateFindings().size(), 1u);
    EXPECT_EQ(Cell("K-1", 5), "WO-1 ");
}

// ---- the stand-in's activities, as the client reaches them

TEST_P(PostPlanningPostgres, TheStandInKeepsAddsReplacesRelatesAndDeletesActivities) {
    const auto services = host->Instance->Inner->Services;
    const auto activity = [](int span, int year, const char* name) {
        Tarsel::Activity a;
        a.powerlineId = 5;
        a.spanId = span;
        a.year = year;
        a.ledra = "Center A";
        a.shortName = name;
        return a;
    };
    // The value is taken only after the wait; the JSON is then read by the same conversion for
    // every query in this test.
    const auto read = [&](Tarsel::ITarselServices::JsonTask task) {
        task.WaitAlertable();
        return Tarsel::Json::ToActivities(Data::JsonDocument(task.GetValue()));
    };
    const auto status = [](Tarsel::ITarselServices::StatusTask task) {
        task.WaitAlertable();
        return task.GetValue();
    };
    // Keys are given in the order of posting, so "a" is expected as k1 and "c" as k3. "d" belongs
    // to 2024 and is left out of the query for 2025, which therefore returns three of the four.
    ASSERT_EQ(status(services->PostActivities({activity(101, 2025, "a"), activity(101, 2025, "b"),
                                               activity(102, 2025, "c"), activity(101, 2024, "d")})),
              200);
    auto stored = read(services->GetPowerlineActivities(5, 2025));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].key.value_or(""), "k1");
    EXPECT_EQ(stored[2].key.value_or(""), "k3");
    // A record with its key replaces the stored one.
    Tarsel::Activity changed = stored[1];
    changed.shortName = "b2";
    ASSERT_EQ(status(services->PostActivities({changed})), 200);
    stored = read(services->GetPowerlineActivities(5, 2025));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].shortName, "b2");
    // The same span's and year's records.
    std::string related;
    // Asked for k1, which is span 101 in 2025, the answer holds that record itself and "b2", but
    // neither "c" of span 102 nor "d" of 2024.
    for (const auto& a : read(services->GetRelatedActivities("k1")))
        related += a.shortName + " ";
    EXPECT_EQ(related, "a b2 ");
    ASSERT_EQ(status(services->DeleteActivities({stored[0]})), 200);
    ASSERT_EQ(status(services->DeleteActivity(stored[2])), 200);
    stored = read(services->GetPowerlineActivities(5, 2025));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].shortName, "b2");
}

// ---- the overview

TEST_P(PostPlanningPostgres, TheOverviewOrdersTheCentresActivitiesAsPythonDoes) {
    // 200 activities of four spans, three types, six states and thirty dates, some of
    // another centre or year; the expected keys from Python's stable sort and dict order.
    ZrTesting::TempFolder folder;
    const fs::path expected = folder.Path() / "expected.txt";
    const auto made = ZrTesting::RunPython(R"(
import json, random, sys
random.seed(172)
dates = ["2025-%02d-%02dT%02d:00:00Z" % (random.randint(1, 12), random.randint(1, 28), random.randint(0, 23))
         for _ in range(30)]
items = []
for i in range(200):
    items.append({"key": "k%d" % (i + 1), "year": 2025 if i % 11 else 2024, "powerlineId": 5,
                  "spanId": random.choice([101, 102, 103, 104]), "type": random.choice([1, 1, 2, 3]),
                  "internalStatus": random.randint(0, 5), "ledra": "A&B #1" if i % 13 else "A",
                  "detectionDate": random.choice(dates)})
json.dump(items, open(sys.argv[1], "w"))
chosen = [a for a in items if a["ledra"] == "A&B #1" and a["year"] == 2025]
ordered = sorted(chosen, key=lambda a: a["detectionDate"], reverse=True)
lists = {}
for a in ordered:
    if a["type"] == 1 and a["internalStatus"] != 5:
        lists.setdefault(a["spanId"], []).append(a["key"])
for a in ordered:
    if a["type"] != 1 and a["spanId"] in lists:
        lists[a["spanId"]].append(a["key"])
open(sys.argv[2], "w").write(" ".join(k for keys in lists.values() for k in keys))
)",
                                           {(Server->Root() / "activities.json").string(), expected.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<Tarsel::Activity> shown;
    int opened = 0;
    std::string centre;
    // Stands in for the window and keeps what it would have shown. It captures locals by
    // reference, which is why TearDown empties the hook.
    Arb::Components::impl::SetActivitiesDialog([&](const UI::Control&, std::int32_t year, const std::string& name,
                                                   const ZR::Spatial::Shape::ShapeLayer& lines,
                                                   const std::vector<Tarsel::Activity>& activities) {
        ++opened;
        EXPECT_EQ(year, 2025);
        EXPECT_EQ(lines.GetInterface().GetRaw(), network.Lines.GetRaw());
        centre = name;
        shown = activities;
    });
    // Each special character matters in a URL: a bare ampersand would end the value and a bare
    // hash would cut off the rest of the query.
    MakeComponent("A&B #1");
    // Cleared after the component is made, so the single request expected below is the overview's
    // own. No power line is picked first: the overview needs just centre and year.
    Server->ClearRequests();
    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::Activities);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(centre, "A&B #1");
    std::string keys;
    for (const auto& activity : shown)
        keys += (keys.empty() ? "" : " ") + activity.key.value_or("?");
    std::ifstream in(expected);
    std::string python((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this check a file that was not written would read as empty text and would equal an
    // empty overview.
    EXPECT_FALSE(python.empty());
    EXPECT_EQ(keys, python);
    // The centre's name is one percent-encoded value of the query.
    const auto requests = Server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].Path,
                ::testing::StartsWith("/api/planning/activities/query?ledra=A%26B%20%231&year=2025&snapshot="));
}

// Small cases for the ordering function alone, called directly without a request, so that a
// failure names the rule and not just a difference among many keys.
TEST_P(PostPlanningPostgres, OverviewOrderByTable) {
    const auto activity = [](const char* key, int span, int type, int status, const char* date) {
        Tarsel::Activity a;
        a.key = key;
        a.spanId = span;
        a.type = static_cast<Tarsel::ActivityType>(type);
        a.internalStatus = static_cast<Tarsel::ActivityInternalStatus>(status);
        a.detectionDate = Data::DateTime::FromIso8601(date);
        return a;
    };
    struct Case {
        std::vector<Tarsel::Activity> In;
        std::string Out;
    };
    const Case cases[] = {
        // A NotAtRisk span-state finding lists nothing; its span's others go with it.
        {{activity("a", 1, 1, 5, "2025-01-01T00:00:00Z"), activity("b", 1, 3, 0, "2025-02-01T00:00:00Z")}, ""},
        // Another qualifying span-state finding of the span brings the others back.
        {{activity("a", 1, 1, 5, "2025-01-01T00:00:00Z"), activity("b", 1, 3, 0, "2025-02-01T00:00:00Z"),
          activity("c", 1, 1, 1, "2024-01-01T00:00:00Z")},
         "c b"},
        // Newest first, equal dates in the server's order, spans by their first list.
        {{activity("a", 2, 1, 0, "2025-01-01T00:00:00Z"), activity("b", 1, 1, 0, "2025-03-01T00:00:00Z"),
          activity("c", 2, 2, 0, "2025-03-01T00:00:00Z"), activity("d", 2, 1, 0, "2025-03-01T00:00:00Z")},
         "b d a c"},
    };
    // The last case traced: newest first with ties kept gives b, c, d, a. The type 1 findings open
    // the lists, span 1 with b and span 2 with d and a; then c of type 2 is added to the end of
    // span 2's list. Read list by list, that is "b d a c".
    for (const Case& c : cases) {
        std::string keys;
        for (const auto& a : Arb::Components::impl::OrderActivitiesForOverview(c.In))
            keys += (keys.empty() ? "" : " ") + *a.key;
        EXPECT_EQ(keys, c.Out);
    }
}

// ---- styles

TEST_P(PostPlanningPostgres, ActivityStylesFollowNameAndUse) {
    MessageBoxes boxes;
    MakeComponent();
    const auto& layer = component->GetSpanClearanceLayer();
    ASSERT_FALSE(layer.IsEmpty());
    EXPECT_EQ(layer->GetGeometryType(), 4099);
    // Reads the style in force. When the shape has none of its own this is the layer's, which is
    // how the grey 0.5 further down can be seen through the same call.
    const auto colour = [](ShapeObject* shape) {
        return ZR::Spatial::Shape::StyleRecordOf(Core::Ptr<ZR::Interfaces::IShapeStyle>(shape->GetStyle()))
            .Symbols[3]
            .Color;
    };
    ShapeObject* shape = Draw(401100, 105010, "Prirezovanje");
    ASSERT_NE(shape, nullptr);
    EXPECT_FLOAT_EQ(colour(shape).r, 0.9f);
    EXPECT_FLOAT_EQ(colour(shape).g, 0.8f);
    EXPECT_FLOAT_EQ(colour(shape).b, 0.0f);
    // "Use" false: black without text.
    shape->SetAttributeValue(layer->GetHeaderObject("Use"), Data::Variant(false), true);
    // Compared by pointer: the shape must hold the component's own "Unused" style object, not one
    // that merely looks like it.
    EXPECT_EQ(shape->GetStyle(), component->GetActivityStyle("Unused").GetRaw());
    EXPECT_FLOAT_EQ(colour(shape).r, 0.0f);
    EXPECT_FALSE(ZR::Spatial::Shape::StyleRecordOf(component->GetActivityStyle("Unused"))
                     .Symbols[ZR::Structures::_STYLE::Text]
                     .Show);
    // A name without a style while used: the layer's grey.
    shape->SetAttributeValue(layer->GetHeaderObject("Use"), Data::Variant(true), true);
    shape->SetAttributeValue(layer->GetHeaderObject("Name"), Data::Variant::FromString("Mletje lesne mase"), true);
    EXPECT_FALSE(shape->HasOwnStyle());
    EXPECT_FLOAT_EQ(colour(shape).r, 0.5f);
    // Back to used: "Unused" stays until the name is written again.
    shape->SetAttributeValue(layer->GetHeaderObject("Use"), Data::Variant(false), true);
    shape->SetAttributeValue(layer->GetHeaderObject("Use"), Data::Variant(true), true);
    EXPECT_EQ(shape->GetStyle(), component->GetActivityStyle("Unused").GetRaw());
    shape->SetAttributeValue(layer->GetHeaderObject("Name"), Data::Variant::FromString("Odstranjevanje"), true);
    EXPECT_FLOAT_EQ(colour(shape).r, 0.77f);

    // A new shape that is not used keeps the layer's style when its name is written.
    ShapeObject* fresh = layer->AddShapeObjectFromWkt(Square(401200, 105010, 20));
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->HasOwnStyle());
    // "Use" was never written on this shape, so it does not count as used and its name picks no
    // style.
    component->ApplyActivityStyle(fresh, "name", Data::Variant::FromString("Odstranjevanje"));
    EXPECT_FALSE(fresh->HasOwnStyle());

    // A stored row that is not used is read in the layer's style.
    InsertRow(1, "unused", 5, 101, 2025, "Center A", 401200, false);
    // The polygon drawn above is still an unsaved edit, so the change of line asks. No drops it,
    // and PickSpan then has nothing to ask about: one question in all, and the layer holds just
    // the stored row.
    boxes.Answers = {IDNO};
    PickPowerline("DV Kleče");
    EXPECT_EQ(boxes.Asked.size(), 1u);
    PickSpan("K-1");
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_FALSE(layer->GetShapeObjectAt(std::uint64_t{0})->HasOwnStyle());
}

// ---- unsaved edits

TEST_P(PostPlanningPostgres, TheQuestionGuardsEveryChangeOfLineYearAndSpan) {
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    PickSpan("K-1");
    const auto& layer = component->GetSpanClearanceLayer();
    // Nothing modified: nothing asked.
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2024");
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2025");
    EXPECT_TRUE(boxes.Asked.empty());

    // Cancel keeps power line and year, and puts the list row and the drop-down back.
    ASSERT_NE(Draw(401100, 105010), nullptr);
    // One answer for the change of line and one for the change of year; each attempt asks anew, as
    // Cancel leaves the edit in place.
    boxes.Answers = {IDCANCEL, IDCANCEL};
    const HWND lines = component->PowerlineList->GetHandle();
    // The list has already moved its selection when the question comes, so the component must move
    // it back. The row is remembered here to check that.
    const int kleče = SelectedRow(lines);
    PickPowerline("DV Vzhod");
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0],
              std::make_pair(std::string("Ali želite shranit spremembe?\nDA - Shrani\nNE - Zavrzi\nPrekliči - "
                                         "Prekliči spremembo"),
                             std::string("Shranjevanje")));
    EXPECT_EQ(PlanningTests::NameOf(*component->SelectedPowerline), "DV Kleče");
    EXPECT_EQ(SelectedRow(lines), kleče);
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2023");
    EXPECT_EQ(component->Year, 2025);
    EXPECT_EQ(PlanningTests::WindowText(component->YearCombo->GetHandle()), "2025");
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);

    // Yes saves (one row more) and empties the layer.
    boxes.Answers = {IDYES};
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2024");
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."SpanClearances";)"), "1\n");
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(component->Year, 2024);
    // A save hands on one batch of commands, whatever the number of polygons.
    ASSERT_EQ(Submitted.size(), 1u);

    // No drops the edits.
    ASSERT_NE(Draw(401150, 105010), nullptr);
    boxes.Answers = {IDNO};
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2025");
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."SpanClearances";)"), "1\n");
    // The total for the test: two times Cancel, one Yes, one No. Anything more would mean that a
    // change asked twice or asked with nothing modified.
    EXPECT_EQ(boxes.Asked.size(), 4u);
}

TEST_P(PostPlanningPostgres, AFailedSaveKeepsTheEdits) {
    // The trigger makes the server refuse each write to the table, and its text has to reach the
    // user in the message box.
    Psql(
        R"(CREATE FUNCTION dbo.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no writes today'; END $$;
CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON dbo."SpanClearances" FOR EACH ROW EXECUTE FUNCTION dbo.refuse();)");
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    PickSpan("K-1");
    ShapeObject* drawn = Draw(401100, 105010);
    ASSERT_NE(drawn, nullptr);
    // Only the question gets an answer here; the second box is the error report.
    boxes.Answers = {IDYES};
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2024");
    ASSERT_EQ(boxes.Asked.size(), 2u);
    EXPECT_THAT(boxes.Asked[1].first, ::testing::HasSubstr("no writes today"));
    // After the refusal all is as before the change was tried: polygon, its modified mark and
    // year. Nothing is submitted, since nothing was stored.
    EXPECT_EQ(component->GetSpanClearanceLayer()->GetShapeObjectCount(), 1);
    EXPECT_TRUE(drawn->IsModified());
    EXPECT_EQ(component->Year, 2025);
    EXPECT_TRUE(Submitted.empty());
}

// The insert of the drawn polygon succeeds, the update of the changed one is refused: the
// drawn polygon stays shown as its stored row, the changed one keeps its edit, not saved.
TEST_P(PostPlanningPostgres, AnInsertBeforeARefusedUpdateStaysShownAsStored) {
    InsertRow(1, "own", 5, 101, 2025, "Center A", 401100);
    // Fires for UPDATE only, so the insert of the same save goes through. This gives a save that
    // fails halfway.
    Psql(
        R"(CREATE FUNCTION dbo.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no updates today'; END $$;
CREATE TRIGGER refuse BEFORE UPDATE ON dbo."SpanClearances" FOR EACH ROW EXECUTE FUNCTION dbo.refuse();)");
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    PickSpan("K-1");
    const auto& layer = component->GetSpanClearanceLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    ShapeObject* own = layer->GetShapeObjectAt(std::uint64_t{0});
    double movedX = 0.0;
    {
        // The coordinates are changed directly, so AfterPointsMoved has to report the move; the
        // shape is then expected to be modified. Point 2 is neither the first nor the closing
        // point of the ring, so the ring stays closed.
        Core::ObjectLock hold(layer.GetRaw());
        own->Parts[0].Points[2].x += 5.0;
        movedX = own->Parts[0].Points[2].x;
        own->AfterPointsMoved(0, 2);
    }
    ASSERT_TRUE(own->IsModified());
    ASSERT_NE(Draw(401130, 105010), nullptr);

    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::DatabaseInsert);
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_THAT(boxes.Asked[0].first, ::testing::HasSubstr("no updates today"));
    EXPECT_TRUE(Submitted.empty());
    // The insert stays in the table although the save as a whole failed: row 2 has a uuid of its
    // own. The next save must therefore not insert it once more, which the checks on the layer
    // below rule out.
    EXPECT_EQ(Psql(R"(SELECT "Id", "Uuid" = 'own' FROM dbo."SpanClearances" ORDER BY "Id";)"), "1|t\n2|f\n");
    ASSERT_EQ(layer->GetShapeObjectCount(), 2) << "the inserted polygon is shown";
    std::size_t stored = 0;
    // The order in the layer is not relied on; the changed polygon is recognised by its pointer,
    // so it must be the same object as before and not one read again. The other must be unmodified
    // and carry the id and uuid of the stored row.
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape == own) {
            EXPECT_TRUE(own->IsModified());
            EXPECT_EQ(own->Parts[0].Points[2].x, movedX);
            continue;
        }
        ++stored;
        EXPECT_FALSE(shape->IsModified());
        EXPECT_EQ(Text(*shape, "Id"), "2");
        // psql ends its output with a newline, so the attribute gets one as well.
        EXPECT_EQ(Text(*shape, "Uuid") + "\n", Psql(R"(SELECT "Uuid" FROM dbo."SpanClearances" WHERE "Id" = 2;)"));
    }
    EXPECT_EQ(stored, 1u);
}

// ---- the span-clearance cycle

TEST_P(PostPlanningPostgres, ADownloadReadsTheFirstSelectedSpansRowsByExactValues) {
    // Taken first, so that only what the server logs from here on is searched.
    const std::uint64_t logStart = ZrTesting::PostgresDatabase::ServerLogSize();
    MakeComponent("A'B%_");
    // Each of the other four rows differs from "own" in exactly one key: centre, year, span or
    // line. If the query left out one condition, that row would appear and the count of 1 would
    // fail.
    InsertRow(1, "own", 5, 101, 2025, "A'B%_", 401100);
    InsertRow(2, "like", 5, 101, 2025, "A'Bxyz", 401130); // what LIKE 'A''B%_' would match
    InsertRow(3, "year", 5, 101, 2024, "A'B%_", 401160);
    InsertRow(4, "span", 5, 102, 2025, "A'B%_", 401400);
    InsertRow(5, "line", 11, 101, 2025, "A'B%_", 401190);
    PickPowerline("DV Kleče");
    const auto& layer = component->GetSpanClearanceLayer();
    // No span selected: command 82 reads nothing.
    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::DatabaseDownload);
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);

    PickSpan("K-1");
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(Text(*layer->GetShapeObjectAt(std::uint64_t{0}), "Uuid"), "own");

    // Two selected spans: the first one's rows.
    ShapeObject* second = component->SelectedPowerlineSpans->GetShapeObjectAt(std::uint64_t{1});
    component->SelectedPowerlineSpans->SelectShapeObject(second, false);
    // Empties the layer first, so that the one row found afterwards comes from this download and
    // not from the earlier PickSpan.
    component->DropSpanClearances();
    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::DatabaseDownload);
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(Text(*layer->GetShapeObjectAt(std::uint64_t{0}), "Uuid"), "own");

    // The server compared "Ledra" with "=" and a bound value: this run's lines of this database,
    // as the shared server's log holds every database's.
    const std::string ours = "db=" + Database->Name() + "/";
    std::vector<std::string> lines;
    std::istringstream log(ZrTesting::PostgresDatabase::ServerLog(logStart));
    // Keeps this database's lines that name both table and column. The rows put in by InsertRow do
    // not get in: their INSERT names no column, so the quoted centre in its text cannot upset the
    // check for A''B below.
    for (std::string line; std::getline(log, line);)
        if (line.rfind(ours, 0) == 0 && line.find("SpanClearances") != std::string::npos &&
            line.find("Ledra") != std::string::npos)
            lines.push_back(line);
    ASSERT_FALSE(lines.empty()) << "no statement on the table was logged";
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("LIKE"), std::string::npos) << line;
        EXPECT_EQ(line.find("A''B"), std::string::npos) << line;
    }
    // The last such statement has a numbered placeholder where the value would stand. The value
    // itself is then looked for in the whole log, because the server writes bound parameters on a
    // separate line, which the filter above leaves out.
    EXPECT_THAT(lines.back(), ::testing::ContainsRegex("\"Ledra\" ?= ?\\$[0-9]+"));
    EXPECT_NE(ZrTesting::PostgresDatabase::ServerLog(logStart).find("= 'A''B%_'"), std::string::npos);
}

TEST_P(PostPlanningPostgres, ASavedPolygonComesBackWithItsSpan) {
    MessageBoxes boxes;
    MakeComponent();
    PickPowerline("DV Kleče");
    PickSpan("K-2");
    ShapeObject* drawn = Draw(401500, 105010, "Odstranjevanje");
    ASSERT_NE(drawn, nullptr);
    // The new polygon took its span's keys.
    EXPECT_EQ(Text(*drawn, "SpanId"), "102");
    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::DatabaseInsert);
    EXPECT_TRUE(boxes.Asked.empty());
    EXPECT_EQ(Psql(R"(SELECT "PowerlineId", "SpanId", "Year", "Ledra", "Name" FROM dbo."SpanClearances";)"),
              "5|102|2025|Center A|Odstranjevanje\n");
    ASSERT_EQ(Submitted.size(), 1u);
    // Another span and back: the row is read again.
    PickSpan("K-1");
    // K-1 has no stored rows, so the polygon of K-2 must be gone from the layer, not merely
    // hidden.
    EXPECT_EQ(component->GetSpanClearanceLayer()->GetShapeObjectCount(), 0);
    PickSpan("K-2");
    ASSERT_EQ(component->GetSpanClearanceLayer()->GetShapeObjectCount(), 1);
    // A row just read must not count as an edit, or the next change of span, line or year would
    // raise the question for nothing.
    EXPECT_FALSE(component->GetSpanClearanceLayer()->GetShapeObjectAt(std::uint64_t{0})->IsModified());

    // Delete asks, then removes the row.
    component->GetSpanClearanceLayer()->SelectShapeObject(std::uint64_t{0});
    boxes.Answers = {IDOK};
    host->Ribbon->Execute(Arb::Components::impl::PostPlanningCommands::Delete);
    EXPECT_EQ(boxes.Asked.back(),
              std::make_pair(std::string("Želite izbrisati izbrane elemente?"), std::string("Pozor!")));
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."SpanClearances";)"), "0\n");
    EXPECT_EQ(component->GetSpanClearanceLayer()->GetShapeObjectCount(), 0);
    // The insert and the delete have each submitted one batch.
    EXPECT_EQ(Submitted.size(), 2u);
}

TEST_P(PostPlanningPostgres, WithoutTheDatabaseLineYearAndSpanStillWork) {
    // Taken away before the component is made, so it starts without a database and has no
    // clearance layer at all.
    host->Instance->Inner->Database = nullptr;
    WriteActivities(R"([{"year":2025,"powerlineId":5,"spanId":101,"type":1,"syncStatus":1}])");
    MessageBoxes boxes;
    MakeComponent();
    EXPECT_TRUE(component->GetSpanClearanceLayer().IsEmpty());
    PickPowerline("DV Kleče");
    PickSpan("K-1");
    PlanningTests::PickCombo(component->YearCombo->GetHandle(), "2024");
    EXPECT_EQ(component->Year, 2024);
    EXPECT_EQ(component->SelectedPowerlineSpans->GetSelectedShapeObjectCount(), 1u);
    // 82 is the download. Without the layer all four commands have to do nothing: no box and no
    // submitted batch.
    for (const int command : {62, 81, 82, 83})
        host->Ribbon->Execute(command);
    EXPECT_TRUE(boxes.Asked.empty());
    EXPECT_TRUE(Submitted.empty());
}

TEST_P(PostPlanningPostgres, WithoutTheLayersDescriptionTheWorkModeRunsWithoutTheLayer) {
    // Replaces the whole configuration from SetUp, so password and tokens are given again and only
    // the layer's description is answered with 404. Unlike in the test above, the database is
    // there; the layer still cannot be made.
    Server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                      R"(", "tokens": ["t"], "answers": {"GET /api/datasources/Clearances": {"status": 404}}})");
    ZrTesting::LogCapture log;
    MessageBoxes boxes;
    MakeComponent();
    EXPECT_TRUE(component->GetSpanClearanceLayer().IsEmpty());
    // The failure is logged once, as an error, and is not put to the user: the list of boxes stays
    // empty to the end.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Span clearances are not available: ").size(), 1u);
    PickPowerline("DV Kleče");
    PickSpan("K-1");
    for (const int command : {62, 81, 82, 83})
        host->Ribbon->Execute(command);
    EXPECT_TRUE(boxes.Asked.empty());
}

// ---- the work mode as its user works it

INSTANTIATE_TEST_SUITE_P(, PostPlanningPostgres, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

// Takes over data, table and helpers of the fixture above, but the input comes through the X
// server and the pictures from a real window. Tests written for the base fixture are not run again
// here.
class PostPlanningXvfb : public ComponentTests::HostOnXServer<PostPlanningPostgres> {
protected:
    // The key event reaches the program some time after it is sent, so this waits until the
    // program itself sees Control down or up. A click sent earlier could arrive without the
    // modifier. The wait looks at Control, so only a Control key may be passed.
    void Hold(unsigned keysym, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
        XFlush(m_display);
        ASSERT_TRUE(ComponentTests::RunUntil([down] { return (GetKeyState(VK_CONTROL) < 0) == down; }));
    }
    // A click on the middle of a list row.
    void ClickRow(HWND list, int row) {
        // The message reads the wanted kind of rectangle from "left" and then overwrites it with
        // the result. For a row that does not exist it returns 0 and the assertion stops the
        // click.
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        ASSERT_NE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)), 0);
        Click(list, rect.left + 20, (rect.top + rect.bottom) / 2);
    }
    // Gives canvas pixels for the view as it is now, so a result is good only until the next zoom
    // or pan.
    Geometry::Point2<int> PixelOf(Geometry::Point2<double> world) {
        const auto pixel =
            component->GetCamera()->GroundToScreen(component->GetGeoreferencer()->FromWorld({world.x, world.y, 0}));
        return {pixel.x, pixel.y};
    }
    ::testing::AssertionResult MoveTo(Geometry::Point2<int> pixel) {
        // Waits until the canvas reports the pointer at the pixel, so a button pressed next hits
        // that place and not the one before. A pixel outside the canvas never gets there and ends
        // as a failure with its coordinates.
        POINT at{pixel.x, pixel.y};
        ClientToScreen(component->GetCanvasControl()->GetHandle(), &at);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
        XFlush(m_display);
        const auto& mouse = component->GetCanvasControl()->GetMouse();
        if (ComponentTests::RunUntil(
                [&] { return static_cast<int>(mouse.X) == pixel.x && static_cast<int>(mouse.Y) == pixel.y; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pointer did not reach " << pixel.x << "," << pixel.y;
    }
    void ShowFrames() { HostOnXServer::ShowFrames(component); }
};

TEST_P(PostPlanningXvfb, ChooseALineAndASpanDrawStoreAndDeleteAClearance) {
    WriteActivities(R"([{"year":2024,"powerlineId":5,"spanId":102,"type":1,"syncStatus":1,
                         "activityLinks":[{"mxWoNum":"WO-5","mxActualFinishDate":"2024-05-06T07:00:00Z"}]}])");
    // Rows a and b match the line, span, year and centre chosen below; c differs by its year and
    // must not be loaded.
    InsertRow(1, "a", 5, 102, 2024, "Center A", 401500);
    InsertRow(2, "b", 5, 102, 2024, "Center A", 401560);
    InsertRow(3, "c", 5, 102, 2025, "Center A", 401620);
    MessageBoxes boxes;
    // Made by hand and not by MakeComponent: the window gets its size from the layout callback and
    // not from a fixed viewport, and a loader runs so that the layers are really drawn.
    component = host->MakeAs<TestPost>();
    component->SetTargetCrs(host->Instance->Crs);
    component->SetLayoutUpdateCallback([this] {
        component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    });
    component->SetRemoteCommandCallback([this](const std::vector<Tarsel::CommandItem>& commands) {
        Submitted.push_back(commands);
        return std::string("task");
    });
    // Both renderers are added before the loader starts.
    m_loader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
    m_loader->AddLayer(component->GetShapeRenderer());
    m_loader->AddLayer(component->GetSupportRenderer());
    m_loader->Start();
    host->Select(component);
    // The layers are given only after the host has zoomed to its default view once.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return host->DefaultZooms == 1; }));
    network = MakeNetwork("Center A");
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    component->SetRibbonExecuteEvents();
    component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);

    // The centre and the year with the keyboard, the power line with a click.
    const HWND centres = component->CenterCombo->GetHandle();
    // The click opens the drop-down and Escape closes it with the focus left in it. From then on
    // the arrow keys change the choice.
    Click(centres, 10, 10);
    Key(XK_Escape);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return GetFocus() == centres; }));
    Key(XK_Down);
    ASSERT_TRUE(ComponentTests::RunUntil(
        [&] { return component->SelectedCenter && PlanningTests::NameOf(*component->SelectedCenter) == "Center B"; }));
    Key(XK_Up);
    ASSERT_TRUE(ComponentTests::RunUntil(
        [&] { return component->SelectedCenter && PlanningTests::NameOf(*component->SelectedCenter) == "Center A"; }));
    const HWND years = component->YearCombo->GetHandle();
    Click(years, 10, 10);
    Key(XK_Escape);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return GetFocus() == years; }));
    // The years run downwards, so one step below 2025 is 2024.
    Key(XK_Down);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return component->Year == 2024; }));
    const HWND lines = component->PowerlineList->GetHandle();
    ClickRow(lines, RowOf(lines, "DV Kleče"));
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return !component->SelectedPowerline.IsEmpty(); }));
    const HWND spans = component->SpanList->GetHandle();
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return SendMessageW(spans, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    EXPECT_EQ(Group("K-2"), 1);
    EXPECT_EQ(Cell("K-2", 1), "2024-05-06");
    EXPECT_EQ(Cell("K-2", 5), "WO-5 ");

    // A span row loads its clearances of the year, as many as psql counts.
    ClickRow(spans, RowOf(spans, "K-2"));
    const auto& layer = component->GetSpanClearanceLayer();
    // The expected number is taken from the table itself, and the check for 2 afterwards makes
    // sure that the query met rows a and b and did not compare 0 with 0.
    const int stored = std::stoi(Psql(
        R"(SELECT count(*) FROM dbo."SpanClearances" WHERE "SpanId" = 102 AND "Year" = 2024 AND "Ledra" = 'Center A';)"));
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return layer->GetShapeObjectCount() == stored; }));
    EXPECT_EQ(stored, 2);
    // Fixes the view for the picture and for PixelOf. It holds the stored squares of K-2 and the
    // corners drawn below, x 401650 to 401700 and y 105020 to 105070.
    component->ZoomToExtent({{401300.0, 104900.0}, {401800.0, 105150.0}});
    ShowFrames();
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/post_planning.png");

    // Ctrl-clicks draw a polygon; W again ends it; Ctrl+S stores it. The keys go to the map.
    const HWND canvas = component->GetCanvasControl()->GetHandle();
    SetFocus(canvas);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return GetFocus() == canvas; }));
    Key(XK_w);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return component->GetShapeDrawing()->GetDrawingMode() == 1; }));
    Hold(XK_Control_L, true);
    // Four corners of a square of 50 by 50; the first one is not clicked again, as W ends the
    // polygon. After each click the queued messages are run, so the corner is taken before the
    // pointer moves on.
    for (const auto& corner : {Geometry::Point2<double>{401650, 105020}, Geometry::Point2<double>{401700, 105020},
                               Geometry::Point2<double>{401700, 105070}, Geometry::Point2<double>{401650, 105070}}) {
        ASSERT_TRUE(MoveTo(PixelOf(corner)));
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        ZrTesting::ClickPassedOn(m_display);
        ComponentTests::RunQueued(3);
    }
    // Control is let go first, so that W arrives as a plain key.
    Hold(XK_Control_L, false);
    Key(XK_w);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return component->GetShapeDrawing()->GetDrawingMode() == 0; }));
    // Two loaded and one drawn: the four clicks made one polygon.
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    Hold(XK_Control_L, true);
    Key(XK_s);
    Hold(XK_Control_L, false);
    ASSERT_TRUE(ComponentTests::RunUntil([&] {
        return Psql(R"(SELECT count(*) FROM dbo."SpanClearances" WHERE "SpanId" = 102 AND "Year" = 2024;)") == "3\n";
    }));
    // Id 4 follows the three rows put in at the start, the one of 2025 included. The row carries
    // line and centre of the choice made above.
    EXPECT_EQ(Psql(R"(SELECT "PowerlineId", "Ledra" FROM dbo."SpanClearances" WHERE "Id" = 4;)"), "5|Center A\n");
    EXPECT_EQ(Submitted.size(), 1u);

    // Delete and OK remove it.
    ShapeObject* drawn = nullptr;
    // Looked up by its stored id, since saving may put a new object in the place of the drawn one,
    // as the test with the refused update shows.
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        if (Text(*layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)), "Id") == "4")
            drawn = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
    ASSERT_NE(drawn, nullptr);
    // Leaves just this polygon selected, so that Delete cannot take a or b along.
    layer->DeselectAllShapeObjects();
    layer->SelectShapeObject(drawn, false);
    // The pointer is put over the map at y 105100, inside the view but above the drawn polygon,
    // which ends at 105070.
    ASSERT_TRUE(MoveTo(PixelOf({401500, 105100})));
    // Set before the key is sent, because the box asks while the key is being handled.
    boxes.Answers = {IDOK};
    Key(XK_Delete);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return layer->GetShapeObjectCount() == 2; }));
    EXPECT_EQ(boxes.Asked.back().second, "Pozor!");
    // The names and not only the count: it must be the drawn row that went, with a and b still
    // there.
    EXPECT_EQ(Psql(R"(SELECT string_agg("Uuid", ',' ORDER BY "Id") FROM dbo."SpanClearances" WHERE "Year" = 2024;)"),
              "a,b\n");
}

// The whole run by mouse and keyboard is made over libpq and again over ODBC.
INSTANTIATE_TEST_SUITE_P(, PostPlanningXvfb, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

} // namespace
