// Downloads of data-source files from the Tarsel stand-in: the road chosen by the URL's
// ending, the stored names, the failures and what a failure leaves behind.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Platform/Logger.h>
#include <Tarsel/Modules/DataSources/Downloads.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace In = Tarsel::Modules::DataSources::Internal;
namespace fs = std::filesystem;

std::unique_ptr<ZrTesting::TarselServer> g_server;

// Reads in binary mode, so the comparison sees the stored bytes without newline conversion. A file
// that cannot be opened gives an empty text.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists regular files directly in the folder, in no particular order, so callers compare the count
// or a single entry.
std::vector<std::string> TempFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    return names;
}

// A forward proxy on a loopback port: it keeps each request line it receives and answers every
// request with its body ("via proxy" unless given) itself.
class LoopbackProxy {
public:
    // Binds to port 0, which lets the system choose a free port, and getsockname then reads which
    // one it was. The thread starts last, when the socket listens and the members are ready;
    // connections made before its first accept wait in the backlog.
    explicit LoopbackProxy(std::string body = "via proxy") : m_body(std::move(body)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the proxy cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the socket down wakes the thread from accept, which then fails and ends Serve. The
    // join has to follow that, and it completes before the members used by the thread are
    // destroyed.
    ~LoopbackProxy() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    int Port() const { return m_port; }
    // Returns a copy under the lock, because the proxy thread may append while the test looks at
    // the lines.
    std::vector<std::string> Lines() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // Handles one connection at a time and one request on each, as the answer announces
    // "Connection: close". A failing accept is the signal to stop.
    void Serve() {
        for (;;) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string head;
            char buffer[1024];
            // The header block may arrive in pieces, so reading goes on until the blank line that
            // ends it. A client that closes early breaks the loop, and what has arrived is still
            // recorded.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                // The line is stored before the answer goes out, so a test that has its download
                // back finds the request in Lines. The braces release the lock before the sending.
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(head.substr(0, head.find("\r\n")));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string m_body;
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Sets an environment variable, or removes it, for the life of the object.
class ScopedVariable {
public:
    // The old value is copied at once, since the pointer from getenv may become invalid when the
    // environment changes. A null value removes the variable.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty means the variable was not set, which differs from being set to an empty text; the
    // destructor restores either state.
    std::optional<std::string> m_old;
};

class TarselDataSourceDownloads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        // A server that does not start is dropped here, and the null pointer makes SetUp fail each
        // test with a clear message.
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override {
        // The server outlives the single test, so its recorded requests are cleared to keep them
        // out of this test's counts.
        if (g_server)
            g_server->ClearRequests();
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        // The process id keeps test programs running at the same time apart, and remove_all clears
        // what an earlier run with the same id may have left.
        Root = fs::temp_directory_path() / ("zr-ds-downloads-" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "Temp");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        Module->Root = Root.string();
        // Stands in for the module's unpacking: the archive goes into a folder named after its
        // stem, so downloads with different stored names do not mix their files. A failing command
        // throws, as an unpacker would for a damaged archive.
        Module->Unzipper = [this](const std::string& archive) {
            const fs::path folder = Root / "Unpacked" / fs::path(archive).stem();
            fs::create_directories(folder);
            const auto result =
                ZrTesting::RunCommand({"/usr/bin/python3", "-m", "zipfile", "-e", archive, folder.string()});
            if (result.status != 0)
                throw std::runtime_error("unzip failed");
            return folder.string();
        };
    }
    void TearDown() override { fs::remove_all(Root); }
    // Answers for GET targets: {target, status, file or body}.
    void Answer(const std::string& answers) { g_server->Configure(R"({"answers":{)" + answers + "}}"); }
    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(g_server->Port()) + target;
    }
    // A zip under the stand-in's files of the given members (path -> content).
    void MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
        // The members are first written below a staging folder named after the archive, because
        // the zip command packs files from disk.
        const fs::path staging = Root / "staging" / name;
        fs::create_directories(staging);
        std::vector<std::string> command{"/usr/bin/python3", "-m", "zipfile", "-c",
                                         (g_server->Files() / name).string()};
        std::vector<std::string> tops;
        for (const auto& [path, content] : members) {
            fs::create_directories((staging / path).parent_path());
            std::ofstream(staging / path, std::ios::binary) << content;
            // Python's zipfile command adds a named folder with its contents, so each first path
            // component is passed once. "data/roads.shp" and "data/roads.dbf" both give "data";
            // passing it twice would pack the files twice.
            const std::string top = fs::path(path).begin()->string();
            if (std::find(tops.begin(), tops.end(), top) == tops.end())
                tops.push_back(top);
        }
        for (const std::string& top : tops)
            command.push_back((staging / top).string());
        // In a helper ASSERT_EQ leaves just the helper; the test itself is marked as failed but
        // goes on.
        ASSERT_EQ(ZrTesting::RunCommand(command).status, 0);
    }

