#pragma once

#include <MapServices/CrsAxes.h>

namespace MapServices::impl {

using MapServices::CrsAxes;
using MapServices::GetEpsgAxes;

} // namespace MapServices::impl
