#include <algorithm>

#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

Rowvane::Rowvane() {}

std::vector<std::vector<std::string>> Rowvane::parse(const std::string& text, char separator) {
    // The rows so far tell how many the whole text holds: it is fed in
    // pieces, a small one first, each followed by an estimate.
    constexpr std::size_t kSample = 64 * 1024;
    constexpr std::size_t kPiece = 1024 * 1024;
    return rowvane::with_fastest_kernel(text.size(), [&](auto kernel) {
        rowvane::Tokenizer<typename decltype(kernel)::Type> tokenizer(separator);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min(at == 0 ? kSample : kPiece, text.size() - at);
            tokenizer.feed(text.data() + at, n);
            at += n;
            tokenizer.reserve_rows(at, text.size());
        }
        return tokenizer.finish();
    });
}
