// What the library shares with the host process: descriptors (closed on
// exec, closed after every call), signals that interrupt calls that block,
// floating-point traps, and a file that grows after it is opened.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "child.h"
#include "reference.h"
#include "rowvane.h"
#include "support.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Numbers = std::vector<std::vector<double>>;

#if defined(__linux__)

// Read system calls made by this process so far.
long long reads_made() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    long long count = -1;
    char key[32];
    long long value;
    while (f != nullptr && std::fscanf(f, "%31s %lld", key, &value) == 2) {
        if (std::strcmp(key, "syscr:") == 0) count = value;
    }
    if (f != nullptr) std::fclose(f);
    return count;
}

// The reader opens the file, allocates its buffer and only then reads: a
// test that sets `g_at_next_array` has it run once, at the next array
// allocation, with the file open and nothing read yet.
void (*g_at_next_array)() = nullptr;

}  // namespace

void* operator new[](std::size_t n) {
    if (void (*const at)() = g_at_next_array) {
        g_at_next_array = nullptr;
        at();
    }
    return ::operator new(n);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

ScratchFile* g_growing = nullptr;
std::string g_growth;

// A file of one byte when opened and 2 MB when read, as a log being appended
// to: the reader moves to its normal chunks once a read fills the buffer
// sized for one byte, rather than reading two bytes a call.
TEST(GrowingFile, ReadInNormalChunks) {
    ScratchFile file("growing");
    file.put("a");
    std::string rows;
    for (int i = 0; rows.size() < (2u << 20); ++i) rows += ",field " + std::to_string(i) + "\n";
    g_growth = rows;
    const Table expected = Rowvane::parse("a" + rows, ',');
    Table table;
    const long long before = reads_made();
    g_growing = &file;
    g_at_next_array = [] {
        std::FILE* f = std::fopen(g_growing->path().c_str(), "ab");
        std::fwrite(g_growth.data(), 1, g_growth.size(), f);
        std::fclose(f);
        g_growing = nullptr;
    };
    ASSERT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
    const long long reads = reads_made() - before;
    EXPECT_EQ(g_growing, nullptr) << "the file did not grow";
    EXPECT_TRUE(table == expected) << table.size() << " rows of " << expected.size();
    EXPECT_LT(reads, 40) << "read calls for 2 MB";
}

// The descriptor flags of the open file that `g_watched` names, -1 before
// it is found open.
struct stat g_watched;
int g_watched_flags = -1;

// A file being read is not inherited by a program that the host, or another
// of its threads, starts meanwhile: its descriptor is closed on exec.
TEST(Descriptors, ClosedOnExec) {
    ScratchFile file("cloexec");
    file.put("a,b\n");
    ASSERT_EQ(stat(file.path().c_str(), &g_watched), 0);
    g_watched_flags = -1;
    g_at_next_array = [] {
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_dev == g_watched.st_dev && st.st_ino == g_watched.st_ino) {
                g_watched_flags = fcntl(fd, F_GETFD);
            }
        }
    };
    Table table;
    ASSERT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
    EXPECT_EQ(g_at_next_array, nullptr) << "no array was allocated while the file was open";
    ASSERT_NE(g_watched_flags, -1) << "the file was not open";
    EXPECT_NE(g_watched_flags & FD_CLOEXEC, 0);
}

#endif

#if !defined(_WIN32)

volatile std::sig_atomic_t g_alarms = 0;
void count_alarm(int) { g_alarms = g_alarms + 1; }

