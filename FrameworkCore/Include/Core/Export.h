#pragma once

// Exported plain functions of a library: C names, visible outside the shared object.
#define ZR_EXPORT extern "C" __attribute__((visibility("default")))

// Interfaces that cross library boundaries keep default visibility so that their
// run-time type information is shared and dynamic_cast works between libraries.
#define ZR_INTERFACE __attribute__((visibility("default")))
