// The construction limit: the exact table a reader returns, built from its
// fields already cut and unescaped. Prepare() does the cutting once, outside
// any timing; build() then does only what every reader that returns this kind
// of table must: the table and each row reserved to their exact sizes, and
// every field allocated and copied, end to end, each string built as the
// library builds it (field_string.h: the fastest way this code knows).
// Above it is a reader's own work of finding and unescaping the fields.
#ifndef ROWVANE_BENCH_LIMIT_H
#define ROWVANE_BENCH_LIMIT_H

#include <cstddef>
#include <string>
#include <vector>

#include "field_string.h"

namespace construction_limit {

// A table flattened: the bytes of all its fields back to back, each field's
// length, and each row's field count.
struct Fields {
    std::string bytes;
    std::vector<std::size_t> lengths;
    std::vector<std::size_t> row_fields;
};

inline Fields prepare(const std::vector<std::vector<std::string>>& table) {
    Fields f;
    for (const auto& row : table) {
        f.row_fields.push_back(row.size());
        for (const std::string& field : row) {
            f.bytes += field;
            f.lengths.push_back(field.size());
        }
    }
    return f;
}

inline std::vector<std::vector<std::string>> build(const Fields& f) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(f.row_fields.size());
    const char* p = f.bytes.data();
    const std::size_t* length = f.lengths.data();
    const char* const end = p + f.bytes.size();
    for (const std::size_t n : f.row_fields) {
        std::vector<std::string> row;
        row.reserve(n);
        for (std::size_t i = 0; i < n; ++i, ++length) {
            rowvane::emplace_field(row, p, *length, end);
            p += *length;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace construction_limit

#endif
