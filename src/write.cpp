#include <algorithm>

#include "encode.h"
#include "file.h"
#include "format.h"
#include "rowvane.h"

namespace {

// Rows are encoded into a buffer sized up front for the worst case (every
// byte a double quote), so encoding is plain stores and copies.
class RowEncoder : public rowvane::FastEncode {
public:
    explicit RowEncoder(const std::string& separator) : rowvane::FastEncode(separator) {}

    // Makes room for a row of `fields` fields of `bytes` bytes in all, and
    // its line feed; returns where the row's bytes go.
    char* reserve(std::size_t fields, std::size_t bytes) {
        const std::size_t worst = 3 * bytes + (2 + separator_.size()) * fields + 1 + kSpare;
        if (buffer_.size() < worst) buffer_.resize(std::max(worst, 2 * buffer_.size()));
        return &buffer_[0];
    }

private:
    std::string buffer_;  // its size is its capacity; rows use a prefix
};

// Opens the file and writes rows until next_row(data, size) returns false;
// it gives the bytes of one row, line feed included. Each row is handed to
// the operating system in one write before the next is asked for.
template <class NextRow>
bool write_rows(const std::string& path, NextRow next_row) {
    rowvane::File file(path, rowvane::File::Mode::Write);
    if (!file.is_open()) {
        rowvane::report_failure("Unable to open file: ", path, " for writing.");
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
    if (!ok) rowvane::report_failure("Unable to write file: ", path, ".");
    return ok;
}

}  // namespace

bool Rowvane::write(const std::string& path, std::vector<std::vector<std::string>>& table, std::string separator) {
    RowEncoder encoder(separator);
    std::size_t next = 0;
    return write_rows(path, [&](const char*& data, std::size_t& size) {
        if (next == table.size()) return false;
        const std::vector<std::string>& fields = table[next++];
        std::size_t bytes = 0;
        for (const std::string& field : fields) bytes += field.size();
        char* const begin = encoder.reserve(fields.size(), bytes);
        char* p = begin;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f != 0) p = encoder.put_separator(p);
            p = encoder.put_field(p, fields[f]);
        }
        *p++ = '\n';
        data = begin;
        size = static_cast<std::size_t>(p - begin);
        return true;
    });
}

bool Rowvane::write(const std::string& path, std::vector<std::vector<double>>& table, std::string separator) {
    // Every number is formatted and every row encoded before the file is
    // opened, into one text; ends[i] is where row i stops. Numbers are
    // formatted in place and seldom need the field rule: where one does, it
    // is encoded again from a copy. The text starts at the usual length of
    // a formatted number and doubles when a number might not fit.
    RowEncoder encoder(separator);
    const rowvane::FixedFormatter formatter;
    std::size_t numbers = 0;
    for (const std::vector<double>& row : table) numbers += row.size();
    const std::size_t room = 3 * rowvane::FixedFormatter::kRoom + 2 + separator.size() + 1;
    std::string text(numbers * (12 + separator.size()) + table.size() + room, '\0');
    std::size_t used = 0;
    std::vector<std::size_t> ends;
    ends.reserve(table.size());
    for (const std::vector<double>& row : table) {
        for (std::size_t f = 0; f < row.size(); ++f) {
            if (text.size() - used < room) text.resize(2 * text.size());
            char* p = &text[used];
            if (f != 0) p = encoder.put_separator(p);
            char* end = formatter.put(p, row[f]);
            std::string field;
            if (end == nullptr) {
                rowvane::append_fixed_printf(field, row[f]);
            } else if (encoder.changes(p, end)) {
                field.assign(p, end);
            }
            if (!field.empty()) {
                const std::size_t at = static_cast<std::size_t>(p - text.data());
                const std::size_t worst = at + 3 * field.size() + 3;
                if (text.size() < worst) text.resize(std::max(worst, 2 * text.size()));
                end = encoder.put_field(&text[at], field.data(), field.size());
            }
            used = static_cast<std::size_t>(end - text.data());
        }
        if (text.size() - used < room) text.resize(2 * text.size());
        text[used++] = '\n';
        ends.push_back(used);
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
