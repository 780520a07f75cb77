// ZR.Core's runtime stands below the shape interfaces.
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/NodeEngine/NodeGraph.h>
