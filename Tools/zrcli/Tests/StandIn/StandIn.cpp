// Stands in for a spatial library the host loads at start, until that library is built.
extern "C" __attribute__((visibility("default"))) int ZRCliTest_StandIn() { return 0; }
