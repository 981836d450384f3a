// Helpers shared by the tests: readable tables, scratch files, captured
// std::cerr.
#ifndef ROWVANE_TESTS_SUPPORT_H
#define ROWVANE_TESTS_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

using Table = std::vector<std::vector<std::string>>;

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
    bool exists() const { return std::ifstream(path_).good(); }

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

#endif
