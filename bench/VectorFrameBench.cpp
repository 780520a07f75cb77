// The vector map layer's frame on llvmpipe: the tiles of a 20 x 20 corridor view at z14 (GDAL's
// MVT driver writes them from 1,000 lines and 1,000 polygons), decoded by the vector tile reader
// and drawn by the shape renderer's layer objects, nothing pending, at 2560 x 2560 (tiles shown
// at 128 pixels). Against plain OpenGL 4.5 drawing the same vertex and index arrays (taken from
// the layer objects) with one glDrawElements each, pixel centres placed as Direct3D 9 places
// them; both read the picture back once a frame, and differing_px counts the pixels whose
// colours differ between them (0: the same picture).
// Aim: within 1.1x. The CPU column is the whole process's, thread_ms the drawing thread's alone.
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Maps/MapLayerVector.h>
#include <ZR/Renderers/Shape/LayerObjectLine.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <Core/ObjectImpl.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <ZrTesting/MapTileFakes.h>

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ZR::Renderers;
using MemoryFetcher = MapTileFakes::FakeFetcher;
using ZR::Structures::_STYLE;
using Point = Geometry::Point3<double>;
using Vertex = Shape::Vertex;

// Draws one view of vector tiles in two ways and times a frame of each. Tiles makes the tile files
// once with external tools and keeps their bytes, and DeliverVectorTile answers the fetcher's
// requests from them. Engine opens a window, device and map layer, and pumps frames until the
// tiles are loaded and their geometry is uploaded. The plain benchmark opens an Engine too, copies
// its arrays into Batch objects, checks one picture against the other and then times its own
// frames. Setup must be finished before either timed loop starts.
constexpr int View = 2560;
constexpr int Level = 14;
// The Python script in Tiles repeats this corner, the level and the 20 tiles as plain numbers, so
// a change has to be made in both places.
constexpr int FirstX = 8800;
constexpr int FirstY = 5820;
// 20 tiles at 128 pixels each fill the 2560 pixels of View.
constexpr int Across = 20;

double ThreadMilliseconds() {
    timespec t{};
    // Counts the calling thread's CPU time alone. 2 s and 500,000 ns come out as 2000.5 ms.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double PerIteration(double milliseconds, const benchmark::State& state) {
    // At least 1, so that a run without iterations does not divide by zero.
    return milliseconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The corridor's tiles by (x, y), as ogr2ogr writes them (the vector tile benchmark's corridor).
const std::map<std::pair<int, int>, std::string>& Tiles() {
    static const std::map<std::pair<int, int>, std::string> tiles = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zr-bench-vector-frame";
        // Clears out an earlier run's folder, whose tiles would otherwise be picked up with the
        // new ones.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string script = R"(
import json, math, random, sys
random.seed(7)
def lonlat(x, y, z=14):
    n = 2.0 ** z
    return x / n * 360 - 180, math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / n))))
x0, y0 = 8800, 5820
f = []
for i in range(1000):
    t = i / 1000.0
    a = lonlat(x0 + 20 * t, y0 + 20 * t + random.random())
    b = lonlat(x0 + 20 * t + 0.3, y0 + 20 * t + random.random() + 0.3)
    f.append({'type': 'Feature', 'properties': {'kind': 'line', 'id': i}, 'geometry': {'type': 'LineString', 'coordinates': [a, b]}})
    c = lonlat(x0 + 20 * random.random(), y0 + 20 * random.random())
    d = 0.001
    f.append({'type': 'Feature', 'properties': {'kind': 'area', 'id': i}, 'geometry': {'type': 'Polygon', 'coordinates': [[c, [c[0] + d, c[1]], [c[0] + d, c[1] + d], [c[0], c[1] + d], c]]}})
