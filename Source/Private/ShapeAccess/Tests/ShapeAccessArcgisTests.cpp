/*
 * Loads features of a test ArcGIS service into a display layer and compares the requests the
 * server logged with the shapes, updates and errors that arrive. Setting a box or an attribute
 * filter starts a load in the background; the tests then pump messages until a callback has
 * changed a counter. Creating a source sends a query of its own, so the log is cleared after that
 * wherever requests are counted. A load is skipped when box, filter and limit are those of the
 * last one, unless that one failed or was cancelled.
 */
#include "ArcGisTestSupport.h"
#include "ShapeAccessTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessArcgisImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ArcGisTests;
using ZR::Spatial::Shape::Services::Box2;
using ZR::Spatial::Shape::Services::CreateShapeAccessFromArcGis;
using ZR::Spatial::Shape::Services::ShapeAccess;
using ZR::Spatial::Shape::Services::ShapeAccessArcgisImpl;

namespace {

// The two boxes share the edge at x = 500100 and differ only in x, so the logged geometry tells
// which of them was asked for.
const Box2 First{{500000, 100000}, {500100, 100100}};
const Box2 Second{{500100, 100000}, {500200, 100100}};

// Gives the tests the page, the current box and the box conversion, which they read from the
// implementation. Layers go through the qualified ArcGisTests::ImplOf instead.
ShapeAccessArcgisImpl* ImplOf(const ShapeAccess& access) {
    return dynamic_cast<ShapeAccessArcgisImpl*>(access.GetInterface().GetRaw());
}

// Query requests after the construction, decoded.
std::vector<std::string> QueriesOf(const std::vector<std::string>& log) {
    // Count requests are also queries; leaving them out makes the size of the result the number of
    // feature requests.
    std::vector<std::string> queries;
    for (const std::string& line : log)
        if (line.find("query?") != std::string::npos && line.find("returnCountOnly") == std::string::npos)
            queries.push_back(line);
    return queries;
}

// Returns false if the condition has not come true within 60 seconds, so callers assert on it.
bool Pump(const std::function<bool()>& condition) { return ShapeAccessTests::PumpUntil(condition, 60000); }

} // namespace

// The counters belong to the fixture, not to a source: a test with two sources sees one running
// count. The callbacks capture the fixture, so a source must not outlive the test.
class ArcGisSource : public ArcGisT {
protected:
    // The callbacks are attached once the source exists.
    ShapeAccess Source(const std::string& layer, Box2 box = First, ZR::Spatial::Shape::Services::Crs crs = {}) {
        ShapeAccess access = CreateShapeAccessFromArcGis(Container(layer), box, std::move(crs));
        access->SetLayerUpdatedCallback([this](ShapeLayer) { ++m_updates; });
        access->SetLayerErrorCallback([this](std::string error) { m_errors.push_back(std::move(error)); });
        return access;
    }
    int m_updates = 0;
    std::vector<std::string> m_errors;
};

TEST_F(ArcGisSource, ConstructionFetchesOneFeatureForTheLayout) {
    Clear();
    // Created directly, between clearing and reading the log, because here the construction's own
    // query is what is examined.
    ShapeAccess access = CreateShapeAccessFromArcGis(Container("Trees"), First);
    // Comparing the whole list also proves that there was just one request. The feature it fetches
    // gives the attribute names but is not shown, hence the count of 0.
    EXPECT_EQ(QueriesOf(Log()),
              (std::vector<std::string>{"GET /3/query?where=OBJECTID>=0&f=json&geometryType=EsriGeometryEnvelope&"
                                        "geometry=500000.000000,100000.000000,500100.000000,100100.000000&outFields=*&"
                                        "resultRecordCount=1"}));
    EXPECT_EQ(access->GetShapeCount(), 0u);
    EXPECT_EQ(access->GetAttributeNames(), (std::vector<std::string>{"OBJECTID", "NAME", "HEIGHT"}));
    EXPECT_STREQ(ArcGisTests::ImplOf(access->GetDisplayLayer()).GetIdentifierName(), "OBJECTID");
    EXPECT_FALSE(access->IsLoading());
    EXPECT_EQ(ImplOf(access)->CurrentPage().Count, 1000);
    // A layer the service cannot count fails the construction.
    ZR_EXPECT_THROW_MESSAGE(impl::ArcGISFeaturesImpl::Create(Service(), {})->GetLayer("Secured"),
                            "Key count does not exist!");
}

