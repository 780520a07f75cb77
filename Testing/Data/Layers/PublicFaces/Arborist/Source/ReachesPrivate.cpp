#include <Window.h>
