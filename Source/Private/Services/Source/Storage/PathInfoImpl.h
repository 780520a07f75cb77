#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IStorageServices.h>

#include <cstdint>
#include <string>

namespace ZR::Network::impl {

// One remote entry; filled by the reader that creates it, unchanged once handed out.
class PathInfoImpl final : public Core::impl::ObjectImpl<Interfaces::IPathInfo> {
public:
    // Empty path and lastWrite, type 0, size 0.
    static Core::Ptr<PathInfoImpl> Create() { return Core::MakeObject<PathInfoImpl>(); }
    PathInfoImpl() = default;

    const char* _abi_GetPath() override { return m_path.c_str(); }
    std::uint32_t _abi_GetPathLength() override { return static_cast<std::uint32_t>(m_path.size()); }
    std::int32_t _abi_GetType() override { return m_type; }
    std::int64_t _abi_GetSize() override { return m_size; }
    // Fails with "Failed to parse datetime from '<text>'" when lastWrite is no date-time.
    bool _abi_GetLastWrite(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;

    void SetPath(std::string path) { m_path = std::move(path); }
    void SetType(std::int32_t type) noexcept { m_type = type; }
    void SetLastWrite(std::string lastWrite) { m_lastWrite = std::move(lastWrite); }
    void SetSize(std::int64_t size) noexcept { m_size = size; }
    const std::string& GetLastWriteText() const noexcept { return m_lastWrite; }

private:
    ~PathInfoImpl() override = default;

    std::string m_path;
    std::int32_t m_type = 0;
    std::string m_lastWrite;
    std::int64_t m_size = 0;
};

} // namespace ZR::Network::impl
