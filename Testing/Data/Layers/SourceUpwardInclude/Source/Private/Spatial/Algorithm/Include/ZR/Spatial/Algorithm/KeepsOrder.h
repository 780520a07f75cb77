#pragma once

#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeObject.h>
