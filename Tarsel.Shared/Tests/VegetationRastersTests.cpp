// The vegetation raster tiles, box rasters and terrain heights of the service client against
// the Tarsel stand-in (Testing/Servers/tarsel_server.py); tiles are made with gdal_create.

#include "TarselServicesImpl.h"

#include <Core/StringFunctions.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Application.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tarsel::impl::TarselServicesImpl;

constexpr const char* ServicePassword = "Ab0kJ2zL4vL5iT0qH9uK";

std::unique_ptr<ZrTesting::TarselServer> g_server;
// The application data folder of this process alone, so that its downloads are its own.
std::unique_ptr<ZrTesting::TempFolder> g_dataHome;

// Passed by address to the client in SetUp as its source of the service account. The address
// argument is ignored, so the same account is given for whatever URL the client asks about.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// Runs the work posted to this thread until done() holds; false after ten seconds.
bool PumpUntil(const std::function<bool()>& done) {
    // Nothing here sets this event, so the wait on it serves to let posted work run, in slices of
    // up to 20 ms, after which done() is asked again.
    const Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The deadline is looked at after done(), so work that finishes during the last slice
        // still counts as success.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 20, true, false);
    }
    return true;
}

// Runs the work posted to this thread for a moment, so that a second call would show.
void PumpFor(std::uint32_t milliseconds) {
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, milliseconds, true, false);
}

// Whether a line of the text was logged, at any level.
bool Logged(const std::string& text) {
    // Whole messages are compared, so a message that merely contains the text does not match.
    for (const std::string& message : ZrTesting::LogCapture::Messages())
        if (message == text)
            return true;
    return false;
}

// A tile of gdal_create: 256 x 256 one-metre pixels from (500000, 101000) down.
void MakeTile(const std::filesystem::path& path, const std::vector<std::string>& options) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::string> arguments{"gdal_create", "-q", "-outsize", "256", "256"};
    // The options come from the caller because bands, pixel type and burnt values differ by test,
    // while the size and the georeference stay fixed for the checks on them.
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const char* text : {"-a_srs", "EPSG:3794", "-a_ullr", "500000", "101000", "500256", "100744"})
        arguments.emplace_back(text);
    arguments.push_back(path.string());
    // A fatal assertion in a helper returns from the helper alone. The test is marked as failed
    // but goes on after the call.
    ASSERT_EQ(ZrTesting::RunCommand(arguments).status, 0) << path;
}

std::filesystem::path DownloadFolder() { return Platform::Application::GetApplicationDataFolder() / "Downloads"; }

// A folder that does not exist counts as empty. It has to be asked first, since is_empty throws
// for a missing path.
bool DownloadsEmpty() {
    return !std::filesystem::exists(DownloadFolder()) || std::filesystem::is_empty(DownloadFolder());
}