json.dump({'type': 'FeatureCollection', 'features': f}, open(sys.argv[1], 'w'))
)";
        const std::string geojson = (folder / "corridor.geojson").string();
        const std::string scriptPath = (folder / "corridor.py").string();
        // The stream is a temporary, closed at the end of this statement, so the script is fully
        // on disk before Python opens it.
        std::ofstream(scriptPath) << script;
        const std::string make = "/usr/bin/python3 " + scriptPath + " " + geojson +
                                 " && ogr2ogr -f MVT -dsco MINZOOM=14 "
                                 "-dsco MAXZOOM=14 -dsco COMPRESS=YES -dsco FORMAT=DIRECTORY -nln corridor " +
                                 (folder / "mvt").string() + " " + geojson;
        // A throw leaves the static uninitialised, so the next call of Tiles would try the whole
        // build again.
        if (std::system(make.c_str()) != 0)
            throw std::runtime_error("ogr2ogr failed");
        std::map<std::pair<int, int>, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "mvt")) {
            // The driver writes other files beside the tiles, such as its metadata.
            if (entry.path().extension() != ".pbf")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The path holds the key: mvt/14/8800/5820.pbf is stored under (8800, 5820). The bytes
            // are kept compressed, as they were written.
            found[{std::stoi(entry.path().parent_path().filename().string()),
                   std::stoi(entry.path().stem().string())}] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return found;
    }();
    return tiles;
}

// Vector tiles answered from memory by the benchmark itself; a tile without features is empty.
void DeliverVectorTile(MapTileFakes::FakeRequest& request) {
    if (request.IsCancelled())
        return;
    Core::Ptr<Data::Interfaces::IArray> bytes;
    Data_CreateArray(bytes.GetAddressOf());
    auto found = Tiles().find({request.GetX(), request.GetY()});
    // The map is keyed by x and y only, so the zoom has to be checked here; a request for another
    // level gets the empty array.
    if (request.GetZoom() == Level && found != Tiles().end())
        bytes->Assign(found->second.data(), 1, found->second.size());
    request.Deliver(Data::Array(bytes));
}

bool Pump(const std::function<bool()>& done) { return MapTileFakes::PumpUntil(done, std::chrono::seconds(120)); }

// The engine on an offscreen window, the vector layer's tiles decoded, built and uploaded.
struct Engine {
    HWND top = nullptr;
    Core::Ptr<GraphicsEngine::impl::GraphicsDevice> device;
    IDirect3DDevice9* native = nullptr;
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> geo;
    Core::Ptr<Maps::impl::MapLayerRendererImpl> maps;
    Core::Ptr<MemoryFetcher> fetcher;
    // Not owned: it is the layer held by maps, and valid only as long as maps is.
    Maps::impl::MapLayerVectorImpl* layer = nullptr;
    // back and copy are raw COM pointers, each with one reference that the destructor releases.
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;

