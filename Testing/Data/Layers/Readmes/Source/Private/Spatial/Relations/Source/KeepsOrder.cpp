// A source of the relations library that includes only what stands below it.
#include <ZR/Spatial/Shape/ShapePart.h>
