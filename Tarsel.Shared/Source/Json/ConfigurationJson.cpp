/*
 * Fills the authentication, system and pipeline configurations and the user from parsed JSON
 * documents. Each conversion parses the document, checks the shape of its root and then reads the
 * members by name, each with the converter for its type. The pipeline configuration differs from
 * the others: its root is a list of name and value pairs laid over the built-in parameters, and a
 * pair that cannot be used is logged and skipped instead of ending the conversion.
 */
#include <Tarsel/Json/ConfigurationJson.h>

#include "../Modules/Authorization/UserImpl.h"
#include "JsonReading.h"

#include <Core/LogRecord.h>
#include <Data/JsonObject.h>
#include <Platform/AppResult.h>

#include <optional>

namespace Tarsel::Json {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Json/ConfigurationJson.cpp";

using namespace impl;

// The match is exact, so "PROD" gives a tier while "prod" gives nothing.
std::optional<DeploymentTier> TierOfName(const std::string& name) {
    if (name == "LOCL")
        return DeploymentTier::LOCL;
    if (name == "DEV")
        return DeploymentTier::DEV;
    if (name == "TEST")
        return DeploymentTier::TEST;
    if (name == "PROD")
        return DeploymentTier::PROD;
    return std::nullopt;
}

// An unknown tier name does not fall back to a default: value() on the empty optional throws
// std::bad_optional_access.
DeploymentTier Tier(const rapidjson::Value& value) { return TierOfName(LenientText(value)).value(); }
// Roles and user types arrive as numbers, not names as the tier does: 100 becomes UserRole::Admin.
// The enumerators' values are therefore part of the exchange format and must not be renumbered.
UserRole Role(const rapidjson::Value& value) { return static_cast<UserRole>(Int32(value)); }
UserType Type(const rapidjson::Value& value) { return static_cast<UserType>(Int32(value)); }

} // namespace

AuthenticationConfiguration ToAuthenticationConfiguration(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    // The name given here is the first member read below, as in the other conversions; keep the
    // two in step.
    RequireObject(root.GetValue(), "basicAuthentication");
    Members members(root.GetValue());
    AuthenticationConfiguration configuration;
    ReadRequired(members, "basicAuthentication", configuration.basicAuthentication, Bool);
    ReadRequired(members, "negotiateAuthentication", configuration.negotiateAuthentication, Bool);
    ReadRequired(members, "securityPackage", configuration.securityPackage, LenientText);
    ReadRequired(members, "servicePrincipalName", configuration.servicePrincipalName, LenientText);
    return configuration;
}

SystemConfiguration ToSystemConfiguration(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    RequireObject(root.GetValue(), "deploymentTier");
    Members members(root.GetValue());
    SystemConfiguration configuration;
    ReadRequired(members, "deploymentTier", configuration.deploymentTier, Tier);
    ReadRequired(members, "logLevel", configuration.logLevel, StrictText);
    ReadRequired(members, "logShowFile", configuration.logShowFile, Bool);
    ReadRequired(members, "logShowLine", configuration.logShowLine, Bool);
    ReadRequired(members, "logShowFunction", configuration.logShowFunction, Bool);
    ReadRequired(members, "managementAppUrl", configuration.managementAppUrl, StrictText);
    ReadRequired(members, "documentationUrl", configuration.documentationUrl, StrictText);
    ReadRequired(members, "manageActivitiesWithMx", configuration.manageActivitiesWithMx, Bool);
    return configuration;
}

PipelineConfiguration ToPipelineConfiguration(Data::JsonDocument document) {
    // Starting from the full built-in set means that a parameter absent from the list keeps its
    // default, and an empty list gives the defaults unchanged.
    PipelineConfiguration configuration = CreateDefaultPipelineConfiguration();
    const Data::JsonObject root = Parse(document);
    const rapidjson::Value& array = root.GetValue();
    // The loop's GetArray requires an array, so any other root has to be turned away before it.
    if (!array.IsArray())
        FailListRoot("Configuration is not JsonArray! Got: %s", document.ToString(),
                     "Tarsel::Json::ToPipelineConfiguration", SourceFile, __LINE__);
    for (const rapidjson::Value& element : array.GetArray()) {
        RequireObject(element, "name");
        Members members(element);
        std::string name;
        std::string value;
        ReadRequired(members, "name", name, LenientText);
        ReadRequired(members, "value", value, LenientText);
        // Keys are stored in lower case, so the name is lowered before the lookup:
        // "Vegetation.TimeMap.Years" finds "vegetation.timemap.years".
        const auto found = configuration.find(ToPipelineKey(name));
        if (found == configuration.end()) {
            Platform::Logger::AppResult(Platform::Logger::LevelError, "Tarsel::Json::ToPipelineConfiguration",
                                        SourceFile, __LINE__, "Unsupported configuration pair detected: %s = %s", name,
                                        value);
            // An unknown name is never added, since it would have no type, limits or commands; the
            // remaining pairs are still applied.
            continue;
        }
        // A value the parameter cannot take would fail only later, where it is read: the
        // built-in value stays.
        if (!IsValidPipelineValue(found->second, value)) {
            Platform::Logger::AppResult(Platform::Logger::LevelError, "Tarsel::Json::ToPipelineConfiguration",
                                        SourceFile, __LINE__, "Invalid configuration value: %s = %s", name, value);
            continue;
        }
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "Tarsel::Json::ToPipelineConfiguration", SourceFile,
                                    __LINE__, "Config overloaded: %s = %s", name, value);
        // Only the current value changes; the type, limits, default value and commands stay built
        // in, so later pairs are checked against the same limits. When a name occurs twice, its
        // last valid value stands.
        found->second.value = value;
    }
    return configuration;
}

User ToUser(Data::JsonDocument document) {
    const Data::JsonObject root = Parse(document);
    RequireObject(root.GetValue(), "type");
    Members members(root.GetValue());
    // The members are gathered in locals first because the user is created in one call from the
    // complete set.
    UserType type = UserType::None;
    UserRole role = UserRole::None;
    std::string identityProviderName, userPrincipalName, email, fullName, loginName, uid;
    ReadRequired(members, "type", type, Type);
    ReadRequired(members, "role", role, Role);
    ReadRequired(members, "identityProviderName", identityProviderName, LenientText);
    ReadRequired(members, "userPrincipalName", userPrincipalName, LenientText);
    ReadRequired(members, "email", email, LenientText);
    ReadRequired(members, "fullName", fullName, StrictText);
    ReadRequired(members, "loginName", loginName, StrictText);
    ReadRequired(members, "uid", uid, StrictText);
    // Six of the arguments are strings, so the compiler would not notice two of them swapped; they
    // must follow the order of CreateUser, with role before type. The provider type is fixed to
    // Internal whatever the document says, and only the provider's name is taken from it.
    return User(Modules::Authorization::impl::CreateUser(
        std::move(uid), std::move(loginName), std::move(fullName), std::move(email), std::move(userPrincipalName), role,
        type, std::move(identityProviderName), IdentityProviderType::Internal));
}

} // namespace Tarsel::Json