    // Returns false when the device, the vector layer or the wait for the tiles fails. The members
    // set so far stay as they are, and the destructor copes with a half-opened engine.
    bool Open() {
        // Both variables must be set before the first window and the first GL context, which is
        // when they are read.
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Bench.VectorFrame";
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"ZR.Bench.VectorFrame", u"map", WS_POPUP, 0, 0, View, View, nullptr, nullptr, nullptr,
                              nullptr);
        device = Core::MakeObject<GraphicsEngine::impl::GraphicsDevice>();
        if (device->InitializeGraphicsDevice(top, top) != S_OK)
            return false;
        native = device->GetNativeDevice();
        camera = Core::MakeObject<GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(View, View);
        // Level-14 tiles of EPSG:3857 at half size, the view centred on the block's middle
        // corner; the scale's z picks level 14.
        constexpr double WorldHalf = 20037508.342789244;
        // 16384 is 2 to the power 14, the tiles across the world at this level. A tile is about
        // 2445.98 m wide and a pixel about 19.109 m.
        const double tileMetres = 2.0 * WorldHalf / 16384.0, resolution = tileMetres / 128.0;
        // The centre is the corner of tile (8810, 5830). Tile rows count down from the north, so y
        // is subtracted from the upper edge: about 1511619 m east and 5777416 m north.
        const double cx = -WorldHalf + (FirstX + Across / 2) * tileMetres;
        const double cy = WorldHalf - (FirstY + Across / 2) * tileMetres;
        geo = Core::MakeObject<Georeference::WorldGeoreferencer>(camera);
        geo->SetOrigin({cx, cy, 0.0});
        geo->SetScale({resolution, -resolution, -0.0416});
        Core::Ptr<GraphicsEngine::IGraphicsDevice> shared(device.GetRaw());
        maps = Core::MakeObject<Maps::impl::MapLayerRendererImpl>(shared, camera, geo.GetRaw());
        maps->SetSwapRedBlue(!device->Is9On12());
        maps->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
        fetcher = Core::MakeObject<MemoryFetcher>(12);
        fetcher->SetTileType(1);
        auto added = maps->AddLayerObject(Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher.GetRaw()));
        // The cast fails when the layer added is not a vector layer, and Open then gives up.
        layer = dynamic_cast<Maps::impl::MapLayerVectorImpl*>(added.GetRaw());
        if (layer == nullptr)
            return false;
        layer->SetFillCoarserLevels(0);
        // The name is the layer name given to ogr2ogr with -nln; the two have to agree for the
        // rule to apply.
        layer->GetTileReader()->Style().AddRule("corridor", nullptr, _STYLE({1, 0, 0, 1}, 1, 1));
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // GetRenderTargetData can only copy into a system memory surface, of the same size and
        // format as the render target.
        native->CreateOffscreenPlainSurface(View, View, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        // Until every tile of the view is in and every layer object built and uploaded.
        int settled = 0;
        // One round draws a frame so that the layer asks for its tiles, answers the requests,
        // rebuilds the objects with new data and draws again so that they are uploaded.
        return Pump([&] {
            Frame();
            for (auto& request : fetcher->requests)
                DeliverVectorTile(*request);
            // Cleared once answered, so the next round does not deliver to the same requests
            // again.
            fetcher->requests.clear();
            layer->GetShapeLayerRenderer()->RebuildPendingObjects();
            Frame();
            // Stays true only if every object found has nothing pending or is already uploaded. A
            // shape layer without an object is passed over.
            bool built = true;
            for (const auto& shapeLayer : layer->GetTileReader()->GetLayerList())
                if (auto* object = layer->GetShapeLayerRenderer()->FindLayerObject(shapeLayer.GetRaw()))
                    built = built && (object->GetPendingFlag() == 0 || object->GetUploadedFlag() == 1);
            // A few rounds more once all is in: the last tiles' layers rebuilt and uploaded.
            settled = layer->GetPendingCount() == 0 && layer->GetLoadedCount() > 0 && built ? settled + 1 : 0;
            // Takes three settled rounds in a row, since one unsettled round sets the count back:
            // 1, 2, 0, 1, 2, 3. The loaded count must be above zero because nothing is pending
            // before the first request either.
            return settled > 2;
        });
    }

    // picture: when given, the read-back B, G, R, A rows from the top.
    void Frame(std::vector<std::uint8_t>* picture = nullptr) {
        device->Lock();
        // Opaque black, the same background as the plain side's clear; the pixel comparison relies
        // on it.
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        // Without a depth test the order of drawing decides what lies on top.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        maps->Draw();
        native->EndScene();
        // The copy needs the finished picture, so the frame's time includes the rasterising and
        // not just the queueing of draw calls.
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // The picture stays where the device put it, as the plain side's does.
        benchmark::DoNotOptimize(locked.pBits);
        // Copied only for the comparison; the timed frames pass no vector and skip this.
        if (picture != nullptr) {
            picture->resize(static_cast<std::size_t>(View) * View * 4);
            // Row by row, because the surface's pitch may be larger than the 10240 bytes of a
            // picture row.
            for (int y = 0; y < View; ++y)
                std::memcpy(picture->data() + static_cast<std::size_t>(y) * View * 4,
                            static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                            static_cast<std::size_t>(View) * 4);
        }
        copy->UnlockRect();
        device->Unlock();
    }

    // The order matters: the surfaces go before the device, the layer is reset while maps still
    // holds it, and maps goes before the fetcher, georeferencer, camera and device it was built
    // on. The window comes last, as the device draws to it.
    ~Engine() {
        if (copy != nullptr)
            copy->Release();
        if (back != nullptr)
            back->Release();
        if (layer != nullptr)
            layer->Reset();
        maps = nullptr;
        fetcher = nullptr;
        geo = nullptr;
        camera = nullptr;
        device = nullptr;
        if (top != nullptr)
            DestroyWindow(top);
    }
};

