// The SIMD helpers the scanning kernels and the text writer share: whether
// SSE2 is there, its intrinsics, the bit scan that walks their masks, and
// whether the CPU runs AVX2 code.
//
// SSE2 is part of x86-64, so its code is built for the whole library. AVX2
// is not (the oldest x86-64 Macs and many Windows machines lack it): only the
// functions marked ROWVANE_AVX2 are compiled for it, and they run only when
// cpu_has_avx2() says so.
#ifndef ROWVANE_SIMD_H
#define ROWVANE_SIMD_H

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ROWVANE_HAVE_SSE2 1
#include <emmintrin.h>
#include <immintrin.h>
#if defined(_MSC_VER) && defined(__clang__)
// clang-cl's <immintrin.h> declares the AVX2 intrinsics only where the whole
// file is compiled for AVX2.
#include <avxintrin.h>
#include <avx2intrin.h>
#endif
// Microsoft's compiler takes AVX2 intrinsics in any function; GCC and Clang
// compile them only in functions built for AVX2.
#define ROWVANE_HAVE_AVX2 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define ROWVANE_AVX2
#else
#include <cpuid.h>
#define ROWVANE_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace rowvane {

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

#if defined(ROWVANE_HAVE_SSE2)

// Whether this CPU has AVX2 and the operating system saves the 256-bit
// registers (the OSXSAVE bit, then XCR0's SSE and AVX state bits). Asked
// afresh each time, since the library keeps no state: under a hypervisor the
// CPUID instructions trap and take microseconds, so callers ask only
// before work that repays it.
inline bool cpu_has_avx2() {
    unsigned r[4];  // eax, ebx, ecx, edx
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    if ((info[2] & (1 << 27)) == 0) return false;
    if ((_xgetbv(0) & 6) != 6) return false;
    __cpuidex(info, 7, 0);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(info[i]);
#else
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, r[0], r[1], r[2], r[3]);
    if ((r[2] & (1u << 27)) == 0) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false;
    __cpuid_count(7, 0, r[0], r[1], r[2], r[3]);
#endif
    return (r[1] & (1u << 5)) != 0;
}
#endif

}  // namespace rowvane

#endif
