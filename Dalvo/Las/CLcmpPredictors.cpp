// The LCMP codec's predictors: the X, Y and Z coordinates, the intensity and the GPS time
// of a point foreseen from the points of its chunk before it, and the Y and Z restoration
// of whole chunks.
#include "CLcmpCodec.h"

#include "LcmpArithmetic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace LcmpArithmetic;

namespace {

// The Y prediction of point i when no earlier x step matches its own.
std::int32_t YWithoutMatch(const std::int32_t* x, const std::int32_t* y, std::size_t i) noexcept {
    if (i <= 3)
        return y[i - 1];
    const std::int32_t dX = Sub32(x[i], x[i - 1]);
    const std::int32_t A = Sub32(y[i - 1], y[i - 2]), B = Sub32(y[i - 2], y[i - 3]);
    const std::int32_t C = Sub32(x[i - 1], x[i - 2]), D = Sub32(x[i - 2], x[i - 3]);
    if (Sub32(D, C) == 0 || Sub32(B, A) == 0)
        return Add32(y[i - 1], B);
    double slope = static_cast<double>(Sub32(B, A)) / static_cast<double>(Sub32(D, C));
    return Add32(y[i - 1], Trunc32(slope * static_cast<double>(Sub32(dX, C)) + 0.5 + static_cast<double>(A)));
}

// The look-back of the Y and Z predictors: among the steps of the last 100 points of a
// chunk, the latest that lies within 4 of a step in each of D coordinates. Steps are
// chained by buckets 8 wide, latest first, so that a query walks only steps near it; only
// the latest Window steps are held, which every query from 100 back reaches.
template <std::size_t D>
class StepIndex {
public:
    using Step = std::array<std::int32_t, D>;

    StepIndex() {
        m_heads.fill(-1);
        m_previous.fill(-1);
    }

    void Insert(std::size_t a, const Step& step) {
        std::array<std::int64_t, D> cell;
        for (std::size_t d = 0; d < D; ++d)
            cell[d] = step[d] >> 3;
        std::int32_t& head = m_heads[Hash(cell)];
        m_steps[a % Window] = step;
        m_previous[a % Window] = head;
        head = static_cast<std::int32_t>(a);
    }

    // The latest index from lo (at most 100 before the next one inserted) whose step is
    // within 4 of step in every coordinate, or -1.
    std::int64_t Find(const Step& step, std::int64_t lo) const {
        std::array<std::int64_t, D> first, last;
        for (std::size_t d = 0; d < D; ++d) {
            first[d] = (static_cast<std::int64_t>(step[d]) - 4) >> 3;
            last[d] = (static_cast<std::int64_t>(step[d]) + 4) >> 3;
        }
        std::int64_t best = -1;
        std::array<std::int64_t, D> cell = first;
        for (;;) {
            for (std::int64_t a = m_heads[Hash(cell)]; a >= lo && a > best;
                 a = m_previous[static_cast<std::size_t>(a) % Window])
                if (Near(m_steps[static_cast<std::size_t>(a) % Window], step)) {
                    best = a;
                    break;
                }
            std::size_t d = 0;
            while (d < D && cell[d] == last[d]) {
                cell[d] = first[d];
                ++d;
            }
            if (d == D)
                return best;
            ++cell[d];
        }
    }

private:
    static constexpr unsigned HashBits = 12;
    static constexpr std::size_t Window = 128;

    static std::size_t Hash(const std::array<std::int64_t, D>& cell) noexcept {
        std::uint64_t h = 0;
        for (std::size_t d = 0; d < D; ++d)
            h = (h + static_cast<std::uint64_t>(cell[d])) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - HashBits));
    }

    static bool Near(const Step& a, const Step& b) noexcept {
        for (std::size_t d = 0; d < D; ++d)
            if (std::llabs(static_cast<std::int64_t>(b[d]) - a[d]) >= 5)
                return false;
        return true;
    }

    std::array<std::int32_t, std::size_t{1} << HashBits> m_heads;
    std::array<Step, Window> m_steps{};
    std::array<std::int32_t, Window> m_previous;
};

// The look-backs of a chunk's points, searched by search(found, known) on a thread of its
// own for chunks large enough, found[i] being final once known exceeds i; small chunks and a
// missing thread search them first, in turn.
class LookBacks {
public:
    static constexpr std::size_t Block = 16384;
    static constexpr std::size_t ThreadFrom = 4 * Block;

