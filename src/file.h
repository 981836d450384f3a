// The operating-system seam: files opened in text mode, read and written
// through the platform's low-level calls, every failure reported to the
// caller. On Windows text mode turns CR LF into LF and ends the input at byte
// 26 when reading, and turns LF into CR LF when writing; elsewhere bytes pass
// unchanged. Files are opened so that other openers may read and write them
// meanwhile, and are not inherited by child processes. On POSIX systems a
// failed write raises no SIGPIPE or SIGXFSZ on the host: it fails.
#ifndef ROWVANE_FILE_H
#define ROWVANE_FILE_H

#include <cstddef>
#include <string>

#if defined(_WIN32)
#include "text.h"
#else
#include <optional>

#include "signals.h"
#endif

namespace rowvane {

class File {
public:
    enum class Mode { Read, Write };

    // Opens `path` for reading, or for writing (created or truncated). A
    // folder never opens, nor a path holding a NUL byte. Check is_open()
    // afterwards.
    File(const std::string& path, Mode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // Size in bytes if the platform knows it up front, else 0. A hint only:
    // files grow, and some report no size.
    std::size_t size_hint() const;

    // Reads up to n bytes into buf, n at least 2 and no more than one
    // transfer takes (the reader's chunks are far smaller); returns the
    // count, 0 at the end of the file, or -1 on a read error. `taken` is set
    // to the bytes the file gave, before any text-mode translation that the
    // library does.
    long long read(char* buf, std::size_t n, std::size_t& taken);

    // Writes all n bytes; false on any failure.
    bool write_all(const char* buf, std::size_t n);

    // Closes the file; false if the close reported an error.
    bool close();

private:
    int fd_ = -1;
#if defined(_WIN32)
    // Whether the file is read in binary mode and translated by `text_`,
    // byte for byte as the C runtime's text mode would: so are disk files;
    // consoles, pipes and other devices keep the C runtime's text mode.
    bool translate_ = false;
    TextReader text_;
#else
    // While a file is open for writing.
    std::optional<QuietWrites> quiet_;
#endif
};

}  // namespace rowvane

#endif