    fs::path Root;
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselDataSourceDownloads, TheEndingChoosesTheRoadAndTheStoredExtension) {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the server is asked for it.
    std::ofstream(g_server->Files() / "a.gpkg", std::ios::binary) << "GPKG bytes";
    Answer(R"("GET /f/a.gpkg": {"status": 200, "file": "a.gpkg"},)"
           R"("GET /f/a.geojson": {"status": 200, "body": "{\"type\":\"FeatureCollection\",\"features\":[]}"},)"
           R"("GET /f/a.json": {"status": 200, "body": "{}"})");
    const std::string gpkg = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.gpkg"), {});
    // The stored name is a UUID of 36 characters plus the extension of the chosen road, not the
    // name from the URL.
    EXPECT_THAT(gpkg, ::testing::MatchesRegex(Root.string() + "/Temp/[0-9a-f-]{36}\\.gpkg"));
    EXPECT_EQ(ReadAll(gpkg), "GPKG bytes");
    const std::string geojson = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.geojson"), {});
    // Both GeoJSON endings are stored as ".json", while the bytes stay as received.
    EXPECT_THAT(geojson, ::testing::EndsWith(".json"));
    EXPECT_EQ(ReadAll(geojson), R"({"type":"FeatureCollection","features":[]})");
    EXPECT_THAT(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.json"), {}), ::testing::EndsWith(".json"));

    // The ending is matched with its case: ".gpkg" is accepted above and ".GPKG" is refused.
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.GPKG"), {}),
                            "Unsupported url: " + Url("/f/a.GPKG"));
    // The archive and GeoPackage roads accept anything, the GeoJSON road application types.
    std::vector<std::string> accepted;
    // Each Accept header is joined to its path, which ties the header to the road that sent it.
    for (const auto& request : g_server->Requests())
        for (const auto& [name, value] : request.Headers)
            if (name == "Accept")
                accepted.push_back(request.Path + " " + value);
    EXPECT_THAT(accepted, ::testing::IsSupersetOf({"/f/a.gpkg */*", "/f/a.geojson application/*"}));
}

TEST_F(TarselDataSourceDownloads, ArchiveExtensionsInListOrder) {
    // The match ignores case, may lie anywhere in the URL and comes back in lower case, as ".7Z/y"
    // giving ".7z" shows. With ".GZIP?x.zip" the later ".zip" wins, so position in the URL does
    // not decide. A URL without a known ending counts as ".zip".
    EXPECT_EQ(In::ArchiveExtensionOf("http://h/a.tar.gz"), ".gz");
    EXPECT_EQ(In::ArchiveExtensionOf("http://h/A.GZIP?x.zip"), ".zip");
    EXPECT_EQ(In::ArchiveExtensionOf("http://h/A.GZIP"), ".gzip");
    EXPECT_EQ(In::ArchiveExtensionOf("http://h/data"), ".zip");
    EXPECT_EQ(In::ArchiveExtensionOf("http://h/x.7Z/y"), ".7z");
}

