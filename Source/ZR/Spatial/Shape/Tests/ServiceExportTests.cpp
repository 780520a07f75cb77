// The web feature service exports: WFS capabilities documents, and ArcGIS servers served by
// Testing/Servers/arcgis_server.py on the loopback address.

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IString.h>
#include <Data/ObjectList.h>
#include <Data/Properties.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/ArcGisTestServer.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZrTesting::ArcGisTestServer;
using ZrTesting::ArcGisToken;
using ZrTesting::DefaultEpsg;
using ServerPtr = Core::Ptr<ZR::Interfaces::IArcGisMapServer>;
using LayerPtr = Core::Ptr<ZR::Interfaces::IArcGisFeatureLayer>;
using ShapeLayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// Paths in Requests() begin with this prefix, while the lists from Paths() are compared without
// it. It starts with "/", which the URL objects drop, hence the substr(1) in the checks on
// GetPath().
const std::string& ServicePath = ArcGisTestServer::ServicePath;

// The three helpers build the texts for a null argument, a null out-parameter and an out-parameter
// that already holds something. Tests compare complete strings, so a changed wording in the
// exports has to be changed here too.
std::string NullMessage(const std::string& type) { return "Pointer of " + type + " must not be null!"; }
std::string OutMessage(const std::string& type) {
    return "Pointer to a pointer of " + type + " must not be null! Address of return must be specified!";
}
std::string OccupiedMessage(const std::string& type) {
    return "Pointer of " + type + " must be null in order to avoid memory leaks!";
}

// The message of a failed export call; "<success>" when it succeeded.
template <class Call>
std::string Failure(Call&& call) {
    // Each call gets a new error object, so a message from an earlier call can't satisfy a later
    // check.
    Core::ErrorCode error;
    if (call(error.GetAddressOf()))
        return "<success>";
    // Every failure that passes through here must carry code 2, so the tests need to compare only
    // the message. A call that succeeds by mistake shows up as "<success>" in the mismatch.
    EXPECT_EQ(error.GetCode(), 2);
    return std::string(error.GetMessage());
}

// ---- WFS capabilities ----

std::string Capabilities(const std::string& base) {
    // The case file holds the placeholder "@BASE@" where the server address belongs, so one
    // document serves both fixed addresses and a server on a port known only at run time.
    std::string text =
        PlatformTests::nginx_detail::ReadWholeFile(ZrTesting::CaseFolder("Services") / "wfs-capabilities.xml");
    // The search goes on from the place just replaced, and 6 is the length of the placeholder. The
    // base must not contain "@BASE@" itself, or the loop would find it again and never end.
    for (std::size_t at = text.find("@BASE@"); at != std::string::npos; at = text.find("@BASE@", at))
        text.replace(at, 6, base);
    return text;
}

// Runs the export and turns its object list into typed pointers. A failed call is recorded here
// and gives an empty vector, so the caller's size check stops the test instead of a null pointer.
std::vector<Core::Ptr<ZR::Interfaces::IWfsLayer>> WfsLayers(const std::string& text) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), text.size(), list.GetAddressOf(),
                                                            error.GetAddressOf()))
        << error.GetMessage();
    if (!list)
        return {};
    return Data::ObjectList(list).ToVector<ZR::Interfaces::IWfsLayer>();
}

// Gives the name in the form "prefix:name", or the bare name for a layer without a prefix:
// "topp:roads", but "parcels". This is also the form compared with GDAL's layer names.
std::string Key(ZR::Interfaces::IWfsLayer& layer) {
    const std::string prefix = layer.GetNamespacePrefix();
    return prefix.empty() ? std::string(layer.GetName()) : prefix + ":" + layer.GetName();
}

// The returned reference points to an object held by the vector, so the vector must outlive it. A
// missing key throws, which ends the test with the key in the message.
ZR::Interfaces::IWfsLayer& FindWfs(const std::vector<Core::Ptr<ZR::Interfaces::IWfsLayer>>& layers,
                                   const std::string& key) {
    for (const auto& layer : layers)
        if (Key(*layer) == key)
            return *layer;
    throw std::runtime_error("no layer " + key);
}

// A call that succeeds but hands out no CRS object counts as 0. A layer without a spatial
// reference can then be checked like the others.
std::int32_t WfsSrs(ZR::Interfaces::IWfsLayer& layer) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    EXPECT_TRUE(layer.GetCrs(crs.GetAddressOf(), nullptr));
    return crs ? crs->GetSrsId() : 0;
}

TEST(WfsExport, ArgumentChecksInOrder) {
    // The document is complete and valid, so each failure below comes from the one argument that
    // was changed.
    const std::string text = Capabilities("http://h");
    const std::string list = "struct Data::Interfaces::IObjectList";
    Core::Ptr<Data::Interfaces::IObjectList> out;
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(nullptr, 10, out.GetAddressOf(), e);
              }),
              NullMessage("char"));
    // The text pointer is good and only the size is 0, so the size has a check and a message of
    // its own.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), 0, out.GetAddressOf(), e);
              }),
              "xmlSize cannot be 0");
    // The out-parameter is looked at only after the document was read.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), text.size(), nullptr, e);
              }),
              OutMessage(list));
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  // Half of the document is broken XML and the out-parameter is null as well. The
                  // parse error wins, which fixes the order: read first, check the out-parameter
                  // afterwards.
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), text.size() / 2, nullptr, e);
              }),
              "Couldn't parse XML data");
    Data::ObjectList occupied;
    // slot is a plain copy of the pointer, and the list stays owned by occupied. After the refused
    // call it must still hold the same address.
    Data::Interfaces::IObjectList* slot = occupied.GetInterface().GetRaw();
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), text.size(), &slot, e);
              }),
              OccupiedMessage(list));
    EXPECT_EQ(slot, occupied.GetInterface().GetRaw());
    // The failed calls that were given out must not have stored anything in it.
    EXPECT_TRUE(out.IsEmpty());
}

