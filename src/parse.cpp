#include <algorithm>

#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

Rowvane::Rowvane() {}

std::vector<std::vector<std::string>> Rowvane::parse(const std::string& text, char separator) {
    // The rows so far tell how many the whole text holds: it is fed in
    // pieces four times larger each time, each followed by a new estimate.
    constexpr std::size_t kSample = 64 * 1024;
    rowvane::Tokenizer<rowvane::FastScan> tokenizer(separator);
    std::size_t at = 0;
    for (std::size_t piece = kSample; at < text.size(); piece *= 4) {
        const std::size_t n = std::min(piece, text.size() - at);
        tokenizer.feed(text.data() + at, n);
        at += n;
        tokenizer.reserve_rows(at, text.size());
    }
    return tokenizer.finish();
}
