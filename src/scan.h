// Scanning kernels: the bytes that matter to the tokenizer, found 64 at a
// time.
//
// Outside a quoted section the bytes that matter are the line feed, the
// separator and the double quote; inside one, only the double quote. A
// kernel classifies a block of 64 bytes into two bit masks, bit i for byte i:
//   ends     line feeds and separators, the bytes that may end a field
//   quote    double quotes
// ScalarScan is the portable kernel, byte by byte; Bytes16Scan compares 16
// bytes at a time (SSE2 or NEON), Avx2Scan 32. ROWVANE_FOR_EACH_KERNEL lists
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

#if defined(ROWVANE_HAVE_BYTES16)

// The SSE2 kernel on x86-64, the NEON one on arm64: the 16-byte helpers of
// simd.h over the block's four quarters.
class Bytes16Scan {
public:
    explicit Bytes16Scan(char separator) : sep_(bytes16_splat(separator)) {}

    void classify(const char* p, std::uint64_t& ends, std::uint64_t& quote) const {
        const Bytes16 lf = bytes16_splat('\n');
        const Bytes16 dq = bytes16_splat('"');
        Bytes16 e[4];
        Bytes16 q[4];
        for (int i = 0; i < 4; ++i) {
            const Bytes16 x = bytes16_load(p + 16 * i);
            q[i] = bytes16_equal(x, dq);
            e[i] = bytes16_or(bytes16_equal(x, lf), bytes16_equal(x, sep_));
        }
        quote = bytes16_mask64(q);
        ends = bytes16_mask64(e);
    }

    ROWVANE_ENTRIES()

private:
    Bytes16 sep_;
};
#endif

#if defined(ROWVANE_HAVE_AVX2)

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
#endif

// The kernels of this build, fastest first, as X(kernel, name, needs, ask):
// what the processor must have beyond the build's target (space-separated
// CPUID features, "" for none) and the function that asks it (nullptr for
// none). Dispatch, the compiled tokenizers, the tests and the check of
// where each instruction set's code lies all follow this list.
#if defined(ROWVANE_HAVE_SSE2)
#define ROWVANE_FOR_EACH_KERNEL(X)            \
    X(Avx2Scan, "AVX2", "AVX2", cpu_has_avx2) \
    X(Bytes16Scan, "SSE2", "", nullptr)       \
    X(ScalarScan, "scalar", "", nullptr)
#elif defined(ROWVANE_HAVE_NEON)
#define ROWVANE_FOR_EACH_KERNEL(X)      \
    X(Bytes16Scan, "NEON", "", nullptr) \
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