// Sets LC_NUMERIC to a locale with a decimal comma, compiled by localedef into the folder
// when none is installed; false when that is not possible.
bool SetDecimalCommaLocale(const std::filesystem::path& folder) {
    // setlocale returns null and changes nothing when a locale is not installed, so the second
    // name is tried just when the first one fails.
    if (std::setlocale(LC_NUMERIC, "sl_SI.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        return true;
    const std::string target = (folder / "sl_SI.UTF-8").string();
    // localedef ends with 1 when it gave warnings but still wrote the locale, so only a higher
    // status counts as failure.
    if (ZrTesting::RunCommand({"/usr/bin/localedef", "-i", "sl_SI", "-f", "UTF-8", target}, true).status > 1)
        return false;
    // The C library looks for locales in LOCPATH, as <folder>/sl_SI.UTF-8, when setlocale loads
    // one. It is set around that one call, and the loaded locale stays in force after the variable
    // is gone.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool set = std::setlocale(LC_NUMERIC, "sl_SI.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return set;
}

class TarselVegetationRasters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        g_dataHome = std::make_unique<ZrTesting::TempFolder>();
        // Set before a client exists, so that DownloadFolder and the client's downloads lead to
        // the temporary folder from the first test on.
        setenv("XDG_DATA_HOME", g_dataHome->Path().c_str(), 1);
        g_server = std::make_unique<ZrTesting::TarselServer>(ZR_TARSEL_SERVER_SCRIPT);
        // A null server is the sign for SetUp; a failure to start is thus reported by the tests
        // themselves.
        if (!g_server->Start())
            g_server.reset();
    }
    static void TearDownTestSuite() {
        g_server.reset();
        // The variable goes before the folder does, so it does not point to a removed directory.
        unsetenv("XDG_DATA_HOME");
        g_dataHome.reset();
    }
    void SetUp() override {
        if (!g_server)
            GTEST_FAIL() << "the Tarsel stand-in did not start";
        setenv("SSL_CERT_FILE", g_server->CaFile().c_str(), 1);
        Configure("");
        g_server->ClearRequests();
        client =
            Core::MakeObject<TarselServicesImpl>(Tarsel::SplitServicesUrl(g_server->HttpsAddress()), 0, &TestAccount);
        Tarsel::impl::TarselSession session;
        // The same token as in the list that Configure sends; the tests look for it again as
        // "Bearer t".
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
    }
    // The service and user accounts and the given answers.
    static void Configure(const std::string& answers) {
        // The answers are pasted in as raw JSON, an object keyed by method and path such as "GET
        // /api/vegetation/Dtm/tile/1/1". With an empty string the "answers" key is left out
        // altogether.
        g_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"])" +
                            (answers.empty() ? "" : ", \"answers\": " + answers) + "}");
    }
    static ZrTesting::TarselServer& Server() { return *g_server; }
    // The one request the stand-in logged.
    static ZrTesting::LoggedRequest OnlyRequest() {
        // The size check is not fatal, so with no request a blank one is returned and the caller's
        // own checks fail too, without reading past the end. Call ClearRequests before the action
        // under test, or earlier requests are counted.
        const auto requests = Server().Requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? ZrTesting::LoggedRequest{} : requests.front();
    }
    static std::string Header(const ZrTesting::LoggedRequest& request, const std::string& name) {
        // HTTP header names ignore case, so both sides are lowered. A missing header gives an
        // empty string, which then fails the comparison in the test.
        for (const auto& [key, value] : request.Headers)
            if (Core::ToLower(key) == Core::ToLower(name))
                return value;
        return {};
    }
    // Waits for a task that is meant to fail and gives its message. The wait is alertable so that
    // work posted to this thread can run meanwhile.
    template <class Task>
    static std::string ErrorOf(const Task& task) {
        task.WaitAlertable();
        EXPECT_TRUE(task.IsFailed());
        return task.GetErrorMessage();
    }

    Core::Ptr<TarselServicesImpl> client;
};

