#include "EpsgImpl.h"

#include "CrsImpl.h"

namespace ZR::Spatial::Projection::impl {

bool EpsgImpl::CreateCrs(std::int32_t code, ZR::Interfaces::ICrs** out) {
    // No error out-parameter: an unknown code is reported by the result alone.
    try {
        Core::CheckOutPointer(out);
        std::lock_guard lock(m_mutex);
        auto found = m_systems.find(code);
        if (found == m_systems.end()) {
            auto crs = Core::Ptr<ZR::Interfaces::ICrs>::Adopt(CrsImpl::FromEpsg(code));
            found = m_systems.emplace(code, std::move(crs)).first;
        }
        Core::Ptr<ZR::Interfaces::ICrs> result = found->second;
        *out = result.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ZR::Spatial::Projection::impl
