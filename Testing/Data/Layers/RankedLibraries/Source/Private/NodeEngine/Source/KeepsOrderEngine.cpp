// The node engine stands on the service clients and ZR.Core's interfaces; ZR.Core's runtime on it.
#include <Outside/System/ThreadContext.h>
#include <ZR/Core/InterfaceIds.h>
#include <ZR/Services/Exports.h>
