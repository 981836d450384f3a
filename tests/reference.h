// The reading and writing rules in their simplest form: one byte at a time,
// one branch per rule, nothing made fast. Tests and fuzz targets compare the
// library's tokenizer and writers with them. The reading rules themselves are
// the plain model's (src/reading_model.h); this builds the table from it.
#ifndef ROWVANE_TESTS_REFERENCE_H
#define ROWVANE_TESTS_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "reading_model.h"

namespace reference {

using Rows = std::vector<std::vector<std::string>>;

// The table the reading rules give, from the plain model of them.
inline Rows parse(const std::string& text, char separator) {
    using Byte = rowvane::ReadingModel::Byte;
    rowvane::ReadingModel model(separator);
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    for (const char c : text) {
        switch (model.step(c)) {
            case Byte::data: field += c; break;
            case Byte::syntax: break;
            case Byte::field_end:
                row.push_back(field);
                field.clear();
                break;
            case Byte::row_end:
                row.push_back(field);
                field.clear();
                rows.push_back(row);
                row.clear();
                break;
        }
    }
    if (model.row_open()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

inline std::string replacing_quotes(const std::string& field) {
    std::string out;
    for (const char c : field) out += c == '"' ? std::string("\xE2\x80\x9D") : std::string(1, c);
    return out;
}

// The field rule, stated apart from the library's (src/field_rule.h): a field
// is quoted when it holds a comma, a vertical bar, CR, LF or the separator,
// as it is or with its double quotes replaced.
inline bool should_quote(const std::string& field, const std::string& separator) {
    if (field.find_first_of(std::string(",|\r\n")) != std::string::npos) return true;
    return !separator.empty() && (field.find(separator) != std::string::npos ||
                                  replacing_quotes(field).find(separator) != std::string::npos);
}

// The field as the writer writes it.
inline std::string encoded(const std::string& field, const std::string& separator) {
    if (!should_quote(field, separator)) return replacing_quotes(field);
    std::string out = "\"";
    for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// The bytes the text writer writes for the table (before text mode).
inline std::string written(const Rows& table, const std::string& separator) {
    std::string out;
    for (const auto& row : table) {
        for (std::size_t f = 0; f < row.size(); ++f) {
            if (f != 0) out += separator;
            out += encoded(row[f], separator);
        }
        out += '\n';
    }
    return out;
}

// What a table written with a one-byte separator reads back as.
inline Rows read_back(const Rows& table, const std::string& separator) {
    Rows out;
    for (const auto& row : table) {
        std::vector<std::string> fields;
        for (const std::string& field : row) {
            fields.push_back(should_quote(field, separator) ? field : replacing_quotes(field));
        }
        if (fields.empty()) fields.emplace_back();
        out.push_back(fields);
    }
    return out;
}

// A number as the number writer formats it: the C library's "%f".
inline std::string printf_f(double v) {
    char buf[400];  // the longest finite double takes 317 bytes
    const int n = std::snprintf(buf, sizeof buf, "%f", v);
    return n < 0 ? "snprintf failed" : std::string(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

// The bytes the number writer writes for the table (before text mode).
inline std::string written(const std::vector<std::vector<double>>& table, const std::string& separator) {
    Rows text;
    for (const auto& row : table) {
        text.emplace_back();
        for (const double d : row) text.back().push_back(printf_f(d));
    }
    return written(text, separator);
}

}  // namespace reference

#endif