TEST(WfsExport, LayersOfEveryCrsForm) {
    // Each of the four layers states its CRS in a different way, so each lookup below covers a
    // separate branch of the CRS parsing.
    const auto layers = WfsLayers(Capabilities("http://127.0.0.1:8080"));
    ASSERT_EQ(layers.size(), 4u); // the second "topp:roads" is left out
    ZR::Interfaces::IWfsLayer& roads = FindWfs(layers, "topp:roads");
    EXPECT_STREQ(roads.GetName(), "roads");
    EXPECT_STREQ(roads.GetTitle(), "Roads");
    EXPECT_STREQ(roads.GetReserved(), "");
    // URN, URI, none (CRS84) and NoCRS.
    EXPECT_EQ(WfsSrs(roads), 3794);
    EXPECT_EQ(WfsSrs(FindWfs(layers, "parcels")), 3794);
    EXPECT_EQ(WfsSrs(FindWfs(layers, "gis:lakes")), 4326);
    EXPECT_EQ(WfsSrs(FindWfs(layers, "gis:towers")), 0);
    EXPECT_STREQ(FindWfs(layers, "parcels").GetTitle(), "Parcels of wfs:cadastre");

    Core::Ptr<Data::Interfaces::IArrayContainer> keywords;
    ASSERT_TRUE(roads.GetKeywords(keywords.GetAddressOf(), nullptr));
    ASSERT_EQ(keywords->GetBlockCount(), 2u);
    // A block is read with its explicit size, so the check does not rely on a terminating zero
    // after the keyword.
    const auto block = [&](std::size_t i) {
        return std::string(static_cast<const char*>(keywords->GetBlockData(i, nullptr)),
                           keywords->GetBlockSize(i, nullptr));
    };
    EXPECT_EQ(block(0), "roads");
    EXPECT_EQ(block(1), "transport");

    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    ASSERT_TRUE(roads.GetBoundingBox(box.GetAddressOf(), nullptr));
    // The corners are compared exactly, without a tolerance: the numbers of the document must
    // arrive unchanged, with the smaller pair in min and the larger in max.
    EXPECT_EQ(box->GetBox()->min.x, 13.3);
    EXPECT_EQ(box->GetBox()->min.y, 45.4);
    EXPECT_EQ(box->GetBox()->max.x, 16.6);
    EXPECT_EQ(box->GetBox()->max.y, 46.9);

    Core::Ptr<Platform::Interfaces::IUrl> service;
    ASSERT_TRUE(roads.GetServiceUrl(service.GetAddressOf(), nullptr));
    EXPECT_STREQ(service->GetHost(), "127.0.0.1");
    EXPECT_EQ(service->GetPort(), 8080);
    EXPECT_STREQ(service->GetPath(), "wfs"); // the URL object keeps paths without the first "/"
    Core::Ptr<Platform::Interfaces::IUrl> capabilities;
    ASSERT_TRUE(roads.GetCapabilitiesUrl(capabilities.GetAddressOf(), nullptr));
    // Only this part of the query is searched for, so other parameters may stand before or after
    // it.
    EXPECT_NE(std::string(capabilities->GetQuery()).find("request=GetCapabilities&version=2.0.0"), std::string::npos);

    // The layer operations keep the out-parameter rules.
    Core::ErrorCode error;
    EXPECT_FALSE(roads.GetCrs(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), OutMessage("struct ZR::Interfaces::ICrs"));
    // box still owns the object and held just repeats its address. The refusal protects that
    // reference from being overwritten.
    ZR::Interfaces::IBoundingBox2d* held = box.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(roads.GetBoundingBox(&held, occupied.GetAddressOf()));
    EXPECT_EQ(occupied.GetMessage(), OccupiedMessage("struct ZR::Interfaces::IBoundingBox2d"));

    // "EPSG:n" is not a form of these documents.
    std::string text = Capabilities("http://h");
    // 26 is the length of "urn:ogc:def:crs:EPSG::3794". Only the first occurrence is changed, and
    // that is enough: one unreadable CRS fails the whole call and does not merely drop its layer.
    text.replace(text.find("urn:ogc:def:crs:EPSG::3794"), 26, "EPSG:3794");
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  Core::Ptr<Data::Interfaces::IObjectList> out;
                  return ZRSpatialShape_GetLayersFromWfsCapabilities(text.data(), text.size(), out.GetAddressOf(), e);
              }),
              "Crs format not recognized!");
}

// nginx serves the capabilities file; GDAL's WFS driver lists the layers the export gives.
TEST(WfsExport, SameLayerNamesAsGdal) {
    // Both programs are needed: nginx to serve the document, Python to run GDAL's bindings.
    // Without either of them the test is skipped, not failed.
    if (!PlatformTests::NginxTestServer::Available() || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "nginx or python3 missing";
    PlatformTests::NginxTestServer server;
    // The document names its own service address, so the server must be up and its port known
    // before the text can be built.
    const std::string base = server.HttpUrl("");
    const std::string text = Capabilities(base);
    // The document is stored as a plain file named "wfs". nginx ignores the query string when it
    // picks a static file, so GDAL gets it whatever parameters it appends.
    PlatformTests::nginx_detail::WriteWholeFile(server.Root() / "wfs", text);
    // Sets are used on both sides, since the order in which the layers are listed is not part of
    // the comparison.
    std::set<std::string> ours;
    for (const auto& layer : WfsLayers(text))
        ours.insert(Key(*layer));
    // With "-c" the first extra argument becomes sys.argv[1], here the service address.
    // UseExceptions turns a failed open into an exception, so the process ends with a non-zero
    // status and the check below shows its output.
    const ZrTesting::CommandResult gdal = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import ogr, gdal\ngdal.UseExceptions()\nds = ogr.Open('WFS:' + sys.argv[1])\n"
         "print('\\n'.join(ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())))",
         base + "/wfs"});
    ASSERT_EQ(gdal.status, 0) << gdal.output;
    std::set<std::string> theirs;
    std::istringstream lines(gdal.output);
    // print ends its output with a line break, and blank lines are dropped so that none counts as
    // a layer name.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            theirs.insert(line);
    EXPECT_EQ(ours, theirs);
}

// ---- ArcGIS ----

Data::Variant Attribute(ZR::Interfaces::IShapeObject* shape, const char* name) {
    // The error argument is null because a failure is reported by the exception, which names the
    // attribute. The second half of the condition catches a call that succeeds without giving a
    // value.
    Core::Ptr<ZR::Interfaces::IAttributeValue> value;
    if (!shape->GetAttributeValueByNameOrAlias(name, value.GetAddressOf(), nullptr) || !value)
        throw std::runtime_error(std::string("no attribute ") + name);
    Data::Variant result;
    value->GetValue(&result);
    return result;
}