TEST_F(TarselDataSourceDownloads, FailuresNameTheStatusAndLeaveNothing) {
    Answer(R"("GET /f/gone.gpkg": {"status": 404, "body": "Not Found", "contentType": "text/plain"},)"
           R"("GET /f/broken.geojson": {"status": 500, "body": "{\"type\":\"FeatureCollection\"}"},)"
           R"("GET /f/gone.zip": {"status": 404, "body": "Not Found", "contentType": "text/plain"})");
    // The archive and GeoPackage roads report the status with the server's text, the GeoJSON road
    // reports the URL instead.
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/gone.gpkg"), {}),
                            "Download failed: [404] Not Found");
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/gone.zip"), {}),
                            "Download failed: [404] Not Found");
    // The body is JSON on purpose: with status 500 even a readable document must not be taken as a
    // result.
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/broken.geojson"), {}),
                            "Download from [" + Url("/f/broken.geojson") + "] failed");
    // Checked after all three failures, so a partial file from any of these roads would show here.
    EXPECT_TRUE(TempFiles(Root / "Temp").empty());

    // A folder that cannot be written fails the call.
    std::ofstream(g_server->Files() / "a.gpkg", std::ios::binary) << "GPKG";
    Answer(R"("GET /f/a.gpkg": {"status": 200, "file": "a.gpkg"})");
    // The module now points to a folder that was never created, so the server's good answer has
    // nowhere to be stored.
    Module->Root = (Root / "missing").string();
    EXPECT_THROW(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.gpkg"), {}), std::exception);
}

TEST_F(TarselDataSourceDownloads, TheModulesProxyKindChoosesTheRoute) {
    // Declared before the variables that point to it, so on leaving the test the environment is
    // restored first and the proxy stops afterwards.
    LoopbackProxy proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    const ScopedVariable http("http_proxy", proxyUrl.c_str());
    const ScopedVariable noProxy("no_proxy", nullptr);
    const ScopedVariable noProxyUpper("NO_PROXY", nullptr);
    std::ofstream(g_server->Files() / "p.gpkg", std::ios::binary) << "direct";
    Answer(R"("GET /f/p.gpkg": {"status": 200, "file": "p.gpkg"},)"
           R"("GET /f/p.geojson": {"status": 200, "body": "direct"})");

    // 0: no proxy; 1: the system's proxy (the environment's); 2: the configured proxy; others: none.
    const struct {
        std::int32_t kind;
        bool viaProxy;
    } cases[] = {{0, false}, {1, true}, {2, true}, {7, false}};
    // The proxy's list grows over all cases, so this marks where the current case begins. Kind 0
    // leaves it at 0, kind 1 adds two lines, kind 2 checks the lines from 2 on, and kind 7 must
    // find the count still at 4.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("proxy kind " + std::to_string(c.kind));
        Module->ProxyKind = c.kind;
        const std::string expected = c.viaProxy ? "via proxy" : "direct";
        EXPECT_EQ(ReadAll(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/p.gpkg"), {})), expected);
        EXPECT_EQ(ReadAll(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/p.geojson"), {})), expected);
        const std::vector<std::string> lines = proxy.Lines();
        if (c.viaProxy)
            EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
                        ::testing::ElementsAre("GET " + Url("/f/p.gpkg") + " HTTP/1.1",
                                               "GET " + Url("/f/p.geojson") + " HTTP/1.1"));
        else
            EXPECT_EQ(lines.size(), seen);
        seen = lines.size();
    }
}

TEST_F(TarselDataSourceDownloads, TheShapefileAtTheTopOfTheArchive) {
    // "b.shp" is packed first and "a.shp" is still expected, so the order in the archive does not
    // decide. "sub/c.shp" lies below the top and is no candidate.
    MakeZip("two.zip", {{"b.shp", "B"}, {"a.shp", "A"}, {"a.dbf", "D"}, {"sub/c.shp", "C"}});
    MakeZip("nested.zip", {{"data/roads.shp", "R"}, {"data/roads.dbf", "D"}});
    Answer(R"("GET /f/two.zip": {"status": 200, "file": "two.zip"},)"
           R"("GET /f/nested.zip": {"status": 200, "file": "nested.zip"})");
    const std::string shp = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/two.zip"), {});
    EXPECT_EQ(fs::path(shp).filename(), "a.shp");
    EXPECT_EQ(ReadAll(shp), "A");
    // After a successful download the archive stays in Temp; the unpacked files lie in another
    // folder and are not counted.
    const auto stored = TempFiles(Root / "Temp");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_THAT(stored[0], ::testing::EndsWith(".zip"));

    // The folder name contains the generated archive name, so just the fixed beginning of the
    // message can be compared.
    EXPECT_THAT(ZrTesting::ErrorOf([&] { In::DownloadSpatialFile(Module.GetRaw(), Url("/f/nested.zip"), {}); }),
                ::testing::StartsWith("Couldn't find any shapefile inside the .zip package! [" +
                                      (Root / "Unpacked").string() + "/"));
    // The failed downloads removed their archives.
    EXPECT_EQ(TempFiles(Root / "Temp").size(), 1u);
}

// Both sides must agree on this value: TestAccount hands it to the client and the layer fixture's
// Answer gives it to the server.
constexpr const char* ServicePassword = "Yv2jJt2zKr1qDy1v";
// Two features, so a count of 1 shows a limit at work and a count of 2 the whole document.
constexpr const char* TwoPoints =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"NAME":"a"},"geometry":{"type":"Point","coordinates":[14.5,46.05]}},)"
    R"({"type":"Feature","properties":{"NAME":"b"},"geometry":{"type":"Point","coordinates":[14.51,46.06]}}]})";

