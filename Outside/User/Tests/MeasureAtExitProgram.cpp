// A program whose thread measures text and ends only after the window libraries' static
// objects are gone, as a thread still ending while the process exits does. It loads the
// libraries after registering its own exit handler, so that handler runs after their static
// objects have been destroyed: it lets the thread end then and waits for it. With "measure",
// the thread measures once more then and must get the sizes it got before. With "peek", a
// window is made and the exit handler reads the thread's queue after the libraries' static
// objects are gone, as a timer worker still waiting then does; it finds the window tables whole.
// Exit code 0; 3 when the library does not load, 4 when the thread does not measure, 5 when
// the late measure differs, 6 when the window is not made, 7 when it is gone from the table
// after the libraries.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_measured{false};
std::atomic<bool> g_librariesGone{false};
std::thread* g_thread = nullptr;
using BaseUnits = long (*)();
BaseUnits g_measure = nullptr; // set: measure again at the thread's end
std::atomic<long> g_units{0};
std::atomic<long> g_lateUnits{0};
using PeekMessage = int (*)(void* message, void* window, unsigned filterMin, unsigned filterMax, unsigned remove);
PeekMessage g_peek = nullptr; // set: read the queue after the libraries
using IsWindow = int (*)(void* window);
IsWindow g_isWindow = nullptr;
void* g_window = nullptr;

// Built on the thread after the measurer, so torn down before it: holds the thread's end
// back until the process exits.
struct HoldBack {
    void Touch() {}
    ~HoldBack() {
        for (int i = 0; i < 5000 && !g_librariesGone.load(); ++i)
            std::this_thread::sleep_for(1ms);
        if (g_measure != nullptr)
            g_lateUnits = g_measure();
    }
};

void AfterLibraries() {
    g_librariesGone = true;
    if (g_thread != nullptr && g_thread->joinable())
        g_thread->join();
    if (g_measure != nullptr && g_lateUnits.load() != g_units.load()) {
        std::fprintf(stderr, "late measure %ld, first %ld\n", g_lateUnits.load(), g_units.load());
        _exit(5);
    }
    if (g_peek != nullptr) {
        alignas(16) unsigned char message[256] = {};
        // The window, shown and never painted, asks for its paint at every read.
        for (int i = 0; i < 3; ++i)
            g_peek(message, nullptr, 0, 0, 1 /* PM_REMOVE */);
        if (g_isWindow(g_window) == 0) {
            std::fprintf(stderr, "the window is gone from the table\n");
            _exit(7);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool measureLate = argc > 1 && std::string_view(argv[1]) == "measure";
    const bool peekLate = argc > 1 && std::string_view(argv[1]) == "peek";
    if (peekLate)
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    std::atexit(&AfterLibraries);
    void* library = dlopen(ZR_USER_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto baseUnits = reinterpret_cast<BaseUnits>(dlsym(library, "GetDialogBaseUnits"));
    if (baseUnits == nullptr)
        return 3;
    if (measureLate)
        g_measure = baseUnits;
    if (peekLate) {
        using CreateWindow = void* (*)(std::uint32_t, const char16_t*, const char16_t*, std::uint32_t, int, int, int,
                                       int, void*, void*, void*, void*);
        auto create = reinterpret_cast<CreateWindow>(dlsym(library, "CreateWindowExW"));
        g_peek = reinterpret_cast<PeekMessage>(dlsym(library, "PeekMessageW"));
        g_isWindow = reinterpret_cast<IsWindow>(dlsym(library, "IsWindow"));
        if (create == nullptr || g_peek == nullptr || g_isWindow == nullptr)
            return 3;
        g_window = create(0, u"STATIC", u"late", 0x10000000 /* WS_VISIBLE */, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                          nullptr);
        if (g_window == nullptr)
            return 6;
    }
    g_thread = new std::thread([baseUnits] {
        const long units = baseUnits();
        thread_local HoldBack hold;
        hold.Touch();
        g_units = units;
        g_measured = units != 0;
    });
    for (int i = 0; i < 5000 && !g_measured.load(); ++i)
        std::this_thread::sleep_for(1ms);
    return g_measured.load() ? 0 : 4;
}
