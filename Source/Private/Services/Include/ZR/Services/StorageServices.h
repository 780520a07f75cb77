#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Network {

// Value type over one remote entry.
class PathInfo {
public:
    PathInfo() noexcept = default;
    explicit PathInfo(Core::Ptr<Interfaces::IPathInfo> info) noexcept : m_info(std::move(info)) {}

    std::string GetPath() const { return std::string(m_info->_abi_GetPath(), m_info->_abi_GetPathLength()); }
    std::int32_t GetType() const { return m_info->_abi_GetType(); }
    std::int64_t GetSize() const { return m_info->_abi_GetSize(); }
    // Empty when the last-write text is no date-time.
    Core::Ptr<Data::Interfaces::IDateTime> GetLastWrite() const {
        Core::Ptr<Data::Interfaces::IDateTime> time;
        Core::Ptr<Core::IErrorCode> error;
        if (!m_info->_abi_GetLastWrite(time.GetAddressOf(), error.GetAddressOf()))
            return {};
        return time;
    }

    bool IsEmpty() const noexcept { return m_info.IsEmpty(); }
    const Core::Ptr<Interfaces::IPathInfo>& GetInterface() const noexcept { return m_info; }

private:
    Core::Ptr<Interfaces::IPathInfo> m_info;
};

// Value type over a storage-service client.
class StorageServices {
public:
    StorageServices() noexcept = default;
    explicit StorageServices(Core::Ptr<Interfaces::IStorageServices> services) noexcept
        : m_services(std::move(services)) {}

    // The detailed listing; the service's error text is thrown.
    std::vector<PathInfo> ListEntries(const std::string& path, bool recursive, bool includeDirectories) const {
        const Core::Ptr<Interfaces::IStorageServices2> services =
            m_services.template Cast<Interfaces::IStorageServices2>();
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return services->_abi_ListEntries(path.c_str(), recursive, includeDirectories, list.GetAddressOf(), error);
        });
        std::vector<PathInfo> entries;
        const std::size_t count = list.IsEmpty() ? 0 : list->GetCount();
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entries.emplace_back(Core::Ptr<Interfaces::IPathInfo>(list->GetAt(i)));
        return entries;
    }

    bool IsEmpty() const noexcept { return m_services.IsEmpty(); }
    const Core::Ptr<Interfaces::IStorageServices>& GetInterface() const noexcept { return m_services; }

private:
    Core::Ptr<Interfaces::IStorageServices> m_services;
};

} // namespace ZR::Network