void BM_EngineVectorTiles(benchmark::State& state) {
    Engine engine;
    if (!engine.Open()) {
        state.SkipWithError("the tiles never all arrived");
        return;
    }
    // Read after Open, so the loading and building of the tiles is not counted in thread_ms.
    const double threadStart = ThreadMilliseconds();
    for (auto _ : state)
        engine.Frame();
    state.counters["thread_ms"] = PerIteration(ThreadMilliseconds() - threadStart, state);
    state.counters["tiles"] = static_cast<double>(engine.layer->GetLoadedCount());
}
// llvmpipe rasterises on threads of its own, so the CPU time of this thread alone would miss most
// of the drawing.
BENCHMARK(BM_EngineVectorTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// --- plain OpenGL 4.5 on a surfaceless EGL context ----------------------------------------

const char VertexShader[] = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
out vec4 vColour;
uniform vec2 offset;
uniform vec2 scale;
// Pixel centres where Direct3D 9 has them, as the engine's programs put them.
const vec2 centres = vec2(0.984375, 0.984375) / 2560.0;
void main() { gl_Position = vec4((position.xy + offset) * scale + centres, 0.0, 1.0); vColour = colour; }
)";
// The uniform scales the vertex alpha for a whole draw, which is how a polygon's fill gets its
// opacity; the other batches pass 1.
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
    // Stops at a shader that does not compile; otherwise the benchmark would time frames with
    // nothing drawn.
    if (!ok)
        throw std::runtime_error("shader");
    return shader;
}

// One vertex array and index array in buffers of their own, drawn as one list.
struct Batch {
    // Plain names without a destructor: a growing vector copies batches, and the copies share
    // these objects. Deleting them in a destructor would take them away from the copy still in
    // use, so they last until the context is destroyed.
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;
    GLenum mode = GL_TRIANGLES;
    float alpha = 1.0f;
    // The position the object's vertices are relative to; the frame passes it to the shader as the
    // offset.
    Point build;

    Batch(const std::vector<Vertex>& v, std::uint32_t vertexCount, const std::vector<std::uint32_t>& i,
          std::uint32_t indexCount, GLenum primitive, float fillAlpha, Point at)
        : count(static_cast<GLsizei>(indexCount)), mode(primitive), alpha(fillAlpha), build(at) {
        glCreateBuffers(1, &vertices);
        // At least one element, since OpenGL rejects a buffer storage of size 0. The flags of 0
        // make the contents fixed from here on.
        glNamedBufferStorage(
            vertices, static_cast<GLsizeiptr>(std::max<std::uint32_t>(vertexCount, 1) * sizeof(Vertex)), v.data(), 0);
        glCreateBuffers(1, &indices);
        glNamedBufferStorage(indices, static_cast<GLsizeiptr>(std::max<std::uint32_t>(indexCount, 1) * 4), i.data(), 0);
        glCreateVertexArrays(1, &vao);
        glVertexArrayVertexBuffer(vao, 0, vertices, 0, sizeof(Vertex));
        glVertexArrayElementBuffer(vao, indices);
        glEnableVertexArrayAttrib(vao, 0);
        glEnableVertexArrayAttrib(vao, 1);
        // The position is three floats, 12 bytes, so the colour starts at byte 12 of the vertex.
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        // A Direct3D colour is packed as ARGB and lies in memory as B, G, R, A: 0x80FF0000 is
        // stored as 00 00 FF 80. GL_BGRA puts the channels back in order and the normalising turns
        // 0 to 255 into 0 to 1, here red at about half alpha.
        glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
        glVertexArrayAttribBinding(vao, 0, 0);
        glVertexArrayAttribBinding(vao, 1, 0);
    }
};

