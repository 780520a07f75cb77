/*
 * Checks the WCS 1.0.0 client from both ends: the reading of capabilities and coverage
 * descriptions, and the requests and tiles built from them. The first tests need no network and
 * compare exact strings from small documents made by the helpers at the top. The WcsFetch tests
 * run against a local test server and follow one path: capabilities give a coverage, the coverage
 * gives a fetcher, and the fetcher turns a request into bytes, a cached file or an image. GDAL's
 * command line tool serves there as the independent judge of names and georeferencing. Results
 * arrive through callbacks, so those tests pump until the callback has run before they look at
 * what it stored.
 */
#include <Common/WebMercator.h>
#include <Core/Fnv.h>
#include <MapServices/IServiceFetcher.h>
#include <MapServices/IWcsFetcher.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Wcs/WcsCapabilities.h>
#include <Wcs/WcsFetcher.h>
#include <Wcs/WcsRequestImpl.h>

#include "FetchTestSupport.h"
#include <ZrTesting/Errors.h>
#include <ZrTesting/MapTileServer.h>
#include <ZrTesting/WmsTestServer.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using MapServices::LonLatBox;
using MapServices::Wcs::impl::WcsCapabilities;
using MapServices::Wcs::impl::WcsFetcher;
using MapServices::Wcs::impl::WcsLayerImpl;
using MapServices::Wcs::impl::WcsRequestImpl;
using MapServicesTests::PumpUntil;
namespace detail = MapServicesTests::detail;

// Puts the server address into the sample by replacing each 6-character @BASE@ mark. The search
// goes on behind the inserted text, at + base.size(), so the inserted address is never searched
// again.
std::string Sample(const std::string& base = "http://h:8") {
    std::string text = detail::ReadWholeFile(ZrTesting::CaseFolder("MapServices") / "wcs-capabilities.xml");
    for (std::size_t at = text.find("@BASE@"); at != std::string::npos; at = text.find("@BASE@", at + base.size()))
        text.replace(at, 6, base);
    return text;
}

// Wraps the two fragments as they are, without escaping, so a caller must pass well-formed XML
// unless a failure is what it wants. With the default contents the document offers no coverages,
// which is still a valid document.
std::string Document(const std::string& request, const std::string& contents = {},
                     const std::string& version = "1.0.0") {
    return "<WCS_Capabilities version=\"" + version + "\"><Service><name>n</name></Service><Capability><Request>" +
           request + "</Request></Capability><ContentMetadata>" + contents + "</ContentMetadata></WCS_Capabilities>";
}

// The operation and the verb are parameters because the reader is also tested with other letter
// case, such as getcapabilities and get. The href is not escaped: a bare & in it reaches the
// reader as a bare &.
std::string Online(const char* operation, const char* verb, const std::string& href) {
    return std::string("<") + operation + "><DCPType><HTTP><" + verb + "><OnlineResource xlink:href=\"" + href +
           "\"/></" + verb + "></HTTP></DCPType></" + operation + ">";
}

// The smallest request section that can be read. Without a GetCapabilities address the reading
// fails, so the cases about other parts start from this one.
const std::string Caps = Online("GetCapabilities", "Get", "http://h/wcs?");

// One size serves as width and height. The version and EPSG:4326 are fixed, so two requests from
// here differ only in coverage, box, time or size, which the hash comparisons rely on.
Core::Ptr<WcsRequestImpl> Request(const std::string& coverage, const LonLatBox& box,
                                  std::optional<Data::DateTime> time = std::nullopt, int size = 256) {
    return Core::MakeObject<WcsRequestImpl>("1.0.0", coverage, "EPSG:4326", box, size, size, time);
}

// Halves and quarters are exact in binary, so these corners print without rounding noise both in
// the six-decimal query and in the shorter hash text.
const LonLatBox Tile{{13.5, 45.25}, {14.0, 45.75}};

