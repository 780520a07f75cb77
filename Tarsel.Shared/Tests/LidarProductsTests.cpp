// The products of one LAS file: the local product paths (case file), the local images, and
// the download cache against the Tarsel stand-in, whose product files GDAL writes and reads.

#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Data/Uuid.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Lidar/LidarProducts.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Lidar = Tarsel::Modules::Lidar;
using Lidar::LidarProductType;

// Two different ids, so that tests can give the name "L1" to two files and still tell their paths,
// requests and caches apart.
const Data::Structures::_UUID FirstId = Data::Uuid::FromString("6f1c2a44-9b0e-4d8a-a1f3-2c7e5b9d0a11").GetValue();
const Data::Structures::_UUID SecondId = Data::Uuid::FromString("0b7d3e55-1c2f-4a6b-8e9d-3f4a5b6c7d88").GetValue();

// Expected paths and request URLs both take the id in this form.
std::string IdText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

// Binary mode keeps the bytes as they are, since callers compare whole TIFF files. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a list field of the case file. A lone "-" stands for no entries, and "a,b" gives two
// parts. An empty text also gives none, because getline fails at once.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    if (text == "-")
        return parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    return parts;
}

// The process id keeps test processes that run side by side out of each other's folders. Removing
// the folder first matters because the fixture passes the same tag for each test, and a run that
// ended early may have left files behind.
fs::path FreshRoot(const std::string& tag) {
    const fs::path root = fs::temp_directory_path() / ("zr-lidar-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// Each case line holds five fields: file name, kind number, expected path (or "!" and an error
// text), folders that must exist afterwards, and folders that must not.
TEST(TarselLidarProductPaths, LocalProductFilesByKind) {
    const fs::path root = FreshRoot("paths");
    for (const ZrTesting::CaseLine& line :
         ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselLidar") / "product_paths.cases")) {
        SCOPED_TRACE(line.Where());
        // A fatal check, because the code below indexes up to Fields[4].
        ASSERT_EQ(line.Fields.size(), 5u);
        // Without this, folders made for an earlier line could satisfy or break the folder checks
        // of this one.
        fs::remove_all(root / "case");
        const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        module->Root = (root / "case").string();
        // Turns the case file's short forms into real paths. A marker counts only at the start of
        // the text, and once one is replaced the other can no longer match there.
        const auto expand = [&](std::string text) {
            for (const auto& [marker, folder] :
                 {std::pair<std::string, std::string>{"<meta>", module->GetLidarMetadataPath()},
                  {"<raster>", module->GetRasterPath()}})
                if (text.rfind(marker, 0) == 0)
                    text = folder + text.substr(marker.size());
            // Puts the id in place of each "_U", so "L1_U" becomes "L1_" and the id text. The
            // search restarts from the front each time, yet it ends, because "U" is no hex digit
            // and the inserted text brings no new "_U".
            for (std::size_t at; (at = text.find("_U")) != std::string::npos;)
                text.replace(at, 2, "_" + IdText(FirstId));
            return text;
        };
        const std::string& name = line.Fields[0];
        // The cast lets a case use numbers that have no enumerator.
        const auto kind = static_cast<LidarProductType>(std::stoi(line.Fields[1]));
        const std::string& expected = line.Fields[2];
        if (expected.rfind('!', 0) == 0) {
            // The text after "!" must equal the whole error message, not just its beginning.
            EXPECT_EQ(ZrTesting::ErrorOf([&] { Lidar::GetLidarProductFilePath(module.GetRaw(), FirstId, name, kind); }),
                      expected.substr(1));
        } else {
            // This call must come before the folder checks below, which look at the folders it
            // leaves behind.
            EXPECT_EQ(Lidar::GetLidarProductFilePath(module.GetRaw(), FirstId, name, kind).string(), expand(expected));
            EXPECT_FALSE(fs::exists(expand(expected))) << "only folders are made";
        }
        // Both folder lists are checked for refused calls too, so a case can also state what an
        // error leaves on disk.
        for (const std::string& folder : Split(line.Fields[3]))
            EXPECT_TRUE(fs::is_directory(expand(folder))) << folder;
        for (const std::string& folder : Split(line.Fields[4]))
            EXPECT_FALSE(fs::exists(expand(folder))) << folder;
    }
    fs::remove_all(root);
}

TEST(TarselLidarProductPaths, EnumeratorNamesAndRelativeFolders) {
    // Kind 0 and a number without a name both give empty text, so the name alone cannot tell them
    // apart. The download cache builds its file name from this text.
    EXPECT_EQ(Lidar::ToString(LidarProductType::Lidar), "");
    EXPECT_EQ(Lidar::ToString(LidarProductType::Index), "Index");
    EXPECT_EQ(Lidar::ToString(LidarProductType::DtmRaster), "DtmRaster");
    EXPECT_EQ(Lidar::ToString(LidarProductType::HighVegRaster), "HighVegRaster");
    EXPECT_EQ(Lidar::ToString(LidarProductType::NormalsRaster), "NormalsRaster");
    EXPECT_EQ(Lidar::ToString(static_cast<LidarProductType>(10)), "");

    // The long-path form refuses folders that are not absolute or hold relative parts.
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    module->Root = "relative/root";
    EXPECT_THAT(ZrTesting::ErrorOf(
                    [&] { Lidar::GetLidarProductFilePath(module.GetRaw(), FirstId, "L1", LidarProductType::Index); }),
                ::testing::StartsWith("Path must begin either as NT Path"));
    // This root is absolute and would resolve to /tmp/x, but it is refused for its ".." part
    // rather than being normalised.
    module->Root = "/tmp/../tmp/x";
    EXPECT_THAT(ZrTesting::ErrorOf([&] {
                    Lidar::GetLidarProductFilePath(module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
                }),
                ::testing::StartsWith("Path must be absolute! Given path contains '.' in the folder part!"));
}

constexpr const char* ServicePassword = "Qw0bNl3gQs7lDq7s";

Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// One server for the whole suite, as starting it for each test would be slow. It is null when the
// start failed, and its state carries over from test to test unless SetUp resets it.
std::unique_ptr<ZrTesting::TarselServer> g_server;

class TarselLidarProducts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        // A failed start is only recorded here as a null pointer; SetUp then reports it for each
        // test.
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override {
        // The fatal failure leaves SetUp, and GoogleTest then skips the test body but still runs
        // TearDown.
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        Root = FreshRoot("products");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        // The module gets a folder of its own below Root, so the source rasters that the helpers
        // write directly into Root do not mix with its files.
        Module->Root = (Root / "app").string();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(g_server->HttpAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        Module->Services = client;
        // This and the next three lines undo what an earlier test left: canned answers, recorded
        // requests, the served file and a shifted clock. With no product.bin, a product request is
        // answered with Not Found until Serve is called.
        Answer("");
        g_server->ClearRequests();
        fs::remove(g_server->Files() / "product.bin");
        Lidar::SetCacheClock({});
    }
    void TearDown() override {
        // The clock belongs to the Lidar code, not to the fixture, so a shift would otherwise
        // outlive the test.
        Lidar::SetCacheClock({});
        fs::remove_all(Root);
    }

    // Takes the inside of the JSON "answers" object, where a key is method and path, such as "GET
    // /api/lidar/…/products/5". Each call sends the complete configuration, so password and token
    // are repeated, and Answer("") goes back to no canned answers.
    void Answer(const std::string& answers) const {
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword +
                            R"(", "tokens": ["t"], "answers": {)" + answers + "}}");
    }
    // Serves a product file for every product request.
    void Serve(const fs::path& file) const {
        // Overwriting is needed because tests serve several files in turn; without the option
        // copy_file fails when the target exists. The file stays in place until the next Serve,
        // whatever id or kind is asked for.
        fs::copy_file(file, g_server->Files() / "product.bin", fs::copy_options::overwrite_existing);
    }
    // Keeps the order of arrival and leaves out requests to other paths. The list grows from SetUp
    // on, so expectations later in a test include the earlier requests.
    std::vector<std::string> ProductRequests() const {
        std::vector<std::string> paths;
        for (const auto& request : g_server->Requests())
            if (request.Path.find("/products/") != std::string::npos)
                paths.push_back(request.Path);
        return paths;
    }
    // The clock moved by an offset from now.
    static void ShiftClock(std::chrono::minutes offset) {
        // The time is taken once and captured, so the moved clock stands still. A later call
        // starts from the real time again: 23:59 followed by 24:00 gives 24 hours ahead, not
        // nearly 48.
        const auto now = fs::file_time_type::clock::now();
        Lidar::SetCacheClock([now, offset] { return now + offset; });
    }

    // A float raster whose values rise by pixel, a four-band byte raster and a 32-bit
    // unsigned raster, written by GDAL's tools.
    fs::path MakeFloatRaster(const std::string& name, double offset) const {
        // Pixel (x, y) holds offset + 1.25 * (5y + x). With offset 100, pixel (4, 3) is 100 + 1.25
        // * 19 = 123.75. These values are exact in a float, and no two pixels are equal, so
        // swapped coordinates show up.
        const fs::path path = Root / name;
        EXPECT_EQ(ZrTesting::RunCommand({"/usr/bin/gdal_create", "-of", "GTiff", "-outsize", "5", "4", "-bands", "1",
                                         "-ot", "Float32", "-a_srs", "EPSG:3794", "-a_ullr", "500000", "100004",
                                         "500005", "100000", path.string()})
                      .status,
                  0);
        // Setting d to None at the end closes the dataset, which makes GDAL write the pixels to
        // disk before the file is copied or read.
        const auto filled = ZrTesting::RunPython(
            "import sys\nfrom osgeo import gdal\nimport numpy\nd = gdal.Open(sys.argv[1], gdal.GA_Update)\n"
            "a = numpy.arange(20, dtype=numpy.float32).reshape(4, 5) * 1.25 + float(sys.argv[2])\n"
            "d.GetRasterBand(1).WriteArray(a)\nd = None\n",
            {path.string(), std::to_string(offset)});
        // Not an ASSERT, because those return without a value and cannot be used in a function
        // that returns a path.
        EXPECT_EQ(filled.status, 0) << filled.output;
        return path;
    }
    fs::path MakeRaster(const std::string& name, const std::string& type, const std::vector<std::string>& burn) const {
        const fs::path path = Root / name;
        // The band count comes from the number of burn values, so the two cannot disagree. Four
        // values give a four-band raster whose pixels are all alike.
        std::vector<std::string> command{"/usr/bin/gdal_create",      "-of", "GTiff", "-outsize", "3", "2", "-bands",
                                         std::to_string(burn.size()), "-ot", type,    "-burn"};
        command.insert(command.end(), burn.begin(), burn.end());
        command.push_back(path.string());
        EXPECT_EQ(ZrTesting::RunCommand(command).status, 0);
        return path;
    }
    // gdallocationinfo's value of a pixel.
    static double LocationValue(const fs::path& file, int x, int y) {
        // Gives an expected value from a reader independent of the tested one. With -valonly the
        // output is just the number; if the tool prints nothing, stod throws.
        const auto result = ZrTesting::RunCommand(
            {"/usr/bin/gdallocationinfo", "-valonly", file.string(), std::to_string(x), std::to_string(y)});
        EXPECT_EQ(result.status, 0);
        return std::stod(result.output);
    }
    fs::path CacheOf(const std::string& name, const Data::Structures::_UUID& id, const std::string& kind) const {
        // Spells out the cache layout by hand, so a change of layout fails the tests. The id is
        // only in the folder name: lidar/L1_<id>/L1_DtmRaster.tif.
        return fs::path(Module->GetTempPath()) / "lidar" / (name + "_" + IdText(id)) / (name + "_" + kind + ".tif");
    }

    fs::path Root;
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselLidarProducts, DownloadsAreCachedForTwentyFourHours) {
    const fs::path first = MakeFloatRaster("first.tif", 0.0);
    const fs::path second = MakeFloatRaster("second.tif", 100.0);
    Serve(first);
    // The request names the product by its enumerator number, 5 for DtmRaster, while the cache
    // file carries the enumerator name.
    const std::string requested = "/api/lidar/" + IdText(FirstId) + "/products/5";
    const fs::path cache = CacheOf("L1", FirstId, "DtmRaster");

    auto image = Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(ProductRequests(), std::vector<std::string>{requested});
    EXPECT_EQ(ReadAll(cache), ReadAll(first));

    // Within the day (in whole hours) the cache answers; nothing is sent.
    Serve(second);
    // Age counts in whole hours, so 23:59 is still 23. The spare minute covers the time the test
    // itself takes since the file was written.
    ShiftClock(std::chrono::hours(23) + std::chrono::minutes(59));
    Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
    EXPECT_EQ(ProductRequests().size(), 1u);
    EXPECT_EQ(ReadAll(cache), ReadAll(first));

    // A day later the product is asked for again and replaces the cache.
    ShiftClock(std::chrono::hours(24));
    // The first image is still held while its cache file is replaced, since the assignment happens
    // only after the call returns.
    image = Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
    EXPECT_EQ(ProductRequests(), (std::vector<std::string>{requested, requested}));
    EXPECT_EQ(ReadAll(cache), ReadAll(second));
    EXPECT_FLOAT_EQ(Pixmill::TiffImage<float>(image).GetPixel(4, 3), static_cast<float>(LocationValue(second, 4, 3)));
    // No temporary file is left beside the cache.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"L1_DtmRaster.tif"});
}

TEST_F(TarselLidarProducts, TwoFilesOfOneNameKeepTheirOwnImages) {
    const fs::path first = MakeFloatRaster("first.tif", 0.0);
    const fs::path second = MakeFloatRaster("second.tif", 100.0);
    Serve(first);
    const auto a = Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
    Serve(second);
    const auto b = Lidar::GetLidarProductImage(Module.GetRaw(), SecondId, "L1", LidarProductType::DtmRaster);
    // A second request shows that the equal name did not lead to the first file's cache.
    EXPECT_EQ(ProductRequests().size(), 2u);
    EXPECT_EQ(ReadAll(CacheOf("L1", FirstId, "DtmRaster")), ReadAll(first));
    EXPECT_EQ(ReadAll(CacheOf("L1", SecondId, "DtmRaster")), ReadAll(second));
    // Read only after the second download, to show that the first image keeps its own values.
    EXPECT_FLOAT_EQ(Pixmill::TiffImage<float>(a).GetPixel(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(Pixmill::TiffImage<float>(b).GetPixel(0, 0), 100.0f);
}

TEST_F(TarselLidarProducts, KindsTheServerRoadRefusesOrNamesEmpty) {
    for (const auto kind : {LidarProductType::Index, LidarProductType::Projection}) {
        EXPECT_EQ(ZrTesting::ErrorOf([&] { Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", kind); }),
                  "Download not supported for " + std::string(Lidar::ToString(kind)));
    }
    // The refusal comes before any folder is made or request sent.
    EXPECT_FALSE(fs::exists(fs::path(Module->GetTempPath()) / "lidar"));
    EXPECT_TRUE(ProductRequests().empty());

    // The name becomes part of the cache path, so one with a folder part is refused before
    // anything is created.
    EXPECT_EQ(ZrTesting::ErrorOf(
                  [&] { Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "../x", LidarProductType::DtmRaster); }),
              "Invalid LAS file name: ../x");
    EXPECT_FALSE(fs::exists(fs::path(Module->GetTempPath()) / "lidar"));

    // Kind 0 is asked for by its number and cached under the empty enumerator name.
    Serve(MakeFloatRaster("las.tif", 0.0));
    Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::Lidar);
    EXPECT_EQ(ProductRequests(), std::vector<std::string>{"/api/lidar/" + IdText(FirstId) + "/products/0"});
    EXPECT_TRUE(fs::exists(CacheOf("L1", FirstId, "")));

    // Mode 1 reads local files, the fake's starting mode asks the server, and mode 2 is refused.
    Module->DataAccessMode = 2;
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster),
                            "Not supported");
}

TEST_F(TarselLidarProducts, FailedAnswersLeaveTheOlderCacheWhole) {
    const fs::path first = MakeFloatRaster("first.tif", 0.0);
    Serve(first);
    Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster);
    const fs::path cache = CacheOf("L1", FirstId, "DtmRaster");
    const std::string kept = ReadAll(cache);
    // Makes the cache count as expired, so the calls below reach the server instead of being
    // answered from disk. Files written from now on carry the real time and therefore look 30
    // hours old at once.
    ShiftClock(std::chrono::hours(30));

    fs::remove(g_server->Files() / "product.bin");
    EXPECT_THAT(ZrTesting::ErrorOf(
                    [&] { Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster); }),
                ::testing::StartsWith("Product [L1]::[DtmRaster] does not exist on the server. Error: Not Found"));
    EXPECT_EQ(ReadAll(cache), kept);

    const std::string target = "GET /api/lidar/" + IdText(FirstId) + "/products/5";
    Answer("\"" + target + R"(": {"status": 200, "body": ""})");
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster),
                            "Product [L1]::[DtmRaster] is empty on the server");
    EXPECT_EQ(ReadAll(cache), kept);
    // Never cached: a first empty answer leaves no file.
    Answer("\"GET /api/lidar/" + IdText(SecondId) + R"(/products/5": {"status": 200, "body": ""})");
    // This id has no older cache, so the test can see whether an empty answer creates one.
    EXPECT_THROW(Lidar::GetLidarProductImage(Module.GetRaw(), SecondId, "L1", LidarProductType::DtmRaster),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(CacheOf("L1", SecondId, "DtmRaster")));

    // An answer that is no image is cached but cannot be opened.
    Answer("\"" + target + R"(": {"status": 200, "body": "no tiff", "contentType": "text/plain"})");
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::DtmRaster),
                            "Image " + cache.string() + " does not exist or cannot open");

    // A cache that cannot be replaced fails the call and keeps what stood there.
    Answer("");
    Serve(first);
    const fs::path blocked = CacheOf("L1", FirstId, "HighVegRaster");
    // A folder standing where the cache file belongs blocks the replacement, and its content keeps
    // it from being removed like an empty folder.
    fs::create_directories(blocked / "inside");
    EXPECT_THAT(ZrTesting::ErrorOf([&] {
                    Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::HighVegRaster);
                }),
                ::testing::StartsWith("Failed to write the product file " + blocked.string()));
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(blocked.parent_path()))
        ++entries;
    // The two entries are the L1_DtmRaster.tif left by the "no tiff" answer and the blocking
    // folder.
    EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

