#include <GL/glew.h>

#include <View/GLShader.h>
#include <View/PointQuadtree.h>
#include <View/VertexBuffer.h>

#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Size = 64;

// The point shaders as the launcher writes them: class in w, "layer" the class mask.
constexpr const char* VertexShader = "\n#version 110\n"
                                     "varying float clas;\n"
                                     "void main()\n{\n"
                                     "\tclas = gl_Vertex.w;\n"
                                     "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
                                     "\tgl_FrontColor = gl_Color;\n}\n";
constexpr const char* FragmentShader = "\n#version 110\n"
                                       "#extension GL_EXT_gpu_shader4 : enable\n"
                                       "uniform int layer;\n"
                                       "varying float clas;\n"
                                       "void main()\n{\n"
                                       "\tint bit = 1 << int(clas + 0.5);\n"
                                       "\tif ((layer & bit) != 0)\n"
                                       "\t\tgl_FragColor = vec4(gl_Color.rgb, 1.0);\n"
                                       "\telse\n\t\tdiscard;\n}\n";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

const char16_t* ViewClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"DalvoViewTest";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return u"DalvoViewTest";
}

class GLView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        s_server = new ZrTesting::XvfbServer();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server->Ready());
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        m_top = CreateWindowExW(0, ViewClass(), u"view", WS_OVERLAPPEDWINDOW, 0, 0, Size, Size, nullptr, nullptr,
                                nullptr, nullptr);
        m_child = CreateWindowExW(0, ViewClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, Size, Size, m_top, nullptr, nullptr,
                                  nullptr);
        ShowWindow(m_top, SW_SHOW);
        ZrTesting::PumpUntil([] { return true; });
    }
    void TearDown() override {
        m_context.Release();
        ZRWgl_HideNames(nullptr);
        DestroyWindow(m_top);
        std::filesystem::current_path(m_previous);
    }

    // The context on the child with the point shaders loaded, sized to the window.
    void Start() {
        WriteText("Shader.vert", VertexShader);
        WriteText("Shader.frag", FragmentShader);
        ASSERT_TRUE(m_context.Initialize(m_child));
        m_context.SetSwapInterval(false);
        ASSERT_TRUE(m_context.LoadShaders());
        m_context.Resize(Size, Size);
    }

    std::string Log() const { return ReadText("LOGFile.log"); }

    static inline ZrTesting::XvfbServer* s_server = nullptr;
    ZrTesting::TempFolder m_folder;
    std::filesystem::path m_previous;
    HWND m_top = nullptr;
    HWND m_child = nullptr;
    CGLContext m_context;
};

std::string Field(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

} // namespace

TEST_F(GLView, InitializeLogsTheDriverAndTheShaders) {
    Start();
    const ZrTesting::CommandResult glxinfo = ZrTesting::RunCommand({"glxinfo", "-B"});
    ASSERT_EQ(glxinfo.status, 0) << glxinfo.output;
    const std::string vendor = Field(glxinfo.output, "OpenGL vendor string: ");
    const std::string renderer = Field(glxinfo.output, "OpenGL renderer string: ");
    const std::string version = Field(glxinfo.output, "OpenGL version string: ");
    ASSERT_FALSE(renderer.empty()) << glxinfo.output;
    const std::string expected = "OpenGL Vendor: " + vendor + "\n \nOpenGL Renderer: " + renderer +
                                 "\n \nOpenGL Version: " + version +
                                 "\n \nGlew Version: 2.2.0\n \nOpenGL and Glew is initialized\n \n"
                                 "Shader compiled\n \nShader compiled\n \nShader program linked\n \n";
    EXPECT_EQ(Log(), expected);
    ASSERT_NE(m_context.program, nullptr);
    EXPECT_NE(m_context.program->program, 0u);
    EXPECT_NE(m_context.fontBase, 0u);

    // The fixed state.
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[1], 0.6f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint depthFunction = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    EXPECT_EQ(depthFunction, GL_LEQUAL);

    m_context.Release();
    EXPECT_EQ(Log(), expected + "Vertex shader deleted\n \nFragment shader deleted\n \n");
    EXPECT_EQ(m_context.program, nullptr);
    EXPECT_EQ(m_context.renderingContext, nullptr);
    EXPECT_EQ(m_context.deviceContext, nullptr);
    // Releasing again, or a context that never had handles, changes nothing.
    m_context.Release();
    CGLContext fresh;
    fresh.Release();
    EXPECT_EQ(Log(), expected + "Vertex shader deleted\n \nFragment shader deleted\n \n");
}