TEST_F(TarselVegetationRasters, FloatTilesArriveAsImagesWithTheirGeoreference) {
    using Fetch = std::function<Tarsel::ITarselServices::FloatTileTask()>;
    struct Case {
        const char* label;
        Fetch fetch;
        const char* path;
        const char* file;
    };
    // Each fetch is a lambda so that the request is sent inside the loop, after its tile has been
    // made. The cases cover negative and unequal indices, where swapped row and column would show
    // in the path.
    const std::vector<Case> cases = {
        {"high", [&] { return client->GetHighVegetationRasterTile(12, 7); }, "/api/vegetation/HighVeg/tile/12/7",
         "vegetation/HighVeg/12_7.tif"},
        {"dtm", [&] { return client->GetDtmRasterTile(12, 7); }, "/api/vegetation/Dtm/tile/12/7",
         "vegetation/Dtm/12_7.tif"},
        {"low", [&] { return client->GetLowVegetationRasterTile(3, 40); }, "/api/vegetation/LowVeg/tile/3/40",
         "vegetation/LowVeg/3_40.tif"},
        {"mid", [&] { return client->GetMidVegetationRasterTile(-1, 0); }, "/api/vegetation/MidVeg/tile/-1/0",
         "vegetation/MidVeg/-1_0.tif"},
        {"mid simulation", [&] { return client->GetMidVegetationSimulationRasterTile(12, 7, 2030); },
         "/api/vegetation/simulation/MidVeg/2030/tile/12/7", "vegetation/simulation/MidVeg/2030/12_7.tif"},
        {"high simulation", [&] { return client->GetHighVegetationSimulationRasterTile(12, 7, 2031); },
         "/api/vegetation/simulation/HighVeg/2031/tile/12/7", "vegetation/simulation/HighVeg/2031/12_7.tif"},
        {"spatial filter", [&] { return client->GetSpatialFilterRasterTileAsync(12, 7); },
         "/api/assessment/spatialfilter/tile/12/7", "assessment/spatialfilter/12_7.tif"},
    };
    // Grows by one per case, from 7.25 to 13.25 for the seventh, so a tile left from another case
    // would be noticed. These values are exact in a float, which allows EXPECT_EQ.
    float burn = 7.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MakeTile(Server().Files() / c.file, {"-ot", "Float32", "-burn", std::to_string(burn)});
        Server().ClearRequests();
        const auto task = c.fetch();
        task.WaitAlertable();
        ASSERT_EQ(task.GetStatus(), Platform::Interfaces::Completed) << task.GetErrorMessage();
        const Pixmill::TiffImage<float> tile = task.GetValue();
        EXPECT_EQ(tile.Width(), 256);
        EXPECT_EQ(tile.Height(), 256);
        EXPECT_EQ(tile.GetPixel(0, 0), burn);
        EXPECT_EQ(tile.GetPixel(255, 255), burn);
        Core::Ptr<Pixmill::ITransform> transform;
        ASSERT_TRUE(tile.GetImage()->GetTransform(transform.GetAddressOf()));
        double x = 0, y = 0, z = 0;
        transform->PixelToWorld(0, 0, &x, &y, &z);
        EXPECT_EQ(x, 500000);
        EXPECT_EQ(y, 101000);
        // One pixel right and one down: x grows by 1 to 500001, while y falls by 1 to 100999,
        // because rows run southwards.
        transform->PixelToWorld(1, 1, &x, &y, &z);
        EXPECT_EQ(x, 500001);
        EXPECT_EQ(y, 100999);
        EXPECT_EQ(tile.GetImage()->GetEpsg(), 3794);
        const auto request = OnlyRequest();
        EXPECT_EQ(request.Method, "GET");
        EXPECT_EQ(request.Path, c.path);
        EXPECT_EQ(Header(request, "Accept"), "application/json");
        EXPECT_EQ(Header(request, "Authorization"), "Bearer t");
        // Checked while the tile is still held, so the image must not depend on a file in the
        // download folder.
        EXPECT_TRUE(DownloadsEmpty());
        burn += 1.0f;
    }
}

TEST_F(TarselVegetationRasters, NormalsArriveAsRgba) {
    // One -burn per band, each with its own value, so that swapped channels would be seen.
    MakeTile(Server().Files() / "vegetation/normals/12_7.tif",
             {"-ot", "Byte", "-bands", "4", "-burn", "10", "-burn", "20", "-burn", "30", "-burn", "255"});
    const auto task = client->GetTerrainNormalsRasterTile(12, 7);
    task.WaitAlertable();
    ASSERT_EQ(task.GetStatus(), Platform::Interfaces::Completed) << task.GetErrorMessage();
    const Pixmill::TiffImage<Pixmill::PixelDataRGBA8> tile = task.GetValue();
    const Pixmill::PixelDataRGBA8 pixel = tile.GetPixel(100, 200);
    EXPECT_EQ(pixel.r, 10);
    EXPECT_EQ(pixel.g, 20);
    EXPECT_EQ(pixel.b, 30);
    EXPECT_EQ(pixel.a, 255);
    EXPECT_EQ(OnlyRequest().Path, "/api/vegetation/normals/tile/12/7");
    EXPECT_TRUE(DownloadsEmpty());
}

