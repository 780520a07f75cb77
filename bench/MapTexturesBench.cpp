// The map engine's textures on llvmpipe.
// - A 2560 x 2560 view of 20 x 20 level-12 tiles of 256 pixels (drawn at 128; range(0) the
//   coarser levels filled while they load, 2 or 0) through the map layer renderer, against
//   plain OpenGL 4.5 drawing 400 textures as 400 quads. Both read the picture back once a
//   frame. Aim: within 1.3x.
// - The raster renderer cutting a 5000 x 3000 RGBA image into its textures (4096 x 3000 and
//   904 x 3000), against glTextureSubImage2D of the same rows into two new textures.
//   Aim: within 1.5x.
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <Core/ObjectImpl.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <ZrTesting/MapTileFakes.h>

#include <benchmark/benchmark.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZR::Renderers;
using MemoryFetcher = MapTileFakes::FakeFetcher;

// 2560 pixels over 20 tiles show each tile at 128 pixels, half of its 256.
constexpr int View = 2560;
constexpr int TileSize = 256;
constexpr int Across = 20;

// A 256 x 256 RGBA PNG of a colour ramp, by GDAL.
std::string TilePng() {
    GDALAllRegister();
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", TileSize, TileSize, 4, GDT_Byte, nullptr);
    std::vector<std::uint8_t> band(TileSize * TileSize);
    for (int b = 1; b <= 4; ++b) {
        // The colours wrap at 256. In band 2, pixel 968 lies in column 200 of row 3: 200 * 2 + 3 =
        // 403, stored as 147. Band 4 is the alpha and stays opaque.
        for (int i = 0; i < TileSize * TileSize; ++i)
            band[i] = static_cast<std::uint8_t>(b == 4 ? 255 : (i % 256) * b + i / 256);
        if (GDALRasterIO(GDALGetRasterBand(memory, b), GF_Write, 0, 0, TileSize, TileSize, band.data(), TileSize,
                         TileSize, GDT_Byte, 0, 0) != CE_None)
            throw std::runtime_error("band write failed");
    }
    // Closing the copy completes the PNG in the memory file, so it has to come before the buffer
    // is fetched.
    GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), "/vsimem/textures-tile.png", memory, FALSE, nullptr, nullptr,
                             nullptr));
    GDALClose(memory);
    vsi_l_offset length = 0;
    // With FALSE the memory file keeps its buffer, so the bytes are copied into the string before
    // the file is unlinked.
    GByte* data = VSIGetMemFileBuffer("/vsimem/textures-tile.png", &length, FALSE);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    VSIUnlink("/vsimem/textures-tile.png");
    return bytes;
}

// Waits for the condition for at most 60 seconds, so a tile that never arrives ends the benchmark
// with an error instead of hanging it.
bool Pump(const std::function<bool()>& done) { return MapTileFakes::PumpUntil(done, std::chrono::seconds(60)); }

// The engine's device on an offscreen window of the size, its camera at z -512.
struct Device {
    // Owned by this struct: made in Open and destroyed last in the destructor. It stays null when
    // Open never ran.
    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> engine;
    // Taken from the engine in Open and not released here; it is null until the engine has been
    // initialised.
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;

    // On false, native and camera are still null, and the destructor clears up the window and the
    // engine. The environment is set first, before the window and the device are made.
    bool Open(int width, int height) {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Bench.MapTextures";
        // The result is not looked at: the benchmark library may call a benchmark several times in
        // one process, and then the class is already registered.
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"ZR.Bench.MapTextures", u"map", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
        engine = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        if (engine->InitializeGraphicsDevice(top, top) != S_OK)
            return false;
        native = engine->GetNativeDevice();
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(width, height);
        return true;
    }
    // The engine draws into the window, so camera and engine let go of their objects before the
    // window is destroyed.
    ~Device() {
        camera = nullptr;
        engine = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }
};

