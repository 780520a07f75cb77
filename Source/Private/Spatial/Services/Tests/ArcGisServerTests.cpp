/*
 * Runs the ArcGIS client against the suite's test server and compares both the layers it returns
 * and the exact requests it sends. The usual path is to open an ArcGisMapServer, pick a layer,
 * load its information and download its features, by pages or by batches of object ids. All tests
 * share s_server and its request log, so the log is emptied before each step whose requests are
 * compared. Files written to the server's root folder switch its behaviour, such as asking for a
 * token or answering with a fixed body.
 */
#include "ServicesTestSupport.h"
#include <ZrTesting/ArcGisTestServer.h>

#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerContainer.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace {

using namespace ZR::Spatial::Shape::Services::ArcGis;
using ZrTesting::ArcGisTestServer;
using ZrTesting::ArcGisToken;
using ZrTesting::DefaultEpsg;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

const std::string& ServicePath = ArcGisTestServer::ServicePath;

class ArcGisServer : public ZrTesting::ArcGisServerSuite {
protected:
    // A server with the layer of the id, its information loaded, and an empty request log.
    static ArcGisLayer LoadedLayer(const ArcGisMapServer& server, std::int64_t id) {
        // The loop may change the layers because they are the result of this call. The layer is
        // returned as a copy that shares its Properties, so the information loaded here comes
        // along.
        for (ArcGisLayer& layer : server.GetFeatureLayers())
            if (layer.Id == id) {
                server.LoadLayerInformation(layer);
                // Loading the information sends a request of its own. Clearing the log afterwards
                // lets callers compare just the requests of the download.
                s_server->ClearRequests();
                return layer;
            }
        // A wrong id stops the test here instead of letting it go on with an empty layer.
        throw std::runtime_error("no layer");
    }
};

TEST_F(ArcGisServer, InformationCatalogueAndLayer) {
    // The log may still hold the requests of an earlier step or test.
    s_server->ClearRequests();
    const ArcGisMapServer server(s_server->Service(), nullptr);
    const ServerInformation& info = server.GetInformation();
    EXPECT_EQ(info.Get("Culture"), "en-US");
    EXPECT_EQ(info.Get("Name"), "Corridor");
    EXPECT_EQ(info.Get("Guid"), "");
    EXPECT_EQ(info.Get("Type"), "Feature Service");
    EXPECT_EQ(info.Tags, (std::vector<std::string>{"vegetation", "lines"}));
    // Opening the server and reading its information takes one request. The list of layers is not
    // fetched until GetFeatureLayers is called.
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /info/iteminfo?f=json"});

    const std::vector<ArcGisLayer> layers = server.GetFeatureLayers();
    ASSERT_EQ(layers.size(), 3u); // the group layer and the table are left out
    EXPECT_EQ(layers[0].Name, "Parcels");
    EXPECT_EQ(layers[0].ParentId, 3);
    EXPECT_EQ(layers[0].Url, s_server->Service() + "/0/?f=json");
    EXPECT_TRUE(layers[0].Properties->DefaultVisibility);
    EXPECT_EQ(layers[1].Properties->MinScale, 50000.5);
    // A scale missing from the catalogue stays without a value, so it can be told apart from a
    // scale of 0.
    EXPECT_FALSE(layers[1].Properties->MaxScale.has_value());
    EXPECT_EQ(layers[2].ParentId, -1);
    EXPECT_FALSE(layers[2].Properties->DefaultVisibility);

    s_server->ClearRequests();
    // The information is loaded into a copy on purpose, to show below that the original sees it as
    // well.
    ArcGisLayer parcels = layers[0];
    server.LoadLayerInformation(parcels);
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /0/?f=json"});
    ASSERT_TRUE(layers[0].Properties->Information.has_value()); // shared with the copy
    EXPECT_EQ(layers[0].Properties->Information->IdAttributeName, "OBJECTID");
    EXPECT_EQ(layers[0].Properties->Information->MaxRecordCount, 100);

    // The metadata gives the count, geometry type, CRS and extent without building a shape layer.
    const ArcGisLayerMetadata metadata = LoadShapeLayerMetadataFromArcGisLayer(DefaultEpsg().GetRaw(), server, parcels);
    EXPECT_EQ(metadata.FeatureCount, 250);
    EXPECT_EQ(metadata.GeometryType, 3);
    ASSERT_NE(metadata.Crs, nullptr);
    EXPECT_EQ(metadata.Crs->GetSrsId(), 3794);
    EXPECT_EQ(metadata.Extent.max.x, 502000.0);
    ZR_EXPECT_THROW_MESSAGE(ReadServerInformation("[1"), "Json content is not valid!");
    // A URL path the service does not know.
    ZR_EXPECT_THROW_MESSAGE(SendGetRequest(server.GetHttpClient(), s_server->Base() + "/nothing", nullptr),
                            "ArcGisFeatures: Response not ok");
}