TEST_F(TarselVegetationRasters, FailedTilesNameTheTileAndLeaveNoFile) {
    EXPECT_EQ(ErrorOf(client->GetHighVegetationRasterTile(12, 8)), "Tile not found on the server! Row 12, Column 8");
    EXPECT_TRUE(DownloadsEmpty());

    // This test may run alone, before MakeTile has created any folder there.
    std::filesystem::create_directories(Server().Files());
    // The path is passed as $0 instead of being written into the script, so spaces or quotes in it
    // need no escaping.
    ZrTesting::RunCommand({"/bin/sh", "-c", "printf 'no tiff' > \"$0\"", (Server().Files() / "garbage.bin").string()});
    Configure(R"({"GET /api/vegetation/Dtm/tile/1/1": {"status": 200, "body": ""},
                  "GET /api/vegetation/Dtm/tile/1/2": {"status": 200, "file": "garbage.bin"},
                  "GET /api/vegetation/Dtm/tile/1/3": {"drop": true}})");
    // An empty body leaves no file to open.
    EXPECT_EQ(ErrorOf(client->GetDtmRasterTile(1, 1)), "Invalid file!");
    EXPECT_TRUE(DownloadsEmpty());
    EXPECT_EQ(ErrorOf(client->GetDtmRasterTile(1, 2)), "Invalid file!");
    EXPECT_TRUE(DownloadsEmpty());
    // No answer at all ends the task too.
    EXPECT_FALSE(ErrorOf(client->GetDtmRasterTile(1, 3)).empty());
    EXPECT_TRUE(DownloadsEmpty());

    // Without a signed-in user nothing is sent.
    client->SetSession({});
    // The failed downloads above were logged; without clearing them the check for no requests
    // could not hold.
    Server().ClearRequests();
    // The missing session is reported by an exception from the call itself, not by a failed task
    // as in the cases above.
    EXPECT_THROW(client->GetDtmRasterTile(1, 1), std::runtime_error);
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(TarselVegetationRasters, BoxRasterIsCopiedIntoMemory) {
    MakeTile(Server().Files() / "rawdata/default/chm.tif", {"-ot", "Float32", "-burn", "3.5"});
    // The box lies away from the tile, whose corner is at x 500000. The position checked below
    // must therefore come from the file and not from the request.
    const Tarsel::ITarselServices::Box2 box{{455000.5, 100000}, {456000, 101000}};
    const auto task = client->GetRasterFromBoundingBox(box, "default", "chm", "EPSG:3794");
    task.WaitAlertable();
    ASSERT_EQ(task.GetStatus(), Platform::Interfaces::Completed) << task.GetErrorMessage();
    const Pixmill::ImageBase raster = task.GetValue();
    EXPECT_EQ(raster.Width(), 256);
    EXPECT_EQ(raster.Height(), 256);
    float value = 0;
    // ImageBase gives untyped pixel memory; memcpy reads a float from it without relying on
    // alignment or a pointer cast.
    std::memcpy(&value, raster.GetPixelAddress(17, 3), sizeof value);
    EXPECT_EQ(value, 3.5f);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(raster.GetImage()->GetTransform(transform.GetAddressOf()));
    double x = 0, y = 0, z = 0;
    transform->PixelToWorld(0, 0, &x, &y, &z);
    EXPECT_EQ(x, 500000);
    EXPECT_EQ(y, 101000);
    const auto request = OnlyRequest();
    // The CRS is a query value, percent-encoded; the server reads it as "EPSG:3794".
    EXPECT_EQ(request.Path, "/api/Gis/default/raw-data/chm?bbox=455000.5,100000,456000,101000&time=&crs=EPSG%3A3794");
    EXPECT_TRUE(DownloadsEmpty());

    // No raw "dtm" layer was made, so this is a 404. The message writes the box with six decimals,
    // 455000.500000, whereas the query above has the short form 455000.5.
    EXPECT_EQ(ErrorOf(client->GetRasterFromBoundingBox(box, "default", "dtm", "EPSG:3794")),
              "Tile not found on the server! Snapshot default, layer dtm, bbox "
              "[455000.500000,100000.000000,456000.000000,101000.000000], crs EPSG:3794, ServerError 404: Not Found");
    EXPECT_TRUE(DownloadsEmpty());
}