// Three calls give one request: the first loads, the repeated box is already shown, and the
// inverted one, with its least x of 10 above its greatest of 5, is ignored and does not replace
// the current box.
TEST_F(ArcGisSource, OneRequestPerBoxAndNoneForAnInvertedOne) {
    ShapeAccess access = Source("Trees");
    Clear();
    access->FilterGeometry(First);
    EXPECT_TRUE(access->IsLoading());
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    EXPECT_FALSE(access->IsLoading());
    const std::uint64_t shown = access->GetShapeCount();
    EXPECT_GT(shown, 0u);
    access->FilterGeometry(First);
    const Box2 inverted{{10, 0}, {5, 1}};
    access->FilterGeometry(inverted);
    EXPECT_FALSE(access->IsLoading());
    EXPECT_TRUE(ImplOf(access)->GetCurrentBox() == First);
    EXPECT_EQ(QueriesOf(Log()).size(), 1u);
    EXPECT_EQ(access->GetShapeCount(), shown);
}

// The record count sent is the smaller of the limit and the page of 1000: 200 gives 200, 5000
// gives 1000 and 300 gives 300. A limit above the page does not lead to further requests either,
// as two loads make two queries.
TEST_F(ArcGisSource, PageFollowsTheShapeLimit) {
    // Boxes around the whole grid of 5,000 points.
    const Box2 wide{{499000, 99000}, {502000, 102000}};
    const Box2 wider{{498000, 98000}, {502000, 102000}};
    ShapeAccess access = Source("Grid");
    access->SetShapeLimit(200);
    Clear();
    access->FilterGeometry(wide);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    access->SetShapeLimit(5000);
    access->FilterGeometry(wider);
    ASSERT_TRUE(Pump([&] { return m_updates == 2; }));
    const std::vector<std::string> queries = QueriesOf(Log());
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_TRUE(queries[0].ends_with("&outFields=*&resultRecordCount=200")) << queries[0];
    EXPECT_TRUE(queries[1].ends_with("&outFields=*&resultRecordCount=1000")) << queries[1];
    // Only the limit changed: the same box is asked again.
    access->SetShapeLimit(300);
    access->FilterGeometry(wider);
    ASSERT_TRUE(Pump([&] { return m_updates == 3; }));
    EXPECT_TRUE(QueriesOf(Log()).back().ends_with("&resultRecordCount=300"));
}

// While the request for the first box runs, each new box replaces the one waiting, so of four
// boxes only the first and the last are sent. The update is reported once, after the follow-up.
TEST_F(ArcGisSource, BoxesDuringARequestGiveOneFollowUp) {
    ShapeAccess access = Source("Trees");
    Clear();
    access->FilterGeometry(First);
    access->FilterGeometry(Second);
    access->FilterGeometry({{500200, 100000}, {500300, 100100}});
    const Box2 last{{500300, 100000}, {500400, 100100}};
    access->FilterGeometry(last);
    // The current box is the one asked for last, even while the request for the first is still
    // running.
    EXPECT_TRUE(ImplOf(access)->GetCurrentBox() == last);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    EXPECT_FALSE(access->IsLoading());
    const std::vector<std::string> queries = QueriesOf(Log());
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_NE(queries[0].find("geometry=500000.000000,100000.000000,500100.000000"), std::string::npos);
    EXPECT_NE(queries[1].find("geometry=500300.000000,100000.000000,500400.000000"), std::string::npos);
    // Both requests' features reach the display layer, each once.
    std::set<std::string> keys;
    for (const auto& [key, shape] :
         access->GetShapesByAttribute(access->GetDisplayLayer(), std::string(), std::string()))
        keys.insert(key);
    // The set drops repeated keys, so equal sizes mean that no feature was added twice.
    EXPECT_EQ(keys.size(), access->GetShapeCount());
    // The condition never holds, so this just pumps for 200 ms to let a surplus update show
    // itself.
    EXPECT_TRUE(ShapeAccessTests::PumpUntil([] { return false; }, 200) == false);
    EXPECT_EQ(m_updates, 1);
}

