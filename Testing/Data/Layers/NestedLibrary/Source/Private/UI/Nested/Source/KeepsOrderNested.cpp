#include <Hidden.h>
#include <ZR/UI/Nested/Panel.h>
