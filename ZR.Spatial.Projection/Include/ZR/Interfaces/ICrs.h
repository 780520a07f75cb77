#pragma once

#include <Core/IObject.h>

#include <cstdint>

namespace ZR::Interfaces {

// A coordinate reference system of the projection library. Immutable: every
// text stays valid, unchanged, as long as the object lives.
struct ZR_INTERFACE ICrs : Core::IObject {
    // The EPSG code (spatial reference id); 0 when the system has none. Equal
    // codes mean the same system.
    virtual std::int32_t GetSrsId() const = 0;
    // The name, for messages (UTF-8).
    virtual const char* GetDescription() const = 0;
    // The PROJ.4 definition. It carries "+towgs84" when the system has a datum
    // link to WGS 84 (the ones on the WGS 84 datum itself carry "+datum=WGS84").
    virtual const char* GetProj4() const = 0;
    // The definition as OGC well-known text, readable again by
    // ZRSpatialProjection_CreateCrsFromOgcWkt.
    virtual const char* GetWkt() const = 0;
    virtual bool IsProjected() const = 0;
    // True for geographic systems; their coordinates are (longitude, latitude) in degrees.
    virtual bool IsGeographic() const = 0;
    // The kind of the system itself (a compound or vertical one is 3).
    enum Kind : std::int32_t { Projected = 0, Geographic = 1, Geocentric = 2, Other = 3 };
    virtual std::int32_t GetKind() const = 0;
};

} // namespace ZR::Interfaces
