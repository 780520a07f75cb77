// A source in a folder that the layer table does not name: its includes would go unchecked.
#include <Core/Ptr.h>