// Wraps a raw property set just long enough to read one value. Callers go on using the raw
// pointer, which belongs to the server or layer object it was taken from.
Data::Variant Property(Data::Interfaces::IProperties* properties, const std::string& name) {
    return Data::Properties(Core::Ptr<Data::Interfaces::IProperties>(properties)).GetValue(name);
}

// Fixture over one shared test server that logs its requests. Open, Layers, Loaded and Download
// each call an export and record a failure with its message. Many tests compare the log exactly,
// so it matters which helper adds requests: Open and Layers leave one each, Loaded empties the log
// when it is done, and Download leaves its own.
class ArcGisExport : public ZrTesting::ArcGisServerSuite {
protected:
    void SetUp() override {
        ArcGisServerSuite::SetUp();
        // The base class may skip the test when the server can't run, and the server must not be
        // touched then. Otherwise the log is emptied so that requests of an earlier test are not
        // counted.
        if (!IsSkipped())
            s_server->ClearRequests();
    }

    // Opening already sends the item information request, so tests that compare the log expect
    // that entry or clear it first.
    static ServerPtr Open(Data::Interfaces::ISecureString* token = nullptr) {
        ServerPtr server;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRSpatialShape_OpenArcGisMapServer(s_server->Service().c_str(), token, server.GetAddressOf(),
                                                       error.GetAddressOf()))
            << error.GetMessage();
        return server;
    }

    // Fetches the catalogue anew on each call and returns new layer objects. Information loaded
    // into a layer from an earlier call is therefore not found in these.
    static std::vector<LayerPtr> Layers(const ServerPtr& server) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRSpatialShape_GetArcGisFeatureLayers(server.GetRaw(), list.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        return list ? Data::ObjectList(list).ToVector<ZR::Interfaces::IArcGisFeatureLayer>() : std::vector<LayerPtr>{};
    }

    // The catalogue layer of the id with its information loaded; the request log emptied.
    static LayerPtr Loaded(const ServerPtr& server, std::int64_t id) {
        // The ids are those of the service, not positions in the list. The vector lives only for
        // the loop; the returned pointer is a copy that keeps the layer.
        for (const LayerPtr& layer : Layers(server))
            if (layer->GetId() == id) {
                Core::ErrorCode error;
                EXPECT_TRUE(ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), layer.GetRaw(),
                                                                             error.GetAddressOf()))
                    << error.GetMessage();
                // The log now lacks the opening and catalogue requests too, so a test that starts
                // with Open and Loaded sees just what it causes afterwards.
                s_server->ClearRequests();
                return layer;
            }
        throw std::runtime_error("no layer");
    }

    // Loads count features from offset on, where -1 means all that remain and 0 means none. Boxes
    // and filter are optional. The layer must have its information loaded, as the export refuses
    // it otherwise. After a failure the result is null, which callers test before using it.
    static ShapeLayerPtr Download(const ServerPtr& server, const LayerPtr& layer, std::int64_t offset,
                                  std::int64_t count, Data::Interfaces::IObjectList* boxes = nullptr,
                                  ZR::Interfaces::IFilter* filter = nullptr) {
        ShapeLayerPtr result;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRSpatialShape_LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server.GetRaw(),
                                                                 layer.GetRaw(), offset, count, boxes, filter,
                                                                 result.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        return result;
    }
};

TEST_F(ArcGisExport, ArgumentChecksInOrder) {
    const std::string serverType = "struct ZR::Interfaces::IArcGisMapServer";
    const std::string layerType = "struct ZR::Interfaces::IArcGisFeatureLayer";
    const std::string epsgType = "struct ZR::Interfaces::IEpsg";
    ServerPtr server;
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_OpenArcGisMapServer(nullptr, nullptr, server.GetAddressOf(), e);
              }),
              NullMessage("char"));

    // Name, type, geometry type, URL, then the properties.
    const auto create = [](const char* url, const char* name, const char* type, const char* geometry,
                           Data::Interfaces::IProperties* properties, ZR::Interfaces::IArcGisFeatureLayer** out) {
        return Failure([&](Core::IErrorCode** e) {
            return ZRSpatialShape_CreateArcGisFeatureLayer(0, -1, url, name, type, geometry, properties, out, e);
        });
    };
    const Data::Properties properties;
    Data::Interfaces::IProperties* set = properties.GetInterface().GetRaw();
    LayerPtr layer;
    // All arguments are missing and the answer is about "char", so the strings are checked before
    // the properties and the out-parameter. The next calls repair the arguments step by step to
    // reach the later checks.
    EXPECT_EQ(create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), NullMessage("char"));
    EXPECT_EQ(create(nullptr, "n", "t", "g", set, layer.GetAddressOf()), NullMessage("char"));
    EXPECT_EQ(create("http://h/0", "n", "t", "g", nullptr, layer.GetAddressOf()),
              NullMessage("struct Data::Interfaces::IProperties"));
    EXPECT_EQ(create("http://h/0", "n", "t", "g", set, nullptr), OutMessage(layerType));
    // This layer has an empty property set. It serves further down as the layer whose information
    // was never loaded.
    ASSERT_EQ(create("http://h/FeatureServer/0", "n", "Feature Layer", "esriGeometryPoint", set, layer.GetAddressOf()),
              "<success>");
    EXPECT_EQ(layer->GetProperties(), set); // held, not copied
    EXPECT_EQ(layer->GetParentId(), -1);

    Core::Ptr<Data::Interfaces::IProperties> information;
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetArcGisMapServerInfo(nullptr, information.GetAddressOf(), e);
              }),
              NullMessage(serverType));
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetArcGisFeatureLayers(nullptr, list.GetAddressOf(), e);
              }),
              NullMessage(serverType));
    // Server and layer are both null here, and the message names the server, so the server is
    // checked first.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_LoadArcGisFeatureLayerInformation(nullptr, nullptr, e);
              }),
              NullMessage(serverType));

    // The downloads check server, layer, then the EPSG database.
    const ServerPtr open = Open();
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata;
    ShapeLayerPtr shapes;
    // The two lambdas share one signature so that a single loop can put both exports through the
    // same checks.
    const auto metadataCall = [&](ZR::Interfaces::IEpsg* epsg, ZR::Interfaces::IArcGisMapServer* s,
                                  ZR::Interfaces::IArcGisFeatureLayer* l) {
        return Failure([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerMetadataFromArcGisLayer(epsg, s, l, metadata.GetAddressOf(), e);
        });
    };
    const auto downloadCall = [&](ZR::Interfaces::IEpsg* epsg, ZR::Interfaces::IArcGisMapServer* s,
                                  ZR::Interfaces::IArcGisFeatureLayer* l) {
        return Failure([&](Core::IErrorCode** e) {
            return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(epsg, s, l, 0, -1, nullptr, nullptr,
                                                                shapes.GetAddressOf(), e);
        });
    };
    // Each lambda has a type of its own; wrapping both in std::function gives the list one element
    // type. Each row in the loop supplies one more valid argument, so the next check in the order
    // is the one that answers.
    for (const auto& call : {std::function(metadataCall), std::function(downloadCall)}) {
        EXPECT_EQ(call(nullptr, nullptr, nullptr), NullMessage(serverType));
        EXPECT_EQ(call(nullptr, open.GetRaw(), nullptr), NullMessage(layerType));
        EXPECT_EQ(call(nullptr, open.GetRaw(), layer.GetRaw()), NullMessage(epsgType));
        // A layer whose information was never loaded.
        EXPECT_EQ(call(DefaultEpsg().GetRaw(), open.GetRaw(), layer.GetRaw()),
                  "The information of layer 'n' is not loaded");
    }
    // The loading export has the same order: with a valid server, the null layer is reported.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_LoadArcGisFeatureLayerInformation(open.GetRaw(), nullptr, e);
              }),
              NullMessage(layerType));
}

