/*
 * Checks how WFS capabilities XML is turned into service data and a list of layers, from a
 * template file, inline documents and a live server. The template gets its base URL filled in by
 * Fixture, while Document wraps a single feature type in just enough valid XML for one detail to
 * be varied at a time. Parsing happens in the WfsCapabilities constructor, so a bad document shows
 * up as an exception from construction, and the tests compare its exact text. The last test serves
 * the template over HTTP and compares the resulting layer keys with those GDAL reports for the
 * same address.
 */
#include "ServicesTestSupport.h"

#include <Platform/Http/HttpClient.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>
#include <ZR/Spatial/Shape/Services/Wfs/WfsCapabilities.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/HostileXml.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using ZR::Spatial::Shape::Services::Wfs::GetLayersFromWfsCapabilities;
using ZR::Spatial::Shape::Services::Wfs::WfsCapabilities;
using ZR::Spatial::Shape::Services::Wfs::WfsLayer;

// Loads the template and puts the given base URL in place of each "@BASE@" marker, so the same
// document can be used with a fixed address or with the port of a running server.
std::string Fixture(const std::string& base) {
    std::string text =
        PlatformTests::nginx_detail::ReadWholeFile(ZrTesting::CaseFolder("Services") / "wfs-capabilities.xml");
    // The search resumes at the start of the text just inserted, not after it. A base that itself
    // contained "@BASE@" would therefore make this loop endless. The 6 in the replacement is the
    // length of the marker.
    for (std::size_t at = text.find("@BASE@"); at != std::string::npos; at = text.find("@BASE@", at))
        text.replace(at, 6, base);
    return text;
}

// Returns a reference into the given vector, so the vector must outlive the result. A missing key
// throws, which ends the test with the key in the message instead of dereferencing the end
// iterator.
const WfsLayer& Find(const std::vector<WfsLayer>& layers, const std::string& key) {
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const WfsLayer& l) { return l.Key() == key; });
    if (found == layers.end())
        throw std::runtime_error("no layer " + key);
    return *found;
}

// Maps a layer without a coordinate system to 0, so comparisons need no null check of their own.
std::int32_t Srs(const WfsLayer& layer) { return layer.Crs ? layer.Crs->GetSrsId() : 0; }

// A minimal document around one feature type (or around a whole body when given).
std::string Document(const std::string& featureType, const std::string& operations = "") {
    // The bounding box is appended after the caller's elements, so each document built here has
    // the corners 1 2 and 3 4 unless a test edits the string. The GetCapabilities address has no
    // "?", which the URL check on a:b:c relies on.
    return "<WFS_Capabilities version=\"2.0.0\"><ows:ServiceIdentification><ows:Title>T</ows:Title>"
           "<ows:ServiceTypeVersion>2.0.0</ows:ServiceTypeVersion></ows:ServiceIdentification>"
           "<ows:OperationsMetadata><ows:Operation name=\"GetCapabilities\"><ows:DCP><ows:HTTP>"
           "<ows:Get xlink:href=\"http://h/wfs\"/></ows:HTTP></ows:DCP></ows:Operation>" +
           operations + "</ows:OperationsMetadata><FeatureTypeList><FeatureType>" + featureType +
           "<ows:WGS84BoundingBox><ows:LowerCorner>1 2</ows:LowerCorner><ows:UpperCorner>3 4</ows:UpperCorner>"
           "</ows:WGS84BoundingBox></FeatureType></FeatureTypeList></WFS_Capabilities>";
}

