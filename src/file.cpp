#include "file.h"

#if !defined(_WIN32)
#include "signals.h"
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <ios>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace rowvane {

namespace {

#if defined(_WIN32)
// _read and _write take an unsigned int count; where the C runtime does text
// mode, it does it inside them.
constexpr std::size_t kMaxIo = INT_MAX;

int open_file(const std::string& path, File::Mode mode) {
    int fd = -1;
    const int flags = mode == File::Mode::Read ? (_O_RDONLY | _O_TEXT | _O_NOINHERIT)
                                               : (_O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT);
    if (_sopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return -1;
    return fd;
}
long long read_some(int fd, char* buf, std::size_t n) { return _read(fd, buf, static_cast<unsigned>(n)); }
long long write_some(int fd, const char* buf, std::size_t n) { return _write(fd, buf, static_cast<unsigned>(n)); }
int close_file(int fd) { return _close(fd); }
bool is_folder(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}
bool is_disk_file(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
std::size_t file_size(int fd) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || st.st_size < 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}
#else
// Some systems reject single transfers above INT_MAX bytes.
constexpr std::size_t kMaxIo = 1u << 30;

int open_file(const std::string& path, File::Mode mode) {
    const int flags = mode == File::Mode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
long long read_some(int fd, char* buf, std::size_t n) { return ::read(fd, buf, n); }
long long write_some(int fd, const char* buf, std::size_t n) { return ::write(fd, buf, n); }
int close_file(int fd) { return ::close(fd); }
bool is_folder(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
std::size_t file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}
#endif

}  // namespace

File::File(const std::string& path, Mode mode) {
    // An empty path names no file; some platforms would otherwise resolve it.
    // No file name holds a NUL byte: the system would see the path cut
    // short there, and open another file.
    if (path.empty() || path.find('\0') != std::string::npos) return;
    fd_ = open_file(path, mode);
    // POSIX systems let a folder open for reading and fail only its reads.
    if (fd_ >= 0 && is_folder(fd_)) {
        close_file(fd_);
        fd_ = -1;
    }
#if defined(_WIN32)
    // The C runtime's text mode translates a byte at a time; for a disk file
    // the library gives the same bytes faster. Should the switch fail, the C
    // runtime's text mode stays.
    if (fd_ >= 0 && mode == Mode::Read && is_disk_file(fd_)) translate_ = _setmode(fd_, _O_BINARY) != -1;
#else
    if (fd_ >= 0 && mode == Mode::Write) quiet_.emplace();
#endif
}

// quiet_ goes after the file is closed.
File::~File() {
    if (fd_ >= 0) close_file(fd_);
}

std::size_t File::size_hint() const { return file_size(fd_); }

long long File::read(char* buf, std::size_t n, std::size_t& taken) {
    const auto read_file = [this](char* to, std::size_t count) {
        long long got;
        do {
            got = read_some(fd_, to, count);
        } while (got < 0 && errno == EINTR);
        return got;
    };
#if defined(_WIN32)
    if (translate_) {
        const long long got = text_.read(buf, n, read_file);
        taken = text_.taken();
        return got;
    }
#endif
    const long long got = read_file(buf, n);
    taken = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
}

bool File::write_all(const char* buf, std::size_t n) {
    while (n > 0) {
        const long long put = write_some(fd_, buf, n > kMaxIo ? kMaxIo : n);
        if (put < 0) {
            if (errno == EINTR) continue;
#if !defined(_WIN32)
            if (quiet_) quiet_->failed(errno);
#endif
            return false;
        }
        if (put == 0) return false;
        buf += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool File::close() {
    const int fd = fd_;
    fd_ = -1;
    // A close interrupted by a signal has still released the descriptor on
    // the systems we ship for; retrying could close someone else's file.
    return close_file(fd) == 0;
}

#if !defined(_WIN32)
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
#endif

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
