// A double as the C library's "%f" writes it in the current C locale.
#ifndef ROWVANE_FORMAT_H
#define ROWVANE_FORMAT_H

#include <string>

namespace rowvane {

// Decides once per table whether the exact fast path may be used: the C
// locale's decimal point is a full stop and rounding is to nearest.
class FixedFormatter {
public:
    FixedFormatter();

    // Appends `value` formatted as "%f" to `out`.
    void append(std::string& out, double value) const;

private:
    bool fast_;
};

// The C library's own "%f", always exact by definition.
void append_fixed_printf(std::string& out, double value);

}  // namespace rowvane

#endif
