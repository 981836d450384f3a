// The reading rules (rowvane.h) as a state machine over bytes, fed in
// pieces: the state carries over piece ends, so that a text fed in pieces
// gives exactly the rows it gives in one. HACKING.md maps where each rule is
// carried out.
//
// The field loop works on the kernel's bit masks of 64 bytes (scan.h): since
// every double quote opens or closes a section, the prefix parity of the
// quotes' mask tells the bytes inside sections without a branch a byte. The
// fields that the masks do not build are gathered byte by byte out of the
// loop, which keeps the loop small.
#ifndef ROWVANE_TOKENIZER_H
#define ROWVANE_TOKENIZER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "field_string.h"
#include "row_estimate.h"
#include "scan.h"

namespace rowvane {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

template <class Scan>
class Tokenizer {
public:
    explicit Tokenizer(char separator);
    ~Tokenizer();

    void feed(const char* p, std::size_t n);

    // Reserves the table for a text of `total` bytes from the rows finished
    // in its first `seen` (row_estimate.h).
    void reserve_rows(std::size_t seen, std::size_t total) {
        rows_.reserve(estimate_.rows_for(rows_.size(), seen, total));
    }

    // Ends the text: a row with any byte handled since the last line feed is
    // closed as a line feed would close it, an open quoted section included.
    Table finish();

    // The loop of feed(), compiled into the kernel's entry (see scan.h): it
    // ends fields and rows at the line feeds and separators outside quoted
    // sections and builds the fields that the masks can build. The rest of
    // the rules run out of line (out_of_line()): a piece that starts inside a
    // section, a field with double quotes that the masks do not build, and
    // one that the piece ends inside.
    ROWVANE_INLINE void run(const char* p, std::size_t n) {
        if (n == 0) return;
        const char* const end = p + n;
        if (state_ != State::Unquoted) {
            p = resume(p, end);
            if (state_ != State::Unquoted) return;
        }
        // One block of 64 bytes at a time, from p, outside any section. Each
        // double quote opens or closes a section (two inside one close it and
        // open it again), so the bytes inside sections are those after an odd
        // number of double quotes: the prefix parity of the quotes' mask.
        // p is where the field being cut starts, in this block or an earlier
        // one. A field carried over from the piece before counts as one with
        // double quotes in blocks before this one, so that it is gathered.
        const Scan scan(sep_);
        // A double quote that is the separator opens no section.
        const std::uint64_t quote_bits = sep_ == '"' ? 0 : ~std::uint64_t{0};
        Carry carry = Carry::at_start(!value_.empty());
        const char* block = p;
        std::uint64_t ends;
        std::uint64_t quotes;
        while (static_cast<std::size_t>(end - block) >= kBlock) {
            if ((carry.starts_inside | carry.gathered) == 0) {
                block = batch(scan, block, quote_bits, p, carry, end);
                continue;
            }
            scan.classify(block, ends, quotes);
            walk(block, ends, quotes & quote_bits, p, carry, end);
            block += kBlock;
        }
        if (block != end) {
            classify_part(scan, block, static_cast<std::size_t>(end - block), ends, quotes);
            walk(block, ends, quotes & quote_bits, p, carry, end);
        }
        if (p != end) {
            // The piece ends inside a field.
            if (carry.gathered == 0) {
                value_.append(p, static_cast<std::size_t>(end - p));
            } else {
                out_of_line<&Tokenizer::gather_field>(p, end, end);
            }
            row_open_ = true;
            return;
        }
        // The piece ended with a field's end: a line feed ends the row, a
        // separator leaves it open.
        row_open_ = end[-1] != '\n';
    }

private:
    enum class State : unsigned char { Unquoted, Quoted, QuoteInQuoted };

    // Whole blocks whose cuts batch() collects before it builds their fields;
    // the cuts a block's collection writes at a time, in a run after a sparse
    // one and after one with at least kDenseCuts a block.
    static constexpr std::size_t kBatch = 16;
    static constexpr std::size_t kSparseStep = 1;
    static constexpr std::size_t kDenseStep = 4;
    static constexpr std::size_t kDenseCuts = 3;
    // How far ahead of the block it classifies a run asks for the text: its
    // loop builds no field that would hide a wait for blocks not yet cached.
    static constexpr std::size_t kPrefetch = kBatch * kBlock;
    // Fields up to this size are copied out of the scratch buffer.
    static constexpr std::size_t kScratch = 4096;

