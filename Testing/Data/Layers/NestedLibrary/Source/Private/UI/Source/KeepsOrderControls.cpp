#include <Controls.h>
#include <ZR/UI/Nested/Panel.h>