    template <class Search>
    LookBacks(std::size_t n, Search search) : m_found(n, -1) {
        if (n >= ThreadFrom) {
            try {
                m_search = std::thread([this, search] {
                    try {
                        search(m_found, m_known);
                    } catch (...) {
                        // Passed on to the values that wait for the look-backs.
                        m_failure = std::current_exception();
                        Publish(m_known, m_found.size());
                    }
                });
                return;
            } catch (const std::system_error&) {
                // searched here
            }
        }
        search(m_found, m_known);
    }
    ~LookBacks() {
        if (m_search.joinable())
            m_search.join();
    }
    LookBacks(const LookBacks&) = delete;
    LookBacks& operator=(const LookBacks&) = delete;

    static void Publish(std::atomic<std::size_t>& known, std::size_t value) {
        known.store(value, std::memory_order_release);
        known.notify_all();
    }
    // The look-back of point i, once it is found; the search's failure is thrown here.
    std::int64_t At(std::size_t i) {
        if (i >= m_seen) {
            m_seen = m_known.load(std::memory_order_acquire);
            while (m_seen <= i) {
                m_known.wait(m_seen, std::memory_order_acquire);
                m_seen = m_known.load(std::memory_order_acquire);
            }
            if (m_failure)
                std::rethrow_exception(m_failure);
        }
        return m_found[i];
    }

private:
    std::vector<std::int32_t> m_found;
    std::atomic<std::size_t> m_known{0};
    std::size_t m_seen = 0;
    std::exception_ptr m_failure;
    std::thread m_search;
};

// The X prediction's step from the last count steps (3 to 7, d[0] the latest): the mean of
// those kept (all but the smallest and the largest) plus one half, truncated, less the latest
// step where the last two have opposite signs. kept / m + 1/2 = (2 kept + m) / 2m in integers:
// its fraction is a multiple of 1 / 2m, so that doubles (|kept| < 2^35) give the same whole part.
inline __attribute__((always_inline)) std::int32_t XStep(const std::int32_t* d, std::size_t count) noexcept {
    std::int64_t sum = 0;
    std::int32_t smallest = d[0], largest = d[0];
    for (std::size_t j = 0; j < count; ++j) {
        sum += d[j];
        smallest = std::min(smallest, d[j]);
        largest = std::max(largest, d[j]);
    }
    const std::int64_t kept = sum - smallest - largest;
    const std::int64_t m = static_cast<std::int64_t>(count) - 2;
    std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>((2 * kept + m) / (2 * m)));
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) * static_cast<std::uint32_t>(d[1])) < 0)
        t = Sub32(t, d[0]);
    return t;
}

// The look-backs of a chunk of n points whose step from the point before is stepOf(i), into
// found, published a block at a time through known: each point's among the 100 before it.
template <std::size_t D, class StepOf>
void SearchLookBacks(std::size_t n, StepOf stepOf, std::vector<std::int32_t>& found, std::atomic<std::size_t>& known) {
    StepIndex<D> index;
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= 2)
            index.Insert(i - 1, stepOf(i - 1));
        found[i] = static_cast<std::int32_t>(
            index.Find(stepOf(i), std::max<std::int64_t>(1, static_cast<std::int64_t>(i) - 100)));
        if (i % LookBacks::Block == 0)
            LookBacks::Publish(known, i + 1);
    }
    LookBacks::Publish(known, n);
}

// Below this, the votes' predictions and their errors are whole numbers that doubles hold
// exactly, so that they can be taken in doubles, several at a time.
constexpr double ExactInDoubles = 4503599627370496.0; // 2^52

