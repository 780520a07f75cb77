// The projection library stands below the map-service fetchers that use it, in a folder of its own.
#include <MapServices/Fetcher.h>