// Covers the paged download: the client first asks for the count, then for pages no larger than
// the layer's MaxRecordCount of 100. It also fixes what offsets and counts outside the layer do.
TEST_F(ArcGisServer, PagedDownloadAsksOnlyForWhatRemains) {
    const ArcGisMapServer server(s_server->Service(), nullptr);
    const ArcGisLayer parcels = LoadedLayer(server, 0);
    const auto epsg = DefaultEpsg();

    // The two numbers are the offset and the count; -1 asks for everything from the offset on.
    Core::Ptr<ShapeLayerImpl> all =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 0, -1, nullptr, nullptr);
    EXPECT_EQ(all->GetShapeObjectCount(), 250);
    const std::string where = "?where=OBJECTID%3E%3D0&f=json";
    // 250 objects at 100 a page make 100 + 100 + 50. The first page carries no offset, and the
    // last asks for the 50 that remain, not for a full page.
    EXPECT_EQ(Paths(), (std::vector<std::string>{
                           "GET /0/query" + where + "&returnCountOnly=true",
                           "GET /0/query" + where + "&outFields=*&resultRecordCount=100",
                           "GET /0/query" + where + "&outFields=*&resultOffset=100&resultRecordCount=100",
                           "GET /0/query" + where + "&outFields=*&resultOffset=200&resultRecordCount=50",
                       }));

    s_server->ClearRequests();
    Core::Ptr<ShapeLayerImpl> window =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 120, 90, nullptr, nullptr);
    EXPECT_EQ(window->GetShapeObjectCount(), 90);
    // Object ids start at 1 while offsets start at 0, so offset 120 begins with object 121.
    EXPECT_EQ(static_cast<ShapeObjectImpl*>(window->GetShapeObject(0))->GetAttributeValue("OBJECTID").Value.ToInt64(),
              121);
    // The 90 objects fit one page although they cross the 200 mark: pages are counted from the
    // offset, not from the start of the layer.
    EXPECT_EQ(Paths(), (std::vector<std::string>{
                           "GET /0/query" + where + "&returnCountOnly=true",
                           "GET /0/query" + where + "&outFields=*&resultOffset=120&resultRecordCount=90",
                       }));

    s_server->ClearRequests();
    Core::Ptr<ShapeLayerImpl> rest =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 230, -1, nullptr, nullptr);
    EXPECT_EQ(rest->GetShapeObjectCount(), 20); // -1: all from the offset
    // 250 - 230 = 20 objects are left, and the page asks for just these.
    EXPECT_EQ(Paths().back(), "GET /0/query" + where + "&outFields=*&resultOffset=230&resultRecordCount=20");

    s_server->ClearRequests();
    Core::Ptr<ShapeLayerImpl> empty =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 0, 0, nullptr, nullptr);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_EQ(empty->GetAttributeCount(), 7);
    // A count of 0 needs no request at all. The layer still has its seven attributes, because they
    // come from the information loaded before.
    EXPECT_TRUE(Paths().empty());

    // 200 + 100 = 300 lies beyond the 250 objects, so the window is refused and not cut short.
    ZR_EXPECT_THROW_MESSAGE(LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 200, 100, nullptr, nullptr),
                            "Pagination exceeds object count limit on the server!");
    // Adding 1 to this value would overflow. The window has to be refused whichever of the two
    // numbers is the huge one, so the check must not rely on a plain sum of both.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    ZR_EXPECT_THROW_MESSAGE(LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 1, huge, nullptr, nullptr),
                            "Pagination exceeds object count limit on the server!");
    ZR_EXPECT_THROW_MESSAGE(LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, huge, 1, nullptr, nullptr),
                            "Pagination exceeds object count limit on the server!");
    // From offset 0 a count above the total is reduced to the total, unlike a window that starts
    // later and runs past the end.
    EXPECT_EQ(
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 0, huge, nullptr, nullptr)->GetShapeObjectCount(),
        250);
    // The null check comes first, even where a count of 0 would need no projection data.
    ZR_EXPECT_THROW_MESSAGE(LoadShapeLayerFromArcGisLayer(nullptr, server, parcels, 0, 0, nullptr, nullptr),
                            "Pointer of struct ZR::Interfaces::IEpsg must not be null!");
    // A layer whose page size is missing pages by 1000 and never asks for more than remains.
    DownloadSource source = MakeDownloadSource(server, parcels);
    source.MaxRecordCount = 0;
    s_server->ClearRequests();
    // The smaller of 1000 and 250 is asked for in one request. The server sends 100 objects for
    // it, and no further page is requested. The two zeros set no window here, whereas
    // LoadShapeLayerFromArcGisLayer loads nothing for a count of 0.
    EXPECT_EQ(GetLayerPagination(true, source, Envelope{}, 0, 0)->GetShapeObjectCount(), 100);
    EXPECT_EQ(Paths().back(), "GET /0/query" + where + "&outFields=*&resultRecordCount=250");
    // The first argument tells whether the layer supports paging; false is refused before any
    // download.
    ZR_EXPECT_THROW_MESSAGE(GetLayerPagination(false, source, Envelope{}, 0, 0),
                            "Pagination is not supported by the server! Call GetLayerNoPagination!");
}

