// SQLite access stands below the map-service fetchers, which stand on the projection library.
#include <MapServices/Fetcher.h>
