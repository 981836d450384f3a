// A whole file read into a table: parseFromFile() runs it over the file
// seam (file.h); it takes any source with File's size_hint() and read().
#ifndef ROWVANE_READ_H
#define ROWVANE_READ_H

#include <cstddef>
#include <memory>

#include "scan.h"
#include "tokenizer.h"

namespace rowvane {

// Chunks of 2 MiB: fewer, larger reads run faster than ones that stay in the
// cache.
constexpr std::size_t kChunk = 2 * 1024 * 1024;

// Reads `file` to its end and replaces `table` with its rows; false on a
// read error, the table then as it was.
template <class Source>
bool read_table(Source& file, Table& table, char separator) {
    // A small file is read in one piece; its size is a hint, and the reads
    // go on to the real end of the file. The byte past the hint lets the
    // first read show that the file has grown since the open, and gives
    // TextReader (text.h) the two bytes it needs for a one-byte file.
    const std::size_t hint = file.size_hint();
    std::size_t size = hint > 0 && hint < kChunk ? hint + 1 : kChunk;
    std::unique_ptr<char[]> buffer(new char[size]);
    return with_fastest_kernel(hint, [&](auto kernel) {
        Tokenizer<typename decltype(kernel)::Type> tokenizer(separator);
        std::size_t seen = 0;  // bytes the file gave, before text-mode translation
        for (;;) {
            std::size_t taken = 0;
            const long long got = file.read(buffer.get(), size, taken);
            if (got < 0) return false;
            if (got == 0) break;
            tokenizer.feed(buffer.get(), static_cast<std::size_t>(got));
            // The rows so far tell how many the whole file holds.
            seen += taken;
            tokenizer.reserve_rows(seen, hint);
            // A file that gave more bytes than it had at the open has grown
            // since: the rest comes in normal chunks. Judged on the bytes
            // before translation, which drops CRs.
            if (size < kChunk && seen > hint) {
                size = kChunk;
                buffer.reset(new char[size]);
            }
        }
        table = tokenizer.finish();
        return true;
    });
}

}  // namespace rowvane

#endif
