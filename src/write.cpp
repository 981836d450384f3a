#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "encode.h"
#include "failure_line.h"
#include "file.h"
#include "format.h"
#include "rowvane.h"

namespace {

using Form = rowvane::FieldRule::Form;

// A row's buffer: new bytes each time it grows, since a row is handed over
// before the next is encoded and nothing in it need survive; the old block
// is given back first, so that no more than the one block is held.
class RowBuffer {
public:
    char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

    // Makes the buffer at least n bytes, of which it allocates exactly n.
    void grow_to(std::size_t n) {
        if (size_ >= n) return;
        data_.reset();
        size_ = 0;
        data_.reset(new char[n]);
        size_ = n;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Rows are encoded into a buffer sized up front for the worst case (every
// byte a double quote), so encoding is plain stores and copies. The buffer
// never allocates more than kMaxBuffer: a row whose worst case would is
// handed over in pieces of that size at most, as it is encoded.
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
        const std::size_t worst = kMostPerByte * bytes + (kMostBesides + separator_.size()) * fields + 1 + kSpare;
        if (worst > kMaxBuffer) return nullptr;
        // Doubling, so that rows that grow a little at a time allocate seldom.
        if (buffer_.size() < worst) buffer_.grow_to(std::min(std::max(worst, 2 * buffer_.size()), kMaxBuffer));
        return buffer_.data();
    }

    // Writes a row that reserve() has no room for through the whole buffer
    // (LongRow); returns false when a hand-over failed.
    template <class HandOver>
    bool put_long_row(const std::vector<std::string>& fields, const HandOver& hand_over) {
        buffer_.grow_to(kMaxBuffer);
        LongRow<HandOver> row(*this, buffer_.data(), hand_over);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f != 0 && !row.put_separator()) return false;
            if (!row.put_field(fields[f])) return false;
        }
        return row.end();
    }

private:
    // The most the row buffer holds: rows longer than about a third of it
    // reach the operating system in pieces, as through a stream buffer.
    static constexpr std::size_t kMaxBuffer = 1 << 20;

    // One long row in the buffer, handed to hand_over(data, size) whenever
    // the next piece would not fit. A separator or a field whose worst case
    // fits the buffer is encoded whole in it; a longer one goes straight
    // from the encoder or the table when the rule leaves it unchanged, and
    // a longer field is otherwise encoded and handed over in slices. Each
    // call returns false when a hand-over failed, and the row ends there.
    template <class HandOver>
    class LongRow {
    public:
        LongRow(const RowEncoder& encoder, char* begin, const HandOver& hand_over)
            : encoder_(encoder), begin_(begin), p_(begin), hand_over_(hand_over) {}

        bool put_separator() {
            const std::string& separator = encoder_.separator_;
            if (!make_room(separator.size())) return false;
            if (separator.size() > room()) return hand_over_(separator.data(), separator.size());
            p_ = encoder_.put_separator(p_);
            return true;
        }

        bool put_field(const std::string& field) {
            const std::size_t worst = kMostBesides + kMostPerByte * std::min(field.size(), kMaxBuffer);
            if (!make_room(worst)) return false;
            if (worst <= room()) {
                p_ = encoder_.put_field(p_, field);
                return true;
            }
            const Form form = encoder_.rule().form_of(field.data(), field.size());
            if (form == Form::Unchanged) return hand_over_(field.data(), field.size());
            return put_slices(field, form);
        }

        // The line feed, and the last of the row handed over.
        bool end() {
            *p_++ = '\n';
            return flush();
        }

    private:
        // Bytes left before the kSpare kept past every worst case.
        std::size_t room() const { return static_cast<std::size_t>(begin_ + kMaxBuffer - kSpare - p_); }

        // Hands over what the buffer holds where n more bytes do not fit.
        bool make_room(std::size_t n) { return n <= room() || flush(); }

        bool flush() {
            const std::size_t n = static_cast<std::size_t>(p_ - begin_);
            p_ = begin_;
            return n == 0 || hand_over_(begin_, n);
        }

        // A field in `form` (not Unchanged) too long for the buffer, in
        // slices that each fill it; p_ is at its start.
        bool put_slices(const std::string& field, Form form) {
            if (form == Form::Quoted) *p_++ = '"';
            const std::size_t slice = (room() - 1) / kMostPerByte;  // leaves a byte for the closing double quote
            for (std::size_t at = 0; at < field.size(); at += slice) {
                p_ = put_slice(p_, field.data() + at, std::min(slice, field.size() - at), form);
                if (!flush()) return false;
            }
            if (form == Form::Quoted) *p_++ = '"';
            return true;
        }

        const RowEncoder& encoder_;
        char* const begin_;
        char* p_;  // where the next byte goes
        const HandOver& hand_over_;
    };

