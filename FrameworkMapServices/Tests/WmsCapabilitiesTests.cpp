/*
 * Checks the reading of WMS 1.3.0 capabilities, from documents held in memory and without a
 * server. The sample file serves the tests on inheritance between layers, while WithTopLayer
 * builds small documents for single rules and for failures. Reading takes place in the
 * constructor, which either gives a complete object or throws, so the failure tests only construct
 * and compare messages. The last tests follow the service address that a document names: which
 * ones are refused, and how a change of host reaches first a log hook and then the log file.
 */
#include <Wms/WmsCapabilities.h>

#include <Core/LogRecord.h>
#include <Platform/Interfaces/IAppLogger.h>
#include <Platform/Logger.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using MapServices::LonLatBox;
using MapServices::Wms::WmsCapabilities;

// Binary mode keeps the bytes as they are, line ends included. A file that can't be opened gives
// an empty string, which would then show up as a failed reading of the document.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The search continues behind the inserted text, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty, as an empty one matches at every
// position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string SampleDocument(const std::string& base = "http://127.0.0.1:8080") {
    std::string text = ReadFile(ZrTesting::CaseFolder("MapServices") / "wms-capabilities.xml");
    ReplaceAll(text, "@BASE@", base);
    return text;
}

// A minimal document around a top layer's content.
std::string WithTopLayer(const std::string& layer, const std::string& href = "http://h/wms?") {
    // The href goes into the attribute as it is, which lets the address tests pass any text. Only
    // GetCapabilities is offered, and an empty layer argument leaves the document without a top
    // layer, which is one of the failure cases.
    return R"(<WMS_Capabilities version="1.3.0"><Service><Name>WMS</Name></Service><Capability><Request>)"
           R"(<GetCapabilities><DCPType><HTTP><Get><OnlineResource xlink:href=")" +
           href + R"("/></Get></HTTP></DCPType></GetCapabilities></Request>)" + layer +
           "</Capability></WMS_Capabilities>";
}

LonLatBox Box(double x0, double y0, double x1, double y1) { return LonLatBox{{x0, y0}, {x1, y1}}; }

// Keeps the order of the list, since that order is itself under test.
std::vector<std::string> LayerNames(const WmsCapabilities& capabilities) {
    std::vector<std::string> names;
    for (const auto& layer : capabilities.Layers)
        names.push_back(layer->Name);
    return names;
}

TEST(WmsCapabilities, ServiceAndTopLayer) {
    const std::string document = SampleDocument();
    const WmsCapabilities capabilities(document);
    EXPECT_EQ(capabilities.Version, "1.3.0");
    EXPECT_EQ(capabilities.Name, "WMS");
    EXPECT_EQ(capabilities.Title, "Test & map service");
    EXPECT_EQ(capabilities.Abstract, "Layers for the fetcher tests");
    EXPECT_EQ(capabilities.ServiceUrl, "http://127.0.0.1:8080/wms?");
    // The URL is derived from the service address, whose ? is already there, so the parameters
    // follow it directly.
    EXPECT_EQ(capabilities.GetCapabilitiesUrl, "http://127.0.0.1:8080/wms?request=GetCapabilities&version=1.3.0");
    // The text is kept whole and unchanged, so it can be stored or read again later.
    EXPECT_EQ(capabilities.Document, document);
    EXPECT_EQ(capabilities.LayerTitle, "World");
    EXPECT_EQ(capabilities.LayerAbstract, "Top layer");
    EXPECT_EQ(capabilities.MapFormats, (std::vector<std::string>{"image/png", "image/jpeg"}));
    EXPECT_EQ(capabilities.FeatureInfoFormats, (std::vector<std::string>{"text/plain"}));
    EXPECT_EQ(capabilities.ExceptionFormats, (std::vector<std::string>{"XML", "INIMAGE"}));
    EXPECT_EQ(capabilities.CrsList, (std::vector<std::string>{"CRS:84", "EPSG:4326"}));
    EXPECT_EQ(capabilities.GeographicBox, Box(-180, -85, 180, 85));
    ASSERT_EQ(capabilities.BoundingBoxes.size(), 1u);
    EXPECT_EQ(capabilities.BoundingBoxes[0].Crs, "CRS:84");
}

