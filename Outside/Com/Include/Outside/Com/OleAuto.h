#pragma once

// Conversions of the automation types.

#include <Outside/Com/PropIdl.h>

extern "C" {
// The double as a DECIMAL of its 15 significant digits (trailing zeros of the fraction
// dropped, scale at most 28); DISP_E_OVERFLOW for values that do not fit (or are not finite).
ZRCOM_API HRESULT VarDecFromR8(double value, DECIMAL* out);
}