// The votes of count steps (dx, dy the second differences, z the z steps, one more than
// count) for the x slope less those for the y slope, when every prediction is below
// ExactInDoubles: as the integer votes count them.
int VoteBalanceScalar(const double* dx, const double* dy, const double* z, std::size_t count, double sX, double sY) {
    int balance = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double eX = std::fabs(std::trunc(dx[k] * sX + z[k]) - z[k + 1]);
        const double eY = std::fabs(std::trunc(dy[k] * sY + z[k]) - z[k + 1]);
        balance += static_cast<int>(eX < eY) - static_cast<int>(eX > eY);
    }
    return balance;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) int VoteBalanceAvx2(const double* dx, const double* dy, const double* z,
                                                    std::size_t count, double sX, double sY) {
    const __m256d slopeX = _mm256_set1_pd(sX), slopeY = _mm256_set1_pd(sY), sign = _mm256_set1_pd(-0.0);
    int balance = 0;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d from = _mm256_loadu_pd(z + k), to = _mm256_loadu_pd(z + k + 1);
        // Multiplied, then added, as the scalar votes do (no fused multiply-add).
        const __m256d pX = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(dx + k), slopeX), from),
                                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d pY = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(dy + k), slopeY), from),
                                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d eX = _mm256_andnot_pd(sign, _mm256_sub_pd(pX, to));
        const __m256d eY = _mm256_andnot_pd(sign, _mm256_sub_pd(pY, to));
        balance += std::popcount(static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(eX, eY, _CMP_LT_OQ)))) -
                   std::popcount(static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(eX, eY, _CMP_GT_OQ))));
    }
    return balance + VoteBalanceScalar(dx + k, dy + k, z + k, count - k, sX, sY);
}

// As VoteBalanceAvx2, eight steps at a time; the multiplications and additions in their
// rounding forms, which the compiler never fuses into a multiply-add. (GCC's own intrinsics
// start from undefined registers, which it warns of without optimisation.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) int VoteBalanceAvx512(const double* dx, const double* dy, const double* z,
                                                         std::size_t count, double sX, double sY) {
    constexpr int Current = _MM_FROUND_CUR_DIRECTION;
    const __m512d slopeX = _mm512_set1_pd(sX), slopeY = _mm512_set1_pd(sY);
    int balance = 0;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512d from = _mm512_loadu_pd(z + k), to = _mm512_loadu_pd(z + k + 1);
        const __m512d pX = _mm512_roundscale_pd(
            _mm512_add_round_pd(_mm512_mul_round_pd(_mm512_loadu_pd(dx + k), slopeX, Current), from, Current),
            _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d pY = _mm512_roundscale_pd(
            _mm512_add_round_pd(_mm512_mul_round_pd(_mm512_loadu_pd(dy + k), slopeY, Current), from, Current),
            _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d eX = _mm512_abs_pd(_mm512_sub_round_pd(pX, to, Current));
        const __m512d eY = _mm512_abs_pd(_mm512_sub_round_pd(pY, to, Current));
        balance += std::popcount(static_cast<unsigned>(_mm512_cmp_pd_mask(eX, eY, _CMP_LT_OQ))) -
                   std::popcount(static_cast<unsigned>(_mm512_cmp_pd_mask(eX, eY, _CMP_GT_OQ)));
    }
    return balance + VoteBalanceAvx2(dx + k, dy + k, z + k, count - k, sX, sY);
}
#pragma GCC diagnostic pop
#endif

int VoteBalance(const double* dx, const double* dy, const double* z, std::size_t count, double sX, double sY) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        return VoteBalanceAvx512(dx, dy, z, count, sX, sY);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return VoteBalanceAvx2(dx, dy, z, count, sX, sY);
#endif
    return VoteBalanceScalar(dx, dy, z, count, sX, sY);
}

// The values of the latest Size indexes of a chunk, each held twice so that the values of
// up to Size consecutive indexes lie side by side from From.
template <class T>
class Recent {
public:
    static constexpr std::size_t Size = 128;

    void Put(std::size_t j, T value) noexcept { m_values[j % Size] = m_values[j % Size + Size] = value; }
    T operator[](std::size_t j) const noexcept { return m_values[j % Size]; }
    const T* From(std::size_t j) const noexcept { return m_values.data() + j % Size; }

private:
    std::array<T, 2 * Size> m_values{};
};

} // namespace

struct CLcmpCodec::YRestoring::Search {
    // The look-back of each point depends on x alone.
    Search(const std::int32_t* x, std::size_t n)
        : lookBacks(n, [x, n](std::vector<std::int32_t>& found, std::atomic<std::size_t>& known) {
              SearchLookBacks<1>(
                  n, [x](std::size_t i) { return StepIndex<1>::Step{Sub32(x[i], x[i - 1])}; }, found, known);
          }) {}
    LookBacks lookBacks;
};

CLcmpCodec::YRestoring::YRestoring(const std::int32_t* x, std::size_t n)
    : m_x(x), m_n(n), m_search(std::make_unique<Search>(x, n)) {}

