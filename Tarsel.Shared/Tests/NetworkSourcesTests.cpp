// The network layer sources: the data sources of the eight network kinds served by the
// Tarsel stand-in as inline GeoJSON sources, the first source of a kind kept, the loaders
// whole and by boxes, shared by threads, and the two shades of the infrastructure centres.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Platform/Logger.h>
#include <Tarsel/Modules/DataSources/NetworkSources.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Ds = Tarsel::Modules::DataSources;
using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// A FeatureCollection of points named <prefix>0, <prefix>1, ... at x = 500000 + 10 i.
std::string Points(const std::string& prefix, int count) {
    // The "crs" member states the coordinates as EPSG:3794, the system SetUp gives the module, so
    // tests can write box limits in the same numbers. Points("w", 5) gives w0 to w4 at x = 500000
    // to 500040, with y = 100000 throughout.
    std::string text = R"({"type":"FeatureCollection",)"
                       R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3794"}},"features":[)";
    for (int i = 0; i < count; ++i) {
        // The comma goes before every feature but the first, which keeps the array valid JSON for
        // a count of 0 or 1 as well.
        text += i == 0 ? "" : ",";
        text += R"({"type":"Feature","properties":{"Name":")" + prefix + std::to_string(i) +
                R"("},"geometry":{"type":"Point","coordinates":[)" + std::to_string(500000 + 10 * i) + ",100000]}}";
    }
    return text + "]}";
}

// One catalogue record of an inline GeoJSON source.
std::string Record(int id, const std::string& name, const std::string& type, const std::string& geojson,
                   bool valid = true) {
    // The GeoJSON goes in without quotes, as a nested object, so it must be valid JSON itself. The
    // name and type are put in as they are and must hold no quotes or backslashes.
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","description":"","sourceType":")" + type +
           R"(","sourceConnectionType":"InlineGeoJson","sourceConnection":)" + geojson +
           R"(,"targetConnectionType":"None","attributeMap":[{"alias":"name","attributeName":"Name"}],)"
           R"("isValid":)" +
           (valid ? "true" : "false") +
           R"(,"enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
}

// Reads the "Name" attributes in index order, so comparing the result checks which objects a layer
// holds and also their order.
std::vector<std::string> Names(ZR::Interfaces::IShapeLayer* layer) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        names.push_back(ZR::Api::Spatial::Shape::ShapeObject(layer->GetShapeObjectAt(i))
                            .GetAttributeValueByNameOrAlias("Name")
                            .ToVariant()
                            .ToString());
    return names;
}

constexpr const char* ServicePassword = "Lk8pBl2qNa3gCp3b";

Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

std::unique_ptr<ZrTesting::TarselServer> g_server;

class TarselNetworkSources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override {
        // GTEST_FAIL returns from SetUp at once, and after such a fatal failure googletest does
        // not run the test's body.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0, &TestAccount);
        // The client gets a ready session instead of signing in. Its token "t" must be one of the
        // tokens named in the Configure call below.
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        Module->Services = client;
        // The same system as in Points, so coordinates need no conversion on the way into a layer.
        Module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"]})");
        // Comes last, so that the requests a test counts are those made after the set-up.
        g_server->ClearRequests();
    }
    void TearDown() override { fs::remove(g_server->Docs() / "datasources.json"); }

    // The catalogue of the stand-in: the records in the given order.
    static void Catalogue(const std::vector<std::string>& records) {
        // Joins the records into one JSON array. Their order matters to the tests, as the first
        // source of a kind is the one kept.
        std::string text = "[";
        for (std::size_t i = 0; i < records.size(); ++i)
            text += (i == 0 ? "" : ",") + records[i];
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a test builds its sources.
        std::ofstream(g_server->Docs() / "datasources.json") << text << "]";
    }
    // Every network kind, with two Span sources and a source of another kind.
    static void FullCatalogue() {
        // A letter of its own for every record lets the object names tell which source was loaded.
        // The two Span sources hold 2 and 7 points, so the count alone shows which was taken.
        // LandCadastre is not among the kinds asked for, and record 11 is marked as not valid and
        // follows a valid axis source.
        Catalogue({Record(1, "cadastre", "LandCadastre", Points("x", 1)),
                   Record(2, "conductors", "Conductor", Points("w", 5)),
                   Record(3, "axes", "PowerlineSystemAxis", Points("p", 4)),
                   Record(4, "towers", "TransmissionTower", Points("t", 3)),
                   Record(5, "zones", "ExclusionZone", Points("z", 2)),
                   Record(6, "spans-first", "Span", Points("s", 2)), Record(7, "spans-second", "Span", Points("q", 7)),
                   Record(8, "substations", "ElectricalSubstation", Points("e", 1)),
                   Record(9, "conductor-spans", "ConductorSpan", Points("c", 2)),
                   Record(10, "centres", "InfrastructureCenter", Points("i", 5)),
                   Record(11, "broken", "PowerlineSystemAxis", Points("b", 1), false)});
    }

    // Made anew by SetUp for each test, so a test may change it, for instance by taking its
    // services away.
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselNetworkSources, TheKindsAreAskedForOnceInTheirOrder) {
    FullCatalogue();
    std::vector<std::vector<Ds::SourceType>> journal;
    const Ds::NetworkSources sources(Module,
                                     [&](Tarsel::IModuleInstance* instance, const std::vector<Ds::SourceType>& types) {
                                         journal.push_back(types);
                                         return Ds::GetDataSources(instance, types);
                                     });
    using T = Ds::SourceType;
    // Comparing the whole journal proves two things at once: a single call was made, and it named
    // the eight kinds in exactly this order, which is not the order of the catalogue's records.
    EXPECT_EQ(journal, (std::vector<std::vector<T>>{{T::Conductor, T::PowerlineSystemAxis, T::TransmissionTower,
                                                     T::ExclusionZone, T::ElectricalSubstation, T::Span,
                                                     T::ConductorSpan, T::InfrastructureCenter}}));
    const auto requests = g_server->Requests();
    // The check must end the test when it fails, since the next line reads the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/datasources");

    // The first Span source stays; ConductorSpan is kept though nothing loads it.
    EXPECT_EQ(sources.GetSource(T::Span).Name, "spans-first");
    EXPECT_EQ(sources.GetSource(T::ConductorSpan).Name, "conductor-spans");
    const LayerPtr spans = sources.LoadSpans();
    EXPECT_EQ(Names(spans.GetRaw()), (std::vector<std::string>{"s0", "s1"}));
    // The layer takes its name from the catalogue record, not from the kind.
    EXPECT_STREQ(spans->GetName(), "spans-first");
    EXPECT_EQ(sources.LoadPowerlineSystemAxis()->GetShapeObjectCount(), 4);
    EXPECT_EQ(sources.LoadTransmissionTowers()->GetShapeObjectCount(), 3);
    EXPECT_EQ(sources.LoadExclusionZones()->GetShapeObjectCount(), 2);
    EXPECT_EQ(sources.LoadElectricalSubstations()->GetShapeObjectCount(), 1);
    // Loading asks nothing more of the catalogue.
    EXPECT_EQ(g_server->Requests().size(), 1u);
}

