// The threading tests never call OpenSSL themselves; libcurl, which the platform module
// links, leaves OpenSSL's per-thread state of detached worker threads that are still
// ending when the process exits. Only that state is ignored, and only in this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:CRYPTO_zalloc\n"; }