// Delivers SIGALRM every half millisecond without SA_RESTART while it
// lives, so calls blocked on a pipe return early with EINTR or a short count.
class Interrupter {
public:
    Interrupter() {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = count_alarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGALRM, &sa, &old_);
        const struct itimerval every = {{0, 500}, {0, 500}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interrupter() {
        const struct itimerval off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &off, nullptr);
        // Ignoring the signal first discards one still pending, which the
        // default action would otherwise turn into the end of the process.
        std::signal(SIGALRM, SIG_IGN);
        sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_;
};

// An open that signals interrupt is made again: a named pipe's open waits
// for the other end, which a child process opens only after 100 ms of
// signals every half millisecond. Both directions.
TEST(Interrupted, OpenOfAPipeWhoseOtherEndComesLate) {
    ScratchFile pipe_file("pipe-late");
    ASSERT_EQ(mkfifo(pipe_file.path().c_str(), 0600), 0);
    // The child's own open does not block, so that it ends even when the
    // library's open gave up: a writer's fails until a reader is there, for
    // 3 s at most; a reader's succeeds at once, and its read then sees the
    // end of the file until a writer has come, for 3 s at most.
    const auto late_other_end = [&](int mode) {
        const pid_t pid = fork();
        if (pid == 0) {
            usleep(100000);
            int fd = -1;
            for (int i = 0; i < 3000 && fd < 0; ++i) {
                fd = open(pipe_file.path().c_str(), mode | O_NONBLOCK);
                if (fd < 0) usleep(1000);
            }
            if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0) _exit(1);
            char bytes[8];
            // A reader may come while the writer's open is between an
            // interruption and its next try, with no writer there: its read
            // then sees the end of the file, so it reads again until the
            // writer is back.
            ssize_t got = 0;
            if (mode == O_RDONLY) {
                for (int i = 0; i < 3000 && (got = ::read(fd, bytes, 8)) == 0; ++i) usleep(1000);
            }
            const bool ok = mode == O_WRONLY ? ::write(fd, "a,b\n", 4) == 4
                                             : got == 4 && std::memcmp(bytes, "a,b\n", 4) == 0;
            _exit(ok ? 0 : 2);
        }
        return pid;
    };
    const auto status_of = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    };

    Table table;
    g_alarms = 0;
    pid_t pid = late_other_end(O_WRONLY);
    bool ok;
    {
        Interrupter interrupter;
        CaptureCerr cerr;
        ok = Rowvane::parseFromFile(pipe_file.path(), table, ',');
    }
    EXPECT_EQ(status_of(pid), 0) << "1: the reader never came";
    EXPECT_TRUE(ok) << "reading";
    EXPECT_EQ(table, (Table{{"a", "b"}}));
    EXPECT_GT(static_cast<int>(g_alarms), 50);

    g_alarms = 0;
    pid = late_other_end(O_RDONLY);
    {
        Interrupter interrupter;
        CaptureCerr cerr;
        ok = Rowvane::write(pipe_file.path(), table, ",");
    }
    EXPECT_EQ(status_of(pid), 0) << "2: the reader got other bytes";
    EXPECT_TRUE(ok) << "writing";
    EXPECT_GT(static_cast<int>(g_alarms), 50);
}

// Every call closes its file, whether it succeeds or fails after the open:
// after reads and writes, the lowest free descriptor is where it was.
TEST(Descriptors, EveryCallClosesItsFile) {
    const auto lowest_free = [] {
        const int fd = open("/dev/null", O_RDONLY);
        close(fd);
        return fd;
    };
    ScratchFile file("descriptors");
    file.put("a,b\n");
    ScratchFile folder("descriptors-folder");
    ASSERT_EQ(mkdir(folder.path().c_str(), 0700), 0);
    const int before = lowest_free();
    CaptureCerr cerr;
    for (int i = 0; i < 5; ++i) {
        Table table;
        EXPECT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
        EXPECT_FALSE(Rowvane::parseFromFile(folder.path(), table, ','));
        EXPECT_TRUE(Rowvane::write(file.path(), table, ","));
        Numbers numbers = {{1}};
        EXPECT_TRUE(Rowvane::write(file.path(), numbers, ","));
#if defined(__linux__)
        EXPECT_FALSE(Rowvane::write("/dev/full", table, ","));
#endif
    }
    rmdir(folder.path().c_str());
    EXPECT_EQ(lowest_free(), before);
}

