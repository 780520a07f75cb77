// Dalvo's point view on a headless X server: a 10M-point LAS file loaded to its first
// frame (the sampled read, the trees, the Intensity colours and the upload), against numpy
// decoding the same fields and ranking heights and intensities with two argsorts
// (reported as the counter numpy_seconds, measured once by /usr/bin/python3); the trees of
// 10M samples with their buffers; a 5M-point frame with and without level of detail; a
// 100 x 1 cross section through 10M samples against numpy selecting the same slab. On a
// corridor scene of 1.98M points written by the demo scene script: a frame of a rotation in
// this process against plain GL drawing the same points from one buffer with the same program
// (the program's start and a rotation's input to frame, as whole processes: DalvoProgramBench.cpp).
#include "BenchSmoke.h"
#include "DalvoTreeSamples.h"

#include <Shell/CrossSection.h>
#include <Shell/DalvoApp.h>
#include <View/DalvoView.h>
#include <View/PointQuadtree.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/Xvfb.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::uint32_t Points = ZrBench::Sized<std::uint32_t>(10'000'000, 100'000);
constexpr std::uint32_t RecordLength = 28; // format 1

CDalvoApp theApp;

template <class T>
void Put(std::vector<char>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A LAS 1.2 file of format-1 points spread over spanX x spanY hundredths, kept between runs.
std::string WriteBenchFile(const char* name, std::int32_t spanX, std::int32_t spanY) {
    {
        std::filesystem::path file = ZrTesting::BenchFolder("dalvo-bench") / name;
        if (std::filesystem::exists(file) &&
            std::filesystem::file_size(file) == 227 + static_cast<std::uintmax_t>(RecordLength) * Points)
            return file.string();
        std::vector<char> header(227, 0);
        std::memcpy(header.data(), "LASF", 4);
        header[24] = 1;
        header[25] = 2;
        Put<std::uint16_t>(header, 94, 227);
        Put<std::uint32_t>(header, 96, 227);
        Put<std::uint8_t>(header, 104, 1);
        Put<std::uint16_t>(header, 105, RecordLength);
        Put<std::uint32_t>(header, 107, Points);
        for (int axis = 0; axis < 3; ++axis)
            Put<double>(header, 131 + 8 * axis, 0.01);
        // Maximum and minimum of x, y and z.
        Put<double>(header, 179, spanX * 0.01);
        Put<double>(header, 187, 0.0);
        Put<double>(header, 195, spanY * 0.01);
        Put<double>(header, 203, 0.0);
        Put<double>(header, 211, 300.0);
        Put<double>(header, 219, 200.0);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::uint64_t state = 88172645463325252ull;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        std::vector<char> block(static_cast<std::size_t>(RecordLength) * 1'000'000);
        for (std::uint32_t first = 0; first < Points; first += 1'000'000) {
            std::memset(block.data(), 0, block.size());
            for (std::uint32_t i = 0; i < 1'000'000; ++i) {
                const std::size_t at = static_cast<std::size_t>(RecordLength) * i;
                Put<std::int32_t>(block, at, static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(spanX)));
                Put<std::int32_t>(block, at + 4, static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(spanY)));
                Put<std::int32_t>(block, at + 8, static_cast<std::int32_t>(20000 + next() % 10000));
                Put<std::uint16_t>(block, at + 12, static_cast<std::uint16_t>(next()));
                block[at + 14] = 1;
                block[at + 15] = static_cast<char>(2 + next() % 4);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return file.string();
    }
}

// The load file: 2000 x 2000 units.
const std::string& BenchFile() {
    static const std::string path = WriteBenchFile("load-10m.las", 200000, 200000);
    return path;
}

// The section file: 100 x 50 units, 2000 points a square unit.
const std::string& SectionFile() {
    static const std::string path = WriteBenchFile("section-10m.las", 10000, 5000);
    return path;
}

// numpy selecting the section's slab (|y - 25| <= 0.5, 0 <= x <= 100) from the file and
// gathering the coordinates and classes of the points in it.
double NumpySlabSeconds() {
    static const double seconds = std::stod(
        ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                              "import sys, time, numpy\n"
                              "s = time.perf_counter()\n"
                              "d = open(sys.argv[1], 'rb').read()\n"
                              "t = numpy.dtype({'names': ['X', 'Y', 'Z', 'c'], 'formats': ['<i4', '<i4', '<i4', 'u1'],"
                              " 'offsets': [0, 4, 8, 15], 'itemsize': 28})\n"
                              "r = numpy.frombuffer(d, dtype=t, offset=227)\n"
                              "x = (r['X'] * 0.01).astype(numpy.float32) - numpy.float32(50)\n"
                              "y = (r['Y'] * 0.01).astype(numpy.float32) - numpy.float32(25)\n"
                              "m = (numpy.abs(y) <= 0.5) & (numpy.abs(x) <= 50)\n"
                              "u = -x[m]; z = r['Z'][m] * 0.01; c = r['c'][m]\n"
                              "print(time.perf_counter() - s)\n",
                              SectionFile()}));
    return seconds;
}