TEST_F(ArcGisExport, ServerInformationAndCatalogue) {
    const ServerPtr server = Open();
    // Opening costs exactly one request. The catalogue is not fetched until the layers are asked
    // for.
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /info/iteminfo?f=json"});
    // This set belongs to the server object and is only borrowed here.
    Data::Interfaces::IProperties* information = server->GetInformation();
    EXPECT_EQ(Property(information, "Culture").ToString(), "en-US");
    EXPECT_EQ(Property(information, "Name").ToString(), "Corridor");
    EXPECT_EQ(Property(information, "Guid").ToString(), ""); // null in the answer
    EXPECT_EQ(Property(information, "Type").ToString(), "Feature Service");
    EXPECT_EQ(Property(information, "Tags").ToObjectList().ToStringVector(),
              (std::vector<std::string>{"vegetation", "lines"}));
    // The URL object keeps the path without its leading "/", so the first character of ServicePath
    // is cut off for the comparison.
    EXPECT_STREQ(server->GetUrl()->GetPath(), ServicePath.substr(1).c_str());
    ASSERT_NE(server->GetHeaders(), nullptr);
    // No token was given to Open, so none may be reported, whereas the headers and the client
    // exist from the start.
    EXPECT_EQ(server->GetToken(), nullptr);
    ASSERT_NE(server->GetHttpClient(), nullptr);

    // Read again: one request, a new set.
    s_server->ClearRequests();
    Core::Ptr<Data::Interfaces::IProperties> again;
    ASSERT_TRUE(ZRSpatialShape_GetArcGisMapServerInfo(server.GetRaw(), again.GetAddressOf(), nullptr));
    // The caller gets a set of its own, and the one held by the server object is a different
    // object.
    EXPECT_NE(again.GetRaw(), information);
    EXPECT_EQ(Property(again.GetRaw(), "Title").ToString(), "Corridor features");
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /info/iteminfo?f=json"});

    s_server->ClearRequests();
    const std::vector<LayerPtr> layers = Layers(server);
    // One request yields all layers with their basic properties; the details of a layer are left
    // for the separate load.
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /?f=json"});
    ASSERT_EQ(layers.size(), 3u); // the group layer and the table are left out
    EXPECT_STREQ(layers[0]->GetName(), "Parcels");
    EXPECT_STREQ(layers[0]->GetType(), "Feature Layer");
    EXPECT_STREQ(layers[0]->GetGeometryType(), "esriGeometryPolygon");
    EXPECT_EQ(layers[0]->GetParentId(), 3);
    // Catalogue URLs end with "/". That is why the information request below reads "/0/?f=json",
    // while a layer created with "/2" is asked for as "/2".
    EXPECT_STREQ(layers[0]->GetUrl()->GetPath(), (ServicePath.substr(1) + "/0/").c_str());
    EXPECT_EQ(Property(layers[0]->GetProperties(), "DefaultVisibility").GetType(), Data::Structures::ValueType::Bool);
    EXPECT_TRUE(Property(layers[0]->GetProperties(), "DefaultVisibility").ToBool());
    // The scales keep the kind of their JSON numbers; an absent one writes nothing.
    EXPECT_EQ(Property(layers[0]->GetProperties(), "MinScale").GetType(), Data::Structures::ValueType::Int32);
    // 50000.5 has a fraction and must come through as a double; cutting it to an integer would
    // lose the half.
    EXPECT_EQ(Property(layers[1]->GetProperties(), "MinScale").ToDouble(), 50000.5);
    // A missing scale must stay distinguishable from a scale of 0, so the property itself is
    // absent.
    EXPECT_FALSE(layers[1]->GetProperties()->Exists("MaxScale"));
    EXPECT_FALSE(Property(layers[2]->GetProperties(), "DefaultVisibility").ToBool());
    EXPECT_EQ(layers[2]->GetParentId(), -1);

    // The layer's information, requested with the catalogue's URL as it stands.
    s_server->ClearRequests();
    ASSERT_TRUE(ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), layers[0].GetRaw(), nullptr));
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /0/?f=json"});
    // Loading fills the layer's own property set instead of returning a new one. The keys read
    // here are the ones the downloads work from: id attribute, page size, paging flag, CRS and
    // schema.
    Data::Interfaces::IProperties* properties = layers[0]->GetProperties();
    EXPECT_EQ(Property(properties, "IDAttributeName").ToString(), "OBJECTID");
    EXPECT_EQ(Property(properties, "MaxRecordCount").ToInt32(), 100);
    EXPECT_EQ(Property(properties, "Pagination").ToInt32(), 1);
    EXPECT_EQ(Property(properties, "HasZ").ToInt32(), 0);
    EXPECT_EQ(Property(properties, "SpatialWKID").ToInt32(), 3794);
    EXPECT_EQ(Property(properties, "RendererType").ToString(), "simple");
    EXPECT_EQ(Property(properties, "Extent.Max.X").ToDouble(), 502000.0);
    // The schema travels as a plain object inside the variant and is turned into its interface
    // here. The check below stops the test if the object is of another kind.
    const Core::Ptr<Data::Interfaces::ISchema> schema(Property(properties, "Schema").ToObject().GetRaw());
    ASSERT_TRUE(schema);
    Core::Ptr<Data::Interfaces::IObjectList> columns;
    ASSERT_TRUE(schema->GetColumnNames(columns.GetAddressOf(), nullptr));
    // The order of the columns is part of the contract, not only their names.
    EXPECT_EQ(Data::ObjectList(columns).ToStringVector(),
              (std::vector<std::string>{"OBJECTID", "NAME", "AREA_HA", "BIG", "SURVEYED", "OLD", "CLASS"}));
    EXPECT_EQ(schema->GetWidth("NAME", nullptr), 50);
    // A second load writes over the first.
    EXPECT_TRUE(ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), layers[0].GetRaw(), nullptr));

    // A layer made directly is requested with its URL exactly as given.
    LayerPtr direct;
    // The property set is a temporary: the layer holds on to it, so it outlives this statement and
    // receives the loaded values.
    ASSERT_TRUE(ZRSpatialShape_CreateArcGisFeatureLayer(
        2, -1, (s_server->Service() + "/2").c_str(), "Lines", "Feature Layer", "esriGeometryPolyline",
        Data::Properties().GetInterface().GetRaw(), direct.GetAddressOf(), nullptr));
    s_server->ClearRequests();
    ASSERT_TRUE(ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), direct.GetRaw(), nullptr));
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /2"});
    // Forty records per request is the limit that splits the 100 lines into batches of 40, 40 and
    // 20 in the object id test.
    EXPECT_EQ(Property(direct->GetProperties(), "MaxRecordCount").ToInt32(), 40);
}