TEST_F(ArcGisSource, ANewFilterOnTheSameBoxIsSent) {
    ShapeAccess access = Source("Trees");
    access->FilterGeometry(First);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    Clear();
    // Setting the filter starts the load by itself, and the unchanged box does not suppress it.
    access->SetAttributeFilter("NAME", "Oak");
    ASSERT_TRUE(Pump([&] { return m_updates == 2; }));
    const std::vector<std::string> queries = QueriesOf(Log());
    ASSERT_EQ(queries.size(), 1u);
    // The value is matched as a prefix, so Oak becomes 'Oak%', and the condition is joined to the
    // base one with AND.
    EXPECT_NE(queries[0].find("AND CAST(NAME AS CHAR(25)) LIKE 'Oak%'"), std::string::npos) << queries[0];
}

TEST_F(ArcGisSource, AFailureClearsTheKeyAndRunsThePendingRequest) {
    ShapeAccess access = Source("Trees");
    access->SetAttributeFilter("NOPE", "x"); // not a field: the download fails before sending
    // One failed load reports two errors, the first for the filter column and the second for the
    // attribute missing in the layer.
    ASSERT_TRUE(Pump([&] { return m_errors.size() == 2; }));
    EXPECT_EQ(m_errors,
              (std::vector<std::string>{"The filter column NOPE is not a field of the layer",
                                        "Layer Trees does not contain any attribute or alias with name NOPE"}));
    EXPECT_FALSE(access->IsLoading());
    // The same box and filter may be asked again.
    access->FilterGeometry(First);
    EXPECT_TRUE(access->IsLoading());
    // A new filter while it runs is recorded, and runs after the failure.
    access->SetAttributeFilter("NAME", "Birch");
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    // Two errors from the first failure and one from the second make three: the message about the
    // attribute is missing this time because the filter is already NAME.
    EXPECT_EQ(m_errors.size(), 3u); // the second failure merges under the new filter
    EXPECT_GT(access->GetShapeCount(), 0u);
    const std::uint64_t count = access->GetShapeCount();
    // rfind with position 0 looks only at the start of the text, so 0 means that the name begins
    // with Birch.
    for (std::uint64_t i = 0; i < count; ++i)
        EXPECT_EQ(access->GetAttributeText(static_cast<int>(i), "NAME").rfind("Birch", 0), 0u);
}

// Cancelling drops both the running request and the box waiting behind it. The long pump
// afterwards gives a late result time to show up.
TEST_F(ArcGisSource, ACancelledRequestAndItsFollowUpBringNothing) {
    ShapeAccess access = Source("Trees");
    Clear();
    access->FilterGeometry(First);
    access->FilterGeometry(Second);
    access->CancelLoad();
    EXPECT_FALSE(access->IsLoading());
    EXPECT_FALSE(ShapeAccessTests::PumpUntil([] { return false; }, 1500));
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(access->GetShapeCount(), 0u);
    // The cancel ends the request where it is: its query may not have gone out.
    const std::size_t sent = QueriesOf(Log()).size();
    EXPECT_LE(sent, 1u);
    // The cancelled box may be asked again.
    access->FilterGeometry(First);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    EXPECT_GT(access->GetShapeCount(), 0u);
    EXPECT_EQ(QueriesOf(Log()).size(), sent + 1);
}