    RowBuffer buffer_;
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

// A block from malloc() that grows by realloc(), keeping what it holds:
// realloc() can grow a large block in place, where the system maps its
// pages elsewhere, rather than hold it twice while it is copied.
class GrowingBlock {
public:
    explicit GrowingBlock(std::size_t size) : data_(static_cast<char*>(std::malloc(size))), size_(size) {
        if (data_ == nullptr) throw std::bad_alloc();
    }
    ~GrowingBlock() { std::free(data_); }
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    void grow_to(std::size_t size) {
        char* const moved = static_cast<char*>(std::realloc(data_, size));
        if (moved == nullptr) throw std::bad_alloc();
        data_ = moved;
        size_ = size;
    }

private:
    char* data_;
    std::size_t size_;
};

// The text of a number table, encoded whole before the file is opened, and
// where each of its rows ends. It starts with room for numbers as short as
// kShortest and grows by half when the next might not fit, so its spare room
// stays small however the numbers' lengths vary. Its block is not cleared:
// only bytes written are handed over.
class NumberText {
public:
    NumberText(const std::vector<std::vector<double>>& table, std::size_t separator_size, std::size_t spare)
        : text_(first_room(table, separator_size, spare)) {
        ends_.reserve(table.size());
    }

    // Where the text ends, and what is written there next.
    char* end() const { return text_.data() + used_; }

    // Makes room for `need` bytes at end(), which may move the text.
    void make_room(std::size_t need) {
        if (text_.size() - used_ < need) text_.grow_to(used_ + std::max(need, used_ / 2));
    }

    // Takes in the bytes written at end(), up to `end`.
    void extend_to(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }

    // Ends the row with its line feed.
    void end_row() {
        make_room(1);
        text_.data()[used_++] = '\n';
        ends_.push_back(used_);
    }

    // Hands each row to hand_over(data, size), as write_rows() has it.
    template <class HandOver>
    bool hand_over_rows(const HandOver& hand_over) const {
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            if (!hand_over(text_.data() + begin, end - begin)) return false;
            begin = end;
        }
        return true;
    }

private:
    // The table's text if every number were kShortest bytes, and `spare`.
    static std::size_t first_room(const std::vector<std::vector<double>>& table, std::size_t separator_size,
                                  std::size_t spare) {
        constexpr std::size_t kShortest = sizeof "0.000000" - 1;
        std::size_t room = spare;
        for (const std::vector<double>& row : table) {
            if (!row.empty()) room += row.size() * kShortest + (row.size() - 1) * separator_size;
            ++room;
        }
        return room;
    }

    GrowingBlock text_;
    std::size_t used_ = 0;
    std::vector<std::size_t> ends_;
};

// Formats a number table's rows into a NumberText. Numbers are formatted in
// place and seldom need the field rule: where one does, it is encoded again
// from a copy.
class NumberRows {
public:
    // Room for one number, encoded at worst, and a line feed.
    static constexpr std::size_t kRoom =
        rowvane::FastEncode::kMostPerByte * rowvane::FixedFormatter::kRoom + rowvane::FastEncode::kMostBesides + 1;
    static constexpr auto& kDigits = rowvane::FixedFormatter::kDigits;

    explicit NumberRows(const std::string& separator)
        : encoder_(separator),
          separator_size_(separator.size()),
          digits_changed_(encoder_.rule().changes(std::begin(kDigits), std::end(kDigits) - 1)) {}

    // Appends the row: its numbers, the separator between two, a line feed.
    void put(NumberText& text, const std::vector<double>& row) {
        for (auto number = row.begin(); number != row.end(); ++number) {
            const bool first = number == row.begin();
            text.make_room(first ? kRoom : kRoom + separator_size_);
            char* p = text.end();
            if (!first) p = encoder_.put_separator(p);
            text.extend_to(put_number(text, p, *number));
        }
        text.end_row();
    }

private:
    // Writes `value` at p, past the end of `text`, with kRoom bytes of room,
    // and returns where it ends; `text` may move if the field rule changes it.
    char* put_number(NumberText& text, char* p, double value) {
        char* const end = formatter_.put(p, value);
        if (end != nullptr && !may_change(p, end, value)) return end;
        if (end == nullptr) {
            field_.clear();
            rowvane::append_fixed_printf(field_, value);
        } else {
            field_.assign(p, end);
        }
        text.extend_to(p);
        text.make_room(rowvane::FastEncode::kMostPerByte * field_.size() + rowvane::FastEncode::kMostBesides);
        return encoder_.put_field(text.end(), field_.data(), field_.size());
    }

    // Whether the field rule may change `value`, written as [p, end). The
    // rule judges each byte alone: asked once of kDigits, it answers for
    // every number written with them.
    bool may_change(const char* p, const char* end, double value) const {
        return (digits_changed_ || !formatter_.puts_digits(value)) && encoder_.rule().changes(p, end);
    }

    const rowvane::FastEncode encoder_;
    const rowvane::FixedFormatter formatter_;
    const std::size_t separator_size_;
    // Whether the field rule may change a number written with kDigits alone.
    const bool digits_changed_;
    std::string field_;  // a number the field rule changes, before it does
};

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
    // opened, so that memory running out leaves an existing file untouched;
    // then the rows are handed over one by one.
    NumberRows rows(separator);
    NumberText text(table, separator.size(), NumberRows::kRoom);
    for (const std::vector<double>& row : table) rows.put(text, row);
    return write_rows(path, [&](const auto& hand_over) { return text.hand_over_rows(hand_over); });
}