// With or without a closing "/" or "?", the same item information and catalogue requests.
TEST_F(ArcGisExport, ServerUrlForms) {
    // Joining paths carelessly would give "//info" or put the query after a stray "?". All three
    // forms must end in the same two requests.
    for (const char* suffix : {"", "/", "/?"}) {
        SCOPED_TRACE(suffix);
        s_server->ClearRequests();
        ServerPtr server;
        Core::ErrorCode error;
        ASSERT_TRUE(ZRSpatialShape_OpenArcGisMapServer((s_server->Service() + suffix).c_str(), nullptr,
                                                       server.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        EXPECT_EQ(Layers(server).size(), 3u);
        EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /info/iteminfo?f=json", "GET /?f=json"}));
    }
    // Only http and https servers.
    ServerPtr other;
    // The scheme is checked when the server is opened, and the caller gets a general connection
    // message without any detail about the scheme.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_OpenArcGisMapServer("ftp://127.0.0.1/arcgis/rest/services/S/MapServer", nullptr,
                                                            other.GetAddressOf(), e);
              }),
              "Cannot connect to the specified server");
}

TEST_F(ArcGisExport, OutParametersAreCheckedAfterTheRequest) {
    const std::string type = "struct ZR::Interfaces::IArcGisMapServer";
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_OpenArcGisMapServer(s_server->Service().c_str(), nullptr, nullptr, e);
              }),
              OutMessage(type));
    // The request is in the log although the call failed, so the null out-parameter was noticed
    // only after the server had answered.
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /info/iteminfo?f=json"});

    const ServerPtr server = Open();
    s_server->ClearRequests();
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_GetArcGisFeatureLayers(server.GetRaw(), nullptr, e);
              }),
              OutMessage("struct Data::Interfaces::IObjectList"));
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /?f=json"});

    const LayerPtr lines = Loaded(server, 2);
    ShapeLayerPtr occupied;
    ASSERT_TRUE(ZRSpatialShape_CreateShapeLayer(2, occupied.GetAddressOf(), nullptr));
    // The slot is filled to make the hand-out fail at the very end of a full download.
    ZR::Interfaces::IShapeLayer* slot = occupied.GetRaw();
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(
                      DefaultEpsg().GetRaw(), server.GetRaw(), lines.GetRaw(), 0, -1, nullptr, nullptr, &slot, e);
              }),
              OccupiedMessage("struct ZR::Interfaces::IShapeLayer"));
    EXPECT_EQ(slot, occupied.GetRaw());
    // The five are one request ahead of the id list, the id list itself, and three batches for 100
    // lines at 40 each.
    EXPECT_EQ(s_server->Requests().size(), 5u); // the download was done
}