TEST_F(TarselNetworkSources, AMissingKindFailsOnlyItsLoader) {
    Catalogue({Record(1, "axes", "PowerlineSystemAxis", Points("p", 3)),
               Record(2, "conductors", "Conductor", Points("w", 2))});
    // Building succeeds although six of the eight kinds have no source; the lack shows when a
    // loader needs one.
    const Ds::NetworkSources sources(Module);
    ZR_EXPECT_THROW_MESSAGE(sources.LoadSpans(), "invalid unordered_map<K, T> key");
    // The type is fixed as well as the message: a caller can catch std::out_of_range for a kind
    // without a source.
    EXPECT_THROW(sources.LoadInfrastructureCenters(), std::out_of_range);
    // The failed loads before this leave the accessor usable for the kinds it does have.
    EXPECT_EQ(sources.LoadPowerlineSystemAxis()->GetShapeObjectCount(), 3);

    // A catalogue that cannot be read gives no accessor.
    Module->Services = nullptr;
    // The catalogue is read while the accessor is built, so the failure comes here and not at the
    // first load. The braces matter: with parentheses the statement would declare a variable named
    // Module.
    EXPECT_THROW(Ds::NetworkSources{Module}, std::exception);
}

TEST_F(TarselNetworkSources, BoxLoadersKeepTheObjectsInTheBoxes) {
    FullCatalogue();
    const Ds::NetworkSources sources(Module);
    // The first box spans x = 499995 to 500015 and holds the points at 500000 and 500010; the
    // second spans 500035 to 500045 and holds the one at 500040. The points at 500020 and 500030
    // fall in the gap. The axes end at 500030, so the second box adds nothing for them.
    const std::vector<Ds::Box2> boxes{{{499995, 99995}, {500015, 100005}}, {{500035, 99995}, {500045, 100005}}};
    EXPECT_EQ(Names(sources.LoadConductorsInBoxes(boxes).GetRaw()), (std::vector<std::string>{"w0", "w1", "w4"}));
    EXPECT_EQ(Names(sources.LoadPowerlineSystemAxisInBoxes(boxes).GetRaw()), (std::vector<std::string>{"p0", "p1"}));
    // An empty list of boxes means no limit and gives all 5 conductors, whereas a box that meets
    // nothing gives an empty layer. Callers must not treat the two alike.
    EXPECT_EQ(sources.LoadConductorsInBoxes({})->GetShapeObjectCount(), 5);
    EXPECT_EQ(sources.LoadConductorsInBoxes({{{0, 0}, {1, 1}}})->GetShapeObjectCount(), 0);
}