// The arrays an object's Draw draws, in its order: a polygon's fill, then the bands and the
// arrows. False when it would draw sprites, which the plain side does not.
bool AppendDrawnArrays(Shape::LayerObject& object, std::vector<Batch>& batches) {
    auto* layer = object.GetShapeLayer();
    auto* line = dynamic_cast<Shape::LayerObjectLine*>(&object);
    // A hidden layer adds no batch and counts as a success, because there is nothing to leave out.
    if (layer == nullptr || !layer->IsVisible())
        return true;
    const _STYLE& style = *layer->GetStyleRecord();
    // An object that is no line object has no arrays to take here, so it only passes if its point
    // symbol is not drawn.
    if (line == nullptr)
        return !Shape::IsDrawn(style.Symbols[_STYLE::Point]);
    const Point build = object.GetBuildPosition();
    // A polygon object passes both casts, so it can add its fill here and its outline below. The
    // fill has to come first for the outline to lie over it.
    if (dynamic_cast<Shape::LayerObjectPolygon*>(&object) != nullptr && Shape::IsDrawn(style.Symbols[_STYLE::Fill]) &&
        object.GetMainVertexCount() > 0 && object.GetIndexCount() > 0) {
        // The top byte of the packed colour is its alpha: 0x80 gives 128 / 255, about 0.502.
        const float alpha = static_cast<float>(Shape::ToVertexColour(style.Symbols[_STYLE::Fill].Color) >> 24) / 255.0f;
        batches.emplace_back(object.GetMainVertices(), object.GetMainVertexCount(), object.GetIndices(),
                             object.GetIndexCount(), GL_TRIANGLES, alpha, build);
    }
    if (Shape::IsDrawn(style.Symbols[_STYLE::Outline]) && line->GetLineVertexCount() > 0 &&
        line->GetLineIndexCount() > 0)
        batches.emplace_back(line->GetLineVertices(), line->GetLineVertexCount(), line->GetLineIndices(),
                             line->GetLineIndexCount(), GL_TRIANGLES, 1.0f, build);
    if (Shape::IsDrawn(style.Symbols[_STYLE::LineDirection]) && line->GetArrowIndexCount() > 0) {
        // 0 draws the arrows as lines and 1 as triangles; other values add no batch.
        const std::int32_t mode = style.Symbols[_STYLE::LineDirection].Identifier;
        if (mode == 0 || mode == 1)
            batches.emplace_back(line->GetArrowVertices(), line->GetArrowVertexCount(), line->GetArrowIndices(),
                                 line->GetArrowIndexCount(), mode == 0 ? GL_LINES : GL_TRIANGLES, 1.0f, build);
    }
    // A drawn point symbol counts as sprites for any line object, but a breakpoint symbol only
    // when the layer's base geometry type is 2.
    return !Shape::IsDrawn(style.Symbols[_STYLE::Point]) &&
           !(Shape::IsDrawn(style.Symbols[_STYLE::Breakpoint]) && layer->GetBaseGeometryType() == 2);
}

