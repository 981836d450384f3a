#include "format.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Floating-point std::to_chars gives the exact decimal expansion, rounded half
// to even, which is what "%f" gives under round-to-nearest. The macOS 10.12
// runtime lacks it.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(__APPLE__)
#define ROWVANE_HAVE_FLOAT_TO_CHARS 1
#endif

namespace rowvane {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes n in decimal, ending just before `end`; returns where it starts.
char* put_decimal(char* end, std::uint64_t n) {
    // Below 2^32 the steps are 32-bit multiplications.
    for (; n >= (std::uint64_t{1} << 32); n /= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n % 100), 2);
    }
    auto small = static_cast<std::uint32_t>(n);
    while (small >= 100) {
        const std::uint32_t q = small / 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (small - 100 * q), 2);
        small = q;
    }
    if (small >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * small, 2);
    } else {
        *--end = static_cast<char>('0' + small);
    }
    return end;
}

// Bytes put_exact() copies to its output at once, more than it writes.
constexpr std::size_t kFixedText = 32;

// m * 10^6 for m below 2^53, as a 128-bit number in two halves. Plain 64-bit
// arithmetic: MSVC has no 128-bit integers, and clang-cl's call 128-bit
// division helpers that no MSVC runtime provides.
struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

Wide times_million(std::uint64_t m) {
    const std::uint64_t low_part = (m & 0xFFFFFFFFu) * 1000000u;
    const std::uint64_t high_part = (m >> 32) * 1000000u;  // below 2^41
    const std::uint64_t low = low_part + (high_part << 32);
    return {(high_part >> 32) + (low < low_part ? 1u : 0u), low};
}

// A double's bits: a sign, an exponent of 11 bits biased by 1023, and 52
// fraction bits. Its value is m * 2^e, m an integer below 2^53 (the fraction
// bits, with the leading 1 above them unless the double is subnormal), e its
// exponent less the bias and the fraction bits (subnormals: that of the
// smallest normal exponent).
constexpr int kFractionBits = 52;
constexpr unsigned kExponentMask = 0x7FF;
constexpr int kExponentBias = 1023;
constexpr int kSubnormalE = 1 - kExponentBias - kFractionBits;
// The bits of m * 10^6, below 2^53 * 2^20: shifted down by more than these
// it rounds to zero, ties excluded.
constexpr int kMillionthsBits = kFractionBits + 1 + 20;

// "%f" of a finite double below 2^64 in magnitude under round-to-nearest.
// The double is exactly m * 2^e. For e < 0 its whole part is m >> -e, and its
// millionths are the fraction bits times 10^6, shifted down by -e and rounded
// half to even as "%f" rounds. An exact tie (the value ends in 5 at the
// seventh decimal and nothing after it) is left to the C library when
// `ties_to_even` is false: some C libraries round those away from zero.
// Returns nullptr, having written nothing, where it leaves the value.
char* put_exact(char* out, double value, bool ties_to_even) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> kFractionBits) & kExponentMask);
    std::uint64_t m = bits & ((std::uint64_t{1} << kFractionBits) - 1);
    int e;
    if (biased == 0) {
        e = kSubnormalE;
    } else {
        m |= std::uint64_t{1} << kFractionBits;
        e = biased - kExponentBias - kFractionBits;
    }
    std::uint64_t whole = 0;
    std::uint64_t micros = 0;
    if (e >= 0) {
        whole = m << e;  // e is at most 11: the value is below 2^64
    } else if (-e <= kMillionthsBits) {
        const int k = -e;
        const std::uint64_t fraction = k < 64 ? m & ((std::uint64_t{1} << k) - 1) : m;
        whole = k < 64 ? m >> k : 0;
        const Wide p = times_million(fraction);
        // p = micros * 2^k + rest, compared with half = 2^(k - 1).
        int order;  // rest against half: -1, 0, 1
        if (k < 64) {
            micros = (p.high << (64 - k)) | (p.low >> k);
            const std::uint64_t rest = p.low & ((std::uint64_t{1} << k) - 1);
            const std::uint64_t half = std::uint64_t{1} << (k - 1);
            order = rest < half ? -1 : rest > half ? 1 : 0;
        } else {
            const int h = k - 64;  // 0 to 9
            micros = p.high >> h;
            const std::uint64_t rest_high = p.high & ((std::uint64_t{1} << h) - 1);
            const Wide half = h == 0 ? Wide{0, std::uint64_t{1} << 63} : Wide{std::uint64_t{1} << (h - 1), 0};
            order = rest_high != half.high ? (rest_high < half.high ? -1 : 1)
                                           : (p.low < half.low ? -1 : p.low > half.low ? 1 : 0);
        }
        if (order == 0 && !ties_to_even) return nullptr;
        if (order > 0 || (order == 0 && (micros & 1) != 0)) ++micros;
        if (micros == 1000000u) {
            micros = 0;
            ++whole;
        }
    }
    // Built backwards from the end of a scratch buffer, then moved to `out`
    // in one fixed-size copy: no digit count up front. The text is at most
    // 28 bytes: a sign, 20 digits, the point and six decimals.
    char text[2 * kFixedText];
    char* const end = text + kFixedText;
    char* p = end - 6;
    const auto decimals = static_cast<std::uint32_t>(micros);
    const std::uint32_t first = decimals / 10000;
    const std::uint32_t rest = decimals - 10000 * first;
    const std::uint32_t second = rest / 100;
    std::memcpy(p, kDigitPairs + 2 * first, 2);
    std::memcpy(p + 2, kDigitPairs + 2 * second, 2);
    std::memcpy(p + 4, kDigitPairs + 2 * (rest - 100 * second), 2);
    *--p = '.';
    p = put_decimal(p, whole);
    if (negative) *--p = '-';
    std::memcpy(out, p, kFixedText);
    return out + (end - p);
}

}  // namespace

void append_fixed_printf(std::string& out, double value) {
    const int n = std::snprintf(nullptr, 0, "%f", value);
    if (n < 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(&out[at], static_cast<std::size_t>(n) + 1, "%f", value);
    out.resize(at + static_cast<std::size_t>(n));
}

FixedFormatter::FixedFormatter() {
    // One "%f" of the C library says what the fast path must match. Its
    // decimal point is the calling thread's, which the C library's own "%f"
    // reads safely (uselocale, _configthreadlocale); localeconv() may hand
    // back one buffer that every thread's call refills. And 0.0078125 is
    // exactly 7812.5 millionths: glibc and current Windows round such a tie
    // to even, Windows 10 before version 2004 and wine away from zero.
    char probe[16];
    const bool point = std::snprintf(probe, sizeof probe, "%f", 0.0078125) == 8 &&
                       std::memcmp(probe, "0.00781", 7) == 0;
    fast_ = point && (probe[7] == '2' || probe[7] == '3') && std::fegetround() == FE_TONEAREST;
    ties_to_even_ = fast_ && probe[7] == '2';
}

char* FixedFormatter::put(char* out, double value) const {
    if (fast_ && std::isfinite(value)) {
        if (std::fabs(value) < 0x1p64) {
            if (char* end = put_exact(out, value, ties_to_even_)) return end;
        } else {
#if defined(ROWVANE_HAVE_FLOAT_TO_CHARS)
            // Integers: no ties at the sixth decimal.
            return std::to_chars(out, out + kRoom, value, std::chars_format::fixed, 6).ptr;
#endif
        }
    }
    const int n = std::snprintf(out, kRoom, "%f", value);
    if (n < 0) return out;
    return static_cast<std::size_t>(n) < kRoom ? out + n : nullptr;
}

}  // namespace rowvane
