#include <Arb/Components/Component.h>
#include <ViewerScene.h>
