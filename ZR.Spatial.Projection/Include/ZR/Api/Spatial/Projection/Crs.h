#pragma once

// Value wrapper of a reference system of the projection library; copies share the system.
// Every read of an empty wrapper throws the null-access error.

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <string>
#include <utility>

namespace ZR::Api::Spatial::Projection {

class Crs {
public:
    Crs() noexcept = default;
    explicit Crs(Core::Ptr<ZR::Interfaces::ICrs> crs) noexcept : m_crs(std::move(crs)) {}

    std::int32_t GetSrsId() const { return Get().GetSrsId(); }
    std::string GetName() const { return Text(Get().GetDescription()); }
    // OGC WKT, one line.
    std::string GetWkt() const { return Text(Get().GetWkt()); }
    // The PROJ.4 definition as projinfo writes it, without "+type=crs".
    std::string GetProj4() const { return Text(Get().GetProj4()); }

    bool IsEmpty() const noexcept { return m_crs.IsEmpty(); }
    const Core::Ptr<ZR::Interfaces::ICrs>& GetInterface() const noexcept { return m_crs; }

private:
    static std::string Text(const char* text) { return text != nullptr ? text : ""; }
    ZR::Interfaces::ICrs& Get() const {
        if (m_crs.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrs>());
        return *m_crs.GetRaw();
    }

    Core::Ptr<ZR::Interfaces::ICrs> m_crs;
};

} // namespace ZR::Api::Spatial::Projection
