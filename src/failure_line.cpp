#include "failure_line.h"

#include <cerrno>
#include <cstdio>
#include <ios>
#include <iostream>

#if !defined(_WIN32)
#include "signals.h"
#endif

namespace rowvane {

namespace {

std::string failure_line(const char* what, const std::string& path, const char* tail) {
    std::string line = what;
    line += path;
    line += tail;
    line += '\n';
    return line;
}

// std::cerr reaches the C library's stderr, but not always in one of its
// locked calls: Microsoft's standard library (and wine's) copies into the C
// stream's buffer directly where it has one, and wine's also puts the first
// byte apart. Holding the C stream's own lock for the line keeps it whole
// beside every other failure line.
class StderrLock {
public:
#if defined(_WIN32)
    StderrLock() { _lock_file(stderr); }
    ~StderrLock() { _unlock_file(stderr); }
#else
    StderrLock() { flockfile(stderr); }
    ~StderrLock() { funlockfile(stderr); }
#endif
    StderrLock(const StderrLock&) = delete;
    StderrLock& operator=(const StderrLock&) = delete;
};

#if !defined(_WIN32)
// The line's own write raises no SIGPIPE or SIGXFSZ on the host: a signal
// that it raised, as errno tells at the end, is taken back.
class QuietLine {
public:
    QuietLine() { errno = 0; }
    ~QuietLine() { quiet_.failed(errno); }

private:
    QuietWrites quiet_;
};
#endif

// Each line is tried whatever an earlier one met, and leaves the host's view
// of both streams as it was: std::cerr's state, and stderr's error flag
// where the line set it.
class KeepStreamState {
public:
    KeepStreamState() : before_(std::cerr.rdstate()), stderr_failed_(std::ferror(stderr) != 0) { std::cerr.clear(); }
    ~KeepStreamState() {
        if (!stderr_failed_) std::clearerr(stderr);
        // Throws only where the host's own state already matched its
        // exceptions() mask; the state is set again all the same.
        try {
            std::cerr.clear(before_);
        } catch (const std::ios_base::failure&) {
        }
    }
    KeepStreamState(const KeepStreamState&) = delete;
    KeepStreamState& operator=(const KeepStreamState&) = delete;

private:
    const std::ios_base::iostate before_;
    const bool stderr_failed_;
};

}  // namespace

void report_failure(const char* what, const std::string& path, const char* tail) {
    const std::string line = failure_line(what, path, tail);
    // Undone last to first, also when a host that set std::cerr.exceptions()
    // gets one from the line's write.
    const StderrLock lock;
#if !defined(_WIN32)
    const QuietLine quiet;
#endif
    const KeepStreamState keep;
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

}  // namespace rowvane
