// Field encoding kernels: write one field of a row by the field rule.
//
// The field rule. A field is written between double quotes, with its own
// double quotes doubled, when it holds a quoting byte (kQuoting) or the
// separator (before or after the replacement below); otherwise each of its
// double quotes becomes U+201D (E2 80 9D).
//
// Where the rule is decided, each place for what it may take as known:
//  - needs_quotes(), for any field and any separator;
//  - Encode16::put_field(), for a short field and a one-byte separator, from
//    the two masks of its candidate bytes alone;
//  - the number writer (write.cpp), which asks changes() once of the bytes
//    a number is written with, instead of asking it of every number.
// A change to the rule is a change to each of them.
//
// Every kernel writes at p and returns where what it wrote ends; p has room
// for the worst case (three bytes a byte, two double quotes) and kSpare more:
//   put_field(p, field)     a field of a table
//   put_field(p, bytes, n)  n bytes (a formatted number)
//   put_separator(p)        the separator
//   changes(p, end)         whether the rule may change the bytes [p, end)
// and, for a field too long to be written at once, form_of(field, n), how
// the rule writes it, and put_slice(p, bytes, n, form), a slice of one that
// it changes, in that form (a quoted field's enclosing double quotes left to
// the caller).
// ScalarEncode is the portable kernel: it goes byte by byte through one
// table of what each byte may do to a field. Encode16 checks and writes a
// short field 16 bytes at a time (SSE2 or NEON, simd.h) and hands every
// other field to the scalar kernel. FastEncode is the one the writer uses.
//
// What the 16-byte kernel relies on:
//  - Its reads stay inside the string object. It reads 16 bytes from a
//    field's data() only when the field is shorter than 16 bytes and those
//    16 bytes lie inside the std::string object itself, which it tells from
//    the two addresses at run time; where the object is smaller than 16
//    bytes it is not used at all (FastEncode is then ScalarEncode). The
//    layouts it meets: libstdc++, 32 bytes with a 16-byte buffer at offset
//    16; libc++ (macOS), 24 bytes with short strings at offset 0 or 1; the
//    MSVC STL, 32 bytes with a 16-byte buffer at offset 0 (40 and offset 8
//    with iterator debugging); libstdc++'s old ABI, 8 bytes (a pointer, every
//    field on the heap): the scalar kernel. The bytes after the field's end
//    (its terminator, the size, unused buffer) are read but never count:
//    the field's length masks them.
//  - The spare room. It stores 16 bytes at a time, so its last store may
//    reach 16 bytes past the field's end: callers leave kSpare bytes past
//    the worst case, and what lies past a field's end is overwritten by what
//    follows or never handed over.
//  - Both kernels write the same bytes for every field. The 16-byte kernel
//    writes only what its two masks settle: a field with no candidate byte
//    as it is, and with a one-byte separator either quoted (a quoting byte
//    or the separator's byte, or a double quote where the separator is a
//    byte of U+201D) or with each double quote replaced. Every other field
//    goes the scalar way. Both take the quoting bytes from kQuoting.
#ifndef ROWVANE_ENCODE_H
#define ROWVANE_ENCODE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "simd.h"

namespace rowvane {

// The bytes that have a field quoted whatever the separator.
constexpr char kQuoting[] = {',', '|', '\r', '\n'};

// Finds a separator in a run of bytes in time linear in the bytes, whatever
// the separator (Knuth-Morris-Pratt): each byte is read once and compared
// with the separator at most twice on average, however often the
// separator's own beginning repeats in it and in the bytes.
class SeparatorSearch {
public:
    explicit SeparatorSearch(const std::string& separator) : separator_(separator), back_(separator.size()) {
        // back_[k]: the length of the longest proper prefix of the
        // separator's first k + 1 bytes that also ends them.
        std::size_t matched = 0;
        for (std::size_t k = 1; k < separator_.size(); ++k) {
            while (matched != 0 && separator_[k] != separator_[matched]) matched = back_[matched - 1];
            if (separator_[k] == separator_[matched]) ++matched;
            back_[k] = matched;
        }
    }

    // Whether the bytes [first, last) hold the separator; never for an
    // empty one. The bytes are read once, in order, through `It`.
    template <class It>
    bool in(It first, It last) const {
        if (separator_.empty()) return false;
        const char lead = separator_[0];
        std::size_t matched = 0;  // bytes of the separator that the last bytes read end with
        for (; first != last; ++first) {
            const auto c = *first;
            if (matched == 0) {
                // Most bytes start nothing: one comparison each.
                if (!(c == lead)) continue;
            } else {
                while (matched != 0 && !(c == separator_[matched])) matched = back_[matched - 1];
                if (matched == 0 && !(c == lead)) continue;
            }
            if (++matched == separator_.size()) return true;
        }
        return false;
    }

private:
    std::string separator_;
    std::vector<std::size_t> back_;
};

class ScalarEncode {
public:
    // Room needed past a field's worst case: none.
    static constexpr std::size_t kSpare = 0;

    explicit ScalarEncode(const std::string& separator) : separator_(separator), separator_search_(separator) {
        std::memset(role_, 0, sizeof role_);
        role_[static_cast<unsigned char>('"')] |= kDoubleQuote;
        for (const char c : kQuoting) role_[static_cast<unsigned char>(c)] |= kQuotingByte;
        if (!separator_.empty()) role_[static_cast<unsigned char>(separator_[0])] |= kSeparatorStart;
        separator_shares_rdq_ = separator_.find_first_of("\xE2\x80\x9D") != std::string::npos;
    }

    char* put_field(char* p, const std::string& field) const { return put_field(p, field.data(), field.size()); }

    char* put_field(char* p, const char* field, std::size_t n) const {
        const Form form = form_of(field, n);
        if (form == Form::Unchanged) return put_bytes(p, field, n);
        return form == Form::Quoted ? put_quoted(p, field, n) : put_replacing_quotes(p, field, n);
    }

    char* put_separator(char* p) const {
        if (separator_.size() == 1) {
            *p = separator_[0];
            return p + 1;
        }
        std::memcpy(p, separator_.data(), separator_.size());
        return p + separator_.size();
    }

    // It judges each byte alone: what it says of a set of bytes it says of
    // every field made of them.
    bool changes(const char* p, const char* end) const {
        const auto n = static_cast<std::size_t>(end - p);
        return first_role(p, n) != n;
    }

    enum class Form { Unchanged, Quoted, Replaced };

    Form form_of(const char* field, std::size_t n) const {
        const std::size_t i = first_role(field, n);
        if (i == n) return Form::Unchanged;
        return needs_quotes(field, n, i) ? Form::Quoted : Form::Replaced;
    }

    static char* put_slice(char* p, const char* field, std::size_t n, Form form) {
        return form == Form::Quoted ? put_doubling_quotes(p, field, n) : put_replacing_quotes(p, field, n);
    }

protected:
    std::string separator_;
    SeparatorSearch separator_search_;
    bool separator_shares_rdq_;

private:
    // What a byte may do to a field: bits of role_.
    enum : unsigned char { kDoubleQuote = 1, kQuotingByte = 2, kSeparatorStart = 4 };

    // The first of the n bytes at `field` that may make the rule change it,
    // or n.
    std::size_t first_role(const char* field, std::size_t n) const {
        std::size_t i = 0;
        while (i < n && role_[static_cast<unsigned char>(field[i])] == 0) ++i;
        return i;
    }

    // Whether the field holds a quoting byte or the separator, before or
    // after its double quotes are replaced: the field rule (at the top) for
    // any field and separator. `from` is the first byte that may matter.
    bool needs_quotes(const char* field, std::size_t n, std::size_t from) const {
        for (std::size_t i = from; i < n; ++i) {
            if (role_[static_cast<unsigned char>(field[i])] & kQuotingByte) return true;
        }
        if (separator_search_.in(field, field + n)) return true;
        // Replacing double quotes by U+201D must not bring the separator in:
        // with a separator made of those bytes the field is quoted instead.
        return separator_shares_rdq_ && std::find(field, field + n, '"') != field + n &&
               separator_search_.in(Replaced(field), Replaced(field + n));
    }

    // The bytes of a field with its double quotes replaced by U+201D, one at
    // a time, as an iterator over them.
    class Replaced {
    public:
        explicit Replaced(const char* p) : p_(p) {}
        char operator*() const { return *p_ == '"' ? "\xE2\x80\x9D"[byte_] : *p_; }
        Replaced& operator++() {
            if (*p_ == '"' && byte_ < 2) {
                ++byte_;
            } else {
                ++p_;
                byte_ = 0;
            }
            return *this;
        }
        bool operator!=(const Replaced& other) const { return p_ != other.p_ || byte_ != other.byte_; }

    private:
        const char* p_;
        unsigned byte_ = 0;  // of U+201D, where p_ is at a double quote
    };

    // Short fields are the common case: copied in fixed-size pieces that the
    // compiler turns into plain moves, rather than through a memcpy call.
    static char* put_bytes(char* p, const char* field, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(p, field, 8);
            std::memcpy(p + n - 8, field + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(p, field, 4);
            std::memcpy(p + n - 4, field + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) p[i] = field[i];
        } else {
            std::memcpy(p, field, n);
        }
        return p + n;
    }

    static char* put_quoted(char* p, const char* field, std::size_t n) {
        *p++ = '"';
        p = put_doubling_quotes(p, field, n);
        *p++ = '"';
        return p;
    }