    // What the walk of one block hands to the next. The field loop keeps it
    // in locals, not in members: the compilers then keep what they can of it
    // in registers across the calls that build each field, where a member
    // would be stored and loaded again around every call.
    struct Carry {
        std::uint64_t starts_inside;  // all ones if the next block starts inside a section
        // Nonzero if the field being cut is gathered: the double quotes it
        // has in blocks before, or all ones for one begun in a piece before.
        std::uint64_t gathered;
        // The block before's double quotes and its bytes inside sections,
        // from that field's start on.
        std::uint64_t quotes;
        std::uint64_t in_section;

        // At a piece's start, outside any section.
        static Carry at_start(bool field_begun_before) {
            return Carry{0, field_begun_before ? ~std::uint64_t{0} : 0, 0, 0};
        }
    };

    // Cuts the fields of a run of up to kBatch whole blocks from `block` that
    // hold no double quote, outside any section, p being where the first
    // starts: the offsets of all their cuts first, then the fields in one
    // loop, whose branches then follow the fields and not each block's bits.
    // A block with double quotes ends the run and is walked. Returns the
    // block after those handled.
    ROWVANE_INLINE const char* batch(const Scan& scan, const char* block, std::uint64_t quote_bits,
                                     const char*& p, Carry& carry, const char* end) {
        std::uint16_t cuts[kBatch * kBlock + kDenseStep];
        const char* const first = block;
        std::uint64_t ends;
        std::uint64_t quotes = 0;
        // The step follows the density of the run before: one where fields
        // span blocks, so that a block without a cut writes one offset alone,
        // larger where a block holds several cuts.
        const std::size_t count = dense_ ? collect_run<kDenseStep>(scan, block, quote_bits, cuts, ends, quotes, end)
                                         : collect_run<kSparseStep>(scan, block, quote_bits, cuts, ends, quotes, end);
        if (block != first) dense_ = count >= kDenseCuts * static_cast<std::size_t>(block - first) / kBlock;
#if defined(_MSC_VER)
        // A run stopped at its first block, as in text with double quotes in
        // most blocks, makes no call, after which this loop would reload its
        // vector constants: the MSVC-ABI build reads such text about 1.5%
        // faster so. With GCC and Clang the test moves the speed by where
        // their code lies, GCC's up to 3% slower and Clang's up to 4% faster,
        // so they keep the call and the code measured in bench/results.
        if (count != 0) p = build_run(first, cuts, count, p, end);
#else
        p = build_run(first, cuts, count, p, end);
#endif
        if (quotes == 0) return block;
        walk(block, ends, quotes, p, carry, end);
        return block + kBlock;
    }

    // Builds the fields that end at the cuts, at offsets from `first`, the
    // first starting at p; returns where the next starts. Out of the loop
    // that collects the cuts, it keeps what it works with in registers: the
    // row is a local, its end inlined, and where the input holds
    // kInlineBytes bytes past the last cut no field asks whether its bytes
    // may be read.
    ROWVANE_NOINLINE ROWVANE_FLATTEN const char* build_run(const char* first, const std::uint16_t* cuts,
                                                           std::size_t count, const char* p, const char* end) {
        if (count == 0) return p;
        Row row = std::move(line_);
        if (static_cast<std::size_t>(end - (first + cuts[count - 1])) > kInlineBytes) {
            p = build_fields<true>(row, first, cuts, count, p, end);
        } else {
            p = build_fields<false>(row, first, cuts, count, p, end);
        }
        line_ = std::move(row);
        return p;
    }

    // build_run()'s loop; `far`: the input holds kInlineBytes bytes past
    // each field's start. The row grows by emplace_back() alone.
    template <bool far>
    ROWVANE_INLINE const char* build_fields(Row& row, const char* first, const std::uint16_t* cuts,
                                            std::size_t count, const char* p, const char* end) {
        for (const std::uint16_t* cut = cuts; cut != cuts + count; ++cut) {
            const char* const q = first + *cut;
            const std::size_t n = static_cast<std::size_t>(q - p);
            if (far) {
                emplace_readable_field(row, p, n);
            } else {
                emplace_field(row, p, n, end);
            }
            if (*q == '\n') close_row(row);
            p = q + 1;
        }
        return p;
    }