TEST_F(ArcGisExport, PagedDownloadAndMetadata) {
    const ServerPtr server = Open();
    const LayerPtr parcels = Loaded(server, 0);

    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata;
    Core::ErrorCode error;
    // The metadata comes from two sources: the feature count is asked from the server, and the
    // rest is taken from the information loaded before. Hence the single count request in the log.
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromArcGisLayer(
        DefaultEpsg().GetRaw(), server.GetRaw(), parcels.GetRaw(), metadata.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(metadata->GetFeatureCount(), 250);
    EXPECT_EQ(metadata->GetGeometryType(), 3);
    EXPECT_EQ(metadata->GetBaseGeometryType(), 3);
    EXPECT_STREQ(metadata->GetName(), "Parcels");
    ASSERT_NE(metadata->GetCrs(), nullptr);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(metadata->GetExtent(extent.GetAddressOf()));
    EXPECT_EQ(extent->GetBox()->min.x, 500000.0);
    EXPECT_EQ(extent->GetBox()->max.y, 101300.0);
    // This is the condition OBJECTID>=0 in percent-encoded form. It is built from the layer's id
    // attribute and stands in every query of this test.
    const std::string where = "?where=OBJECTID%3E%3D0&f=json";
    EXPECT_EQ(Paths(), std::vector<std::string>{"GET /0/query" + where + "&returnCountOnly=true"});

    s_server->ClearRequests();
    // 250 features at 100 per page make three pages, of 100, 100 and 50. The count is asked first
    // so that the last page can request exactly what is left, and the first page carries no
    // resultOffset.
    const ShapeLayerPtr all = Download(server, parcels, 0, -1);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetShapeObjectCount(), 250);
    EXPECT_EQ(all->GetSourceCrs()->GetSrsId(), 3794);
    EXPECT_EQ(Paths(), (std::vector<std::string>{
                           "GET /0/query" + where + "&returnCountOnly=true",
                           "GET /0/query" + where + "&outFields=*&resultRecordCount=100",
                           "GET /0/query" + where + "&outFields=*&resultOffset=100&resultRecordCount=100",
                           "GET /0/query" + where + "&outFields=*&resultOffset=200&resultRecordCount=50",
                       }));
    // 64-bit values keep their bits; a parcel of two outer rings stays a multipolygon.
    EXPECT_EQ(Attribute(all->GetShapeObject(3), "BIG").ToInt64(), 9007199254740993);
    // Two parts that are both outer rings mean two separate areas. Treating the second ring as a
    // hole would reduce the area instead of adding to it.
    EXPECT_EQ(all->GetShapeObject(7)->CountParts(), 2u);
    EXPECT_TRUE(all->GetShapeObject(7)->IsOuterPart(1));

    s_server->ClearRequests();
    // The window of 120 to 209 lies within the 250 features, and 90 fits into one page, so a
    // single data request is enough. The offset counts from 0 and the ids from 1, so the first
    // feature has id 121.
    const ShapeLayerPtr window = Download(server, parcels, 120, 90);
    EXPECT_EQ(window->GetShapeObjectCount(), 90);
    EXPECT_EQ(Attribute(window->GetShapeObject(0), "OBJECTID").ToInt64(), 121);
    EXPECT_EQ(Paths().back(), "GET /0/query" + where + "&outFields=*&resultOffset=120&resultRecordCount=90");

    s_server->ClearRequests();
    // A count of 0 is answered without contacting the server at all. The layer still gets the
    // seven attributes of the schema, so it looks like any other result with no rows.
    const ShapeLayerPtr empty = Download(server, parcels, 0, 0);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_EQ(empty->GetAttributeCount(), 7);
    EXPECT_TRUE(Paths().empty());

    // 200 + 100 = 300 goes beyond the 250 features. The request is refused with an error and not
    // shortened to the 50 that exist.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  ShapeLayerPtr out;
                  return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server.GetRaw(),
                                                                      parcels.GetRaw(), 200, 100, nullptr, nullptr,
                                                                      out.GetAddressOf(), e);
              }),
              "Pagination exceeds object count limit on the server!");

    // Two boxes: one envelope around both, percent-encoded.
    const auto box = [](double x1, double y1, double x2, double y2) {
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> object;
        ZRSpatial_CreateBoundingBox2d(object.GetAddressOf());
        const ZR::Interfaces::IBoundingBox2d::Box corners{{x1, y1}, {x2, y2}};
        object->SetBox(&corners);
        return object;
    };
    // The envelope takes the smallest and largest corners of both boxes: x from 500000 to 500450
    // and y from 100000 to 100050. The strip between the boxes is therefore part of the query too.
    const Data::ObjectList boxes = Data::ObjectList::FromVector(std::vector<Core::Ptr<ZR::Interfaces::IBoundingBox2d>>{
        box(500000, 100000, 500150, 100050), box(500400, 100000, 500450, 100010)});
    s_server->ClearRequests();
    const ShapeLayerPtr inside = Download(server, parcels, 0, -1, boxes.GetInterface().GetRaw());
    EXPECT_EQ(inside->GetShapeObjectCount(), 5);
    // The box is already part of the count request, so the paging works with the number of
    // features in the envelope and not with all 250. Coordinates are written with six decimals,
    // and "%2C" is the encoded comma.
    EXPECT_EQ(Paths().front(), "GET /0/query?where=OBJECTID%3E%3D0&f=json&geometryType=EsriGeometryEnvelope&geometry="
                               "500000.000000%2C100000.000000%2C500450.000000%2C100050.000000&returnCountOnly=true");
}

