// A map frame at 1920 x 1080: 100,000 lines in one draw and 10,000 alpha-blended polygons of
// 5 to 12 sides, one draw each, with both vertex sets uploaded anew every frame. Drawn through
// the Direct3D 11 layer and in plain OpenGL 4.5 on a surfaceless EGL context, both on Mesa's
// software rasteriser (LIBGL_ALWAYS_SOFTWARE=1), so the figures are CPU figures; each frame
// waits on a fence until the drawing is done. The ratio of the two is what matters.
#include <Outside/Direct3D/D3D11.h>

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT Width = 1920;
constexpr UINT Height = 1080;
constexpr int LineCount = 100000;
// The sides run through 5 to 12 evenly, 8.5 on average, so the polygons make 65,000 triangles, or
// 195,000 vertices.
constexpr int PolygonCount = 10000;

// Six floats without padding: 24 bytes, with the colour at byte 8. The input layout on one side
// and the attribute formats on the other describe exactly this, so a change here has to be made in
// both.
struct Vertex {
    float X, Y;
    float R, G, B, A;
};

// The frame's geometry, the same for both sides: opaque lines, translucent polygons as
// triangle lists (a fan of k - 2 triangles each).
struct Scene {
    std::vector<Vertex> Lines;
    std::vector<Vertex> Polygons;
    // First and Count run in parallel, one entry per polygon: its first vertex in Polygons and its
    // number of vertices. Polygon 0 has 5 sides and takes vertices 0 to 8, polygon 1 has 6 and
    // starts at 9, polygon 2 starts at 21.
    std::vector<int> First;
    std::vector<int> Count;

    Scene() {
        // The fixed seed repeats the same scene from run to run. The order of the draws below is
        // part of that scene: moving one changes all that come after it.
        std::mt19937 random(20240611);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Maps 0..size to -1..1: of 1920 pixels, 0 becomes -1, 960 becomes 0 and 1920 becomes 1.
        // Shapes near an edge may reach beyond that range, where the rasteriser clips them.
        auto clip = [](float pixels, float size) { return pixels / size * 2.0f - 1.0f; };
        Lines.reserve(2 * LineCount);
        for (int i = 0; i < LineCount; ++i) {
            // Spans of 10 to 60 pixels, like conductor and boundary segments.
            const float x = unit(random) * Width;
            const float y = unit(random) * Height;
            const float angle = unit(random) * 6.2831853f;
            const float length = 10.0f + unit(random) * 50.0f;
            const float r = unit(random);
            const float g = unit(random);
            Lines.push_back({clip(x, Width), clip(y, Height), r, g, 0.2f, 1.0f});
            Lines.push_back({clip(x + length * std::cos(angle), Width), clip(y + length * std::sin(angle), Height), r,
                             g, 0.2f, 1.0f});
        }
        for (int i = 0; i < PolygonCount; ++i) {
            // Radii of 4 to 30 pixels, like tree crowns and clearance zones.
            const int sides = 5 + i % 8;
            const float x = unit(random) * Width;
            const float y = unit(random) * Height;
            const float radius = 4.0f + unit(random) * 26.0f;
            // The position is a placeholder that corner() overwrites. The two random values are
            // drawn once here, so the whole polygon has one colour.
            const Vertex colour{0, 0, 0.1f, 0.3f + unit(random) * 0.6f, unit(random), 0.35f};
            auto corner = [&](int k) {
                // Counter-clockwise in y-up clip space is clockwise on a y-down screen: both sides keep it.
                const float angle = -6.2831853f * static_cast<float>(k) / static_cast<float>(sides);
                Vertex v = colour;
                v.X = clip(x + radius * std::cos(angle), Width);
                v.Y = clip(y + radius * std::sin(angle), Height);
                return v;
            };
            First.push_back(static_cast<int>(Polygons.size()));
            // Each triangle joins corner 0 to one of the edges that do not touch it. Five sides
            // give (0,1,2), (0,2,3) and (0,3,4), which is the 3 * (5 - 2) = 9 vertices recorded in
            // Count.
            for (int k = 1; k + 1 < sides; ++k) {
                Polygons.push_back(corner(0));
                Polygons.push_back(corner(k));
                Polygons.push_back(corner(k + 1));
            }
            Count.push_back(3 * (sides - 2));
        }
    }
};

// Built on the first call and then shared. Both benchmarks call it before their timed loops, so
// generating the scene is not measured.
const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// Both sides compile this same text. Positions are already in clip space and pass through
// unchanged. Locations 0 and 1 have to agree with the order of the input elements and with the
// attribute numbers in OpenGl.
const char VertexShader[] = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vColor;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position, 0.0, 1.0); vColor = color; })";

