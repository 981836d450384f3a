#include <algorithm>
#include <cstring>
#include <iostream>

#include "file.h"
#include "format.h"
#include "rowvane.h"

namespace {

// The field rule. A field is written between double quotes, with its own
// double quotes doubled, when it holds a comma, a vertical bar, CR, LF or the
// separator; otherwise each of its double quotes becomes U+201D (E2 80 9D).
class FieldEncoder {
public:
    explicit FieldEncoder(const std::string& separator) : separator_(separator) {
        std::memset(candidate_, 0, sizeof candidate_);
        for (const unsigned char c : {',', '|', '\r', '\n', '"'}) candidate_[c] = true;
        if (!separator_.empty()) candidate_[static_cast<unsigned char>(separator_[0])] = true;
    }

    void append(std::string& out, const char* field, std::size_t n) const {
        std::size_t i = 0;
        while (i < n && !candidate_[static_cast<unsigned char>(field[i])]) ++i;
        if (i == n) {
            out.append(field, n);
            return;
        }
        if (needs_quotes(field, n, i)) {
            append_quoted(out, field, n);
        } else {
            append_replacing_quotes(out, field, n);
        }
    }

    const std::string& separator() const { return separator_; }

private:
    // Whether the field holds a quoting byte or the separator; `from` is the
    // first byte that may be one of them.
    bool needs_quotes(const char* field, std::size_t n, std::size_t from) const {
        for (std::size_t i = from; i < n; ++i) {
            const char c = field[i];
            if (c == ',' || c == '|' || c == '\r' || c == '\n') return true;
        }
        if (separator_.empty()) return false;
        return std::search(field, field + n, separator_.begin(), separator_.end()) != field + n;
    }

    static void append_quoted(std::string& out, const char* field, std::size_t n) {
        out.push_back('"');
        for (std::size_t i = 0; i < n; ++i) {
            if (field[i] == '"') out.push_back('"');
            out.push_back(field[i]);
        }
        out.push_back('"');
    }

    static void append_replacing_quotes(std::string& out, const char* field, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (field[i] == '"') {
                out.append("\xE2\x80\x9D", 3);
            } else {
                out.push_back(field[i]);
            }
        }
    }

    std::string separator_;
    bool candidate_[256];
};

// Opens the file and writes rows until next_row(data, size) returns false;
// it gives the bytes of one row, line feed included. Each row is handed to
// the operating system in one write before the next is asked for.
template <class NextRow>
bool write_rows(const std::string& path, NextRow next_row) {
    rowvane::File file(path, rowvane::File::Mode::Write);
    if (!file.is_open()) {
        std::cerr << "Unable to open file: " << path << " for writing." << std::endl;
        return false;
    }
    bool ok = true;
    const char* data;
    std::size_t size;
    while (next_row(data, size)) {
        if (!file.write_all(data, size)) {
            ok = false;
            break;
        }
    }
    if (!file.close()) ok = false;
    if (!ok) std::cerr << "Unable to write file: " << path << "." << std::endl;
    return ok;
}

}  // namespace

bool Rowvane::write(const std::string& path, std::vector<std::vector<std::string>>& table, std::string separator) {
    const FieldEncoder encoder(separator);
    std::size_t next = 0;
    std::string row;
    return write_rows(path, [&](const char*& data, std::size_t& size) {
        if (next == table.size()) return false;
        const std::vector<std::string>& fields = table[next++];
        row.clear();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f != 0) row += encoder.separator();
            encoder.append(row, fields[f].data(), fields[f].size());
        }
        row.push_back('\n');
        data = row.data();
        size = row.size();
        return true;
    });
}

bool Rowvane::write(const std::string& path, std::vector<std::vector<double>>& table, std::string separator) {
    // Every number is formatted and every row encoded before the file is
    // opened, into one buffer; ends[i] is where row i stops.
    const FieldEncoder encoder(separator);
    const rowvane::FixedFormatter formatter;
    std::string text;
    std::vector<std::size_t> ends;
    ends.reserve(table.size());
    std::string number;
    for (const std::vector<double>& numbers : table) {
        for (std::size_t f = 0; f < numbers.size(); ++f) {
            if (f != 0) text += encoder.separator();
            number.clear();
            formatter.append(number, numbers[f]);
            encoder.append(text, number.data(), number.size());
        }
        text.push_back('\n');
        ends.push_back(text.size());
    }
    std::size_t next = 0;
    return write_rows(path, [&](const char*& data, std::size_t& size) {
        if (next == ends.size()) return false;
        const std::size_t begin = next == 0 ? 0 : ends[next - 1];
        data = text.data() + begin;
        size = ends[next] - begin;
        ++next;
        return true;
    });
}
