// Mesa's software driver keeps one-time tables for the life of the process (the shader
// test); GLib, under the Secret Service client, keeps its type system; fontconfig its caches
// (the launch window's text).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:"
           "libfontconfig.so\n";
}
