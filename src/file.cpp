#include "file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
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
// _read and _write take an unsigned int count; text-mode translation happens
// inside them.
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
#if !defined(_WIN32)
    if (fd_ >= 0 && mode == Mode::Write) block_signals();
#endif
}

File::~File() {
    if (fd_ >= 0) close_file(fd_);
#if !defined(_WIN32)
    if (blocked_) unblock_signals();
#endif
}

std::size_t File::size_hint() const { return file_size(fd_); }

long long File::read(char* buf, std::size_t n) {
    long long got;
    do {
        got = read_some(fd_, buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool File::write_all(const char* buf, std::size_t n) {
    while (n > 0) {
        const long long put = write_some(fd_, buf, n > kMaxIo ? kMaxIo : n);
        if (put < 0) {
            if (errno == EINTR) continue;
#if !defined(_WIN32)
            error_ = errno;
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
// SIGPIPE (a pipe or socket without a reader) and SIGXFSZ (past the file-size
// limit) end the process by default. Blocked for the calling thread, which
// the system sends them to, they leave the write to fail with EPIPE or EFBIG
// instead; the instance that the write raised is then taken back before the
// mask is restored. An instance pending before, and every other signal, is
// left as it was. Done once a call, not once a write.
void File::block_signals() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGPIPE);
    sigaddset(&both, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &both, &mask_);
    sigpending(&pending_);
    blocked_ = true;
}

void File::unblock_signals() {
    const int raised = error_ == EPIPE ? SIGPIPE : error_ == EFBIG ? SIGXFSZ : 0;
    sigset_t pending;
    if (raised != 0 && sigpending(&pending) == 0 && sigismember(&pending, raised) == 1 &&
        sigismember(&pending_, raised) == 0) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, raised);
#if defined(__APPLE__)
        // No sigtimedwait here; the instance is pending, so sigwait returns
        // at once.
        int taken;
        sigwait(&one, &taken);
#else
        const struct timespec now = {0, 0};
        while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
        }
#endif
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    blocked_ = false;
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
    // keeps it whole beside every other failure line; the lock is released
    // also when a host that set std::cerr.exceptions() gets one.
    struct StderrLock {
#if defined(_WIN32)
        StderrLock() { _lock_file(stderr); }
        ~StderrLock() { _unlock_file(stderr); }
#else
        StderrLock() { flockfile(stderr); }
        ~StderrLock() { funlockfile(stderr); }
#endif
    } lock;
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

}  // namespace rowvane
