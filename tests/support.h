// Helpers shared by the tests: readable tables, comparisons of large texts
// that fail small, scratch files, captured std::cerr.
#ifndef ROWVANE_TESTS_SUPPORT_H
#define ROWVANE_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rowvane.h"
#include "scratch.h"

using Table = std::vector<std::vector<std::string>>;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A test that cannot run for lack of something a machine may have or not
// (a locale) skips, or fails when ROWVANE_REQUIRE_ALL is set to anything but
// "" or 0: CI sets it where it runs the tests natively, on a machine that has
// all they need, so that none of them is skipped unnoticed.
#define SKIP_UNLESS_REQUIRED(why)                                             \
    do {                                                                      \
        if (require_all()) FAIL() << (why) << ", and ROWVANE_REQUIRE_ALL is set"; \
        GTEST_SKIP() << (why);                                                \
    } while (0)

inline bool require_all() {
    const char* const value = std::getenv("ROWVANE_REQUIRE_ALL");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// What text mode puts on disk for the bytes written: on Windows every LF
// becomes CR LF.
inline std::string on_disk(const std::string& written) {
    if (!kWindows) return written;
    std::string out;
    for (const char c : written) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Bytes as text: bytes outside 32..126 as {xx}.
inline std::string show_bytes(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "{%02X}", c);
            out += hex;
        }
    }
    return out;
}

// A table as text: rows on lines, fields in brackets, bytes as show_bytes()
// writes them. Failing comparisons show this form.
inline std::string show(const Table& table) {
    std::string out;
    for (const auto& row : table) {
        for (const auto& field : row) out += '[' + show_bytes(field) + ']';
        out += '\n';
    }
    return out;
}

// Compares two texts line by line (tables through show(), one row a line).
// A failure shows at most kShown of the lines that differ, each with its
// number, what `input` says of it and both versions around the first byte
// that differs, and counts the rest. EXPECT_EQ on the texts would print
// both whole and diff them line against line, in memory that grows with the
// product of their line counts.
inline ::testing::AssertionResult same_lines(const std::string& got, const std::string& want,
                                             const std::function<std::string(std::size_t)>& input = nullptr) {
    constexpr std::size_t kShown = 5;
    constexpr std::size_t kContext = 40;
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    const std::vector<std::string> g = lines(got);
    const std::vector<std::string> w = lines(want);
    std::ostringstream report;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(g.size(), w.size()); ++i) {
        if (g[i] == w[i]) continue;
        if (++differ > kShown) continue;
        const std::size_t first = static_cast<std::size_t>(
            std::mismatch(g[i].begin(), g[i].begin() + std::min(g[i].size(), w[i].size()), w[i].begin()).first -
            g[i].begin());
        const std::size_t from = first > kContext ? first - kContext : 0;
        const auto around = [&](const std::string& line) {
            return (from > 0 ? "..." : "") + show_bytes(line.substr(from, 2 * kContext)) +
                   (line.size() > from + 2 * kContext ? "..." : "");
        };
        report << "line " << i + 1;
        if (input) report << " (" << input(i) << ")";
        report << ", from byte " << first << ":\n  got:  " << around(g[i]) << "\n  want: " << around(w[i]) << "\n";
    }
    if (differ > kShown) report << "and " << differ - kShown << " more lines that differ\n";
    if (g.size() != w.size()) report << g.size() << " lines, expected " << w.size() << "\n";
    if (differ == 0 && g.size() == w.size() && got.size() == want.size()) return ::testing::AssertionSuccess();
    if (differ == 0 && g.size() == w.size()) report << "only the last line feed differs\n";
    return ::testing::AssertionFailure() << report.str();
}

// Collects what std::cerr receives while it lives.
class CaptureCerr {
public:
    CaptureCerr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CaptureCerr() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

// The bytes on disk after writing `table` with `separator`, checking that
// the write succeeded silently.
template <class Cell>
std::string written_cells(std::vector<std::vector<Cell>> table, const std::string& separator) {
    ScratchFile file("written");
    CaptureCerr cerr;
    EXPECT_TRUE(Rowvane::write(file.path(), table, separator));
    EXPECT_EQ(cerr.text(), "");
    return file.bytes();
}
inline std::string written(Table table, const std::string& separator) {
    return written_cells(std::move(table), separator);
}
inline std::string written_numbers(std::vector<std::vector<double>> table, const std::string& separator) {
    return written_cells(std::move(table), separator);
}

#endif
