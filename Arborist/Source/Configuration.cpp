#include <Arb/Configuration.h>

#include <Core/MemoryBound.h>

#include <Data/JsonDocument.h>
#include <Data/Variant.h>
#include <Platform/FileUtils.h>
#include <Platform/ProgramInfo.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Arb {

namespace {

constexpr std::array<std::pair<DeploymentTier, const char*>, 4> TierNames{{{DeploymentTier::LOCL, "LOCL"},
                                                                           {DeploymentTier::DEV, "DEV"},
                                                                           {DeploymentTier::TEST, "TEST"},
                                                                           {DeploymentTier::PROD, "PROD"}}};

} // namespace

std::string ToString(DeploymentTier tier) {
    for (const auto& [value, name] : TierNames)
        if (value == tier)
            return name;
    return {};
}

std::string GetChannelName(DeploymentTier tier) { return "Brambor" + ToString(tier) + " IPC"; }

std::string GetInstanceLockName(DeploymentTier tier) { return InstanceLockWord + ToString(tier); }

namespace impl {

BramborConfigurationImpl::BramborConfigurationImpl()
    : BramborConfigurationImpl(Platform::Application::GetExecutableFolder()) {}

BramborConfigurationImpl::BramborConfigurationImpl(const std::string& folder)
    : m_path(folder + "/Arborist.config.json") {
    const std::optional<std::string> text = Platform::ReadTextFile(m_path);
    // A file that is not there says where it was looked for, not that its content is no JSON.
    if (!text) {
        std::error_code error;
        throw std::runtime_error(std::string(std::filesystem::exists(m_path, error)
                                                 ? "The configuration file cannot be read: "
                                                 : "The configuration file is missing: ") +
                                 std::filesystem::path(m_path).lexically_normal().string());
    }
    m_document = Json::FromJsonDocument(Data::JsonDocument::Parse(*text));
    ApplyMemoryBound();
}

void BramborConfigurationImpl::ApplyMemoryBound() const {
    const Data::Variant value = Json::GetMemberAsVariant(m_document, Core::MemoryBoundSetting, Data::Variant());
    const Data::Structures::ValueType type = value.GetType();
    if (type == Data::Structures::ValueType::Null || type == Data::Structures::ValueType::Unknown) {
        Core::SetMemoryBoundPercent(Core::DefaultMemoryBoundPercent);
        return;
    }
    const bool number = type == Data::Structures::ValueType::Int64 || type == Data::Structures::ValueType::Double;
    try {
        if (!number)
            throw std::invalid_argument("not a number");
        Core::SetMemoryBoundPercent(value.ToDouble());
    } catch (const std::invalid_argument&) {
        throw std::runtime_error(std::string("The setting ") + Core::MemoryBoundSetting + " in " +
                                 std::filesystem::path(m_path).lexically_normal().string() +
                                 " must be a number above 0 and at most 100, not " + value.ToString());
    }
}

DeploymentTier BramborConfigurationImpl::GetDeploymentTier() const {
    const std::string text = Json::GetRequiredMemberAsVariant(m_document, "DeploymentTier").ToString();
    for (const auto& [tier, name] : TierNames)
        if (text == name)
            return tier;
    throw std::runtime_error("Unknown deployment tier: " + text);
}

std::string BramborConfigurationImpl::GetText(const char* key, const char* defaultValue) const {
    const Data::Variant value = Json::GetMemberAsVariant(m_document, key, Data::Variant::FromString(defaultValue));
    return (value.GetType() == Data::Structures::ValueType::Null) ? std::string(defaultValue) : value.ToString();
}

Tarsel::ServicesUrl BramborConfigurationImpl::GetServerSettings() const {
    return Tarsel::SplitServicesUrl(GetText("Services.Url", "https://localhost:44312/api/"));
}

std::string BramborConfigurationImpl::GetOdbcDriver() const {
    return GetText("Database.OdbcDriver", "ODBC Driver 17 for SQL Server");
}

std::string BramborConfigurationImpl::GetOdbcDriverPage() const {
    return GetText("Database.OdbcDriverPage",
                   "https://learn.microsoft.com/sql/connect/odbc/download-odbc-driver-for-sql-server");
}

std::string BramborConfigurationImpl::GetArcGisUrl() const {
    return GetText("BaseMaps.ArcGisUrl", "https://services.arcgisonline.com/");
}

std::string BramborConfigurationImpl::GetOpenStreetMapUrl() const {
    return GetText("BaseMaps.OpenStreetMapUrl", "https://tile.openstreetmap.org/");
}

std::string BramborConfigurationImpl::GetOperatorShortName() const { return GetText("Operator.ShortName", ""); }

std::array<double, 4> BramborConfigurationImpl::GetStartExtent() const {
    const std::string text = GetText("Map.StartExtent", "395000,107000,400000,109000");
    std::array<double, 4> box{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    bool read = true;
    for (std::size_t i = 0; i < box.size() && read; ++i) {
        while (at < end && *at == ' ')
            ++at;
        const auto [next, error] = std::from_chars(at, end, box[i]);
        read = error == std::errc() && std::isfinite(box[i]);
        at = next;
        while (at < end && *at == ' ')
            ++at;
        if (read && i + 1 < box.size())
            read = at < end && *at++ == ',';
    }
    if (!read || at != end || box[0] >= box[2] || box[1] >= box[3])
        throw std::runtime_error(
            "The setting Map.StartExtent in " + std::filesystem::path(m_path).lexically_normal().string() +
            " must be \"xmin,ymin,xmax,ymax\" with xmin below xmax and ymin below ymax, not " + text);
    return box;
}

bool BramborConfigurationImpl::IsLocalAdmin() const {
    const Data::Variant value = Json::GetMemberAsVariant(m_document, "Development.LocalAdmin", Data::Variant(false));
    if ((value.GetType() == Data::Structures::ValueType::Null))
        return false;
    return value.GetType() == Data::Structures::ValueType::Bool ? value.ToBool() : value.ToString() == "true";
}

} // namespace impl
} // namespace Arb
