#include <algorithm>
#include <cstring>
#include <memory>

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
    // is encoded again from a copy. A number of digits, a minus sign and a
    // full stop needs it only if the separator begins with one of those.
    //
    // The text starts at the usual length of a formatted number; once the
    // first kSample numbers are in, the room they took tells the whole
    // text's length, and that and an eighth more is made at once, so that the
    // text is seldom moved. Past that it doubles when a number might not fit.
    // It is not cleared first: every byte handed over is written before.
    RowEncoder encoder(separator);
    const rowvane::FixedFormatter formatter;
    static constexpr char kDigits[] = "-.0123456789";
    const bool digits_changed = encoder.changes(kDigits, kDigits + sizeof kDigits - 1);
    std::size_t numbers = 0;
    for (const std::vector<double>& row : table) numbers += row.size();
    const std::size_t room = 3 * rowvane::FixedFormatter::kRoom + 2 + separator.size() + 1;
    std::size_t capacity = numbers * (12 + separator.size()) + table.size() + room;
    std::unique_ptr<char[]> text(new char[capacity]);
    std::size_t used = 0;
    const auto make_room = [&](std::size_t need) {
        if (capacity - used >= need) return;
        const std::size_t larger = std::max(used + need, 2 * capacity);
        std::unique_ptr<char[]> moved(new char[larger]);
        std::memcpy(moved.get(), text.get(), used);
        text = std::move(moved);
        capacity = larger;
    };
    std::vector<std::size_t> ends;
    ends.reserve(table.size());
    std::string field;
    constexpr std::size_t kSample = 4096;
    std::size_t done = 0;
    for (const std::vector<double>& row : table) {
        for (std::size_t f = 0; f < row.size(); ++f) {
            if (++done == kSample) make_room(used / kSample * (numbers - kSample) / 8 * 9 + room);
            make_room(room);
            char* p = text.get() + used;
            if (f != 0) p = encoder.put_separator(p);
            char* end = formatter.put(p, row[f]);
            if (end == nullptr ||
                ((digits_changed || !formatter.puts_digits(row[f])) && encoder.changes(p, end))) {
                if (end == nullptr) {
                    field.clear();
                    rowvane::append_fixed_printf(field, row[f]);
                } else {
                    field.assign(p, end);
                }
                used = static_cast<std::size_t>(p - text.get());
                make_room(3 * field.size() + 3);
                end = encoder.put_field(text.get() + used, field.data(), field.size());
            }
            used = static_cast<std::size_t>(end - text.get());
        }
        make_room(1);
        text[used++] = '\n';
        ends.push_back(used);
    }
    std::size_t next = 0;
    return write_rows(path, [&](const char*& data, std::size_t& size) {
        if (next == ends.size()) return false;
        const std::size_t begin = next == 0 ? 0 : ends[next - 1];
        data = text.get() + begin;
        size = ends[next] - begin;
        ++next;
        return true;
    });
}
