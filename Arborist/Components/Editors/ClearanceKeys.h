#pragma once

// The clearance texts the editor compares and writes, one function each, as the shared key
// table of the planning components spells them.

namespace Arb::Components::impl::ClearanceKeys {

// The kinds of intervention, values of "Name".
inline const char* ActivityTrimming() { return "Prirezovanje"; }
inline const char* ActivityRemoval() { return "Odstranjevanje"; }
// The trimming offset's attribute.
inline const char* ClearanceOffset() { return "Offset"; }

} // namespace Arb::Components::impl::ClearanceKeys