TEST(WmsCapabilities, LeafLayersWithWhatTheyInherit) {
    const WmsCapabilities capabilities(SampleDocument());
    // Depth first with a stack: B, then A's children in reverse; the named group A is not listed.
    ASSERT_EQ(LayerNames(capabilities), (std::vector<std::string>{"B", "A2", "A1"}));
    EXPECT_FALSE(capabilities.FindLayer("A"));
    // Names are matched with their letter case: a1 does not find A1.
    EXPECT_FALSE(capabilities.FindLayer("a1"));
    const auto a1 = capabilities.FindLayer("A1");
    const auto a2 = capabilities.FindLayer("A2");
    const auto b = capabilities.FindLayer("B");
    ASSERT_TRUE(a1 && a2 && b);
    // The lookup gives the object in the list, not a copy, so a change made through one is seen
    // through the other.
    EXPECT_EQ(a1.GetRaw(), capabilities.Layers[2].GetRaw());

    EXPECT_EQ(a1->ServiceUrl, capabilities.ServiceUrl);
    EXPECT_EQ(a1->GetCapabilitiesUrl, capabilities.GetCapabilitiesUrl);
    EXPECT_EQ(a1->Title, "First of A");
    EXPECT_EQ(a1->Abstract, "Roads");
    EXPECT_EQ(b->Abstract, "");

    // CRS: own first, then the parents' (A adds EPSG:3857, the top layer CRS:84 and EPSG:4326).
    EXPECT_EQ(a1->CrsList, (std::vector<std::string>{"EPSG:3857", "CRS:84", "EPSG:4326"}));
    EXPECT_EQ(b->CrsList, (std::vector<std::string>{"CRS:84", "EPSG:4326"}));

    // Styles: own, then inherited ones; the legend as written.
    ASSERT_EQ(a1->Styles.size(), 2u);
    EXPECT_EQ(a1->Styles[0].Name, "dark");
    EXPECT_EQ(a1->Styles[0].LegendWidth, 0);
    const auto& inherited = a1->Styles[1];
    EXPECT_EQ(inherited.Name, "default");
    EXPECT_EQ(inherited.Title, "Default");
    EXPECT_EQ(inherited.LegendFormat, "image/png");
    EXPECT_EQ(inherited.LegendLinkType, "simple");
    EXPECT_EQ(inherited.LegendUrl, "http://127.0.0.1:8080/legend.png");
    EXPECT_EQ(inherited.LegendWidth, 20);
    EXPECT_EQ(inherited.LegendHeight, 12);
    ASSERT_EQ(b->Styles.size(), 1u);

    // Dimensions: a child's dimension replaces the parent's of the same name.
    ASSERT_EQ(a1->Dimensions.size(), 2u);
    EXPECT_EQ(a1->Dimensions[0].Name, "elevation");
    EXPECT_EQ(a1->Dimensions[0].DefaultValue, ""); // "default" is optional
    EXPECT_EQ(a1->Dimensions[0].Units, "m");
    EXPECT_EQ(a1->Dimensions[0].Values, (std::vector<std::string>{"0", "100", "200"}));
    EXPECT_EQ(a1->Dimensions[0].Interval, 0);
    const auto time = a1->FindTimeDimension();
    ASSERT_TRUE(time);
    EXPECT_EQ(time->DefaultValue, "2020-01-01");
    EXPECT_EQ(time->Interval, 1);
    EXPECT_EQ(time->Values, (std::vector<std::string>{"2020-01-01", "2020-12-31", "P1D"}));
    const auto ownTime = a2->FindTimeDimension();
    ASSERT_TRUE(ownTime);
    // The replacement is complete. A2's own time has no default, and the parent's 2020-01-01 is
    // not carried over to fill the gap.
    EXPECT_EQ(ownTime->Values, (std::vector<std::string>{"2021-01-01", "2021-02-01"}));
    EXPECT_EQ(ownTime->DefaultValue, "");
    // One entry, because the time of the same name was replaced and not added next to the
    // inherited one.
    EXPECT_EQ(a2->Dimensions.size(), 1u);
    EXPECT_FALSE(a2->FindElevationDimension());
    EXPECT_TRUE(a1->FindElevationDimension());

    // Extents: boxes as written (ordered), the geographic box the leaf's own or the top layer's.
    ASSERT_EQ(a1->BoundingBoxes.size(), 1u);
    EXPECT_EQ(a1->BoundingBoxes[0].Crs, "EPSG:3857");
    EXPECT_EQ(a1->BoundingBoxes[0].Box, Box(10, -5, 20, 5));
    EXPECT_EQ(a1->GeographicBox, Box(-180, -85, 180, 85));
    EXPECT_EQ(a2->GeographicBox, Box(10, 40, 20, 50));
    EXPECT_TRUE(a2->BoundingBoxes.empty());

    // The selected value is the one thing that changes.
    a1->GetTimeDimension().SelectedValue = "2020-06-01";
    // A selected value goes before the default. Layer B has none selected, so its current value
    // remains the default, 2020-01-01.
    EXPECT_EQ(a1->FindTimeDimension()->CurrentValue(), "2020-06-01");
    EXPECT_EQ(b->FindTimeDimension()->CurrentValue(), "2020-01-01"); // B's own copy of the top layer's
    // The two lookups differ when there is no such dimension: the Find method gives an empty
    // result, while this one throws.
    const WmsCapabilities plain(WithTopLayer("<Layer><Name>p</Name></Layer>"));
    try {
        plain.Layers.at(0)->GetTimeDimension();
        ADD_FAILURE() << "found a time dimension";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Time dimension not present");
    }
}

