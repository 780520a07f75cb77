#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IEpsg.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZR::Spatial::Projection::impl {

// The EPSG registry: systems from PROJ's database, each made once and handed
// out again for the same code, and the catalogue of listed systems.
class EpsgImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IEpsg> {
public:
    EpsgImpl() = default;

    bool CreateCrs(std::int32_t code, ZR::Interfaces::ICrs** out) override;
    bool LoadCatalogue() override;
    std::vector<std::int32_t> SearchCatalogue(const char* text) override;
    bool AddToCatalogue(ZR::Interfaces::ICrs* crs, std::int32_t flags) override;

private:
    // What a search looks at: the name with its ASCII letters lower-cased, the code in decimal.
    struct Entry {
        std::string foldedName;
        std::string codeText;
    };
    void List(std::int32_t code, const char* name);

    std::mutex m_mutex;
    std::map<std::int32_t, Core::Ptr<ZR::Interfaces::ICrs>> m_systems;
    std::map<std::int32_t, Entry> m_catalogue; // ascending codes
};

} // namespace ZR::Spatial::Projection::impl
