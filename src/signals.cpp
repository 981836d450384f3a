// SIGPIPE and SIGXFSZ kept off the host while the library writes (POSIX).
#if !defined(_WIN32)
#include "signals.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace rowvane {

namespace {

// The pending signals, for the calling thread or for the whole process, as
// sigpending() shows them together; where SIGPIPE or SIGXFSZ is among them
// and the system shows the thread's own apart (Linux: SigPnd, in
// hexadecimal, bit n - 1 for signal n), those two as pending for the thread
// itself.
sigset_t pending_here() {
    sigset_t pending;
    sigpending(&pending);
#if defined(__linux__)
    if (sigismember(&pending, SIGPIPE) != 1 && sigismember(&pending, SIGXFSZ) != 1) return pending;
    int fd;
    do {
        fd = ::open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return pending;
    unsigned long long own;
    const bool found = own_pending_signals(
        [fd](char* buf, std::size_t n) {
            ssize_t got;
            do {
                got = ::read(fd, buf, n);
            } while (got < 0 && errno == EINTR);
            return static_cast<long long>(got);
        },
        own);
    ::close(fd);
    if (!found) return pending;
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        if ((own >> (signal - 1) & 1) != 0) {
            sigaddset(&pending, signal);
        } else {
            sigdelset(&pending, signal);
        }
    }
#endif
    return pending;
}

// Takes one pending instance of `signal`, which is blocked, off the calling
// thread: its own if it has one.
void take_back(int signal) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
#if defined(__APPLE__)
    // No sigtimedwait here; the instance is pending, so sigwait returns at
    // once.
    int taken;
    sigwait(&one, &taken);
#else
    const struct timespec now = {0, 0};
    while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
    }
#endif
}

}  // namespace

// Done once a call, not once a write. A signal that no write of the call
// raised is left as it was, whether it was pending before or came meanwhile;
// so is one that a write raised while the thread had one pending already,
// as the two are then one.
QuietWrites::QuietWrites() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGPIPE);
    sigaddset(&both, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &both, &mask_);
    pending_ = pending_here();
    sigemptyset(&raised_);
}

void QuietWrites::failed(int error) {
    if (error == EPIPE) sigaddset(&raised_, SIGPIPE);
    if (error == EFBIG) sigaddset(&raised_, SIGXFSZ);
}

QuietWrites::~QuietWrites() {
    if (sigismember(&raised_, SIGPIPE) == 1 || sigismember(&raised_, SIGXFSZ) == 1) {
        const sigset_t now = pending_here();
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&raised_, signal) == 1 && sigismember(&pending_, signal) != 1 &&
                sigismember(&now, signal) == 1) {
                take_back(signal);
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace rowvane
#endif