TEST(WmsCapabilities, DimensionTexts) {
    struct Case {
        const char* text;
        int interval;
        std::vector<std::string> values;
    };
    // A comma decides first. Without one, a text with slashes is split at them and Interval
    // becomes 1. With one, the text is split only at commas, so 2020-01-01/2020-02-01/P1D stays
    // together as a single value and Interval stays 0. An empty text gives one empty value, not an
    // empty list.
    const Case cases[] = {
        {"2020-01-01/2020-12-31/P1D", 1, {"2020-01-01", "2020-12-31", "P1D"}},
        {"2020-01-01,2020-02-01", 0, {"2020-01-01", "2020-02-01"}},
        {"2020-01-01/2020-02-01/P1D,2021-01-01", 0, {"2020-01-01/2020-02-01/P1D", "2021-01-01"}},
        {"", 0, {""}},
    };
    for (const Case& c : cases) {
        const WmsCapabilities capabilities(
            WithTopLayer(std::string(R"(<Layer><Name>L</Name><Dimension name="time" units="ISO8601" default="x">)") +
                         c.text + "</Dimension></Layer>"));
        const auto& dimension = capabilities.Layers.at(0)->Dimensions.at(0);
        EXPECT_EQ(dimension.Interval, c.interval) << c.text;
        EXPECT_EQ(dimension.Values, c.values) << c.text;
    }
}

TEST(WmsCapabilities, SingleTopLayerIsItsOwnLeaf) {
    // A top layer without children is itself the leaf, so it is listed as well as being the source
    // of the service's own layer data.
    const WmsCapabilities capabilities(WithTopLayer(R"(<Layer><Name>only</Name><CRS>EPSG:3857</CRS></Layer>)"));
    ASSERT_EQ(LayerNames(capabilities), (std::vector<std::string>{"only"}));
    // With no geographic box on the layer or above it, the result is the empty box and not the
    // whole world.
    EXPECT_EQ(capabilities.Layers[0]->GeographicBox, LonLatBox::Empty());
    EXPECT_EQ(capabilities.GetCapabilitiesUrl, "http://h/wms?request=GetCapabilities&version=1.3.0");
    const WmsCapabilities noQuestion(WithTopLayer(R"(<Layer><Name>only</Name></Layer>)", "http://h/wms"));
    EXPECT_EQ(noQuestion.GetCapabilitiesUrl, "http://h/wmsrequest=GetCapabilities&version=1.3.0");
}

TEST(WmsCapabilities, FailuresAbortTheWholeReading) {
    // Ends inside an open LegendURL, so each case that uses it has to add the rest and close the
    // LegendURL, Style and Layer elements itself.
    const std::string legend = R"(<Layer><Name>L</Name><Style><Name>s</Name><LegendURL>)";
    struct Case {
        std::string document;
        std::string error;
    };
    // A single fault anywhere ends the reading: the nameless second child fails the document
    // although its sibling is complete. The cases show what is required: a name for a leaf layer
    // and a style, a format and link type for a legend, name and units for a dimension, and all
    // four sides for a box. Numbers are converted during the reading, so a width of "w" fails
    // there and not at first use.
    const std::vector<Case> cases = {
        {"", "Cannot access the node"},
        {R"(<WMT_MS_Capabilities version="1.1.1"/>)", "Error wrong file"},
        {R"(<WMS_Capabilities><Service><Name>x</Name></Service></WMS_Capabilities>)", "Attribute does not exist"},
        {R"(<WMS_Capabilities version="1.3.0"><Capability/></WMS_Capabilities>)", "Attribute does not exist"},
        {WithTopLayer(""), "Attribute does not exist"},
        {WithTopLayer("<Layer><Title>no name</Title></Layer>"), "Attribute does not exist"},
        {WithTopLayer("<Layer><Layer><Name>a</Name></Layer><Layer/></Layer>"), "Attribute does not exist"},
        {WithTopLayer("<Layer><Name>L</Name><Style><Title>t</Title></Style></Layer>"), "Attribute does not exist"},
        {WithTopLayer(legend + "<OnlineResource xlink:type='simple' xlink:href='x'/></LegendURL></Style></Layer>"),
         "Attribute does not exist"},
        {WithTopLayer(legend + "<Format>f</Format><OnlineResource xlink:href='x'/></LegendURL></Style></Layer>"),
         "Attribute does not exist"},
        {WithTopLayer(R"(<Layer><Name>L</Name><Style><Name>s</Name><LegendURL width="w"><Format>f</Format>)"
                      R"(<OnlineResource xlink:type='simple' xlink:href='x'/></LegendURL></Style></Layer>)"),
         "invalid stoll argument"},
        {WithTopLayer(R"(<Layer><Name>L</Name><Dimension name="time">1</Dimension></Layer>)"),
         "Attribute does not exist"},
        {WithTopLayer(R"(<Layer><Name>L</Name><Dimension units="u">1</Dimension></Layer>)"),
         "Attribute does not exist"},
        {WithTopLayer(R"(<Layer><Name>L</Name><BoundingBox CRS="c" minx="0" miny="0" maxx="1"/></Layer>)"),
         "Attribute does not exist"},
        {WithTopLayer(R"(<Layer><Name>L</Name><BoundingBox CRS="c" minx="a" miny="0" maxx="1" maxy="1"/></Layer>)"),
         "invalid stod argument"},
        {WithTopLayer(R"(<Layer><Name>L</Name><EX_GeographicBoundingBox><westBoundLongitude>1)"
                      R"(</westBoundLongitude></EX_GeographicBoundingBox></Layer>)"),
         "Attribute does not exist"},
        {"<WMS_Capabilities", "expected >"},
    };
    for (const Case& c : cases) {
        try {
            WmsCapabilities capabilities(c.document);
            ADD_FAILURE() << "read: " << c.document;
        } catch (const std::exception& e) {
            // Here the whole message has to match. Many different omissions share the text
            // "Attribute does not exist", so the document is printed to tell which case failed.
            EXPECT_EQ(std::string(e.what()), c.error) << c.document;
        }
    }
}