void BM_EngineTiles(benchmark::State& state) {
    // Declared first and so destroyed last: the renderer, the layer and the other references to
    // the engine below go before the window does.
    Device device;
    if (!device.Open(View, View)) {
        state.SkipWithError("no device");
        return;
    }
    // Level-12 tiles of EPSG:3857 at half size, the view centred on a tile corner.
    constexpr double WorldHalf = 20037508.342789244;
    // Level 12 has 2^12 = 4096 tiles across the world, so a tile pixel is about 38.22 m wide and a
    // screen pixel, twice that, about 76.44 m.
    const double tilePixel = 2.0 * WorldHalf / (256.0 * 4096.0), resolution = 2.0 * tilePixel;
    // The corner of column 2212, counted from the west edge, and row 1456, counted from the north
    // edge. With a corner in the middle, exactly ten tiles fit on each side, columns 2202 to 2221
    // and rows 1446 to 1465; a centre off the corner would cut tiles at the edges and show more
    // than 400.
    const double cx = -WorldHalf + 2212 * 256.0 * tilePixel, cy = WorldHalf - 1456 * 256.0 * tilePixel;
    auto geo = Core::MakeObject<Georeference::WorldGeoreferencer>(device.camera);
    geo->SetOrigin({cx, cy, 0.0});
    geo->SetScale({resolution, -resolution, -0.0104});
    Core::Ptr<GraphicsEngine::IGraphicsDevice> shared(device.engine.GetRaw());
    auto maps = Core::MakeObject<Maps::impl::MapLayerRendererImpl>(shared, device.camera, geo.GetRaw());
    maps->SetSwapRedBlue(!device.engine->Is9On12());
    maps->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
    auto fetcher = Core::MakeObject<MemoryFetcher>(11);
    auto layer = maps->AddLayerObject(Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
    layer->SetFillCoarserLevels(static_cast<std::int32_t>(state.range(0)));
    const std::string png = TilePng();
    IDirect3DDevice9* native = device.native;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // GetRenderTargetData wants a system-memory surface of the back buffer's size and format.
    native->CreateOffscreenPlainSurface(View, View, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // One whole frame under the device's lock, used both to load the tiles and in the timed loop.
    // Reading the target back makes the frame wait until the rasteriser has finished it.
    auto frame = [&] {
        device.engine->Lock();
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        maps->Draw();
        native->EndScene();
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // The picture stays where the device put it, as the plain side's does.
        benchmark::DoNotOptimize(locked.pBits);
        copy->UnlockRect();
        device.engine->Unlock();
    };
    // Each round draws a frame, then answers the requests collected so far with the same PNG and
    // drops them, so that none is answered twice. It ends when the layer waits for nothing more,
    // and the timed loop therefore measures drawing, not loading.
    const bool ready = Pump([&] {
        frame();
        for (auto& request : fetcher->requests) {
            Core::Ptr<Data::Interfaces::IArray> bytes;
            Data_CreateArray(bytes.GetAddressOf());
            bytes->Assign(png.data(), 1, png.size());
            request->Deliver(Data::Array(bytes));
        }
        fetcher->requests.clear();
        return layer->GetPendingCount() == 0;
    });
    if (!ready) {
        state.SkipWithError("the tiles never all arrived");
        return;
    }
    for (auto _ : state)
        frame();
    // Shows in the report how many tiles the layer held, to set beside the 400 that fill the view.
    state.counters["tiles"] =
        static_cast<double>(dynamic_cast<Maps::impl::MapLayerRasterImpl*>(layer.GetRaw())->GetLoadedCount());
    copy->Release();
    back->Release();
    // Empties the layer while the renderer and the device still exist.
    layer->Reset();
}
// Coarser levels filled while loading, and none.
BENCHMARK(BM_EngineTiles)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- plain OpenGL 4.5 on a surfaceless EGL context ----------------------------------------

const char VertexShader[] = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 vUv;
uniform vec2 scale;
void main() { gl_Position = vec4(position * scale, 0.0, 1.0); vUv = uv; }
)";
// The sampler is never set and so keeps its initial value, unit 0, the unit to which BM_PlainTiles
// binds each tile.
const char FragmentShader[] = R"(#version 450
in vec2 vUv;
uniform sampler2D tile;
out vec4 colour;
void main() { colour = texture(tile, vUv); }
)";

// Throws when the source does not compile, so a broken shader cannot pass as a fast empty picture.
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

// A core-profile context without a surface, current on this thread.
struct PlainGl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    // Returns false if no display or context can be had. A context that was created but could not
    // be made current is still destroyed by the destructor.
    bool Open() {
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return false;
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    // Destroying the context also frees the GL objects made in it, which is why the benchmarks do
    // not delete each buffer, program and framebuffer themselves.
    ~PlainGl() {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
    }
};

