// Scanning kernels: find the next byte that matters to the tokenizer.
//
// Outside a quoted section the bytes that matter are the line feed, the
// separator and the double quote; inside one, only the double quote. Every
// kernel answers the same two questions over [p, end) and returns `end` when
// no such byte is there:
//   find_special(p, end)  first line feed, separator or double quote
//   find_quote(p, end)    first double quote
// ScalarScan is the portable kernel. Sse2Scan classifies 64 bytes at a time
// into bit masks and walks their set bits; it hands the last partial block to
// the scalar kernel. A kernel object lives for one chunk of input: its cached
// masks refer to that chunk's memory.
#ifndef ROWVANE_SCAN_H
#define ROWVANE_SCAN_H

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace rowvane {

class ScalarScan {
public:
    explicit ScalarScan(char separator) : sep_(separator) {}

    const char* find_special(const char* p, const char* end) const {
        while (p != end && *p != '\n' && *p != sep_ && *p != '"') ++p;
        return p;
    }

    static const char* find_quote(const char* p, const char* end) {
        while (p != end && *p != '"') ++p;
        return p;
    }

private:
    char sep_;
};

#if defined(ROWVANE_HAVE_SSE2)

class Sse2Scan {
public:
    explicit Sse2Scan(char separator) : scalar_(separator), sep_(_mm_set1_epi8(separator)) {}

    const char* find_special(const char* p, const char* end) { return find<false>(p, end); }

    const char* find_quote(const char* p, const char* end) { return find<true>(p, end); }

private:
    static constexpr std::size_t kBlock = 64;

    // Searches the cached block masks from p on, loading further whole blocks
    // as needed; the bytes after the last whole block go to the scalar kernel.
    template <bool kQuote>
    const char* find(const char* p, const char* end) {
        for (;;) {
            // Unsigned distance from the cached block: no block cached, or p
            // before it, gives a distance far above kBlock.
            const std::size_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_);
            if (at < kBlock) {
                const std::uint64_t bits = (kQuote ? quote_ : special_) >> at;
                if (bits != 0) return p + count_trailing_zeros(bits);
                p = block_ + kBlock;
            }
            if (static_cast<std::size_t>(end - p) < kBlock) {
                block_ = nullptr;
                return kQuote ? ScalarScan::find_quote(p, end) : scalar_.find_special(p, end);
            }
            load(p);
        }
    }

    void load(const char* p) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i dq = _mm_set1_epi8('"');
        std::uint64_t special = 0;
        std::uint64_t quote = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const __m128i q = _mm_cmpeq_epi8(x, dq);
            const __m128i s = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, sep_)), q);
            quote |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(q))) << (16 * i);
            special |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(s))) << (16 * i);
        }
        block_ = p;
        special_ = special;
        quote_ = quote;
    }

    ScalarScan scalar_;
    __m128i sep_;
    const char* block_ = nullptr;
    std::uint64_t special_ = 0;
    std::uint64_t quote_ = 0;
};

using FastScan = Sse2Scan;
#else
using FastScan = ScalarScan;
#endif

}  // namespace rowvane

#endif
