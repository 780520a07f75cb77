#include <ZR/Spatial/Algorithm/KeepsOrder.h>

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