// Covers layers that are not paged: the client fetches the list of object ids and then posts them
// in batches. The last part checks that several boxes are sent as one envelope.
TEST_F(ArcGisServer, ObjectIdBatchesAndEnvelope) {
    const ArcGisMapServer server(s_server->Service(), nullptr);
    const auto epsg = DefaultEpsg();
    const ArcGisLayer lines = LoadedLayer(server, 2);
    Core::Ptr<ShapeLayerImpl> layer =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, lines, 0, -1, nullptr, nullptr);
    EXPECT_EQ(layer->GetShapeObjectCount(), 100);
    // The last shape comes from the last batch, and its height shows that z values survive the
    // download.
    EXPECT_EQ(static_cast<ShapeObjectImpl*>(layer->GetShapeObject(99))->Parts[0].Points[1].z, 400.0);
    const auto requests = s_server->Requests();
    // Three of the five requests are batches: the first two cover 80 ids and the last one the 20
    // from 81 to 100. The count is fatal because the lines below index into the list.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].Path, ServicePath + "/2/query?where=OBJECTID%3E%3D0&f=json&returnIdsOnly=true");
    std::string ids;
    // Builds the expected list with encoded commas between the ids and none before the first.
    for (int id = 81; id <= 100; ++id)
        ids += (id > 81 ? "%2C" : "") + std::to_string(id);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(requests[i].Method, "POST");
        // The batch URL has no query part. The ids travel in the body, so the length of the URL
        // does not grow with the batch.
        EXPECT_EQ(requests[i].Path, ServicePath + "/2/query");
    }
    EXPECT_EQ(requests[4].Body, "f=json&objectIds=" + ids + "&outFields=*");

    // 64-bit object ids, no page size given: one batch of all.
    const ArcGisLayer towers = LoadedLayer(server, 1);
    Core::Ptr<ShapeLayerImpl> points =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, towers, 0, -1, nullptr, nullptr);
    ASSERT_EQ(points->GetShapeObjectCount(), 30);
    // The last id is 5000000000 + 203 = 5000000203, too large for 32 bits, so a narrowed id would
    // fail here.
    EXPECT_EQ(static_cast<ShapeObjectImpl*>(points->GetShapeObject(29))->GetAttributeValue("FID").Value.ToInt64(),
              5000000000 + 29 * 7);
    // Two requests come before the features, so a total of three leaves one for all 30 ids.
    EXPECT_EQ(s_server->Requests().size(), 3u);
    EXPECT_EQ(points->GetSourceCrs()->GetSrsId(), 4326);

    // Two boxes: one envelope around both.
    const ArcGisLayer parcels = LoadedLayer(server, 0);
    // The second box has its corners swapped: its x runs from 500450 down to 500400. The envelope
    // takes the smallest and largest value over all corners, so x goes from 500000 to 500450 and y
    // from 100000 to 100050. Taking only the max corners for the upper end would give 500400.
    const std::vector<Envelope> boxes{{500000, 100000, 500150, 100050}, {500450, 100010, 500400, 100000}};
    Core::Ptr<ShapeLayerImpl> inside =
        LoadShapeLayerFromArcGisLayer(epsg.GetRaw(), server, parcels, 0, -1, &boxes, nullptr);
    EXPECT_EQ(inside->GetShapeObjectCount(), 5);
    // The envelope is already part of the count query, so the pages are planned for the filtered
    // number of objects and not for all 250.
    EXPECT_EQ(Paths().front(), "GET /0/query?where=OBJECTID%3E%3D0&f=json&geometryType=EsriGeometryEnvelope&geometry="
                               "500000.000000%2C100000.000000%2C500450.000000%2C100050.000000&returnCountOnly=true");
}