// Has the signature the client expects for its account lookup; the address is ignored because the
// tests use one account.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

namespace Ds = Tarsel::Modules::DataSources;

// The connection is given as JSON text, so a test can write the settings just as they would be
// stored. The attribute map gives the column "NAME" the alias "name".
Ds::DataSource Source(const std::string& name, Ds::ConnectionType type, const std::string& connection) {
    return Ds::DataSource(name, Ds::SourceType::Span, type, Data::JsonDocument::Parse(connection), {{"name", "NAME"}},
                          {}, {});
}

// Extends the download fixture with what layers need: a services client with a session whose token
// the server accepts, and a coordinate system. Its static set-up is inherited, so this suite
// starts a server of its own.
class TarselDataSourceLayers : public TarselDataSourceDownloads {
protected:
    void SetUp() override {
        // The base has to run first, since it creates the Module that is filled below and checks
        // that the server is there.
        TarselDataSourceDownloads::SetUp();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        // With a session in place the client can send its bearer token directly, without signing
        // in first.
        client->SetSession(std::move(session));
        Module->Services = client;
        Module->Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    }
    // Hides the base's Answer and adds the password and the valid token to the configuration, so
    // that requests with the session's token are accepted.
    void Answer(const std::string& answers) {
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "tokens": ["t"], "answers": {)" + answers + "}}");
    }
};

