// COM stands below the window system.
#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>
