#include <memory>

#include "file.h"
#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

namespace {

// Chunks are small enough to stay in cache while the tokenizer walks them and
// large enough to keep the number of read calls low.
constexpr std::size_t kChunk = 256 * 1024;

}  // namespace

bool Rowvane::parseFromFile(const std::string& path, std::vector<std::vector<std::string>>& table,
                            char separator) {
    rowvane::File file(path, rowvane::File::Mode::Read);
    if (!file.is_open()) {
        rowvane::report_failure("Unable to open file: ", path, " for reading.");
        return false;
    }
    // A small file is read in one piece; its size is a hint, and the reads
    // go on to the real end of the file.
    const std::size_t hint = file.size_hint();
    std::size_t size = hint > 0 && hint < kChunk ? hint + 1 : kChunk;
    std::unique_ptr<char[]> buffer(new char[size]);
    return rowvane::with_fastest_kernel(hint, [&](auto kernel) {
        rowvane::Tokenizer<typename decltype(kernel)::Type> tokenizer(separator);
        std::size_t seen = 0;
        for (;;) {
            const long long got = file.read(buffer.get(), size);
            if (got == 0) break;
            if (got < 0) {
                rowvane::report_failure("Unable to read file: ", path, ".");
                return false;
            }
            tokenizer.feed(buffer.get(), static_cast<std::size_t>(got));
            // The rows so far tell how many the whole file holds.
            seen += static_cast<std::size_t>(got);
            tokenizer.reserve_rows(seen, hint);
            // A read that fills the small buffer finds a file that has grown
            // since it was opened: the rest comes in normal chunks.
            if (size < kChunk && static_cast<std::size_t>(got) == size) {
                size = kChunk;
                buffer.reset(new char[size]);
            }
        }
        table = tokenizer.finish();
        return true;
    });
}