TEST_F(TarselVegetationRasters, OneHeightIsCalledBackOnTheCallingThread) {
    // The bodies are JSON strings, so the height arrives as text in quotes. "  12.25 m" shows that
    // leading blanks and a trailing unit are accepted.
    Configure(R"({"GET /api/vegetation/Dtm/value/1.5/2": {"status": 200, "body": "\"312.5\""},
                  "GET /api/vegetation/Dtm/value/3/4": {"status": 500, "body": "down"},
                  "GET /api/vegetation/Dtm/value/5/6": {"drop": true},
                  "GET /api/vegetation/Dtm/value/7/8": {"status": 200, "body": "\"  12.25 m\""},
                  "GET /api/vegetation/Dtm/value/9/9": {"status": 200, "body": "\"high\""}})");
    const ZrTesting::TempFolder locales;
    // Copied into a string, because a later setlocale call may overwrite the text its result
    // points to.
    const std::string savedLocale = std::setlocale(LC_NUMERIC, nullptr);
    // With a decimal comma in force, parsing "312.5" by the C locale functions would stop at the
    // point and give 312. The cases below thus show that neither the path nor the answer depends
    // on the locale.
    const bool comma = SetDecimalCommaLocale(locales.Path());
    struct Case {
        Geometry::Point2<double> point;
        double expected; // NaN: NaN
    };
    const double nan = std::nan("");
    const Case cases[] = {{{1.5, 2}, 312.5}, {{3, 4}, nan}, {{5, 6}, nan}, {{7, 8}, 12.25}, {{10.5, -0.25}, 10.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        // Captured by reference, so they must outlive the callback; the loop waits for the task
        // and pumps once more before they go out of scope.
        std::vector<double> values;
        std::vector<std::thread::id> threads;
        const auto task = client->GetDtmValueAsync(c.point, [&](double value) {
            values.push_back(value);
            threads.push_back(std::this_thread::get_id());
        });
        ASSERT_TRUE(PumpUntil([&] { return !values.empty(); }));
        task.WaitAlertable();
        PumpFor(100);
        ASSERT_EQ(values.size(), 1u);
        // NaN is unequal to itself, so it needs a check of its own.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(values[0])) << values[0];
        else
            EXPECT_EQ(values[0], c.expected);
        EXPECT_EQ(threads[0], std::this_thread::get_id());
    }
    // A text that is no number is logged and calls nothing back.
    ZrTesting::LogCapture log;
    bool called = false;
    client->GetDtmValueAsync({9, 9}, [&](double) { called = true; });
    EXPECT_TRUE(PumpUntil([] { return Logged("invalid stod argument"); }));
    // Looked at after the message has been logged, when the parsing has already failed.
    EXPECT_FALSE(called);
    // The locale belongs to the whole process. Left in place, it would for instance make
    // std::to_string write "7,250000" as the burn value of a tile.
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
    // Skipped at the very end, so the checks above have still run in the locale at hand.
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma is available";
}

