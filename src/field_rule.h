// The writer's field rule, decided here for every field and every number: a
// field is quoted (enclosed in double quotes, its own doubled) when it holds a
// quoting byte (kQuoting) or the separator, as it is or with its double quotes
// replaced; otherwise each of its double quotes becomes kReplacement.
//
// Where each writing rule is carried out:
//   which bytes quote a field, which are replaced  FieldRule's table (here)
//   where a byte stands: a separator of several    FieldRule::holds_separator (here),
//     bytes in a field                               for the bytes marked kByPlace
//   the bytes of a quoted or a replaced field      ScalarEncode, Encode16 (encode.h)
//   a row too long for the row buffer, slices      RowEncoder::LongRow (write.cpp)
//   separators between fields, a line feed a row   Rowvane::write, LongRow (write.cpp)
//   numbers as "%f"                                FixedFormatter (format.h)
//   the rule for numbers, asked once a table       NumberRows (write.cpp), by FieldRule::changes
//   rows handed over one by one, failure lines     write_rows (write.cpp)
//   the file created or truncated; text mode (a    File (file.cpp)
//     line feed as CR LF on Windows)
// The tests' reference (tests/reference.h) states the rule again on its own.
#ifndef ROWVANE_FIELD_RULE_H
#define ROWVANE_FIELD_RULE_H

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "separator_search.h"

namespace rowvane {

// The bytes that have a field quoted whatever the separator.
constexpr char kQuoting[] = {',', '|', '\r', '\n'};

// What a double quote of a field that is not quoted becomes: U+201D in UTF-8.
constexpr char kReplacement[] = "\xE2\x80\x9D";
constexpr std::size_t kReplacementSize = sizeof kReplacement - 1;

// The rule for one separator: a table of what each byte does to a field,
// built once, and beside it the rule about the bytes' places, which only a
// separator of several bytes needs.
class FieldRule {
public:
    enum class Form { Unchanged, Quoted, Replaced };

    // What a byte does to a field: bits of kind_of().
    static constexpr unsigned char kDoubleQuote = 1;  // replaced, or doubled where the field is quoted
    static constexpr unsigned char kQuotes = 2;       // the field is quoted, wherever the byte is
    static constexpr unsigned char kByPlace = 4;      // the field may be quoted, by the bytes around it

    // Bytes other than the double quote that the table marks, at most: the
    // quoting bytes and the separator's first byte.
    static constexpr std::size_t kMostMarked = sizeof kQuoting + 1;

    explicit FieldRule(const std::string& separator)
        : separator_search_(separator),
          replacement_in_separator_(separator.find_first_of(kReplacement) != std::string::npos) {
        std::memset(kinds_, 0, sizeof kinds_);
        mark('"', kDoubleQuote);
        for (const char c : kQuoting) mark(c, kQuotes);
        // A one-byte separator is in a field exactly where its byte is, and
        // replacing a double quote brings it in only if it is a byte of
        // kReplacement; a longer one depends on the bytes around.
        const unsigned char separator_kind = separator.size() <= 1 ? kQuotes : kByPlace;
        if (!separator.empty()) mark(separator[0], separator_kind);
        if (replacement_in_separator_) mark('"', separator_kind);
    }

    unsigned char kind_of(char c) const { return kinds_[static_cast<unsigned char>(c)]; }

    // The kinds of the n bytes at `field` together: what the table says of
    // them, which an encoder may find in its own way.
    unsigned kinds_in(const char* field, std::size_t n) const {
        unsigned kinds = 0;
        for (std::size_t i = first_marked(field, n); i < n; ++i) kinds |= kind_of(field[i]);
        return kinds;
    }

    // The whole rule: the form of the n bytes at `field`, whose kinds
    // together are `kinds` (kinds_in()). Every encoder's every decision
    // comes from here.
    Form form_of(const char* field, std::size_t n, unsigned kinds) const {
        if (kinds == 0) return Form::Unchanged;
        if ((kinds & kQuotes) != 0) return Form::Quoted;
        if ((kinds & kByPlace) != 0 && holds_separator(field, n, kinds)) return Form::Quoted;
        return (kinds & kDoubleQuote) != 0 ? Form::Replaced : Form::Unchanged;
    }

    Form form_of(const char* field, std::size_t n) const { return form_of(field, n, kinds_in(field, n)); }

    // Whether the rule may change a field made of the bytes [p, end) in any
    // order: the table judges each byte alone.
    bool changes(const char* p, const char* end) const {
        const auto n = static_cast<std::size_t>(end - p);
        return first_marked(p, n) != n;
    }

private:
    // The first of the n bytes at `field` that the table marks, or n: most
    // fields hold none.
    std::size_t first_marked(const char* field, std::size_t n) const {
        std::size_t i = 0;
        while (i < n && kind_of(field[i]) == 0) ++i;
        return i;
    }

    void mark(char c, unsigned char kind) { kinds_[static_cast<unsigned char>(c)] |= kind; }

    // The rule about places: whether a field that holds bytes of `kinds`
    // holds the separator, as it is or with its double quotes replaced.
    bool holds_separator(const char* field, std::size_t n, unsigned kinds) const {
        if (separator_search_.found_in(field, field + n)) return true;
        return (kinds & kDoubleQuote) != 0 && replacement_in_separator_ &&
               separator_search_.found_in(WithQuotesReplaced(field), WithQuotesReplaced(field + n));
    }

    // The bytes of a field with its double quotes replaced, one at a time.
    class WithQuotesReplaced {
    public:
        explicit WithQuotesReplaced(const char* p) : p_(p) {}
        char operator*() const { return *p_ == '"' ? kReplacement[byte_] : *p_; }
        WithQuotesReplaced& operator++() {
            if (*p_ == '"' && byte_ + 1 < kReplacementSize) {
                ++byte_;
            } else {
                ++p_;
                byte_ = 0;
            }
            return *this;
        }
        bool operator!=(const WithQuotesReplaced& other) const { return p_ != other.p_ || byte_ != other.byte_; }

    private:
        const char* p_;
        std::size_t byte_ = 0;  // of kReplacement, where p_ is at a double quote
    };

    SeparatorSearch separator_search_;
    bool replacement_in_separator_;
    unsigned char kinds_[UCHAR_MAX + 1];
};

}  // namespace rowvane

#endif
