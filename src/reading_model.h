// The reading rules in their plainest form: one byte at a time, one branch
// per rule, nothing made fast. The library does not use it: the tests'
// reference (tests/reference.h), the fuzz target's counts and rowvane-show's
// line scan are built on it, and the tokenizer, written apart from it, is
// tested against it, so that each of the two checks the other.
#ifndef ROWVANE_READING_MODEL_H
#define ROWVANE_READING_MODEL_H

namespace rowvane {

class ReadingModel {
public:
    // What a byte of the text is, read after all the bytes before it.
    enum class Byte {
        data,       // a byte of the field
        syntax,     // ends nothing and is no data: a double quote that opens
                    // or ends a quoted section, or the first of two inside one
        field_end,  // ends the field, and another begins
        row_end,    // ends the field and the row
    };

    explicit ReadingModel(char separator) : separator_(separator) {}

    // The text may come in any pieces: the state carries over.
    Byte step(char c) {
        row_open_ = true;
        if (state_ == State::quoted) {
            if (c != '"') return Byte::data;
            state_ = State::quote_in_quoted;
            return Byte::syntax;
        }
        if (state_ == State::quote_in_quoted) {
            if (c == '"') {
                state_ = State::quoted;  // two double quotes give one
                return Byte::data;
            }
            state_ = State::outside;  // the one before ended the section
        }
        // Outside a quoted section, in this order.
        if (c == '\n') {
            row_open_ = false;
            return Byte::row_end;
        }
        if (c == separator_) return Byte::field_end;
        if (c == '"') {
            state_ = State::quoted;
            return Byte::syntax;
        }
        return Byte::data;
    }

    // Whether the text so far ends inside a quoted section. At the end of the
    // text the section ends, and a double quote still waiting for the byte
    // after it ends its section.
    bool in_section() const { return state_ == State::quoted; }

    // Whether a row has begun since the last row ended: at the end of the
    // text it ends, its field with it.
    bool row_open() const { return row_open_; }

private:
    enum class State { outside, quoted, quote_in_quoted };

    char separator_;
    State state_ = State::outside;
    bool row_open_ = false;
};

}  // namespace rowvane

#endif