// The layer puts pixel-stage constant buffer 0 at binding 56; plain GL uses the same binding.
const char PixelShader[] = R"(#version 450
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 target;
layout(std140, binding = 56) uniform Tint { vec4 tint; };
void main() { target = vColor * tint; })";

const float Background[4] = {0.95f, 0.95f, 0.9f, 1.0f};
// Multiplying by one leaves the colours as they are, yet the shader still has to read a constant
// buffer.
const float Tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The share of the frame drawn over (the two sides differ in about a hundred edge pixels of lines).
void Summarise(benchmark::State& state, const std::vector<uint32_t>& pixels) {
    // Has to change together with Background. 0.95 * 255 = 242.25 gives 0xF2, and 0.9 * 255 =
    // 229.5 gives 0xE6 when rounded up. Red is the first byte in memory, so on a little-endian
    // machine it is the lowest one of the number.
    const uint32_t background = 0xFFE6F2F2u; // 0.95, 0.95, 0.9 as bytes R, G, B, A
    size_t drawn = 0;
    for (uint32_t pixel : pixels)
        drawn += pixel != background ? 1 : 0;
    // The divisor is the whole frame, 2,073,600 pixels. A drawn pixel that ends up in exactly the
    // background colour counts as not drawn.
    state.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(pixels.size());
}

// Mesa reads the variable while setting up its driver, so both benchmarks call this before they
// create a device or a display.
void UseSoftware() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

// --- through the Direct3D 11 layer ---------------------------------------------------------

