/*
 * Checks how the installation's configuration is read from a JSON file: tier, server address,
 * drivers, map addresses, start extent and memory share. The tests write a file into a temporary
 * folder and build the configuration object from that folder, mostly through Load. A missing file,
 * broken JSON or a bad memory share fails while the object is built, but a bad tier or start
 * extent fails only when its getter is called. The memory share is process-wide state that
 * outlives the object, so the order of loads matters in its test.
 */
#include <Arb/Configuration.h>

#include <Core/MemoryBound.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/ITable.h>

#include <Platform/FileUtils.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TempFolder.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arb::DeploymentTier;

// Writes the text under the file name the configuration looks for and builds the object from the
// folder, not from the file's path. A second call with the same folder replaces the file.
Arb::BramborConfiguration Load(const ZrTesting::TempFolder& folder, const std::string& text) {
    EXPECT_TRUE(Platform::WriteTextFile(folder / "Arborist.config.json", text));
    return Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string());
}

// Turns an exception into its message so that it can be compared as text. A call that does not
// throw gives "<no error>", which equals none of the expected messages and so fails the
// comparison.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// The address must come out even where the tier is bad, since the two are read independently. The
// key is the flat name "Services.Url": an object "Services" with a "Url" inside is not taken for
// it, and the default address stays. A byte order mark before the JSON is skipped, and null counts
// as not set.
TEST(ArboristConfiguration, TierAndServerAddress) {
    struct Case {
        std::string text;
        std::optional<DeploymentTier> tier; // none: the read fails with error
        std::string error;
        std::string url, server, basePath;
    } cases[] = {
        {"{\"DeploymentTier\":\"PROD\"}", DeploymentTier::PROD, "", "https://localhost:44312/api/",
         "https://localhost:44312", "/api/"},
        {"\xEF\xBB\xBF{\"DeploymentTier\":\"TEST\",\"Services.Url\":\"https://tarsel.example/rest/api/\"}",
         DeploymentTier::TEST, "", "https://tarsel.example/rest/api/", "https://tarsel.example", "/rest/api/"},
        {"{\"DeploymentTier\":\"LOCL\",\"Services.Url\":null}", DeploymentTier::LOCL, "",
         "https://localhost:44312/api/", "https://localhost:44312", "/api/"},
        {"{\"DeploymentTier\":\"DEV\",\"Services\":{\"Url\":\"http://elsewhere:1/x/\"}}", DeploymentTier::DEV, "",
         "https://localhost:44312/api/", "https://localhost:44312", "/api/"},
        {"{\"DeploymentTier\":\"prod\"}", std::nullopt, "Unknown deployment tier: prod", "https://localhost:44312/api/",
         "https://localhost:44312", "/api/"},
        {"{\"DeploymentTier\":4}", std::nullopt, "Unknown deployment tier: 4", "https://localhost:44312/api/",
         "https://localhost:44312", "/api/"},
        {"{\"Services.Url\":\"http://127.0.0.1:8080/api/\"}", std::nullopt, "Key DeploymentTier does not exist!",
         "http://127.0.0.1:8080/api/", "http://127.0.0.1:8080", "/api/"},
    };
    for (const Case& c : cases) {
        ZrTesting::TempFolder folder;
        const auto configuration = Load(folder, c.text);
        // Load has already succeeded here for an unknown or missing tier; the error comes from the
        // getter alone.
        if (c.tier)
            EXPECT_EQ(configuration->GetDeploymentTier(), *c.tier) << c.text;
        else
            EXPECT_EQ(ErrorOf([&] { configuration->GetDeploymentTier(); }), c.error) << c.text;
        const Tarsel::ServicesUrl settings = configuration->GetServerSettings();
        EXPECT_EQ(settings.valid, 1) << c.text;
        EXPECT_EQ(settings.url, c.url) << c.text;
        EXPECT_EQ(settings.server, c.server) << c.text;
        EXPECT_EQ(settings.basePath, c.basePath) << c.text;
    }
}

TEST(ArboristConfiguration, MissingOrBrokenFileIsRefused) {
    // The log capture below needs the log front end in place before the failing read.
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::TempFolder folder;
    {
        // The block ends the capture before the broken files are tried, so it holds only the
        // messages of the missing file.
        ZrTesting::LogCapture capture;
        const std::string path = folder.Path().string() + "/Arborist.config.json";
        EXPECT_EQ(ErrorOf([&] { Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string()); }),
                  "The configuration file is missing: " + path);
        // The whole list is compared, so the failed read must be logged exactly once, beside the
        // exception.
        EXPECT_EQ(
            capture.Messages(Platform::Logger::LevelError, "Failed to read"),
            std::vector<std::string>{"Failed to read from file: " + path + " (Error 2: No such file or directory)"});
    }
    // A lone byte order mark, JSON cut short and text in another format all end in the same
    // message, raised while the object is built.
    for (const char* text : {"", "\xEF\xBB\xBF", "{\"DeploymentTier\":", "DeploymentTier=TEST"}) {
        EXPECT_TRUE(Platform::WriteTextFile(folder / "Arborist.config.json", text));
        EXPECT_EQ(ErrorOf([&] { Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string()); }),
                  "Json content is not valid!")
            << text;
    }
}

