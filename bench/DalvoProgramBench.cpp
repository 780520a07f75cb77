// The program dalvo as its user runs it, on a headless X server of its own, on random
// clouds at UTM coordinates written by the test data's LAS writer (bench/dalvo_bench_las.py)
// and on the corridor scene of the demo script (in its points' order, at the demo's place),
// each measure interleaved with its peer in the same run and reported as medians:
// - start to the first frame that shows the points, 1.98M and 19.8M points, against
//   /usr/bin/python3 decoding the same file with numpy and sorting heights and intensities,
//   as a whole process from its start to its end; on the corridor also beside busy loops (one
//   and two a processor), which load the machine for both alike;
// - a rotation, from the pointer's move in a left drag (XTest, 30 ms after the picture of the
//   move before) to the new frame on the screen, and the time between new frames in a steady drag, against the plain
//   GL program dalvo-plain-gl drawing the same points from one buffer with the view's shaders,
//   in a window of the view's size, driven the same way.
#include "BenchSmoke.h"

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/Xvfb.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The cloud of `points` random points over 1000 x 1000 m from (x0, y0), kept between runs.
std::string CloudFile(std::uint32_t points, int seed, double x0, double y0) {
    const std::filesystem::path file =
        ZrTesting::BenchFolder("dalvo-program-bench") / ("utm-" + std::to_string(points) + ".las");
    if (!std::filesystem::exists(file))
        ZrTesting::RunOutput({"/usr/bin/python3", ZR_BENCH_SOURCE "/dalvo_bench_las.py", file.string(),
                              std::to_string(points), std::to_string(seed), std::to_string(x0), std::to_string(y0)});
    return file.string();
}

// The cloud of each size: at two UTM places of their own.
std::string CloudOf(std::uint32_t points) {
    return points >= 10'000'000 ? CloudFile(points, 11, 389216.0, 6621043.0)
                                : CloudFile(points, 7, 637412.0, 5213877.0);
}

// The demo script's corridor scene of 1.98M points, kept between runs.
std::string CorridorFile() {
    const std::string points = ZrBench::Sized<std::string>("1980000", "100000");
    const std::filesystem::path file = ZrTesting::BenchFolder("dalvo-program-bench") / ("corridor-" + points + ".las");
    if (!std::filesystem::exists(file))
        ZrTesting::RunOutput(
            {"/usr/bin/python3", ZR_BENCH_TESTING_DATA "/Dalvo/make_demo_las.py", file.string(), "--points", points});
    return file.string();
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// numpy decoding the file's coordinates (in double, less the box's centre, as floats), its
// intensities and classes, and sorting heights and intensities: the whole process, in seconds.
double NumpyProcessSeconds(const std::string& path) {
    const auto start = Clock::now();
    ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                          "import sys, struct, numpy\n"
                          "d = open(sys.argv[1], 'rb').read()\n"
                          "start, = struct.unpack_from('<I', d, 96)\n"
                          "length, n = struct.unpack_from('<HI', d, 105)\n"
                          "scale = struct.unpack_from('<3d', d, 131); offset = struct.unpack_from('<3d', d, 155)\n"
                          "b = struct.unpack_from('<6d', d, 179)\n"
                          "centre = [(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2]\n"
                          "t = numpy.dtype({'names': ['X', 'Y', 'Z', 'i', 'c'], 'formats': ['<i4', '<i4', '<i4', '<u2',"
                          " 'u1'], 'offsets': [0, 4, 8, 12, 15], 'itemsize': length})\n"
                          "r = numpy.frombuffer(d, dtype=t, count=n, offset=start)\n"
                          "p = [(r[a] * scale[k] + (offset[k] - centre[k])).astype(numpy.float32)"
                          " for k, a in enumerate('XYZ')]\n"
                          "c = (r['c'] & 31).astype(numpy.float32)\n"
                          "hr = numpy.argsort(p[2])\n"
                          "ir = numpy.argsort(r['i'])\n"
                          "print(len(hr) + len(ir))\n",
                          path});
    return SecondsSince(start);
}