void BM_PlainVectorTiles(benchmark::State& state) {
    // The arrays come from the engine's own build, so both draw the same triangles.
    Engine engine;
    if (!engine.Open()) {
        state.SkipWithError("the tiles never all arrived");
        return;
    }
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no EGL display");
        return;
    }
    // EGL starts out with OpenGL ES as the current API, so desktop OpenGL must be bound before the
    // context is created.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    // With no surface there is no default framebuffer to draw to, hence the renderbuffer and
    // framebuffer set up next.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);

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
    // Turns units of one pixel around the view's centre into clip space: 1280 becomes 1. The
    // vertex shader's centres add 0.984375 / 2560, which is 0.492 of a pixel, and their 2560.0 has
    // to follow View when that changes.
    glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / View, 2.0f / View);
    const GLint alpha = glGetUniformLocation(program, "alpha");
    const GLint offset = glGetUniformLocation(program, "offset");
    // In the vector layer's draw order: its layer list from the last.
    std::vector<Batch> batches;
    const auto layers = engine.layer->GetTileReader()->GetLayerList();
    bool plain = true;
    // The order counts because the batches are blended over one another. AppendDrawnArrays stands
    // before plain in the condition so that it is still called after an earlier object has
    // returned false.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (auto* object = engine.layer->GetShapeLayerRenderer()->FindLayerObject(it->GetRaw()))
            plain = AppendDrawnArrays(*object, batches) && plain;
    if (!plain) {
        state.SkipWithError("a layer draws sprites");
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Allocated once outside the frame, 2560 x 2560 x 4 = 26,214,400 bytes, so that the timing
    // holds no allocation.
    std::vector<std::uint8_t> readBack(static_cast<std::size_t>(View) * View * 4);
    auto frame = [&] {
        // The engine draws from this same thread and may leave a context of its own current, so
        // this one is selected again at each frame.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (const Batch& batch : batches) {
            glBindVertexArray(batch.vao);
            glUniform1f(alpha, batch.alpha);
            // The arrays stay as the engine built them; their place in the view comes from this
            // offset.
            glUniform2f(offset, static_cast<float>(batch.build.x), static_cast<float>(batch.build.y));
            glDrawElements(batch.mode, batch.count, GL_UNSIGNED_INT, nullptr);
        }
        // In the renderbuffer's own byte order: the fastest read the rasteriser offers.
        glReadPixels(0, 0, View, View, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
        benchmark::DoNotOptimize(readBack.data());
    };
    // Both draw the same picture: the pixels whose colour differs (the engine's B, G, R, A
    // rows from the top, the plain side's R, G, B, A rows as GL reads them) and those drawn.
    std::vector<std::uint8_t> ours;
    // One untimed frame of each side, with the engine's picture copied out for the comparison.
    engine.Frame(&ours);
    frame();
    std::int64_t differing = 0, drawn = 0;
    for (int y = 0; y < View; ++y)
        for (int x = 0; x < View; ++x) {
            const std::uint8_t* a = ours.data() + (static_cast<std::size_t>(y) * View + x) * 4;
            const std::uint8_t* b = readBack.data() + (static_cast<std::size_t>(y) * View + x) * 4;
            // Blue is byte 0 on the engine's side and byte 2 on the plain side, so the indices
            // cross over while green stays at 1. Alpha is left out. Pixels are compared at the
            // same row index, without a flip.
            differing += a[0] != b[2] || a[1] != b[1] || a[2] != b[0];
            // Counts the plain picture's pixels that are not black. It gives differing_px its
            // meaning, since two empty pictures would also differ in 0 pixels.
            drawn += b[0] != 0 || b[1] != 0 || b[2] != 0;
        }
    state.counters["differing_px"] = static_cast<double>(differing);
    state.counters["drawn_px"] = static_cast<double>(drawn);
    // Started after the comparison, so thread_ms covers the timed frames only.
    const double threadStart = ThreadMilliseconds();
    for (auto _ : state)
        frame();
    state.counters["thread_ms"] = PerIteration(ThreadMilliseconds() - threadStart, state);
    std::int64_t triangles = 0;
    for (const Batch& batch : batches)
        triangles += batch.mode == GL_TRIANGLES ? batch.count / 3 : 0;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["batches"] = static_cast<double>(batches.size());
    // Released first, because destroying a context that is still current is put off until it no
    // longer is. The engine, being a local, closes after this.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}
// The same unit and clocks as the engine's benchmark, so that the two rows can be compared column
// by column.
BENCHMARK(BM_PlainVectorTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
