// A double as the C library's "%f" writes it in the current C locale.
#ifndef ROWVANE_FORMAT_H
#define ROWVANE_FORMAT_H

#include <cmath>
#include <string>

namespace rowvane {

// Decides once per table whether the exact fast path may be used: the
// calling thread's C locale has a full stop for decimal point and rounding
// is to nearest; and whether it may round exact ties itself, as the C
// library does.
class FixedFormatter {
public:
    FixedFormatter();

    // Room that put() may use: the longest "%f" of a double is 317 bytes.
    static constexpr std::size_t kRoom = 352;

    // Writes `value` formatted as "%f" at `out`, which has kRoom bytes of
    // room, and returns where the text ends; returns nullptr, having written
    // nothing of use, for a text longer than that (a NaN with a long payload,
    // on a C library that writes one), which append_fixed_printf() takes.
    char* put(char* out, double value) const;

    // The bytes put() writes a number with where puts_digits() holds.
    static constexpr char kDigits[] = "-.0123456789";

    // Whether put() writes `value` with kDigits alone: every finite number,
    // where the exact path may be used.
    bool puts_digits(double value) const { return fast_ && std::isfinite(value); }

private:
    bool fast_;
    bool ties_to_even_;
};

// The C library's own "%f" of `value`, whatever its length, appended to `out`.
void append_fixed_printf(std::string& out, double value);

}  // namespace rowvane

#endif