TEST(WcsCapabilities, PrefixedDocument) {
    const WcsCapabilities capabilities(Sample());
    EXPECT_EQ(capabilities.Version, "1.0.0");
    EXPECT_EQ(capabilities.ServiceName, "WCS");
    EXPECT_EQ(capabilities.ServiceLabel, "Test coverages");
    EXPECT_EQ(capabilities.CapabilitiesAddress, "http://h:8/wcs");
    EXPECT_EQ(capabilities.CapabilitiesUrl, "http://h:8/wcs?SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0");
    ASSERT_EQ(capabilities.Coverages.size(), 2u);
    const auto& dem = capabilities.Coverages[0];
    EXPECT_EQ(dem->Name, "dem");
    EXPECT_EQ(dem->Label, "Elevation");
    EXPECT_EQ(dem->Description, "A gradient of the world");
    EXPECT_EQ(dem->GetCoverageAddress, "http://h:8/wcs");
    EXPECT_EQ(dem->RequestMethod, 0); // GET preferred over POST
    EXPECT_EQ(dem->CapabilitiesUrl, capabilities.CapabilitiesUrl);
    EXPECT_EQ(dem->LonLatEnvelope.Crs, "urn:ogc:def:crs:OGC:1.3:CRS84");
    EXPECT_EQ(dem->LonLatEnvelope.MinX, -180);
    EXPECT_EQ(dem->LonLatEnvelope.MaxY, 85);
    ASSERT_EQ(dem->TimePositions.size(), 2u);
    // The milliseconds survive the round trip, trailing zero included. The server matches a time
    // as text, so a shortened form might name no position.
    EXPECT_EQ(dem->TimePositions[1].ToIso8601(), "2020-06-01T12:30:00.250Z");
    // Stored as read, not reordered.
    const auto& broken = capabilities.Coverages[1];
    EXPECT_EQ(broken->LonLatEnvelope.MinX, 10);
    EXPECT_EQ(broken->LonLatEnvelope.MaxX, 0);
    EXPECT_EQ(broken->Description, "");
}

TEST(WcsCapabilities, AddressesAndMethods) {
    // The request section is the input and the other three members are what must come out of it. A
    // method of 0 stands for GET and 1 for POST, and 1 is also what remains when no GetCoverage
    // address is offered.
    struct Case {
        std::string request;
        std::string capabilitiesUrl;
        std::string coverageAddress;
        int method;
    };
    const std::vector<Case> cases = {
        {Online("GetCapabilities", "Get", "http://h/wcs?map=x.map&"),
         "http://h/wcs?map=x.map&SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0", "", 1},
        {"<capabilities/>" + Online("getcapabilities", "get", "http://h/a/"),
         "http://h/a?SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0", "", 1},
        {Caps + Online("GetCoverage", "Post", "http://h/post?"),
         "http://h/wcs?SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0", "http://h/post", 1},
        {Caps + "<GetCoverage><DCPType><HTTP><Get><OnlineResource xlink:href='http://h/one'/></Get></HTTP></DCPType>"
                "<DCPType><HTTP><Get><OnlineResource xlink:href='http://h/two?map=m&amp;'/></Get></HTTP></DCPType>"
                "</GetCoverage>",
         "http://h/wcs?SERVICE=wcs&REQUEST=GetCapabilities&VERSION=1.0.0", "http://h/two?map=m&", 0},
    };
    for (const Case& c : cases) {
        // The GetCoverage address and method are stored on the coverages, so each case needs one
        // valid coverage to show them.
        const std::string brief =
            "<CoverageOfferingBrief><name>c</name><label>l</label><lonLatEnvelope srsName='s'><gml:pos>1 2</gml:pos>"
            "<gml:pos>3 4</gml:pos></lonLatEnvelope></CoverageOfferingBrief>";
        const WcsCapabilities capabilities(Document(c.request, brief));
        EXPECT_EQ(capabilities.CapabilitiesUrl, c.capabilitiesUrl) << c.request;
        ASSERT_EQ(capabilities.Coverages.size(), 1u);
        EXPECT_EQ(capabilities.Coverages[0]->GetCoverageAddress, c.coverageAddress) << c.request;
        EXPECT_EQ(capabilities.Coverages[0]->RequestMethod, c.method) << c.request;
    }
}