// Follows a token through the client: it must reach the server with each download request, must
// not show up in the log, and must not be sent to another server than the one opened.
TEST_F(ArcGisServer, TokenAndServerChecks) {
    ShapeServicesTests::LogCapture log;
    ShapeServicesTests::LogCapture::Clear();
    PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "require-token", "");
    {
        // In this mode the server still answers its information and catalogue without a token, so
        // opening it works and the first failure comes with the layer document.
        const ArcGisMapServer anonymous(s_server->Service(), nullptr);
        ArcGisLayer layer = anonymous.GetFeatureLayers()[0];
        ZR_EXPECT_THROW_MESSAGE(anonymous.LoadLayerInformation(layer), "ArcGisFeatures: Response not ok");
    }
    s_server->ClearRequests();
    const ArcGisMapServer server(s_server->Service(), ArcGisToken("secret-token"));
    const ArcGisLayer parcels = LoadedLayer(server, 0);
    EXPECT_EQ(LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server, parcels, 0, 30, nullptr, nullptr)
                  ->GetShapeObjectCount(),
              30);
    // LoadedLayer has emptied the log, so the loop sees the requests of the download, each of
    // which must carry the header.
    for (const auto& request : s_server->Requests())
        EXPECT_EQ(request.Authorization, "Bearer secret-token") << request.Path;
    // Searches the captured log output for the token text itself, so a log line that prints a
    // header would fail.
    for (const std::string& line : ShapeServicesTests::LogCapture::Joined("|"))
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;

    // A secured service answers every request 200 with an error object: the server's own code
    // and message are reported, not an empty server.
    PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "secured", "");
    // The error appears in the constructor, because opening a server already reads its
    // information.
    ZR_EXPECT_THROW_MESSAGE(ArcGisMapServer(s_server->Service(), nullptr), "ArcGIS server error 499: Token Required");
    {
        const ArcGisMapServer secured(s_server->Service(), ArcGisToken("secret-token"));
        EXPECT_FALSE(secured.GetFeatureLayers().empty());
        // A wrong token gets the same answer.
        ZR_EXPECT_THROW_MESSAGE(ArcGisMapServer(s_server->Service(), ArcGisToken("other-token")),
                                "ArcGIS server error 499: Token Required");
        // The server keeps this mode for as long as the file exists.
        std::filesystem::remove(s_server->Root() / "secured");
    }
    for (const std::string& line : ShapeServicesTests::LogCapture::Joined("|"))
        EXPECT_EQ(line.find("other-token"), std::string::npos) << line;

    // A token goes over https or to the loopback address only; checked before any request.
    ZR_EXPECT_THROW_MESSAGE(ArcGisMapServer("http://192.0.2.1/arcgis/rest/services/S/MapServer", ArcGisToken("t")),
                            "A bearer token is sent only over https");
    // A layer URL of another host or port is refused before anything is sent.
    s_server->ClearRequests();
    ArcGisLayer foreign = parcels;
    // Same port, different host. The port is the text after the last colon of the base address,
    // since the server's port is not fixed in the test.
    foreign.Url = "http://127.0.0.2:" + s_server->Base().substr(s_server->Base().rfind(':') + 1) + ServicePath + "/0";
    ZR_EXPECT_THROW_MESSAGE(server.LoadLayerInformation(foreign),
                            "The layer URL names another server than its map server");
    // Same host, but another scheme and no port. The download function must refuse the URL just as
    // loading the information does.
    foreign.Url = "https://127.0.0.1" + ServicePath + "/0";
    ZR_EXPECT_THROW_MESSAGE(
        LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server, foreign, 0, -1, nullptr, nullptr),
        "The layer URL names another server than its map server");
    // The lower-level send function compares the URL with its client's server by itself and has
    // its own message, so a caller that skips the layer functions meets the same rule. Here the
    // port alone differs.
    ZR_EXPECT_THROW_MESSAGE(SendGetRequest(server.GetHttpClient(), "http://127.0.0.1:1/x", nullptr),
                            "The URL names another server than the service's");
    EXPECT_TRUE(s_server->Requests().empty());
}

