// The reading rules in their simplest form: one byte at a time, one branch
// per rule. Tests and fuzz targets compare the library's tokenizer with it.
#ifndef ROWVANE_TESTS_REFERENCE_H
#define ROWVANE_TESTS_REFERENCE_H

#include <cstddef>
#include <string>
#include <vector>

namespace reference {

inline std::vector<std::vector<std::string>> parse(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> line;
    std::string value;
    bool quoted = false;
    bool row_open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        row_open = true;
        if (quoted) {
            if (c != '"') {
                value += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '\n') {
            line.push_back(value);
            value.clear();
            rows.push_back(line);
            line.clear();
            row_open = false;
        } else if (c == separator) {
            line.push_back(value);
            value.clear();
        } else if (c == '"') {
            quoted = true;
        } else {
            value += c;
        }
    }
    if (row_open) {
        line.push_back(value);
        rows.push_back(line);
    }
    return rows;
}

}  // namespace reference

#endif
