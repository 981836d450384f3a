// The SIMD helpers the scanning kernels and the text writer share: whether
// SSE2 is there, its intrinsics, and the bit scan that walks their masks.
#ifndef ROWVANE_SIMD_H
#define ROWVANE_SIMD_H

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ROWVANE_HAVE_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

namespace rowvane {

#if defined(ROWVANE_HAVE_SSE2)
// The index of the lowest set bit of x, which is not 0.
inline unsigned count_trailing_zeros(std::uint64_t x) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long i;
    _BitScanForward64(&i, x);
    return static_cast<unsigned>(i);
#else
    return static_cast<unsigned>(__builtin_ctzll(x));
#endif
}
#endif

}  // namespace rowvane

#endif