TEST(WcsCapabilities, Failures) {
    // A valid envelope, so that the case without a name fails for the missing name alone.
    const std::string envelope = "<lonLatEnvelope srsName='s'><gml:pos>1 2</gml:pos><gml:pos>3 4</gml:pos>"
                                 "</lonLatEnvelope>";
    // The error is only the beginning of the expected message, since the refusal of an address may
    // be followed by details.
    struct Case {
        std::string document;
        std::string error;
    };
    // The version is compared exactly: "1.0" and "1.0.0 " with a trailing space are both refused.
    // An envelope needs two positions of two numbers each, so a lone "1 2" and a first position of
    // "1" both end at a node that is not there, while "x 2" gets as far as the number conversion.
    // The last two cases show that the address check covers GetCoverage as well as
    // GetCapabilities, and that a user name in an address is enough to refuse it.
    const std::vector<Case> cases = {
        {"<WMS_Capabilities/>", "Xml is not valid WCS"},
        {Document(Caps, "", "1.0"), "WCS Version is not supported. Currently only v1.0.0 is supported"},
        {Document(Caps, "", "1.0.0 "), "WCS Version is not supported. Currently only v1.0.0 is supported"},
        {"<WCS_Capabilities/>", "Attribute does not exist"},
        {"<WCS_Capabilities version='1.0.0'/>", "Cannot access the node"},
        {Document(""), "Attribute does not exist"},
        {Document(Caps, "<CoverageOfferingBrief><name>c</name><label>l</label></CoverageOfferingBrief>"),
         "Attribute does not exist"},
        {Document(Caps, "<CoverageOfferingBrief><label>l</label>" + envelope + "</CoverageOfferingBrief>"),
         "Attribute does not exist"},
        {Document(Caps, "<CoverageOfferingBrief><name>c</name><label>l</label><lonLatEnvelope srsName='s'>"
                        "<gml:pos>1 2</gml:pos></lonLatEnvelope></CoverageOfferingBrief>"),
         "Cannot access the node"},
        {Document(Caps, "<CoverageOfferingBrief><name>c</name><label>l</label><lonLatEnvelope srsName='s'>"
                        "<gml:pos>1</gml:pos><gml:pos>3 4</gml:pos></lonLatEnvelope></CoverageOfferingBrief>"),
         "Cannot access the node"},
        {Document(Caps, "<CoverageOfferingBrief><name>c</name><label>l</label><lonLatEnvelope srsName='s'>"
                        "<gml:pos>x 2</gml:pos><gml:pos>3 4</gml:pos></lonLatEnvelope></CoverageOfferingBrief>"),
         "invalid stod argument"},
        {Document(Online("GetCapabilities", "Get", "ftp://h/wcs?")), "Service address refused"},
        {Document(Caps + Online("GetCoverage", "Get", "http://u:p@h/wcs?")), "Service address refused"},
    };
    for (const Case& c : cases) {
        // The constructor reports every failure by throwing, so reaching the next statement is
        // itself the failure. The catch takes the common base class because the messages are under
        // test, not the exception types.
        try {
            WcsCapabilities capabilities(c.document);
            ADD_FAILURE() << "read: " << c.document;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << c.document;
        }
    }
    // A service without coverages is not an error, unlike the missing parts above.
    EXPECT_TRUE(WcsCapabilities(Document(Caps)).Coverages.empty());
    EXPECT_THROW(WcsCapabilities(Sample("http://h:8"), "https://h:8/wcs?"), std::runtime_error); // no step down
}