template <class T>
struct Com {
    // Owns one reference and gives it up in the destructor. Copying is deleted because two holders
    // of one pointer would release it twice.
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { SafeRelease(p); }
    // Gives out the address of the raw pointer for creation calls to fill. It does not release
    // what is already held, so it is meant for a holder that is still empty.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// Accepts S_OK alone. S_FALSE, formally a success code, throws as well, so a call that may return
// it has to be polled to an end before its result comes here.
void Check(HRESULT result, const char* what) {
    if (result != S_OK)
        throw std::runtime_error(std::string("Direct3D: ") + what + " failed");
}

void Direct3DLayer(benchmark::State& state) {
    UseSoftware();
    const Scene& scene = TheScene();
    // The device and context are declared first and are therefore released last, after the views,
    // buffers and shaders made from them.
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                            nullptr, &context),
          "device");
    // One mip level, one layer and one sample. The R, G, B, A byte order is what the background
    // constant in Summarise relies on.
    D3D11_TEXTURE2D_DESC targetDesc{Width,
                                    Height,
                                    1,
                                    1,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    {1, 0},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                    0,
                                    0};
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> view;
    Check(device->CreateTexture2D(&targetDesc, nullptr, &target), "target");
    Check(device->CreateRenderTargetView(target, nullptr, &view), "target view");
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    // The length leaves out the terminating zero of the string literal.
    Check(device->CreateVertexShader(VertexShader, sizeof VertexShader - 1, nullptr, &vs), "vertex shader");
    Check(device->CreatePixelShader(PixelShader, sizeof PixelShader - 1, nullptr, &ps), "pixel shader");
    // D3D11_APPEND_ALIGNED_ELEMENT puts the colour right behind the two position floats, at byte
    // 8, as in Vertex.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    Com<ID3D11InputLayout> layout;
    Check(device->CreateInputLayout(elements, 2, nullptr, 0, &layout), "input layout");
    // Dynamic usage with CPU write access is what allows the discarding map in upload. The buffers
    // start without data, so each has to be uploaded before a draw reads it.
    auto dynamicBuffer = [&](size_t bytes, UINT bind, ID3D11Buffer** buffer) {
        D3D11_BUFFER_DESC desc{static_cast<UINT>(bytes), D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
        Check(device->CreateBuffer(&desc, nullptr, buffer), "buffer");
    };
    const size_t lineBytes = scene.Lines.size() * sizeof(Vertex);
    const size_t polygonBytes = scene.Polygons.size() * sizeof(Vertex);
    Com<ID3D11Buffer> lines;
    Com<ID3D11Buffer> polygons;
    Com<ID3D11Buffer> tint;
    dynamicBuffer(lineBytes, D3D11_BIND_VERTEX_BUFFER, &lines);
    dynamicBuffer(polygonBytes, D3D11_BIND_VERTEX_BUFFER, &polygons);
    // 16 bytes hold the one vec4 of the Tint block; Direct3D 11 wants constant buffer sizes in
    // multiples of 16.
    dynamicBuffer(16, D3D11_BIND_CONSTANT_BUFFER, &tint);
    auto upload = [&](ID3D11Buffer* buffer, const void* data, size_t bytes) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Discarding hands out fresh memory, so there is no wait for draws that still read the old
        // contents. Those contents are lost to the caller, so the whole buffer has to be written
        // each time.
        Check(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), "map");
        std::memcpy(mapped.pData, data, bytes);
        context->Unmap(buffer, 0);
    };
    upload(tint, Tint, sizeof Tint);
    D3D11_BLEND_DESC blendDesc{};
    // Colour is source * alpha + target * (1 - alpha). Alpha uses a source factor of one: 0.35 + 1
    // * 0.65 = 1, so the target stays opaque and untouched and drawn pixels differ in colour
    // alone.
    blendDesc.RenderTarget[0] = {TRUE,
                                 D3D11_BLEND_SRC_ALPHA,
                                 D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_OP_ADD,
                                 D3D11_BLEND_ONE,
                                 D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_OP_ADD,
                                 0xF};
    Com<ID3D11BlendState> blend;
    Check(device->CreateBlendState(&blendDesc, &blend), "blend state");
    // An event query carries no numbers; it reports when the commands issued before its End have
    // completed.
    D3D11_QUERY_DESC queryDesc{D3D11_QUERY_EVENT, 0};
    Com<ID3D11Query> done;
    Check(device->CreateQuery(&queryDesc, &done), "query");

    // What is bound from here to the loop holds for all frames. Inside the loop just the vertex
    // buffer, the topology and the blend state change, twice per frame.
    ID3D11RenderTargetView* targets[] = {view};
    context->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, Width, Height, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetInputLayout(layout);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    ID3D11Buffer* constants[] = {tint};
    context->PSSetConstantBuffers(0, 1, constants);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    for (auto _ : state) {
        upload(lines, scene.Lines.data(), lineBytes);
        upload(polygons, scene.Polygons.data(), polygonBytes);
        context->ClearRenderTargetView(view, Background);
        ID3D11Buffer* lineBuffers[] = {lines};
        context->IASetVertexBuffers(0, 1, lineBuffers, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
        // A null blend state is the default one with blending off. It has to be set again in each
        // frame because the polygons of the previous frame left blending on.
        context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
        context->Draw(static_cast<UINT>(scene.Lines.size()), 0);
        ID3D11Buffer* polygonBuffers[] = {polygons};
        context->IASetVertexBuffers(0, 1, polygonBuffers, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->OMSetBlendState(blend, nullptr, 0xffffffff);
        // The state stays the same between these draws, so the loop shows the cost of a draw call
        // itself; one merged draw would hide it.
        for (int i = 0; i < PolygonCount; ++i)
            context->Draw(static_cast<UINT>(scene.Count[i]), static_cast<UINT>(scene.First[i]));
        // End has to follow the last draw, or the query would not cover it. GetData returns
        // S_FALSE until the work is done and, with flags of 0, also flushes the commands, so the
        // loop cannot wait on work that was not submitted. An error code ends the loop too and is
        // thrown by Check.
        context->End(done);
        BOOL finished = FALSE;
        HRESULT result = S_FALSE;
        while (result == S_FALSE)
            result = context->GetData(done, &finished, sizeof finished, 0);
        Check(result, "query data");
    }
    // A rate counter is divided by the elapsed time, so the number of iterations becomes frames
    // per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    // The frame, read back once outside the timing, to show both sides drew the same.
    D3D11_TEXTURE2D_DESC stagingDesc = targetDesc;
    // The CPU can read a staging texture but not the default-usage target. Staging textures may
    // have no bind flags, so those copied from the target's description are cleared.
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    Check(device->CreateTexture2D(&stagingDesc, nullptr, &staging), "staging");
    context->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    Check(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), "read back");
    std::vector<uint32_t> pixels(static_cast<size_t>(Width) * Height);
    // Rows are copied one at a time because RowPitch may be larger than the 7,680 bytes of a row.
    // They are stored in reverse, row 0 at index 1079 * 1920, which gives the bottom-up order that
    // OpenGL returns.
    for (UINT row = 0; row < Height; ++row)
        std::memcpy(&pixels[static_cast<size_t>(Height - 1 - row) * Width],
                    static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(row) * mapped.RowPitch, Width * 4);
    context->Unmap(staging, 0);
    Summarise(state, pixels);
}

// --- plain OpenGL 4.5 through EGL ----------------------------------------------------------

struct PlainGl {
    // Holds the context that is current on this thread. The object has to exist before the first
    // gl call and outlive the last one.
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;