void BM_PlainTiles(benchmark::State& state) {
    PlainGl gl;
    if (!gl.Open()) {
        state.SkipWithError("no EGL context");
        return;
    }
    // There is no window surface, so a renderbuffer of the view's size takes the picture.
    GLuint colour = 0, framebuffer = 0;
    glCreateRenderbuffers(1, &colour);
    glNamedRenderbufferStorage(colour, GL_RGBA8, View, View);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, View, View);
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, VertexShader));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, FragmentShader));
    glLinkProgram(program);
    glUseProgram(program);
    // Turns pixels around the centre into clip coordinates: -1280 becomes -1 and 1280 becomes 1.
    glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / View, 2.0f / View);

    constexpr int Tiles = Across * Across;
    constexpr float Shown = static_cast<float>(View) / Across;
    std::vector<std::uint8_t> pixels(TileSize * TileSize * 4);
    for (int i = 0; i < TileSize * TileSize * 4; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<GLuint> textures(Tiles);
    glCreateTextures(GL_TEXTURE_2D, Tiles, textures.data());
    std::vector<std::array<float, 4>> quads;
    for (int t = 0; t < Tiles; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, TileSize, TileSize);
        glTextureSubImage2D(textures[t], 0, 0, 0, TileSize, TileSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTextureParameteri(textures[t], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(textures[t], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Tiles run row by row. Tile 47 is column 7 of row 2: x0 = -1280 + 7 * 128 = -384 and y0 =
        // -1280 + 2 * 128 = -1024, with the far corner at (-256, -896).
        const float x0 = -View / 2.0f + (t % Across) * Shown, y0 = -View / 2.0f + (t / Across) * Shown;
        const float x1 = x0 + Shown, y1 = y0 + Shown;
        // Two triangles of three corners, each corner holding x, y, u, v.
        for (const auto& corner : std::vector<std::array<float, 4>>{
                 {x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x1, y1, 1, 1}, {x0, y1, 0, 1}, {x0, y0, 0, 0}})
            quads.push_back(corner);
    }
    GLuint buffer = 0, vao = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(quads.size() * sizeof(quads[0])), quads.data(), 0);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(quads[0]));
    glEnableVertexArrayAttrib(vao, 0);
    glEnableVertexArrayAttrib(vao, 1);
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    // The texture coordinates follow the two position floats, 8 bytes into a vertex of 16.
    glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
    glVertexArrayAttribBinding(vao, 0, 0);
    glVertexArrayAttribBinding(vao, 1, 0);
    glBindVertexArray(vao);
    std::vector<std::uint8_t> readBack(static_cast<std::size_t>(View) * View * 4);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // One bind and one draw per tile, as each has a texture of its own; the six vertices of
        // tile t start at t * 6.
        for (int t = 0; t < Tiles; ++t) {
            glBindTextureUnit(0, textures[t]);
            glDrawArrays(GL_TRIANGLES, t * 6, 6);
        }
        // In the renderbuffer's own byte order: the fastest read the rasteriser offers.
        glReadPixels(0, 0, View, View, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
        benchmark::DoNotOptimize(readBack.data());
    }
    glDeleteTextures(Tiles, textures.data());
}
// Real time, because llvmpipe rasterises on threads of its own, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_PlainTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int ImageWidth = 5000;
constexpr int ImageHeight = 3000;

void BM_EngineRasterTextures(benchmark::State& state) {
    Device device;
    // No picture is drawn here, so a small window is enough to get a device.
    if (!device.Open(320, 240)) {
        state.SkipWithError("no device");
        return;
    }
    // The renderer's object needs a layer to be made with, but a tiny one will do: the large image
    // is handed to BuildTextureTiles directly.
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(0.0, 0.0, 4.0, 4.0);
    layer->CreateRasterObject(4, 4);
    Core::Ptr<GraphicsEngine::IGraphicsDevice> shared(device.engine.GetRaw());
    auto object = Core::MakeObject<Raster::RasterLayerObject>(shared, device.camera,
                                                              Core::Ptr<ZR::Interfaces::IRasterLayer>(layer));
    Raster::RasterLayerObject::RgbaImage image(ImageWidth, ImageHeight);
    // Fills each row through its own address, so no distance between rows is assumed. Row y holds
    // the byte y modulo 256, row 300 for example 44.
    for (int y = 0; y < ImageHeight; ++y)
        std::memset(image.GetPixelAddress(0, y), y & 0xFF, ImageWidth * 4);
    std::size_t tiles = 0;
    for (auto _ : state) {
        device.engine->Lock();
        // The result lives until the end of the iteration, so letting go of it falls into the
        // measured time, as deleting the textures does on the plain side.
        const auto made = object->BuildTextureTiles(image, true);
        device.engine->Unlock();
        tiles = made.size();
    }
    state.counters["textures"] = static_cast<double>(tiles);
    // The 64-bit factors keep the product from overflowing: at 60,000,000 bytes an iteration, 36
    // iterations already pass the 32-bit range.
    state.SetBytesProcessed(state.iterations() * std::int64_t{ImageWidth} * ImageHeight * 4);
}
BENCHMARK(BM_EngineRasterTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTexSubImage(benchmark::State& state) {
    PlainGl gl;
    if (!gl.Open()) {
        state.SkipWithError("no EGL context");
        return;
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(ImageWidth) * ImageHeight * 4);
    for (int y = 0; y < ImageHeight; ++y)
        std::memset(&image[static_cast<std::size_t>(y) * ImageWidth * 4], y & 0xFF, ImageWidth * 4);
    for (auto _ : state) {
        GLuint textures[2] = {};
        glCreateTextures(GL_TEXTURE_2D, 2, textures);
        // Tells GL that rows in memory are 5000 pixels apart although only 4096 or 904 of each are
        // taken; without it the rows would be read as if packed and come out skewed.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, ImageWidth);
        for (int c = 0; c < 2; ++c) {
            const int width = c == 0 ? 4096 : ImageWidth - 4096;
            glTextureStorage2D(textures[c], 1, GL_RGBA8, width, ImageHeight);
            // The second texture starts 4096 pixels, or 16,384 bytes, into the first row and takes
            // the remaining 904 columns.
            glTextureSubImage2D(textures[c], 0, 0, 0, width, ImageHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                                &image[static_cast<std::size_t>(c) * 4096 * 4]);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Waits for the uploads, so their cost is counted in this iteration and not left pending
        // when the textures are deleted.
        glFinish();
        glDeleteTextures(2, textures);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{ImageWidth} * ImageHeight * 4);
}
BENCHMARK(BM_PlainTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
