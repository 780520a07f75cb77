#pragma once

#include <cstdint>

namespace Dalvo {

// The C runtime's rand of the platform Dalvo came from: a linear congruential
// generator whose results run from 0 to RuntimeRandMax, seeded with 1 at start.
// Region colours and other random steps draw from it so that a seed gives the same
// sequence as there.
class RuntimeRand {
public:
    static constexpr std::int32_t RuntimeRandMax = 32767;

    explicit RuntimeRand(std::uint32_t seed = 1) noexcept : m_state(seed) {}
    void Seed(std::uint32_t seed) noexcept { m_state = seed; }
    std::int32_t Next() noexcept {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<std::int32_t>((m_state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t m_state;
};

// The process's generator, shared as the runtime's is (one user-interface thread).
inline RuntimeRand& ProcessRand() noexcept {
    static RuntimeRand generator;
    return generator;
}
inline std::int32_t rand() noexcept { return ProcessRand().Next(); }
inline void srand(std::uint32_t seed) noexcept { ProcessRand().Seed(seed); }

} // namespace Dalvo