TEST_F(TarselVegetationRasters, HeightsOfPointsArePostedAndCalledBackInOrder) {
    // The NaN is deliberate: JSON has no such number, and the body checked below must carry null
    // in its place.
    const std::vector<Geometry::Point2<double>> points{{1.5, 2}, {std::nan(""), 3}};
    std::vector<std::vector<double>> answers;
    const auto task =
        client->GetDtmValuesAsync(points, [&](const std::vector<double>& values) { answers.push_back(values); });
    ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::vector<double>>{{2001.5, 3000}}));
    task.WaitAlertable();
    const auto request = OnlyRequest();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Path, "/api/vegetation/Dtm/values");
    EXPECT_EQ(request.Body, R"([{"x":1.5,"y":2},{"x":null,"y":3}])");
    EXPECT_EQ(Header(request, "Content-Type"), "application/json");
    EXPECT_EQ(Header(request, "Authorization"), "Bearer t");

    struct Case {
        const char* answer;
        const char* logged;
        bool calledBack;
    };
    // A point the server has no height for is NaN in its place, whether the answer says null or
    // NaN (Python's json); the other points keep theirs.
    for (const char* answer : {R"({"status": 200, "body": [null, 7.25]})", R"({"status": 200, "body": [NaN, 7.25]})"}) {
        SCOPED_TRACE(answer);
        Configure(std::string(R"({"POST /api/vegetation/Dtm/values": )") + answer + "}");
        answers.clear();
        const auto sent =
            client->GetDtmValuesAsync(points, [&](const std::vector<double>& values) { answers.push_back(values); });
        ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
        ASSERT_EQ(answers[0].size(), 2u);
        // Checked by element, since comparing whole vectors would fail on the NaN.
        EXPECT_TRUE(std::isnan(answers[0][0]));
        EXPECT_EQ(answers[0][1], 7.25);
        sent.WaitAlertable();
    }

    // Two kinds of failure: an array with too few values or a value that is no number is logged
    // without a callback, while a body that is no usable array, an error status or a dropped
    // connection calls back with an empty list. A null message means that no particular text is
    // expected.
    const Case cases[] = {
        {R"({"status": 200, "body": [1]})", "Server returned incorrect number of values!", false},
        {R"({"status": 200, "body": [1, "high"]})", "String cannot be converted to the primitive type!", false},
        {R"({"status": 200, "body": {"x": 1}})", "Invalid json content! Must be array of numerical values!", true},
        // Nested a million deep: refused by depth, not recursed into.
        {R"({"status": 200, "nested": 1000000})", "Invalid json content! Must be array of numerical values!", true},
        {R"({"status": 500, "body": "down"})", "Invalid response!", true},
        {R"({"drop": true})", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Configure(std::string(R"({"POST /api/vegetation/Dtm/values": )") + c.answer + "}");
        // Opened anew for each case, as two neighbouring cases expect the same message and the
        // first must not satisfy the second.
        ZrTesting::LogCapture log;
        answers.clear();
        bool ended = false;
        const auto sent = client->GetDtmValuesAsync(points, [&](const std::vector<double>& values) {
            answers.push_back(values);
            ended = true;
        });
        if (c.calledBack) {
            ASSERT_TRUE(PumpUntil([&] { return ended; }));
            // Exactly one call with an empty vector, which is not the same as no call at all.
            EXPECT_EQ(answers, (std::vector<std::vector<double>>{{}}));
        }
        if (c.logged != nullptr) {
            // Pumped as well, because the message may be logged after the callback or, in the
            // cases without one, at any time after sending.
            EXPECT_TRUE(PumpUntil([&] { return Logged(c.logged); }));
        }
        sent.WaitAlertable();
        // Gives an unwanted callback time to arrive before answers is found empty, and lets late
        // work finish while ended is still alive.
        PumpFor(100);
        if (!c.calledBack) {
            EXPECT_TRUE(answers.empty());
        }
    }

    Server().ClearRequests();
    // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type
    // and also fails when nothing is thrown. The empty list is refused in the call itself, before
    // a request is sent.
    EXPECT_THROW(
        {
            try {
                client->GetDtmValuesAsync({}, [](const std::vector<double>&) {});
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Point count is 0");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(Server().Requests().empty());
}

} // namespace
