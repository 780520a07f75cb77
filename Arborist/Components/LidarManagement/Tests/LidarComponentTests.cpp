#include <Arb/Components/LidarComponent.h>