    static char* put_doubling_quotes(char* p, const char* field, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (field[i] == '"') *p++ = '"';
            *p++ = field[i];
        }
        return p;
    }

    static char* put_replacing_quotes(char* p, const char* field, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (field[i] == '"') {
                std::memcpy(p, "\xE2\x80\x9D", 3);
                p += 3;
            } else {
                *p++ = field[i];
            }
        }
        return p;
    }

    unsigned char role_[256];
};

#if defined(ROWVANE_HAVE_BYTES16)

class Encode16 : public ScalarEncode {
public:
    // Bytes a short field is copied and checked in: one register.
    static constexpr std::size_t kLoad = 16;
    // Whether a string object can hold a short field's 16 bytes at all.
    static constexpr bool kFits = sizeof(std::string) >= kLoad;
    // The last 16-byte store may reach 16 bytes past the field's end.
    static constexpr std::size_t kSpare = kLoad;

    explicit Encode16(const std::string& separator) : ScalarEncode(separator) {
        candidates_[0] = bytes16_splat('"');
        for (std::size_t i = 0; i < sizeof kQuoting; ++i) candidates_[1 + i] = bytes16_splat(kQuoting[i]);
        candidates_[kCandidates - 1] = bytes16_splat(separator.empty() ? kQuoting[0] : separator[0]);
    }

    using ScalarEncode::put_field;

    // A short field stored in the std::string object itself costs no branch
    // on its length: 16 bytes are copied from it and checked for candidates
    // at once, and its length only says how many of them count. With a
    // one-byte separator the rule is then decided by those bits alone, and
    // the field is written in 16-byte pieces split at its double quotes.
    char* put_field(char* p, const std::string& field) const {
        const std::size_t n = field.size();
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(field.data());
        const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(&field);
        // Unsigned: a field stored outside the object gives a huge distance.
        if (kFits && n < kLoad && at - object <= sizeof(std::string) - kLoad) {
            std::memcpy(p, field.data(), kLoad);
            const Hits hits = find_candidates(p, n);
            if ((hits.quotes | hits.others) == 0) return p + n;
            if (separator_.size() == 1) {
                // The field rule (at the top) for a one-byte separator: it
                // is in the field exactly where its byte is, and U+201D
                // brings it in only if it is one of its bytes.
                if (hits.others != 0 || (hits.quotes != 0 && separator_shares_rdq_)) {
                    *p = '"';
                    char* const end = put_expanded<2>(p + 1, field.data(), n, hits.quotes, "\"\"");
                    *end = '"';
                    return end + 1;
                }
                return put_expanded<3>(p, field.data(), n, hits.quotes, "\xE2\x80\x9D");
            }
        }
        return put_field(p, field.data(), n);
    }

private:
    // Bit i set: byte i is a double quote, or another candidate.
    struct Hits {
        unsigned quotes;
        unsigned others;
    };

    // Writes the n (< 16) bytes at `field`, of which 16 may be read, at p,
    // each double quote (a bit of `quotes`) replaced by the `kWith` bytes of
    // `with`. Every piece is stored as 16 bytes, of which the next overwrites
    // what is not the field's; the last may reach 16 bytes past its end.
    template <std::size_t kWith>
    static char* put_expanded(char* p, const char* field, std::size_t n, unsigned quotes, const char* with) {
        char bytes[2 * kLoad] = {};
        std::memcpy(bytes, field, kLoad);
        std::size_t from = 0;
        for (; quotes != 0; quotes &= quotes - 1) {
            const std::size_t quote = count_trailing_zeros(quotes);
            std::memcpy(p, bytes + from, kLoad);
            p += quote - from;
            std::memcpy(p, with, kWith);
            p += kWith;
            from = quote + 1;
        }
        std::memcpy(p, bytes + from, kLoad);
        return p + (n - from);
    }

    // The candidates among the first n (< 16) of the 16 bytes at p.
    Hits find_candidates(const char* p, std::size_t n) const {
        const Bytes16 x = bytes16_load(p);
        Bytes16 others = bytes16_equal(x, candidates_[1]);
        for (std::size_t i = 2; i < kCandidates; ++i) others = bytes16_or(others, bytes16_equal(x, candidates_[i]));
        const unsigned within = (1u << n) - 1;
        return {bytes16_mask(bytes16_equal(x, candidates_[0])) & within, bytes16_mask(others) & within};
    }

    // The double quote, the quoting bytes and the separator's first byte (a
    // comma again when there is none), each in every byte of a register.
    static constexpr std::size_t kCandidates = 2 + sizeof kQuoting;
    Bytes16 candidates_[kCandidates];
};

using FastEncode = std::conditional<Encode16::kFits, Encode16, ScalarEncode>::type;
#else
using FastEncode = ScalarEncode;
#endif

}  // namespace rowvane

#endif
