#pragma once

// Ribbon command ids that double as state values of the view.

// Drawing tools: the kind of a drawn shape.
inline constexpr int ID_DRAW_POINT = 383;
inline constexpr int ID_DRAW_POLYLINE = 384;
inline constexpr int ID_DRAW_POLYGON = 385;