TEST(ArboristConfiguration, InstallationSettingsAndDefaults) {
    ZrTesting::TempFolder folder;
    // A setting that is null reads like one that is absent, so neither needs a check by the
    // caller.
    const auto defaults = Load(folder, "{\"DeploymentTier\":\"TEST\",\"Operator.ShortName\":null}");
    EXPECT_EQ(defaults->GetOdbcDriver(), "ODBC Driver 17 for SQL Server");
    EXPECT_EQ(defaults->GetOdbcDriverPage(),
              "https://learn.microsoft.com/sql/connect/odbc/download-odbc-driver-for-sql-server");
    EXPECT_EQ(defaults->GetArcGisUrl(), "https://services.arcgisonline.com/");
    EXPECT_EQ(defaults->GetOpenStreetMapUrl(), "https://tile.openstreetmap.org/");
    EXPECT_EQ(defaults->GetOperatorShortName(), "");
    EXPECT_FALSE(defaults->IsLocalAdmin());

    // The same folder is used again, so this file replaces the one the defaults came from. Each
    // key is given a value unlike its default; otherwise a key that is ignored would go unnoticed.
    const auto set = Load(folder, R"({"DeploymentTier":"LOCL","Database.OdbcDriver":"ODBC Driver 18 for SQL Server",
        "Database.OdbcDriverPage":"https://drivers.example/","BaseMaps.ArcGisUrl":"https://tiles.example/arcgis/",
        "BaseMaps.OpenStreetMapUrl":"https://osm.example/","Operator.ShortName":"ELES","Development.LocalAdmin":true})");
    EXPECT_EQ(set->GetOdbcDriver(), "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(set->GetOdbcDriverPage(), "https://drivers.example/");
    EXPECT_EQ(set->GetArcGisUrl(), "https://tiles.example/arcgis/");
    EXPECT_EQ(set->GetOpenStreetMapUrl(), "https://osm.example/");
    EXPECT_EQ(set->GetOperatorShortName(), "ELES");
    EXPECT_TRUE(set->IsLocalAdmin());
}

// "Map.StartExtent": the box the map modes open on, or why the text is no box.
TEST(ArboristConfiguration, TheStartExtentIsFourNumbersOfABox) {
    ZrTesting::TempFolder folder;
    using Box = std::array<double, 4>;
    // The setting is spliced in right after the tier's value, so one that is given starts with its
    // own comma. The order is xmin, ymin, xmax, ymax. Spaces around the numbers, signs and
    // exponents are accepted: " -5.5 , 1e2,0, 200 " reads as -5.5, 100, 0 and 200.
    for (const auto& [setting, expected] : std::vector<std::pair<std::string, Box>>{
             {"", {395000, 107000, 400000, 109000}},
             {R"(,"Map.StartExtent":null)", {395000, 107000, 400000, 109000}},
             {R"(,"Map.StartExtent":"459900,99900,461100,101100")", {459900, 99900, 461100, 101100}},
             {R"(,"Map.StartExtent":" -5.5 , 1e2,0, 200 ")", {-5.5, 100, 0, 200}}}) {
        const auto configuration = Load(folder, R"({"DeploymentTier":"TEST")" + setting + "}");
        EXPECT_EQ(configuration->GetStartExtent(), expected) << setting;
    }
    // The expected message holds the normalised path of the file, so a change in how the path is
    // joined must keep that form.
    const std::string file = std::filesystem::path(folder / "Arborist.config.json").lexically_normal().string();
    // These have the wrong count, the wrong separator, text that is no finite number, or bounds
    // out of order. "3,2,1,4" has xmin 3 above xmax 1, and "1,2,1,4" is refused too because a box
    // without width is no box.
    for (const char* text : {"1,2,3", "1,2,3,4,5", "1;2;3;4", "a,2,3,4", "3,2,1,4", "1,4,3,2", "1,2,1,4", "nan,2,3,4",
                             "1,2,inf,4", "1,2,3,4x", ""}) {
        const auto configuration =
            Load(folder, std::string(R"({"DeploymentTier":"TEST","Map.StartExtent":")") + text + "\"}");
        EXPECT_EQ(ErrorOf([&] { configuration->GetStartExtent(); }),
                  "The setting Map.StartExtent in " + file +
                      " must be \"xmin,ymin,xmax,ymax\" with xmin below xmax and ymin below ymax, not " + text)
            << text;
    }
}

