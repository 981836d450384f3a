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

// Writes n in decimal, ending just before `end`; returns where it begins.
char* put_decimal(char* end, std::uint64_t n) {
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
    return end;
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;

// "%f" of a finite double below 2^64 in magnitude under round-to-nearest.
// The double is exactly m * 2^e, so its value times 10^6 is m * 10^6 * 2^e,
// computed in 128-bit integers and rounded half to even as "%f" rounds.
// Returns false for values it does not cover.
bool append_exact(std::string& out, double value) {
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
        if (e > 11) return false;  // 2^64 and above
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
    char buf[32];
    char* const end = buf + sizeof buf;
    char* p = end - 6;
    std::memcpy(p + 4, kDigitPairs + 2 * (micros % 100), 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (micros / 100 % 100), 2);
    std::memcpy(p, kDigitPairs + 2 * (micros / 10000), 2);
    *--p = '.';
    p = put_decimal(p, whole);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return true;
}
#endif

}  // namespace

void append_fixed_printf(std::string& out, double value) {
    // The longest "%f" of a double is 317 bytes; infinities and NaNs may
    // carry a payload in their text, so the size is asked when it is large.
    char small[352];
    const int n = std::snprintf(small, sizeof small, "%f", value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(&out[at], static_cast<std::size_t>(n) + 1, "%f", value);
    out.resize(at + static_cast<std::size_t>(n));
}

FixedFormatter::FixedFormatter() {
    const char* point = std::localeconv()->decimal_point;
    fast_ = point != nullptr && std::strcmp(point, ".") == 0 && std::fegetround() == FE_TONEAREST;
}

void FixedFormatter::append(std::string& out, double value) const {
    if (fast_ && std::isfinite(value)) {
#if defined(__SIZEOF_INT128__)
        if (append_exact(out, value)) return;
#endif
#if defined(ROWVANE_HAVE_FLOAT_TO_CHARS)
        char buf[352];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
        out.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return;
#endif
    }
    append_fixed_printf(out, value);
}

}  // namespace rowvane
