// The LiDAR viewer's start: a stub viewer records its folder and arguments; the point shaders
// are compiled by Mesa in a compatibility context.
#include <Arb/VegetationModuleInstanceImpl.h>

#include <Platform/Logger.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Must stand before the GL headers: glext.h declares functions such as glCreateShader only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Reads in binary mode so that line ends and a byte order mark reach the comparisons unchanged. A
// file that cannot be opened gives an empty text.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lays out a program folder and a data folder inside one temporary folder. The viewer is absent
// until InstallViewer is called, so a test can also start without one. The data folder has a space
// in its name, which every launch must carry through.
class DalvoLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Logger::InstallLogFrontEnd();
        Program = Folder.Path() / "program";
        // Only the path is set here. The folder itself is left for LaunchDalvo to make.
        DataRoot = (Folder.Path() / "data root").string();
        Viewer = Program / "Apps" / "Dalvo" / "dalvo";
    }

    // A viewer that writes its working folder and each argument in brackets beside itself.
    void InstallViewer() {
        std::filesystem::create_directories(Viewer.parent_path());
        // The record is written under a temporary name and then renamed within the same folder, so
        // Launch never reads it half written. The stream is a temporary that closes at the end of
        // this statement; a script still open for writing could not be started.
        std::ofstream(Viewer, std::ios::binary)
            << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$0.out.tmp\"\n"
               "mv \"$0.out.tmp\" \"$0.out\"\n";
        std::filesystem::permissions(Viewer, std::filesystem::perms::owner_all);
    }

    // The viewer runs as a process of its own, so its record is polled for every 20 ms, for up to
    // 20 seconds.
    std::string Launch(const std::string& lasPath) {
        // The record of an earlier start would otherwise be taken for the answer to this one.
        std::filesystem::remove(Viewer.string() + ".out");
        Arb::impl::LaunchDalvo(Program.string() + "/", DataRoot, lasPath);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(Viewer.string() + ".out"))
                return ReadFile(Viewer.string() + ".out");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Equals no expected record, so a viewer that does not start shows up as a failed
        // comparison.
        return "(the viewer did not start)";
    }

    std::string ShaderFolder() const { return DataRoot + "/Apps/Dalvo"; }

    ZrTesting::TempFolder Folder;
    std::filesystem::path Program;
    std::string DataRoot;
    std::filesystem::path Viewer;
};

// Runs of slashes shrink to one, also at the start of the path: "//srv///lidar//b.las" arrives as
// "/srv/lidar/b.las". Spaces, quotes, a dollar sign and a semicolon must arrive untouched, which
// holds only if no shell reads the path on its way.
TEST_F(DalvoLauncher, TheLasPathArrivesAsOneArgumentInTheShaderFolder) {
    InstallViewer();
    struct Case {
        const char* given;
        const char* arrives;
    } cases[] = {
        {"/data/las files//a.las", "/data/las files/a.las"},
        {"//srv///lidar//b.las", "/srv/lidar/b.las"},
        // A backslash is a character of the name here.
        {"/data/a\\\\b.las", "/data/a\\\\b.las"},
        {"/data/it's \"quoted\" $HOME; rm -rf x.las", "/data/it's \"quoted\" $HOME; rm -rf x.las"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ZrTesting::LogCapture log;
        // The first line is the viewer's working folder, then comes one bracketed line per
        // argument. A path split at its space would give two pairs of brackets.
        EXPECT_EQ(Launch(c.given), ShaderFolder() + "\n[" + c.arrives + "]\n");
        EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo, "Path is redirected to: " + ShaderFolder()));
        EXPECT_TRUE(log.Has(Platform::Logger::LevelInfo,
                            "Launching Dalvo: " + Viewer.string() + " " + c.arrives + " [" + ShaderFolder() + "]"));
        EXPECT_EQ(log.CountStarting(Platform::Logger::LevelError, ""), 0u);
    }
}