CLcmpCodec::YRestoring::~YRestoring() = default;

void CLcmpCodec::YRestoring::Restore(std::int32_t* y) {
    const std::int32_t* x = m_x;
    for (std::size_t i = 1; i < m_n; ++i) {
        const std::int64_t a = m_search->lookBacks.At(i);
        const std::int32_t prediction = a >= 1 ? Add32(y[i - 1], Sub32(y[a], y[a - 1])) : YWithoutMatch(x, y, i);
        y[i] = Add32(prediction, y[i]);
    }
}

void CLcmpCodec::RestoreY(const std::int32_t* x, std::int32_t* y, std::size_t n) { YRestoring(x, n).Restore(y); }

struct CLcmpCodec::ZRestoring::Search {
    // Steps of each point from the one before (index 0 unused) and the largest second
    // difference of the chunk, which with the largest z step so far bounds the votes' values.
    // The look-back of each point depends on x and y alone.
    Search(const std::int32_t* x, const std::int32_t* y, std::size_t n) : sx(n), sy(n) {
        for (std::size_t j = 1; j < n; ++j) {
            sx[j] = Sub32(x[j], x[j - 1]);
            sy[j] = Sub32(y[j], y[j - 1]);
        }
        for (std::size_t j = 1; j + 1 < n; ++j)
            largestSecond = std::max({largestSecond, std::fabs(static_cast<double>(Sub32(sx[j + 1], sx[j]))),
                                      std::fabs(static_cast<double>(Sub32(sy[j + 1], sy[j])))});
        lookBacks.emplace(n, [this, n](std::vector<std::int32_t>& found, std::atomic<std::size_t>& known) {
            SearchLookBacks<2>(
                n,
                [this](std::size_t i) {
                    return StepIndex<2>::Step{sx[i], sy[i]};
                },
                found, known);
        });
    }
    std::vector<std::int32_t> sx, sy;
    double largestSecond = 0;
    std::optional<LookBacks> lookBacks; // destroyed first: waits for the search
};

CLcmpCodec::ZRestoring::ZRestoring(const std::int32_t* x, const std::int32_t* y, std::size_t n)
    : m_n(n), m_search(n < 2 ? nullptr : std::make_unique<Search>(x, y, n)) {}

CLcmpCodec::ZRestoring::~ZRestoring() = default;

void CLcmpCodec::ZRestoring::Restore(std::int32_t* z) {
    const std::size_t n = m_n;
    if (n < 2)
        return;
    const std::vector<std::int32_t>& sx = m_search->sx;
    const std::vector<std::int32_t>& sy = m_search->sy;
    const double largestSecond = m_search->largestSecond;
    LookBacks& lookBacks = *m_search->lookBacks;
    // The second differences (ddx[j] = sx[j + 1] - sx[j]) as the votes take them and the z
    // steps as z is restored, of the last points only (Recent).
    double largestZ = 0;
    Recent<std::int32_t> sz;
    Recent<double> ddx, ddy, szd;
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= 2) {
            sz.Put(i - 1, Sub32(z[i - 1], z[i - 2]));
            szd.Put(i - 1, static_cast<double>(sz[i - 1]));
            largestZ = std::max(largestZ, std::fabs(szd[i - 1]));
        }
        if (i >= 3) {
            ddx.Put(i - 2, static_cast<double>(Sub32(sx[i - 1], sx[i - 2])));
            ddy.Put(i - 2, static_cast<double>(Sub32(sy[i - 1], sy[i - 2])));
        }
        const std::int32_t dX = sx[i], dY = sy[i];
        const std::int64_t a = lookBacks.At(i);
        std::int32_t prediction;
        if (a >= 1) {
            prediction = Add32(z[i - 1], sz[static_cast<std::size_t>(a)]);
        } else if (i <= 2) {
            prediction = z[i - 1];
        } else {
            const std::int32_t cX = sx[i - 1], cY = sy[i - 1], cZ = sz[i - 1];
            const std::int32_t pZ = sz[i - 2];
            const std::int32_t dXX = Sub32(sx[i - 2], cX), dYY = Sub32(sy[i - 2], cY), dZZ = Sub32(pZ, cZ);
            if (dXX == 0 || dYY == 0 || dZZ == 0) {
                prediction = Add32(z[i - 1], pZ);
            } else {
                const double sX = static_cast<double>(dZZ) / dXX, sY = static_cast<double>(dZZ) / dYY;
                // Votes for the x slope less votes for the y slope over the last 100 steps.
                int balance = 0;
                const std::size_t last = i - 2, count = std::min<std::size_t>(100, i - 2);
                const double reach = largestSecond * std::max(std::fabs(sX), std::fabs(sY)) + largestZ;
                if (reach < ExactInDoubles) {
                    const std::size_t from = last + 1 - count;
                    balance = VoteBalance(ddx.From(from), ddy.From(from), szd.From(from), count, sX, sY);
                } else {
                    for (std::size_t j = last; j + count > last; --j) {
                        const std::int64_t eX = std::llabs(Sub64(Trunc64(ddx[j] * sX + szd[j]), sz[j + 1]));
                        const std::int64_t eY = std::llabs(Sub64(Trunc64(ddy[j] * sY + szd[j]), sz[j + 1]));
                        balance += static_cast<int>(eX < eY) - static_cast<int>(eX > eY);
                    }
                }
                prediction = balance > 0 ? Add32(z[i - 1], Trunc32(sX * static_cast<double>(Sub32(dX, cX)) + cZ + 0.5))
                                         : Add32(z[i - 1], Trunc32(sY * static_cast<double>(Sub32(dY, cY)) + cZ + 0.5));
            }
        }
        z[i] = Add32(prediction, z[i]);
    }
}

