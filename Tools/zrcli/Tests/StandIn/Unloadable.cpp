// Stands in for a spatial library that cannot be loaded: it needs a symbol that no
// library defines, so loading it with immediate binding fails.
extern "C" int ZRCliTest_Undefined();
extern "C" __attribute__((visibility("default"))) int ZRCliTest_Unloadable() { return ZRCliTest_Undefined(); }
