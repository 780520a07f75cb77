// Preloaded into the launcher for a test: thread starts from the real-time executor thread
// fail with EAGAIN, as when the process runs out of threads, for the first
// ZRCLI_TEST_FAILED_THREAD_STARTS calls (3 unless set); every other start goes through.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<int> g_failed{0};

int FailuresWanted() {
    const char* text = std::getenv("ZRCLI_TEST_FAILED_THREAD_STARTS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 3;
}

bool OnExecutorThread() {
    char name[16] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    // "RealTime Executor", as the kernel keeps it (15 characters).
    return std::strcmp(name, "RealTime Execut") == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (OnExecutorThread() && g_failed.load() < FailuresWanted()) {
        g_failed.fetch_add(1);
        return EAGAIN;
    }
    return next(thread, attributes, start, argument);
}
