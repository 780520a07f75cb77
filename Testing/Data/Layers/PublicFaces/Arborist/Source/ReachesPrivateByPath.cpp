#include "../../FrameworkGui/Source/Window.h"
