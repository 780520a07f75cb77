// Downloads of data-source files from the Tarsel stand-in: the road chosen by the URL's
// ending, the stored names, the failures and what a failure leaves behind.

#include "TarselFakes.h"

#include <Platform/Logger.h>
#include <Tarsel/Modules/DataSources/Downloads.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace In = Tarsel::Modules::DataSources::Internal;
namespace fs = std::filesystem;

std::unique_ptr<ZrTesting::TarselServer> g_server;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TempFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    return names;
}

class TarselDataSourceDownloads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }
    void SetUp() override {
        if (g_server)
            g_server->ClearRequests();
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Root = fs::temp_directory_path() / ("zr-ds-downloads-" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "Temp");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        Module->Root = Root.string();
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
        const fs::path staging = Root / "staging" / name;
        fs::create_directories(staging);
        std::vector<std::string> command{"/usr/bin/python3", "-m", "zipfile", "-c",
                                         (g_server->Files() / name).string()};
        std::vector<std::string> tops;
        for (const auto& [path, content] : members) {
            fs::create_directories((staging / path).parent_path());
            std::ofstream(staging / path, std::ios::binary) << content;
            const std::string top = fs::path(path).begin()->string();
            if (std::find(tops.begin(), tops.end(), top) == tops.end())
                tops.push_back(top);
        }
        for (const std::string& top : tops)
            command.push_back((staging / top).string());
        ASSERT_EQ(ZrTesting::RunCommand(command).status, 0);
    }

    fs::path Root;
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselDataSourceDownloads, TheEndingChoosesTheRoadAndTheStoredExtension) {
    std::ofstream(g_server->Files() / "a.gpkg", std::ios::binary) << "GPKG bytes";
    Answer(R"("GET /f/a.gpkg": {"status": 200, "file": "a.gpkg"},)"
           R"("GET /f/a.geojson": {"status": 200, "body": "{\"type\":\"FeatureCollection\",\"features\":[]}"},)"
           R"("GET /f/a.json": {"status": 200, "body": "{}"})");
    const std::string gpkg = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.gpkg"), {});
    EXPECT_THAT(gpkg, ::testing::MatchesRegex(Root.string() + "/Temp/[0-9a-f-]{36}\\.gpkg"));
    EXPECT_EQ(ReadAll(gpkg), "GPKG bytes");
    const std::string geojson = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.geojson"), {});
    EXPECT_THAT(geojson, ::testing::EndsWith(".json"));
    EXPECT_EQ(ReadAll(geojson), R"({"type":"FeatureCollection","features":[]})");
    EXPECT_THAT(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.json"), {}), ::testing::EndsWith(".json"));

    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.GPKG"), {}),
                            "Unsupported url: " + Url("/f/a.GPKG"));
    // The archive and GeoPackage roads accept anything, the GeoJSON road application types.
    std::vector<std::string> accepted;
    for (const auto& request : g_server->Requests())
        for (const auto& [name, value] : request.Headers)
            if (name == "Accept")
                accepted.push_back(request.Path + " " + value);
    EXPECT_THAT(accepted, ::testing::IsSupersetOf({"/f/a.gpkg */*", "/f/a.geojson application/*"}));
}

TEST_F(TarselDataSourceDownloads, ArchiveExtensionsInListOrder) {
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
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/gone.gpkg"), {}),
                            "Download failed: [404] Not Found");
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/gone.zip"), {}),
                            "Download failed: [404] Not Found");
    ZR_EXPECT_THROW_MESSAGE(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/broken.geojson"), {}),
                            "Download from [" + Url("/f/broken.geojson") + "] failed");
    EXPECT_TRUE(TempFiles(Root / "Temp").empty());

    // A folder that cannot be written fails the call.
    std::ofstream(g_server->Files() / "a.gpkg", std::ios::binary) << "GPKG";
    Answer(R"("GET /f/a.gpkg": {"status": 200, "file": "a.gpkg"})");
    Module->Root = (Root / "missing").string();
    EXPECT_THROW(In::DownloadSpatialFile(Module.GetRaw(), Url("/f/a.gpkg"), {}), std::exception);
}

TEST_F(TarselDataSourceDownloads, TheShapefileAtTheTopOfTheArchive) {
    MakeZip("two.zip", {{"b.shp", "B"}, {"a.shp", "A"}, {"a.dbf", "D"}, {"sub/c.shp", "C"}});
    MakeZip("nested.zip", {{"data/roads.shp", "R"}, {"data/roads.dbf", "D"}});
    Answer(R"("GET /f/two.zip": {"status": 200, "file": "two.zip"},)"
           R"("GET /f/nested.zip": {"status": 200, "file": "nested.zip"})");
    const std::string shp = In::DownloadSpatialFile(Module.GetRaw(), Url("/f/two.zip"), {});
    EXPECT_EQ(fs::path(shp).filename(), "a.shp");
    EXPECT_EQ(ReadAll(shp), "A");
    const auto stored = TempFiles(Root / "Temp");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_THAT(stored[0], ::testing::EndsWith(".zip"));

    EXPECT_THAT(ZrTesting::ErrorOf([&] { In::DownloadSpatialFile(Module.GetRaw(), Url("/f/nested.zip"), {}); }),
                ::testing::StartsWith("Couldn't find any shapefile inside the .zip package! [" +
                                      (Root / "Unpacked").string() + "/"));
    // The failed downloads removed their archives.
    EXPECT_EQ(TempFiles(Root / "Temp").size(), 1u);
}

} // namespace