TEST(WfsCapabilities, ReadsServiceOperationsAndLayers) {
    ShapeServicesTests::LogCapture log;
    // Clears what was captured before parsing, because the checks below expect exactly one
    // matching record and expect it to be the first line.
    ShapeServicesTests::LogCapture::Clear();
    const std::string text = Fixture("http://127.0.0.1:8080");
    const WfsCapabilities caps(text);
    EXPECT_EQ(caps.Version, "2.0.0");
    EXPECT_EQ(caps.ServiceUrl, "http://127.0.0.1:8080/wfs?");
    EXPECT_EQ(caps.CapabilitiesUrl, "http://127.0.0.1:8080/wfs?request=GetCapabilities&version=2.0.0");
    EXPECT_EQ(caps.Title, "Corridor features");
    // Only prefixes of names are WFS prefixes: text keeps "wfs:".
    EXPECT_EQ(caps.Abstract, "Vegetation wfs:layers along lines");
    EXPECT_EQ(caps.ServiceTypeVersion, "2.0.0");
    EXPECT_EQ(caps.Fees, "NONE");
    // Operation addresses are looked up under the name as written, "GetFeature", while the
    // parameter maps below use lower-case keys. at() throws on a missing key, so a change in key
    // case fails the test and does not add an empty entry.
    EXPECT_EQ(caps.OperationUrls.at("GetFeature"), "http://127.0.0.1:8080/wfs?typeNames=wfs:any&");
    EXPECT_EQ(caps.OperationParameters.at("getcapabilities"), std::vector<std::string>{"acceptversions"});
    EXPECT_EQ(caps.ParameterValues.at("getfeature").at("resulttype"), (std::vector<std::string>{"results", "hits"}));
    // The parameter without a name is logged once and passed over.
    const auto lines = ShapeServicesTests::LogCapture::Joined("|");
    // Must be an ASSERT: with no captured line, the call to front() below would be undefined
    // behaviour.
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("does not contain attribute 'name'") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(lines.front(), "6|ZR::Spatial::Shape::Services::Wfs::WfsCapabilities::ParseWfsCapabilitiesXml|WFS Error! "
                             "Operation 'GetCapabilities' does not contain attribute 'name' which is required by the "
                             "OGC WFS standard!");

    ASSERT_EQ(caps.Layers.size(), 4u); // the second "topp:roads" is dropped
    const WfsLayer& roads = Find(caps.Layers, "topp:roads");
    EXPECT_EQ(roads.Name, "roads");
    EXPECT_EQ(roads.NamespacePrefix, "topp");
    EXPECT_EQ(roads.Title, "Roads");
    EXPECT_EQ(roads.Keywords, (std::vector<std::string>{"roads", "transport"}));
    EXPECT_EQ(Srs(roads), 3794);
    // The order is min x, min y, max x, max y. Exact comparison of doubles works because parsing
    // the same decimal text gives the same value as the literal.
    EXPECT_EQ(roads.BoundingBox, (std::array<double, 4>{13.3, 45.4, 16.6, 46.9}));
    EXPECT_EQ(roads.CapabilitiesUrl, caps.CapabilitiesUrl);
    EXPECT_EQ(roads.ServiceUrl, caps.ServiceUrl);
    EXPECT_TRUE(roads.Reserved.empty());
    const WfsLayer& parcels = Find(caps.Layers, "parcels");
    EXPECT_EQ(parcels.NamespacePrefix, "");
    EXPECT_EQ(parcels.Title, "Parcels of wfs:cadastre");
    EXPECT_EQ(Srs(parcels), 3794);
    EXPECT_TRUE(parcels.Keywords.empty());
    EXPECT_EQ(Srs(Find(caps.Layers, "gis:lakes")), 4326);
    EXPECT_EQ(Find(caps.Layers, "gis:lakes").BoundingBox, (std::array<double, 4>{-10.5, 35.25, 30, 60}));
    // Compared with nullptr directly, since Srs would return 0 both for an absent system and for a
    // present one whose id is 0.
    EXPECT_EQ(Find(caps.Layers, "gis:towers").Crs, nullptr);
}

