// Copying and dropping a Core::Ptr against the same with std::shared_ptr: both are
// one atomic increment and one atomic decrement on a count shared by all copies.

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ZR_INTERFACE IBenchObject : Core::IObject {
    virtual int GetValue() const = 0;
};

class BenchObjectImpl final : public Core::impl::ObjectImpl<IBenchObject> {
public:
    int GetValue() const override { return 1; }
};

struct PlainObject {
    int value = 1;
};

// Shared by all threads of a run, so the multi-threaded runs contend for one count.
const Core::Ptr<IBenchObject>& SharedCorePtr() {
    static const auto object = Core::Ptr<IBenchObject>(Core::MakeObject<BenchObjectImpl>());
    return object;
}

const std::shared_ptr<PlainObject>& SharedStdPtr() {
    static const auto object = std::make_shared<PlainObject>();
    return object;
}

void BM_CorePtrCopyRelease(benchmark::State& state) {
    const auto& source = SharedCorePtr();
    for (auto _ : state) {
        Core::Ptr<IBenchObject> copy(source);
        benchmark::DoNotOptimize(copy.GetRaw());
    }
}

void BM_SharedPtrCopyRelease(benchmark::State& state) {
    const auto& source = SharedStdPtr();
    for (auto _ : state) {
        std::shared_ptr<PlainObject> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
}

} // namespace

BENCHMARK(BM_CorePtrCopyRelease)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_SharedPtrCopyRelease)->ThreadRange(1, 8)->UseRealTime();