// A named pipe fed, or drained, slowly by a child process while signals
// keep interrupting the library's open, read and write calls: the rows come
// through whole.
TEST(Interrupted, ReadsAndWritesOnASlowPipe) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "r" + std::to_string(i) + ",\"x\ny\"\"\"," + std::string(i % 40, 'z') + "\n";
    const Table expected = Rowvane::parse(text, ',');
    ScratchFile pipe_file("pipe");
    ASSERT_EQ(mkfifo(pipe_file.path().c_str(), 0600), 0);

    // Reading: the child writes the text in small pieces with pauses.
    g_alarms = 0;
    Table table;
    bool read_ok;
    std::string read_line;
    int writer;
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(pipe_file.path().c_str(), O_WRONLY);
            if (fd < 0) _exit(1);
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t put = ::write(fd, text.data() + at, std::min<std::size_t>(3000, text.size() - at));
                if (put < 0) _exit(2);
                at += static_cast<std::size_t>(put);
                if (at % 7 == 0) usleep(200);
            }
            close(fd);
            _exit(0);
        }
        {
            Interrupter interrupter;
            CaptureCerr cerr;
            read_ok = Rowvane::parseFromFile(pipe_file.path(), table, ',');
            read_line = cerr.text();
        }
        int status = 0;
        waitpid(pid, &status, 0);
        writer = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(read_line, "");
    EXPECT_EQ(writer, 0);
    EXPECT_TRUE(table == expected) << "rows read: " << table.size() << " of " << expected.size();
    EXPECT_GT(static_cast<int>(g_alarms), 0);

    // Writing: the child reads slowly, so the pipe fills and writes block.
    ScratchFile written("pipe-expected");
    ASSERT_TRUE(Rowvane::write(written.path(), table, ";"));
    const std::string bytes = written.bytes();
    g_alarms = 0;
    bool write_ok;
    int reader;
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(pipe_file.path().c_str(), O_RDONLY);
            if (fd < 0) _exit(1);
            std::string got;
            char buf[1500];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                if (got.size() % 5 == 0) usleep(100);
            }
            _exit(n == 0 && got == bytes ? 0 : 2);
        }
        {
            Interrupter interrupter;
            write_ok = Rowvane::write(pipe_file.path(), table, ";");
        }
        int status = 0;
        waitpid(pid, &status, 0);
        reader = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    EXPECT_TRUE(write_ok);
    EXPECT_EQ(reader, 0) << "2: the bytes through the pipe differ from the file's";
    EXPECT_GT(static_cast<int>(g_alarms), 0);
}

#endif

// A host may trap floating-point exceptions, inexact results included:
// reading raises none, the row estimate for a large text or file included.
TEST(FloatingPoint, ReadingRaisesNoException) {
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) text += "row " + std::to_string(i) + ",b,\"c,d\"\n";
    ScratchFile file("floating-point");
    file.put(text);
    const Table expected = reference::parse(text, ',');
    const auto read = [&](bool from_file) {
        if (!from_file) return Rowvane::parse(text, ',');
        Table table;
        EXPECT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
        return table;
    };
    for (const bool from_file : {false, true}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const Table table = read(from_file);
        const int raised = std::fetestexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(raised, 0) << (from_file ? "parseFromFile()" : "parse()");
        EXPECT_TRUE(table == expected);
    }
#if defined(__GLIBC__)
    // With every exception trapped, one ends the process with SIGFPE.
    for (const bool from_file : {false, true}) {
        const int code = in_child([&] {
            feclearexcept(FE_ALL_EXCEPT);
            if (feenableexcept(FE_ALL_EXCEPT) < 0) return 90;
            return read(from_file) == expected ? 0 : 2;
        });
        if (code == 90) GTEST_SKIP() << "feenableexcept() refused: this processor does not trap floating-point exceptions (an option on arm64, which qemu-user lacks)";
        EXPECT_EQ(code, 0) << (from_file ? "parseFromFile()" : "parse()") << ": 2: another table, 100 + "
                           << SIGFPE << ": ended by SIGFPE";
    }
#endif
}

}  // namespace
