// A 1920 x 1080 frame of the shape layer renderer on llvmpipe: 100,000 line segments (bands
// and direction arrows) and 10,000 corridor polygons (fill and outline), nothing pending,
// against plain OpenGL 4.5 drawing the same vertex and index arrays (taken from the layer
// objects) with one glDrawElements each. Both read the picture back once a frame.
// Aim: within 1.1x. The CPU column is the whole process's (the rasteriser's threads do most
// of the work), thread_ms the drawing thread's alone (vertex processing and binning). Also the
// loader thread's work for those segments and polygons (Rebuild of each object), aim well
// inside its 25 ms period.
#include <ZR/Renderers/Shape/LayerObjectLine.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Outside/User/User.h>

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

using namespace ZR::Renderers;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;
using Vertex = Shape::Vertex;

// The window, viewport, read-back surface and plain framebuffer all take their size from these
// two, so both sides rasterise and copy the same number of pixels.
constexpr int Width = 1920;
constexpr int Height = 1080;

// 1,000 lines of 101 points (100,000 segments) and 10,000 octagons, in pixels around the
// view's centre (the camera at z -512 shows one scene unit per pixel).
struct Scene {
    std::vector<std::vector<Point>> lines;
    std::vector<std::vector<Point>> polygons;

    Scene() {
        // A fixed seed gives the same scene in every run with the same standard library. The order
        // of the draws matters too: adding one anywhere changes everything after it.
        std::mt19937 random(137);
        std::uniform_real_distribution<double> x(-Width / 2.0, Width / 2.0), y(-Height / 2.0, Height / 2.0),
            step(-8.0, 8.0);
        for (int l = 0; l < 1000; ++l) {
            std::vector<Point> line;
            double px = x(random), py = y(random);
            // 101 points make 100 segments, each a random step of up to 8 pixels along either
            // axis. A line starts inside the view but may wander out of it.
            for (int i = 0; i <= 100; ++i) {
                line.push_back({px, py, 0.0});
                px += step(random);
                py += step(random);
            }
            lines.push_back(std::move(line));
        }
        for (int p = 0; p < 10000; ++p) {
            const double cx = x(random), cy = y(random);
            std::vector<Point> ring;
            // Nine points for eight corners. k % 8 turns the last angle back to 0, so the ring
            // closes on exactly its first point, (cx + 6, cy), with no rounding gap; k = 1 gives
            // about (cx + 4.24, cy + 4.24).
            for (int k = 0; k <= 8; ++k) {
                const double a = (k % 8) * 3.14159265358979 / 4.0;
                ring.push_back({cx + 6.0 * std::cos(a), cy + 6.0 * std::sin(a), 0.0});
            }
            polygons.push_back(std::move(ring));
        }
    }
};

