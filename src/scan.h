// Scanning kernels: the bytes that matter to the tokenizer, found 64 at a
// time.
//
// Outside a quoted section the bytes that matter are the line feed, the
// separator and the double quote; inside one, only the double quote. A
// kernel classifies a block of 64 bytes into two bit masks, bit i for byte i:
//   ends     line feeds and separators, the bytes that may end a field
//   quote    double quotes
// ScalarScan is the portable kernel, byte by byte; Sse2Scan and NeonScan
// compare 16 bytes at a time, Avx2Scan 32. ROWVANE_FOR_EACH_KERNEL lists
// those of this build. The rest is shared: classify_part() gives the masks
// of the last, shorter block of a piece, and QuoteFinder searches a piece
// for the next double quote through the mask of one cached block.
//
// Each kernel also has the entries through which a tokenizer runs with it
// (ROWVANE_ENTRIES): the tokenizer's code is inlined there, so that it is
// compiled for the kernel's instruction set (AVX2 code only in Avx2Scan's).
#ifndef ROWVANE_SCAN_H
#define ROWVANE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "inlining.h"
#include "simd.h"

// A kernel's entries into the tokenizer, compiled with `attributes`: feed(),
// the field loop, and entry<&Tokenizer::path>(t, args...), each of the
// tokenizer's paths that run out of its loop.
#define ROWVANE_ENTRIES(attributes)                                                            \
    template <class Tokenizer>                                                                 \
    attributes ROWVANE_NOINLINE ROWVANE_FLATTEN static void feed(Tokenizer& t, const char* p,  \
                                                                std::size_t n) {              \
        t.run(p, n);                                                                           \
    }                                                                                          \
    template <auto path, class Tokenizer, class... Args>                                       \
    attributes ROWVANE_NOINLINE ROWVANE_FLATTEN static auto entry(Tokenizer& t,                \
                                                                  Args... args) {              \
        return (t.*path)(args...);                                                             \
    }

namespace rowvane {

constexpr std::size_t kBlock = 64;

class ScalarScan {
public:
    explicit ScalarScan(char separator) : sep_(separator) {}

    void classify(const char* p, std::uint64_t& ends, std::uint64_t& quote) const {
        ends = 0;
        quote = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (p[i] == '"') quote |= bit;
            if (p[i] == '\n' || p[i] == sep_) ends |= bit;
        }
    }

    ROWVANE_ENTRIES()

private:
    char sep_;
};

#if defined(ROWVANE_HAVE_SSE2)

class Sse2Scan {
public:
    explicit Sse2Scan(char separator) : sep_(_mm_set1_epi8(separator)) {}

    void classify(const char* p, std::uint64_t& ends, std::uint64_t& quote) const {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i dq = _mm_set1_epi8('"');
        ends = 0;
        quote = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const __m128i q = _mm_cmpeq_epi8(x, dq);
            const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, sep_));
            quote |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(q))) << (16 * i);
            ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(e))) << (16 * i);
        }
    }

    ROWVANE_ENTRIES()

private:
    __m128i sep_;
};

class Avx2Scan {
public:
    ROWVANE_AVX2 explicit Avx2Scan(char separator) : sep_(_mm256_set1_epi8(separator)) {}

    ROWVANE_AVX2 void classify(const char* p, std::uint64_t& ends, std::uint64_t& quote) const {
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i dq = _mm256_set1_epi8('"');
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i qlo = _mm256_cmpeq_epi8(lo, dq);
        const __m256i qhi = _mm256_cmpeq_epi8(hi, dq);
        const __m256i elo = _mm256_or_si256(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(lo, sep_));
        const __m256i ehi = _mm256_or_si256(_mm256_cmpeq_epi8(hi, lf), _mm256_cmpeq_epi8(hi, sep_));
        quote = static_cast<std::uint32_t>(_mm256_movemask_epi8(qlo)) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(qhi))) << 32;
        ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(elo)) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(ehi))) << 32;
    }

    ROWVANE_ENTRIES(ROWVANE_AVX2)

private:
    __m256i sep_;
};

#elif defined(ROWVANE_HAVE_NEON)

class NeonScan {
public:
    explicit NeonScan(char separator) : sep_(vdupq_n_u8(static_cast<std::uint8_t>(separator))) {}

    void classify(const char* p, std::uint64_t& ends, std::uint64_t& quote) const {
        const uint8x16_t lf = vdupq_n_u8('\n');
        const uint8x16_t dq = vdupq_n_u8('"');
        uint8x16_t e[4];
        uint8x16_t q[4];
        for (int i = 0; i < 4; ++i) {
            const uint8x16_t x = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + 16 * i);
            q[i] = vceqq_u8(x, dq);
            e[i] = vorrq_u8(vceqq_u8(x, lf), vceqq_u8(x, sep_));
        }
        quote = to_mask(q);
        ends = to_mask(e);
    }

    ROWVANE_ENTRIES()

private:
    // The 64 results of byte comparisons (each 0 or 0xFF) as one mask, bit i
    // for byte i: each byte keeps the bit of its place in its group of 8,
    // and three rounds of pairwise adds sum each group into one byte.
    static std::uint64_t to_mask(const uint8x16_t (&v)[4]) {
        static const std::uint8_t kPlace[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t place = vld1q_u8(kPlace);
        const uint8x16_t low = vpaddq_u8(vandq_u8(v[0], place), vandq_u8(v[1], place));
        const uint8x16_t high = vpaddq_u8(vandq_u8(v[2], place), vandq_u8(v[3], place));
        const uint8x16_t quarters = vpaddq_u8(low, high);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
    }

    uint8x16_t sep_;
};
#endif

