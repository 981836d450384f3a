#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

Rowvane::Rowvane() {}

std::vector<std::vector<std::string>> Rowvane::parse(const std::string& text, char separator) {
    rowvane::Tokenizer<rowvane::FastScan> tokenizer(separator);
    tokenizer.feed(text.data(), text.size());
    return tokenizer.finish();
}
