/*
 * Opens products by path, checks that they are Sentinel-5 granules and files each into a container
 * for its short name. Add and TryAdd both go through AddProduct, which returns the reason for a
 * refusal as text; Add turns that text into an error and TryAdd into a plain false.
 */
#include "Sentinel5ContainerImpl.h"

#include "NetCdfAccess.h"
#include "ProductImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <ZR/Spatial/Raster/NetCdf.h>

#include <filesystem>
#include <stdexcept>

namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl {

using namespace ZR::Spatial::Raster::NetCdf;

std::string Sentinel5ContainerImpl::AddProduct(ZR::Interfaces::INetCdf& product) {
    Core::Ptr<ZR::Interfaces::H5::IFile> file;
    // The checks need root attributes, so the product is asked for its file.
    Core::CallChecked([&](Core::IErrorCode** error) { product.GetFile(file.GetAddressOf(), error); });
    const auto root = RootOf(*file);
    if (!root->HasAttribute("processing_status"))
        return "Attribute 'processing_status' does not exists on root node which is required to determine procassing "
               "status of sentinel 5 product";
    const std::string sensor = AttributeTextOrEmpty(*root, "sensor");
    // Either sign is enough: a file is refused only when the sensor differs and there is no
    // "PRODUCT" node.
    if (sensor != "TROPOMI" && !root->HasNode("PRODUCT"))
        return Core::StringFormat("NetCDF file %s does not contain sentinel 5 metadata", std::string(file->GetPath()));
    const std::string key = ReadGranuleDescription(*root).ProductShortName;
    auto found = m_containers.find(key);
    // The first product of a short name creates its container, which takes the key as its name.
    if (found == m_containers.end()) {
        auto container = CreateNetCdfContainer();
        container->SetName(key.c_str());
        found = m_containers.emplace(key, std::move(container)).first;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { found->second->Add(&product, error); });
    return {};
}

bool Sentinel5ContainerImpl::Add(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        const auto product = OpenNetCdf(path);
        const std::string refused = AddProduct(*product);
        if (!refused.empty())
            throw std::runtime_error(refused);
        return true;
    });
}

bool Sentinel5ContainerImpl::TryAdd(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        // A missing file is a quiet false. A file that OpenNetCdf cannot open still ends in the
        // error object.
        if (!std::filesystem::exists(std::filesystem::path(path)))
            return false;
        const auto product = OpenNetCdf(path);
        return AddProduct(*product).empty();
    });
}

bool Sentinel5ContainerImpl::GetContainer(const char* productShortName, ZR::Interfaces::INetCdfContainer** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(productShortName);
        Core::CheckOutPointer(out);
        // The pointer found is copied before it is detached, so the map keeps its own reference.
        const auto found = m_containers.find(productShortName);
        if (found == m_containers.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        *out = Core::Ptr<ZR::Interfaces::INetCdfContainer>(found->second).Detach();
        return true;
    });
}

bool Sentinel5ContainerImpl::Contains(const char* productShortName) {
    Core::CheckNotNull(productShortName);
    // Looking up with count does not insert an entry, as operator[] would.
    return m_containers.count(productShortName) != 0;
}

} // namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl
