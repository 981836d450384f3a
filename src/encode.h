// The encoders: each writes a field in the form that the field rule
// (field_rule.h) gives it, and the separator.
//
// Each writes at p and returns where what it wrote ends; p has room for the
// worst case (kMostPerByte, kMostBesides) and kSpare more.
// ScalarEncode goes byte by byte. Encode16 writes a short field 16 bytes at a
// time (SSE2 or NEON, simd.h) and hands every other field to ScalarEncode;
// FastEncode is the one the writer uses. Both write the same bytes.
//
// Encode16 reads 16 bytes at a field's data() only when the field is shorter
// and those bytes lie inside the std::string object, as the two addresses
// tell (libstdc++: 32 bytes, the buffer at 16; libc++: 24, at 0 or 1; the
// MSVC STL: 32 at 0, 40 at 8 with iterator debugging); the bytes past the
// field count for nothing. Where the object is smaller (libstdc++'s old ABI:
// 8 bytes), FastEncode is ScalarEncode. Its last 16-byte store may reach 16
// bytes past the field: callers leave kSpare bytes, and what lands there is
// overwritten by what follows or never handed over.
#ifndef ROWVANE_ENCODE_H
#define ROWVANE_ENCODE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "field_rule.h"
#include "simd.h"

namespace rowvane {

class ScalarEncode {
public:
    using Form = FieldRule::Form;

    // A field's worst case: kMostPerByte bytes a byte (every byte a double
    // quote, replaced) and kMostBesides more (two enclosing double quotes).
    static constexpr std::size_t kMostPerByte = kReplacementSize;
    static constexpr std::size_t kMostBesides = 2;
    // Room needed past a field's worst case: none.
    static constexpr std::size_t kSpare = 0;

    explicit ScalarEncode(const std::string& separator) : separator_(separator), rule_(separator) {}

    const FieldRule& rule() const { return rule_; }

    char* put_field(char* p, const std::string& field) const { return put_field(p, field.data(), field.size()); }

    char* put_field(char* p, const char* field, std::size_t n) const {
        const Form form = rule_.form_of(field, n);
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

    // A slice of a field too long to be written at once, in the field's
    // form, which changes it; a quoted field's enclosing quotes are the caller's.
    static char* put_slice(char* p, const char* field, std::size_t n, Form form) {
        return form == Form::Quoted ? put_doubling_quotes(p, field, n) : put_replacing_quotes(p, field, n);
    }

protected:
    std::string separator_;
    FieldRule rule_;

private:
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
                std::memcpy(p, kReplacement, kReplacementSize);
                p += kReplacementSize;
            } else {
                *p++ = field[i];
            }
        }
        return p;
    }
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

    // The double quote first, then each other byte the rule's table marks
    // (the first of them again where there are fewer).
    explicit Encode16(const std::string& separator) : ScalarEncode(separator) {
        candidates_[0] = bytes16_splat('"');
        std::size_t k = 1;
        for (int c = 0; c <= UCHAR_MAX; ++c) {
            const char byte = static_cast<char>(c);
            const unsigned kind = rule_.kind_of(byte);
            if (byte == '"' || kind == 0) continue;
            if (k == 1) other_kind_ = kind;
            if (kind != other_kind_) other_kind_ = 0;
            candidates_[k++] = bytes16_splat(byte);
        }
        for (; k < kCandidates; ++k) candidates_[k] = candidates_[1];
    }

    using ScalarEncode::put_field;

    // A short field stored in its std::string object costs no branch on its
    // length: its 16 bytes are copied and checked at once, the rule decides
    // its form from the kinds of the bytes its table marks, and a changed
    // field is written in 16-byte pieces split at its double quotes.
    char* put_field(char* p, const std::string& field) const {
        const std::size_t n = field.size();
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(field.data());
        const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(&field);
        // Unsigned: a field stored outside the object gives a huge distance.
        if (!kFits || n >= kLoad || at - object > sizeof(std::string) - kLoad) return put_field(p, field.data(), n);
        std::memcpy(p, field.data(), kLoad);
        const Hits hits = find_candidates(p, n);
        const Form form = rule_.form_of(field.data(), n, kinds_of(field.data(), hits));
        if (form == Form::Unchanged) return p + n;
        if (form == Form::Quoted) {
            *p = '"';
            char* const end = put_expanded<2>(p + 1, field.data(), n, hits.quotes, "\"\"");
            *end = '"';
            return end + 1;
        }
        return put_expanded<kReplacementSize>(p, field.data(), n, hits.quotes, kReplacement);
    }

private:
    // Bit i set: byte i is a double quote, or another byte the table marks.
    struct Hits {
        unsigned quotes;
        unsigned marked;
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

    // The kinds of a field's bytes together, from where its candidates are:
    // told by which candidates it holds where every one but the double
    // quote is of one kind (as with a one-byte separator), else byte by byte.
    unsigned kinds_of(const char* field, const Hits& hits) const {
        if (other_kind_ != 0) {
            return (hits.marked != 0 ? other_kind_ : 0u) | (hits.quotes != 0 ? rule_.kind_of('"') : 0u);
        }
        unsigned kinds = 0;
        for (unsigned marked = hits.quotes | hits.marked; marked != 0; marked &= marked - 1) {
            kinds |= rule_.kind_of(field[count_trailing_zeros(marked)]);
        }
        return kinds;
    }

    // The candidates among the first n (< 16) of the 16 bytes at p.
    Hits find_candidates(const char* p, std::size_t n) const {
        const Bytes16 x = bytes16_load(p);
        Bytes16 marked = bytes16_equal(x, candidates_[1]);
        for (std::size_t i = 2; i < kCandidates; ++i) marked = bytes16_or(marked, bytes16_equal(x, candidates_[i]));
        const unsigned within = (1u << n) - 1;
        return {bytes16_mask(bytes16_equal(x, candidates_[0])) & within, bytes16_mask(marked) & within};
    }

    // Each candidate byte in every byte of a register.
    static constexpr std::size_t kCandidates = 1 + FieldRule::kMostMarked;
    Bytes16 candidates_[kCandidates];
    unsigned other_kind_ = 0;  // of every candidate but the double quote, where they share one
};

using FastEncode = std::conditional<Encode16::kFits, Encode16, ScalarEncode>::type;
#else
using FastEncode = ScalarEncode;
#endif

}  // namespace rowvane

#endif
