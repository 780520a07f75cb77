#pragma once

namespace MapServices {

// What tile geometry needs to know of a CRS.
struct CrsAxes {
    bool NorthFirst = false; // the first axis is latitude or northing (EPSG:4326 and its kind)
    bool Degrees = false;    // the axes are in degrees
};

// The axes of an EPSG CRS as the projection database defines them; an unknown code gives
// easting first, in metres.
CrsAxes GetEpsgAxes(int code);

} // namespace MapServices