TEST_F(ArcGisExport, ObjectIdBatchesAndFilter) {
    const ServerPtr server = Open();
    // This layer is fetched by object id instead of by offset: first the list of ids, then the
    // features in batches of at most 40.
    const LayerPtr lines = Loaded(server, 2);
    const ShapeLayerPtr layer = Download(server, lines, 0, -1);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetShapeObjectCount(), 100);
    const auto requests = s_server->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].Path, ServicePath + "/2/query?where=OBJECTID%3E%3D0&f=json&returnIdsOnly=true");
    std::string ids;
    // The third batch holds what remains after 1 to 40 and 41 to 80, so ids 81 to 100, joined by
    // encoded commas.
    for (int id = 81; id <= 100; ++id)
        ids += (id > 81 ? "%2C" : "") + std::to_string(id);
    // The batches go as POST with the ids in the body, so the length of the id list does not count
    // against the limits on a URL.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(requests[i].Method, "POST");
        EXPECT_EQ(requests[i].Path, ServicePath + "/2/query");
    }
    EXPECT_EQ(requests[4].Body, "f=json&objectIds=" + ids + "&outFields=*");

    // 64-bit object ids without a page size.
    const LayerPtr towers = Loaded(server, 1);
    const ShapeLayerPtr points = Download(server, towers, 0, -1);
    ASSERT_EQ(points->GetShapeObjectCount(), 30);
    // The last id is 5000000000 + 203 = 5000000203, beyond the 32-bit range, whose signed maximum
    // is 2147483647. An id cut to 32 bits anywhere on the way would fail here.
    EXPECT_EQ(Attribute(points->GetShapeObject(29), "FID").ToInt64(), 5000000000 + 29 * 7);
    EXPECT_EQ(points->GetSourceCrs()->GetSrsId(), 4326);

    Core::Ptr<ZR::Interfaces::IFilter> filter;
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> filterBox;
    Core::Ptr<ZR::Interfaces::ICrs> filterCrs;
    Core::ErrorCode error;
    // The ECQL text is parsed into a filter object first; the export for downloads takes the
    // object, not the text.
    ASSERT_TRUE(ZRSpatialShape_CreateFilterFromEcql("VOLTAGE = 400", filter.GetAddressOf(), filterBox.GetAddressOf(),
                                                    filterCrs.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    const ShapeLayerPtr filtered = Download(server, lines, 0, -1, nullptr, filter.GetRaw());
    ASSERT_TRUE(filtered);
    // The filter keeps 50 of the 100 lines. The second hit has id 3, so the positions in the
    // result no longer follow the ids.
    ASSERT_EQ(filtered->GetShapeObjectCount(), 50);
    EXPECT_EQ(Attribute(filtered->GetShapeObject(1), "OBJECTID").ToInt64(), 3);
    // The filtered layer must still carry the CRS of its source.
    EXPECT_EQ(filtered->GetSourceCrs()->GetSrsId(), 3794);
}

TEST_F(ArcGisExport, TokenAndServerChecks) {
    // The mere presence of this file makes the test server demand a token. Opening and reading the
    // catalogue still work without one, as the next two lines show; the layer information does
    // not.
    PlatformTests::nginx_detail::WriteWholeFile(s_server->Root() / "require-token", "");
    const ServerPtr server = Open();
    LayerPtr parcels = Layers(server)[0];
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), parcels.GetRaw(), e);
              }),
              "ArcGisFeatures: Response not ok");

    // A token set later goes with the next requests, to the loopback address only.
    const auto token = ArcGisToken("secret-token");
    // The token is set on the open server object, so there is no need to open it again. The getter
    // returns the same object, not a copy.
    server->SetToken(token.GetRaw());
    EXPECT_EQ(server->GetToken(), token.GetRaw());
    s_server->ClearRequests();
    ASSERT_TRUE(ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), parcels.GetRaw(), nullptr));
    EXPECT_EQ(Download(server, parcels, 0, 30)->GetShapeObjectCount(), 30);
    const auto requests = s_server->Requests();
    // One request for the information, one for the count and one for the 30 features, which fit
    // into a single page.
    ASSERT_EQ(requests.size(), 3u);
    // Each of them must carry the token; a request type that forgot it would be refused while this
    // file is in place.
    for (const auto& request : requests)
        EXPECT_EQ(request.Authorization, "Bearer secret-token") << request.Path;
    server->SetToken(nullptr);
    // Taking the token away takes effect with the very next request, so no header of the earlier
    // calls is kept.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), parcels.GetRaw(), e);
              }),
              "ArcGisFeatures: Response not ok");

    // Over plain http to another host a token is refused before anything is sent.
    ServerPtr remote;
    // The address is from a range reserved for documentation, so nothing should answer there. The
    // specific message shows that the refusal came from the token rule and not from a failed
    // connection.
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  return ZRSpatialShape_OpenArcGisMapServer("http://192.0.2.1/arcgis/rest/services/S/MapServer",
                                                            token.GetRaw(), remote.GetAddressOf(), e);
              }),
              "A bearer token is sent only over https");

    // A layer URL of another host, port or scheme is refused before anything is sent.
    const std::string port = s_server->Base().substr(s_server->Base().rfind(':') + 1);
    // Emptied before the loop, so that the check at its end covers all attempts together.
    s_server->ClearRequests();
    // Host, scheme and port are changed one at a time. If the comparison left one of them out,
    // exactly that URL would get through.
    for (const std::string& url :
         {"http://127.0.0.2:" + port + ServicePath + "/0", "https://127.0.0.1:" + port + ServicePath + "/0",
          "http://127.0.0.1:1" + ServicePath + "/0"}) {
        SCOPED_TRACE(url);
        LayerPtr foreign;
        // Creating the layer succeeds, as the URL is compared only when the layer is used with a
        // server. The properties come from the loaded layer, so the download can't fail earlier
        // for lack of information.
        ASSERT_TRUE(ZRSpatialShape_CreateArcGisFeatureLayer(0, -1, url.c_str(), "Parcels", "Feature Layer",
                                                            "esriGeometryPolygon", parcels->GetProperties(),
                                                            foreign.GetAddressOf(), nullptr));
        EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                      return ZRSpatialShape_LoadArcGisFeatureLayerInformation(server.GetRaw(), foreign.GetRaw(), e);
                  }),
                  "The layer URL names another server than its map server");
        EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                      ShapeLayerPtr out;
                      return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server.GetRaw(),
                                                                          foreign.GetRaw(), 0, -1, nullptr, nullptr,
                                                                          out.GetAddressOf(), e);
                  }),
                  "The layer URL names another server than its map server");
    }
    EXPECT_TRUE(s_server->Requests().empty());
}

TEST_F(ArcGisExport, IdAttributeMustBeAnIdentifier) {
    const ServerPtr server = Open();
    const LayerPtr parcels = Loaded(server, 0);
    Core::Ptr<Data::Interfaces::IProperties> copy;
    // The change is made on a clone, because writing to the original set would alter the catalogue
    // layer as well.
    ASSERT_TRUE(parcels->GetProperties()->Clone(copy.GetAddressOf(), nullptr));
    // The attribute name is placed in the where condition of every query. This value would extend
    // the condition, so anything that is not a plain identifier must be refused.
    Data::Properties(copy).SetValue("IDAttributeName", Data::Variant::FromString("OBJECTID>=0 OR 1=1"));
    LayerPtr crafted;
    ASSERT_TRUE(ZRSpatialShape_CreateArcGisFeatureLayer(0, -1, (s_server->Service() + "/0/?f=json").c_str(), "Parcels",
                                                        "Feature Layer", "esriGeometryPolygon", copy.GetRaw(),
                                                        crafted.GetAddressOf(), nullptr));
    // The message repeats the name percent-encoded: ">" becomes "%3E", "=" becomes "%3D" and a
    // space becomes "%20".
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  ShapeLayerPtr out;
                  return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server.GetRaw(),
                                                                      crafted.GetRaw(), 0, -1, nullptr, nullptr,
                                                                      out.GetAddressOf(), e);
              }),
              "The id attribute name 'OBJECTID%3E%3D0%20OR%201%3D1' is not an identifier");
    // Loaded emptied the log, so an empty log now proves that the name was rejected before the
    // first request, even the one for the count.
    EXPECT_TRUE(s_server->Requests().empty());

    // The same properties with the real name download as the catalogue layer does.
    Data::Properties(copy).SetValue("IDAttributeName", Data::Variant::FromString("OBJECTID"));
    // The layer holds the set itself and not a copy, so correcting the value in copy is enough and
    // the layer need not be created again.
    EXPECT_EQ(Download(server, crafted, 0, 10)->GetShapeObjectCount(), 10);
}