TEST(WmsCapabilities, ServerChosenAddressesAreChecked) {
    const std::string layer = "<Layer><Name>L</Name></Layer>";
    // Another scheme, a user name with password, and an address without a host are each enough for
    // a refusal.
    for (const char* href :
         {"ftp://h/wms?", "file:///etc/passwd", "http://user:secret@h/wms?", "/relative/wms?", "javascript:alert(1)"}) {
        try {
            WmsCapabilities capabilities(WithTopLayer(layer, href));
            ADD_FAILURE() << "accepted " << href;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Service address refused"), std::string::npos) << e.what();
            // The refused address may hold a password, so the message must not repeat it.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
    // The address the user gave was https: the document may not step down to http.
    EXPECT_THROW(WmsCapabilities(WithTopLayer(layer, "http://h/wms?"), "https://h/wms?request=GetCapabilities"),
                 std::runtime_error);
    // A move to another host is allowed and logged.
    static std::vector<std::string> logged;
    logged.clear();
    const auto previous = Platform::Logger::SetLogHook([](std::int32_t, const char*, const char*, std::int32_t,
                                                          const char* message) { logged.emplace_back(message); });
    EXPECT_NO_THROW(WmsCapabilities(WithTopLayer(layer, "https://other/wms?"), "https://h/wms?key=secret"));
    // The earlier hook is put back before the ASSERT, which would leave the test at once if it
    // failed and keep the hook in place for later tests.
    Platform::Logger::SetLogHook(previous);
    ASSERT_EQ(logged.size(), 1u);
    // The addresses name no port, so 443 is filled in as the default for https. Comparing the
    // whole line also shows that the query with its key is left out.
    EXPECT_EQ(logged[0], "The service moves from host h:443 to host other:443");
    // Going from http up to https is allowed, and the scheme is recognised in capitals.
    EXPECT_NO_THROW(WmsCapabilities(WithTopLayer(layer, "HTTPS://h:8443/wms?"), "http://h/wms"));
}

TEST(WmsCapabilities, AHostChangeReachesTheDefaultLog) {
    // No hook of the test's own: the line goes through the platform's log front end, installed
    // as a deliverable's setup does, to the log file.
    Platform::Logger::InstallLogFrontEnd();
    const ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "service.log").string();
    const auto logger = Platform::Logger::GetAppLogger();
    ASSERT_TRUE(logger);
    ASSERT_TRUE(logger->Start(path.c_str()));
    logger->SetEnabled(true);
    EXPECT_NO_THROW(WmsCapabilities(WithTopLayer("<Layer><Name>L</Name></Layer>", "https://other/wms?"),
                                    "https://h/wms?key=secret"));
    // Logging is switched off before the file is read, so nothing more is added to it, and the
    // shared logger is not left enabled for other tests.
    logger->SetEnabled(false);
    std::ifstream in(path);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function and not a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("The service moves from host h:443 to host other:443"), std::string::npos) << text;
    // The search covers the whole file, so the key must not appear in any other line that was
    // logged during the reading either.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

} // namespace
