/*
 * Draws through CGLContext and the buffers, point trees and grids that use it in a small window on
 * an X server with software GL, and compares the outcome with a second source: the screen,
 * glxinfo, gdallocationinfo, the window system's glyphs or values worked out from the samples.
 * GLView makes the windows and the working folder, and Start must run before a test draws, since
 * it makes the context current and loads the shaders. Vertex data goes into GPU buffers directly,
 * through tree leaves or through a grid, and is read back as positions, colours or pixels. The
 * tests share the process's current folder and GL context, which TearDown gives back.
 */
#include <GL/glew.h>

#include <Terrain/CDtmGrid.h>
#include <Terrain/CRasterImage.h>
#include <Terrain/CRoadGrid.h>
#include <View/GLShader.h>
#include <View/PointQuadtree.h>
#include <View/VertexBuffer.h>

#include <Outside/Gdi/TextMetrics.h>
#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

#include <GL/glu.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Width and height of the window in pixels. The tests rely on the square shape for an aspect of 1
// and for a square footprint on the ground.
constexpr int Size = 64;

// The point shaders as the launcher writes them: class in w, "layer" the class mask.
constexpr const char* VertexShader = "\n#version 110\n"
                                     "varying float clas;\n"
                                     "void main()\n{\n"
                                     "\tclas = gl_Vertex.w;\n"
                                     "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
                                     "\tgl_FrontColor = gl_Color;\n}\n";
// A point is kept when the bit of its class is set in layer: class 2 gives 1 << 2 = 4, so layer 4
// shows it and layer 32 drops it. Adding 0.5 before the cut to int keeps a class that arrives as
// 1.9999 from turning into 1. The extension is needed because GLSL 1.10 has no integer shifts.
constexpr const char* FragmentShader = "\n#version 110\n"
                                       "#extension GL_EXT_gpu_shader4 : enable\n"
                                       "uniform int layer;\n"
                                       "varying float clas;\n"
                                       "void main()\n{\n"
                                       "\tint bit = 1 << int(clas + 0.5);\n"
                                       "\tif ((layer & bit) != 0)\n"
                                       "\t\tgl_FragColor = vec4(gl_Color.rgb, 1.0);\n"
                                       "\telse\n\t\tdiscard;\n}\n";

// A missing file reads as an empty string, so a log that was not written shows up as a failed
// comparison.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    // Sets the mode outright and does not leave it to the umask: ReadShaderFile refuses a file
    // that its group may write.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

