#pragma once

#include <Core/IObject.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <vector>

namespace ZR::Interfaces {

// The EPSG registry of reference systems. One per thread is enough: it keeps
// the systems it made and hands them out again.
struct ZR_INTERFACE IEpsg : Core::IObject {
    // The system of an EPSG code. False, with *out left null, for an unknown
    // code or an out-parameter that is null or already holds an object.
    virtual bool CreateCrs(std::int32_t code, ICrs** out) = 0;

    // The catalogue of listed systems, empty until loaded.
    // Lists the EPSG reference systems of PROJ's database that are not deprecated
    // (systems added before stay listed). False when the database cannot be read.
    virtual bool LoadCatalogue() = 0;
    // The listed codes whose name or decimal code holds the text, letter case
    // ignored, in ascending order; every listed code for an empty or null text.
    virtual std::vector<std::int32_t> SearchCatalogue(const char* text) = 0;
    // Lists a system under its EPSG code; it replaces a listed entry and the
    // registry's system of that code. Flags are reserved: 0. False for a null
    // system, one without a code, or other flags.
    virtual bool AddToCatalogue(ICrs* crs, std::int32_t flags) = 0;
};

} // namespace ZR::Interfaces