    // Asks the memory for the text `kPrefetch` bytes past `block`, which may
    // lie past its end: a prefetch never faults.
    ROWVANE_INLINE static void prefetch(const char* block) {
        const char* const at = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block) + kPrefetch);
#if !defined(_MSC_VER) || defined(__clang__)
        __builtin_prefetch(at);
#elif defined(ROWVANE_HAVE_SSE2)
        _mm_prefetch(at, _MM_HINT_T0);
#else
        static_cast<void>(at);
#endif
    }

    // Classifies up to kBatch whole blocks from `block` and writes the cuts of
    // those without double quotes to `cuts`; stops at a block with any,
    // whose masks it leaves in `ends` and `quotes`. Returns the cuts' count.
    template <std::size_t step>
    ROWVANE_INLINE static std::size_t collect_run(const Scan& scan, const char*& block, std::uint64_t quote_bits,
                                                  std::uint16_t* cuts, std::uint64_t& ends, std::uint64_t& quotes,
                                                  const char* end) {
        std::size_t count = 0;
        for (std::size_t offset = 0; offset < kBatch * kBlock && static_cast<std::size_t>(end - block) >= kBlock;
             offset += kBlock, block += kBlock) {
            prefetch(block);
            scan.classify(block, ends, quotes);
            quotes &= quote_bits;
            if (quotes != 0) break;
            count += collect_cuts<step>(cuts + count, ends, offset);
        }
        return count;
    }

    // Writes `offset` plus the index of each set bit of `bits` to `cuts`,
    // `step` at a time (past the last one too), and returns how many bits
    // were set. No branch a bit, and no popcount, which the x86-64 baseline
    // lacks: each step counts whether it found a bit.
    template <std::size_t step>
    ROWVANE_INLINE static std::size_t collect_cuts(std::uint16_t* cuts, std::uint64_t bits, std::size_t offset) {
        constexpr std::uint64_t kTop = std::uint64_t{1} << (kBlock - 1);
        std::size_t count = 0;
        do {
            std::size_t found = 0;
            for (std::size_t i = 0; i < step; ++i) {
                // With bits 0 the step writes an offset in the block that is not counted.
                cuts[count + i] = static_cast<std::uint16_t>(offset + count_trailing_zeros(bits | kTop));
                found += bits != 0;
                bits &= bits - 1;
            }
            count += found;
        } while (bits != 0);
        return count;
    }

    // Cuts the fields that end in the block at `block`, whose masks are
    // `ends` and `quotes`, p being where the field being cut starts.
    ROWVANE_INLINE void walk(const char* block, std::uint64_t ends, std::uint64_t quotes, const char*& p,
                             Carry& carry, const char* end) {
        std::uint64_t in_section = carry.starts_inside;
        if (quotes != 0) {
            in_section ^= prefix_parity(quotes);
            carry.starts_inside = std::uint64_t{0} - (in_section >> 63);
        }
        std::uint64_t bits = ends & ~in_section;
        // The double quotes from p on: those of each field are taken out of
        // it as the field is cut.
        std::uint64_t left = quotes;
        while (bits != 0) {
            const unsigned at = count_trailing_zeros(bits);
            bits &= bits - 1;
            const char* const q = block + at;
            const std::uint64_t field_quotes = left & ~(~std::uint64_t{0} << at);
            if ((field_quotes | carry.gathered) == 0) {
                add_field(p, static_cast<std::size_t>(q - p), end);
            } else {
                left ^= field_quotes;
                quoted_field(block, p, q, field_quotes, in_section, carry, end);
                carry.gathered = 0;
            }
            if (*q == '\n') end_row();
            p = q + 1;
        }
        carry.gathered |= left;
        carry.quotes = left;
        carry.in_section = in_section;
    }

    // A field [p, q) with double quotes: `field_quotes` those in the block at
    // `block`, `in_section` the block's bytes inside sections. One of fewer
    // than kBlock bytes that starts in this piece is built from the masks of
    // its block, or of its block and the one before; any other is gathered.
    ROWVANE_INLINE void quoted_field(const char* block, const char* p, const char* q, std::uint64_t field_quotes,
                                     std::uint64_t in_section, const Carry& carry, const char* end) {
        const std::size_t n = static_cast<std::size_t>(q - p);
        if (value_.empty()) {
            if (p >= block) {
                const std::size_t skip = static_cast<std::size_t>(p - block);
                block_field(p, n, field_quotes >> skip, in_section >> skip, end);
                return;
            }
            if (n < kBlock) {
                // From 1 to 63 bytes of it in the block before.
                const std::size_t before = static_cast<std::size_t>(block - p);
                const std::size_t skip = kBlock - before;
                block_field(p, n, carry.quotes >> skip | field_quotes << before,
                            carry.in_section >> skip | in_section << before, end);
                return;
            }
        }
        out_of_line<&Tokenizer::gather_field>(p, q, end);
    }

    // A field with double quotes of the n bytes at p, all in one block:
    // `quotes` its double quotes, and `in_section` which of its bytes are
    // inside a section, bit 0 for p. A double quote is data only as the second
    // of two inside a section; the others are dropped: one at either end by
    // moving the field's bounds, the rest by copies of one fixed size into a
    // local buffer, one a dropped double quote. Fields with and without them
    // take the same path: a branch on which would be mispredicted on text
    // that mixes the two.
    ROWVANE_INLINE void block_field(const char* p, std::size_t n, std::uint64_t quotes, std::uint64_t in_section,
                                    const char* end) {
        constexpr std::uint64_t kTop = std::uint64_t{1} << (kBlock - 1);
        std::uint64_t dropped = quotes & ~(quotes << 1 & ~(in_section << 1));
        const std::uint64_t first = dropped & 1;
        dropped ^= first;
        const std::uint64_t last = dropped >> (n - 1) & 1;
        dropped ^= last << (n - 1);
        // The copies read 2 * kBlock bytes from the source: the input itself
        // when the piece holds them, else a copy of the field.
        char copy[2 * kBlock];
        const char* source = p;
        if (static_cast<std::size_t>(end - p) < 2 * kBlock) {
            std::memset(copy, 0, sizeof copy);
            std::memcpy(copy, p, n);
            source = copy;
        }
        char field[2 * kBlock];
        std::size_t to = 0;
        std::size_t at = static_cast<std::size_t>(first);
        do {
            // A field with none to drop makes one pass that moves nothing on.
            const std::size_t stop = count_trailing_zeros(dropped | kTop);
            const std::size_t found = std::size_t{0} - (dropped != 0);
            dropped &= dropped - 1;
            std::memcpy(field + to, source + at, kBlock);
            to += (stop - at) & found;
            at += (stop + 1 - at) & found;
        } while (dropped != 0);
        std::memcpy(field + to, source + at, kBlock);
        to += n - static_cast<std::size_t>(last) - at;
        add_field(field, to, field + sizeof field);
    }

    // Calls `path` through the kernel's out-of-line entry for it (scan.h), so
    // that the rare paths (resume_section(), gather_field()) stay out of the loop.
    template <auto path, class... Args>
    ROWVANE_INLINE auto out_of_line(Args... args) {
        return Scan::template entry<path>(*this, args...);
    }

    // The piece at p starts inside a section, or the piece before ended on
    // a double quote inside one: that double quote is read with this
    // piece's first byte, and the section goes on out of the loop.
    // Returns where the bytes after the section start, or end if the piece
    // ends inside it.
    ROWVANE_INLINE const char* resume(const char* p, const char* end) {
        if (state_ == State::QuoteInQuoted) {
            if (*p != '"') {
                // It closed the section.
                state_ = State::Unquoted;
                return p;
            }
            // It and this one give one.
            value_.push_back('"');
            ++p;
        }
        return out_of_line<&Tokenizer::resume_section>(p, end);
    }

    // Goes on inside a section from p, as resume() does.
    ROWVANE_INLINE const char* resume_section(const char* p, const char* end) {
        QuoteFinder<Scan> scan(sep_);
        return quoted(scan, p, scan.find_quote(p, end), end);
    }

    // Gathers the bytes [p, q) of a field that the masks do not build, and
    // ends the field at q, a line feed or the separator outside any
    // section; or, when q is the piece's end, leaves it to the next piece.
    // A double quote just before q left the state waiting for the byte after
    // it: the one at q, which ends the section.
    ROWVANE_INLINE void gather_field(const char* p, const char* q, const char* end) {
        gather(p, q);
        if (q == end) return;
        state_ = State::Unquoted;
        push_value();
    }

    // Appends the bytes [p, stop) of a field, from outside any section, to
    // value_ under the rules, and sets the state at stop.
    void gather(const char* p, const char* stop) {
        QuoteFinder<Scan> scan(sep_);
        for (;;) {
            const char* const q = scan.find_quote(p, stop);
            value_.append(p, static_cast<std::size_t>(q - p));
            if (q == stop) return;
            p = quoted(scan, q + 1, scan.find_quote(q + 1, stop), stop);
            if (state_ != State::Unquoted) return;
        }
    }

    // Goes on in a quoted section from p, where q is the first double quote
    // at or after p (or end). Returns where the bytes after the section
    // start, or end if the piece ends inside it; sets the state either way.
    const char* quoted(QuoteFinder<Scan>& scan, const char* p, const char* q, const char* end) {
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

    // A field of the n bytes at p, where the bytes up to `readable` may be
    // read (field_string.h).
    ROWVANE_INLINE_ALL void add_field(const char* p, std::size_t n, const char* readable) {
        make_room();
        emplace_field(line_, p, n, readable);
    }

    // A row that outgrows the room it was reserved doubles it, which moves
    // each field about once however wide the row gets; end_row() gives back
    // what the row leaves unused, once.
    ROWVANE_INLINE void make_room() {
        if (line_.size() == line_.capacity()) grow_row();
    }

    ROWVANE_NOINLINE void grow_row() { line_.reserve(std::max<std::size_t>(2 * line_.size(), 4)); }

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

    // Moves the row into the table and starts the next one with room for as
    // many fields as the widest of the last rows: rows that alternate
    // between narrow and wide then reserve each wide row whole rather than
    // growing it again. A width is kept until kRecent rows have ended
    // without one as wide. A row reserved for more fields than it got, or
    // grown past them, first gives back the room it does not use.
    ROWVANE_NOINLINE ROWVANE_FLATTEN void end_row() { close_row(line_); }

    // end_row() of `row`, the row being built; flattened, so that Clang
    // inlines what it calls wherever it is inlined.
    ROWVANE_INLINE_ALL void close_row(Row& row) {
        const std::size_t fields = row.size();
        if (row.capacity() - fields > fields / 4) row.shrink_to_fit();
        rows_.push_back(std::move(row));
        if (fields >= widest_ || ++since_widest_ > kRecent) {
            widest_ = fields;
            since_widest_ = 0;
        }
        // A vector moved from is left empty by each standard library; clear()
        // makes it so by the standard's word too.
        row.clear();
        row.reserve(widest_);
        row_open_ = false;
    }

    // Rows that a width is kept for.
    static constexpr std::size_t kRecent = 16;

    char sep_;
    State state_ = State::Unquoted;
    bool row_open_ = false;  // a byte was handled since the last row ended
    std::string value_;
    Row line_;
    Table rows_;
    RowEstimate estimate_;
    std::size_t widest_ = 0;         // fields of the widest of the last rows
    std::size_t since_widest_ = 0;   // rows ended since one as wide
    bool dense_ = false;             // the last run of batch() had kDenseCuts cuts a block
};