// The cancel of a load ends its transfer: the server sees the connection closed at once,
// long before it would have answered.
TEST_F(ArcGisSource, ACancelEndsTheRunningTransfer) {
    ShapeAccess access = Source("Trees");
    const std::filesystem::path slow = s_server->Root() / "slow-queries";
    const std::filesystem::path closed = s_server->Root() / "closed.log";
    // Removes the file that slows the server even when an assertion leaves the test early, so
    // later queries are not held up. The error code keeps the destructor from throwing when the
    // file is already gone.
    struct Flag {
        std::filesystem::path path;
        ~Flag() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } flag{slow};
    // A log left from before would satisfy the wait for the closed connection at once.
    std::filesystem::remove(closed);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the query goes out.
    std::ofstream(slow) << "30";
    Clear();
    access->FilterGeometry(First);
    // Waiting for the query in the log makes sure that the cancel meets a running transfer and not
    // a request still to be sent.
    ASSERT_TRUE(Pump([&] { return QueriesOf(Log()).size() == 1; }));
    const auto cancelled = std::chrono::steady_clock::now();
    access->CancelLoad();
    // The pump allows 5 seconds so that a slow close is measured; the actual demand is the one
    // second checked next.
    ASSERT_TRUE(ShapeAccessTests::PumpUntil([&] { return std::filesystem::exists(closed); }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    // Removed here already, so that the second load is answered without the delay.
    std::filesystem::remove(slow);
    // The cancelled load reports nothing; the same box loads again.
    EXPECT_FALSE(ShapeAccessTests::PumpUntil([] { return false; }, 300));
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_FALSE(access->IsLoading());
    access->FilterGeometry(First);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    EXPECT_GT(access->GetShapeCount(), 0u);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ArcGisSource, ATargetBoxCoversItsWholeImage) {
    if (access("/usr/bin/cs2cs", X_OK) != 0)
        GTEST_SKIP() << "cs2cs missing";
    // The box has longitude in x and latitude in y, while cs2cs takes EPSG:4326 with latitude
    // first, so the numbers are swapped in its input.
    const Box2 degrees{{14.4, 45.9}, {15.6, 46.1}};
    ShapeAccess access = Source("Grid", degrees, ZR::Spatial::Projection::CrsFromEpsg(4326));
    const ZR::Spatial::Shape::Services::ArcGis::FeatureBox service = ImplOf(access)->ToServiceBox(degrees);
    // The corners and the middle of the southern edge, as PROJ carries them.
    const auto projected = ZrTesting::RunCommand(
        {"/usr/bin/cs2cs", "-f", "%.3f", "EPSG:4326", "EPSG:3794"},
        ZrTesting::CommandOptions{std::string("45.9 14.4\n45.9 15.6\n46.1 14.4\n46.1 15.6\n45.9 15.0\n")});
    std::istringstream lines(projected.output);
    double x = 0, y = 0, z = 0;
    std::vector<std::pair<double, double>> points;
    // cs2cs prints a height for each point too; it is read to keep the stream in step and then
    // dropped.
    while (lines >> x >> y >> z)
        points.emplace_back(x, y);
    ASSERT_EQ(points.size(), 5u) << projected.output;
    // The service box has to enclose all five points, with a tolerance of a centimetre.
    for (const auto& [px, py] : points) {
        EXPECT_LE(service.min.x, px + 0.01);
        EXPECT_GE(service.max.x, px - 0.01);
        EXPECT_LE(service.min.y, py + 0.01);
        EXPECT_GE(service.max.y, py - 0.01);
    }
    // The southern edge bows below its corners; the box reaches down to it.
    EXPECT_LT(points[4].second, std::min(points[0].second, points[1].second));
    // Point 4 is the middle of the southern edge, at 15.0 between 14.4 and 15.6. A box made from
    // the four corners alone would end above it and lose features there.
    EXPECT_NEAR(service.min.y, points[4].second, 0.01);
    // A load in degrees reaches the grid and shows it.
    access->FilterGeometry(degrees);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    EXPECT_TRUE(m_errors.empty());
    // The grid has 5,000 points, but a load brings one page of 1000.
    EXPECT_EQ(access->GetShapeCount(), 1000u);
    // Without a target CRS the box goes unchanged.
    ShapeAccess plain = Source("Grid");
    EXPECT_TRUE(ImplOf(plain)->ToServiceBox(degrees) == degrees);
}

// Boxes include their edges: with points 5 apart, a side of 10 holds 3 and a side of 5 holds 2,
// which gives 9 and 4. Without clearing the loads add up to 13.
TEST_F(ArcGisSource, ClearOnUpdateShowsOnlyTheLastLoad) {
    const Box2 few{{500000, 100000}, {500010, 100010}};   // 3 x 3 grid points
    const Box2 other{{500100, 100100}, {500105, 100105}}; // 2 x 2
    ShapeAccess keeping = Source("Grid", few);
    keeping->FilterGeometry(few);
    ASSERT_TRUE(Pump([&] { return m_updates == 1; }));
    keeping->FilterGeometry(other);
    ASSERT_TRUE(Pump([&] { return m_updates == 2; }));
    EXPECT_EQ(keeping->GetShapeCount(), 13u);

    ShapeAccess clearing = Source("Grid", few);
    clearing->SetClearOnUpdate(true);
    clearing->FilterGeometry(few);
    // Continues from the two updates of the other source, as both report to the same counter.
    ASSERT_TRUE(Pump([&] { return m_updates == 3; }));
    EXPECT_EQ(clearing->GetShapeCount(), 9u);
    clearing->FilterGeometry(other);
    ASSERT_TRUE(Pump([&] { return m_updates == 4; }));
    // The 9 shapes of the first load are gone and only the 4 of the second are left.
    EXPECT_EQ(clearing->GetShapeCount(), 4u);
}