const char16_t* ViewClass() {
    // A function-local static runs its initialiser once per process. Several tests need the class,
    // and registering the same name a second time would fail.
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

// Provides a top-level window with a child that carries the GL context, both in a fresh folder.
// The context itself is made by Start, so a test can also watch the initialisation fail.
class GLView : public ZrTesting::XServerTest<> {
protected:
    // Software rendering keeps the pixels independent of the machine's graphics card.
    static void SetUpTestSuite() { StartXServer({.softwareGl = true}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // The shader files and the log are found by bare names in the current folder, so the test
        // moves into its own folder and remembers where it came from.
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
        // The context goes first, while its window still exists. The hidden names are cleared
        // because they would hold for the next test too, and the old folder becomes current again
        // before the temporary one is removed.
        m_context.Release();
        ZRWgl_HideNames(nullptr);
        DestroyWindow(m_top);
        std::filesystem::current_path(m_previous);
        XServerTest::TearDown();
    }

    // The context on the child with the point shaders loaded, sized to the window.
    void Start() {
        // Both files must be in the current folder before LoadShaders reads them.
        WriteText("Shader.vert", VertexShader);
        WriteText("Shader.frag", FragmentShader);
        ASSERT_TRUE(m_context.Initialize(m_child));
        // Without the wait for the display's refresh a swap returns at once.
        m_context.SetSwapInterval(false);
        ASSERT_TRUE(m_context.LoadShaders());
        m_context.Resize(Size, Size);
    }

    std::string Log() const { return ReadText("LOGFile.log"); }

    ZrTesting::TempFolder m_folder;
    std::filesystem::path m_previous;
    HWND m_top = nullptr;
    HWND m_child = nullptr;
    CGLContext m_context;
};

// Returns the rest of the line after key, or an empty string when key is absent. On a last line
// without a line end, find gives npos; the length is then larger than what is left, and substr
// stops at the end of the text.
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
    // A separate program asks the same X server for the driver's strings, so the log is compared
    // with an independent answer.
    const ZrTesting::CommandResult glxinfo = ZrTesting::RunCommand({"glxinfo", "-B"});
    ASSERT_EQ(glxinfo.status, 0) << glxinfo.output;
    const std::string vendor = Field(glxinfo.output, "OpenGL vendor string: ");
    const std::string renderer = Field(glxinfo.output, "OpenGL renderer string: ");
    const std::string version = Field(glxinfo.output, "OpenGL version string: ");
    ASSERT_FALSE(renderer.empty()) << glxinfo.output;
    // The log is compared as a whole: an extra entry, a changed order or a different separator
    // fails the test.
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
    // One channel stands for the clear colour; 0.6 of 255 is 153, the 0x99 in the background
    // 0x8099FF that other tests look for.
    EXPECT_FLOAT_EQ(clear[1], 0.6f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint depthFunction = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    EXPECT_EQ(depthFunction, GL_LEQUAL);

    m_context.Release();
    EXPECT_EQ(Log(), expected + "Vertex shader deleted\n \nFragment shader deleted\n \n");
    // Release sets the pointers and handles back to null, which is what lets the second Release
    // below find nothing to do and add nothing to the log.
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
    // Drops what Start has logged, so that the file holds the error texts alone.
    std::filesystem::remove("LOGFile.log");
    m_context.UseShader();
    glEnable(0xFFFF); // pending when the uniform is looked up
    m_context.program->SetUniform("layer", 1);
    glMatrixMode(0xFFFF);
    // Reports the second error with the same file and line by hand. The check returns true and
    // takes the error away, so the next call returns false and writes nothing. The entries have no
    // line end, which is why they run together.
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
        // A preset value that is neither 0 nor 1 tells a query that gave no answer from a real
        // interval.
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
    // With the name hidden, the driver can still do it but no longer offers it. Asking for an
    // interval of 1 must then leave the 0 set before, and log nothing.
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
        // Each round has a child window of its own, because the pixel format of a window can be
        // set just once.
        HWND child = CreateWindowExW(0, ViewClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, Size, Size, m_top, nullptr,
                                     nullptr, nullptr);
        // Hidden before Initialize, because that is when the entry points are looked up.
        ZRWgl_HideNames(hidden);
        CGLContext context;
        EXPECT_FALSE(context.Initialize(child));
        // Release has to cope with a context that stopped halfway, and it runs while the window
        // still exists.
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
    // With the 45 degree field of view, half the window spans 2.5 * tan(22.5°) = 1.04 units at the
    // points' distance. The points at x = -0.5 and 0.5 thus fall near columns 16 and 47 of 64,
    // beside the places checked below.
    m_context.camera.eye = {0, 0, 2.5f};
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window native = ZRUser_GetNativeWindow(m_top);

    struct Row {
        int layer;
        std::uint32_t left, right;
    };
    // The clear colour (0.5, 0.6, 1.0) as a pixel: 127.5 rounds to 0x80, 153 is 0x99 and 255 is
    // 0xFF.
    const std::uint32_t background = 0x8099FF;
    for (const Row& row : {Row{1 << 2, 0xFF0000, background}, Row{0, background, background},
                           Row{(1 << 2) | (1 << 5), 0xFF0000, 0x00FF00}}) {
        SCOPED_TRACE(row.layer);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_context.BeginFrame();
        m_context.UseShader();
        m_context.program->SetUniform("layer", row.layer);
        // Goes in as the share of points to draw and comes back as the number drawn: 1 of two
        // points gives 2. It has to be set again for each round.
        float fraction = 1;
        buffer->Draw(fraction, 9);
        EXPECT_EQ(fraction, 2);
        m_context.UnuseShader();
        glFinish();
        // Read before the swap, because the content of the back buffer is undefined after it.
        std::unique_ptr<std::uint8_t[]> pixels(m_context.ReadPixels(nullptr));
        SwapBuffers(m_context.deviceContext);
        glFinish();
        // Waits until the X server has handled the requests, so that the screenshot does not show
        // the round before.
        XSync(display, False);
        // ReadPixels' bottom-up BGRA rows against the screen's picture.
        cairo_surface_t* shot = ZrTesting::Screenshot(display, native);
        ASSERT_NE(shot, nullptr);
        int differing = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                // Screen row 0 is the last row of the buffer: y = 0 reads row 63, y = 63 reads row
                // 0. Blue comes first in the four bytes, so p[2] is the red that goes to the top
                // of the number.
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
    // Frees the GL buffer while the context is still current. The unique_ptr afterwards deletes
    // just the object in memory.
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
    // The share is taken of 10000 points, so 0.05 draws 500, and 0 draws nothing and is no error.
    for (const auto& [asked, drawn] : {std::pair{1.0f, 10000.0f}, {0.05f, 500.0f}, {0.0f, 0.0f}}) {
        float fraction = asked;
        buffer->Draw(fraction, 2);
        EXPECT_EQ(fraction, drawn);
    }
    // An update of another count changes nothing.
    std::vector<float> other(4 * 10000, 7.0f);
    // The call gives back the count it was handed even though it refuses it, so the return value
    // does not tell whether anything changed. Reading the positions back does.
    EXPECT_EQ(buffer->Update(9999, other.data(), nullptr, nullptr), 9999);
    std::unique_ptr<std::uint8_t[]> back(buffer->ReadPositions());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back.get(), positions.data(), positions.size() * 4), 0);
    buffer->Update(10000, other.data(), nullptr, nullptr);
    back.reset(buffer->ReadPositions());
    // Element 39999 is the last of 4 * 10000 floats, so the update reached the end of the buffer.
    EXPECT_EQ(reinterpret_cast<const float*>(back.get())[39999], 7.0f);
    std::unique_ptr<std::uint8_t[]> backColours(buffer->ReadColours());
    EXPECT_EQ(std::memcmp(backColours.get(), colours.data(), colours.size()), 0);
    buffer->Release();
    EXPECT_EQ(buffer->buffer, 0u);
    EXPECT_EQ(buffer->mode, static_cast<std::uint32_t>(GL_POINTS));

    // Twelve bytes are three floats per vertex, without a class, and the 0 stands for no colours;
    // ReadColours then has nothing to return and gives null.
    std::unique_ptr<CVertexBuffer> plain(CVertexBuffer::Create(4, 12, 0, 0));
    EXPECT_EQ(plain->ReadColours(), nullptr);
    const std::uint32_t indices[] = {0, 1, 2, 3};
    EXPECT_TRUE(plain->SetIndices(4, GL_QUADS, indices));
    // Half of four is 2: the share applies to an indexed buffer as well.
    float fraction = 0.5f;
    plain->Draw(fraction, 2);
    EXPECT_EQ(fraction, 2);
    plain->Release();
}

namespace {

// Point k has its four floats (x, y, z, class) from samples[4 * k] and its three bytes from
// colours[3 * k]. The tree refers to points by k, so both arrays must keep the same order and
// length.
struct Cloud {
    std::vector<float> samples;
    std::vector<std::uint8_t> colours;
};

// Points spread over [0, side) twice, with heights and classes; colours from the index.
Cloud RandomCloud(int n, float side, unsigned seed) {
    Cloud cloud;
    // A fixed seed makes the cloud the same in each run with the same C library, which the picks
    // and counts below depend on.
    std::srand(seed);
    for (int i = 0; i < n; ++i) {
        const auto r = [] { return static_cast<float>(std::rand()) / (static_cast<float>(RAND_MAX) + 1); };
        // Values inside braces are evaluated from left to right, so x, y and z take their random
        // numbers in a fixed order. The classes run from 0 to 6, which leaves 9 free as a class
        // that no sample has.
        cloud.samples.insert(cloud.samples.end(), {side * r(), side * r(), 20 * r(), static_cast<float>(i % 7)});
        // The colour tells the points apart: index 1234 gives 210 (1234 - 4 * 256), 4 and 1. Bytes
        // that end up at the wrong vertex are therefore noticed.
        cloud.colours.insert(cloud.colours.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                                   static_cast<std::uint8_t>(i % 3)});
    }
    return cloud;
}

// The order matters: the points are first sorted into leaves by index, then BuildBuffers shuffles
// the indices with seed 7 and makes a buffer per filled leaf, and after that positions and colours
// can be written in the shuffled order. The tree takes the points by index from the cloud's
// arrays.
std::unique_ptr<CPointQuadtree> BuildTree(const Cloud& cloud, const CBoundingBox& box) {
    auto tree = std::make_unique<CPointQuadtree>(box);
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(cloud.samples.size() / 4); ++k)
        tree->Insert(cloud.samples.data(), k);
    tree->BuildBuffers(7);
    tree->SetPositions(cloud.samples.data());
    tree->SetColours(cloud.colours.data());
    return tree;
}

} // namespace

