// The service clients stand below ZR.Core's interfaces and exports.
#include <ZR/Core/Exports.h>
