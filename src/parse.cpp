#include <algorithm>

#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

Rowvane::Rowvane() {}

std::vector<std::vector<std::string>> Rowvane::parse(const std::string& text, char separator) {
    // The first rows tell how many the whole text holds.
    constexpr std::size_t kSample = 64 * 1024;
    const std::size_t sample = std::min(text.size(), kSample);
    rowvane::Tokenizer<rowvane::FastScan> tokenizer(separator);
    tokenizer.feed(text.data(), sample);
    tokenizer.reserve_rows(sample, text.size());
    tokenizer.feed(text.data() + sample, text.size() - sample);
    return tokenizer.finish();
}
