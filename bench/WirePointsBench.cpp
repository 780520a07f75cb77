// The 3-D viewer's wire points as the main window delivers them: 2,000,000 records of three
// doubles (48 MB, a tenth of them outside the box) read by Arb::ReadPointRecords and handed to
// Viewer3DImpl::AddPointSet (box filter, scene coordinates, vertex buffer on llvmpipe), under
// Xvfb. "x_numpy" is that time over numpy.fromfile of the same file with the same box mask
// and float32 vertices.
#include "BenchSmoke.h"

#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/MainWindow/Viewer3D.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/Xvfb.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Count = 2'000'000;
constexpr double MinX = 395000, MinY = 107000, Side = 1000;

// Writes the records once and returns the path. Later calls use the static, and later runs reuse
// the file if its size fits. Both the viewer benchmark and the numpy script read this one file.
std::filesystem::path PointFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = ZrTesting::BenchFolder("wire-points-bench") / "points.bin";
        // 2,000,000 records of 24 bytes make 48,000,000 bytes. A file of another size, such as one
        // cut short, is written again.
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) == Count * 24)
            return path;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> inside(0, Side), outside(Side, Side * 1.1), height(300, 340);
        std::vector<double> values;
        values.reserve(Count * 3);
        for (std::size_t i = 0; i < Count; ++i) {
            // Records 9, 19, 29 and so on get an X from 396000 to 396100, past the right edge of
            // the box. Y stays inside for all records, so X alone decides what the filter drops.
            values.push_back(MinX + (i % 10 == 9 ? outside(random) : inside(random)));
            values.push_back(MinY + inside(random));
            values.push_back(height(random));
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
        return path;
    }();
    return file;
}

// Members are destroyed in reverse order: the viewer and device go first and the X server last, so
// the display outlives what draws on it. Keep server as the first member.
struct Viewer {
    std::unique_ptr<ZrTesting::XvfbServer> server;
    Graphics::GraphicsInfrastructure infrastructure;
    Graphics::GraphicsDevice device;
    Core::Ptr<Arb::Components::impl::Viewer3DImpl> viewer;

    Viewer() {
        // The environment must be complete before the device is created. DISPLAY can be set only
        // once the server runs, because the server supplies its name.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        server = std::make_unique<ZrTesting::XvfbServer>("1024x768x24");
        setenv("DISPLAY", server->Display().c_str(), 1);
        Core::Ptr<Graphics::IGraphicsDevice> made;
        infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, made.GetAddressOf());
        device = Graphics::GraphicsDevice(made);
        Open();
    }
    // Closes the current viewer, if there is one, and puts an empty one in its place on the same
    // device. The box runs from 395000 to 396000 and from 107000 to 108000, whole numbers that a
    // float holds exactly.
    void Open() {
        if (viewer)
            viewer->Close();
        viewer = Arb::CreateViewer3D(infrastructure, device, u"Vizualizacija", 320, 240,
                                     {{static_cast<float>(MinX), static_cast<float>(MinY)},
                                      {static_cast<float>(MinX + Side), static_cast<float>(MinY + Side)}});
    }
};

// Runs the script once per process and keeps its answer, so both counters below rest on the same
// measurement. The script takes the median of seven passes, which leaves out the start of Python
// and a slow first read. It subtracts the box centre and keeps points within 500 of it on both
// axes, the same box that the viewer gets.
double NumpySeconds() {
    static const double seconds =
        std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                        "import numpy, sys, time\n"
                                        "best = []\n"
                                        "for _ in range(7):\n"
                                        "    s = time.perf_counter()\n"
                                        "    p = numpy.fromfile(sys.argv[1], dtype='<f8').reshape(-1, 3)\n"
                                        "    ox, oy, h = 395500.0, 107500.0, 500.0\n"
                                        "    x = (p[:, 0] - ox).astype(numpy.float32)\n"
                                        "    z = (p[:, 1] - oy).astype(numpy.float32)\n"
                                        "    keep = (x >= -h) & (x <= h) & (z >= -h) & (z <= h)\n"
                                        "    v = numpy.empty((int(keep.sum()), 3), numpy.float32)\n"
                                        "    v[:, 0] = x[keep]\n"
                                        "    v[:, 1] = p[keep, 2]\n"
                                        "    v[:, 2] = z[keep]\n"
                                        "    best.append(time.perf_counter() - s)\n"
                                        "best.sort()\n"
                                        "print(best[len(best) // 2])\n",
                                        PointFile().string()}));
    return seconds;
}

void BM_ReadAndAddPointSet(benchmark::State& state) {
    const std::filesystem::path file = PointFile();
    // Static, so the X server and device are set up once, even if the library calls this function
    // several times.
    static Viewer viewer;
    double total = 0;
    int batches = 0;
    for (auto _ : state) {
        // A fresh viewer now and then, so that the batches do not pile up.
        if (++batches % 5 == 0) {
            // The viewer is replaced before batches 5, 10 and so on. Pausing keeps this out of the
            // library's time, and total leaves it out as well because its clock starts further
            // down.
            state.PauseTiming();
            viewer.Open();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        const std::vector<Geometry::Point3<double>> points = Arb::ReadPointRecords(file);
        viewer.viewer->AddPointSet(points, Geometry::Color4<float>{1.0f, 0.65f, 0.0f, 1.0f}, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checks the records read, including those outside the box, and not the number of points
        // the viewer kept.
        if (points.size() != Count)
            state.SkipWithError("the file read back another number of records");
    }
    // Average seconds per iteration divided by numpy's median: 0.05 s against 0.10 s gives 0.5, so
    // below 1 means faster than numpy.
    state.counters["x_numpy"] = total / static_cast<double>(state.iterations()) / NumpySeconds();
    state.counters["numpy_ms"] = NumpySeconds() * 1000;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Count * 24));
}
BENCHMARK(BM_ReadAndAddPointSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(10));

} // namespace
