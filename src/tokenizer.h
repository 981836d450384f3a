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
// Runs of data bytes are found by the scanning kernel `Scan` and appended in
// one piece; a field that lies whole in one piece and has no quoted section
// is built straight from the input.
#ifndef ROWVANE_TOKENIZER_H
#define ROWVANE_TOKENIZER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rowvane {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

template <class Scan>
class Tokenizer {
public:
    explicit Tokenizer(char separator) : sep_(separator) {}

    void feed(const char* p, std::size_t n) {
        if (n == 0) return;
        const char* const end = p + n;
        Scan scan(sep_);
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
        while (p != end) {
            if (state_ == State::Unquoted) {
                const char* q = scan.find_special(p, end);
                if (q == end) {
                    value_.append(p, static_cast<std::size_t>(end - p));
                    row_open_ = true;
                    return;
                }
                const char c = *q;
                if (c == '\n') {
                    end_field(p, q);
                    end_row();
                } else if (c == sep_) {
                    end_field(p, q);
                    row_open_ = true;
                } else {
                    value_.append(p, static_cast<std::size_t>(q - p));
                    state_ = State::Quoted;
                    row_open_ = true;
                }
                p = q + 1;
            } else {
                const char* q = scan.find_quote(p, end);
                value_.append(p, static_cast<std::size_t>(q - p));
                if (q == end) return;
                if (q + 1 == end) {
                    state_ = State::QuoteInQuoted;
                    return;
                }
                if (q[1] == '"') {
                    value_.push_back('"');
                    p = q + 2;
                } else {
                    state_ = State::Unquoted;
                    p = q + 1;
                }
            }
        }
    }

    // Ends the text: a row with any byte handled since the last line feed is
    // closed as a line feed would close it, an open quoted section included.
    Table finish() {
        if (row_open_) {
            line_.push_back(std::move(value_));
            value_.clear();
            end_row();
        }
        state_ = State::Unquoted;
        return std::move(rows_);
    }

private:
    enum class State : unsigned char { Unquoted, Quoted, QuoteInQuoted };

    // Ends the field made of value_ followed by the input bytes [p, q).
    void end_field(const char* p, const char* q) {
        const std::size_t n = static_cast<std::size_t>(q - p);
        if (value_.empty()) {
            line_.emplace_back(p, n);
        } else {
            value_.append(p, n);
            line_.push_back(std::move(value_));
            value_.clear();
        }
    }

    // Moves the row into the table and starts the next one sized like it.
    void end_row() {
        const std::size_t fields = line_.size();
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
};

}  // namespace rowvane

#endif