TEST(WcsRequest, KeyValueQueryXmlBodyAndHash) {
    const auto tile = Request("dem", Tile);
    // This is the form for GET, with everything in the query. The box is written as min x, min y,
    // max x, max y with six decimals, and the slash in image/tiff and the colon in EPSG:4326 stay
    // unencoded.
    EXPECT_EQ(tile->ToKeyValueQuery(false),
              "?SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage&FORMAT=image/tiff&COVERAGE=dem&CRS=EPSG:4326"
              "&BBOX=13.500000,45.250000,14.000000,45.750000&WIDTH=256&HEIGHT=256");
    // The short form is for POST: it names only the operation, because the coverage, box and size
    // travel in the XML body.
    EXPECT_EQ(tile->ToKeyValueQuery(true), "?SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage");
    const std::string body = tile->ToXmlBody();
    EXPECT_TRUE(body.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetCoverage")) << body;
    EXPECT_TRUE(body.ends_with("</GetCoverage>"));
    EXPECT_NE(body.find("<sourceCoverage>dem</sourceCoverage>"), std::string::npos);
    EXPECT_NE(body.find("<gml:Envelope srsName=\"EPSG:4326\">"), std::string::npos);
    EXPECT_NE(body.find("<gml:pos>13.500000 45.250000</gml:pos>"), std::string::npos);
    EXPECT_NE(body.find("<gml:high>256 256</gml:high>"), std::string::npos);
    EXPECT_NE(body.find("<crs>EPSG:4326</crs>"), std::string::npos);
    EXPECT_NE(body.find("<format>image/tiff</format>"), std::string::npos);
    // Without a time the whole element has to be absent, not merely empty.
    EXPECT_EQ(body.find("temporalSubset"), std::string::npos);
    // A "${" in the finished body would be a placeholder that no value replaced.
    EXPECT_EQ(body.find("${"), std::string::npos);

    const Data::DateTime time = Data::DateTime::FromIso8601("2020-06-01T12:30:00.250Z");
    const auto timed = Request("dem", Tile, time);
    EXPECT_TRUE(timed->ToKeyValueQuery(false).ends_with("&HEIGHT=256&TIME=2020-06-01T12:30:00.250Z"));
    // The line break and tabs around the time belong to the compared text, so a change to the
    // layout of the body shows up here.
    EXPECT_NE(timed->ToXmlBody().find("<gml:timePosition>\n\t\t\t\t2020-06-01T12:30:00.250Z\n"), std::string::npos);
    EXPECT_NE(timed->GetHash(), tile->GetHash());
    // The hash text is not the query text. Its parts follow each other without separators, so
    // 25625613.5 is width 256, height 256 and min x 13.5. Numbers lose their trailing zeros, and
    // so does the time: .25Z here against .250Z in the query. Any change to this text changes the
    // hash, and with it the names of the cached files.
    EXPECT_EQ(timed->BuildHashText(),
              "WCS1.0.0GetCoveragedemEPSG:4326image/tiff25625613.5,45.25,14,45.75&TIME=2020-06-01T12:30:00.25Z");
    // One millisecond is enough for another hash, so images of neighbouring times do not share a
    // cache file.
    EXPECT_NE(Request("dem", Tile, Data::DateTime::FromIso8601("2020-06-01T12:30:00.251Z"))->GetHash(),
              timed->GetHash());
    // Coordinates count in full: two boxes a little apart are two maps.
    EXPECT_NE(Request("dem", LonLatBox{{13.5000001, 45.25}, {14.0, 45.75}})->GetHash(), tile->GetHash());
    // The hash depends on the values alone: two separate objects with equal contents agree.
    EXPECT_EQ(Request("dem", Tile)->GetHash(), tile->GetHash());

    // Values from the server stay values: encoded in the query, escaped in the body.
    const auto odd = Request("a<b&c=d", Tile);
    EXPECT_NE(odd->ToKeyValueQuery(false).find("&COVERAGE=a%3Cb%26c%3Dd&"), std::string::npos);
    EXPECT_NE(odd->ToXmlBody().find("<sourceCoverage>a&lt;b&amp;c=d</sourceCoverage>"), std::string::npos);
}

// Makes a coverage without a capabilities document. Its envelope reaches from 0 to 10 on both
// axes, which the extent checks below rely on, and its empty time list means that it offers no
// times.
Core::Ptr<WcsLayerImpl> Coverage(const std::string& address, int method, const std::string& name = "dem") {
    return Core::MakeObject<WcsLayerImpl>(address, "", name, "l", "",
                                          MapServices::Wcs::impl::Envelope{"s", 0, 0, 10, 10},
                                          std::vector<Data::DateTime>{}, method);
}

TEST(WcsFetcher, PathsHashAndExtent) {
    // The three addresses cover the ways a query is joined on. One that ends in & takes the
    // parameters directly, one without a query gets a ? first, and one ending in map=m gets an &
    // in between. Scheme and host are not part of the path.
    auto get = Core::MakeObject<WcsFetcher>(Coverage("http://h/cgi-bin/mapserv?map=coverage.map&", 0));
    EXPECT_EQ(get->GetRequestPath(Request("dem", Tile)),
              "/cgi-bin/mapserv?map=coverage.map&SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage&FORMAT=image/tiff"
              "&COVERAGE=dem&CRS=EPSG:4326&BBOX=13.500000,45.250000,14.000000,45.750000&WIDTH=256&HEIGHT=256");
    auto post = Core::MakeObject<WcsFetcher>(Coverage("http://h/wcs", 1));
    EXPECT_EQ(post->GetRequestPath(Request("dem", Tile)), "/wcs?SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage");
    auto query = Core::MakeObject<WcsFetcher>(Coverage("http://h/wcs?map=m", 1));
    EXPECT_EQ(query->GetRequestPath(Request("dem", Tile)), "/wcs?map=m&SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage");

    // The text joins host, path with query, port, coverage name and 256 without separators. The
    // address names no port, so the 80 is the default for http.
    EXPECT_EQ(get->GetCacheHashText(), "h/cgi-bin/mapserv?map=coverage.map&80dem256");
    EXPECT_EQ(get->GetCacheHash(), Core::Fnv1a64(get->GetCacheHashText()));
    EXPECT_EQ(get->GetCacheFolderName(), "WcsCache");
    EXPECT_EQ(get->GetTileExtension(), ".tif");
    EXPECT_EQ(get->GetFormat(), "image/tiff");

    // The border counts as inside, so a box equal to the envelope passes. The box has to fit as a
    // whole: reaching 10.5 on one side is enough to fail.
    EXPECT_TRUE(get->IsWithinLayerExtent(Request("dem", LonLatBox{{0, 0}, {10, 10}})));
    EXPECT_FALSE(get->IsWithinLayerExtent(Request("dem", LonLatBox{{0, 0}, {10, 10.5}})));
    // A null request throws instead of giving false, so it can't be mistaken for a box outside the
    // extent.
    EXPECT_THROW(get->IsWithinLayerExtent(nullptr), std::runtime_error);

    EXPECT_EQ(::ZrTesting::ErrorOf([] { Core::MakeObject<WcsFetcher>(nullptr); }),
              "Interface is not accessible: struct MapServices::Wcs::impl::WcsLayerImpl");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { get->CreateServiceHttpRequest(nullptr); }),
              "Null pointer exception! Interface is not accessible: struct MapServices::Interfaces::IServiceRequest");
}

