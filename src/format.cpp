#include "format.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

// Floating-point std::to_chars gives the exact decimal expansion, rounded half
// to even, which is what "%f" gives under round-to-nearest. The macOS 10.12
// runtime lacks it, so there the C library does all the work.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(__APPLE__)
#define ROWVANE_HAVE_FLOAT_TO_CHARS 1
#endif

namespace rowvane {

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
#if defined(ROWVANE_HAVE_FLOAT_TO_CHARS)
    const char* point = std::localeconv()->decimal_point;
    fast_ = point != nullptr && std::strcmp(point, ".") == 0 && std::fegetround() == FE_TONEAREST;
#else
    fast_ = false;
#endif
}

void FixedFormatter::append(std::string& out, double value) const {
#if defined(ROWVANE_HAVE_FLOAT_TO_CHARS)
    if (fast_ && std::isfinite(value)) {
        char buf[352];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
        out.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return;
    }
#endif
    append_fixed_printf(out, value);
}

}  // namespace rowvane
