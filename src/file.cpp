#include "file.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#else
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
        taken = 0;
        return text_.read(buf, n, [&](char* to, std::size_t count) {
            const long long got = read_file(to, count);
            if (got > 0) taken += static_cast<std::size_t>(got);
            return got;
        });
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

}  // namespace rowvane