TEST(WcsFetcher, WebMercatorTilesWhenTheCoverageOffersThem) {
    const auto coverage = Coverage("http://h/wcs?", 0);
    // The offering is found by its name with the prefix removed, so wcs:dem matches dem, and
    // EPSG:1 from the offering called other must not turn up. Each element may list several
    // systems separated by spaces. They are gathered in order of first appearance,
    // requestResponseCRSs and responseCRSs together, and the repeated EPSG:4326 is kept once.
    MapServices::Wcs::impl::ReadCoverageDescription(
        *coverage, "<wcs:CoverageDescription version='1.0.0'><wcs:CoverageOffering><wcs:name>other</wcs:name>"
                   "<wcs:supportedCRSs><wcs:requestResponseCRSs>EPSG:1</wcs:requestResponseCRSs></wcs:supportedCRSs>"
                   "</wcs:CoverageOffering><wcs:CoverageOffering><wcs:name>wcs:dem</wcs:name><wcs:supportedCRSs>"
                   "<wcs:requestResponseCRSs>EPSG:4326 EPSG:3857</wcs:requestResponseCRSs>"
                   "<wcs:requestResponseCRSs>EPSG:4326</wcs:requestResponseCRSs>"
                   "<wcs:responseCRSs>EPSG:25833</wcs:responseCRSs></wcs:supportedCRSs></wcs:CoverageOffering>"
                   "</wcs:CoverageDescription>");
    EXPECT_EQ(coverage->SupportedCrs, (std::vector<std::string>{"EPSG:4326", "EPSG:3857", "EPSG:25833"}));
    // The same coverage goes on to the fetcher below, which still has to find EPSG:3857 in it, so
    // a refused document must leave the list usable.
    EXPECT_THROW(MapServices::Wcs::impl::ReadCoverageDescription(*coverage, "<WCS_Capabilities/>"), std::runtime_error);

    auto fetcher = Core::MakeObject<WcsFetcher>(coverage);
    // The arguments are zoom, column and row. At zoom 1 the world is two by two tiles, so column
    // 1, row 0 is the north-east quarter: from the origin to 20037508.342789 metres on both axes.
    const auto request = fetcher->CreateTileCoverageRequest(1, 1, 0).Cast<WcsRequestImpl>();
    EXPECT_EQ(request->GetCrs(), "EPSG:3857");
    EXPECT_NE(request->ToKeyValueQuery(false).find("&CRS=EPSG:3857&BBOX=0.000000,0.000000,20037508.342789,"
                                                   "20037508.342789&"),
              std::string::npos);
    // The chosen system is added to the hash text, which keeps Web Mercator tiles apart from
    // EPSG:4326 tiles of the same coverage. The fallback adds nothing, as the text ending in
    // dem256 above shows.
    EXPECT_TRUE(fetcher->GetCacheHashText().ends_with("dem256EPSG:3857"));

    // This coverage lists no systems, so the fetcher falls back to EPSG:4326. The single tile of
    // zoom 0 then ends at 85.051129 degrees, not at 90, because the tile grid is that of Web
    // Mercator even when the box is given in degrees.
    auto plain = Core::MakeObject<WcsFetcher>(Coverage("http://h/wcs?", 0));
    const auto geographic = plain->CreateTileCoverageRequest(0, 0, 0).Cast<WcsRequestImpl>();
    EXPECT_EQ(geographic->GetCrs(), "EPSG:4326");
    EXPECT_NE(geographic->ToKeyValueQuery(false).find("&BBOX=-180.000000,-85.051129,180.000000,85.051129&WIDTH=256"
                                                      "&HEIGHT=256"),
              std::string::npos);
}

