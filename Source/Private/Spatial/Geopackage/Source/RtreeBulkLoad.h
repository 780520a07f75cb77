#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>

namespace ZR::Spatial::Shape::Backends::Geopackage::impl {

struct RtreeBox {
    std::int64_t Id;
    double MinX, MaxX, MinY, MaxY;
};

// Fills an empty SQLite R*Tree virtual table of two dimensions (id, minx, maxx, miny,
// maxy) with the boxes at once: the tree is packed by sort-tile-recursive order and its
// nodes are written straight into the table's "_node", "_rowid" and "_parent" tables in
// the module's own format (coordinates rounded outwards to floats, as its inserts do),
// so that queries, updates and `rtreecheck` see a tree as if built row by row. Boxes
// must have min <= max; ids must be distinct. Throws with SQLite's message.
void BulkLoadRtree(sqlite3* db, const std::string& rtreeName, std::span<const RtreeBox> boxes);

} // namespace ZR::Spatial::Shape::Backends::Geopackage::impl
