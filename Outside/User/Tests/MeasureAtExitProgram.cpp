// A program whose thread measures text and ends only after the window libraries' static
// objects are gone, as a thread still ending while the process exits does. It loads the
// libraries after registering its own exit handler, so that handler runs after their static
// objects have been destroyed: it lets the thread end then and waits for it. With "measure",
// the thread measures once more then and must get the sizes it got before.
// Exit code 0; 3 when the library does not load, 4 when the thread does not measure, 5 when
// the late measure differs.

#include <atomic>
#include <chrono>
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
}

} // namespace

int main(int argc, char** argv) {
    const bool measureLate = argc > 1 && std::string_view(argv[1]) == "measure";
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