TEST(WfsCapabilities, Wfs11DocumentsAsMapServerWritesThem) {
    // WFS 1.1.0: DefaultSRS in place of DefaultCRS, a versioned URN, a feature type without a
    // WGS 84 box, and the "wfs:" prefix on the root.
    const std::string text =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<wfs:WFS_Capabilities xmlns:gml="http://www.opengis.net/gml" xmlns:wfs="http://www.opengis.net/wfs"
  xmlns:ows="http://www.opengis.net/ows" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.1.0">
<ows:ServiceIdentification><ows:Title>Corridors</ows:Title><ows:ServiceType codeSpace="OGC">OGC WFS</ows:ServiceType>
  <ows:ServiceTypeVersion>1.1.0</ows:ServiceTypeVersion><ows:Fees>none</ows:Fees></ows:ServiceIdentification>
<ows:OperationsMetadata>
  <ows:Operation name="GetCapabilities"><ows:DCP><ows:HTTP>
    <ows:Get xlink:type="simple" xlink:href="http://127.0.0.1/cgi-bin/mapserv?map=/srv/c.map&amp;"/>
    <ows:Post xlink:type="simple" xlink:href="http://127.0.0.1/cgi-bin/mapserv?map=/srv/c.map&amp;"/>
  </ows:HTTP></ows:DCP>
  <ows:Parameter name="service"><ows:Value>WFS</ows:Value></ows:Parameter></ows:Operation>
</ows:OperationsMetadata>
<FeatureTypeList><Operations><Operation>Query</Operation></Operations>
  <FeatureType><Name>spans</Name><Title>Spans</Title><DefaultSRS>urn:ogc:def:crs:EPSG::3794</DefaultSRS>
    <OutputFormats><Format>text/xml; subtype=gml/3.1.1</Format></OutputFormats>
    <ows:WGS84BoundingBox dimensions="2"><ows:LowerCorner>13.3 45.4</ows:LowerCorner>
      <ows:UpperCorner>16.6 46.9</ows:UpperCorner></ows:WGS84BoundingBox></FeatureType>
  <FeatureType><Name>towers</Name><Title>Towers</Title><DefaultSRS>urn:ogc:def:crs:EPSG:6.9:3794</DefaultSRS>
    <OtherSRS>urn:ogc:def:crs:EPSG::4326</OtherSRS></FeatureType>
</FeatureTypeList></wfs:WFS_Capabilities>)";
    const WfsCapabilities caps(text);
    EXPECT_EQ(caps.Version, "1.1.0");
    EXPECT_EQ(caps.ServiceTypeVersion, "1.1.0");
    // The "&amp;" of the attribute is decoded to "&", and the query string already in the address
    // is kept whole.
    EXPECT_EQ(caps.ServiceUrl, "http://127.0.0.1/cgi-bin/mapserv?map=/srv/c.map&");
    ASSERT_EQ(caps.Layers.size(), 2u);
    EXPECT_EQ(Srs(Find(caps.Layers, "spans")), 3794);
    EXPECT_EQ(Find(caps.Layers, "spans").BoundingBox, (std::array<double, 4>{13.3, 45.4, 16.6, 46.9}));
    // The default system wins: the 4326 listed under OtherSRS for this layer does not replace
    // 3794.
    EXPECT_EQ(Srs(Find(caps.Layers, "towers")), 3794);
    // A layer without a box is still listed, and its box is four zeros. Callers can't tell that
    // from a real box at the origin by the numbers alone.
    EXPECT_EQ(Find(caps.Layers, "towers").BoundingBox, (std::array<double, 4>{}));
}