TEST_F(GLView, QuadtreeBuffersFollowTheShuffledIndices) {
    Start();
    const Cloud cloud = RandomCloud(25000, 100, 3);
    std::unique_ptr<CPointQuadtree> tree = BuildTree(cloud, CBoundingBox(0, 0, 0, 100, 100, 20));
    // Counts how often an index turns up in the leaves. At the end each of the 25000 must stand at
    // exactly 1: none lost, none in two leaves.
    std::vector<int> seen(25000, 0);
    int leaves = 0;
    tree->ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0) {
            EXPECT_EQ(leaf.buffer, nullptr);
            return;
        }
        ++leaves;
        ASSERT_NE(leaf.buffer, nullptr);
        EXPECT_EQ(leaf.buffer->vertexCount, static_cast<std::int32_t>(leaf.pointCount));
        std::unique_ptr<std::uint8_t[]> positions(leaf.buffer->ReadPositions());
        std::unique_ptr<std::uint8_t[]> colours(leaf.buffer->ReadColours());
        const auto* p = reinterpret_cast<const float*>(positions.get());
        bool sorted = true;
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i) {
            const std::int32_t k = leaf.indices[i];
            ++seen[k];
            // Sixteen bytes are the four floats of a sample, so the class is compared along with
            // the position.
            EXPECT_EQ(std::memcmp(p + 4 * i, &cloud.samples[4 * k], 16), 0);
            EXPECT_EQ(std::memcmp(colours.get() + 3 * i, &cloud.colours[3 * k], 3), 0);
            // Stays true while the indices rise. A leaf with a single point would count as sorted,
            // so the check below needs leaves with many points, which this cloud gives.
            sorted = sorted && (i == 0 || leaf.indices[i - 1] < k);
        }
        EXPECT_FALSE(sorted) << "the leaf was not shuffled";
        // The z range covers the leaf's points; the centre is the box's midpoint.
        EXPECT_FLOAT_EQ(leaf.box.centerZ, (leaf.box.minZ + leaf.box.maxZ) / 2);
    });
    EXPECT_GE(leaves, 4);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 25000);

    // The same seed gives the same order.
    std::unique_ptr<CPointQuadtree> again = BuildTree(cloud, CBoundingBox(0, 0, 0, 100, 100, 20));
    // Looks at one leaf below the root of both trees; with equal points and an equal seed its
    // indices must agree one by one.
    EXPECT_EQ(again->cells[0].children[0]->indices, tree->cells[0].children[0]->indices);
}

TEST_F(GLView, QuadtreePicksSelectsAndReclassifies) {
    Start();
    const Cloud cloud = RandomCloud(25000, 100, 4);
    std::unique_ptr<CPointQuadtree> tree = BuildTree(cloud, CBoundingBox(0, 0, 0, 100, 100, 20));

    // A ray from above straight through sample 1234 finds it in the leaves along the ray.
    const float* target = &cloud.samples[4 * 1234];
    const CRay ray({target[0], target[1], 500}, {0, 0, -1}, 100000);
    CQuadtreeNode* leaf = nullptr;
    // The leaf comes back through the second argument. The last one is the distance from which the
    // search starts: 0 takes the first leaf on the ray, and 1e9 further down lies behind the whole
    // tree and leaves the pointer null.
    tree->NextLeafAlongRay(ray, leaf, 0);
    ASSERT_NE(leaf, nullptr);
    float score = 0, point[3] = {};
    // The result is the index in the cloud, not the place within the shuffled leaf. The point's
    // coordinates come back through the last argument.
    EXPECT_EQ(leaf->PickPoint(ray, score, point), 1234);
    EXPECT_NEAR(score, 0.7148f, 1e-3f);
    EXPECT_EQ(point[0], target[0]);
    EXPECT_EQ(point[2], target[2]);
    CQuadtreeNode* next = nullptr;
    tree->NextLeafAlongRay(ray, next, 1e9f);
    EXPECT_EQ(next, nullptr);

    // The slab between two planes against every sample.
    const Plane A{0.6f, 0.8f, 0, -60}, B{0, 0, 1, -10};
    std::int32_t* selected = nullptr;
    // Selects the points within 2 of A and within 5 of B. The array is allocated by the call and
    // belongs to the caller, hence the delete[] after copying.
    const std::uint32_t count = tree->SelectSlab(A, 2, B, 5, selected);
    std::vector<std::int32_t> expected;
    for (std::int32_t k = 0; k < 25000; ++k) {
        const float* p = &cloud.samples[4 * k];
        if (std::fabs(A[0] * p[0] + A[1] * p[1] + A[3]) <= 2 && std::fabs(p[2] - 10) <= 5)
            expected.push_back(k);
    }
    ASSERT_GT(count, 0u);
    std::vector<std::int32_t> got(selected, selected + count);
    delete[] selected;
    // The tree returns the points by leaf and in shuffled order, while the expected list rises by
    // index.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    // A plane beside the tree selects nothing, even points within the half-width of it.
    std::int32_t* none = nullptr;
    // The plane lies at x = -0.3. A point at x = 0.1 is 0.4 away and so within the half-width, yet
    // the plane does not cross the tree's box and nothing is selected or allocated.
    EXPECT_EQ(tree->SelectSlab({1, 0, 0, 0.3f}, 0.5f, B, 100, none), 0u);
    EXPECT_EQ(none, nullptr);

    // The coordinates lead to the leaf and the index names the point in it. The new class must
    // reach the GPU buffer, which is read back next, without touching the other points of the
    // leaf.
    tree->SetPointClass(target[0], target[1], target[2], 1234, 9);
    std::unique_ptr<std::uint8_t[]> positions(leaf->buffer->ReadPositions());
    const auto* p = reinterpret_cast<const float*>(positions.get());
    int changed = 0;
    for (std::uint32_t i = 0; i < leaf->pointCount; ++i) {
        const std::int32_t k = leaf->indices[i];
        const float expectedClass = k == 1234 ? 9.0f : cloud.samples[4 * k + 3];
        EXPECT_EQ(p[4 * i + 3], expectedClass);
        changed += k == 1234;
    }
    // Shows that the leaf found by the ray really holds sample 1234; without it the loop above
    // would pass on a leaf that was left unchanged.
    EXPECT_EQ(changed, 1);
}