// Gives each test its own temporary folder and freshly read capabilities on top of the server from
// the base suite. Reading them anew matters because CheckTile changes the coverage objects it
// finds there.
class WcsFetch : public MapServicesTests::WmsServerSuite {
protected:
    void SetUp() override {
        // A missing tool or server fails the test rather than skipping it. FAIL leaves SetUp at
        // once and the test body does not run, but TearDown still does, with m_folder empty and
        // nothing to remove.
        if (!ServerRunning())
            FAIL() << "python3-gdal or gdal-bin is missing, or the test server did not start";
        m_folder = detail::MakeTemporaryFolder("zr-wcscache-");
        m_capabilities = WcsCapabilities(s_server->Capabilities("wcs-capabilities.xml"), s_server->Base() + "/wcs?");
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a file that can't be deleted does not
        // fail a test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Turns the asynchronous call into a plain one. The callback writes to the locals here, so the
    // method pumps until it has been called. An empty result means that the callback came without
    // data, and the second check catches a callback that came more than once during the wait.
    std::string GetData(const Core::Ptr<WcsFetcher>& fetcher, const Core::Ptr<WcsRequestImpl>& request) {
        int calls = 0;
        std::string bytes;
        fetcher->GetDataAsync({request, [&](const Data::Array& data) {
                                   ++calls;
                                   // A failed fetch may deliver an array with nothing behind it,
                                   // so the interface is tested before the size is asked for.
                                   if (data.GetInterface() && data.GetSize() > 0)
                                       bytes.assign(static_cast<const char*>(data.GetData()), data.GetSize());
                               }});
        EXPECT_TRUE(PumpUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return bytes;
    }

    // Each call overwrites the same tile.tif, so only the latest bytes are on disk. The tool needs
    // a file, since it can't read the bytes from memory here.
    std::string GdalInfoJson(const std::string& bytes) {
        const std::filesystem::path file = m_folder / "tile.tif";
        detail::WriteWholeFile(file, bytes);
        return MapServicesTests::RunTool({"/usr/bin/gdalinfo", "-json", file.string()}, m_folder);
    }

    // Returns void because the ASSERT macros in it leave by a plain return. That ends only the
    // current call, so a failure for one system does not keep the other from being checked.
    void CheckTile(bool mercator);

    std::filesystem::path m_folder;
    WcsCapabilities m_capabilities;
};

TEST_F(WcsFetch, GdalsWcsDriverListsTheSameCoverages) {
    const std::string output =
        MapServicesTests::RunTool({"/usr/bin/gdalinfo", "-oo", "CACHE=" + (m_folder / "gdal-cache").string(),
                                   "WCS:" + s_server->Base() + "/wcs?version=1.0.0"},
                                  m_folder);
    std::vector<std::string> gdal;
    for (std::size_t at = output.find("&COVERAGE="); at != std::string::npos; at = output.find("&COVERAGE=", at + 1)) {
        // The 10 is the length of "&COVERAGE=", and the name runs to the end of the line:
        // "&COVERAGE=wcs:dem" gives wcs:dem and, after the step below, dem.
        std::string name = output.substr(at + 10, output.find('\n', at) - at - 10);
        if (name.starts_with("wcs:"))
            name.erase(0, 4); // GDAL keeps the prefix that is removed here
        gdal.push_back(name);
    }
    std::vector<std::string> ours;
    for (const auto& coverage : m_capabilities.Coverages)
        ours.push_back(coverage->Name);
    // Whole lists are compared, so the order and any repetition have to agree as well.
    EXPECT_EQ(gdal, ours) << output;
}

TEST_F(WcsFetch, TileIsAGeoTiffOfItsBox) {
    for (const bool mercator : {false, true})
        CheckTile(mercator);
}

void WcsFetch::CheckTile(bool mercator) {
    SCOPED_TRACE(mercator ? "EPSG:3857" : "EPSG:4326");
    const auto coverage = m_capabilities.Coverages.at(0);
    // The pointer leads to the object inside m_capabilities, which both passes share. The list is
    // emptied first so that each pass sets the system it wants, whatever was there before.
    coverage->SupportedCrs.clear();
    if (mercator)
        coverage->SupportedCrs.push_back("EPSG:3857");
    auto fetcher = Core::MakeObject<WcsFetcher>(coverage);
    // Both passes use the same root. The second one still reaches the server because the system is
    // part of the cache hash text, and the check of the last request depends on that.
    fetcher->SetCacheRoot(m_folder.string());
    int calls = 0;
    std::string bytes;
    MapServices::TileRequest request = fetcher->FetchTileDataAsync(3, 5, 2, [&](const Data::Array& data) {
        ++calls;
        if (data.GetInterface() && data.GetSize() > 0)
            bytes.assign(static_cast<const char*>(data.GetData()), data.GetSize());
    });
    ASSERT_TRUE(request);
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(s_server->Requests().back().starts_with(
        std::string("/wcs?SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage&FORMAT=image/tiff&COVERAGE=dem&CRS=") +
        (mercator ? "EPSG:3857" : "EPSG:4326") + "&BBOX="));
    EXPECT_NE(fetcher->GetTileCacheFilePath(3, 5, 2).find("/WcsCache/"), std::string::npos);
    // The file lies in a folder named after the zoom and is itself named zoom_column_row. It must
    // hold exactly the bytes that the callback received.
    EXPECT_TRUE(fetcher->GetTileCacheFilePath(3, 5, 2).ends_with("/3/3_5_2.tif"));
    EXPECT_EQ(detail::ReadWholeFile(fetcher->GetTileCacheFilePath(3, 5, 2)), bytes);

    const std::string info = GdalInfoJson(bytes);
    EXPECT_NE(info.find("\"driverShortName\":\"GTiff\""), std::string::npos) << info;
    EXPECT_NE(info.find("\"size\":[\n    256,\n    256\n  ]"), std::string::npos) << info;
    // At zoom 3 there are 8 columns of 45 degrees, so column 5 runs from 45 to 90 degrees east,
    // and a pixel of the EPSG:4326 tile is 45 / 256 = 0.17578125 degrees wide.
    const LonLatBox box = mercator ? MapServices::TileToWebMercatorBox(3, 5, 2) : MapServices::TileToLonLatBox(3, 5, 2);
    // The unit is metres for Web Mercator and degrees otherwise. One millionth of a degree is the
    // last decimal that the BBOX carries. The pixel size gets a tighter limit, since an error in
    // it adds up over 256 pixels.
    const double tolerance = mercator ? 1e-3 : 1e-6;
    const std::size_t at = info.find("\"geoTransform\":[");
    ASSERT_NE(at, std::string::npos) << info;
    std::vector<double> transform;
    // The 16 skips the searched text itself, up to and including the bracket. The pieces may begin
    // with line breaks and spaces, which std::stod passes over.
    std::istringstream numbers(info.substr(at + 16, info.find(']', at) - at - 16));
    for (std::string piece; std::getline(numbers, piece, ',');)
        transform.push_back(std::stod(piece));
    ASSERT_EQ(transform.size(), 6u);
    // GDAL's order is origin x, pixel width, row rotation, origin y, column rotation, pixel
    // height. The origin is the north-west corner and rows run south, so the fourth number is the
    // box's max y and the sixth is negative.
    EXPECT_NEAR(transform[0], box.min.x, tolerance);
    EXPECT_NEAR(transform[1], (box.max.x - box.min.x) / 256, tolerance / 100);
    EXPECT_NEAR(transform[3], box.max.y, tolerance);
    EXPECT_NEAR(transform[5], -(box.max.y - box.min.y) / 256, tolerance / 100);
}

TEST_F(WcsFetch, PostFormReturnsTheSameBytes) {
    const auto dem = m_capabilities.Coverages.at(0);
    auto get = Core::MakeObject<WcsFetcher>(dem);
    // The same address and name, but with method 1, so the two fetchers differ only in the way
    // they ask.
    auto post = Core::MakeObject<WcsFetcher>(Coverage(dem->GetCoverageAddress, 1));
    const auto request = Request("dem", LonLatBox{{10, 40}, {20, 50}}, std::nullopt, 128);
    const std::string viaGet = GetData(get, request);
    // This has to be the later of the two fetches: the checks below look at the last request line,
    // body and headers that the server recorded.
    const std::string viaPost = GetData(post, request);
    ASSERT_FALSE(viaGet.empty());
    EXPECT_EQ(viaGet, viaPost);
    EXPECT_EQ(s_server->RequestLines().back(), "POST /wcs?SERVICE=WCS&VERSION=1.0.0&REQUEST=GetCoverage");
    EXPECT_EQ(detail::ReadWholeFile(s_server->Root() / "last-body.xml"), request->ToXmlBody());
    EXPECT_NE(detail::ReadWholeFile(s_server->Root() / "last-headers.txt").find("Content-Type: application/xml"),
              std::string::npos);

    // A whole image through the service base: cached as .tif under the request's hash.
    post->SetCacheRoot(m_folder.string());
    int calls = 0;
    int width = 0;
    post->GetMapAsync({request, [&](Pixmill::IImage* image) {
                           ++calls;
                           // The -1 separates a callback without an image from one that never
                           // came, which would leave the 0.
                           width = image != nullptr ? image->GetWidth() : -1;
                       }});
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    EXPECT_EQ(width, 128);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(post->GetDirPath()) /
                                        (std::to_string(request->GetHash()) + ".tif")));

