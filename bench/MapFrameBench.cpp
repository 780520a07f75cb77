// A whole map frame at 1920 x 1080 on llvmpipe: the map layer renderer with the 48 level-12
// raster tiles the view touches, the shape layer renderer with 100,000 line segments and
// 10,000 polygons, and 500 labels on the canvas, against plain OpenGL 4.5 drawing as many
// textures and the same arrays plus Pango and Cairo drawing 500 texts with their backgrounds.
// Both read the picture back once a frame. Aim: the engine's frame within 1.1x of the plain one.
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ObjectImpl.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <ZrTesting/MapTileFakes.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <pango/pangocairo.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using MemoryFetcher = MapTileFakes::FakeFetcher;
using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int TileSize = 256;
// The view is centred on a tile corner. Half the width is 960 / 256 = 3.75 tiles and half the
// height 540 / 256 = 2.1, so it touches 4 tiles to each side and 3 above and below: 8 x 6 = 48.
constexpr int Tiles = 48;

// A 256 x 256 RGBA PNG of a colour ramp, by GDAL.
std::string TilePng() {
    GDALAllRegister();
    // The picture is built in a memory dataset first, because GDAL's PNG driver writes by copying
    // an existing dataset and not by creating an empty one.
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", TileSize, TileSize, 4, GDT_Byte, nullptr);
    std::vector<std::uint8_t> band(TileSize * TileSize);
    for (int b = 1; b <= 4; ++b) {
        // Bands 1 to 3 wrap at 256 and band 4 is opaque. For example i = 300 is column 44 of row
        // 1, so band 2 gets 44 * 2 + 1 = 89.
        for (int i = 0; i < TileSize * TileSize; ++i)
            band[i] = static_cast<std::uint8_t>(b == 4 ? 255 : (i % 256) * b + i / 256);
        if (GDALRasterIO(GDALGetRasterBand(memory, b), GF_Write, 0, 0, TileSize, TileSize, band.data(), TileSize,
                         TileSize, GDT_Byte, 0, 0) != CE_None)
            throw std::runtime_error("band write failed");
    }
    // Closing the copy completes the PNG in the memory file; reading it earlier could give a
    // truncated picture.
    GDALClose(
        GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/frame-tile.png", memory, FALSE, nullptr, nullptr, nullptr));
    GDALClose(memory);
    vsi_l_offset length = 0;
    // FALSE leaves the buffer with GDAL's memory file system, so the bytes are copied into the
    // string before the file is unlinked.
    GByte* data = VSIGetMemFileBuffer("/vsimem/frame-tile.png", &length, FALSE);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    VSIUnlink("/vsimem/frame-tile.png");
    return bytes;
}

// A render target over a Cairo image surface.
class SurfaceTarget final : public Core::impl::ObjectImpl<Graphics::IRenderTarget> {
public:
    SurfaceTarget() : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height)) {}
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    bool GetDC(bool, HDC* dc) override {
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    void ReleaseDC(RECT*) override {
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    // The surface keeps its size, and the width and height reported below stay true whatever is
    // asked for here.
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    Graphics::RenderTargetType GetType() override { return Graphics::RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return Width; }
    std::uint32_t GetHeight() override { return Height; }
    // Cairo's ARGB32 stores its bytes as blue, green, red, alpha on a little-endian machine, which
    // is this format.
    Graphics::PixelFormat GetFormat() override { return Graphics::FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }

private:
    cairo_surface_t* m_surface;
    HDC m_dc = nullptr;
};

bool Pump(const std::function<bool()>& done) { return MapTileFakes::PumpUntil(done, std::chrono::seconds(30)); }

// The scene in pixels around the view's centre: 1,000 lines of 101 points, 10,000 squares and
// 4,000 label candidates.
struct Scene {
    std::vector<std::vector<Point>> lines;
    std::vector<std::vector<Point>> squares;
    std::vector<Point> points;

    Scene() {
        // The fixed seed makes the scene the same in every run, and both benchmarks draw this one
        // scene. Adding or moving a random draw changes everything generated after it.
        std::mt19937 random(3);
        std::uniform_real_distribution<double> x(-Width / 2.0, Width / 2.0), y(-Height / 2.0, Height / 2.0);
        for (int l = 0; l < 1000; ++l) {
            std::vector<Point> line;
            double px = x(random), py = y(random);
            // A random walk with steps of up to 8 pixels on each axis, so a line may leave the
            // view. 101 points make 100 segments, and 1,000 lines make 100,000.
            for (int i = 0; i <= 100; ++i) {
                line.push_back({px, py, 0.0});
                px += std::uniform_real_distribution<double>(-8.0, 8.0)(random);
                py += std::uniform_real_distribution<double>(-8.0, 8.0)(random);
            }
            lines.push_back(line);
        }
        for (int s = 0; s < 10000; ++s) {
            const double cx = x(random), cy = y(random);
            // Each square is 4 pixels wide with (cx, cy) as its first corner, and the fifth point
            // repeats the first to close the ring.
            squares.push_back({{cx, cy, 0}, {cx + 4, cy, 0}, {cx + 4, cy + 4, 0}, {cx, cy + 4, 0}, {cx, cy, 0}});
        }
        // Eight times as many candidates as the 500 labels the engine is allowed, which leaves it
        // a choice of places.
        for (int p = 0; p < 4000; ++p)
            points.push_back({x(random), y(random), 0.0});
    }
};

const Scene& TheScene() {
    // Built on first use, which both benchmarks do before their timed loops.
    static const Scene scene;
    return scene;
}

void BM_EngineFrame(benchmark::State& state) {
    // Set before the window and the device are created, so that both start off-screen and on the
    // software rasteriser.
    setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ZR.Bench.MapFrame";
    RegisterClassExW(&wc);
    // A popup without border or caption, so its client area is the full 1920 x 1080.
    HWND top = CreateWindowExW(0, u"ZR.Bench.MapFrame", u"map", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr,
                               nullptr, nullptr);
    auto engine = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
    if (engine->InitializeGraphicsDevice(top, top) != S_OK) {
        state.SkipWithError("no device");
        return;
    }
    Core::Ptr<GraphicsEngine::IGraphicsDevice> device(engine.GetRaw());
    IDirect3DDevice9* native = engine->GetNativeDevice();
    auto camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
    camera->SetPosition(0.0, 0.0, -512.0);
    camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    camera->SetViewport(Width, Height);
    // Level-12 tiles of EPSG:3857 at one pixel each, the view centred on a tile corner.
    constexpr double WorldHalf = 20037508.342789244;
    // Level 12 has 2^12 = 4096 tiles of 256 pixels across the world: 40,075,016.69 m / 1,048,576
    // pixels is about 38.22 m per pixel.
    const double resolution = 2.0 * WorldHalf / (256.0 * 4096.0);
    // The corner of column 2212 and row 1456, counted from the north-west of the world: x is about
    // 1,604,566 m and y about 5,792,092 m. Moving off a corner would change how many tiles the
    // view touches, and the plain drawing's 48 would no longer match.
    const double cx = -WorldHalf + 2212 * 256.0 * resolution, cy = WorldHalf - 1456 * 256.0 * resolution;
    auto geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
    geo->SetOrigin({cx, cy, 0.0});
    geo->SetScale({resolution, -resolution, -0.0104});
    auto maps = Core::MakeObject<Maps::impl::MapLayerRendererImpl>(device, camera, geo.GetRaw());
    maps->SetSwapRedBlue(!engine->Is9On12());
    maps->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
    auto fetcher = Core::MakeObject<MemoryFetcher>(7);
    auto layer = maps->AddLayerObject(Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
    layer->SetFillCoarserLevels(0);
    const std::string png = TilePng();

    const Scene& scene = TheScene();
    // Turns a pixel offset from the view's centre into EPSG:3857 metres. The scene's y grows
    // downwards and northing grows upwards, hence the minus: the offset (100, 50) lies about 3,822
    // m east and 1,911 m south of the centre.
    auto world = [&](const Point& p) { return Point{cx + p.x * resolution, cy - p.y * resolution, 0.0}; };
    auto shapes = Core::MakeObject<Shape::MonoLayerRenderer>(device, camera, geo.GetRaw());
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> lines = CreateShapeLayer(2), squares = CreateShapeLayer(3),
                                                        points = CreateShapeLayer(1);
    for (const auto& line : scene.lines) {
        std::vector<Point> w;
        for (const auto& p : line)
            w.push_back(world(p));
        lines->AddShapeObject(std::span(w));
    }
    for (const auto& square : scene.squares) {
        std::vector<Point> w;
        for (const auto& p : square)
            w.push_back(world(p));
        squares->AddShapeObject(std::span(w));
    }
    // Only the point layer gets its text set up here, and only that layer is handed to the label
    // renderer further down.
    auto& text = points->GetStyleRecord()->Symbols[_STYLE::Text];
    text.Enable = text.Show = true;
    text.Size = 8.0f;
    text.MinZoom = 0.0f;
    text.MaxZoom = 64.0f;
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const Point p[1] = {world(scene.points[i])};
        // The names repeat after 1,000 points, so a label has at most three digits, like the texts
        // of the plain drawing.
        points->AddShapeObject(std::span(p))->GetExtras().Name = std::to_string(i % 1000);
    }
    // Lines and squares as the plain drawing has them: no vertex markers, outlines of one pixel.
    for (auto* layer : {lines.GetRaw(), squares.GetRaw()}) {
        _STYLE& style = *layer->GetStyleRecord();
        style.Symbols[_STYLE::Point].Show = style.Symbols[_STYLE::Breakpoint].Show = false;
        style.Symbols[_STYLE::Outline].Size = 1.0f;
    }
    // Leaves the squares as bare fills, since the plain drawing has only their triangles.
    squares->GetStyleRecord()->Symbols[_STYLE::Outline].Show = false;
    // Lines before squares, the order the plain drawing uses too. The points are not added, so the
    // shape renderer draws no marks for the label candidates. Rebuilding and committing here moves
    // the preparation of both layers ahead of the first frame.
    shapes->CreateLayerObject(lines.GetRaw());
    shapes->CreateLayerObject(squares.GetRaw());
    shapes->RebuildPendingObjects();
    shapes->CommitLayerObjects(false);

    auto labels =
        Core::MakeObject<General::ShapeAttributeRenderer>(Platform::Threading::GetThreadWorker("TextRendering worker"));
    labels->SetDpi(96);
    // The same number of texts as the plain drawing shows.
    labels->SetMaximumLabels(500);
    labels->SetGeoreferencer(geo);
    labels->SetCamera(camera);
    labels->SetRenderTarget(Core::Ptr<Graphics::IRenderTarget>(Core::MakeObject<SurfaceTarget>().GetRaw()));
    labels->SetTextLayoutOptions(2, 0, 2, {1000.0f, 500.0f});
    labels->SetLayers({points});

    const auto& chain = engine->GetChains()[0];
    // One complete frame. The device stays locked from the clear to the present, with the map
    // drawn before the shapes. The labels go to their own Cairo surface and are drawn after the
    // lock is released. The settling phase and the timed loop both call this, so what is timed is
    // what was warmed up.
    auto frame = [&] {
        engine->Lock();
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        // With the depth test off, the order of drawing decides what lies on top, so the shapes
        // cover the tiles. The states are set again in each frame and do not rely on what the
        // renderers left behind.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        native->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
        maps->Draw();
        shapes->CommitLayerObjects(false);
        shapes->Draw();
        native->EndScene();
        chain->SwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        engine->Unlock();
        labels->Draw();
    };
    // Until every tile arrived and the labels are laid out.
    const bool ready = Pump([&] {
        // The frame has to be drawn on every pass, because drawing is what makes the layer ask for
        // tiles and moves the label layout on.
        frame();
        // Every request is answered with the same PNG, each in an array of its own. The list is
        // cleared afterwards so that no request is delivered twice.
        for (auto& request : fetcher->requests) {
            Core::Ptr<Data::Interfaces::IArray> copy;
            Data_CreateArray(copy.GetAddressOf());
            copy->Assign(png.data(), 1, png.size());
            request->Deliver(Data::Array(copy));
        }
        fetcher->requests.clear();
        // Both have to hold: with tiles still pending or labels still being laid out, the timed
        // loop would measure loading as well as drawing.
        return layer->GetPendingCount() == 0 && labels->IsIdle();
    });
    if (!ready) {
        // Names what held the frame up, so a timeout can be traced to the tiles or to the labels.
        const std::string why = "the frame never settled: " + std::to_string(layer->GetPendingCount()) +
                                " tiles pending, labels " + (labels->IsIdle() ? "idle" : "busy");
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state)
        frame();
    // The two counters show whether the frame really held the 48 tiles and 500 labels that the
    // comparison assumes.
    state.counters["tiles"] =
        static_cast<double>(dynamic_cast<Maps::impl::MapLayerRasterImpl*>(layer.GetRaw())->GetLoadedCount());
    state.counters["labels"] = static_cast<double>(labels->GetLabelCount());
    // The label target and the tile layer are let go before the window they were set up with is
    // destroyed.
    labels->ReleaseRenderTarget();
    layer->Reset();
    DestroyWindow(top);
}
// Wall-clock time, because part of the work runs on other threads, which the CPU time of this one
// would leave out.
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- plain OpenGL 4.5 on a surfaceless EGL context, Pango and Cairo for the texts ---------

const char VertexShader[] = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 vUv;
out vec4 vColour;
uniform vec2 scale;
void main() { gl_Position = vec4(position * scale, 0.0, 1.0); vUv = uv; vColour = colour; }
)";
// One program serves all three draws: with `textured` set the colour comes from the tile,
// otherwise from the vertex. This spares a program switch within the frame.
const char FragmentShader[] = R"(#version 450
in vec2 vUv;
in vec4 vColour;
uniform sampler2D tile;
uniform int textured;
out vec4 colour;
void main() { colour = textured != 0 ? texture(tile, vUv) : vColour; }
)";