double NumpySeconds() {
    static const double seconds = std::stod(ZrTesting::RunOutput(
        {"/usr/bin/python3", "-c",
         "import sys, time, numpy\n"
         "s = time.perf_counter()\n"
         "d = open(sys.argv[1], 'rb').read()\n"
         "t = numpy.dtype({'names': ['X', 'Y', 'Z', 'i', 'c'], 'formats': ['<i4', '<i4', '<i4', '<u2', 'u1'],"
         " 'offsets': [0, 4, 8, 12, 15], 'itemsize': 28})\n"
         "r = numpy.frombuffer(d, dtype=t, offset=227)\n"
         "x = (r['X'] * 0.01).astype(numpy.float32)\n"
         "y = (r['Y'] * 0.01).astype(numpy.float32)\n"
         "z = (r['Z'] * 0.01).astype(numpy.float32)\n"
         "c = r['c'].astype(numpy.float32)\n"
         "hr = numpy.argsort(z)\n"
         "ir = numpy.argsort(r['i'])\n"
         "print(time.perf_counter() - s)\n",
         BenchFile()}));
    return seconds;
}

constexpr const char* VertexShader = "#version 110\nvarying float clas;\nvoid main()\n{\n\tclas = gl_Vertex.w;\n"
                                     "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);\n"
                                     "\tgl_FrontColor = gl_Color;\n}\n";
constexpr const char* FragmentShader = "#version 110\n#extension GL_EXT_gpu_shader4 : enable\nuniform int layer;\n"
                                       "varying float clas;\nvoid main()\n{\n\tint bit = 1 << int(clas + 0.5);\n"
                                       "\tif ((layer & bit) != 0)\n\t\tgl_FragColor = vec4(gl_Color.rgb, 1.0);\n"
                                       "\telse\n\t\tdiscard;\n}\n";

// One headless X server and one view for every benchmark of this program.
CDalvoView* BenchView() {
    static std::unique_ptr<ZrTesting::XvfbServer> server;
    // Destroyed at exit before its server, its window first, as its frame would.
    struct DestroyFirst {
        void operator()(CDalvoView* view) const {
            if (view->m_hWnd != nullptr)
                view->DestroyWindow();
            delete view;
        }
    };
    static std::unique_ptr<CDalvoView, DestroyFirst> view;
    static bool tried = false;
    if (tried)
        return view != nullptr && view->m_bGLReady ? view.get() : nullptr;
    tried = true;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    // No window manager: the program's first frame is read from its own top-level window, not a frame around it.
    server = std::make_unique<ZrTesting::XvfbServer>("1024x768x24", ZrTesting::WindowManager::Absent);
    setenv("DISPLAY", server->Display().c_str(), 1);
    const std::filesystem::path folder = ZrTesting::BenchFolder("dalvo-bench");
    std::filesystem::current_path(folder);
    for (const auto& [name, text] :
         {std::pair<const char*, const char*>{"Shader.vert", VertexShader}, {"Shader.frag", FragmentShader}}) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::permissions(name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    view.reset(new CDalvoView());
    if (!view->CreateEx(0, AfxRegisterWndClass(0), u"Dalvo", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr,
                        0) ||
        !view->m_bGLReady)
        return nullptr;
    view->SendMessage(WM_SIZE, 0, MAKELPARAM(800, 600));
    return view.get();
}

void BM_LoadToFirstFrame(benchmark::State& state) {
    const std::string path = BenchFile();
    CDalvoView* view = BenchView();
    if (view == nullptr) {
        state.SkipWithError("no OpenGL view");
        return;
    }
    theApp.m_loadingPoints = 10'000'000;
    for (auto _ : state) {
        view->OpenLasFiles(&path, 1);
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        glFinish();
        state.PauseTiming();
        if (!view->m_bLoaded)
            state.SkipWithError("the file did not load");
        state.counters["drawn"] = static_cast<double>(view->m_drawnPoints);
        view->CloseData();
        view->m_paintCount = 0;
        state.ResumeTiming();
    }
    state.counters["numpy_seconds"] = NumpySeconds();
}
BENCHMARK(BM_LoadToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(2))->UseRealTime();

// The trees of 10M samples with their GPU side: insertion, the shuffled buffers and the
// positions, against numpy binning as many points into the same 32 x 32 leaves by sorting
// their cell keys (numpy_binning_seconds).
void BM_TreesWithBuffers(benchmark::State& state) {
    using DalvoBench::Samples;
    using DalvoBench::Side;
    CDalvoView* view = BenchView();
    if (view == nullptr || !wglMakeCurrent(view->m_gl.deviceContext, view->m_gl.renderingContext)) {
        state.SkipWithError("no OpenGL view");
        return;
    }
    const std::vector<float>& samples = DalvoBench::TreeSamples();
    for (auto _ : state) {
        CPointQuadtree tree(CBoundingBox(0, 0, 0, Side, Side, 300));
        for (std::int32_t k = 0; k < Samples; ++k)
            tree.Insert(samples.data(), k);
        tree.BuildBuffers(1);
        tree.SetPositions(samples.data());
        glFinish();
    }
    state.counters["numpy_binning_seconds"] = DalvoBench::NumpyLeafBinningSeconds();
}
BENCHMARK(BM_TreesWithBuffers)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(2))->UseRealTime();