// CPU time of the calling thread, in milliseconds.
double ThreadMilliseconds() {
    // Counts only while this thread is running, so time spent waiting for the rasteriser's threads
    // is left out. 2 s and 500,000,000 ns come out as 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double PerIteration(double milliseconds, const benchmark::State& state) {
    // The lower bound of 1 keeps the division defined when no iteration has run.
    return milliseconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

const Scene& TheScene() {
    // Built on first use and then shared. The library may call a benchmark several times to settle
    // its iteration count; each call opens a new Engine, but all of them get the same geometry.
    static const Scene scene;
    return scene;
}

// Lines with bands of 2 px and triangle arrows, polygons filled half-transparent with 1 px
// outlines; no vertex sprites.
void SetStyles(ShapeLayerImpl& lines, ShapeLayerImpl& polygons) {
    for (ShapeLayerImpl* layer : {&lines, &polygons}) {
        _STYLE& style = *layer->GetStyleRecord();
        // With these two off, neither layer has sprites, which the plain side has no batch for.
        style.Symbols[_STYLE::Point].Show = style.Symbols[_STYLE::Breakpoint].Show = false;
        auto& outline = style.Symbols[_STYLE::Outline];
        outline.Enable = outline.Show = true;
        outline.Color = {0.1f, 0.1f, 0.1f, 1.0f};
        outline.Size = layer == &lines ? 2.0f : 1.0f;
    }
    auto& arrows = lines.GetStyleRecord()->Symbols[_STYLE::LineDirection];
    arrows.Enable = arrows.Show = true;
    arrows.Identifier = 1;
    arrows.Size = 6.0f;
    arrows.Color = {1.0f, 1.0f, 0.0f, 1.0f};
    polygons.GetStyleRecord()->Symbols[_STYLE::LineDirection].Show = false;
    auto& fill = polygons.GetStyleRecord()->Symbols[_STYLE::Fill];
    fill.Enable = fill.Show = true;
    // The alpha of 0.8 leaves a fifth of what lies below visible. BM_PlainShapes reads this value
    // back from the style for its fill batch, so a change here reaches both sides.
    fill.Color = {1.0f, 0.6f, 0.0f, 0.8f};
}

// The engine on an offscreen window with both layers built and uploaded.
struct Engine {
    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> device;
    // Borrowed from device and not released here, so it is valid only as long as device is.
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    Core::Ptr<Shape::MonoLayerRenderer> renderer;
    Core::Ptr<ShapeLayerImpl> lines, polygons;
    // Both point at objects obtained from renderer and are not released here. They stay null until
    // Open reaches CreateLayerObject.
    Shape::LayerObjectLine* lineObject = nullptr;
    Shape::LayerObjectLine* polygonObject = nullptr;

    bool Open() {
        // Both variables must be set before the device is created, since they steer which window
        // backend and GL driver get loaded. They stay set for the process, so the EGL context that
        // BM_PlainShapes makes after Open falls under the same software setting.
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Bench.ShapeFrame";
        // The result is not checked because the class is never unregistered: from the second
        // Engine on, the name is already known and the window can be created from it all the same.
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"ZR.Bench.ShapeFrame", u"shapes", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr,
                              nullptr, nullptr);
        device = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        // A failure here leaves the later members null, which the destructor copes with.
        if (device->InitializeGraphicsDevice(top, top) != S_OK)
            return false;
        native = device->GetNativeDevice();
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(Width, Height);
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        // A zero origin and unit scale keep the layers' coordinates equal to scene units, so
        // Scene's pixel positions go through unchanged.
        geo->SetOrigin({0.0, 0.0, 0.0});
        geo->SetScale({1.0, 1.0, 1.0});
        // The argument is the layer's shape type: 2 for the lines, 3 for the polygons.
        lines = CreateShapeLayer(2);
        polygons = CreateShapeLayer(3);
        const Scene& scene = TheScene();
        for (const auto& line : scene.lines)
            lines->AddShapeObject(std::span(line));
        for (const auto& ring : scene.polygons)
            polygons->AddShapeObject(std::span(ring));
        SetStyles(*lines, *polygons);
        Core::Ptr<GraphicsEngine::IGraphicsDevice> shared(device.GetRaw());
        renderer = Core::MakeObject<Shape::MonoLayerRenderer>(shared, camera, geo.GetRaw());
        // The casts give null if the renderer picks another class for a layer. That is reported by
        // the return value below, so callers must not touch these pointers when Open returns
        // false.
        lineObject = dynamic_cast<Shape::LayerObjectLine*>(renderer->CreateLayerObject(lines.GetRaw()));
        polygonObject = dynamic_cast<Shape::LayerObjectLine*>(renderer->CreateLayerObject(polygons.GetRaw()));
        // First the vertex and index arrays are built, then they are committed to the device. With
        // both done here, the timed frames find nothing pending, and BM_PlainShapes finds the
        // arrays already filled.
        renderer->RebuildPendingObjects();
        renderer->CommitLayerObjects(false);
        return lineObject != nullptr && polygonObject != nullptr;
    }
    ~Engine() {
        // Released from the user down to what it uses, and the window last. Left to the automatic
        // member destruction, which runs after this body, the device would still be alive when its
        // window is destroyed.
        renderer = nullptr;
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }
};

