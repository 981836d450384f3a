// The floor: a plain splitter that fills the same kind of table. It splits at
// line feeds and the separator only (no quoted sections), and reserves each
// row vector to its exact field count before filling it, but not the table.
#ifndef ROWVANE_BENCH_FLOOR_H
#define ROWVANE_BENCH_FLOOR_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace floor_reader {

inline std::vector<std::vector<std::string>> parse(const char* p, std::size_t n, char separator) {
    std::vector<std::vector<std::string>> rows;
    const char* const end = p + n;
    while (p != end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr) lf = end;
        std::vector<std::string> row;
        row.reserve(1 + static_cast<std::size_t>(std::count(p, lf, separator)));
        for (;;) {
            const char* s = static_cast<const char*>(std::memchr(p, separator, static_cast<std::size_t>(lf - p)));
            if (s == nullptr) {
                row.emplace_back(p, lf);
                break;
            }
            row.emplace_back(p, s);
            p = s + 1;
        }
        rows.push_back(std::move(row));
        p = lf == end ? end : lf + 1;
    }
    return rows;
}

}  // namespace floor_reader

#endif
