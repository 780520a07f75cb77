#pragma once

// Test-only library: casts across the boundary of a second shared library.

#include <Core/Export.h>
#include <Core/IObject.h>

#include <cstdint>

namespace CastProbe::Interfaces {

// A test interface that only the probe library implements.
struct ZR_INTERFACE IProbe : Core::IObject {
    virtual std::int32_t GetTag() const = 0;
};

} // namespace CastProbe::Interfaces

// Interfaces an object shows to dynamic_cast inside the probe library.
enum CastProbeInterface : std::uint32_t {
    CastProbeArray = 1,
    CastProbeObjectList = 2,
    CastProbeProbe = 4,
};

// Casts the object inside the probe library and returns the CastProbeInterface
// bits of the interfaces it implements; a null object gives 0.
ZR_EXPORT std::uint32_t CastProbe_Classify(Core::IObject* object);

// The same casts through Core::Ptr; false when any Ptr operation raised.
ZR_EXPORT bool CastProbe_ClassifyWithPtr(Core::IObject* object, std::uint32_t* interfaces);

// A new object (count 1) implementing IProbe and Data::Interfaces::IObjectList.
ZR_EXPORT bool CastProbe_CreateProbe(std::int32_t tag, CastProbe::Interfaces::IProbe** out);

// Probe objects alive right now.
ZR_EXPORT std::int32_t CastProbe_GetLiveCount();