void BM_EngineShapes(benchmark::State& state) {
    Engine engine;
    if (!engine.Open()) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* native = engine.native;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // Adds a reference to the back buffer, given back after the loop.
    native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // GetRenderTargetData needs a system memory surface of the render target's own size and
    // format. It is made once, so the loop times only the copy.
    native->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    const double threadStart = ThreadMilliseconds();
    for (auto _ : state) {
        engine.device->Lock();
        // Opaque black and colour only, the same clear as the plain side does.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        // Without a depth test the later draw covers the earlier one, so the layers' order decides
        // the picture. With culling off, triangles of either winding are drawn.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        engine.renderer->Draw();
        native->EndScene();
        // The copy and the lock after it need the finished picture, so the frame's time includes
        // the rasterising and not just the queueing of draw calls.
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // The picture stays where the device put it, as the plain side's does.
        benchmark::DoNotOptimize(locked.pBits);
        copy->UnlockRect();
        engine.device->Unlock();
    }
    state.counters["thread_ms"] = PerIteration(ThreadMilliseconds() - threadStart, state);
    // Totals since the objects were made, including the upload in Open. A figure that grew with
    // the number of iterations would show that frames were uploading.
    state.counters["uploads"] = engine.lineObject->GetUploadCount() + engine.polygonObject->GetUploadCount();
    // Both surfaces go before the Engine, which is destroyed at the end of the function together
    // with the device they belong to.
    copy->Release();
    back->Release();
}
BENCHMARK(BM_EngineShapes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The loader's pass for both objects: range(0) 0 for the lines, 1 for the polygons.
void BM_Rebuild(benchmark::State& state) {
    Engine engine;
    if (!engine.Open()) {
        state.SkipWithError("no device");
        return;
    }
    Shape::LayerObjectLine* object = state.range(0) == 0 ? engine.lineObject : engine.polygonObject;
    for (auto _ : state) {
        // Called directly on this thread and with no commit after it, so only the building of the
        // arrays is timed, not an upload.
        object->Rebuild();
        benchmark::DoNotOptimize(object->GetLineIndexCount());
    }
    // Band and main vertices added together; the arrows' vertices have a count of their own and
    // are not in it.
    state.counters["vertices"] = object->GetLineVertexCount() + object->GetMainVertexCount();
}
BENCHMARK(BM_Rebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- plain OpenGL 4.5 on a surfaceless EGL context ----------------------------------------

const char VertexShader[] = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
out vec4 vColour;
uniform vec2 offset;
uniform vec2 scale;
void main() { gl_Position = vec4((position.xy + offset) * scale, 0.0, 1.0); vColour = colour; }
)";
const char FragmentShader[] = R"(#version 450
in vec4 vColour;
uniform float alpha;
out vec4 colour;
void main() { colour = vec4(vColour.rgb, vColour.a * alpha); }
)";

GLuint Compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // Throwing ends the run at once, as drawing with a broken program would give meaningless
    // times.
    if (!ok)
        throw std::runtime_error("shader");
    return shader;
}

// One vertex array and index array in buffers of their own, drawn as one list.
struct Batch {
    // Plain handles without a destructor, so a Batch can be copied into the list without deleting
    // anything twice. The GL objects live until the context is destroyed, and a context must be
    // current when a Batch is built.
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;
    GLenum mode = GL_TRIANGLES;
    float alpha = 1.0f;

