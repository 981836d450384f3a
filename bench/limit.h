// The construction limit: the exact table a reader returns, built from its
// fields already cut and unescaped. Prepare() does the cutting once, outside
// any timing; build() then does only what every reader that returns this kind
// of table must: the table and each row reserved to their exact sizes, and
// every field allocated and copied, end to end, each string built as the
// library builds it (field_string.h). build() is flattened: each row's
// reserve, its fields' construction and its move into the table are inlined,
// so that the row's pointers stay in registers, the fastest construction of
// this table known. Above it is a reader's own work of finding and
// unescaping the fields.
#ifndef ROWVANE_BENCH_LIMIT_H
#define ROWVANE_BENCH_LIMIT_H

#include <cstddef>
#include <string>
#include <vector>

#include "field_string.h"

namespace construction_limit {

// A table flattened: the bytes of all its fields back to back, each field's
// length, and each row's field count. kInlineBytes bytes follow the last
// field, so that no field's construction asks whether its bytes may be read.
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
    f.bytes.append(rowvane::kInlineBytes, '\0');
    return f;
}

ROWVANE_NOINLINE ROWVANE_FLATTEN inline std::vector<std::vector<std::string>> build(const Fields& f) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(f.row_fields.size());
    const char* p = f.bytes.data();
    const std::size_t* length = f.lengths.data();
    for (const std::size_t n : f.row_fields) {
        std::vector<std::string> row;
        row.reserve(n);
        for (std::size_t i = 0; i < n; ++i, ++length) {
            rowvane::emplace_readable_field(row, p, *length);
            p += *length;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace construction_limit

#endif