    PlainGl() {
        // The function belongs to an EGL extension, so it is looked up at run time and may be
        // absent. The surfaceless platform needs no window system.
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (platformDisplay == nullptr)
            throw std::runtime_error("EGL: no platform displays");
        Display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (Display == EGL_NO_DISPLAY || !eglInitialize(Display, nullptr, nullptr))
            throw std::runtime_error("EGL: no surfaceless display");
        // EGL creates OpenGL ES contexts unless told otherwise, so the API is chosen before
        // eglCreateContext.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // There is neither a config nor a surface, so the context has no default framebuffer to
        // draw to; OpenGl creates one of its own.
        Context = eglCreateContext(Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (Context == EGL_NO_CONTEXT || !eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context))
            throw std::runtime_error("EGL: no OpenGL 4.5 context");
    }
    ~PlainGl() {
        // A context that is still current is just marked for deletion, so it is released from the
        // thread first.
        eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(Display, Context);
    }
    PlainGl(const PlainGl&) = delete;
    PlainGl& operator=(const PlainGl&) = delete;
};

GLuint Compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
        throw std::runtime_error("OpenGL: shader does not compile");
    return shader;
}

void OpenGl(benchmark::State& state) {
    UseSoftware();
    const Scene& scene = TheScene();
    PlainGl gl;
    // The renderer's name appears in the report, where it can be seen whether the software
    // rasteriser was really in use.
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, Width, Height);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, Width, Height);

    const GLuint vs = Compile(GL_VERTEX_SHADER, VertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, PixelShader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);

    const auto lineBytes = static_cast<GLsizeiptr>(scene.Lines.size() * sizeof(Vertex));
    const auto polygonBytes = static_cast<GLsizeiptr>(scene.Polygons.size() * sizeof(Vertex));
    GLuint buffers[3] = {};
    // The create calls of OpenGL 4.5 make complete objects at once, so the calls that take a name
    // can fill and describe them without binding them first.
    glCreateBuffers(3, buffers);
    const GLuint lines = buffers[0];
    const GLuint polygons = buffers[1];
    glNamedBufferData(lines, lineBytes, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(polygons, polygonBytes, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(buffers[2], sizeof Tint, Tint, GL_STATIC_DRAW);
    // 56 is the binding written in PixelShader; the two have to stay equal.
    glBindBufferBase(GL_UNIFORM_BUFFER, 56, buffers[2]);

    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glEnableVertexArrayAttrib(vao, 1);
    // Two floats at byte 0 and four at byte 8, as in Vertex. Both attributes read from binding
    // slot 0, so one glVertexArrayVertexBuffer call per draw kind switches the buffer for both.
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 8);
    glVertexArrayAttribBinding(vao, 0, 0);
    glVertexArrayAttribBinding(vao, 1, 0);
    glBindVertexArray(vao);
    // The same factors as the Direct3D blend state. They stay set, and the loop merely turns
    // blending on and off.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    auto upload = [](GLuint buffer, const void* data, GLsizeiptr bytes) {
        // Orphan and fill, as a discarding map does.
        glNamedBufferData(buffer, bytes, nullptr, GL_STREAM_DRAW);
        void* mapped = glMapNamedBufferRange(buffer, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        std::memcpy(mapped, data, static_cast<size_t>(bytes));
        glUnmapNamedBuffer(buffer);
    };
    for (auto _ : state) {
        upload(lines, scene.Lines.data(), lineBytes);
        upload(polygons, scene.Polygons.data(), polygonBytes);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, Background);
        glVertexArrayVertexBuffer(vao, 0, lines, 0, sizeof(Vertex));
        glDisable(GL_BLEND);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(scene.Lines.size()));
        glVertexArrayVertexBuffer(vao, 0, polygons, 0, sizeof(Vertex));
        glEnable(GL_BLEND);
        for (int i = 0; i < PolygonCount; ++i)
            glDrawArrays(GL_TRIANGLES, scene.First[i], scene.Count[i]);
        // The fence follows the last draw, as the query does on the other side. The flush bit
        // makes sure the fence is submitted, and the zero timeout turns the wait into polling. Any
        // result other than a timeout ends the loop.
        const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0) == GL_TIMEOUT_EXPIRED) {
        }
        // Each frame creates a new fence, so each frame deletes its own.
        glDeleteSync(fence);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    std::vector<uint32_t> pixels(static_cast<size_t>(Width) * Height);
    glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size() * 4), pixels.data());
    Summarise(state, pixels);

    // The objects are deleted while their context is still current; gl is destroyed after this,
    // when the function returns.
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

} // namespace

// Wall-clock time is used because the software rasteriser works on threads of its own, whose time
// the CPU time of the calling thread would leave out. The fps counters follow the same clock.
BENCHMARK(Direct3DLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();