    Batch(const std::vector<Vertex>& v, std::uint32_t vertexCount, const std::vector<std::uint32_t>& i,
          std::uint32_t indexCount, GLenum primitive, float fillAlpha)
        : count(static_cast<GLsizei>(indexCount)), mode(primitive), alpha(fillAlpha) {
        glCreateBuffers(1, &vertices);
        // The size comes from the count passed in, not from v.size(). It is raised to at least one
        // vertex because OpenGL refuses storage of zero bytes. Flags of 0 make the buffer
        // immutable for the CPU, which suits data that is drawn and never changed.
        glNamedBufferStorage(
            vertices, static_cast<GLsizeiptr>(std::max<std::uint32_t>(vertexCount, 1) * sizeof(Vertex)), v.data(), 0);
        glCreateBuffers(1, &indices);
        glNamedBufferStorage(indices, static_cast<GLsizeiptr>(std::max<std::uint32_t>(indexCount, 1) * 4), i.data(), 0);
        glCreateVertexArrays(1, &vao);
        glVertexArrayVertexBuffer(vao, 0, vertices, 0, sizeof(Vertex));
        // The index buffer becomes part of the vertex array's state, so binding vao is all the
        // draw loop has to do.
        glVertexArrayElementBuffer(vao, indices);
        glEnableVertexArrayAttrib(vao, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        // The colour follows the 12 bytes of the three position floats. GL_BGRA swaps the stored
        // blue, green, red, alpha bytes into the shader's order, and OpenGL allows it only with
        // normalising on, which also maps 0 to 255 onto 0.0 to 1.0.
        glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
        glVertexArrayAttribBinding(vao, 0, 0);
        glVertexArrayAttribBinding(vao, 1, 0);
    }
};

void BM_PlainShapes(benchmark::State& state) {
    // The arrays come from the engine's own build, so both draw the same triangles.
    Engine engine;
    if (!engine.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // An extension function, so it is looked up at run time instead of linked.
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no EGL display");
        return;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is needed because there is no surface to match: all drawing goes into the
    // framebuffer object made below.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);

    GLuint colour = 0, framebuffer = 0;
    glCreateRenderbuffers(1, &colour);
    glNamedRenderbufferStorage(colour, GL_RGBA8, Width, Height);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Without a surface the context has no usable default framebuffer, so this one has to be bound
    // before anything is drawn or read.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, Width, Height);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, VertexShader));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, FragmentShader));
    glLinkProgram(program);
    glUseProgram(program);
    // Maps pixels around the centre to clip space: x = 960 becomes 960 * 2 / 1920 = 1, the right
    // edge. glUniform calls act on the program in use, hence glUseProgram first.
    glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / Width, 2.0f / Height);
    const GLint alpha = glGetUniformLocation(program, "alpha");
    std::vector<std::pair<Batch, Point>> batches;
    const auto* lines = engine.lineObject;
    const auto* polygons = engine.polygonObject;
    const float fillAlpha = engine.polygons->GetStyleRecord()->Symbols[_STYLE::Fill].Color.a;
    // Draw order as the engine's: the line layer (bands, arrows), then the polygon layer (fill,
    // outlines), as the renderer holds them.
    const Point polygonBuild = engine.polygonObject->GetBuildPosition();
    // The vertices are stored relative to the position the object was built at. The draw loop
    // hands it to the shader as the offset, which puts them back in scene coordinates.
    const Point lineBuild = engine.lineObject->GetBuildPosition();
    batches.emplace_back(Batch(lines->GetLineVertices(), lines->GetLineVertexCount(), lines->GetLineIndices(),
                               lines->GetLineIndexCount(), GL_TRIANGLES, 1.0f),
                         lineBuild);
    batches.emplace_back(Batch(lines->GetArrowVertices(), lines->GetArrowVertexCount(), lines->GetArrowIndices(),
                               lines->GetArrowIndexCount(), GL_TRIANGLES, 1.0f),
                         lineBuild);
    batches.emplace_back(Batch(polygons->GetMainVertices(), polygons->GetMainVertexCount(), polygons->GetIndices(),
                               polygons->GetIndexCount(), GL_TRIANGLES, fillAlpha),
                         polygonBuild);
    batches.emplace_back(Batch(polygons->GetLineVertices(), polygons->GetLineVertexCount(), polygons->GetLineIndices(),
                               polygons->GetLineIndexCount(), GL_TRIANGLES, 1.0f),
                         polygonBuild);
    const GLint offset = glGetUniformLocation(program, "offset");
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // 1920 x 1080 x 4 = 8,294,400 bytes, allocated once. glReadPixels into ordinary memory returns
    // only when the picture is complete, so each iteration covers the whole frame, as the engine's
    // does.
    std::vector<std::uint8_t> readBack(static_cast<std::size_t>(Width) * Height * 4);
    const double threadStart = ThreadMilliseconds();
    for (auto _ : state) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Draws in list order, with blending on, so the order the batches were added in shows in
        // the picture. The null pointer in glDrawElements means the start of the bound index
        // buffer, not client memory.
        for (const auto& [batch, build] : batches) {
            glBindVertexArray(batch.vao);
            glUniform1f(alpha, batch.alpha);
            glUniform2f(offset, static_cast<float>(build.x), static_cast<float>(build.y));
            glDrawElements(batch.mode, batch.count, GL_UNSIGNED_INT, nullptr);
        }
        // In the renderbuffer's own byte order: the fastest read the rasteriser offers.
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
        benchmark::DoNotOptimize(readBack.data());
    }
    std::int64_t triangles = 0;
    for (const auto& entry : batches)
        triangles += entry.first.count / 3;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["thread_ms"] = PerIteration(ThreadMilliseconds() - threadStart, state);
    // A context that is still current would only be marked for deletion, so it is detached first.
    // Destroying it also frees the buffers, vertex arrays and program, which are not deleted one
    // by one.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
BENCHMARK(BM_PlainShapes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