    // A failing coverage delivers nothing, once.
    auto broken = Core::MakeObject<WcsFetcher>(m_capabilities.Coverages.at(1));
    EXPECT_EQ(GetData(broken, Request("status500", LonLatBox{{0, 40}, {10, 50}})), "");
}

// The coverage, its time and its requests reached through the public faces, as a user of the
// library does: the same coverage bytes as the fetcher class gives, the CRS fallback the map
// services use.
TEST_F(WcsFetch, TheCoverageIsReachedThroughItsPublicFaces) {
    // The record is passed on as a shared pointer to const, and the functions below take it by
    // reference.
    const std::shared_ptr<const MapServices::Wcs::WcsCapabilities> record =
        MapServices::ReadWcsCapabilities(s_server->Capabilities("wcs-capabilities.xml"), s_server->Base() + "/wcs?");
    ASSERT_TRUE(record);
    std::vector<std::string> expected;
    for (const auto& coverage : m_capabilities.Coverages)
        expected.push_back(coverage->Name);
    EXPECT_EQ(MapServices::GetCoverageNames(*record), expected);
    // An unknown coverage name gives an empty pointer, not an exception, so a caller has to test
    // the result.
    EXPECT_FALSE(MapServices::CreateWcsFetcher(*record, "no such coverage"));
    const Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher = MapServices::CreateWcsFetcher(*record, "dem");
    ASSERT_TRUE(fetcher);
    fetcher->SetCacheRoot(m_folder.string());
    // The factory returns the tile interface, and the other two are reached by casting the same
    // object. The raw pointers own nothing and are valid only while fetcher holds it.
    auto* wcs = dynamic_cast<MapServices::Interfaces::IWcsFetcher*>(fetcher.GetRaw());
    auto* service = dynamic_cast<MapServices::Interfaces::IServiceFetcher*>(fetcher.GetRaw());
    ASSERT_TRUE(wcs != nullptr && service != nullptr);
    EXPECT_EQ(wcs->GetCoverageName(), "dem");

    // The chosen time is kept until it is removed.
    EXPECT_FALSE(wcs->GetSelectedTime());
    const Data::DateTime june = Data::DateTime::FromIso8601("2020-06-01T12:30:00.250Z");
    wcs->SelectTime(june);
    ASSERT_TRUE(wcs->GetSelectedTime());
    EXPECT_EQ(wcs->GetSelectedTime()->ToIso8601(), "2020-06-01T12:30:00.250Z");
    wcs->SelectTime(std::nullopt);
    EXPECT_FALSE(wcs->GetSelectedTime());

    // A request made through the factory is the class's request: the same hash, the same bytes.
    const LonLatBox box{{10, 40}, {20, 50}};
    const Core::Ptr<MapServices::Interfaces::IWcsRequest> request =
        MapServices::CreateWcsRequest("1.0.0", "dem", "EPSG:4326", box, 128, 128, std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetCoverage(), "dem");
    EXPECT_EQ(request->GetCrs(), "EPSG:4326");
    EXPECT_EQ(request->GetHash(), Request("dem", box, std::nullopt, 128)->GetHash());
    // WithCrs returns a new request and leaves the first one alone. It changes only the name of
    // the system: the box keeps its numbers and is not converted.
    const Core::Ptr<MapServices::Interfaces::IWcsRequest> lonLat = request->WithCrs("CRS:84");
    EXPECT_EQ(lonLat->GetCrs(), "CRS:84");
    EXPECT_EQ(lonLat->GetCoverage(), "dem");
    EXPECT_EQ(lonLat->GetBoundingBox(), box);
    EXPECT_NE(lonLat->GetHash(), request->GetHash());

    // The reference bytes come from the fetcher class, so the fetch through the interface is
    // compared with a separate path to the same coverage.
    const std::string bytes =
        GetData(Core::MakeObject<WcsFetcher>(m_capabilities.Coverages.at(0)), Request("dem", box, std::nullopt, 128));
    ASSERT_FALSE(bytes.empty());
    int calls = 0;
    std::string viaInterface;
    service->GetDataAsync({request, [&](const Data::Array& data) {
                               ++calls;
                               if (data.GetInterface() && data.GetSize() > 0)
                                   viaInterface.assign(static_cast<const char*>(data.GetData()), data.GetSize());
                           }});
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    EXPECT_EQ(viaInterface, bytes);
    EXPECT_NE(s_server->Requests().back().find("&COVERAGE=dem&CRS=EPSG:4326&"), std::string::npos);
    int images = 0;
    int width = 0;
    service->GetMapAsync({request, [&](Pixmill::IImage* image) {
                              ++images;
                              width = image != nullptr ? image->GetWidth() : -1;
                          }});
    ASSERT_TRUE(PumpUntil([&] { return images > 0; }));
    EXPECT_EQ(width, 128);

    EXPECT_THROW(MapServices::ReadWcsCapabilities("<nothing/>"), std::exception);
}

} // namespace