TEST_F(GLView, QuadtreeDrawsItsLevelOfDetail) {
    Start();
    // One leaf of 10000 points around the origin.
    Cloud cloud = RandomCloud(10000, 10, 5);
    for (std::size_t i = 0; i < cloud.samples.size(); i += 4) {
        cloud.samples[i] -= 5;
        cloud.samples[i + 1] -= 5;
        cloud.samples[i + 2] = 0;
    }
    std::unique_ptr<CPointQuadtree> tree = BuildTree(cloud, CBoundingBox(-5, -5, 0, 5, 5, 0));
    ASSERT_TRUE(tree->cells[0].IsLeaf());
    // The factor is a global used by later drawing too, so it is put back after the checks.
    const float saved = g_lodFactor;
    g_lodFactor = -0.0001f;
    // At 9000 the share is 1 - 0.0001 * 9000 = 0.1, that is 1000 of the 10000 points. At 10000 it
    // would be 0, but a twentieth is still drawn, 500. At 1000 the whole leaf is drawn.
    for (const auto& [height, drawn] : {std::pair{9000.0f, 1000u}, {10000.0f, 500u}, {1000.0f, 10000u}}) {
        const float eye[3] = {0, 0, height};
        std::uint32_t count = 0;
        tree->Draw(count, false, eye);
        EXPECT_EQ(count, drawn) << height;
    }
    std::uint32_t all = 0;
    // With the flag set, the level of detail is left out and no eye position is needed.
    tree->Draw(all, true, nullptr);
    EXPECT_EQ(all, 10000u);
    g_lodFactor = saved;

    // Seen from the fitted top view the tree is inside; from behind it is culled.
    const float mn[3] = {-5, -5, 0}, mx[3] = {5, 5, 0}, c[3] = {0, 0, 0};
    m_context.camera.FitBox(mn, mx, c, 0);
    // BeginFrame puts the camera into the matrices, so it has to run between a change of the
    // camera and UpdateFrustum, here and again after the direction is turned.
    m_context.BeginFrame();
    const CFrustum& frustum = m_context.UpdateFrustum(true);
    std::uint32_t points = 0, leaves = 0;
    double distances = 0;
    tree->UpdateVisibility(&frustum.planes, m_context.camera.eye.data(), points, leaves, distances);
    EXPECT_EQ(points, 10000u);
    EXPECT_EQ(leaves, 1u);
    // The one leaf has its centre at the origin and the eye stands straight above it, so the
    // distance equals the eye's height.
    EXPECT_NEAR(distances, m_context.camera.eye[2], 1e-3);
    // Above it, looking up.
    m_context.camera.direction = {0, 0, 1};
    m_context.BeginFrame();
    points = leaves = 0;
    tree->UpdateVisibility(&m_context.UpdateFrustum(true).planes, m_context.camera.eye.data(), points, leaves,
                           distances);
    EXPECT_EQ(points, 0u);
}

