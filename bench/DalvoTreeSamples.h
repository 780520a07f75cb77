#pragma once
// The samples of Dalvo's tree benchmarks: 10M points spread over 2000 x 2000 units, and
// numpy binning as many points into the trees' 32 x 32 leaves by sorting their cell keys.
#include <ZrTesting/BenchSupport.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace DalvoBench {

inline constexpr std::int32_t Samples = 10'000'000;
inline constexpr float Side = 2000.0f;

// Four floats a sample (x, y, z, class), the same on every run.
inline const std::vector<float>& TreeSamples() {
    static const std::vector<float> points = [] {
        std::vector<float> values(4 * static_cast<std::size_t>(Samples));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> position(0.0f, Side), height(200.0f, 260.0f);
        for (std::size_t i = 0; i < values.size(); i += 4) {
            values[i] = position(random);
            values[i + 1] = position(random);
            values[i + 2] = height(random);
            values[i + 3] = 2.0f;
        }
        return values;
    }();
    return points;
}

// Measured once by /usr/bin/python3.
inline double NumpyLeafBinningSeconds() {
    static const double seconds =
        std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                        "import numpy, time\n"
                                        "n = 10000000\n"
                                        "x = numpy.random.rand(n).astype(numpy.float32) * 2000\n"
                                        "y = numpy.random.rand(n).astype(numpy.float32) * 2000\n"
                                        "s = time.perf_counter()\n"
                                        "kx = numpy.minimum(numpy.floor(x / 2000 * 32), 31).astype(numpy.int32)\n"
                                        "ky = numpy.minimum(numpy.floor(y / 2000 * 32), 31).astype(numpy.int32)\n"
                                        "order = numpy.lexsort((ky, kx))\n"
                                        "keys, starts = numpy.unique(kx[order] * 32 + ky[order], return_index=True)\n"
                                        "leaves = numpy.split(order, starts[1:])\n"
                                        "print(time.perf_counter() - s)\n"}));
    return seconds;
}

} // namespace DalvoBench
