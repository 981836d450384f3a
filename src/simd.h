// The SIMD helpers the scanning kernels and the text writer share: which
// instruction sets the build has, their intrinsics, the bit scan that walks
// their masks, and whether the CPU runs AVX2 code (its CPUID bits named).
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
// that into bit i for byte i; bytes16_mask64() does so for 64 bytes, bit
// 16 * k + i for byte i of v[k].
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
inline std::uint64_t bytes16_mask64(const Bytes16 (&v)[4]) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) mask |= std::uint64_t{bytes16_mask(v[i])} << (16 * i);
    return mask;
}
#elif defined(ROWVANE_HAVE_NEON)
#define ROWVANE_HAVE_BYTES16 1
using Bytes16 = uint8x16_t;
inline Bytes16 bytes16_splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
inline Bytes16 bytes16_load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
inline void bytes16_store(char* p, Bytes16 x) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), x); }
inline Bytes16 bytes16_equal(Bytes16 a, Bytes16 b) { return vceqq_u8(a, b); }
inline Bytes16 bytes16_and(Bytes16 a, Bytes16 b) { return vandq_u8(a, b); }
inline Bytes16 bytes16_or(Bytes16 a, Bytes16 b) { return vorrq_u8(a, b); }
// Each byte of a comparison's result keeps the bit of its place in its half.
alignas(16) inline constexpr std::uint8_t kBytes16Place[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                               1, 2, 4, 8, 16, 32, 64, 128};
// Each half summed.
inline unsigned bytes16_mask(Bytes16 x) {
    const uint8x16_t bits = vandq_u8(x, vld1q_u8(kBytes16Place));
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
}
// Three rounds of pairwise adds sum each group of 8 of the four into one byte.
inline std::uint64_t bytes16_mask64(const Bytes16 (&v)[4]) {
    const uint8x16_t place = vld1q_u8(kBytes16Place);
    const uint8x16_t low = vpaddq_u8(vandq_u8(v[0], place), vandq_u8(v[1], place));
    const uint8x16_t high = vpaddq_u8(vandq_u8(v[2], place), vandq_u8(v[3], place));
    const uint8x16_t quarters = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
}
#endif

#if defined(ROWVANE_HAVE_SSE2)

// The CPUID and XCR0 bits that the kernels' checks read, named here alone:
// the library's checks and the tests' read of the processor both take them
// from here.
namespace cpuid {
// Leaf 1, ECX: the system has turned XGETBV on, so XCR0 can be read.
constexpr std::uint32_t kOsxsave = 1u << 27;
// Leaf 7, subleaf 0, EBX.
constexpr std::uint32_t kAvx2 = 1u << 5;
// XCR0, the register state the system saves: the SSE state (XMM registers)
// and the AVX state (the upper halves of the YMM registers).
constexpr std::uint64_t kSseAvxState = std::uint64_t{1} << 1 | std::uint64_t{1} << 2;
}  // namespace cpuid

// CPUID leaves 1 and 7 and XCR0, as far as the checks read them: each 0
// where the processor or the system has none (no leaf 7; XCR0 without
// OSXSAVE, where XGETBV faults).
struct CpuRegisters {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint64_t xcr0 = 0;
};

// Read afresh each time, since the library keeps no state: under a
// hypervisor the CPUID instructions trap and take microseconds, so callers
// ask only before work that repays it.
inline CpuRegisters read_cpu_registers() {
    CpuRegisters cpu;
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];  // eax, ebx, ecx, edx
    __cpuid(info, 0);
    const bool has_leaf7 = info[0] >= 7;
    __cpuid(info, 1);
    cpu.leaf1_ecx = static_cast<std::uint32_t>(info[2]);
    if (has_leaf7) {
        __cpuidex(info, 7, 0);
        cpu.leaf7_ebx = static_cast<std::uint32_t>(info[1]);
    }
    if ((cpu.leaf1_ecx & cpuid::kOsxsave) != 0) cpu.xcr0 = _xgetbv(0);
#else
    unsigned r[4];  // eax, ebx, ecx, edx
    const bool has_leaf7 = __get_cpuid_max(0, nullptr) >= 7;
    __cpuid(1, r[0], r[1], r[2], r[3]);
    cpu.leaf1_ecx = r[2];
    if (has_leaf7) {
        __cpuid_count(7, 0, r[0], r[1], r[2], r[3]);
        cpu.leaf7_ebx = r[1];
    }
    if ((cpu.leaf1_ecx & cpuid::kOsxsave) != 0) {
        unsigned xcr0_low, xcr0_high;
        // volatile: a plain asm counts as free of effects, and GCC may then
        // run it ahead of the OSXSAVE test, where it faults on processors
        // without XSAVE (those before 2011).
        __asm__ __volatile__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        cpu.xcr0 = xcr0_low | std::uint64_t{xcr0_high} << 32;
    }
#endif
    return cpu;
}

// Whether a processor with these registers runs AVX2 code: it has AVX2 and
// the system saves the 256-bit registers.
inline bool runs_avx2(const CpuRegisters& cpu) {
    return (cpu.xcr0 & cpuid::kSseAvxState) == cpuid::kSseAvxState && (cpu.leaf7_ebx & cpuid::kAvx2) != 0;
}

inline bool cpu_has_avx2() { return runs_avx2(read_cpu_registers()); }
#endif

}  // namespace rowvane

#endif