// Eight floats, 32 bytes: position at byte 0, texture coordinates at 8, colour at 16. The
// attribute formats below state these offsets as plain numbers, so a change here has to be made
// there too.
struct Vertex {
    float x, y, u, v;
    float r, g, b, a;
};

// Needs a current context. A shader that fails to compile throws, so the benchmark cannot go on
// and time an empty picture.
GLuint Compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        throw std::runtime_error("shader");
    return shader;
}

void BM_PlainFrame(benchmark::State& state) {
    // An extension's entry point has to be looked up at run time. The surfaceless platform needs
    // neither a window nor an X server.
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no EGL display");
        return;
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so this comes before eglCreateContext.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    // Made current without any surface, so there is no default framebuffer to draw to; the
    // framebuffer object below takes all drawing.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);

    GLuint colour = 0, framebuffer = 0;
    // Colour only, without depth: later draws simply cover earlier ones, as in the engine's frame.
    glCreateRenderbuffers(1, &colour);
    glNamedRenderbufferStorage(colour, GL_RGBA8, Width, Height);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, Width, Height);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, VertexShader));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, FragmentShader));
    glLinkProgram(program);
    glUseProgram(program);
    // Maps pixels around the centre to clip space: x = 960 becomes 960 * 2 / 1920 = 1, the right
    // edge, and y = 540 becomes 1, the top edge.
    glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / Width, 2.0f / Height);
    const GLint textured = glGetUniformLocation(program, "textured");

    // The engine's view holds 48 level-12 tiles (8 x 6): the same number of textures and quads.
    std::vector<std::uint8_t> pixels(TileSize * TileSize * 4);
    for (int i = 0; i < TileSize * TileSize * 4; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<GLuint> textures(Tiles);
    glCreateTextures(GL_TEXTURE_2D, Tiles, textures.data());
    std::vector<Vertex> quads;
    for (int t = 0; t < Tiles; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, TileSize, TileSize);
        glTextureSubImage2D(textures[t], 0, 0, 0, TileSize, TileSize, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        // One texel falls on one pixel, so nearest sampling loses nothing. It also avoids the
        // default minifying filter, which expects mipmaps where there is only one level.
        glTextureParameteri(textures[t], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(textures[t], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Column t % 8 and row t / 8: tile 0 starts at (-1024, -768) and tile 47 at (768, 512).
        // The grid reaches beyond the view of +-960 by +-540 on all sides, so the outer tiles are
        // partly clipped.
        const float x0 = -1024.0f + (t % 8) * 256.0f, y0 = -768.0f + (t / 8) * 256.0f;
        const float x1 = x0 + 256.0f, y1 = y0 + 256.0f;
        // Two triangles per tile, six vertices, so tile t begins at vertex t * 6, which the draw
        // loop relies on.
        for (const auto& [x, y, u, v] : std::vector<std::array<float, 4>>{
                 {x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x1, y1, 1, 1}, {x0, y1, 0, 1}, {x0, y0, 0, 0}})
            quads.push_back({x, y, u, v, 0, 0, 0, 1});
    }
    // The same lines as segments and squares as triangles.
    const Scene& scene = TheScene();
    std::vector<Vertex> segments, triangles;
    for (const auto& line : scene.lines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            // GL_LINES takes the vertices in pairs, so inner points are stored twice and a line of
            // 101 points gives 200 vertices. y is negated because the scene's y grows downwards
            // and OpenGL's grows upwards.
            segments.push_back({float(line[i].x), float(-line[i].y), 0, 0, 0.1f, 0.1f, 0.1f, 1});
            segments.push_back({float(line[i + 1].x), float(-line[i + 1].y), 0, 0, 0.1f, 0.1f, 0.1f, 1});
        }
    // The square is split along its diagonal into corners 0, 1, 2 and 0, 2, 3; the repeated fifth
    // point is not needed.
    for (const auto& s : scene.squares)
        for (int i : {0, 1, 2, 0, 2, 3})
            triangles.push_back({float(s[i].x), float(-s[i].y), 0, 0, 1, 0.6f, 0, 0.8f});
    // One buffer holds the 288 tile vertices, then 200,000 for the segments, then 60,000 for the
    // triangles. The draw calls work out their first vertex from this order.
    std::vector<Vertex> all = quads;
    all.insert(all.end(), segments.begin(), segments.end());
    all.insert(all.end(), triangles.begin(), triangles.end());
    GLuint buffer = 0, vao = 0;
    glCreateBuffers(1, &buffer);
    // With no flags the storage cannot be changed from the CPU afterwards: the geometry is
    // uploaded once, outside the timed loop.
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(all.size() * sizeof(Vertex)), all.data(), 0);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Vertex));
    for (GLuint a : {0u, 1u, 2u})
        glEnableVertexArrayAttrib(vao, a);
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
    glVertexArrayAttribFormat(vao, 2, 4, GL_FLOAT, GL_FALSE, 16);
    // All three attributes read from binding 0, the one interleaved buffer attached above.
    for (GLuint a : {0u, 1u, 2u})
        glVertexArrayAttribBinding(vao, a, 0);
    glBindVertexArray(vao);
    glEnable(GL_BLEND);
    // Needed for the squares, whose alpha is 0.8; the segments have alpha 1 and cover what lies
    // beneath them.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // 500 texts laid out once, drawn every frame with their backgrounds.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 8");
    std::vector<PangoLayout*> layouts;
    for (int i = 0; i < 500; ++i) {
        // The layout is shaped for this Cairo context, the same one it is shown with in the loop.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, std::to_string(i % 1000).c_str(), -1);
        layouts.push_back(layout);
    }
    // 1920 * 1080 * 4 = 8,294,400 bytes, allocated once. Reading into this memory makes OpenGL
    // finish the frame first, so the rasteriser's work falls inside the measured time.
    std::vector<std::uint8_t> readBack(static_cast<std::size_t>(Width) * Height * 4);
    for (auto _ : state) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUniform1i(textured, 1);
        for (int t = 0; t < Tiles; ++t) {
            // One bind and one draw call for each tile, so the cost of switching 48 textures is
            // part of the frame.
            glBindTextureUnit(0, textures[t]);
            glDrawArrays(GL_TRIANGLES, t * 6, 6);
        }
        glUniform1i(textured, 0);
        // Starts behind the tiles at vertex 288; the triangles follow at 200,288.
        glDrawArrays(GL_LINES, static_cast<GLint>(quads.size()), static_cast<GLsizei>(segments.size()));
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(quads.size() + segments.size()),
                     static_cast<GLsizei>(triangles.size()));
        // In the renderbuffer's own byte order: the fastest read the rasteriser offers.
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
        // The first 500 of the scene's points are used as they come, with no test for overlap, so
        // a label costs only its drawing here.
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            const Point& p = scene.points[i];
            cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
            // Adding half the size moves the origin from the view's centre to the surface's top
            // left corner. The box of 20 x 16 pixels is centred on the point: p.x = 0 gives 950 to
            // 970.
            cairo_rectangle(cr, p.x + Width / 2.0 - 10, p.y + Height / 2.0 - 8, 20, 16);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, p.x + Width / 2.0 - 5, p.y + Height / 2.0 - 5);
            pango_cairo_show_layout(cr, layouts[i]);
        }
        // Completes any drawing Cairo still holds back, so that it counts towards this iteration.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(readBack.data());
    }
    for (PangoLayout* layout : layouts)
        g_object_unref(layout);
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The context is released from the thread first; destroying one that is still current would
    // only mark it for later deletion.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
