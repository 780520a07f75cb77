#pragma once

// The names that the planning components, the risk package and the planning dialogs share:
// span, power-line and restriction attributes, span states, risk layer names and
// configuration keys. Callers use these functions, never the texts themselves, since the
// server, the risk package and stored layers rely on the exact spelling.

namespace Tarsel::Keys {

// Risk layers of the risk package.
inline const char* RiskMidVeg() noexcept { return "RiskMidVeg"; }
inline const char* RiskHighVeg() noexcept { return "RiskHighVeg"; }

// Values of the span attribute "State".
inline const char* Unchecked() noexcept { return "Unchecked"; }
inline const char* Cancelled() noexcept { return "Cancelled"; }
inline const char* NotAtRisk() noexcept { return "NotAtRisk"; }
inline const char* Done() noexcept { return "Done"; }
inline const char* InMaximo() noexcept { return "InMaximo"; }
inline const char* Checked() noexcept { return "Checked"; }

// Span attributes.
inline const char* State() noexcept { return "State"; }
inline const char* SpanId() noexcept { return "SpanId"; }
inline const char* SpanName() noexcept { return "SpanName"; }
inline const char* ICName() noexcept { return "ICName"; }
inline const char* MxAssetNum() noexcept { return "MxAssetNum"; }
inline const char* MidVegMinYear() noexcept { return "MidVegMinYear"; }
inline const char* HighVegMinYear() noexcept { return "HighVegMinYear"; }
inline const char* HasRestrictions() noexcept { return "HasRestrictions"; }
inline const char* HasMidVegRisk() noexcept { return "HasMidVegRisk"; }
inline const char* HasHighVegRisk() noexcept { return "HasHighVegRisk"; }
inline const char* SolveOwnership() noexcept { return "SolveOwnership"; }

// Restriction attributes.
inline const char* SourceId() noexcept { return "SourceId"; }

// Power-line attributes.
inline const char* Name() noexcept { return "Name"; }
inline const char* Id() noexcept { return "Id"; }
inline const char* Voltage() noexcept { return "Voltage"; }
inline const char* MxAssetNumber() noexcept { return "MxAssetNumber"; }
inline const char* MxLocation() noexcept { return "MxLocation"; }
inline const char* MxSiteId() noexcept { return "MxSiteId"; }

// Configuration keys.
inline const char* AssessmentSpatialFilterOuterRadius() noexcept { return "Assessment.SpatialFilter.OuterRadius"; }

} // namespace Tarsel::Keys