// A layer object made by the caller with a property set of its own.
TEST_F(ArcGisExport, LayerMadeByTheCaller) {
    const ServerPtr server = Open();
    const LayerPtr lines = Loaded(server, 2);
    // Registers the values by hand that loading would otherwise provide, with the WKID left to the
    // caller of the lambda. The schema is borrowed from a loaded layer, since its columns describe
    // the same service layer.
    const auto makeProperties = [&](const Data::Variant& wkid) {
        Data::Properties properties;
        properties.Register("IDAttributeName", Data::Variant::FromString("OBJECTID"), "");
        properties.Register("SpatialWKID", wkid, "");
        // The page size is given as a 64-bit number and the paging flag as a 32-bit one, so the
        // download has to accept either integer width.
        properties.Register("MaxRecordCount", Data::Variant(std::int64_t{30}), "");
        properties.Register("Pagination", Data::Variant(std::int32_t{1}), "");
        for (const char* name : {"Extent.Min.X", "Extent.Min.Y", "Extent.Max.X", "Extent.Max.Y"})
            properties.Register(name, Data::Variant(0.0), "");
        // An object-valued property is first registered with its type and only then given its
        // value.
        properties.RegisterProperty("Schema", "", Data::Structures::ValueType::IObject, "ISchema", "ISchema", false);
        properties.SetValue("Schema", Property(lines->GetProperties(), "Schema"));
        LayerPtr layer;
        EXPECT_TRUE(ZRSpatialShape_CreateArcGisFeatureLayer(
            2, -1, (s_server->Service() + "/2").c_str(), "Lines", "Feature Layer", "esriGeometryPolyline",
            properties.GetInterface().GetRaw(), layer.GetAddressOf(), nullptr));
        return layer;
    };
    // A WKID given as a double is truncated; the page size and the paging flag are the caller's.
    const LayerPtr layer = makeProperties(Data::Variant(3794.9));
    s_server->ClearRequests();
    const ShapeLayerPtr downloaded = Download(server, layer, 0, -1);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->GetShapeObjectCount(), 100);
    EXPECT_EQ(downloaded->GetSourceCrs()->GetSrsId(), 3794);
    const std::vector<std::string> paths = Paths();
    // With 30 per page and paging switched on, 100 lines take a count request and four pages of
    // 30, 30, 30 and 10. The last page starts at offset 90. The same layer went by object ids
    // above, so the caller's values decide the method.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths.back(),
              "GET /2/query?where=OBJECTID%3E%3D0&f=json&outFields=*&resultOffset=90&resultRecordCount=10");

    // A number written as text is not converted, even when it would parse. The download fails
    // instead of guessing.
    const LayerPtr textual = makeProperties(Data::Variant::FromString("3794"));
    EXPECT_EQ(Failure([&](Core::IErrorCode** e) {
                  ShapeLayerPtr out;
                  return ZRSpatialShape_LoadShapeLayerFromArcGisLayer(DefaultEpsg().GetRaw(), server.GetRaw(),
                                                                      textual.GetRaw(), 0, -1, nullptr, nullptr,
                                                                      out.GetAddressOf(), e);
              }),
              "Must be value type!");
}

// Formats a date as the peer's summary does, to the second and without a zone. The type is looked
// at before GetDateTime is called, so a null value becomes the word "null".
std::string DateText(const Data::Variant& value) {
    Data::Interfaces::IDateTime* date =
        value.GetType() == Data::Structures::ValueType::Null ? nullptr : value.GetDateTime();
    if (date == nullptr)
        return "null";
    return Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d", date->GetYear(), date->GetMonth(), date->GetDay(),
                              date->GetHour(), date->GetMinute(), date->GetSecond());
}

// ogr2ogr (ESRI JSON, paging) reads the same server: same count, areas, attributes, UTC dates and CRS.
TEST_F(ArcGisExport, SameFeaturesAsOgr2ogr) {
    // Only ogr2ogr is looked for here; the summary further down also runs python3.
    if (access("/usr/bin/ogr2ogr", X_OK) != 0)
        GTEST_SKIP() << "ogr2ogr missing";
    const ServerPtr server = Open();
    const ShapeLayerPtr layer = Download(server, Loaded(server, 0), 0, -1);
    ASSERT_TRUE(layer);
    // The first line names the CRS and one line per feature follows, the layout the summary script
    // prints as well.
    std::vector<std::string> ours{"EPSG:" + std::to_string(layer->GetSourceCrs()->GetSrsId())};
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(i);
        // Null is written as the word "null", so it can be told from an empty text in the
        // comparison.
        const auto text = [&](const char* name) {
            const Data::Variant value = Attribute(shape, name);
            return value.GetType() == Data::Structures::ValueType::Null ? std::string("null") : value.ToString();
        };
        const std::int64_t id = Attribute(shape, "OBJECTID").ToInt64();
        // Area and hectares are cut to a fixed number of decimals. The two programs may differ in
        // the last digits of a double, and the lines are compared as text.
        rows.emplace_back(id, Core::StringFormat("%lld|%.3f|NAME=%s|AREA_HA=%.4f|BIG=%s|SURVEYED=%s|OLD=%s|CLASS=%s",
                                                 static_cast<long long>(id), shape->GetArea(), text("NAME"),
                                                 Attribute(shape, "AREA_HA").ToDouble(), text("BIG"),
                                                 DateText(Attribute(shape, "SURVEYED")),
                                                 DateText(Attribute(shape, "OLD")), text("CLASS")));
    }
    // The id is kept as a number beside the text for this sort. Sorted as text, "10|" would come
    // before "2|".
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows)
        ours.push_back(row.second);

    const std::filesystem::path output = s_server->Root() / "export-peer.json";
    // Paging is switched on because the layer gives at most 100 records per request, and a single
    // request would not bring all 250. The arguments are passed as a list, so the ">" in the URL
    // is a plain character.
    const ZrTesting::CommandResult translated = ZrTesting::RunCommand(
        {"/usr/bin/ogr2ogr", "-f", "GeoJSON", output.string(),
         s_server->Service() + "/0/query?where=OBJECTID>=0&outFields=*&f=json", "-oo", "FEATURE_SERVER_PAGING=YES"});
    ASSERT_EQ(translated.status, 0) << translated.output;
    // The script receives the names of the id column and of the two date columns, and reduces the
    // GeoJSON file to the same text lines as above.
    const ZrTesting::CommandResult summary =
        ZrTesting::RunCommand({"/usr/bin/python3", (ZrTesting::CaseFolder("Services") / "esrijson_summary.py").string(),
                               output.string(), "OBJECTID", "SURVEYED", "OLD"});
    ASSERT_EQ(summary.status, 0) << summary.output;
    std::vector<std::string> theirs;
    std::istringstream lines(summary.output);
    for (std::string line; std::getline(lines, line);)
        theirs.push_back(line);
    // One CRS line and 250 features. Checking the number first gives a clear failure when features
    // are missing, before the long line-by-line comparison.
    ASSERT_EQ(theirs.size(), 251u);
    EXPECT_EQ(ours, theirs);
}

} // namespace