TEST_F(GLView, ImageColoursAreThePixelsUnderThePoints) {
    Start();
    // A random RGB GeoTIFF of 37 x 23 pixels (rows padded in memory), half a metre each,
    // with its world file; the upper-left pixel centre is (1000.25, 2099.75).
    const ZrTesting::CommandResult made = ZrTesting::RunPython(
        "import sys\nimport numpy as np\nfrom osgeo import gdal\n"
        "w, h = 37, 23\n"
        "d = gdal.GetDriverByName('GTiff').Create('ortho.tif', w, h, 3, gdal.GDT_Byte)\n"
        "d.SetGeoTransform((1000.0, 0.5, 0, 2100.0, 0, -0.5))\n"
        "rng = np.random.default_rng(11)\n"
        "for b in range(3): d.GetRasterBand(b + 1).WriteArray(rng.integers(0, 256, (h, w), dtype=np.uint8))\n"
        "d = None\n"
        "open('ortho.tfw', 'w').write('0.5\\n0\\n0\\n-0.5\\n1000.25\\n2099.75\\n')\n");
    ASSERT_EQ(made.status, 0) << made.output;
    CRasterImage image("ortho.tif");
    ASSERT_TRUE(image.Load());
    CBoundingBox georeference;
    ASSERT_TRUE(image.GetGeoreference(georeference));

    // Points in GPU coordinates (less the view target (1000, 2000)): one near every pixel
    // centre, one half a pixel left of the first column, and some outside the image.
    const float targetX = 1000, targetY = 2000;
    Cloud cloud;
    std::srand(12);
    std::vector<std::pair<double, double>> world;
    for (int row = 0; row < 23; ++row)
        for (int column = 0; column < 37; ++column) {
            // The shift is at most 0.35 / 2 = 0.175 in either direction. That is less than the
            // 0.25 from a pixel's centre to its edge, so a point stays in its own pixel.
            const auto jitter = [] { return 0.35 * (static_cast<double>(std::rand()) / RAND_MAX - 0.5); };
            const double x = 1000.25 + 0.5 * column + jitter(), y = 2099.75 - 0.5 * row + jitter();
            world.emplace_back(x, y);
            cloud.samples.insert(cloud.samples.end(),
                                 {static_cast<float>(x - targetX), static_cast<float>(y - targetY), 0, 2});
        }
    // For y = 2090.1 the row is (2100 - 2090.1) / 0.5 = 19.8, cut to 19. The expected colour is
    // therefore that of entry 37 * 19, the first pixel of row 19.
    world.emplace_back(1000.01, 2090.1);
    cloud.samples.insert(cloud.samples.end(), {0.01f, 90.1f, 0, 2});
    const std::size_t inside = world.size();
    // In these coordinates the image covers x from 0 to 18.5 and y from 88.5 to 100, so the four
    // points lie to the left, to the right, above and below it.
    for (const auto& [x, y] : {std::pair{-5.0f, 90.0f}, {30.0f, 90.0f}, {5.0f, 120.0f}, {5.0f, 80.0f}})
        cloud.samples.insert(cloud.samples.end(), {x, y, 0, 2});
    const std::size_t n = cloud.samples.size() / 4;
    for (std::size_t i = 0; i < n; ++i)
        cloud.colours.insert(cloud.colours.end(), {1, 2, 3});
    std::unique_ptr<CPointQuadtree> tree = BuildTree(cloud, CBoundingBox(-10, 80, 0, 40, 130, 0));
    tree->MapImageColours(image.GetBits(), georeference.minX - targetX, georeference.minY - targetY, georeference.minZ,
                          georeference.maxX, georeference.maxY, georeference.maxZ);

    // gdallocationinfo's pixel under each inside point.
    std::ostringstream input;
    // The default of six digits would cut 1000.3712 to 1000.37 and could move a point to another
    // place than the tree was given.
    input.precision(12);
    for (std::size_t i = 0; i < inside; ++i)
        input << world[i].first << ' ' << world[i].second << '\n';
    ZrTesting::CommandOptions options;
    options.input = input.str();
    const ZrTesting::CommandResult located =
        ZrTesting::RunCommand({"gdallocationinfo", "-geoloc", "-valonly", "ortho.tif"}, options);
    ASSERT_EQ(located.status, 0) << located.output;
    std::istringstream values(located.output);
    std::vector<std::array<int, 3>> expected(inside);
    for (auto& rgb : expected)
        values >> rgb[0] >> rgb[1] >> rgb[2];
    // The stream fails if the tool printed fewer than three values for a point, so missing lines
    // do not pass as zeros.
    ASSERT_TRUE(values) << located.output;

    std::vector<std::array<int, 3>> colours(n);
    tree->ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.pointCount == 0)
            return;
        std::unique_ptr<std::uint8_t[]> back(leaf.buffer->ReadColours());
        // The buffers hold the colours in leaf order; leaf.indices brings them back to the order
        // of the samples, in which the expected values stand.
        for (std::uint32_t i = 0; i < leaf.pointCount; ++i)
            colours[leaf.indices[i]] = {back[3 * i], back[3 * i + 1], back[3 * i + 2]};
    });
    int wrong = 0;
    for (std::size_t i = 0; i < inside; ++i)
        wrong += colours[i] != expected[i];
    EXPECT_EQ(wrong, 0);
    // Half a pixel left of the first column still takes column 0.
    EXPECT_EQ(colours[inside - 1], expected[37 * 19]);
    // Points outside the image keep the colour they had before the mapping.
    for (std::size_t i = inside; i < n; ++i)
        EXPECT_EQ(colours[i], (std::array<int, 3>{1, 2, 3})) << i;
}

TEST(ShaderFiles, ReadOnlyPlainFilesOfTheUser) {
    ZrTesting::TempFolder folder;
    const std::string plain = folder / "a.vert";
    // A carriage return is dropped before a line feed and kept elsewhere, so the lone one before
    // "end" survives.
    WriteText(plain, "line one\r\nline two\r\n\rend");
    // The text is a new, zero-terminated array that the caller owns. Null stands for every refusal
    // below, be it an empty file, a missing one or a null name.
    std::unique_ptr<char[]> text(ReadShaderFile(plain.c_str()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), "line one\nline two\n\rend");

    WriteText(folder / "empty.vert", "");
    EXPECT_EQ(ReadShaderFile((folder / "empty.vert").c_str()), nullptr);
    EXPECT_EQ(ReadShaderFile((folder / "missing.vert").c_str()), nullptr);
    EXPECT_EQ(ReadShaderFile(nullptr), nullptr);
    // Not through a link, not a folder, not writable by others.
    std::filesystem::create_symlink(plain, folder / "link.vert");
    EXPECT_EQ(ReadShaderFile((folder / "link.vert").c_str()), nullptr);
    EXPECT_EQ(ReadShaderFile(folder.Path().c_str()), nullptr);
    // Comes last, because with this mode the plain file itself is refused from now on.
    std::filesystem::permissions(plain, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    EXPECT_EQ(ReadShaderFile(plain.c_str()), nullptr);
}

TEST_F(GLView, TerrainGridDrawsItsQuadsAndFollowsNewColours) {
    Start();
    // A flat 5 x 5 grid over (-2..2) x (-2..2), seen from above.
    CellGrid cells(5, std::vector<CellPoint>(5));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            cells[i][j] = CellPoint{static_cast<float>(i - 2), static_cast<float>(j - 2), 0};
    CDtmGrid grid(cells);
    const float mn[3] = {-2, -2, 0}, mx[3] = {2, 2, 0}, c[3] = {0, 0, 0};
    m_context.camera.FitBox(mn, mx, c, 0);
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_context.BeginFrame();
        grid.Draw();
        std::unique_ptr<std::uint8_t[]> pixels(m_context.ReadPixels(nullptr));
        // The pixel in the middle of the window, where the grid's centre lies when seen from the
        // fitted camera.
        const std::uint8_t* p = &pixels[((Size / 2) * Size + Size / 2) * 4];
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    };
    const std::uint32_t shaded = frame();
    ASSERT_NE(grid.m_gpuBuffer.buffer, nullptr);
    EXPECT_EQ(grid.m_gpuBuffer.buffer->vertexCount, 25);
    // Five points a side make 4 * 4 cells, and a quad needs four indices: 64 for the 25 shared
    // vertices.
    EXPECT_EQ(grid.m_gpuBuffer.buffer->indexCount, 4 * 4 * 4);
    EXPECT_EQ(grid.m_gpuBuffer.buffer->mode, static_cast<std::uint32_t>(GL_QUADS));
    const std::vector<float>& shading = grid.m_pBuffer->colours;
    // Vertex 12 is the middle one of 25, with three floats per vertex. The shading is grey, so
    // comparing the lowest byte, blue, is enough; the tolerance of 2 allows for rounding.
    const auto grey = static_cast<std::uint32_t>(std::lround(shading[3 * 12] * 255));
    EXPECT_NEAR(static_cast<double>(shaded & 0xFF), grey, 2);
    EXPECT_NE(shaded, 0x8099FFu) << "the grid covers the middle";

    // Colours written after a road operation reach the GPU on the next frame.
    grid.m_pBuffer->SetColours(25, std::vector<float>(75, 0.0f));
    for (int v = 0; v < 25; ++v)
        grid.m_pBuffer->colours[3 * v] = 1.0f;
    // The loop above writes into the colours directly; this call announces the change, so that the
    // next Draw uploads them. It is given a copy, as the source is the very vector held by the
    // object.
    grid.m_pBuffer->SetColours(25, std::vector<float>(grid.m_pBuffer->colours));
    EXPECT_EQ(frame(), 0xFF0000u);
    // New drawing data replaces the mirror.
    grid.BuildBuffers();
    // The old GPU buffer is gone right after the rebuild and the next Draw makes a new one, which
    // shows the original shading again.
    EXPECT_EQ(grid.m_gpuBuffer.buffer, nullptr);
    EXPECT_EQ(frame(), shaded);
}