TEST_F(TarselDataSourceLayers, UrlSourcesByFormat) {
    std::ofstream(g_server->Files() / "p.geojson", std::ios::binary) << TwoPoints;
    const fs::path shapes = Root / "shapes";
    fs::create_directories(shapes);
    // The same points are written a second time, outside the server's folder, as input for the
    // conversion to a Shapefile.
    std::ofstream(Root / "p.geojson") << TwoPoints;
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", (shapes / "parcels.shp").string(),
                                     (Root / "p.geojson").string()})
                  .status,
              0);
    std::vector<std::string> zip{"/usr/bin/python3", "-m", "zipfile", "-c", (g_server->Files() / "p.zip").string()};
    // A Shapefile consists of several files with one stem. They are passed one by one and so lie
    // at the top of the archive, where the download looks for the ".shp".
    for (const auto& entry : fs::directory_iterator(shapes))
        zip.push_back(entry.path().string());
    ASSERT_EQ(ZrTesting::RunCommand(zip).status, 0);
    Answer(R"("GET /f/p.geojson": {"status": 200, "file": "p.geojson"},)"
           R"("GET /f/p.zip": {"status": 200, "file": "p.zip"})");

    // The format name is accepted in any mix of cases, unlike the ending of a URL.
    for (const char* format : {"geojson", "GEOJSON", "GeoJson"}) {
        SCOPED_TRACE(format);
        const auto layer =
            Ds::GetLayer(Module.GetRaw(),
                         Source("url", Ds::ConnectionType::Url,
                                R"({"serverUrl":")" + Url("/f/p.geojson") + R"(","format":")" + format + R"("})"),
                         0, Ds::AllFeatures);
        EXPECT_EQ(layer->GetShapeObjectCount(), 2);
        EXPECT_TRUE(layer->ContainsAlias("name"));
    }
    // The limit of 1 cuts the two points down to one, and the layer takes the name of its source.
    const auto zipped = Ds::GetLayer(
        Module.GetRaw(),
        Source("zip", Ds::ConnectionType::Wfs, R"({"serverUrl":")" + Url("/f/p.zip") + R"(","format":"shape_zip"})"), 1,
        1);
    EXPECT_EQ(zipped->GetShapeObjectCount(), 1);
    EXPECT_STREQ(zipped->GetName(), "zip");

    const auto kml =
        Source("kml", Ds::ConnectionType::Url, R"({"serverUrl":")" + Url("/f/p.kml") + R"(","format":"kml"})");
    // The two forms of GetLayer, with a limit and with boxes, word their refusal differently, so
    // both are checked.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), kml, 0, 5), "Format not supported! [kml]");
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), kml, std::vector<Ds::Box2>{Ds::Box2::Empty()}),
                            "Url format not supported! kml");
    // This URL has no configured answer. The brackets hold the source's name "gone" and not its
    // format, which the kml case cannot show because there both are alike.
    const auto missing = Source("gone", Ds::ConnectionType::Url,
                                R"({"serverUrl":")" + Url("/f/gone.geojson") + R"(","format":"geojson"})");
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), missing, 0, 5), "Format not supported! [gone]");
}

// The URL source's GeoJSON text is fetched on the module's proxy road, in both forms.
TEST_F(TarselDataSourceLayers, UrlSourcesTakeTheModulesProxyKind) {
    // The proxy answers with one point and the server's file holds two, so the number of shapes
    // tells the route.
    constexpr const char* OnePoint =
        R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","properties":{"NAME":"p"},"geometry":{"type":"Point","coordinates":[14.5,46.05]}}]})";
    LoopbackProxy proxy(OnePoint);
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    const ScopedVariable http("http_proxy", proxyUrl.c_str());
    const ScopedVariable noProxy("no_proxy", nullptr);
    const ScopedVariable noProxyUpper("NO_PROXY", nullptr);
    std::ofstream(g_server->Files() / "p.geojson", std::ios::binary) << TwoPoints;
    Answer(R"("GET /f/p.geojson": {"status": 200, "file": "p.geojson"})");
    const auto source =
        Source("url", Ds::ConnectionType::Url, R"({"serverUrl":")" + Url("/f/p.geojson") + R"(","format":"geojson"})");
    // A box over all longitudes and latitudes, so the filter drops nothing and both forms give the
    // same count.
    const std::vector<Ds::Box2> everywhere{{{-180, -90}, {180, 90}}};

    const struct {
        std::int32_t kind;
        bool viaProxy;
    } cases[] = {{0, false}, {1, true}, {2, true}, {7, false}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("proxy kind " + std::to_string(c.kind));
        Module->ProxyKind = c.kind;
        const std::int32_t expected = c.viaProxy ? 1 : 2;
        // Each form fetches the text anew, so a proxied case adds two identical lines to the
        // proxy's list.
        EXPECT_EQ(Ds::GetLayer(Module.GetRaw(), source, 0, Ds::AllFeatures)->GetShapeObjectCount(), expected);
        EXPECT_EQ(Ds::GetLayer(Module.GetRaw(), source, everywhere)->GetShapeObjectCount(), expected);
        const std::vector<std::string> lines = proxy.Lines();
        if (c.viaProxy)
            EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
                        ::testing::ElementsAre("GET " + Url("/f/p.geojson") + " HTTP/1.1",
                                               "GET " + Url("/f/p.geojson") + " HTTP/1.1"));
        else
            EXPECT_EQ(lines.size(), seen);
        seen = lines.size();
    }
}

