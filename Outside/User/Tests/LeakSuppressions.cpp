// Fontconfig keeps its configuration and font patterns until the process ends (Pango
// loads them on a thread of its own, so they cannot be let go safely before exit).
// The one leak report the window tests suppress.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\n";
}

// Pango's font thread and the window thread meet inside fontconfig, whose own atomics
// ThreadSanitizer does not see (the library is not built with it).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\n";
}