namespace {

// A LAS 1.2 file of point format 0 (scale 0.01, no offset) with the given points; the
// header's box is given, as the road grid's tests give it.
void WriteLas(const std::string& path, const std::vector<std::array<double, 3>>& points,
              const std::array<double, 6>& box /* max x, min x, max y, min y, max z, min z */) {
    std::vector<std::uint8_t> bytes(227, 0);
    // Copies the value in the machine's byte order. LAS is little-endian, so this needs a
    // little-endian machine.
    const auto put = [&](std::size_t at, const auto& value) { std::memcpy(&bytes[at], &value, sizeof value); };
    std::memcpy(bytes.data(), "LASF", 4);
    bytes[24] = 1;
    bytes[25] = 2;
    put(94, std::uint16_t{227});
    // The points start right after the 227 bytes of the header, as there are no variable length
    // records between them.
    put(96, std::uint32_t{227});
    put(105, std::uint16_t{20});
    put(107, static_cast<std::uint32_t>(points.size()));
    put(111, static_cast<std::uint32_t>(points.size()));
    for (std::size_t k = 0; k < 3; ++k)
        put(131 + 8 * k, 0.01);
    for (std::size_t k = 0; k < 6; ++k)
        put(179 + 8 * k, box[k]);
    for (const auto& point : points) {
        std::uint8_t record[20] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            // Coordinates are stored as whole steps of 0.01, so 1.2 becomes 120. Rounding is
            // needed because the quotient can fall just below the whole number, and a plain cast
            // would then lose a step.
            const auto scaled = static_cast<std::int32_t>(std::lround(point[k] / 0.01));
            std::memcpy(record + 4 * k, &scaled, 4);
        }
        record[14] = 0x09; // return 1 of 1
        bytes.insert(bytes.end(), record, record + sizeof record);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The window pixel (from the top) of a world point under the current matrices.
std::array<int, 2> PixelOfPoint(double x, double y, double z) {
    double model[16], projection[16], wx = 0, wy = 0, wz = 0;
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz);
    return {static_cast<int>(wx), Size - 1 - static_cast<int>(wy)};
}

// Takes a column and a row from the top, as PixelOfPoint gives them, and turns the row back for
// the bottom-up buffer. The result is 0xRRGGBB.
std::uint32_t PixelAtTop(const std::uint8_t* pixels, std::array<int, 2> at) {
    const std::uint8_t* p = &pixels[((Size - 1 - at[1]) * Size + at[0]) * 4];
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

} // namespace

// The road grid's white quads, seen from above: drawn through its GPU mirror (GL_QUADS),
// colours written after a road operation shown on the next frame.
TEST_F(GLView, RoadGridDrawsItsQuadsAndFollowsNewColours) {
    Start();
    const std::string path = (m_folder.Path() / "roads.las").string();
    // The header's box ends at 2 although the last point is at (3, 3). With cells of size 1 this
    // gives the 3 columns checked below, and that point falls outside the grid.
    WriteLas(path, {{0, 0, 1}, {0.2, 0.1, 5}, {0.3, 0.3, 7}, {1.2, 1.7, 3}, {1.9, 1.8, 3}, {2, 2, 0}, {3, 3, 9}},
             {2, 0, 2, 0, 9, 0});
    CRoadGrid grid(path);
    grid.Create(1.0f);
    ASSERT_EQ(grid.m_columns, 3);
    grid.BuildOverlay();
    const float mn[3] = {0, 0, 0}, mx[3] = {3, 3, 7}, c[3] = {1.5f, 1.5f, 3.5f};
    m_context.camera.FitBox(mn, mx, c, 0);
    std::array<int, 2> filled{}, empty{}, last{};
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_context.BeginFrame();
        grid.Draw();
        // The places are computed inside the frame, after BeginFrame has loaded its matrices. The
        // height counts, because perspective shifts a point at height 7, the top of the first
        // cell, against one at 0.
        filled = PixelOfPoint(0.5, 0.5, 7);
        empty = PixelOfPoint(0.5, 2.5, 0);
        last = PixelOfPoint(2.5, 2.5, 0);
        return std::unique_ptr<std::uint8_t[]>(m_context.ReadPixels(nullptr));
    };
    auto pixels = frame();
    ASSERT_NE(grid.m_gpuBuffer.buffer, nullptr);
    // Three cells hold points, those that start at (0, 0), (1, 1) and (2, 2). Cells do not share
    // vertices, so there are 3 * 4 vertices and as many indices.
    EXPECT_EQ(grid.m_gpuBuffer.buffer->vertexCount, 12);
    EXPECT_EQ(grid.m_gpuBuffer.buffer->indexCount, 12);
    EXPECT_EQ(grid.m_gpuBuffer.buffer->mode, static_cast<std::uint32_t>(GL_QUADS));
    EXPECT_EQ(PixelAtTop(pixels.get(), filled), 0xFFFFFFu);
    EXPECT_EQ(PixelAtTop(pixels.get(), last), 0xFFFFFFu);
    EXPECT_EQ(PixelAtTop(pixels.get(), empty), 0x8099FFu);