// One frame of the 10M-point file read at every second point (5M samples), with level of
// detail (argument 1) and without (0), on the software rasteriser.
void BM_FrameOfFiveMillion(benchmark::State& state) {
    const std::string path = BenchFile();
    CDalvoView* view = BenchView();
    if (view == nullptr) {
        state.SkipWithError("no OpenGL view");
        return;
    }
    theApp.m_loadingPoints = 5'000'000;
    view->OpenLasFiles(&path, 1);
    if (!view->m_bLoaded) {
        state.SkipWithError("the file did not load");
        return;
    }
    view->m_bLevelOfDetail = state.range(0) != 0;
    for (auto _ : state) {
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        glFinish();
    }
    state.counters["drawn"] = static_cast<double>(view->m_drawnPoints);
    view->m_bLevelOfDetail = true;
    view->CloseData();
    view->m_paintCount = 0;
    theApp.m_loadingPoints = 10'000'000;
}
BENCHMARK(BM_FrameOfFiveMillion)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(5))
    ->UseRealTime();

// A 100 x 1 unit cross section through the 10M samples of the section file (about 200,000
// points): the slab selection in the trees and one point read per selected point, against
// numpy's selection of the same slab from the file (numpy_seconds).
void BM_SectionOfTenMillion(benchmark::State& state) {
    const std::string path = SectionFile();
    CDalvoView* view = BenchView();
    if (view == nullptr) {
        state.SkipWithError("no OpenGL view");
        return;
    }
    theApp.m_loadingPoints = 10'000'000;
    view->OpenLasFiles(&path, 1);
    if (!view->m_bLoaded || !wglMakeCurrent(view->m_gl.deviceContext, view->m_gl.renderingContext)) {
        state.SkipWithError("the file did not load");
        return;
    }
    CSectionLine line;
    line.SetStart(new float[3]{-50, 0, 250});
    line.SetEnd(new float[3]{50, 0, 250});
    float width = 0.5f;
    CCrossView section;
    section.m_pWidth = &width;
    std::uint32_t selected = 0;
    for (auto _ : state) {
        section.SetSection(view->m_pFiles, view->m_ppTrees, &line);
        selected = section.m_counts.empty() ? 0 : section.m_counts[0];
    }
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["numpy_seconds"] = NumpySlabSeconds();
    view->CloseData();
    view->m_paintCount = 0;
}
BENCHMARK(BM_SectionOfTenMillion)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();

// The corridor scene of the demo script, 1.98M points, kept between runs.
const std::string& SceneFile() {
    static const std::string path = [] {
        const std::string points = ZrBench::Sized<std::string>("1980000", "100000");
        const std::filesystem::path file = ZrTesting::BenchFolder("dalvo-bench") / ("corridor-" + points + ".las");
        if (!std::filesystem::exists(file))
            ZrTesting::RunOutput({"/usr/bin/python3", ZR_BENCH_TESTING_DATA "/Dalvo/make_demo_las.py", file.string(),
                                  "--points", points});
        return file.string();
    }();
    return path;
}

