#pragma once

#include "ProjContext.h"

#include <Core/ObjectImpl.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace ZR::Spatial::Projection::impl {

// A PROJ object of a reference system usable on the calling thread: borrowed
// from the system on the thread that made it, made anew on any other.
class ThreadPj {
public:
    ThreadPj(PJ* borrowed, PjHandle owned) noexcept : m_borrowed(borrowed), m_owned(std::move(owned)) {}
    PJ* Get() const noexcept { return m_owned ? m_owned.Get() : m_borrowed; }

private:
    PJ* m_borrowed;
    PjHandle m_owned;
};

class CrsImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ICrs> {
public:
    // From an EPSG code of PROJ's database; throws when there is no such system.
    static CrsImpl* FromEpsg(std::int32_t code);
    // From a definition text (WKT, PROJ string, PROJJSON, "AUTH:CODE"); a
    // non-empty name replaces the system's own as description. Throws on bad text.
    static CrsImpl* FromDefinition(const char* definition, const char* name);
    // From OGC WKT only (WKT 1, its ESRI form, WKT 2), through PROJ's WKT reader: PROJ strings, PROJJSON,
    // URNs and authority codes are refused, as is WKT of anything but a reference system.
    static CrsImpl* FromWkt(const char* wkt, const char* name);

    std::int32_t GetSrsId() const override { return m_srsId; }
    const char* GetDescription() const override { return m_description.c_str(); }
    const char* GetProj4() const override;
    const char* GetWkt() const override { return m_wkt.c_str(); }
    bool IsProjected() const override { return m_projected; }
    bool IsGeographic() const override { return m_geographic; }
    std::int32_t GetKind() const override { return m_kind; }

    // The system as a PROJ object of the calling thread's context.
    ThreadPj GetThreadPj() const;

    // The same for any system of the interface (one of another implementation
    // is read from its WKT).
    static ThreadPj GetThreadPj(const ZR::Interfaces::ICrs& crs);

private:
    CrsImpl(PjHandle pj, std::uint64_t ownerSerial, std::string definition, std::int32_t srsId, const char* name);

    PjHandle m_pj;
    std::uint64_t m_ownerSerial;
    std::string m_definition; // what the system is made from again on another thread
    std::int32_t m_srsId;
    std::string m_description;
    // Made on first use: binding a system to WGS 84 searches PROJ's database for its operations.
    mutable std::once_flag m_proj4Made;
    mutable std::string m_proj4;
    std::string m_wkt;
    bool m_projected = false;
    bool m_geographic = false;
    std::int32_t m_kind = Other;
};

// The kind of a PROJ type as ICrs::GetKind reports it.
std::int32_t KindOfType(PJ_TYPE type) noexcept;

// Makes a PROJ reference system from a definition on the given context; throws
// with PROJ's reason when the text is no reference system.
PjHandle CreateCrsPj(ThreadContext& context, const std::string& definition);

} // namespace ZR::Spatial::Projection::impl