// Answers of another shape than asked for, served as the whole body of the query operation.
TEST_F(ArcGisServer, TypedAnswerChecks) {
    const ArcGisMapServer server(s_server->Service(), nullptr);
    // A layer without paging is enough for both ways of downloading, because the table below
    // chooses the function to call directly.
    DownloadSource source = MakeDownloadSource(server, LoadedLayer(server, 2));
    // The query operation under this path returns one file whatever the parameters are. Count, id
    // and feature requests of a case therefore all get the same body, which is why some bodies
    // hold more than one key.
    source.LayerUrl = s_server->Base() + "/raw/x/?f=json";
    struct Case {
        const char* body;
        bool paged;
        const char* error;
    };
    // The count is read first, so bodies with a valid count test the step after it. With ids but
    // no features, the paged download passes the count and fails at the page. The last case has
    // one feature where three were announced, and text in VOLTAGE; neither is an error.
    const Case cases[] = {
        {R"({"count": "12"})", true, "ArcGIS JSON: 'count' must be an integer"},
        {R"({"count": -1})", true, "ArcGIS JSON: 'count' must be a count of zero or more"},
        {R"({"error": {"code": 498, "message": "Invalid token"}})", true, "ArcGIS server error 498: Invalid token"},
        {"<html>", true, "Json content is not valid!"},
        {R"({"count": 3, "objectIds": {"a": 1}})", false, "objectIds is not array!"},
        {R"({"count": 3, "objectIds": [1, "2"]})", false, "ArcGIS JSON: 'objectIds' must be an integer"},
        {R"({"count": 3})", false, "Key objectIds does not exist!"},
        {R"({"count": 3, "objectIds": [1, 2, 3]})", true, "Key features does not exist!"},
        {R"({"count": 3, "features": [{"geometry": {"paths": [[[0, 0], [1, 1]]]}, "attributes": {"VOLTAGE": "x"}}]})",
         true, "<no exception>"},
    };
    for (const Case& c : cases) {
        PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "query", c.body);
        // ErrorOf returns the message of the exception, or "<no exception>" when nothing is
        // thrown, so failing and passing cases fit one table.
        const std::string error = ZrTesting::ErrorOf([&] {
            if (c.paged)
                GetLayerPagination(true, source, Envelope{}, 0, 0);
            else
                GetLayerNoPagination(source, Envelope{}, 0, 0);
        });
        EXPECT_EQ(error, c.error) << c.body;
    }
    // "objectIds": null is an empty layer; an empty body is a failed download.
    PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "query", R"({"count": 3, "objectIds": null})");
    EXPECT_EQ(GetLayerNoPagination(source, Envelope{}, 0, 0)->GetShapeObjectCount(), 0);
    PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "query", R"({"count": 0})");
    // With a count of 0 no page is read. The body has no features key, so reading it as a page
    // would have raised an error.
    EXPECT_EQ(GetLayerPagination(true, source, Envelope{}, 0, 0)->GetShapeObjectCount(), 0);
}

// The filter is given to the download, and the returned layer holds the matching shapes only.
TEST_F(ArcGisServer, FilteredDownload) {
    const ArcGisMapServer server(s_server->Service(), nullptr);
    const ArcGisLayer lines = LoadedLayer(server, 2);
    // Adopt takes over the object made by new, and the Ptr then keeps it alive for the call below,
    // which gets a raw pointer. The value is a 64-bit integer.
    const auto filter = Core::Ptr<ZR::Data::impl::FilterImpl>::Adopt(new ZR::Data::impl::FilterImpl(
        "VOLTAGE", ZR::Data::impl::FilterImpl::ParseOperator("="), Data::Variant(std::int64_t{400})));
    Core::Ptr<ShapeLayerImpl> layer =
        LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server, lines, 0, -1, nullptr, filter.GetRaw());
    // Half of the layer's 100 lines have this voltage. The count is fatal because a shape is read
    // by index next.
    ASSERT_EQ(layer->GetShapeObjectCount(), 50);
    // The shape at index 1 is object 3, so the kept shapes follow each other without gaps for
    // those left out.
    EXPECT_EQ(static_cast<ShapeObjectImpl*>(layer->GetShapeObject(1))->GetAttributeValue("OBJECTID").Value.ToInt64(),
              3);
    // The geometry type and the CRS of the source are still set on the filtered layer.
    EXPECT_EQ(layer->GetGeometryType(), 2);
    EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
}