void CLcmpCodec::RestoreZ(const std::int32_t* x, const std::int32_t* y, std::int32_t* z, std::size_t n) {
    ZRestoring(x, y, n).Restore(z);
}

std::int32_t CLcmpCodec::PredictX(const std::int32_t* x, std::size_t i) noexcept {
    if (i < 2)
        return x[i - 1];
    const std::size_t n = std::min<std::size_t>(7, i - 1);
    if (n < 3)
        return x[i - 1];
    std::int32_t d[7];
    for (std::size_t j = 1; j <= n; ++j)
        d[j - 1] = Sub32(x[i - j], x[i - j - 1]);
    return Add32(x[i - 1], XStep(d, n));
}

void CLcmpCodec::RestoreX(std::int32_t* x, std::size_t n) {
    constexpr std::size_t Steps = 7;
    for (std::size_t i = 1; i < std::min<std::size_t>(n, Steps + 1); ++i)
        x[i] = Add32(x[i], PredictX(x, i));
    if (n <= Steps + 1)
        return;
    // From point 8 on, PredictX's seven steps, d[0] the latest, move along with the points.
    std::array<std::int32_t, Steps> d;
    for (std::size_t j = 0; j < Steps; ++j)
        d[j] = Sub32(x[Steps - j], x[Steps - 1 - j]);
    for (std::size_t i = Steps + 1; i < n; ++i) {
        x[i] = Add32(x[i], Add32(x[i - 1], XStep(d.data(), Steps)));
        for (std::size_t j = Steps - 1; j > 0; --j)
            d[j] = d[j - 1];
        d[0] = Sub32(x[i], x[i - 1]);
    }
}

std::int32_t CLcmpCodec::PredictY(const std::int32_t* x, const std::int32_t* y, std::size_t i) noexcept {
    const std::int32_t dX = Sub32(x[i], x[i - 1]);
    for (std::size_t m = 0; m < 100 && i >= m + 2; ++m) {
        std::int32_t step = Sub32(x[i - 1 - m], x[i - 2 - m]);
        if (std::llabs(static_cast<std::int64_t>(dX) - step) < 5)
            return Add32(y[i - 1], Sub32(y[i - 1 - m], y[i - 2 - m]));
    }
    return YWithoutMatch(x, y, i);
}