// The scene loaded into the view, drawn from the home view.
CDalvoView* SceneView() {
    CDalvoView* view = BenchView();
    if (view == nullptr)
        return nullptr;
    if (!view->m_bLoaded) {
        const std::string path = SceneFile();
        theApp.m_loadingPoints = 10'000'000;
        view->OpenLasFiles(&path, 1);
        for (int k = 0; k < 3; ++k)
            ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    return view->m_bLoaded ? view : nullptr;
}

// One frame of a rotation: the camera turns a degree, the view draws.
void BM_RotationFrame(benchmark::State& state) {
    CDalvoView* view = SceneView();
    if (view == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    for (auto _ : state) {
        view->m_gl.camera.Orbit(0, 0, 1);
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        glFinish();
    }
    state.counters["drawn"] = static_cast<double>(view->m_drawnPoints);
}
BENCHMARK(BM_RotationFrame)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(20))->UseRealTime();

// The same frame drawn plainly: the points of every leaf (positions with the class, colours)
// copied into one buffer, drawn by one call with the view's program, camera and point size.
void BM_PlainGlRotationFrame(benchmark::State& state) {
    CDalvoView* view = SceneView();
    if (view == nullptr || !wglMakeCurrent(view->m_gl.deviceContext, view->m_gl.renderingContext)) {
        state.SkipWithError("the scene did not load");
        return;
    }
    ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const std::uint32_t drawn = view->m_drawnPoints;
    // The view draws with the level of detail at the shared point size, else at 2.
    const GLfloat pointSize = view->m_bLevelOfDetail ? g_pointSize : 2.0f;
    std::vector<float> positions;
    std::vector<std::uint8_t> colours;
    const std::function<void(CQuadtreeNode&)> collect = [&](CQuadtreeNode& node) {
        if (!node.IsLeaf()) {
            for (CQuadtreeNode* child : node.children)
                collect(*child);
            return;
        }
        if (node.buffer == nullptr || node.pointCount == 0)
            return;
        std::unique_ptr<std::uint8_t[]> p(node.buffer->ReadPositions()), c(node.buffer->ReadColours());
        if (p == nullptr || c == nullptr)
            return;
        const auto* f = reinterpret_cast<const float*>(p.get());
        positions.insert(positions.end(), f, f + 4 * static_cast<std::size_t>(node.pointCount));
        colours.insert(colours.end(), c.get(), c.get() + 3 * static_cast<std::size_t>(node.pointCount));
    };
    for (std::uint32_t i = 0; i < view->m_ppTrees[0]->cellCount; ++i)
        collect(view->m_ppTrees[0]->cells[i]);
    const auto count = static_cast<GLsizei>(std::min<std::size_t>(positions.size() / 4, drawn));
    using GenBuffers = void (*)(GLsizei, GLuint*);
    using BindBuffer = void (*)(GLenum, GLuint);
    using BufferData = void (*)(GLenum, std::ptrdiff_t, const void*, GLenum);
    using BufferSubData = void (*)(GLenum, std::ptrdiff_t, std::ptrdiff_t, const void*);
    using DeleteBuffers = void (*)(GLsizei, const GLuint*);
    const auto gen = reinterpret_cast<GenBuffers>(wglGetProcAddress("glGenBuffers"));
    const auto bind = reinterpret_cast<BindBuffer>(wglGetProcAddress("glBindBuffer"));
    const auto data = reinterpret_cast<BufferData>(wglGetProcAddress("glBufferData"));
    const auto sub = reinterpret_cast<BufferSubData>(wglGetProcAddress("glBufferSubData"));
    const auto release = reinterpret_cast<DeleteBuffers>(wglGetProcAddress("glDeleteBuffers"));
    if (gen == nullptr || bind == nullptr || data == nullptr || sub == nullptr || release == nullptr) {
        state.SkipWithError("no buffer objects");
        return;
    }
    GLuint buffer = 0;
    gen(1, &buffer);
    bind(GL_ARRAY_BUFFER, buffer);
    const std::size_t positionBytes = positions.size() * sizeof(float);
    data(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(positionBytes + colours.size()), nullptr, GL_STATIC_DRAW);
    sub(GL_ARRAY_BUFFER, 0, static_cast<std::ptrdiff_t>(positionBytes), positions.data());
    sub(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(positionBytes), static_cast<std::ptrdiff_t>(colours.size()),
        colours.data());
    const std::uint32_t mask = view->m_pFiles->GetClassMask();
    for (auto _ : state) {
        view->m_gl.camera.Orbit(0, 0, 1);
        glClearColor(view->m_clearColour[0], view->m_clearColour[1], view->m_clearColour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view->m_gl.BeginFrame();
        view->m_gl.UseShader();
        view->m_gl.program->SetUniform("layer", static_cast<std::int32_t>(mask));
        bind(GL_ARRAY_BUFFER, buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, nullptr);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(positionBytes));
        glPointSize(pointSize);
        glDrawArrays(GL_POINTS, 0, count);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        bind(GL_ARRAY_BUFFER, 0);
        view->m_gl.UnuseShader();
        SwapBuffers(view->m_gl.deviceContext);
        glFinish();
    }
    release(1, &buffer);
    state.counters["drawn"] = static_cast<double>(count);
}
BENCHMARK(BM_PlainGlRotationFrame)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(20))->UseRealTime();

} // namespace
