#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/JsonObject.h>
#include <Tarsel/ServicesUrl.h>

#include <array>
#include <cstdint>
#include <string>

namespace Arb {

enum class DeploymentTier : std::int32_t { LOCL = 1, DEV = 2, TEST = 3, PROD = 4 };

// The tier's name as the configuration, the channel and the links write it; "" outside the enumeration.
std::string ToString(DeploymentTier tier);

// The word before the tier in the instance lock's name.
inline constexpr const char* InstanceLockWord = "nB7qRw2XkT9mZp4LcV6hJd3FsY8gAe";
// "Brambor<TIER> IPC" and "<word><TIER>".
std::string GetChannelName(DeploymentTier tier);
std::string GetInstanceLockName(DeploymentTier tier);

namespace impl {

// "Arborist.config.json" beside the program: the tier, the server address and the installation's
// settings, all flat keys of one object.
class BramborConfigurationImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Reads the file in the program's folder at once; fails with "Json content is not valid!"
    // when it is missing or not JSON.
    BramborConfigurationImpl();
    // The same over the file "<folder>/Arborist.config.json". Its "MemoryBoundPercent" (a number
    // above 0 and at most 100, 50 when missing or null) sets the share of the machine's memory
    // that a read of outside input may hold; another value fails naming the setting and the file.
    explicit BramborConfigurationImpl(const std::string& folder);

    // "DeploymentTier"; fails with "Key DeploymentTier does not exist!" or
    // "Unknown deployment tier: <text>".
    DeploymentTier GetDeploymentTier() const;
    // "Services.Url", or "https://localhost:44312/api/" when it is missing or null.
    Tarsel::ServicesUrl GetServerSettings() const;

    std::string GetOdbcDriver() const;
    std::string GetOdbcDriverPage() const;
    std::string GetArcGisUrl() const;
    std::string GetOpenStreetMapUrl() const;
    std::string GetOperatorShortName() const;
    // "Map.StartExtent": the box "xmin,ymin,xmax,ymax" in EPSG:3794 that the map modes open on
    // (395000,107000,400000,109000 when missing or null); another text fails naming the setting.
    std::array<double, 4> GetStartExtent() const;
    bool IsLocalAdmin() const;

    const std::string& GetPath() const noexcept { return m_path; }

private:
    ~BramborConfigurationImpl() override = default;
    std::string GetText(const char* key, const char* defaultValue) const;
    void ApplyMemoryBound() const;

    std::string m_path;
    Data::JsonObject m_document = Data::JsonObject::CreateObject();
};

} // namespace impl

using BramborConfiguration = Core::Ptr<impl::BramborConfigurationImpl>;

} // namespace Arb