// The share of the machine's memory a read of outside input may hold is the setting
// "MemoryBoundPercent": a lower share refuses a CSV text the default reads, through the
// foundation's export; a value that is no share fails naming the setting and the file.
TEST(ArboristConfiguration, MemoryBoundPercentHoldsReadsOfOutsideInput) {
    ZrTesting::TempFolder folder;
    const std::string path = folder.Path().string() + "/Arborist.config.json";
    const std::uint64_t physical = Core::PhysicalMemoryBytes();
    // A machine size of zero would make the lower bound zero and leave nothing to compare, so the
    // test stops here.
    ASSERT_GT(physical, 0u);
    // One-character rows cost 176 bytes each: twice the lower bound's worth.
    const std::uint64_t lower = static_cast<std::uint64_t>(static_cast<long double>(physical) * 0.01 / 100);
    std::string text = "a\n";
    // For that bound of 1717986 bytes the loop writes 9761 * 2 = 19522 rows. At 176 bytes each
    // they need 3435872 bytes, above the low bound and far below half the memory.
    for (std::uint64_t row = 0; row < lower / 176 * 2; ++row)
        text += "x\n";
    // Gives an empty text when the CSV is read and the error's message when it is refused. The
    // message is copied by its length, not up to a closing zero.
    const auto read = [&] {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::Ptr<Core::IErrorCode> error;
        if (Data_ParseCsv(text.data(), text.size(), table.GetAddressOf(), error.GetAddressOf()))
            return std::string();
        return std::string(error->GetMessage(), error->GetLength());
    };

    // The returned object is dropped at once: building it is what sets the share for the process.
    Load(folder, R"({"DeploymentTier":"TEST"})");
    EXPECT_EQ(Core::MemoryBoundPercent(), 50);
    EXPECT_EQ(read(), "");

    Load(folder, R"({"DeploymentTier":"TEST","MemoryBoundPercent":0.01})");
    EXPECT_EQ(Core::MemoryBoundPercent(), 0.01);
    EXPECT_EQ(Core::MachineMemoryBound(), lower);
    EXPECT_EQ(read(), "CSV table would take more memory than MemoryBoundPercent (0.01 % of this machine's memory) (" +
                          std::to_string(lower) + " bytes)");

    // Null brings back the default of 50; it does not keep the 0.01 set by the load before.
    Load(folder, R"({"DeploymentTier":"TEST","MemoryBoundPercent":null})");
    EXPECT_EQ(Core::MemoryBoundPercent(), 50);
    EXPECT_EQ(read(), "");

    // 100 is still allowed and makes the bound the whole memory. It is also the value that the
    // refused settings below must leave in place.
    Load(folder, R"({"DeploymentTier":"TEST","MemoryBoundPercent":100})");
    EXPECT_EQ(Core::MachineMemoryBound(), physical);
    for (const char* value : {"0", "-5", "100.5", "\"20\"", "true", "[20]", "{}"}) {
        EXPECT_TRUE(
            Platform::WriteTextFile(folder / "Arborist.config.json",
                                    std::string(R"({"DeploymentTier":"TEST","MemoryBoundPercent":)") + value + "}"));
        const std::string error =
            ErrorOf([&] { Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string()); });
        // Only the start of the message is compared, because its end tells the refused value,
        // which differs from case to case.
        EXPECT_EQ(
            error.rfind("The setting MemoryBoundPercent in " + path + " must be a number above 0 and at most 100, not ",
                        0),
            0u)
            << value << ": " << error;
        // The share read before stays.
        EXPECT_EQ(Core::MemoryBoundPercent(), 100) << value;
    }
    // Puts the default share back, since tests that run later in this process would otherwise read
    // under 100.
    Load(folder, R"({"DeploymentTier":"TEST"})");
    EXPECT_EQ(Core::MemoryBoundPercent(), 50);
}

TEST(ArboristConfiguration, TierNames) {
    // The names carry the tier, so programs of different tiers on one machine do not share a
    // channel or a lock.
    EXPECT_EQ(Arb::GetChannelName(DeploymentTier::TEST), "BramborTEST IPC");
    EXPECT_EQ(Arb::GetInstanceLockName(DeploymentTier::PROD), std::string(Arb::InstanceLockWord) + "PROD");
    EXPECT_EQ(std::string(Arb::InstanceLockWord).size(), 30u);
    // A number outside the enumeration gives an empty name and does not throw.
    EXPECT_EQ(Arb::ToString(static_cast<DeploymentTier>(9)), "");
}

TEST(ArboristProgram, VersionIsTheProjectVersion) {
    EXPECT_EQ(Platform::Application::GetApplicationVersion(), (Platform::Application::Version{1, 0, 0, 0}));
}

} // namespace
