#pragma once

// The benchmarks' smoke run: CTest runs every benchmark once with ZR_BENCH_SMOKE set, so that
// none stops building or running unseen. There a benchmark takes its small data; its times
// mean nothing.

#include <cstdlib>

namespace ZrBench {

inline bool IsSmokeRun() {
    static const bool smoke = [] {
        const char* value = std::getenv("ZR_BENCH_SMOKE");
        return value != nullptr && *value != '\0' && *value != '0';
    }();
    return smoke;
}

// The full size, or the small one in the smoke run.
template <class T>
T Sized(T full, T smoke) {
    return IsSmokeRun() ? smoke : full;
}

// A benchmark's fixed number of iterations or repetitions: one in the smoke run.
inline int Runs(int full) { return IsSmokeRun() ? 1 : full; }

} // namespace ZrBench