TEST(WfsCapabilities, CrsNames) {
    struct Case {
        const char* text;
        std::int32_t code;
        // An empty text marks a name that must be accepted. Otherwise this is the expected
        // exception message and code is ignored.
        const char* error;
    };
    // Split at the colons, "urn:ogc:def:crs:EPSG::3794" has seven parts, the sixth being an empty
    // version, and a filled version such as 6.9 is accepted too. "EPSG:3794" at the end of the urn
    // leaves six parts and "::3794::x" makes nine, so both get the format error. The value
    // 99999999999 has the right shape but exceeds the 32-bit maximum of 2147483647.
    const Case cases[] = {
        {"urn:ogc:def:crs:OGC::CRS84", 4326, ""},
        {"urn:ogc:def:crs:EPSG::3794", 3794, ""},
        {"http://www.opengis.net/def/crs/EPSG/0/3794", 3794, ""},
        {"EPSG:3794", 0, "Crs format not recognized!"},
        {"urn:ogc:def:crs:EPSG:6.6:3794", 3794, ""},
        {"urn:ogc:def:crs:EPSG:6.9:3794", 3794, ""},
        {"urn:ogc:def:crs:OGC:1.3:CRS84", 4326, ""},
        {"urn:ogc:def:crs:EPSG::3794::x", 0,
         "Unsupported urn! Following format is requested: urn:ogc:def:crs:EPSG::3912"},
        {"urn:ogc:def:crs:EPSG:3794", 0, "Unsupported urn! Following format is requested: urn:ogc:def:crs:EPSG::3912"},
        {"urn:ogc:def:crs:OGC::CRS83", 0, "Only EPSG is supported"},
        {"urn:ogc:def:crs:EPSG::x", 0, "invalid stoi argument"},
        {"urn:ogc:def:crs:EPSG::99999999999", 0, "stoi argument out of range"},
        {"http://www.opengis.net/def/crs/EPSG/0/", 0, "invalid stoi argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.error == '\0')
            EXPECT_EQ(ZR::Spatial::Shape::Services::Wfs::EpsgCodeFromWfsName(c.text), c.code);
        else
            ZR_EXPECT_THROW_MESSAGE(ZR::Spatial::Shape::Services::Wfs::EpsgCodeFromWfsName(c.text), c.error);
    }
}

TEST(WfsCapabilities, FailuresAndEdges) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The first rows get step by step further into parsing: broken XML, no root element, wrong
    // root name, no version, no operations. The 1.0.0 document also lacks operations metadata yet
    // reports its version, so the version has to be checked before that lookup. In the last row
    // the unreadable DefaultCRS still raises its error although NoCRS is present.
    const Case cases[] = {
        {"<a", "Couldn't parse XML data"},
        {"<!-- nothing -->", "Cannot access the node"},
        {"<WMS_Capabilities/>", "XML data not correct!"},
        {"<WFS_Capabilities/>", "Attribute does not exist"},
        {"<WFS_Capabilities version=\"2.0.0\"/>", "No element was found that matches given predicate."},
        {"<WFS_Capabilities version=\"1.0.0\"><Capability/></WFS_Capabilities>",
         "WFS capabilities of an unsupported version: 1.0.0 (WFS 1.1 and 2.0 are read)"},
        {Document("<Title>t</Title>"), "Attribute does not exist"},
        {Document("<Name>a</Name>"), "Attribute does not exist"},
        {Document("<Name>a</Name><Title>t</Title><DefaultCRS>EPSG:4326</DefaultCRS>"), "Crs format not recognized!"},
        {Document("<Name>a</Name><Title>t</Title><DefaultCRS>EPSG:4326</DefaultCRS><NoCRS/>"),
         "Crs format not recognized!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{c.text}, c.error);
    }
    // These 300 elements are left unclosed, so the depth limit must be applied before or during
    // parsing. If the parser finished first, the message would be the one for broken XML, as for
    // "<a" above.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{deep}, "The capabilities document nests deeper than 256 levels");
    // Depth after a declaration that ends at its first '>' is depth.
    for (const std::string& hidden : ZrTesting::HiddenDepthDocuments("WFS_Capabilities", 10000)) {
        SCOPED_TRACE(hidden.substr(0, 24));
        ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{hidden}, "The capabilities document nests deeper than 256 levels");
    }

    // Corners without a blank, and a case-sensitive OWS lookup.
    std::string noBlank = Document("<Name>a</Name><Title>t</Title>");
    // Without the blank, "1,2" can't be divided into an x and a y.
    noBlank.replace(noBlank.find("1 2"), 3, "1,2");
    ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{noBlank}, "Can't read bounding box coordinates!");
    std::string otherCase = Document("<Name>a</Name><Title>t</Title>");
    // The first call renames the opening tag, so rfind then lands on the closing one. Both must
    // change, or the document would be malformed and fail with the parse error instead of the
    // lookup error.
    otherCase.replace(otherCase.find("ows:OperationsMetadata"), 22, "ows:operationsmetadata");
    otherCase.replace(otherCase.rfind("ows:OperationsMetadata"), 22, "ows:operationsmetadata");
    ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{otherCase}, "No element was found that matches given predicate.");
    std::string otherPrefix = Document("<Name>a</Name><Title>t</Title>");
    otherPrefix.replace(otherPrefix.find("ows:Title"), 9, "ows1:Title");
    // Repeats the same search on purpose: "ows1:Title" no longer contains "ows:Title", so this
    // call reaches the closing tag. The feature type's own Title has no prefix and is untouched.
    otherPrefix.replace(otherPrefix.find("ows:Title"), 9, "ows1:Title");
    ZR_EXPECT_THROW_MESSAGE(WfsCapabilities{otherPrefix}, "Attribute does not exist");

    // A name with two colons splits at the first; a service URL without "?" is joined with one.
    const WfsCapabilities two(Document("<wfs:Name>a:b:c</wfs:Name><Title>t</Title>"));
    ASSERT_EQ(two.Layers.size(), 1u);
    EXPECT_EQ(two.Layers[0].NamespacePrefix, "a");
    EXPECT_EQ(two.Layers[0].Name, "b:c");
    EXPECT_EQ(two.Layers[0].Key(), "a:b:c");
    EXPECT_EQ(two.CapabilitiesUrl, "http://h/wfs?request=GetCapabilities&version=2.0.0");
    EXPECT_EQ(two.Layers[0].BoundingBox, (std::array<double, 4>{1, 2, 3, 4}));
    // The feature type names no coordinate system at all, and the layer then gets 4326 instead of
    // a null Crs.
    EXPECT_EQ(Srs(two.Layers[0]), 4326);
}