// Writes a date in the form that the summary script of the comparison test uses, to whole seconds.
// A value without a date becomes "null", so missing dates can be compared as well.
std::string DateText(const Data::Variant& value) {
    Data::Interfaces::IDateTime* date = value.GetDateTime();
    if (date == nullptr)
        return "null";
    return Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d", date->GetYear(), date->GetMonth(), date->GetDay(),
                              date->GetHour(), date->GetMinute(), date->GetSecond());
}

// The same server read by ogr2ogr (ESRI JSON, paging): same count, areas, attributes, UTC dates and CRS.
TEST_F(ArcGisServer, SameFeaturesAsOgr2ogr) {
    // The comparison needs the external tool, so the test is skipped where it is not installed.
    if (access("/usr/bin/ogr2ogr", X_OK) != 0)
        GTEST_SKIP() << "ogr2ogr missing";
    const ArcGisMapServer server(s_server->Service(), nullptr);
    const ArcGisLayer parcels = LoadedLayer(server, 0);
    Core::Ptr<ShapeLayerImpl> layer =
        LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server, parcels, 0, -1, nullptr, nullptr);
    // The first line names the CRS and one line for each feature follows, the same layout as the
    // script's output.
    std::vector<std::string> ours{"EPSG:" + std::to_string(layer->GetSourceCrs()->GetSrsId())};
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        auto* shape = static_cast<ShapeObjectImpl*>(layer->GetShapeObject(i));
        // The return type is spelled out because a lambda would otherwise return a copy of the
        // Variant.
        const auto value = [&](const char* name) -> const Data::Variant& {
            return shape->GetAttributeValue(name).Value;
        };
        // Null values are written as "null" explicitly, so that they differ from an empty text.
        const auto text = [&](const char* name) {
            return value(name).GetType() == Data::Structures::ValueType::Null ? std::string("null")
                                                                              : value(name).ToString();
        };
        const std::int64_t id = value("OBJECTID").ToInt64();
        // The id is kept next to its line so that sorting goes by number; sorted as text, "10|"
        // would come before "9|". Areas are rounded to three decimals so that tiny differences in
        // the calculation do not matter.
        rows.emplace_back(id, Core::StringFormat("%lld|%.3f|NAME=%s|AREA_HA=%.4f|BIG=%s|SURVEYED=%s|OLD=%s|CLASS=%s",
                                                 static_cast<long long>(id), shape->GetArea(), text("NAME"),
                                                 value("AREA_HA").ToDouble(), text("BIG"), DateText(value("SURVEYED")),
                                                 DateText(value("OLD")), text("CLASS")));
    }
    // Both sides need one order, and this sort makes ours independent of the order in which the
    // server sent the features.
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows)
        ours.push_back(row.second);

    const std::filesystem::path output = s_server->Root() / "peer.json";
    const ZrTesting::CommandResult translated = ZrTesting::RunCommand(
        {"/usr/bin/ogr2ogr", "-f", "GeoJSON", output.string(),
         s_server->Service() + "/0/query?where=OBJECTID>=0&outFields=*&f=json", "-oo", "FEATURE_SERVER_PAGING=YES"});
    // The exit status is fatal, since the summary would otherwise read a missing or partial file.
    ASSERT_EQ(translated.status, 0);
    // The script gets the name of the id field and the two date fields, and prints the converted
    // features as lines to compare.
    const ZrTesting::CommandResult summary =
        ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Services") / "esrijson_summary.py").string(),
                               output.string(), "OBJECTID", "SURVEYED", "OLD"});
    ASSERT_EQ(summary.status, 0);
    std::vector<std::string> theirs;
    std::istringstream lines(summary.output);
    for (std::string line; std::getline(lines, line);)
        theirs.push_back(line);
    // 250 features and the CRS line. Checking the number first reports a short download plainly,
    // before the long comparison of all lines.
    ASSERT_EQ(theirs.size(), 251u);
    EXPECT_EQ(ours, theirs);
}

} // namespace