// The display's mapped top-level windows at least 600 pixels wide.
std::vector<::Window> WideWindows(::Display* display) {
    std::vector<::Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.width >= 600)
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Four rows of the window's middle, up to 1200 pixels wide; empty when it cannot be read.
std::vector<unsigned long> Band(::Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.height < 8)
        return {};
    const int width = std::min(attributes.width, 1200);
    XImage* image =
        XGetImage(display, window, 0, attributes.height / 2, static_cast<unsigned>(width), 4, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<unsigned long> pixels;
    pixels.reserve(4 * static_cast<std::size_t>(width));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The view's background (0x7F99FF) with points on it: an empty window, or a frame the view
// has not drawn yet, does not count.
bool ShowsPoints(const std::vector<unsigned long>& band) {
    int background = 0, points = 0;
    for (unsigned long p : band) {
        if (p == 0x7F99FF || p == 0x8099FF)
            ++background;
        else if (p != 0xFFFFFF && p != 0xF0F0F0)
            ++points;
    }
    return background >= 100 && points >= 50;
}

// The new top-level window (not in `before`) that first shows points, or 0 at the deadline.
::Window WaitForPoints(::Display* display, const std::vector<::Window>& before, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        for (::Window window : WideWindows(display))
            if (std::find(before.begin(), before.end(), window) == before.end() && ShowsPoints(Band(display, window)))
                return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// The largest child of a top-level window (the program's point view), or the window itself.
::Window LargestChild(::Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window best = window;
    long bestArea = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return window;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            static_cast<long>(attributes.width) * attributes.height > bestArea) {
            bestArea = static_cast<long>(attributes.width) * attributes.height;
            best = children[i];
        }
    }
    if (children != nullptr)
        XFree(children);
    return best;
}

// The CPU time the process has taken, in clock ticks (all its threads).
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long long user = 0, system = 0;
    // After the name: state, then 10 fields before utime and stime.
    for (int k = 0; k < 11 && fields >> field; ++k) {
    }
    fields >> user >> system;
    return user + system;
}

// Waits until the process has taken no CPU time for 100 ms (its frames drawn), at most 10 seconds.
void WaitUntilIdle(pid_t pid) {
    long long last = CpuTicks(pid);
    auto since = Clock::now();
    const auto deadline = since + std::chrono::seconds(10);
    while (Clock::now() < deadline && SecondsSince(since) < 0.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long long now = CpuTicks(pid);
        if (now != last) {
            last = now;
            since = Clock::now();
        }
    }
}

// The screen point a third into the window, with the left button pressed there, long after
// the press before (not a double click).
std::pair<int, int> PressInside(::Display* display, ::Window window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 3, attributes.height / 3, &x,
                          &y, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    return {x, y};
}

