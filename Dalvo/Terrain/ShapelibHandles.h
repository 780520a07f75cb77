#pragma once

// Owners of shapelib's handles: a shapefile with its table, and one read shape.

#include <shapefil.h>

namespace Terrain {

struct ShapeFiles {
    SHPHandle shp = nullptr;
    DBFHandle dbf = nullptr;
    ~ShapeFiles() {
        if (shp)
            SHPClose(shp);
        if (dbf)
            DBFClose(dbf);
    }
};

struct ShapeObject {
    SHPObject* object = nullptr;
    ~ShapeObject() {
        if (object)
            SHPDestroyObject(object);
    }
};

} // namespace Terrain
