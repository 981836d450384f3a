#include "format.h"

#include <cfenv>
#include <charconv>
#include <clocale>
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

// Writes n in decimal, ending just before `end`.
void put_decimal(char* end, std::uint64_t n) {
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
}

std::size_t decimal_digits(std::uint64_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;

// "%f" of a finite double below 2^64 in magnitude under round-to-nearest.
// The double is exactly m * 2^e, so its value times 10^6 is m * 10^6 * 2^e,
// computed in 128-bit integers and rounded half to even as "%f" rounds.
// Returns nullptr for values it does not cover.
char* put_exact(char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    std::uint64_t whole;
    std::uint64_t micros;
    if (e >= 0) {
        if (e > 11) return nullptr;  // 2^64 and above
        whole = m << e;
        micros = 0;
    } else {
        const int k = -e;
        uint128 scaled = 0;
        if (k < 128) {
            const uint128 product = static_cast<uint128>(m) * 1000000u;
            scaled = product >> k;
            const uint128 rest = product & ((static_cast<uint128>(1) << k) - 1);
            const uint128 half = static_cast<uint128>(1) << (k - 1);
            if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
        }
        // Below 2^128 * 2^-k: every bit of m sits far past the sixth decimal,
        // so the value rounds to zero.
        if ((scaled >> 64) == 0) {
            const std::uint64_t narrow = static_cast<std::uint64_t>(scaled);  // the common case: 64-bit division
            whole = narrow / 1000000u;
            micros = narrow % 1000000u;
        } else {
            whole = static_cast<std::uint64_t>(scaled / 1000000u);
            micros = static_cast<std::uint64_t>(scaled % 1000000u);
        }
    }
    if (negative) *out++ = '-';
    char* const p = out + decimal_digits(whole);
    put_decimal(p, whole);
    *p = '.';
    std::memcpy(p + 1, kDigitPairs + 2 * (micros / 10000), 2);
    std::memcpy(p + 3, kDigitPairs + 2 * (micros / 100 % 100), 2);
    std::memcpy(p + 5, kDigitPairs + 2 * (micros % 100), 2);
    return p + 7;
}
#endif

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
    const char* point = std::localeconv()->decimal_point;
    fast_ = point != nullptr && std::strcmp(point, ".") == 0 && std::fegetround() == FE_TONEAREST;
}

char* FixedFormatter::put(char* out, double value) const {
    if (fast_ && std::isfinite(value)) {
#if defined(__SIZEOF_INT128__)
        if (char* end = put_exact(out, value)) return end;
#endif
#if defined(ROWVANE_HAVE_FLOAT_TO_CHARS)
        return std::to_chars(out, out + kRoom, value, std::chars_format::fixed, 6).ptr;
#endif
    }
    const int n = std::snprintf(out, kRoom, "%f", value);
    if (n < 0) return out;
    return static_cast<std::size_t>(n) < kRoom ? out + n : nullptr;
}

}  // namespace rowvane
