// Windows text mode, done by the library on a file read in binary mode: the
// bytes come out as the C runtime's text-mode reads of a disk file deliver
// them (msvcrt and the UCRT alike), which is the same whatever the size of
// the reads:
//   - the text ends before the first byte 26 (Ctrl+Z);
//   - a CR followed by an LF is dropped, the LF kept;
//   - every other CR stays: before another CR, before byte 26, at the end of
//     the file.
// The runtimes translate byte by byte; here 16 bytes are looked at a time.
#ifndef ROWVANE_TEXT_H
#define ROWVANE_TEXT_H

#include <cstddef>

#include "simd.h"

namespace rowvane {

// Translates the n bytes at p in place, as if they were the whole file, and
// returns how many there are now. `ended` is set if a byte 26 ended them.
inline std::size_t translate_text(char* p, std::size_t n, bool& ended) {
    char* out = p;
    const char* in = p;
    const char* const end = p + n;
#if defined(ROWVANE_HAVE_BYTES16)
    const Bytes16 cr = bytes16_splat('\r');
    const Bytes16 lf = bytes16_splat('\n');
    const Bytes16 ctrl_z = bytes16_splat(26);
    // Each round looks at 16 bytes and the one after them; the bytes before
    // the first that stops the copy (a CR before an LF, or byte 26) move to
    // `out` in one store.
    while (end - in > 16) {
        const Bytes16 x = bytes16_load(in);
        const Bytes16 next = bytes16_load(in + 1);
        const unsigned crlf = bytes16_mask(bytes16_and(bytes16_equal(x, cr), bytes16_equal(next, lf)));
        const unsigned eof = bytes16_mask(bytes16_equal(x, ctrl_z));
        const unsigned stops = crlf | eof;
        const unsigned k = stops == 0 ? 16 : count_trailing_zeros(stops);
        // The store writes all 16 bytes: past the k kept, it must not reach
        // the bytes from which the next round reads. Until 15 CRs have been
        // dropped it may; then those bytes are copied one by one.
        if (out + 16 <= in + k + 1) {
            bytes16_store(out, x);
        } else {
            for (unsigned i = 0; i < k; ++i) out[i] = in[i];
        }
        out += k;
        in += k;
        if (k == 16) continue;
        if ((eof >> k) & 1) {
            ended = true;
            return static_cast<std::size_t>(out - p);
        }
        ++in;  // the CR before an LF
    }
#endif
    for (; in < end; ++in) {
        if (*in == 26) {
            ended = true;
            break;
        }
        if (*in != '\r' || in + 1 == end || in[1] != '\n') *out++ = *in;
    }
    return static_cast<std::size_t>(out - p);
}

// A file opened in binary mode, read as text mode reads it. Reads may split
// a CR LF: a CR that ends one is held back until the next byte is known.
class TextReader {
public:
    // Reads up to n bytes, n at least 2, through read_binary(buf, n) (the
    // file's own read: a count, 0 at its end, -1 on an error), and returns
    // their count after translation, 0 at the end of the text, or -1.
    template <class Read>
    long long read(char* buf, std::size_t n, Read read_binary) {
        for (;;) {
            if (ended_) return 0;
            // The CR held back goes first; the bytes after it decide.
            const std::size_t start = held_ ? 1 : 0;
            if (held_) buf[0] = '\r';
            const long long got = read_binary(buf + start, n - start);
            if (got < 0) return -1;
            if (got == 0) {
                // The file ends: a CR held back stays.
                held_ = false;
                return static_cast<long long>(start);
            }
            std::size_t size = start + static_cast<std::size_t>(got);
            held_ = buf[size - 1] == '\r';
            if (held_) --size;
            const std::size_t kept = translate_text(buf, size, ended_);
            // All of it held back (a lone CR read): nothing to give yet.
            if (kept > 0 || ended_) return static_cast<long long>(kept);
        }
    }

private:
    bool held_ = false;   // the last read ended in a CR, not yet given
    bool ended_ = false;  // a byte 26 ended the text
};

}  // namespace rowvane

#endif