template <class Scan>
Tokenizer<Scan>::Tokenizer(char separator) : sep_(separator) {}

template <class Scan>
Tokenizer<Scan>::~Tokenizer() {}

template <class Scan>
void Tokenizer<Scan>::feed(const char* p, std::size_t n) {
    Scan::feed(*this, p, n);
}

template <class Scan>
Table Tokenizer<Scan>::finish() {
    if (row_open_) {
        push_value();
        end_row();
    }
    state_ = State::Unquoted;
    if (rows_.capacity() - rows_.size() > rows_.size() / 4) rows_.shrink_to_fit();
    return std::move(rows_);
}

// The public members of each kernel's tokenizer, and through them all of
// its reading code, are compiled once, in tokenizer.cpp: the library and the
// tests, which link that object, run the same code.
#define ROWVANE_TOKENIZER(how, Scan)                                   \
    how template Tokenizer<Scan>::Tokenizer(char);                     \
    how template Tokenizer<Scan>::~Tokenizer();                        \
    how template void Tokenizer<Scan>::feed(const char*, std::size_t); \
    how template Table Tokenizer<Scan>::finish();
#define ROWVANE_EXTERN_TOKENIZER(Scan, ...) ROWVANE_TOKENIZER(extern, Scan)
ROWVANE_FOR_EACH_KERNEL(ROWVANE_EXTERN_TOKENIZER)

}  // namespace rowvane

#endif
