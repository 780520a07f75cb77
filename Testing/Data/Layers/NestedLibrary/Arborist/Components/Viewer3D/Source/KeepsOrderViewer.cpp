#include <ViewerScene.h>
