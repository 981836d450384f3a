// Helpers shared by the tests: readable tables, scratch files, captured
// std::cerr.
#ifndef ROWVANE_TESTS_SUPPORT_H
#define ROWVANE_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rowvane.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

using Table = std::vector<std::vector<std::string>>;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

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

// A table as text: rows on lines, fields in brackets, bytes outside 32..126
// as {xx}. Failing comparisons show this form.
inline std::string show(const Table& table) {
    std::string out;
    for (const auto& row : table) {
        for (const auto& field : row) {
            out += '[';
            for (const unsigned char c : field) {
                if (c >= 32 && c < 127) {
                    out += static_cast<char>(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "{%02X}", c);
                    out += hex;
                }
            }
            out += ']';
        }
        out += '\n';
    }
    return out;
}

// A file in the system's scratch folder, removed when the test ends.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path_(folder() + "rowvane-test-" + std::to_string(process_id()) + "-" + name) {
        std::remove(path_.c_str());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

    void put(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static std::string folder() {
#if defined(_WIN32)
        const char* tmp = std::getenv("TEMP");
        return tmp != nullptr ? std::string(tmp) + "\\" : std::string(".\\");
#else
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        return dir.back() == '/' ? dir : dir + "/";
#endif
    }

private:
    static long process_id() {
#if defined(_WIN32)
        return static_cast<long>(_getpid());
#else
        return static_cast<long>(getpid());
#endif
    }

    std::string path_;
};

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
