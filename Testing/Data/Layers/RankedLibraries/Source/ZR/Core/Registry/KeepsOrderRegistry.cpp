// The interface registry's table stands above every interface it names.
#include <ZR/Interfaces/IShapeLayer.h>