TEST_F(TarselNetworkSources, SixThreadsShareOneAccessor) {
    FullCatalogue();
    const Ds::NetworkSources sources(Module);
    using Loader = LayerPtr (Ds::NetworkSources::*)() const;
    // Each loader is paired with the number of points FullCatalogue gives its kind. The pointers
    // are to const methods, as the shared accessor is const.
    const std::vector<std::pair<Loader, int>> loaders{
        {&Ds::NetworkSources::LoadPowerlineSystemAxis, 4},   {&Ds::NetworkSources::LoadTransmissionTowers, 3},
        {&Ds::NetworkSources::LoadExclusionZones, 2},        {&Ds::NetworkSources::LoadSpans, 2},
        {&Ds::NetworkSources::LoadElectricalSubstations, 1}, {&Ds::NetworkSources::LoadInfrastructureCenters, 5}};
    // Both vectors get their full size before the threads start, so nothing moves while they
    // write, and each thread has its own element, which needs no lock. A count left at -1 shows a
    // load that did not finish.
    std::vector<int> counts(loaders.size(), -1);
    std::vector<std::string> failures(loaders.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < loaders.size(); ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole program, so it is kept
            // as text and reported after the join.
            try {
                counts[i] = (sources.*loaders[i].first)()->GetShapeObjectCount();
            } catch (const std::exception& failure) {
                failures[i] = failure.what();
            }
        });
    // The results may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        EXPECT_EQ(failures[i], "") << i;
        EXPECT_EQ(counts[i], loaders[i].second) << i;
    }
}

TEST_F(TarselNetworkSources, CentresAlternateBetweenTwoShades) {
    FullCatalogue();
    const Ds::NetworkSources sources(Module);
    const LayerPtr centres = sources.LoadInfrastructureCenters();
    ASSERT_EQ(centres->GetShapeObjectCount(), 5);
    // The layer's own style is kept for comparison: the shapes' styles below take some values from
    // it and replace others.
    const ZR::Structures::_STYLE& own = *centres->GetStyle()->GetStyleRecord();
    EXPECT_FALSE(own.Symbols[0].Enable);
    EXPECT_FLOAT_EQ(own.Symbols[3].Color.a, 0.25f);

    for (std::int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ZR::Interfaces::IShapeObject* shape = centres->GetShapeObjectAt(i);
        // Every shape must carry a style of its own besides the layer's; the next line reads
        // through the pointer, so a null has to end the test.
        ASSERT_NE(shape->GetStyle(), nullptr);
        const ZR::Structures::_STYLE& style = *shape->GetStyle()->GetStyleRecord();
        // Odd indexes get the lighter grey and even ones the darker: shapes 0, 2 and 4 have 0.5,
        // shapes 1 and 3 have 0.8.
        const float grey = centres->IndexOf(shape) % 2 != 0 ? 0.8f : 0.5f;
        // The shade sets red, green and blue of the first four elements; their opacity is a
        // separate matter, checked below.
        for (int element = 0; element < 4; ++element) {
            EXPECT_FLOAT_EQ(style.Symbols[element].Color.r, grey);
            EXPECT_FLOAT_EQ(style.Symbols[element].Color.g, grey);
            EXPECT_FLOAT_EQ(style.Symbols[element].Color.b, grey);
        }
        EXPECT_FALSE(style.Symbols[0].Enable);
        // Element 0 keeps the layer's opacity and stays switched off, while element 3 goes from
        // the layer's 0.25 down to 0.05.
        EXPECT_FLOAT_EQ(style.Symbols[0].Color.a, own.Symbols[0].Color.a);
        EXPECT_FALSE(style.Symbols[2].Enable);
        EXPECT_FLOAT_EQ(style.Symbols[3].Color.a, 0.05f);
        EXPECT_TRUE(style.Symbols[4].Enable);
        EXPECT_FLOAT_EQ(style.Symbols[4].Size, 15.0f);
        // Exact comparison is sound here, since 0, 1 and 0.5 have exact float values; the 0.8 and
        // 0.05 above do not, and are compared with a tolerance.
        EXPECT_EQ(std::vector<float>({style.Symbols[4].Color.r, style.Symbols[4].Color.g, style.Symbols[4].Color.b,
                                      style.Symbols[4].Color.a}),
                  std::vector<float>({0, 0, 0, 1}));
        EXPECT_TRUE(style.Symbols[10].Enable);
        EXPECT_EQ(style.Symbols[10].Identifier, 0);
        EXPECT_FLOAT_EQ(style.Symbols[10].Size, 5.0f);
        EXPECT_EQ(std::vector<float>({style.Symbols[10].Color.r, style.Symbols[10].Color.g, style.Symbols[10].Color.b,
                                      style.Symbols[10].Color.a}),
                  std::vector<float>({1, 1, 1, 0.5f}));
    }
    // Neighbours differ, every other shape shares a style.
    EXPECT_NE(centres->GetShapeObjectAt(0)->GetStyle(), centres->GetShapeObjectAt(1)->GetStyle());
    // The pointers are compared, not the contents: shapes 1 and 3 hold the same style object, so a
    // change made through one shows on the other.
    EXPECT_EQ(centres->GetShapeObjectAt(1)->GetStyle(), centres->GetShapeObjectAt(3)->GetStyle());
}

} // namespace
