#pragma once

// The property system's variant helpers (InitVariantFromFileTime, VariantToFileTime,
// VariantToDouble), declared with the automation types.

#include <Outside/Com/OleAuto.h>
