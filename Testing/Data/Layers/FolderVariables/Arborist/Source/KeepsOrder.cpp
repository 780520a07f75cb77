#include <KeepsOrder.h>
#include <UI/IControl.h>
