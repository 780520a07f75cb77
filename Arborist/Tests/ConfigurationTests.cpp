#include <Arb/Configuration.h>

#include <Platform/FileUtils.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TempFolder.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Arb::DeploymentTier;

Arb::BramborConfiguration Load(const ZrTesting::TempFolder& folder, const std::string& text) {
    EXPECT_TRUE(Platform::WriteTextFile(folder / "Arborist.config.json", text));
    return Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string());
}

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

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
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::TempFolder folder;
    {
        ZrTesting::LogCapture capture;
        const std::string path = folder.Path().string() + "/Arborist.config.json";
        EXPECT_EQ(ErrorOf([&] { Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string()); }),
                  "The configuration file is missing: " + path);
        EXPECT_EQ(
            capture.Messages(Platform::Logger::LevelError, "Failed to read"),
            std::vector<std::string>{"Failed to read from file: " + path + " (Error 2: No such file or directory)"});
    }
    for (const char* text : {"", "\xEF\xBB\xBF", "{\"DeploymentTier\":", "DeploymentTier=TEST"}) {
        EXPECT_TRUE(Platform::WriteTextFile(folder / "Arborist.config.json", text));
        EXPECT_EQ(ErrorOf([&] { Core::MakeObject<Arb::impl::BramborConfigurationImpl>(folder.Path().string()); }),
                  "Json content is not valid!")
            << text;
    }
}

TEST(ArboristConfiguration, InstallationSettingsAndDefaults) {
    ZrTesting::TempFolder folder;
    const auto defaults = Load(folder, "{\"DeploymentTier\":\"TEST\",\"Operator.ShortName\":null}");
    EXPECT_EQ(defaults->GetOdbcDriver(), "ODBC Driver 17 for SQL Server");
    EXPECT_EQ(defaults->GetOdbcDriverPage(),
              "https://learn.microsoft.com/sql/connect/odbc/download-odbc-driver-for-sql-server");
    EXPECT_EQ(defaults->GetArcGisUrl(), "https://services.arcgisonline.com/");
    EXPECT_EQ(defaults->GetOpenStreetMapUrl(), "https://tile.openstreetmap.org/");
    EXPECT_EQ(defaults->GetOperatorShortName(), "");
    EXPECT_FALSE(defaults->IsLocalAdmin());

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

TEST(ArboristConfiguration, TierNames) {
    EXPECT_EQ(Arb::GetChannelName(DeploymentTier::TEST), "BramborTEST IPC");
    EXPECT_EQ(Arb::GetInstanceLockName(DeploymentTier::PROD), std::string(Arb::InstanceLockWord) + "PROD");
    EXPECT_EQ(std::string(Arb::InstanceLockWord).size(), 30u);
    EXPECT_EQ(Arb::ToString(static_cast<DeploymentTier>(9)), "");
}

TEST(ArboristProgram, VersionIsTheProjectVersion) {
    EXPECT_EQ(Platform::Application::GetApplicationVersion(), (Platform::Application::Version{1, 0, 0, 0}));
}

} // namespace