std::int32_t CLcmpCodec::PredictZ(const std::int32_t* x, const std::int32_t* y, const std::int32_t* z,
                                  std::size_t i) noexcept {
    const std::int32_t dX = Sub32(x[i], x[i - 1]), dY = Sub32(y[i], y[i - 1]);
    for (std::size_t m = 0; m < 100 && i >= m + 2; ++m) {
        const std::size_t a = i - 1 - m, b = i - 2 - m;
        if (std::llabs(static_cast<std::int64_t>(dX) - Sub32(x[a], x[b])) < 5 &&
            std::llabs(static_cast<std::int64_t>(dY) - Sub32(y[a], y[b])) < 5)
            return Add32(z[i - 1], Sub32(z[a], z[b]));
    }
    if (i <= 2)
        return z[i - 1];
    const std::int32_t cX = Sub32(x[i - 1], x[i - 2]), cY = Sub32(y[i - 1], y[i - 2]), cZ = Sub32(z[i - 1], z[i - 2]);
    const std::int32_t pX = Sub32(x[i - 2], x[i - 3]), pY = Sub32(y[i - 2], y[i - 3]), pZ = Sub32(z[i - 2], z[i - 3]);
    const std::int32_t dXX = Sub32(pX, cX), dYY = Sub32(pY, cY), dZZ = Sub32(pZ, cZ);
    if (dXX == 0 || dYY == 0 || dZZ == 0)
        return Add32(z[i - 1], pZ);
    const double sX = static_cast<double>(dZZ) / dXX, sY = static_cast<double>(dZZ) / dYY;
    int votesX = 0, votesY = 0;
    for (std::size_t m = 0; m < 100 && i >= m + 3; ++m) {
        const std::size_t j = i - 2 - m;
        const std::int32_t ax1 = Sub32(x[j + 1], x[j]), ax0 = Sub32(x[j], x[j - 1]);
        const std::int32_t ay1 = Sub32(y[j + 1], y[j]), ay0 = Sub32(y[j], y[j - 1]);
        const std::int32_t az1 = Sub32(z[j + 1], z[j]), az0 = Sub32(z[j], z[j - 1]);
        const std::int64_t eX = std::llabs(Sub64(Trunc64(static_cast<double>(Sub32(ax1, ax0)) * sX + az0), az1));
        const std::int64_t eY = std::llabs(Sub64(Trunc64(static_cast<double>(Sub32(ay1, ay0)) * sY + az0), az1));
        if (eX < eY) {
            ++votesX;
        } else if (eX > eY) {
            ++votesY;
        } else {
            ++votesX;
            ++votesY;
        }
    }
    if (votesX > votesY)
        return Add32(z[i - 1], Trunc32(sX * static_cast<double>(Sub32(dX, cX)) + cZ + 0.5));
    return Add32(z[i - 1], Trunc32(sY * static_cast<double>(Sub32(dY, cY)) + cZ + 0.5));
}

std::uint16_t CLcmpCodec::PredictIntensity(const std::int32_t* z, const std::uint16_t* intensity,
                                           std::size_t i) noexcept {
    if (i <= 2)
        return 0;
    const std::int64_t dz = static_cast<std::int64_t>(z[i]) - z[i - 1];
    const std::int64_t dz2 = static_cast<std::int64_t>(z[i]) - z[i - 2];
    if (dz < -3000)
        return 0;
    if (dz > 3000 && intensity[0] != 0)
        return static_cast<std::uint16_t>(intensity[i - 1] / 2);
    if (std::llabs(dz) < 100 && std::llabs(dz2) < 100)
        return static_cast<std::uint16_t>((intensity[i - 1] + intensity[i - 2]) / 2);
    return std::llabs(dz) <= std::llabs(dz2) ? intensity[i - 1] : intensity[i - 2];
}

std::int64_t CLcmpCodec::PredictGpsTime(const std::int64_t* gps, const std::uint8_t* scanDirection,
                                        std::size_t i) noexcept {
    if (i <= 3)
        return gps[0];
    std::int64_t delta = Sub64(gps[i - 2], gps[i - 3]);
    if (delta == 0)
        delta = Sub64(gps[i - 3], gps[i - 4]);
    for (std::size_t m = 0; m <= std::min<std::size_t>(4, i - 3); ++m) {
        std::int64_t t = Sub64(gps[i - 2 - m], gps[i - 3 - m]);
        if (t != 0 && t < delta)
            delta = t;
    }
    const std::uint8_t* s = scanDirection;
    if (s[i - 1] != s[i - 2]) {
        std::size_t k = i - 2;
        while (k > 1 && s[k] != s[1])
            --k;
        while (k >= 1 && s[k] == s[1])
            --k;
        if (k >= 1)
            delta = Sub64(gps[k + 1], gps[k]);
    }
    return Add64(gps[i - 2], delta);
}
