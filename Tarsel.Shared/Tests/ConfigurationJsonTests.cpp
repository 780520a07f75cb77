// The server's configuration documents and the user document: the case file, then the
// log lines of the pipeline override.

#include "TarselJsonTestSupport.h"

#include <Platform/Logger.h>
#include <Tarsel/Json/ConfigurationJson.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace TarselTests;
using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using Platform::Logger::LevelInfo;

// Checks how JSON documents from the server become configuration and user objects. Most of the
// checking is driven by a case file: each line names a converter, gives a document and states the
// expected fields or error, and ConvertConfiguration flattens the result into named texts that can
// be compared. The remaining tests cover what such a line cannot express: exception types,
// defaults, shared ownership and the log lines of the pipeline override. The log front end is
// installed once before the first test because several tests capture log output.
class ConfigurationJsonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Platform::Logger::InstallLogFrontEnd(); }
};

// Turns the result of the named converter into a map from field name to text, so that one
// comparison loop serves differently typed results. A field added to a converter can be checked
// from the case file only after it has been entered here as well.
Fields ConvertConfiguration(const std::string& converter, const Data::JsonDocument& document) {
    Fields f;
    if (converter == "ToAuthenticationConfiguration") {
        const Tarsel::AuthenticationConfiguration c = Tarsel::Json::ToAuthenticationConfiguration(document);
        f["securityPackage"] = c.securityPackage;
        f["servicePrincipalName"] = c.servicePrincipalName;
        f["basicAuthentication"] = Text(c.basicAuthentication);
        f["negotiateAuthentication"] = Text(c.negotiateAuthentication);
    } else if (converter == "ToSystemConfiguration") {
        const Tarsel::SystemConfiguration c = Tarsel::Json::ToSystemConfiguration(document);
        // Enums are stored as their number, so a case line expects the numeric value and not the
        // enumerator's name.
        f["deploymentTier"] = Text(static_cast<std::int32_t>(c.deploymentTier));
        f["logLevel"] = c.logLevel;
        f["logShowFile"] = Text(c.logShowFile);
        f["logShowLine"] = Text(c.logShowLine);
        f["logShowFunction"] = Text(c.logShowFunction);
        f["managementAppUrl"] = c.managementAppUrl;
        f["documentationUrl"] = c.documentationUrl;
        f["manageActivitiesWithMx"] = Text(c.manageActivitiesWithMx);
    } else if (converter == "ToUser") {
        const Tarsel::User user = Tarsel::Json::ToUser(document);
        f["id"] = user->GetId();
        f["loginName"] = user->GetLoginName();
        f["fullName"] = user->GetFullName();
        f["email"] = user->GetEmail();
        f["userPrincipalName"] = user->GetUserPrincipalName();
        f["identityProviderName"] = user->GetIdentityProviderName();
        f["role"] = Text(static_cast<std::int32_t>(user->GetRole()));
        // The role appears as number and as name, which lets a case line check ToString along with
        // the conversion.
        f["roleName"] = std::string(Tarsel::ToString(user->GetRole()));
        f["type"] = Text(static_cast<std::int32_t>(user->GetType()));
        f["identityProviderType"] = Text(static_cast<std::int32_t>(user->GetIdentityProviderType()));
        f["reserved"] = Text(user->GetReservedFlag());
    } else if (converter == "ToPipelineConfiguration") {
        const Tarsel::PipelineConfiguration c = Tarsel::Json::ToPipelineConfiguration(document);
        f["count"] = Text(c.size());
        // Each parameter gives two entries: its key holds the effective value and the key with
        // ".default" the built-in one, so a line can tell an override from a default.
        for (const auto& [key, parameter] : c) {
            f[key] = parameter.value;
            f[key + ".default"] = parameter.defaultValue;
        }
    } else {
        // A misspelt converter name must fail its line. Without this throw the map would come back
        // empty, with a misleading complaint about missing fields.
        throw std::runtime_error("unknown converter " + converter);
    }
    return f;
}

// "a=1 | b=2" as its pairs.
std::vector<std::pair<std::string, std::string>> ExpectedFields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t position = 0;
    // For "a=1 | b=2" the separator is found at 3, which yields "a=1" and moves on to 6; the
    // second round runs to the end at 9 and moves to 12, past the size. Since the test is <=, an
    // empty text or a trailing separator yields an empty pair and throws below.
    while (position <= text.size()) {
        std::size_t end = text.find(" | ", position);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(position, end - position);
        // The first '=' divides name and value, so a value may itself contain '=', as a URL with
        // arguments does.
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error("no '=' in expected field: " + pair);
        pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        position = end + 3;
    }
    return pairs;
}

TEST_F(ConfigurationJsonTest, DocumentsFromTheCaseFile) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselConfig") / "configuration.cases");
    // A lower bound on the number of cases keeps a truncated or empty file from passing without
    // checking anything.
    ASSERT_GT(cases.size(), 30u);
    for (const ZrTesting::CaseLine& line : cases) {
        SCOPED_TRACE(line.Where());
        // Converter, document and expectation, in this order. A wrong count ends the whole test,
        // since the indexes below depend on it.
        ASSERT_EQ(line.Fields.size(), 3u);
        const std::string& expected = line.Fields[2];
        ZrTesting::LogCapture log;
        // The six characters of "error:" are cut off and the rest must equal the exception's text
        // completely, including any space after the colon.
        if (expected.rfind("error:", 0) == 0) {
            EXPECT_EQ(ZrTesting::ErrorOf([&] { ConvertConfiguration(line.Fields[0], DocumentOf(line.Fields[1])); }),
                      expected.substr(6));
            continue;
        }
        Fields fields;
        // A conversion that throws unexpectedly fails its own line and lets the later lines run.
        try {
            fields = ConvertConfiguration(line.Fields[0], DocumentOf(line.Fields[1]));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "error: " << e.what();
            continue;
        }
        // Just the fields named in the line are compared; others in the map may have any value.
        for (const auto& [name, value] : ExpectedFields(expected)) {
            const auto found = fields.find(name);
            if (found == fields.end())
                ADD_FAILURE() << "no field " << name;
            else
                EXPECT_EQ(found->second, value) << name;
        }
    }
}