    // A road operation paints the first cell red: the next frame shows it.
    std::vector<float> colours = grid.m_pBuffer->colours;
    // The first four vertices are the corners of the first cell. White without its green and blue
    // is red.
    for (int v = 0; v < 4; ++v) {
        colours[3 * v + 1] = 0;
        colours[3 * v + 2] = 0;
    }
    grid.m_pBuffer->SetColours(12, colours);
    pixels = frame();
    EXPECT_EQ(PixelAtTop(pixels.get(), filled), 0xFF0000u);
    EXPECT_EQ(PixelAtTop(pixels.get(), last), 0xFFFFFFu);
}

// A window with no height (minimised) keeps a finite projection.
TEST_F(GLView, ResizeToNoHeightKeepsAFiniteProjection) {
    Start();
    // Dividing the width by a height of 0 would give an infinite aspect, and the projection made
    // from it would stay unusable for drawing.
    m_context.Resize(Size, 0);
    EXPECT_EQ(m_context.height, 0u);
    EXPECT_TRUE(std::isfinite(m_context.aspect));
    m_context.BeginFrame();
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_TRUE(std::all_of(projection, projection + 16, [](float v) { return std::isfinite(v); }));
    m_context.Resize(Size, Size);
    EXPECT_EQ(m_context.aspect, 1.0f);
}

// The font's display lists: each glyph one bitmap on the baseline, equal pixel for pixel to
// the window system's drawing of the glyph (white on black, halves rounded to white), the
// raster position moved on by the glyph's advance.
TEST_F(GLView, FontBitmapsAreTheWindowSystemsGlyphs) {
    Start();
    HDC dc = m_context.deviceContext;
    HFONT font = CreateFontW(18, 0, 0, 0, 700, FALSE, FALSE, FALSE, 0, 4, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                             u"Courier New");
    HGDIOBJ previous = SelectObject(dc, font);
    // One list for each of the 96 characters from 32 to 127.
    const GLuint base = glGenLists(96);
    ASSERT_TRUE(wglUseFontBitmapsW(dc, 32, 96, base));
    // The reference: the glyphs one after another at their advances, on a baseline at row 40.
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    const std::u16string text = u"Ag@j";
    const int x0 = 2, baseline = 40;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP canvas = CreateCompatibleBitmap(memory, Size, Size);
    HGDIOBJ kept = SelectObject(memory, canvas);
    SelectObject(memory, font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, 0x00FFFFFF);
    int x = x0;
    for (char16_t glyph : text) {
        // TextOutW takes the top of the character cell, so the ascent is subtracted to put the
        // baseline on row 40.
        TextOutW(memory, x, baseline - metrics.tmAscent, &glyph, 1);
        SIZE size{};
        GetTextExtentPoint32W(memory, &glyph, 1, &size);
        x += size.cx;
    }
    const int end = x;
    SelectObject(dc, previous);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel and y grows upwards, so the baseline on row 40 from the top becomes y
    // = 64 - 40 = 24.
    glOrtho(0, Size, 0, Size, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glRasterPos2i(x0, Size - baseline);
    // The list for character 32 is base itself. Subtracting 32 lets the bytes of the text serve as
    // list numbers: 'A' is 65 and calls base + 33.
    glListBase(base - 32);
    const std::string bytes = "Ag@j";
    glCallLists(static_cast<GLsizei>(bytes.size()), GL_UNSIGNED_BYTE, bytes.data());
    GLint position[4];
    glGetIntegerv(GL_CURRENT_RASTER_POSITION, position);
    // The raster position has moved by the advances of the four glyphs together, to where the
    // reference text ends.
    EXPECT_EQ(position[0], end);
    glFinish();
    std::unique_ptr<std::uint8_t[]> pixels(m_context.ReadPixels(nullptr));
    int differing = 0, lit = 0;
    for (int row = 0; row < Size; ++row)
        for (int column = 0; column < Size; ++column) {
            const bool expected = (GetPixel(memory, column, row) & 0xFF) >= 0x80;
            const bool drawn = PixelAtTop(pixels.get(), {column, row}) == 0xFFFFFFu;
            differing += expected != drawn;
            lit += drawn;
        }
    EXPECT_EQ(differing, 0);
    // Two empty pictures would agree as well; this makes sure that glyphs were drawn.
    EXPECT_GT(lit, 40);
    // The bitmap is taken out of the memory DC before it is deleted. The font is still selected
    // there, so it is deleted after the DC.
    SelectObject(memory, kept);
    DeleteObject(canvas);
    DeleteDC(memory);
    DeleteObject(font);
    glDeleteLists(base, 96);
    // Without a current context nothing is made.
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_FALSE(wglUseFontBitmapsW(dc, 32, 96, base));
    EXPECT_FALSE(wglUseFontBitmapsA(dc, 250, 10, base));
    // The later clean-up of the context needs it to be current again.
    wglMakeCurrent(m_context.deviceContext, m_context.renderingContext);
}

// The overlay text draws the font's glyphs (their descenders reach below the raster
// position near the top edge); bytes outside 32-127 are skipped.
TEST_F(GLView, OverlayTextDrawsTheFontsGlyphs) {
    Start();
    const auto frame = [&](const char* text) {
        glClearColor(0.5f, 0.6f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_context.BeginFrame();
        m_context.DrawText(text);
        glFinish();
        return std::unique_ptr<std::uint8_t[]>(m_context.ReadPixels(nullptr));
    };
    const auto plain = frame("gjpqy gjpqy");
    // The text is drawn in black on the light background, so pixels of value 0 belong to glyphs.
    int black = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            black += PixelAtTop(plain.get(), {x, y}) == 0;
    EXPECT_GT(black, 5);
    const auto skipped = frame("gjpqy\x01 gjpqy\xff");
    // The pictures must agree in every byte, so a skipped byte may not move the text after it
    // either. The byte 0xff is negative where char is signed, so it also tests the lower end of
    // the range.
    EXPECT_EQ(std::memcmp(plain.get(), skipped.get(), static_cast<std::size_t>(Size) * Size * 4), 0);
}

TEST_F(GLView, PickRayAndLocatorFromTheTopView) {
    Start();
    const float mn[3] = {-10, -10, 0}, mx[3] = {10, 10, 0}, c[3] = {0, 0, 0};
    m_context.camera.FitBox(mn, mx, c, 0);
    m_context.BeginFrame();
    // With an even size no pixel lies exactly in the middle; this is one of those beside it, and
    // hence the tolerance for the direction.
    std::unique_ptr<CRay> ray(m_context.PickRay(Size / 2, Size / 2 - 1));
    EXPECT_EQ(ray->origin, m_context.camera.eye);
    EXPECT_NEAR(ray->direction[2], -1, 1e-4f);
    EXPECT_EQ(ray->length, 100000.0f);
    // The top-left pixel looks up and to the left.
    ray.reset(m_context.PickRay(0, 0));
    EXPECT_LT(ray->direction[0], 0);
    EXPECT_GT(ray->direction[1], 0);

    const float normal[3] = {0, 0, 1}, point[3] = {0, 0, 0};
    // The footprint is where the window's corners meet the plane through point with this normal,
    // here the ground at height 0.
    m_context.TakeLocatorSnapshot(normal, 0, point);
    ASSERT_NE(m_context.locator, nullptr);
    EXPECT_EQ(m_context.locator->insetWidth, 9);
    EXPECT_EQ(m_context.locator->insetHeight, 9);
    EXPECT_NE(m_context.locator->texture, 0u);
    // A square window straight above the centre: a square footprint around it, from the
    // top-left corner clockwise.
    const auto& corners = m_context.locator->corners;
    // Half the field of view is 22.5 degrees, turned into radians by 0.017453292. An eye at height
    // 10 would see 4.14 units to either side.
    const float half = m_context.camera.eye[2] * std::tan(22.5f * 0.017453292f);
    const float expected[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i][0], expected[i][0], 1e-2f) << i;
        EXPECT_NEAR(corners[i][1], expected[i][1], 1e-2f) << i;
        EXPECT_NEAR(corners[i][2], 0, 1e-3f) << i;
    }
    // GL can hold more than one error, and each call returns one. All of them are taken away, so
    // that the check below concerns DrawLocator alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    m_context.DrawLocator(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The overlay text with no text changes nothing.
    m_context.BeginFrame();
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    // A null text must return before it touches the matrix stack, which the comparison of the two
    // matrices shows.
    m_context.DrawText(nullptr);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    m_context.DrawText("Points: 10\x01\xff");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// A window procedure has no parameter for the test's own data, so the context, the paint count and
// the last painted area are passed through globals. While this pointer is null the view counts its
// paints but draws nothing.
CGLContext* g_painting = nullptr;
int g_paints = 0;
RECT g_updated{};

// A view that clears to green at each paint and notes what it was asked to paint.
LRESULT GreenView(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    // This pair marks the area as painted. Without it the window would stay invalid and WM_PAINT
    // would keep coming. The area remains in paint.rcPaint afterwards.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    ++g_paints;
    g_updated = paint.rcPaint;
    if (g_painting != nullptr && wglMakeCurrent(g_painting->deviceContext, g_painting->renderingContext)) {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(g_painting->deviceContext);
    }
    return 0;
}

} // namespace