TEST_F(DalvoLauncher, EveryStartWritesTheShadersAndTheProbeAnew) {
    InstallViewer();
    Launch("/data/a.las");
    const std::filesystem::path folder = ShaderFolder();
    for (const char* name : {"Shader.vert", "Shader.frag"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadFile(folder / name);
        ASSERT_FALSE(text.empty());
        // The text opens with an empty line and has "#version 110" from index 1 on, 13 characters
        // with its line end. GLSL allows only white space and comments before that directive.
        EXPECT_EQ(text.front(), '\n');
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_NE(text.find("\n\t"), std::string::npos);
        EXPECT_EQ(text.find("\n    "), std::string::npos);
        EXPECT_EQ(text.substr(1, 13), "#version 110\n");
    }
    EXPECT_EQ(ReadFile(folder / "Shader.vert"), Arb::impl::DalvoVertexShader);
    EXPECT_EQ(ReadFile(folder / "Shader.frag"), Arb::impl::DalvoFragmentShader);
    EXPECT_EQ(ReadFile(folder / "temp.txt"), "test");

    std::ofstream(folder / "Shader.vert") << "old";
    std::ofstream(folder / "Shader.frag") << "old";
    // These 16 characters are longer than "test", so a write that did not shorten the file would
    // leave a tail behind.
    std::ofstream(folder / "temp.txt") << "older and longer";
    Launch("/data/a.las");
    EXPECT_EQ(ReadFile(folder / "Shader.vert"), Arb::impl::DalvoVertexShader);
    EXPECT_EQ(ReadFile(folder / "Shader.frag"), Arb::impl::DalvoFragmentShader);
    EXPECT_EQ(ReadFile(folder / "temp.txt"), "test");
}

TEST_F(DalvoLauncher, AMissingViewerIsOnlyLogged) {
    ZrTesting::LogCapture log;
    // LaunchDalvo is called directly because Launch would wait its full 20 seconds for a record
    // that cannot come.
    Arb::impl::LaunchDalvo(Program.string() + "/", DataRoot, "/data/a.las");
    EXPECT_TRUE(log.Has(Platform::Logger::LevelError, "Failed to launch Dalvo! Last Error: 2"));
    // The shaders are there for the next start.
    EXPECT_TRUE(std::filesystem::exists(ShaderFolder() + "/Shader.frag"));
}

TEST_F(DalvoLauncher, AShaderFolderThatCannotBeMadeIsOnlyLogged) {
    // A plain file at the path of the data folder makes creating the folders below it fail. The
    // call must still return without throwing.
    std::ofstream(Folder / "data root") << "a file where the folder should be";
    ZrTesting::LogCapture log;
    Arb::impl::LaunchDalvo(Program.string() + "/", DataRoot, "/data/a.las");
    EXPECT_TRUE(log.HasStart(Platform::Logger::LevelError, "Failed to launch Dalvo: "));
}

// Mesa's compatibility profile, without a window (EGL's surfaceless platform, llvmpipe).
class CompatibilityContext {
public:
    // Each step that fails returns early and leaves m_current false, so the caller must ask
    // IsCurrent before using GL.
    CompatibilityContext() {
        // This is an extension function, so it is looked up at run time and may be missing.
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (platformDisplay == nullptr)
            return;
        m_display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            return;
        // Must come before the context is created, since EGL's default API is OpenGL ES.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context != EGL_NO_CONTEXT)
            m_current = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
    }
    ~CompatibilityContext() {
        if (m_context != EGL_NO_CONTEXT) {
            // A context that is still current is only marked for destruction, so it is released
            // first.
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_display, m_context);
        }
        // The display stays initialised: terminating it unloads Mesa's driver, whose
        // process-long tables the leak check could then no longer name.
    }
    // A copy would destroy the same context a second time.
    CompatibilityContext(const CompatibilityContext&) = delete;
    CompatibilityContext& operator=(const CompatibilityContext&) = delete;

    bool IsCurrent() const { return m_current; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_current = false;
};

std::string CompileLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // A shader without a log reports length 0; the buffer still gets one character, so there is
    // always something to point to.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    return log;
}

TEST(DalvoShaders, CompileAndLinkInACompatibilityContext) {
    // Declared first so that it outlives all GL calls of the test, glDeleteProgram included.
    CompatibilityContext context;
    if (!context.IsCurrent())
        GTEST_SKIP() << "no OpenGL compatibility context through EGL";
    const std::pair<GLenum, const char*> stages[] = {{GL_VERTEX_SHADER, Arb::impl::DalvoVertexShader},
                                                     {GL_FRAGMENT_SHADER, Arb::impl::DalvoFragmentShader}};
    const GLuint program = glCreateProgram();
    for (const auto& [stage, source] : stages) {
        const GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE) << CompileLog(shader);
        glAttachShader(program, shader);
        // An attached shader is only marked here and goes away with the program, so linking still
        // finds it.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // The class mask the viewer sets.
    EXPECT_GE(glGetUniformLocation(program, "layer"), 0);
    glDeleteProgram(program);
}

} // namespace