TEST_F(TarselDataSourceLayers, FileSourcesComeFromTheServerInModeZero) {
    std::ofstream(g_server->Files() / "datasource.bin", std::ios::binary) << TwoPoints;
    Answer("");
    // Drops what has been recorded so far, so the count of one below belongs to the layer alone.
    g_server->ClearRequests();
    const auto layer = Ds::GetLayer(
        Module.GetRaw(), Source("file", Ds::ConnectionType::File, R"({"fileName":"a b/p.geojson","format":"geojson"})"),
        0, Ds::AllFeatures);
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    const auto requests = g_server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The file name travels as a single argument: the space becomes %20 and the slash %2F, which
    // keeps the slash from being read as part of the path.
    EXPECT_EQ(requests[0].Path, "/api/datasources/data?filePath=a%20b%2Fp.geojson");
    std::vector<std::string> authorization;
    for (const auto& [name, value] : requests[0].Headers)
        if (name == "Authorization")
            authorization.push_back(value);
    EXPECT_EQ(authorization, (std::vector<std::string>{"Bearer t"}));
}

TEST_F(TarselDataSourceLayers, TheSystemsOwnLayersOnTheServerRoad) {
    // The description the server gives for its own layer; its name "Clearances" returns in the
    // type name of the request further down.
    std::ofstream(g_server->Docs() / "datasource.json")
        << R"({"id":1,"name":"Clearances","description":"","sourceType":"Clearances","sourceConnectionType":"Wfs",)"
           R"("sourceConnection":{},"targetConnectionType":"None","attributeMap":[{"alias":"h","attributeName":"H"}],)"
           R"("isValid":true,"enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z",)"
           R"("userId":"u"})";
    Answer("");
    // Refused although the server is ready, because this type has no counterpart among the
    // server's layers.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), Ds::InternalLayerType::Dtm, Ds::AllFeatures),
                            "Layer is not exposed via services!");
    std::ofstream(g_server->Docs() / "wfs.json") << TwoPoints;
    const auto lidar = Ds::GetLayer(Module.GetRaw(), Ds::InternalLayerType::Lidar, 1);
    EXPECT_EQ(lidar->GetShapeObjectCount(), 1);
    EXPECT_STREQ(lidar->GetName(), "Lidar");

    // The general answer is removed, and the exact target below answers with 500 instead. The key
    // must match the request literally: 3794 comes from the coordinate system set in SetUp, and
    // the count of 1000000 is what AllFeatures sends.
    fs::remove(g_server->Docs() / "wfs.json");
    g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                        R"(", "tokens": ["t"], "answers": {"GET /api/gis/tarsel/wfs?VERSION=2.0.0&REQUEST=GetFeature&)"
                        R"(typenames=dbo%3A%3AClearances&outputFormat=json&srsname=urn:ogc:def:crs:EPSG:3794&)"
                        R"(count=1000000": {"status": 500, "body": "down"}}})");
    ZrTesting::LogCapture log;
    const auto clearances = Ds::GetLayer(Module.GetRaw(), Ds::InternalLayerType::Clearances, Ds::AllFeatures);
    // A failing server does not make this call throw: it gives an empty layer that still has a
    // name and a geometry type, and the failure shows up as one error in the log.
    EXPECT_EQ(clearances->GetShapeObjectCount(), 0);
    EXPECT_EQ(clearances->GetGeometryType(), 3);
    EXPECT_STREQ(clearances->GetName(), "Clearances");
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Failed to read the layer").size(), 1u);
}

} // namespace