// What another program's window uncovers of the view is painted again: the view gets a
// WM_PAINT for it, as the platform sends one, and its picture comes back.
TEST_F(GLView, WhatAnotherWindowUncoversIsPaintedAgain) {
    Start();
    g_painting = &m_context;
    SetWindowLongPtrW(m_child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GreenView));
    InvalidateRect(m_child, nullptr, FALSE);
    const RECT view = ZrTesting::PlacedOnScreen(m_display, ZRUser_GetNativeWindow(m_top));
    const int x = view.left + Size / 2, y = view.top + Size / 2;
    const auto screen = [&] { return ZrTesting::PixelAt(m_display, DefaultRootWindow(m_display), x, y); };
    // The view must be green on the screen before it is covered, otherwise the later return of
    // green would prove nothing.
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return screen() == 0x00FF00; }));

    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover, so it appears exactly where it is
    // put.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF0000;
    const ::Window cover =
        XCreateWindow(m_display, DefaultRootWindow(m_display), x - 10, y - 10, 20, 20, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, cover);
    XSync(m_display, False);
    // Red in the middle shows that the cover really lies above the view before it is taken away.
    ASSERT_TRUE(ZrTesting::PumpUntil([&] { return screen() == 0xFF0000; }));
    // Counted while the cover is up, so that just the paints after its removal are taken as an
    // answer to it.
    const int before = g_paints;
    XDestroyWindow(m_display, cover);
    XSync(m_display, False);
    EXPECT_TRUE(ZrTesting::PumpUntil([&] { return g_paints > before; })) << "no paint for what was uncovered";
    // The cover reached from 22 to 42 in both directions of the view, and the area to be painted
    // must contain all of it. It may be larger.
    EXPECT_LE(g_updated.left, Size / 2 - 10);
    EXPECT_LE(g_updated.top, Size / 2 - 10);
    EXPECT_GE(g_updated.right, Size / 2 + 10);
    EXPECT_GE(g_updated.bottom, Size / 2 + 10);
    EXPECT_TRUE(ZrTesting::PumpUntil([&] { return screen() == 0x00FF00; })) << "the view's picture is back";
    // Undone before TearDown releases the context and destroys the window, so that a late WM_PAINT
    // does not draw with a context that is gone.
    SetWindowLongPtrW(m_child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    g_painting = nullptr;
}