void Release(::Display* display) {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

// A left drag over the window, as a hand follows the picture: each of `moves` pointer moves
// of 6 pixels, made 30 ms after the picture of the move before, timed to the frame that
// changes the window's middle.
std::vector<double> MoveTimes(::Display* display, ::Window window, pid_t pid, int moves) {
    auto [x, y] = PressInside(display, window);
    WaitUntilIdle(pid);
    std::vector<double> times;
    for (int k = 0; k < moves; ++k) {
        const std::vector<unsigned long> before = Band(display, window);
        x += 6;
        const auto start = Clock::now();
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XFlush(display);
        bool changed = false;
        while (!changed && SecondsSince(start) < 10) {
            std::vector<unsigned long> now = Band(display, window);
            changed = !now.empty() && now != before;
            if (!changed)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!changed)
            break;
        times.push_back(SecondsSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Release(display);
    WaitUntilIdle(pid);
    return times;
}

// A steady left drag for the given time, 2 pixels every 10 ms as a hand drags: the times
// between the new pictures of the window's middle (the first, after the drag's start, left out).
std::vector<double> DragIntervals(::Display* display, ::Window window, pid_t pid, double seconds) {
    auto [x, y] = PressInside(display, window);
    WaitUntilIdle(pid);
    std::vector<double> intervals;
    std::vector<unsigned long> last = Band(display, window);
    const auto start = Clock::now();
    auto moved = start - std::chrono::seconds(1);
    std::optional<Clock::time_point> changed;
    // At least two intervals, on a slow build too (at most 30 seconds).
    while ((SecondsSince(start) < seconds || intervals.size() < 2) && SecondsSince(start) < 30) {
        if (Clock::now() - moved >= std::chrono::milliseconds(10)) {
            x += 2;
            XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
            XFlush(display);
            moved = Clock::now();
        }
        std::vector<unsigned long> now = Band(display, window);
        if (!now.empty() && now != last) {
            const auto at = Clock::now();
            if (changed)
                intervals.push_back(std::chrono::duration<double>(at - *changed).count());
            changed = at;
            last = std::move(now);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    Release(display);
    WaitUntilIdle(pid);
    return intervals;
}

// One server for the benchmarks, with no window manager: the programs' windows are read as they draw them.
::Display* BenchDisplay() {
    static std::unique_ptr<ZrTesting::XvfbServer> server;
    static ::Display* display = nullptr;
    if (server != nullptr)
        return display;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    server = std::make_unique<ZrTesting::XvfbServer>("1280x1024x24", ZrTesting::WindowManager::Absent);
    setenv("DISPLAY", server->Display().c_str(), 1);
    display = XOpenDisplay(nullptr);
    if (display != nullptr)
        // A window that goes while it is read is no error of the benchmark's.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    return display;
}

// Waits for the programs' windows to go.
void WaitForWindowsGone(::Display* display, std::size_t count) {
    for (int k = 0; k < 300 && WideWindows(display).size() > count; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Started {
    pid_t pid = 0;
    ::Window window = 0;
    double seconds = 0;
};

// dalvo started with the file, with settings of its own, to its first frame of points.
Started StartDalvo(::Display* display, const std::string& path) {
    const std::filesystem::path folder = ZrTesting::BenchFolder("dalvo-program-bench");
    const std::string home = (folder / "config").string();
    std::filesystem::remove_all(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::vector<::Window> before = WideWindows(display);
    Started started;
    const auto start = Clock::now();
    started.pid = Spawn({ZR_DALVO_PROGRAM, path}, folder);
    if (started.pid != 0)
        started.window = WaitForPoints(display, before, 300);
    started.seconds = SecondsSince(start);
    return started;
}

const std::vector<std::int64_t>& StartSizes() {
    static const std::vector<std::int64_t> sizes =
        ZrBench::IsSmokeRun() ? std::vector<std::int64_t>{100'000} : std::vector<std::int64_t>{1'980'000, 19'800'000};
    return sizes;
}

// Rounds of dalvo started to its first frame, each followed by numpy's process on the same file.
void StartRounds(benchmark::State& state, const std::string& path, int rounds = 3) {
    ::Display* display = BenchDisplay();
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    const std::size_t own = WideWindows(display).size();
    for (auto _ : state) {
        std::vector<double> dalvo, numpy;
        for (int round = 0; round < ZrBench::Runs(rounds); ++round) {
            const Started started = StartDalvo(display, path);
            Stop(started.pid);
            WaitForWindowsGone(display, own);
            if (started.window == 0) {
                state.SkipWithError("no points were drawn");
                return;
            }
            dalvo.push_back(started.seconds);
            numpy.push_back(NumpyProcessSeconds(path));
        }
        state.SetIterationTime(Median(dalvo));
        state.counters["numpy_process_s"] = Median(numpy);
        state.counters["ratio"] = Median(dalvo) / Median(numpy);
    }
}

void BM_ProgramStartToFirstFrame(benchmark::State& state) {
    StartRounds(state, CloudOf(static_cast<std::uint32_t>(state.range(0))));
}
BENCHMARK(BM_ProgramStartToFirstFrame)
    ->ArgsProduct({StartSizes()})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_ProgramStartOnTheCorridor(benchmark::State& state) { StartRounds(state, CorridorFile()); }
BENCHMARK(BM_ProgramStartOnTheCorridor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Threads that spin until destroyed: a loaded machine, the same for the program and its peer.
class BusyLoops {
public:
    explicit BusyLoops(unsigned count) {
        for (unsigned k = 0; k < count; ++k)
            m_threads.emplace_back([this] {
                volatile std::uint64_t spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
    }
    ~BusyLoops() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The same with busy loops beside both, one or two a processor (the argument, in halves of the
// processor count: 2 is one a processor).
void BM_ProgramStartOnTheCorridorBesideBusyLoops(benchmark::State& state) {
    const std::string path = CorridorFile();
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const BusyLoops loops(static_cast<unsigned>(state.range(0)) * processors / 2);
    state.counters["busy_loops"] = static_cast<double>(static_cast<unsigned>(state.range(0)) * processors / 2);
    // A loaded machine is noisier: more rounds for the medians.
    StartRounds(state, path, 7);
}
BENCHMARK(BM_ProgramStartOnTheCorridorBesideBusyLoops)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// Rounds of a drag in dalvo, each followed by the same drag in the plain GL program.
void RotationRounds(benchmark::State& state, const std::string& path) {
    ::Display* display = BenchDisplay();
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    const std::size_t own = WideWindows(display).size();
    const std::filesystem::path folder = ZrTesting::BenchFolder("dalvo-program-bench");
    const std::string shaders = std::filesystem::path(ZR_DALVO_PROGRAM).parent_path().string();
    const int moves = ZrBench::Sized(12, 2);
    const double dragSeconds = ZrBench::Sized(3.0, 0.5);
    for (auto _ : state) {
        std::vector<double> dalvo, plain, dalvoDrag, plainDrag;
        for (int round = 0; round < ZrBench::Runs(3); ++round) {
            const Started started = StartDalvo(display, path);
            if (started.window == 0) {
                Stop(started.pid);
                state.SkipWithError("no points were drawn");
                return;
            }
            const ::Window view = LargestChild(display, started.window);
            WaitUntilIdle(started.pid);
            const std::vector<double> times = MoveTimes(display, view, started.pid, moves);
            dalvo.insert(dalvo.end(), times.begin(), times.end());
            const std::vector<double> intervals = DragIntervals(display, view, started.pid, dragSeconds);
            dalvoDrag.insert(dalvoDrag.end(), intervals.begin(), intervals.end());
            XWindowAttributes size{};
            XGetWindowAttributes(display, view, &size);
            Stop(started.pid);
            WaitForWindowsGone(display, own);

            const std::vector<::Window> before = WideWindows(display);
            const pid_t peer = Spawn(
                {ZR_DALVO_PLAIN_GL, path, shaders, std::to_string(size.width), std::to_string(size.height)}, folder);
            const ::Window window = peer != 0 ? WaitForPoints(display, before, 300) : 0;
            if (window != 0) {
                WaitUntilIdle(peer);
                const std::vector<double> peerTimes = MoveTimes(display, window, peer, moves);
                plain.insert(plain.end(), peerTimes.begin(), peerTimes.end());
                const std::vector<double> intervals = DragIntervals(display, window, peer, dragSeconds);
                plainDrag.insert(plainDrag.end(), intervals.begin(), intervals.end());
            }
            Stop(peer);
            WaitForWindowsGone(display, own);
            if (window == 0) {
                state.SkipWithError("the plain GL program drew no points");
                return;
            }
        }
        if (dalvo.empty() || plain.empty() || dalvoDrag.empty() || plainDrag.empty()) {
            state.SkipWithError("a move drew no new frame");
            return;
        }
        state.SetIterationTime(Median(dalvo));
        state.counters["plain_gl_s"] = Median(plain);
        state.counters["ratio"] = Median(dalvo) / Median(plain);
        state.counters["moves"] = static_cast<double>(dalvo.size());
        state.counters["drag_frame_s"] = Median(dalvoDrag);
        state.counters["plain_drag_frame_s"] = Median(plainDrag);
        state.counters["drag_ratio"] = Median(dalvoDrag) / Median(plainDrag);
    }
}

void BM_RotationInputToFrame(benchmark::State& state) {
    RotationRounds(state, CloudOf(ZrBench::Sized<std::uint32_t>(1'980'000, 100'000)));
}
BENCHMARK(BM_RotationInputToFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_RotationOnTheCorridor(benchmark::State& state) { RotationRounds(state, CorridorFile()); }
BENCHMARK(BM_RotationOnTheCorridor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
