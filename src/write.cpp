#include <algorithm>
#include <cstdint>
#include <cstring>

#include "file.h"
#include "format.h"
#include "rowvane.h"
#include "simd.h"

namespace {

// The bytes that have a field quoted whatever the separator.
constexpr char kQuoting[] = {',', '|', '\r', '\n'};

// The field rule. A field is written between double quotes, with its own
// double quotes doubled, when it holds a comma, a vertical bar, CR, LF or the
// separator (before or after the replacement below); otherwise each of its
// double quotes becomes U+201D (E2 80 9D).
//
// Rows are encoded into a buffer sized up front for the worst case (every
// byte a double quote), so encoding is plain stores and copies.
class RowEncoder {
public:
    explicit RowEncoder(const std::string& separator) : separator_(separator) {
        std::memset(candidate_, 0, sizeof candidate_);
        const char first = separator_.empty() ? kQuoting[0] : separator_[0];
        candidate_[static_cast<unsigned char>('"')] = true;
        for (const char c : kQuoting) candidate_[static_cast<unsigned char>(c)] = true;
        candidate_[static_cast<unsigned char>(first)] = true;
        separator_shares_rdq_ = separator_.find_first_of("\xE2\x80\x9D") != std::string::npos;
#if defined(ROWVANE_HAVE_SSE2)
        candidates_[0] = _mm_set1_epi8('"');
        for (std::size_t i = 0; i < sizeof kQuoting; ++i) candidates_[1 + i] = _mm_set1_epi8(kQuoting[i]);
        candidates_[kCandidates - 1] = _mm_set1_epi8(first);
#endif
    }

    // Makes room for a row of `fields` fields of `bytes` bytes in all, and
    // its line feed; returns where the row's bytes go.
    char* reserve(std::size_t fields, std::size_t bytes) {
        const std::size_t worst = 3 * bytes + (2 + separator_.size()) * fields + 1 + kSpare;
        if (buffer_.size() < worst) buffer_.resize(std::max(worst, 2 * buffer_.size()));
        return &buffer_[0];
    }

    // Writes the field at p by the rule. A short field stored in the
    // std::string object itself (its short-string buffer) costs no branch on
    // its length: 16 bytes are copied from it, which stay inside the object,
    // and checked for candidates at once, and its length only says how many
    // of them count. With a one-byte separator the rule is then decided by
    // those bits alone, and the field is written in 16-byte pieces split at
    // its double quotes. Other fields go byte by byte.
    char* put_field(char* p, const std::string& field) const {
#if defined(ROWVANE_HAVE_SSE2)
        static_assert(sizeof(std::string) >= kLoad, "a short-string buffer holds 16 bytes");
        const std::size_t n = field.size();
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(field.data());
        const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(&field);
        // Unsigned: a field stored outside the object gives a huge distance.
        if (n < kLoad && at - object <= sizeof(std::string) - kLoad) {
            std::memcpy(p, field.data(), kLoad);
            const Hits hits = find_candidates(p, n);
            if ((hits.quotes | hits.others) == 0) return p + n;
            if (separator_.size() == 1) {
                // A one-byte separator is in the field exactly where its
                // byte is; U+201D brings it in only if it is one of its bytes.
                if (hits.others != 0 || (hits.quotes != 0 && separator_shares_rdq_)) {
                    *p = '"';
                    char* const end = put_expanded<2>(p + 1, field.data(), n, hits.quotes, "\"\"");
                    *end = '"';
                    return end + 1;
                }
                return put_expanded<3>(p, field.data(), n, hits.quotes, "\xE2\x80\x9D");
            }
        }
#endif
        return put_field(p, field.data(), field.size());
    }

    // Whether the field rule may change the field [p, end).
    bool changes(const char* p, const char* end) const {
        while (p != end && !candidate_[static_cast<unsigned char>(*p)]) ++p;
        return p != end;
    }

    char* put_separator(char* p) const {
        if (separator_.size() == 1) {
            *p = separator_[0];
            return p + 1;
        }
        std::memcpy(p, separator_.data(), separator_.size());
        return p + separator_.size();
    }

    // The rule byte by byte, for the n bytes at `field`.
    char* put_field(char* p, const char* field, std::size_t n) const {
        std::size_t i = 0;
        while (i < n && !candidate_[static_cast<unsigned char>(field[i])]) ++i;
        if (i == n) return put_bytes(p, field, n);
        return needs_quotes(field, n, i) ? put_quoted(p, field, n) : put_replacing_quotes(p, field, n);
    }

private:
    // Bytes a short field is copied and checked in: one SSE2 register.
    static constexpr std::size_t kLoad = 16;
    // Room kept past a row's worst case: a short field is stored in 16-byte
    // pieces, which may reach up to 16 bytes past the field's end.
    static constexpr std::size_t kSpare = kLoad;

#if defined(ROWVANE_HAVE_SSE2)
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
            const std::size_t quote = rowvane::count_trailing_zeros(quotes);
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
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i others = _mm_cmpeq_epi8(x, candidates_[1]);
        for (std::size_t i = 2; i < kCandidates; ++i) others = _mm_or_si128(others, _mm_cmpeq_epi8(x, candidates_[i]));
        const unsigned within = (1u << n) - 1;
        return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, candidates_[0]))) & within,
                static_cast<unsigned>(_mm_movemask_epi8(others)) & within};
    }
#endif

    // Whether the field holds a quoting byte or the separator; `from` is the
    // first byte that may be one of them.
    bool needs_quotes(const char* field, std::size_t n, std::size_t from) const {
        for (std::size_t i = from; i < n; ++i) {
            const char c = field[i];
            if (c == ',' || c == '|' || c == '\r' || c == '\n') return true;
        }
        if (separator_.empty()) return false;
        if (std::search(field, field + n, separator_.begin(), separator_.end()) != field + n) return true;
        // Replacing double quotes by U+201D must not bring the separator in:
        // with a separator made of those bytes the field is quoted instead.
        if (!separator_shares_rdq_ || std::find(field, field + n, '"') == field + n) return false;
        std::string replaced(3 * n, '\0');
        replaced.resize(static_cast<std::size_t>(put_replacing_quotes(&replaced[0], field, n) - replaced.data()));
        return replaced.find(separator_) != std::string::npos;
    }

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
        for (std::size_t i = 0; i < n; ++i) {
            if (field[i] == '"') *p++ = '"';
            *p++ = field[i];
        }
        *p++ = '"';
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

    std::string separator_;
    bool separator_shares_rdq_;
    bool candidate_[256];  // bytes that may make the rule change a field
#if defined(ROWVANE_HAVE_SSE2)
    // The double quote, the quoting bytes and the separator's first byte (a
    // comma again when there is none), each in every byte of a register.
    static constexpr std::size_t kCandidates = 2 + sizeof kQuoting;
    __m128i candidates_[kCandidates];
#endif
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
