// Fuzz target: tables written with Rowvane::write and read back with
// Rowvane::parseFromFile.
//
// Input: byte 0 is the separator (a line feed, double quote or carriage
// return is flipped to byte ^ 0x80: a round trip is defined only for the
// others), byte 1 ends a field, byte 2 ends a row, byte 3 shapes the number
// table (bits 0-1 the rounding mode, bits 2-3 numbers per row less one, bit 4
// a row with no numbers), the rest is the text table: rows end at byte 2,
// fields end at byte 1 or at the row's end. The same bytes, 8 at a time, are
// the doubles of the number table. Checks:
//  - the bytes written are those of the field rule, with the one-byte
//    separator (fields as they come and fields on the heap) and with a
//    two-byte one;
//  - the file reads back as the table, but for U+201D in place of double
//    quotes in fields written without double quotes, and rows with no fields
//    reading as one empty field;
//  - the number table is written as snprintf("%f") gives each number,
//    through the same field rule, under each rounding mode.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference.h"
#include "rowvane.h"
#include "scratch.h"

namespace {

using Table = std::vector<std::vector<std::string>>;
using Numbers = std::vector<std::vector<double>>;

// The file every input is written to, one per process. The process ends
// at exit, where the file's destructor removes it, or at a finding, where
// abort() runs no destructor.
const ScratchFile& scratch() {
    static const ScratchFile file("fuzz-roundtrip.csv");
    return file;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_roundtrip: %s\n", what);
    scratch().remove();
    std::abort();
}

void check_text(const Table& table, char sep, char marker) {
    const ScratchFile& file = scratch();
    const std::string one(1, sep);
    Table written = table;
    if (!Rowvane::write(file.path(), written, one)) fail("write() failed");
    if (written != table) fail("write() changed the table");
    if (file.bytes() != reference::written(table, one)) fail("bytes written differ from the field rule");
    Table back = {{"stale"}};
    if (!Rowvane::parseFromFile(file.path(), back, sep)) fail("parseFromFile() failed");
    if (back != reference::read_back(table, one)) fail("the table read back differs");

    // Short fields kept in their string objects take the writer's 16-byte
    // kernel; the same fields in storage of their own are handed on to the
    // byte-by-byte one.
    Table on_heap = table;
    for (auto& r : on_heap) {
        for (std::string& f : r) f.reserve(64);
    }
    if (!Rowvane::write(file.path(), on_heap, one)) fail("write() failed");
    if (file.bytes() != reference::written(table, one)) fail("bytes written from heap storage differ from the field rule");

    const std::string two = one + marker;
    if (!Rowvane::write(file.path(), written, two)) fail("write() failed");
    if (file.bytes() != reference::written(table, two)) fail("bytes written with a two-byte separator differ");
}

void check_numbers(const Numbers& numbers, char sep, int rounding) {
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    if (std::fesetround(modes[rounding]) != 0) fail("fesetround");
    const std::string one(1, sep);
    Numbers written = numbers;
    const bool ok = Rowvane::write(scratch().path(), written, one);
    const std::string want = reference::written(numbers, one);
    std::fesetround(FE_TONEAREST);
    if (!ok) fail("write() of numbers failed");
    if (scratch().bytes() != want) fail("numbers differ from snprintf(\"%f\")");
}

void check(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    char sep = static_cast<char>(data[0]);
    if (sep == '\n' || sep == '"' || sep == '\r') sep = static_cast<char>(data[0] ^ 0x80);
    const char end_field = static_cast<char>(data[1]);
    const char end_row = static_cast<char>(data[2]);
    const unsigned shape = data[3];
    const char* const body = reinterpret_cast<const char*>(data) + 4;
    const std::size_t n = size - 4;

    Table table;
    std::vector<std::string> row;
    std::string field;
    bool field_open = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = body[i];
        if (c == end_row) {
            if (field_open) row.push_back(field);
            table.push_back(row);
            row.clear();
            field.clear();
            field_open = false;
        } else if (c == end_field) {
            row.push_back(field);
            field.clear();
            field_open = false;
        } else {
            field += c;
            field_open = true;
        }
    }
    if (field_open) row.push_back(field);
    if (!row.empty()) table.push_back(row);
    check_text(table, sep, end_field);

    Numbers numbers;
    const std::size_t per_row = ((shape >> 2) & 3) + 1;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        double d;
        std::memcpy(&d, body + i, sizeof d);
        if (numbers.empty() || numbers.back().size() == per_row) numbers.emplace_back();
        numbers.back().push_back(d);
    }
    if (shape & 16) numbers.emplace_back();
    check_numbers(numbers, sep, static_cast<int>(shape & 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size);
    return 0;
}
