// The SIMD helpers the scanning kernels and the text writer share: which
// instruction sets the build has, their intrinsics, the bit scan that walks
// their masks, and whether the CPU runs AVX2 code.
//
// SSE2 is part of x86-64, so its code is built for the whole library. AVX2
// is not (the oldest x86-64 Macs and many Windows machines lack it): only the
// functions marked ROWVANE_AVX2 are compiled for it, and they run only when
// cpu_has_avx2() says so. NEON (Advanced SIMD) is part of every 64-bit ARM
// processor, Apple silicon included, so on arm64 its code is built for the
// whole library and nothing is asked at run time.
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
// AVX2 alone: BMI1 or POPCNT here would have the kernel's CPU check ask for
// them too.
#define ROWVANE_AVX2 __attribute__((target("avx2")))
#endif
#endif

// Little-endian arm64 only: the mask of a comparison is gathered with
// instructions that 32-bit ARM lacks, and read as a little-endian word.
#if (defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
     __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ||                             \
    defined(_M_ARM64)
#define ROWVANE_HAVE_NEON 1
#include <arm_neon.h>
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

// 16 bytes in one register, for the writer's 16-byte encoder and the text
// mode of Windows reads (text.h): SSE2 on x86-64, NEON on arm64
// (ROWVANE_HAVE_BYTES16 where the build has either).
// Comparisons give 0xFF in each byte that matches, and bytes16_mask() turns
// that into bit i for byte i.
#if defined(ROWVANE_HAVE_SSE2)
#define ROWVANE_HAVE_BYTES16 1
using Bytes16 = __m128i;
inline Bytes16 bytes16_splat(char c) { return _mm_set1_epi8(c); }
inline Bytes16 bytes16_load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void bytes16_store(char* p, Bytes16 x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
inline Bytes16 bytes16_equal(Bytes16 a, Bytes16 b) { return _mm_cmpeq_epi8(a, b); }
inline Bytes16 bytes16_and(Bytes16 a, Bytes16 b) { return _mm_and_si128(a, b); }
inline Bytes16 bytes16_or(Bytes16 a, Bytes16 b) { return _mm_or_si128(a, b); }
inline unsigned bytes16_mask(Bytes16 x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
#elif defined(ROWVANE_HAVE_NEON)
#define ROWVANE_HAVE_BYTES16 1
using Bytes16 = uint8x16_t;
inline Bytes16 bytes16_splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
inline Bytes16 bytes16_load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
inline void bytes16_store(char* p, Bytes16 x) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), x); }
inline Bytes16 bytes16_equal(Bytes16 a, Bytes16 b) { return vceqq_u8(a, b); }
inline Bytes16 bytes16_and(Bytes16 a, Bytes16 b) { return vandq_u8(a, b); }
inline Bytes16 bytes16_or(Bytes16 a, Bytes16 b) { return vorrq_u8(a, b); }
// Each byte keeps the bit of its place in its half, and each half is summed.
inline unsigned bytes16_mask(Bytes16 x) {
    static const std::uint8_t kPlace[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(x, vld1q_u8(kPlace));
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
}
#endif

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
    // volatile: a plain asm counts as free of effects, and GCC may then run it
    // ahead of the OSXSAVE test above, where it faults on processors without
    // XSAVE (those before 2011).
    __asm__ __volatile__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false;
    __cpuid_count(7, 0, r[0], r[1], r[2], r[3]);
#endif
    return (r[1] & (1u << 5)) != 0;
}
#endif

}  // namespace rowvane

#endif