TEST_F(GLView, ErrorsAtOneLineRunTogether) {
    Start();
    std::filesystem::remove("LOGFile.log");
    m_context.UseShader();
    glEnable(0xFFFF); // pending when the uniform is looked up
    m_context.program->SetUniform("layer", 1);
    glMatrixMode(0xFFFF);
    EXPECT_TRUE(CheckGLError("GLShader", 402));
    EXPECT_FALSE(CheckGLError("GLShader", 403));
    EXPECT_EQ(Log(), "Error: invalid enumerant in File GLShader at Line: 402"
                     "Error: invalid enumerant in File GLShader at Line: 402");
}

TEST_F(GLView, SwapIntervalOnlyWhereTheDriverOffersIt) {
    Start();
    const auto extensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(extensions, nullptr);
    const bool offered =
        std::string(extensions(m_context.deviceContext)).find("WGL_EXT_swap_control") != std::string::npos;
    // GL_SWAP_INTERVAL_EXT of the window's drawable.
    const auto interval = [] {
        unsigned value = 99;
        glXQueryDrawable(glXGetCurrentDisplay(), glXGetCurrentDrawable(), 0x20F1, &value);
        return value;
    };
    const std::string before = Log();
    m_context.SetSwapInterval(true);
    if (offered) {
        EXPECT_EQ(interval(), 1u);
    }
    m_context.SetSwapInterval(false);
    if (offered) {
        EXPECT_EQ(interval(), 0u);
    }
    ZRWgl_HideNames("WGL_EXT_swap_control");
    EXPECT_EQ(std::string(extensions(m_context.deviceContext)).find("WGL_EXT_swap_control"), std::string::npos);
    m_context.SetSwapInterval(true);
    if (offered) {
        EXPECT_EQ(interval(), 0u);
    }
    EXPECT_EQ(Log(), before);
}

TEST_F(GLView, InitializeFailsWithoutAnEntryPointTheViewCalls) {
    for (const char* hidden : {"glMapBuffer", "glCreateShader"}) {
        SCOPED_TRACE(hidden);
        HWND child = CreateWindowExW(0, ViewClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, Size, Size, m_top, nullptr,
                                     nullptr, nullptr);
        ZRWgl_HideNames(hidden);
        CGLContext context;
        EXPECT_FALSE(context.Initialize(child));
        context.Release();
        ZRWgl_HideNames(nullptr);
        DestroyWindow(child);
    }
}

