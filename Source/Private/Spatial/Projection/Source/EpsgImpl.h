#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IEpsg.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace ZR::Spatial::Projection::impl {

// The EPSG registry: systems from PROJ's database, each made once and handed
// out again for the same code.
class EpsgImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IEpsg> {
public:
    EpsgImpl() = default;

    bool CreateCrs(std::int32_t code, ZR::Interfaces::ICrs** out) override;

private:
    std::mutex m_mutex;
    std::map<std::int32_t, Core::Ptr<ZR::Interfaces::ICrs>> m_systems;
};

} // namespace ZR::Spatial::Projection::impl
