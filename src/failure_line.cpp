#include "failure_line.h"

#include <cerrno>
#include <cstdio>
#include <ios>
#include <iostream>

#if !defined(_WIN32)
#include "signals.h"
#endif

namespace rowvane {

void report_failure(const char* what, const std::string& path, const char* tail) {
    std::string line = what;
    line += path;
    line += tail;
    line += '\n';
    // std::cerr reaches the C library's stderr, but not always in one of its
    // locked calls: Microsoft's standard library (and wine's) copies into
    // the C stream's buffer directly where it has one, and wine's also puts
    // the first byte apart. Holding the C stream's own lock for the line
    // keeps it whole beside every other failure line; the lock is released,
    // and a signal that the line's write raised taken back, also when a host
    // that set std::cerr.exceptions() gets one.
    struct StderrLock {
#if defined(_WIN32)
        StderrLock() { _lock_file(stderr); }
        ~StderrLock() { _unlock_file(stderr); }
#else
        StderrLock() {
            flockfile(stderr);
            errno = 0;
        }
        ~StderrLock() {
            quiet.failed(errno);
            funlockfile(stderr);
        }
        QuietWrites quiet;
#endif
    } lock;
    // Each line is tried whatever an earlier one met, and leaves the host's
    // view of both streams as it was: std::cerr's state, and stderr's error
    // flag where the line set it.
    struct KeepState {
        KeepState() : before(std::cerr.rdstate()), stderr_failed(std::ferror(stderr) != 0) { std::cerr.clear(); }
        ~KeepState() {
            if (!stderr_failed) std::clearerr(stderr);
            // Throws only where the host's own state already matched its
            // exceptions() mask; the state is set again all the same.
            try {
                std::cerr.clear(before);
            } catch (const std::ios_base::failure&) {
            }
        }
        const std::ios_base::iostate before;
        const bool stderr_failed;
    } keep;
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}


}  // namespace rowvane
