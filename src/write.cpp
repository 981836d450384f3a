#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "encode.h"
#include "file.h"
#include "format.h"
#include "rowvane.h"

namespace {

// Rows are encoded into a buffer sized up front for the worst case (every
// byte a double quote), so encoding is plain stores and copies. The buffer
// never outgrows kMaxBuffer: a row whose worst case would is handed over in
// pieces of that size at most, as it is encoded.
class RowEncoder : public rowvane::FastEncode {
public:
    explicit RowEncoder(const std::string& separator) : rowvane::FastEncode(separator) {}

    // Makes room for a row of `fields` fields of `bytes` bytes in all, and
    // its line feed; returns where the row's bytes go, or nullptr for a row
    // whose worst case is more than the buffer may hold (see put_long_row).
    char* reserve(std::size_t fields, std::size_t bytes) {
        // Such rows never fit; past these bounds the worst case below could
        // overflow instead.
        if (bytes > kMaxBuffer || fields > kMaxBuffer) return nullptr;
        const std::size_t worst = 3 * bytes + (2 + separator_.size()) * fields + 1 + kSpare;
        if (worst > kMaxBuffer) return nullptr;
        if (buffer_.size() < worst) buffer_.resize(std::min(std::max(worst, 2 * buffer_.size()), kMaxBuffer));
        return &buffer_[0];
    }

    // Writes a row that reserve() has no room for, handing the buffer to
    // hand_over(data, size) whenever the next piece would not fit. A field
    // whose worst case fits the buffer is encoded whole in it; a longer one
    // goes straight from the table when the rule leaves it unchanged, and is
    // otherwise encoded and handed over in slices. Returns false when a
    // hand-over failed.
    template <class HandOver>
    bool put_long_row(const std::vector<std::string>& fields, const HandOver& hand_over) {
        if (buffer_.size() < kMaxBuffer) buffer_.resize(kMaxBuffer);
        char* const begin = &buffer_[0];
        char* p = begin;
        const auto room = [&] { return static_cast<std::size_t>(begin + kMaxBuffer - kSpare - p); };
        const auto flush = [&] {
            const std::size_t n = static_cast<std::size_t>(p - begin);
            p = begin;
            return n == 0 || hand_over(begin, n);
        };
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f != 0) {
                if (separator_.size() > room() && !flush()) return false;
                if (separator_.size() <= room()) {
                    p = put_separator(p);
                } else if (!hand_over(separator_.data(), separator_.size())) {
                    return false;
                }
            }
            const std::string& field = fields[f];
            const std::size_t worst = 2 + 3 * std::min(field.size(), kMaxBuffer);
            if (worst > room() && !flush()) return false;
            if (worst <= room()) {
                p = put_field(p, field);
                continue;
            }
            const Form form = form_of(field.data(), field.size());
            if (form == Form::Unchanged) {
                if (!hand_over(field.data(), field.size())) return false;
                continue;
            }
            if (form == Form::Quoted) *p++ = '"';
            const std::size_t slice = (room() - 1) / 3;
            for (std::size_t at = 0; at < field.size(); at += slice) {
                p = put_slice(p, field.data() + at, std::min(slice, field.size() - at), form);
                if (!flush()) return false;
            }
            if (form == Form::Quoted) *p++ = '"';
        }
        *p++ = '\n';
        return flush();
    }

private:
    // The most the row buffer holds: rows longer than about a third of it
    // reach the operating system in pieces, as through a stream buffer.
    static constexpr std::size_t kMaxBuffer = 1 << 20;

    std::string buffer_;  // its size is its capacity; rows use a prefix
};

// Opens the file and has write(hand_over) write the rows through
// hand_over(data, size), which hands bytes to the operating system and
// returns false, as write() then does at once, when that failed. Each row
// is handed over, in one piece or several, before the next is encoded.
template <class Write>
bool write_rows(const std::string& path, Write write) {
    rowvane::File file(path, rowvane::File::Mode::Write);
    if (!file.is_open()) {
        rowvane::report_failure("Unable to open file: ", path, " for writing.");
        return false;
    }
    bool ok = write([&](const char* data, std::size_t size) { return file.write_all(data, size); });
    if (!file.close()) ok = false;
    if (!ok) rowvane::report_failure("Unable to write file: ", path, ".");
    return ok;
}

}  // namespace

bool Rowvane::write(const std::string& path, std::vector<std::vector<std::string>>& table, std::string separator) {
    RowEncoder encoder(separator);
    return write_rows(path, [&](const auto& hand_over) {
        for (const std::vector<std::string>& fields : table) {
            std::size_t bytes = 0;
            for (const std::string& field : fields) bytes += field.size();
            char* const begin = encoder.reserve(fields.size(), bytes);
            if (begin == nullptr) {
                if (!encoder.put_long_row(fields, hand_over)) return false;
                continue;
            }
            char* p = begin;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (f != 0) p = encoder.put_separator(p);
                p = encoder.put_field(p, fields[f]);
            }
            *p++ = '\n';
            if (!hand_over(begin, static_cast<std::size_t>(p - begin))) return false;
        }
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
    // The text starts with room for the shortest rows these numbers can
    // make ("0.000000" each, a separator between two, a line feed a row)
    // and grows by half of what it holds when a number might not fit, so
    // that it never holds much more room than the text needs, however the
    // numbers' lengths vary along the table. It is not cleared first: every
    // byte handed over is written before.
    RowEncoder encoder(separator);
    const rowvane::FixedFormatter formatter;
    static constexpr char kDigits[] = "-.0123456789";
    const bool digits_changed = encoder.changes(kDigits, kDigits + sizeof kDigits - 1);
    constexpr std::size_t kShortest = sizeof "0.000000" - 1;
    // Room for one number, encoded at worst, and a line feed; and the
    // separator before every number but a row's first.
    const std::size_t room = 3 * rowvane::FixedFormatter::kRoom + 2 + 1;
    std::size_t capacity = room;
    for (const std::vector<double>& row : table) {
        if (!row.empty()) capacity += row.size() * kShortest + (row.size() - 1) * separator.size();
        ++capacity;
    }
    // realloc() can grow a large block in place, where the system maps its
    // pages elsewhere, rather than hold it twice while it is copied.
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> text(static_cast<char*>(std::malloc(capacity)));
    if (!text) throw std::bad_alloc();
    std::size_t used = 0;
    const auto make_room = [&](std::size_t need) {
        if (capacity - used >= need) return;
        const std::size_t larger = used + std::max(need, used / 2);
        char* const moved = static_cast<char*>(std::realloc(text.get(), larger));
        if (moved == nullptr) throw std::bad_alloc();
        (void)text.release();
        text.reset(moved);
        capacity = larger;
    };
    std::vector<std::size_t> ends;
    ends.reserve(table.size());
    std::string field;
    for (const std::vector<double>& row : table) {
        for (std::size_t f = 0; f < row.size(); ++f) {
            make_room(f != 0 ? room + separator.size() : room);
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
        text.get()[used++] = '\n';
        ends.push_back(used);
    }
    return write_rows(path, [&](const auto& hand_over) {
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            if (!hand_over(text.get() + begin, end - begin)) return false;
            begin = end;
        }
        return true;
    });
}