// The kernels of this build, fastest first, as X(kernel, name, needs, ask):
// what the processor must have beyond the build's target (space-separated
// CPUID features, "" for none) and the function that asks it (nullptr for
// none). Dispatch, the compiled tokenizers, the tests and the check of
// where each instruction set's code lies all follow this list.
#if defined(ROWVANE_HAVE_SSE2)
#define ROWVANE_FOR_EACH_KERNEL(X)            \
    X(Avx2Scan, "AVX2", "AVX2", cpu_has_avx2) \
    X(Sse2Scan, "SSE2", "", nullptr)          \
    X(ScalarScan, "scalar", "", nullptr)
#elif defined(ROWVANE_HAVE_NEON)
#define ROWVANE_FOR_EACH_KERNEL(X)   \
    X(NeonScan, "NEON", "", nullptr) \
    X(ScalarScan, "scalar", "", nullptr)
#else
#define ROWVANE_FOR_EACH_KERNEL(X) X(ScalarScan, "scalar", "", nullptr)
#endif

// Bit i of the result is the parity of the set bits 0 to i of x: for the
// mask of a block's double quotes, whether byte i is inside a quoted
// section that none before the block left open.
inline std::uint64_t prefix_parity(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The masks of the n bytes at p: a whole block when n >= kBlock, else the n
// bytes, classified from a copy, with the bits past them clear.
template <class Scan>
inline void classify_part(const Scan& scan, const char* p, std::size_t n, std::uint64_t& ends,
                          std::uint64_t& quote) {
    if (n >= kBlock) {
        scan.classify(p, ends, quote);
        return;
    }
    char copy[kBlock] = {};
    std::memcpy(copy, p, n);
    scan.classify(copy, ends, quote);
    const std::uint64_t kept = (std::uint64_t{1} << n) - 1;
    ends &= kept;
    quote &= kept;
}

// Finds the next double quote in [p, end), or end, through the mask of one
// cached block: the search inside quoted sections that do not lie in one
// block. It lives for one piece of input: the mask refers to that piece's
// memory.
template <class Scan>
class QuoteFinder {
public:
    explicit QuoteFinder(char separator) : scan_(separator) {}

    const char* find_quote(const char* p, const char* end) {
        for (;;) {
            // Unsigned distance from the cached block: no block cached, or p
            // before it, gives a distance far above kBlock.
            const std::size_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(at_);
            if (at < kBlock) {
                const std::uint64_t bits = quote_ >> at;
                if (bits != 0) return p + count_trailing_zeros(bits);
                if (static_cast<std::size_t>(end - at_) <= kBlock) return end;
                p = at_ + kBlock;
            }
            if (p == end) return end;
            std::uint64_t ends;
            classify_part(scan_, p, static_cast<std::size_t>(end - p), ends, quote_);
            at_ = p;
        }
    }

private:
    Scan scan_;
    const char* at_ = nullptr;  // the cached block
    std::uint64_t quote_ = 0;
};

// The kernel of a call, a tag since kernels are types, with its entry in
// the list.
template <class Scan>
struct Kernel;
// kAsks: whether the kernel asks the CPU, as a constant (kAsk == nullptr is
// none under GCC's sanitizers).
#define ROWVANE_KERNEL_TAG(Scan, name, needs, ask)                                 \
    template <>                                                                    \
    struct Kernel<Scan> {                                                          \
        using Type = Scan;                                                         \
        static constexpr const char* kName = name;                                 \
        static constexpr const char* kNeeds = needs;                               \
        static constexpr bool (*kAsk)() = ask;                                     \
        static constexpr bool kAsks = !std::is_null_pointer<decltype(ask)>::value; \
    };
ROWVANE_FOR_EACH_KERNEL(ROWVANE_KERNEL_TAG)
#undef ROWVANE_KERNEL_TAG

// The list as a type: KernelList<Kernel<Scan>...>, fastest first (the
// void takes the comma before the first).
template <class... Kernels>
struct KernelList {};
template <class Unused, class... Kernels>
struct ListedKernels {
    using Type = KernelList<Kernels...>;
};
#define ROWVANE_KERNEL_TYPE(Scan, ...) , Kernel<Scan>
using Kernels = ListedKernels<void ROWVANE_FOR_EACH_KERNEL(ROWVANE_KERNEL_TYPE)>::Type;
#undef ROWVANE_KERNEL_TYPE

// Input from this size on is read with the fastest kernel this CPU runs;
// below it with the baseline, the fastest that every processor of this
// build runs, and the CPU is not asked.
constexpr std::size_t kMinBytesToAskTheCpu = 256 * 1024;

// work(First()) with the first of the kernels that needs nothing asked, or
// that this CPU runs when `ask`; one call of work() for each kernel, so that
// compilers inline each.
template <class Work, class First, class... Rest>
auto with_first_that_runs(KernelList<First, Rest...>, bool ask, Work& work) {
    if constexpr (!First::kAsks) {
        return work(First());
    } else {
        if (ask && First::kAsk()) return work(First());
        return with_first_that_runs(KernelList<Rest...>(), ask, work);
    }
}

// Calls work(Kernel<Scan>()) with the kernel for `bytes` bytes of input, and
// returns what it returns.
template <class Work>
auto with_fastest_kernel(std::size_t bytes, Work work) {
    return with_first_that_runs(Kernels(), bytes >= kMinBytesToAskTheCpu, work);
}

}  // namespace rowvane

#endif