TEST_F(GLView, ClassMaskShowsOnlyItsClasses) {
    Start();
    // A left point of class 2 in red and a right one of class 5 in green.
    const float samples[] = {-0.5f, 0, 0, 2, 0.5f, 0, 0, 5};
    const std::uint8_t colours[] = {255, 0, 0, 0, 255, 0};
    std::unique_ptr<CVertexBuffer> buffer(CVertexBuffer::Create(2, 16, 3, 0));
    buffer->SetPositions(2, samples);
    buffer->SetColours(2, colours);
    m_context.camera.eye = {0, 0, 2.5f};
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(m_top);

    struct Row {
        int layer;
        std::uint32_t left, right;
    };
    const std::uint32_t background = 0x8099FF;
    for (const Row& row : {Row{1 << 2, 0xFF0000, background}, Row{0, background, background},
                           Row{(1 << 2) | (1 << 5), 0xFF0000, 0x00FF00}}) {
        SCOPED_TRACE(row.layer);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_context.BeginFrame();
        m_context.UseShader();
        m_context.program->SetUniform("layer", row.layer);
        float fraction = 1;
        buffer->Draw(fraction, 9);
        EXPECT_EQ(fraction, 2);
        m_context.UnuseShader();
        glFinish();
        std::unique_ptr<std::uint8_t[]> pixels(m_context.ReadPixels(nullptr));
        SwapBuffers(m_context.deviceContext);
        glFinish();
        XSync(display, False);
        // ReadPixels' bottom-up BGRA rows against the screen's picture.
        cairo_surface_t* shot = ZrTesting::Screenshot(display, native);
        ASSERT_NE(shot, nullptr);
        int differing = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                const std::uint8_t* p = &pixels[((Size - 1 - y) * Size + x) * 4];
                const std::uint32_t read = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                differing += read != ZrTesting::PixelOf(shot, x, y);
            }
        EXPECT_EQ(differing, 0);
        // The points lie at a quarter and three quarters of the width, in the middle row.
        EXPECT_EQ(ZrTesting::PixelOf(shot, Size / 4, Size / 2), row.left);
        EXPECT_EQ(ZrTesting::PixelOf(shot, 3 * Size / 4, Size / 2), row.right);
        EXPECT_EQ(ZrTesting::PixelOf(shot, 2, 2), background);
        cairo_surface_destroy(shot);
    }
    XCloseDisplay(display);
    buffer->Release();
}

TEST_F(GLView, VertexBuffers) {
    Start();
    std::vector<float> positions(4 * 10000);
    std::vector<std::uint8_t> colours(3 * 10000);
    for (int i = 0; i < 10000; ++i) {
        positions[4 * i] = static_cast<float>(i);
        colours[3 * i] = static_cast<std::uint8_t>(i);
    }
    std::unique_ptr<CVertexBuffer> buffer(CVertexBuffer::Create(10000, 16, 3, 0));
    buffer->SetPositions(10000, positions.data());
    buffer->SetColours(10000, colours.data());
    for (const auto& [asked, drawn] : {std::pair{1.0f, 10000.0f}, {0.05f, 500.0f}, {0.0f, 0.0f}}) {
        float fraction = asked;
        buffer->Draw(fraction, 2);
        EXPECT_EQ(fraction, drawn);
    }
    // An update of another count changes nothing.
    std::vector<float> other(4 * 10000, 7.0f);
    EXPECT_EQ(buffer->Update(9999, other.data(), nullptr, nullptr), 9999);
    std::unique_ptr<std::uint8_t[]> back(buffer->ReadPositions());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back.get(), positions.data(), positions.size() * 4), 0);
    buffer->Update(10000, other.data(), nullptr, nullptr);
    back.reset(buffer->ReadPositions());
    EXPECT_EQ(reinterpret_cast<const float*>(back.get())[39999], 7.0f);
    std::unique_ptr<std::uint8_t[]> backColours(buffer->ReadColours());
    EXPECT_EQ(std::memcmp(backColours.get(), colours.data(), colours.size()), 0);
    buffer->Release();
    EXPECT_EQ(buffer->buffer, 0u);
    EXPECT_EQ(buffer->mode, static_cast<std::uint32_t>(GL_POINTS));

    std::unique_ptr<CVertexBuffer> plain(CVertexBuffer::Create(4, 12, 0, 0));
    EXPECT_EQ(plain->ReadColours(), nullptr);
    const std::uint32_t indices[] = {0, 1, 2, 3};
    EXPECT_TRUE(plain->SetIndices(4, GL_QUADS, indices));
    float fraction = 0.5f;
    plain->Draw(fraction, 2);
    EXPECT_EQ(fraction, 2);
    plain->Release();
}