TEST_F(TarselLidarProducts, TypedImagesReadWhatGdalReads) {
    const fs::path dtm = MakeFloatRaster("dtm.tif", 250.5);
    // Above 2147483647, the largest signed 32-bit value, so a signed read would give -294967296
    // instead.
    const fs::path rendered = MakeRaster("rendered.tif", "UInt32", {"4000000000"});
    // Four different values, so that swapped channels are noticed.
    const fs::path normals = MakeRaster("normals.tif", "Byte", {"10", "20", "30", "255"});
    Arb::Components::LasFileEntry entry;
    entry.FileName = "L1.las";
    // No file is created at this path; the products are found by name and id alone.
    entry.FullPath = Root / "las" / "L1.las";
    entry.Id = FirstId;
    const Lidar::LidarProductSource source(entry, Module);
    EXPECT_EQ(source.GetName(), "L1");
    EXPECT_EQ(source.GetKey(), "L1_" + IdText(FirstId));

    Serve(dtm);
    const Pixmill::TiffImage<float> heights = source.GetDtm();
    // Fatal checks, because the loops below read pixels up to (4, 3).
    ASSERT_EQ(heights.Width(), 5);
    ASSERT_EQ(heights.Height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_FLOAT_EQ(heights.GetPixel(x, y), static_cast<float>(LocationValue(dtm, x, y))) << x << "," << y;
    Serve(rendered);
    const Pixmill::TiffImage<std::uint32_t> picture = source.GetRendered();
    EXPECT_EQ(picture.GetPixel(2, 1), 4000000000u);
    Serve(normals);
    const Pixmill::TiffImage<Pixmill::PixelDataRGBA8> directions = source.GetNormals();
    EXPECT_EQ(directions.GetAccessor()->samplesPerPixel, 4);
    const Pixmill::PixelDataRGBA8 pixel = directions.GetPixel(1, 1);
    // Compared as int, so that a failure prints numbers rather than characters.
    EXPECT_EQ(std::vector<int>({pixel.r, pixel.g, pixel.b, pixel.a}), std::vector<int>({10, 20, 30, 255}));
    // Each getter asks for its own kind, so none is answered from another's cache.
    EXPECT_EQ(ProductRequests(), (std::vector<std::string>{"/api/lidar/" + IdText(FirstId) + "/products/5",
                                                           "/api/lidar/" + IdText(FirstId) + "/products/3",
                                                           "/api/lidar/" + IdText(FirstId) + "/products/9"}));

    // Building a source without a module is allowed; the error comes only when a product is read.
    const Lidar::LidarProductSource unbound(entry, nullptr);
    EXPECT_THAT(ZrTesting::ErrorOf([&] { unbound.GetDtm(); }), ::testing::HasSubstr("IModuleInstance"));
}

TEST_F(TarselLidarProducts, DirectAccessReadsTheLocalProductFiles) {
    Module->DataAccessMode = 1;
    // Besides giving the path, this call makes the folder that copy_file needs further down.
    const fs::path local =
        Lidar::GetLidarProductFilePath(Module.GetRaw(), FirstId, "L1", LidarProductType::MidVegRaster);
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::MidVegRaster),
                            "Image " + local.string() + " does not exist or cannot open");
    const fs::path mid = MakeFloatRaster("mid.tif", 3.0);
    // Without an overwrite option this fails if the file exists, so it also shows that the failed
    // read created nothing.
    fs::copy_file(mid, local);
    const auto image = Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::MidVegRaster);
    // Pixel (1, 0) is 3.0 + 1.25 = 4.25.
    EXPECT_FLOAT_EQ(Pixmill::TiffImage<float>(image).GetPixel(1, 0), static_cast<float>(LocationValue(mid, 1, 0)));
    // Kind 0 can be downloaded in server mode but is refused in direct access.
    ZR_EXPECT_THROW_MESSAGE(Lidar::GetLidarProductImage(Module.GetRaw(), FirstId, "L1", LidarProductType::Lidar),
                            "LidarProductType::Lidar is not supported anymore");
    // Covers the whole test: even the missing local file did not lead to a download.
    EXPECT_TRUE(ProductRequests().empty());
}

} // namespace
