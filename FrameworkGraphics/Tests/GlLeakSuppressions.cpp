// Leak reports the OpenGL tests suppress: fontconfig keeps its patterns until the process
// ends (as in the window tests), and Mesa's software rasteriser (22.3) keeps one
// framebuffer of a multisampled GLX drawable after its context and drawable are destroyed.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\nleak:swrast_dri.so\n";
}
