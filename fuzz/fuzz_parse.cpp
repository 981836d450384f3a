// Fuzz target: the reader on arbitrary bytes.
//
// Input: byte 0 is the separator, byte 1 the count n (0..15) of the piece
// sizes that follow it, bytes 2..n+1 those sizes (0..255, cycled; a 0 feeds an
// empty piece), the rest is the text. Checks:
//  - parse(), and the tokenizer with each scanning kernel fed in those pieces,
//    give what the byte-by-byte reference gives;
//  - every row has at least one field;
//  - the rows, fields, bytes and double quotes of that table add up to what
//    the plain model of the rules says each byte is: the ends of rows and
//    fields (a last row still open at the end of the text ends there), and
//    the data bytes, of which double quotes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels.h"
#include "reading_model.h"
#include "reference.h"
#include "rowvane.h"
#include "scan.h"
#include "tokenizer.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_parse: %s\n", what);
    std::abort();
}

template <class Scan>
Table in_pieces(const std::string& text, char separator, const std::vector<std::size_t>& sizes) {
    rowvane::Tokenizer<Scan> tokenizer(separator);
    bool any = false;
    for (const std::size_t s : sizes) any = any || s != 0;
    if (!any) {
        tokenizer.feed(text.data(), text.size());
        return tokenizer.finish();
    }
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], text.size() - at);
        tokenizer.feed(text.data() + at, n);
        at += n;
    }
    return tokenizer.finish();
}

// What a text must give, counted byte by byte from what the plain model of
// the rules says each byte is, apart from the table the reference builds.
struct Counts {
    std::size_t rows = 0;
    std::size_t fields = 0;
    std::size_t data_bytes = 0;  // bytes that reach fields
    std::size_t quotes = 0;      // double quotes that reach fields
};

Counts count(const std::string& text, char separator) {
    using Byte = rowvane::ReadingModel::Byte;
    rowvane::ReadingModel model(separator);
    Counts c;
    for (const char b : text) {
        switch (model.step(b)) {
            case Byte::data:
                ++c.data_bytes;
                c.quotes += b == '"';
                break;
            case Byte::syntax: break;
            case Byte::row_end: ++c.rows; [[fallthrough]];
            case Byte::field_end: ++c.fields; break;
        }
    }
    if (model.row_open()) {
        ++c.rows;
        ++c.fields;
    }
    return c;
}

void check(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const char separator = static_cast<char>(data[0]);
    const std::size_t n = data[1] % 16;
    if (size < 2 + n) return;
    std::vector<std::size_t> sizes(data + 2, data + 2 + n);
    if (sizes.empty()) sizes.push_back(0);
    const std::string text(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);

    const Table expected = reference::parse(text, separator);
    if (Rowvane::parse(text, separator) != expected) fail("parse() differs from the reference");
    for_each_kernel([&](auto kernel, const char* name) {
        if (in_pieces<typename decltype(kernel)::Type>(text, separator, sizes) != expected) {
            std::fprintf(stderr, "fuzz_parse: the %s kernel in pieces differs\n", name);
            std::abort();
        }
    });

    const Counts want = count(text, separator);
    Counts got;
    got.rows = expected.size();
    for (const auto& row : expected) {
        if (row.empty()) fail("a row without fields");
        got.fields += row.size();
        for (const std::string& field : row) {
            got.data_bytes += field.size();
            for (const char b : field) got.quotes += b == '"';
        }
    }
    if (got.rows != want.rows) fail("row count differs from the row ends");
    if (got.fields != want.fields) fail("field count differs from the field ends");
    if (got.data_bytes != want.data_bytes) fail("field bytes differ from the data bytes");
    if (got.quotes != want.quotes) fail("double quotes differ from those of the data bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size);
    return 0;
}
