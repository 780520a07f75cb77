#pragma once

// Red and blue change places in 32-bit pixels (B, G, R, A bytes to R, G, B, A and back).

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ZrD3D9 {

// count pixels from in to out; out may be in.
using SwapRedBlueFunction = void (*)(const unsigned char* in, unsigned char* out, std::size_t count) noexcept;

inline void SwapRedBluePlain(const unsigned char* in, unsigned char* out, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + i * 4, 4);
        p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(out + i * 4, &p, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a step, one byte shuffle each.
__attribute__((target("avx2"))) inline void SwapRedBlueAvx2(const unsigned char* in, unsigned char* out,
                                                            std::size_t count) noexcept {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                           10, 9, 8, 11, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_shuffle_epi8(p, order));
    }
    SwapRedBluePlain(in + i * 4, out + i * 4, count - i);
}
#endif

// The fastest form the processor runs.
inline SwapRedBlueFunction ChooseSwapRedBlue() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return SwapRedBlueAvx2;
#endif
    return SwapRedBluePlain;
}

} // namespace ZrD3D9
