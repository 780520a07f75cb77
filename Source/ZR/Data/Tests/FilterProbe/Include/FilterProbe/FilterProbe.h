#pragma once

#include <ZR/Interfaces/IFilter.h>

#include <Core/Export.h>

#include <cstdint>

// A test-only shared library with its own copy of the filter module: it derives a
// filter from FilterImpl and casts filters made by libZR.Data.so.

// A filter whose own condition passes rows whose field holds an even integer.
ZR_EXPORT bool FilterProbe_CreateEvenFilter(const char* field, ZR::Interfaces::IFilter** out);
// 1 when the filter casts to FilterImpl inside the probe, 2 when it also casts to
// the probe's own class, 0 otherwise.
ZR_EXPORT std::int32_t FilterProbe_Classify(ZR::Interfaces::IFilter* filter);
// The operator code read through the FilterImpl cast inside the probe; -1 when it fails.
ZR_EXPORT std::int32_t FilterProbe_OperatorThroughImpl(ZR::Interfaces::IFilter* filter);
