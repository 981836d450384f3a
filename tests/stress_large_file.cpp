// Writes a file larger than 2^31 bytes and checks that parseFromFile reads it
// whole: every row, every byte, the last row without a final line feed. Rows
// are of long fields, so the table takes about as much memory as the file.
// Usage: rowvane_stress_large_file [FOLDER]   (default: $TMPDIR or /tmp)
// Exit code 0 when the file read back whole.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rowvane.h"

namespace {

constexpr std::uint64_t kTarget = (1ull << 31) + (1ull << 24);
constexpr std::size_t kLong = 60000;   // the unquoted field
constexpr std::size_t kQuoted = 4000;  // the quoted field, separators and line feeds inside

// A long run of letters and spaces with no byte the reader stops at.
const std::string& pattern() {
    static const std::string p = [] {
        std::string s(1u << 20, ' ');
        std::uint32_t x = 12345;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            const unsigned v = (x >> 16) % 27;
            c = v == 26 ? ' ' : static_cast<char>('a' + v);
        }
        return s;
    }();
    return p;
}

std::vector<std::string> fields_of(std::size_t r) {
    const std::string& p = pattern();
    return {std::to_string(r), p.substr((r * 7919) % (p.size() - kLong), kLong),
            "x,\n\"" + p.substr((r * 104729) % (p.size() - kQuoted), kQuoted) + "\"y"};
}

std::string line_of(std::size_t r) {
    const std::vector<std::string> f = fields_of(r);
    std::string quoted;
    for (const char c : f[2]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return f[0] + "," + f[1] + ",\"" + quoted + "\"";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    if (folder.back() != '/') folder += '/';
    const std::string path = folder + "rowvane-stress-large.csv";

    auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return 1;
    }
    std::uint64_t size = 0;
    std::size_t rows = 0;
    bool ok = true;
    while (size < kTarget && ok) {
        const std::string line = (rows == 0 ? std::string() : std::string("\n")) + line_of(rows);
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        size += line.size();
        ++rows;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return 1;
    }
    std::printf("wrote %llu bytes in %zu rows (no final line feed) in %.1f s\n",
                static_cast<unsigned long long>(size), rows, seconds_since(start));

    start = std::chrono::steady_clock::now();
    std::vector<std::vector<std::string>> table;
    const bool read = Rowvane::parseFromFile(path, table, ',');
    std::printf("parseFromFile: %s in %.1f s\n", read ? "true" : "false", seconds_since(start));
    std::remove(path.c_str());
    if (!read) return 1;

    if (table.size() != rows) {
        std::fprintf(stderr, "read %zu rows of %zu\n", table.size(), rows);
        return 1;
    }
    std::uint64_t bytes = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (table[r] != fields_of(r)) {
            std::fprintf(stderr, "row %zu differs\n", r);
            return 1;
        }
        for (const std::string& field : table[r]) bytes += field.size();
    }
    std::printf("every row and field read back whole: %llu field bytes\n", static_cast<unsigned long long>(bytes));
    return 0;
}
