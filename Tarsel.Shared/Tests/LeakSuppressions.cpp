// GLib, under libsecret, keeps its type system and one-time tables for the life of the
// process; the one leak report these tests suppress.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:gssntlmssp.so\n";
}
