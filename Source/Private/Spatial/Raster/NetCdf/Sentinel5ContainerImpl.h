#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/ISentinel5Container.h>

#include <string>
#include <unordered_map>

namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl {

// Sentinel-5P products grouped by product short name (compared exactly).
class Sentinel5ContainerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ISentinel5Container> {
public:
    bool Add(const char* path, Core::IErrorCode** error) override;
    bool TryAdd(const char* path, Core::IErrorCode** error) override;
    bool GetContainer(const char* productShortName, ZR::Interfaces::INetCdfContainer** out,
                      Core::IErrorCode** error) override;
    bool Contains(const char* productShortName) override;

private:
    // The text of a refused product, empty when it was added.
    std::string AddProduct(ZR::Interfaces::INetCdf& product);

    std::unordered_map<std::string, Core::Ptr<ZR::Interfaces::INetCdfContainer>> m_containers;
};

} // namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl
