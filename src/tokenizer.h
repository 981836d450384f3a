// The reading rules as a state machine over bytes, fed in pieces.
//
// feed() takes any piece of the text and may be called any number of times;
// the state (inside a quoted section, a double quote waiting for the byte
// after it, the field and row being built) carries over piece ends, so a text
// fed in pieces gives exactly the rows it gives in one piece. finish() closes
// a row that is still open at the end of the text and hands over the table.
//
// Rules, outside a quoted section, tried in this order:
//   line feed       ends the field, then the row
//   the separator   ends the field
//   double quote    opens a quoted section (anywhere in a field)
//   any other byte  is data
// Inside a quoted section a double quote followed by another gives one double
// quote; a double quote followed by anything else, or by the end of the text,
// ends the section; every other byte is data.
//
// The kernel `Scan` classifies the input 64 bytes at a time into bit masks
// of its special bytes and its double quotes (scan.h), and the field loop
// walks the set bits of each block's mask, cutting a field at each line feed
// or separator. A field that lies whole in one piece, and either has no
// quoted section or is one quoted section, is built straight from the input
// (a quoted one from the block's masks when it lies in one block); other
// fields are gathered in a scratch buffer first. Each row is reserved to the
// field count of the row before it, and the table to the row count that the
// rows so far of a text of known size foretell. Whatever the shape of the
// text, the table handed over holds little unused room: a row, a field or
// the table with more than a quarter of its size unused gives it back.
#ifndef ROWVANE_TOKENIZER_H
#define ROWVANE_TOKENIZER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scan.h"

namespace rowvane {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

template <class Scan>
class Tokenizer {
public:
    explicit Tokenizer(char separator) : sep_(separator) {}

    void feed(const char* p, std::size_t n) { Scan::feed(*this, p, n); }

    // The loop of feed(), compiled into the kernel's entry (see scan.h): it
    // ends fields and rows at line feeds and separators, and hands a double
    // quote that opens a section to section(), the kernel's other entry.
    ROWVANE_INLINE void run(const char* p, std::size_t n) {
        if (n == 0) return;
        const char* const end = p + n;
        if (state_ == State::QuoteInQuoted) {
            // The piece before ended on a double quote inside a section.
            if (*p == '"') {
                value_.push_back('"');
                ++p;
                state_ = State::Quoted;
            } else {
                state_ = State::Unquoted;
            }
        }
        if (state_ == State::Quoted) {
            // The piece starts inside a section.
            p = Scan::section(*this, p, nullptr, end);
            if (state_ != State::Unquoted) return;
        }
        // The masks of one block at a time; p is where the field being cut
        // starts (in this block or an earlier one), block where the block
        // starts, and bits the special bytes of the block not yet handled.
        // The double quotes' mask waits in quotes_, out of the registers
        // that the loop needs.
        const Scan scan(sep_);
        const char* block = p;
        while (block != end) {
            const std::size_t left = static_cast<std::size_t>(end - block);
            std::uint64_t bits;
            classify_part(scan, block, left, bits, quotes_);
            const char* resume = nullptr;  // where the masks go on, if not after this block
            while (bits != 0) {
                const char* const q = block + count_trailing_zeros(bits);
                bits &= bits - 1;
                const char c = *q;
                if (c == '\n' || c == sep_) {
                    end_field(p, q);
                    if (c == '\n') end_row();
                    p = q + 1;
                    continue;
                }
                // A double quote opens a section. A field that is one quoted
                // section is cut here, with the masks at hand; the walk goes
                // on after it.
                if (q == p && value_.empty()) {
                    const char* const after = block_quoted_field(block, q, end);
                    if (after != nullptr) {
                        p = after;
                        const std::size_t at = static_cast<std::size_t>(p - block);
                        if (at < kBlock) {
                            bits &= ~std::uint64_t{0} << at;
                            continue;
                        }
                        resume = p;
                        break;
                    }
                    // It may have crossed the block's end: tried once more
                    // from a block that starts with it.
                    if (q != block) {
                        resume = q;
                        break;
                    }
                }
                // Any other: the masks go on from the section's end.
                p = Scan::section(*this, p, q, end);
                if (state_ != State::Unquoted) return;
                resume = p;
                break;
            }
            block = resume != nullptr ? resume : left > kBlock ? block + kBlock : end;
        }
        if (p != end) {
            // The piece ends inside a field.
            value_.append(p, static_cast<std::size_t>(end - p));
            row_open_ = true;
            return;
        }
        // The piece ended with a field's end: a line feed ends the row, a
        // separator leaves it open.
        row_open_ = end[-1] != '\n';
    }

    // A quoted section, compiled into the kernel's entry: with q a double
    // quote that opens one after the bytes [p, q) of the field, or q null
    // when the piece starts inside one at p. Returns where the bytes after
    // the section start, or end if the piece ends inside it; sets the state
    // either way.
    ROWVANE_INLINE const char* section(const char* p, const char* q, const char* end) {
        Finder<Scan> scan(sep_);
        if (q == nullptr) return quoted(scan, p, scan.find_quote(p, end), end);
        row_open_ = true;
        const char* next;
        if (q == p && value_.empty() && quoted_field(scan, q + 1, end, next)) return next;
        if (q != p) value_.append(p, static_cast<std::size_t>(q - p));
        return quoted(scan, q + 1, scan.find_quote(q + 1, end), end);
    }

    // Makes room for the rows of a text of `total` bytes, judging by the
    // rows finished in its first `seen` bytes, so that the table is not grown
    // and moved again and again on the way. Called after each piece; the
    // estimate is made at the first call, and again as the text seen grows
    // four times, up to a sixteenth of the text: until then room is made for
    // eight times the rows so far at most, so that a first stretch of
    // unusually short rows cannot make the table reserve much that the text
    // never fills. A little more than the estimate is kept, and never more
    // than one row for every 32 bytes of text.
    void reserve_rows(std::size_t seen, std::size_t total) {
        if (seen == 0 || seen < next_estimate_ || total <= seen) return;
        const double ahead = static_cast<double>(total) / static_cast<double>(seen);
        std::size_t next = total / 16;
        while (next / 4 > seen) next /= 4;
        next_estimate_ = next > seen ? next : total;
        const double factor = std::min(ahead, next > seen ? 8.0 : 16.0);
        const double estimate = static_cast<double>(rows_.size()) * factor * 1.05 + 16;
        rows_.reserve(std::min(static_cast<std::size_t>(estimate), total / 32));
    }

    // Ends the text: a row with any byte handled since the last line feed is
    // closed as a line feed would close it, an open quoted section included.
    Table finish() {
        if (row_open_) {
            push_value();
            end_row();
        }
        state_ = State::Unquoted;
        if (rows_.capacity() - rows_.size() > rows_.size() / 4) rows_.shrink_to_fit();
        return std::move(rows_);
    }

private:
    enum class State : unsigned char { Unquoted, Quoted, QuoteInQuoted };

    // Doubled double quotes a quoted field may hold and still be built
    // straight from the input.
    static constexpr std::size_t kPairs = 8;

    // Fields up to this size are copied out of the scratch buffer.
    static constexpr std::size_t kScratch = 4096;

    // A field that is one quoted section, from `from` (the byte after its
    // opening double quote) to a closing double quote followed by a line feed
    // or the separator in this piece, with at most kPairs doubled double
    // quotes, is built straight from the input: one string of its final
    // length from the bytes after the opening quote, then the runs after each
    // pair copied again from the input to their places. Returns false, having
    // changed nothing, for any other field; else ends the field (and the row
    // at a line feed) and sets `next` past it.
    bool quoted_field(Finder<Scan>& scan, const char* from, const char* end, const char*& next) {
        const char* pairs[kPairs];
        std::size_t doubled = 0;
        const char* close = scan.find_quote(from, end);
        while (end - close > 2 && close[1] == '"') {
            if (doubled == kPairs) return false;
            pairs[doubled++] = close;
            close = scan.find_quote(close + 2, end);
        }
        if (end - close < 2 || (close[1] != '\n' && close[1] != sep_)) return false;
        add_quoted(from, close, pairs, doubled);
        next = close + 2;
        return true;
    }

    // The same for a field whose double quotes, up to the byte after its
    // closing one, lie in the block at `block`, found from its mask in
    // quotes_. q is the opening double quote; returns the byte after the
    // field, or null.
    ROWVANE_INLINE const char* block_quoted_field(const char* block, const char* q, const char* end) {
        const std::uint64_t quotes = quotes_;
        const char* pairs[kPairs];
        std::size_t doubled = 0;
        // The double quotes after q.
        std::uint64_t later = quotes & (~std::uint64_t{1} << (q - block));
        unsigned close;
        for (;;) {
            if (later == 0) return nullptr;
            close = count_trailing_zeros(later);
            if (close == kBlock - 1) return nullptr;
            later &= later - 1;
            if ((quotes >> (close + 1) & 1) == 0) break;
            if (doubled == kPairs) return nullptr;
            pairs[doubled++] = block + close;
            later &= later - 1;
        }
        // The byte after the closing quote must be a line feed or the
        // separator.
        const char* const after = block + close + 1;
        if (after == end || (*after != '\n' && *after != sep_)) return nullptr;
        if (doubled == 0) {
            add_field(q + 1, close - static_cast<std::size_t>(q + 1 - block));
        } else {
            // The field is put together in a local buffer and then built at
            // once: each run up to a pair's first quote is moved with a copy
            // of one fixed size, a few vector moves where a copy of the
            // run's own length would be a call with branches on the length.
            // The block is copied first, so that no copy reads past the
            // piece.
            char source[2 * kBlock] = {};
            const std::size_t bytes = std::min(static_cast<std::size_t>(end - block), kBlock);
            if (bytes == kBlock) {
                std::memcpy(source, block, kBlock);
            } else {
                std::memcpy(source, block, bytes);
            }
            char field[2 * kBlock];
            std::size_t to = 0;
            std::size_t at = static_cast<std::size_t>(q + 1 - block);
            for (std::size_t k = 0; k < doubled; ++k) {
                const std::size_t stop = static_cast<std::size_t>(pairs[k] - block) + 1;
                std::memcpy(field + to, source + at, kBlock);
                to += stop - at;
                at = stop + 1;
            }
            std::memcpy(field + to, source + at, kBlock);
            to += close - at;
            add_field(field, to);
        }
        if (*after == '\n') end_row();
        return after + 1;
    }

    // Ends the field of the bytes from `from` to `close`, the double quotes
    // at `pairs` each taken once, and the row if a line feed follows. The
    // string takes its final size at once, so a field that shrinks into the
    // short-string buffer needs no heap block; its bytes up to the first
    // pair's first quote are already right.
    void add_quoted(const char* from, const char* close, const char* const* pairs, std::size_t doubled) {
        add_field(from, static_cast<std::size_t>(close - from) - doubled);
        if (doubled != 0) {
            char* const data = &line_.back()[0];
            // Each run after a pair moves left by the pairs before it.
            std::size_t to = static_cast<std::size_t>(pairs[0] - from) + 1;
            for (std::size_t k = 0; k < doubled; ++k) {
                const char* const stop = k + 1 < doubled ? pairs[k + 1] + 1 : close;
                const std::size_t n = static_cast<std::size_t>(stop - (pairs[k] + 2));
                std::memcpy(data + to, pairs[k] + 2, n);
                to += n;
            }
        }
        if (close[1] == '\n') end_row();
    }

    // Goes on in a quoted section from p, where q is the first double quote
    // at or after p (or end). Returns where the bytes after the section
    // start, or end if the piece ends inside it; sets the state either way.
    const char* quoted(Finder<Scan>& scan, const char* p, const char* q, const char* end) {
        for (;;) {
            if (q == end) {
                value_.append(p, static_cast<std::size_t>(end - p));
                state_ = State::Quoted;
                return end;
            }
            if (q + 1 == end) {
                value_.append(p, static_cast<std::size_t>(q - p));
                state_ = State::QuoteInQuoted;
                return end;
            }
            if (q[1] != '"') {
                value_.append(p, static_cast<std::size_t>(q - p));
                state_ = State::Unquoted;
                return q + 1;
            }
            // Two double quotes give one: keep the first of them.
            value_.append(p, static_cast<std::size_t>(q + 1 - p));
            p = q + 2;
            q = scan.find_quote(p, end);
        }
    }

    // Ends the field made of value_ followed by the input bytes [p, q).
    ROWVANE_INLINE void end_field(const char* p, const char* q) {
        if (value_.empty()) {
            add_field(p, static_cast<std::size_t>(q - p));
        } else {
            push_value(p, q);
        }
    }

    // A field of the n bytes at p.
    ROWVANE_FLATTEN void add_field(const char* p, std::size_t n) {
        make_room();
        line_.emplace_back(p, n);
    }

    // A row that outgrows the room it was reserved grows by a quarter, not
    // by doubling: a row a few fields wider than the one before it then
    // keeps its room, where a doubled one would be moved again at its end to
    // give back half of it.
    ROWVANE_INLINE void make_room() {
        if (line_.size() == line_.capacity()) grow_row();
    }

    ROWVANE_NOINLINE void grow_row() { line_.reserve(line_.size() + line_.size() / 4 + 1); }

    ROWVANE_NOINLINE void push_value(const char* p, const char* q) {
        value_.append(p, static_cast<std::size_t>(q - p));
        push_value();
    }

    // Ends the field held in value_. value_ is a scratch buffer: a field gets
    // a copy of its exact size and value_ keeps its room for the next one,
    // unless it has grown large, when the field takes it over whole rather
    // than copied, and gives back the room that growing by doubling left.
    // The copy is made from the bytes, not from the string: a copy-on-write
    // string (libstdc++'s old ABI) would share value_'s whole room.
    ROWVANE_NOINLINE void push_value() {
        make_room();
        if (value_.size() <= kScratch) {
            line_.emplace_back(value_.data(), value_.size());
            value_.clear();
            return;
        }
        line_.push_back(std::move(value_));
        value_ = std::string();
        std::string& field = line_.back();
        if (field.capacity() - field.size() > field.size() / 4) field.shrink_to_fit();
    }

    // Moves the row into the table and starts the next one sized like it. A
    // row reserved for more fields than it got, or grown past them, first
    // gives back the room it does not use.
    ROWVANE_NOINLINE void end_row() {
        const std::size_t fields = line_.size();
        if (line_.capacity() - fields > fields / 4) line_.shrink_to_fit();
        rows_.push_back(std::move(line_));
        line_ = Row();
        line_.reserve(fields);
        row_open_ = false;
    }

    char sep_;
    State state_ = State::Unquoted;
    bool row_open_ = false;  // a byte was handled since the last row ended
    std::string value_;
    Row line_;
    Table rows_;
    std::size_t next_estimate_ = 0;  // bytes seen by the next estimate of the rows
    std::uint64_t quotes_ = 0;       // the double quotes of the block being walked
};

}  // namespace rowvane

#endif
