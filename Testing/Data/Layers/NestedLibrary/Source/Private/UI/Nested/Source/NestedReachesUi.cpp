#include <Controls.h>