TEST(WfsCapabilities, LayersExport) {
    ZR_EXPECT_THROW_MESSAGE(GetLayersFromWfsCapabilities(nullptr, 10), "Pointer of char must not be null!");
    // The pointer is valid here, so the size check alone is exercised.
    ZR_EXPECT_THROW_MESSAGE(GetLayersFromWfsCapabilities("x", 0), "xmlSize cannot be 0");
    const std::string text = Fixture("http://h");
    // Exactly xmlSize bytes are read: a cut document does not parse.
    ZR_EXPECT_THROW_MESSAGE(GetLayersFromWfsCapabilities(text.data(), text.size() / 2), "Couldn't parse XML data");
    EXPECT_EQ(GetLayersFromWfsCapabilities(text.data(), text.size()).size(), 4u);
}

// The capabilities served by nginx, read here and by GDAL's WFS driver.
TEST(WfsCapabilities, SameLayerNamesAsGdal) {
    // Only the two programs are probed. A python3 without the osgeo module is not skipped: its
    // import error gives a non-zero status, which fails the assertion on gdal.status.
    if (!PlatformTests::NginxTestServer::Available() || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "nginx or python3 missing";
    PlatformTests::NginxTestServer server;
    // The server has to exist first, because its address is written into the document that it then
    // serves as "wfs".
    const std::string base = server.HttpUrl("");
    PlatformTests::nginx_detail::WriteWholeFile(server.Root() / "wfs", Fixture(base));
    const auto client = Platform::Network::Http::HttpClient::Create(base, "HttpClient/1.0");
    std::string body;
    try {
        body = ZR::Spatial::Shape::Services::ArcGis::SendGetRequest(client.GetInterface(), base + "/wfs?service=WFS",
                                                                    nullptr);
    } catch (const std::exception& e) {
        // Adds the server's access log to the failure, which shows whether the request arrived at
        // all.
        FAIL() << e.what() << "\n" << server.AccessLog();
    }
    // Sets make the comparison independent of layer order. They also merge duplicates, and two
    // empty sets would be equal, so the final check on four keys is needed as well.
    std::set<std::string> ours;
    for (const WfsLayer& layer : GetLayersFromWfsCapabilities(body.data(), body.size()))
        ours.insert(layer.Key());

    // The address is passed as a separate argument and read through sys.argv[1], so it needs no
    // quoting inside the script.
    const ZrTesting::CommandResult gdal = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import ogr, gdal\ngdal.UseExceptions()\nds = ogr.Open('WFS:' + sys.argv[1])\n"
         "print('\\n'.join(ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())))",
         base + "/wfs"});
    ASSERT_EQ(gdal.status, 0);
    std::set<std::string> theirs;
    std::istringstream lines(gdal.output);
    // Skips blank lines, since print writes one even when GDAL finds no layers, and it would
    // otherwise count as a layer with an empty name.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            theirs.insert(line);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.size(), 4u);
}

} // namespace