TEST_F(ConfigurationJsonTest, UnknownTierIsAnEmptyOptional) {
    // Apart from the tier "prod" the document is complete, so the exception can be traced to the
    // tier.
    EXPECT_THROW(
        Tarsel::Json::ToSystemConfiguration(DocumentOf(
            R"({"deploymentTier":"prod","logLevel":"I","logShowFile":true,"logShowLine":true,)"
            R"("logShowFunction":true,"managementAppUrl":"a","documentationUrl":"b","manageActivitiesWithMx":true})")),
        std::bad_optional_access);
    const Tarsel::SystemConfiguration defaults;
    EXPECT_EQ(defaults.deploymentTier, Tarsel::DeploymentTier::LOCL);
    EXPECT_EQ(defaults.logLevel, "TRACE");
    EXPECT_EQ(defaults.managementAppUrl.rfind("https://", 0), 0u);
    EXPECT_NE(defaults.managementAppUrl.find(":5003"), std::string::npos);
    EXPECT_NE(defaults.documentationUrl.find(":1313/docs/"), std::string::npos);
}

TEST_F(ConfigurationJsonTest, UserWrapperSharesTheUser) {
    const Tarsel::User user = Tarsel::Json::ToUser(
        DocumentOf(R"({"type":1,"role":100,"identityProviderName":"Internal","userPrincipalName":"a@b",)"
                   R"("email":"e","fullName":"F","loginName":"l","uid":"u"})"));
    const Tarsel::User copy = user;
    // Equal raw pointers prove that copying the wrapper shares the user object instead of
    // duplicating it.
    EXPECT_EQ(copy.GetInterface().GetRaw(), user.GetInterface().GetRaw());
    EXPECT_EQ(copy->GetRole(), Tarsel::UserRole::Admin);
    EXPECT_EQ(copy->GetIdentityProviderType(), Tarsel::IdentityProviderType::Internal);
    EXPECT_FALSE(copy->GetReservedFlag());
}

TEST_F(ConfigurationJsonTest, PipelineOverrideLogs) {
    ZrTesting::LogCapture log;
    // The entries cover an accepted value, an unknown name, a text where a number belongs, a
    // number out of range followed by a good one for the same name, and a null.
    const Tarsel::PipelineConfiguration c = Tarsel::Json::ToPipelineConfiguration(DocumentOf(
        R"([{"name":"LIDAR.CHM.RESOLUTION","value":"1.0"},{"name":"No.Such","value":"3"},)"
        R"({"name":"Vegetation.TimeMap.Years","value":"abc"},{"name":"Lidar.Visualization.Zenith","value":91},)"
        R"({"name":"Lidar.Visualization.Zenith","value":60},{"name":"Raster.CompressionMethod","value":null}])"));
    EXPECT_EQ(log.Messages(LevelInfo, "Config overloaded"),
              (std::vector<std::string>{"Config overloaded: LIDAR.CHM.RESOLUTION = 1.0",
                                        "Config overloaded: Lidar.Visualization.Zenith = 60"}));
    // Messages appear in document order and a null value is logged as empty text. The 91 is
    // refused, yet the later 60 for the same name still takes effect.
    EXPECT_EQ(log.Messages(LevelError, std::vector<std::string>{"Unsupported", "Invalid"}),
              (std::vector<std::string>{"Unsupported configuration pair detected: No.Such = 3",
                                        "Invalid configuration value: Vegetation.TimeMap.Years = abc",
                                        "Invalid configuration value: Lidar.Visualization.Zenith = 91",
                                        "Invalid configuration value: Raster.CompressionMethod = "}));
    // The override was sent in capitals and is found under the lower-case key, so names match
    // regardless of case.
    const Tarsel::PipelineParameter& resolution = c.at("lidar.chm.resolution");
    EXPECT_EQ(resolution.value, "1.0");
    EXPECT_EQ(resolution.defaultValue, "0.500000");
    EXPECT_EQ(resolution.allowedValues.size(), 5u);
    EXPECT_EQ(resolution.commands.size(), 19u);
    EXPECT_EQ(c.at("vegetation.timemap.years").value, "5");
    EXPECT_EQ(c.at("raster.compressionmethod").value, "Deflate");
    // A refused value stays readable: what the server sent never breaks a later lookup.
    EXPECT_EQ(c.GetValue<std::int32_t>("Vegetation.TimeMap.Years"), 5);
    EXPECT_EQ(c.GetValue<double>("Lidar.Visualization.Zenith"), 60.0);
    // The unknown name added no entry: the size is that of the built-in parameters.
    EXPECT_EQ(c.size(), 23u);
}

TEST_F(ConfigurationJsonTest, PipelineRootThatIsNoArrayIsFatal) {
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToPipelineConfiguration(DocumentOf("5")),
                            "Configuration is not JsonArray! Got: 5");
    EXPECT_EQ(log.Messages(LevelFatal, "Configuration"),
              (std::vector<std::string>{"Configuration is not JsonArray! Got: 5"}));
}

} // namespace
