// Faults beyond a path that does not open: memory running out while a file is
// read or numbers are formatted, a file that grows after it is opened, a
// file-size limit hit part way through a write, a pipe whose reader goes
// away, and signals interrupting reads and writes that block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "reference.h"
#include "rowvane.h"
#include "support.h"

#if !defined(_WIN32)
#include "signals.h"
#endif

#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The sanitizers reserve more address space than any small limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ROWVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ROWVANE_SANITIZED 1
#endif
#endif

namespace {

using Numbers = std::vector<std::vector<double>>;

#if !defined(_WIN32)

// Runs `body` in a child process and returns its exit code, or 100 + the
// signal that ended it. The child reports through its exit code alone.
template <class Body>
int in_child(Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code;
        try {
            code = body();
        } catch (...) {
            code = 91;
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

#endif

#if defined(__linux__) && !defined(ROWVANE_SANITIZED)

// valgrind manages the address space itself and stops the program when a
// limit takes it away.
bool under_valgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

std::size_t address_space_in_use() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The exit code of a child whose address-space limit is taken but not
// enforced, as under qemu-user, which keeps such limits off its own memory.
constexpr int kLimitIgnored = 92;

// Runs `body` as in_child() does, in a process whose address space may grow
// by `headroom` bytes only.
template <class Body>
int in_small_address_space(std::size_t headroom, Body body) {
    return in_child([&] {
        const rlim_t limit = address_space_in_use() + headroom;
        const struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) return 90;
        void* const beyond = mmap(nullptr, 2 * headroom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (beyond != MAP_FAILED) {
            munmap(beyond, 2 * headroom);
            return kLimitIgnored;
        }
        return body();
    });
}

#define SKIP_IF_LIMIT_IGNORED(code) \
    if ((code) == kLimitIgnored) GTEST_SKIP() << "this system does not enforce address-space limits"

// Exit codes of the children below.
enum : int { kThrew = 0, kNoThrow = 1, kTableChanged = 2, kFileChanged = 3, kControlFailed = 4 };

TEST(OutOfMemory, WhileReadingAFile) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    // 16 MiB of short fields make a table many times that size.
    ScratchFile big("oom-big");
    std::string text;
    for (int i = 0; i < (1 << 22); ++i) text += "a,b\n";
    big.put(text);
    text = std::string();
    ScratchFile small("oom-small");
    small.put("x,y\n");

    const int code = in_small_address_space(64u << 20, [&] {
        Table table = {{"kept", "rows"}, {"x"}};
        const Table before = table;
        // A small file still reads: the limit only bites on the large one.
        Table control;
        if (!Rowvane::parseFromFile(small.path(), control, ',') || control != Table{{"x", "y"}}) {
            return static_cast<int>(kControlFailed);
        }
        try {
            Rowvane::parseFromFile(big.path(), table, ',');
        } catch (const std::bad_alloc&) {
            return static_cast<int>(table == before ? kThrew : kTableChanged);
        }
        return static_cast<int>(kNoThrow);
    });
    SKIP_IF_LIMIT_IGNORED(code);
    EXPECT_EQ(code, kThrew) << "1: no std::bad_alloc, 2: the table changed, 4: a small file failed, "
                               "91: another exception, 100+: a signal";
}

TEST(OutOfMemory, WhileFormattingNumbersTheFileIsNotTouched) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    ScratchFile existing("oom-numbers");
    existing.put("keep me\n");
    // Formatted, these make far more text than the limit leaves room for.
    Numbers numbers(1u << 21, std::vector<double>{-1234567.25, 0.5, 1e15});
    const int code = in_small_address_space(16u << 20, [&] {
        try {
            Rowvane::write(existing.path(), numbers, ",");
        } catch (const std::bad_alloc&) {
            if (numbers.size() != (1u << 21) || numbers[0] != std::vector<double>{-1234567.25, 0.5, 1e15}) {
                return static_cast<int>(kTableChanged);
            }
            return static_cast<int>(existing.bytes() == "keep me\n" ? kThrew : kFileChanged);
        }
        return static_cast<int>(kNoThrow);
    });
    SKIP_IF_LIMIT_IGNORED(code);
    EXPECT_EQ(code, kThrew) << "1: no std::bad_alloc, 2: the table changed, 3: the file changed, "
                               "91: another exception, 100+: a signal";
}

// Writing a row needs a buffer of bounded size, whatever the row's: a row
// of a 64 MiB field is written with 16 MiB of address space to spare. Its
// three kinds: unchanged, quoted, with double quotes replaced.
TEST(OutOfMemory, WritingALongRowNeedsLittleMore) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    struct Kind {
        const char* name;
        const char* bytes;  // put in the field
    };
    for (const Kind& kind : {Kind{"plain", ""}, Kind{"quoted", ",\""}, Kind{"quotes", "\""}}) {
        ScratchFile file(std::string("oom-long-row-") + kind.name);
        Table table = {{"a", std::string(64u << 20, 'x'), "b"}};
        table[0][1].replace(7, std::strlen(kind.bytes), kind.bytes);
        const int code = in_small_address_space(16u << 20, [&] {
            try {
                return Rowvane::write(file.path(), table, ",") ? 0 : 2;
            } catch (const std::bad_alloc&) {
                return 1;
            }
        });
        SKIP_IF_LIMIT_IGNORED(code);
        EXPECT_EQ(code, 0) << kind.name << ": 1: std::bad_alloc, 2: the write failed, 100+: a signal";
        EXPECT_GT(file.bytes().size(), 64u << 20) << kind.name;
    }
}

// The number writer's text takes room for what it holds, whatever the
// numbers' lengths along the table and the separator's length: long
// numbers first and short ones after, which foretell a far longer text than
// the table makes; a long separator that no row writes, having one number.
// Each writes about 10 MB with 64 MiB of address space to spare.
TEST(OutOfMemory, NumberTextTakesTheRoomItNeeds) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    Numbers long_first(1000, std::vector<double>(1000, 0.0));
    for (std::size_t i = 0; i < 4096; ++i) long_first[i / 1000][i % 1000] = 1e300;
    const std::string no_separator;
    const std::string long_separator(100000, ';');
    struct {
        const char* name;
        Numbers table;
        const std::string& separator;
    } cases[] = {
        {"long numbers first", long_first, no_separator},
        {"a separator no row writes", Numbers(10000, std::vector<double>{0.5}), long_separator},
    };
    for (auto& c : cases) {
        ScratchFile file("oom-number-room");
        const int code = in_small_address_space(64u << 20, [&] {
            try {
                return Rowvane::write(file.path(), c.table, c.separator) ? 0 : 2;
            } catch (const std::bad_alloc&) {
                return 1;
            }
        });
        SKIP_IF_LIMIT_IGNORED(code);
        EXPECT_EQ(code, 0) << c.name << ": 1: std::bad_alloc, 2: the write failed, 100+: a signal";
        EXPECT_TRUE(file.bytes() == reference::written(c.table, c.separator)) << c.name;
    }
}

// Number text that outgrows the memory left throws std::bad_alloc, the file
// untouched, whether it runs out as the text grows (200,000 rows of the
// longest numbers) or at the room first taken for it (one row of 3,000,000
// numbers, whose shortest text is over 16 MiB).
TEST(OutOfMemory, NumberTextThatDoesNotFitThrows) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    struct {
        const char* name;
        Numbers table;
    } cases[] = {
        {"growing", Numbers(200000, std::vector<double>{1e300})},
        {"at the start", Numbers{std::vector<double>(3000000, 0.5)}},
    };
    for (auto& c : cases) {
        ScratchFile existing("oom-number-text");
        existing.put("keep me\n");
        const int code = in_small_address_space(16u << 20, [&] {
            try {
                Rowvane::write(existing.path(), c.table, ",");
            } catch (const std::bad_alloc&) {
                return static_cast<int>(existing.bytes() == "keep me\n" ? kThrew : kFileChanged);
            }
            return static_cast<int>(kNoThrow);
        });
        SKIP_IF_LIMIT_IGNORED(code);
        EXPECT_EQ(code, kThrew) << c.name << ": 1: no std::bad_alloc, 3: the file changed, 91: another exception, "
                                   "100+: a signal";
    }
}

// Page faults of this process so far: pages it touched for the first time.
long page_faults() {
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : 0;
}

// A row that outgrows its room grows by doubling: reading a row of 2^22
// empty fields touches about twice the memory the row ends with, not many
// times that. Its room, past the size that the allocator takes from the
// heap, comes from the system fresh each time it grows.
TEST(WideRows, TouchAboutTwiceTheirSize) {
    if (under_valgrind()) SKIP_UNLESS_REQUIRED("valgrind owns the address space");
    const std::size_t fields = 1u << 22;
    const std::string text = std::string(fields - 1, ',') + "\n";
    const long pages = static_cast<long>(fields * sizeof(std::string)) / sysconf(_SC_PAGESIZE);
    const long before = page_faults();
    const Table table = Rowvane::parse(text, ',');
    const long touched = page_faults() - before;
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].size(), fields);
    EXPECT_LE(touched, 3 * pages) << "page faults for a row of " << pages << " pages";
}

#else

TEST(OutOfMemory, NeedsLinuxWithoutSanitizers) {
    GTEST_SKIP() << "needs fork and RLIMIT_AS on Linux, without a sanitizer's address space";
}

#endif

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

// Bytes allocated through operator new while g_counting is set.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocated{0};

}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocated.fetch_add(n, std::memory_order_relaxed);
    if (void* const p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// GCC takes the free() of what this operator new returned for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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

// The bytes allocated while reading a text stay near what its table needs,
// whatever its shape: one wide row does not make every row after it take
// room for as many fields, nor short rows at the start of a text room for
// more rows than a row every 32 bytes of it. Counted, as no table built at
// the end shows what was allocated and given back on the way.
TEST(Allocations, ReadingStaysNearTheTablesSize) {
    std::string wide = std::string(300000, ',') + "\n";
    for (int i = 0; i < 2000; ++i) wide += "a,b\n";
    std::string short_first;
    while (short_first.size() < (64u << 10)) short_first += "a\n";
    short_first.resize(1u << 20, 'b');
    const struct {
        const char* name;
        const std::string& text;
        std::size_t most;  // bytes: about what is allocated (207 MB, 6 MB), with room for other growth rates
    } cases[] = {
        {"a row of 300,001 fields, then 2,000 of two", wide, 400u << 20},
        {"1 MiB, its first 64 KiB rows of two bytes", short_first, 10u << 20},
    };
    for (const auto& c : cases) {
        g_allocated = 0;
        g_counting = true;
        const Table table = Rowvane::parse(c.text, ',');
        g_counting = false;
        EXPECT_LE(g_allocated.load(), c.most) << c.name << ": " << table.size() << " rows";
    }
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

// Whether `signal` is pending for the calling thread or the process.
bool is_pending(int signal) {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

// Past a file-size limit the write fails, where the system would otherwise
// end the process with SIGXFSZ: the bytes before the limit stay, the line on
// std::cerr names the file, the table is untouched, and the signal is
// neither pending nor blocked afterwards. Both tables; each child sets the
// limit for itself alone and leaves SIGXFSZ at its default action.
TEST(FailedWrites, RowsBeforeAFileSizeLimitStay) {
    Table text;
    Numbers numbers;
    for (int r = 0; r < 2000; ++r) {
        text.push_back({"row " + std::to_string(r), "a,\"b\"", "say \"hi\""});
        numbers.push_back({r + 0.25, -r * 1e-3});
    }
    ScratchFile full_text("fsize-text-full");
    ScratchFile full_numbers("fsize-numbers-full");
    ASSERT_TRUE(Rowvane::write(full_text.path(), text, ","));
    ASSERT_TRUE(Rowvane::write(full_numbers.path(), numbers, ";"));

    // Not on a row boundary: the row that crosses the limit is cut there.
    const rlim_t limit = 10007;
    ScratchFile cut_text("fsize-text");
    ScratchFile cut_numbers("fsize-numbers");
    enum : int { kFine = 0, kNoLimit = 1, kTrue = 2, kLine = 3, kTableChanged = 4, kLeftPending = 5, kMask = 6 };
    auto limited = [&](auto& table, const ScratchFile& file, const char* separator) {
        return in_child([&] {
            const struct rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return static_cast<int>(kNoLimit);
            sigset_t before;
            pthread_sigmask(SIG_SETMASK, nullptr, &before);
            const auto copy = table;
            CaptureCerr cerr;
            if (Rowvane::write(file.path(), table, separator)) return static_cast<int>(kTrue);
            if (cerr.text() != "Unable to write file: " + file.path() + ".\n") return static_cast<int>(kLine);
            if (table != copy) return static_cast<int>(kTableChanged);
            if (is_pending(SIGXFSZ)) return static_cast<int>(kLeftPending);
            sigset_t mask;
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            return static_cast<int>(sigismember(&mask, SIGXFSZ) == sigismember(&before, SIGXFSZ) ? kFine : kMask);
        });
    };
    const int text_code = limited(text, cut_text, ",");
    const int numbers_code = limited(numbers, cut_numbers, ";");
    const char* codes = "2: returned true, 3: another line, 4: the table changed, 5: SIGXFSZ left pending, "
                        "6: the mask changed, 100 + 25: ended by SIGXFSZ";
    EXPECT_EQ(text_code, kFine) << codes;
    EXPECT_EQ(numbers_code, kFine) << codes;
    EXPECT_EQ(cut_text.bytes(), full_text.bytes().substr(0, limit));
    EXPECT_EQ(cut_numbers.bytes(), full_numbers.bytes().substr(0, limit));
}

// The calling thread's signal mask is its own again after a write, whatever
// the thread did before: in a fresh thread with SIGPIPE and SIGXFSZ
// unblocked, a write of each table leaves them unblocked.
TEST(FailedWrites, TheMaskIsRestoredAfterAWrite) {
    ScratchFile file("mask");
    int blocked_after = -1;
    std::thread([&] {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGPIPE);
        sigaddset(&both, SIGXFSZ);
        pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
        Table text = {{"a"}};
        Numbers numbers = {{1.5}};
        blocked_after = 0;
        for (int i = 0; i < 2; ++i) {
            if (!(i == 0 ? Rowvane::write(file.path(), text, ",") : Rowvane::write(file.path(), numbers, ","))) {
                blocked_after = 3;
            }
            sigset_t mask;
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            if (sigismember(&mask, SIGPIPE) == 1) blocked_after |= 1;
            if (sigismember(&mask, SIGXFSZ) == 1) blocked_after |= 2;
        }
    }).join();
    EXPECT_EQ(blocked_after, 0) << "1: SIGPIPE left blocked, 2: SIGXFSZ, 3: a write failed";
}

// An instance of SIGXFSZ that was pending before the call, and another
// signal pending meanwhile, are still pending after it: the library takes
// back only what its own write raised.
TEST(FailedWrites, SignalsPendingBeforeStayPending) {
    ScratchFile cut("fsize-pending");
    Table table(1000, std::vector<std::string>{"0123456789", "abcdefghij"});
    const int code = in_child([&] {
        const struct rlimit rl = {100, 100};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGXFSZ);
        sigaddset(&held, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &held, nullptr);
        raise(SIGXFSZ);
        CaptureCerr cerr;
        if (Rowvane::write(cut.path(), table, ",")) return 2;
        raise(SIGUSR1);
        if (Rowvane::write(cut.path(), table, ",")) return 2;
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        if (sigismember(&mask, SIGXFSZ) != 1 || sigismember(&mask, SIGUSR1) != 1) return 3;
        return is_pending(SIGXFSZ) && is_pending(SIGUSR1) ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "2: returned true, 3: the mask changed, 4: a pending signal was taken";
}

// Writes `table` to the named pipe `fifo`, which a child process opens,
// reads one byte of and closes; the result of write().
template <class TableType>
bool write_to_a_reader_that_goes(const ScratchFile& fifo, TableType& table) {
    const pid_t reader = fork();
    if (reader == 0) {
        const int fd = open(fifo.path().c_str(), O_RDONLY);
        char byte;
        _exit(fd >= 0 && ::read(fd, &byte, 1) == 1 ? 0 : 1);
    }
    const bool ok = Rowvane::write(fifo.path(), table, ",");
    waitpid(reader, nullptr, 0);
    return ok;
}

// A named pipe whose reader goes away after a byte: the write fails with
// its line, where the system would otherwise end the process with SIGPIPE.
// Both tables, each larger than a pipe holds.
TEST(FailedWrites, PipeWhoseReaderGoesAway) {
    ScratchFile pipe_file("pipe-closed");
    ASSERT_EQ(mkfifo(pipe_file.path().c_str(), 0600), 0);
    Table text(20000, std::vector<std::string>{"some text", "more, quoted", std::string(60, 'x')});
    Numbers numbers(20000, std::vector<double>{1.5, -2.25, 1e6});
    auto to_pipe = [&](auto& table) {
        return in_child([&] {
            CaptureCerr cerr;
            if (write_to_a_reader_that_goes(pipe_file, table)) return 2;
            if (cerr.text() != "Unable to write file: " + pipe_file.path() + ".\n") return 3;
            return is_pending(SIGPIPE) ? 4 : 0;
        });
    };
    const char* codes = "2: returned true, 3: another line, 4: SIGPIPE left pending, 100 + 13: ended by SIGPIPE";
    EXPECT_EQ(to_pipe(text), 0) << codes;
    EXPECT_EQ(to_pipe(numbers), 0) << codes;
}

// The failure line's own write fails too, with stderr a pipe without a
// reader or a file past the file-size limit: the host gets false, not
// SIGPIPE or SIGXFSZ, and neither is left pending or blocked. A write that
// fails (a full device), and files that do not open, for reading and for
// writing.
TEST(FailedWrites, FailureLineOnABrokenStderr) {
    ScratchFile log("stderr-limited");
    const std::string missing = ScratchFile::folder() + "rowvane-no-such-folder/x.csv";
    enum Stderr { kPipe, kLimited };
    enum Call { kFull, kOpenWrite, kOpenRead };
    const struct {
        Stderr to;
        Call call;
    } cases[] = {{kPipe, kFull}, {kPipe, kOpenWrite}, {kPipe, kOpenRead},
                 {kLimited, kFull}, {kLimited, kOpenWrite}, {kLimited, kOpenRead}};
    for (const auto& c : cases) {
        const int code = in_child([&] {
            if (c.to == kPipe) {
                int ends[2];
                if (pipe(ends) != 0 || dup2(ends[1], 2) < 0) return 90;
                close(ends[0]);
            } else {
                const int fd = open(log.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const struct rlimit rl = {0, 0};
                if (fd < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0) return 90;
            }
            sigset_t before;
            pthread_sigmask(SIG_SETMASK, nullptr, &before);
            Table table = {{"a", "b"}};
            Table read;
            const bool ok = c.call == kFull        ? Rowvane::write("/dev/full", table, ",")
                            : c.call == kOpenWrite ? Rowvane::write(missing, table, ",")
                                                   : Rowvane::parseFromFile(missing, read, ',');
            if (ok) return 2;
            if (is_pending(SIGPIPE) || is_pending(SIGXFSZ)) return 3;
            sigset_t mask;
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            return sigismember(&mask, SIGPIPE) == sigismember(&before, SIGPIPE) &&
                           sigismember(&mask, SIGXFSZ) == sigismember(&before, SIGXFSZ)
                       ? 0
                       : 4;
        });
        EXPECT_EQ(code, 0) << "stderr " << (c.to == kPipe ? "a pipe" : "past the limit") << ", call " << c.call
                           << ": 2: returned true, 3: a signal left pending, 4: the mask changed, "
                              "100 + 13: ended by SIGPIPE, 100 + 25: by SIGXFSZ";
    }
}

// A failure line that could not be written leaves nothing behind: once
// stderr works again, the next failure's line comes out, and std::cerr's
// state, and stderr's error flag, are the host's own. Stderr closed, a pipe
// without a reader, a file past the file-size limit; then, with stderr a
// file, a failure while the host's std::cerr is already bad still prints its
// line and leaves the stream bad.
TEST(FailureLines, EachIsTriedOnItsOwn) {
    ScratchFile log("stderr-again");
    const std::string first = ScratchFile::folder() + "rowvane-no-such-folder/first.csv";
    const std::string second = ScratchFile::folder() + "rowvane-no-such-folder/second.csv";
    const std::string third = ScratchFile::folder() + "rowvane-no-such-folder/third.csv";
    enum Broken { kClosed, kPipe, kLimited };
    for (const Broken broken : {kClosed, kPipe, kLimited}) {
        const int code = in_child([&] {
            struct rlimit before;
            if (getrlimit(RLIMIT_FSIZE, &before) != 0) return 90;
            if (broken == kClosed) {
                close(2);
            } else if (broken == kPipe) {
                int ends[2];
                if (pipe(ends) != 0 || dup2(ends[1], 2) < 0) return 90;
                close(ends[0]);
                close(ends[1]);
            } else {
                const int fd = open(log.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const struct rlimit none = {0, before.rlim_max};
                if (fd < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) return 90;
                close(fd);
            }
            Table table;
            if (Rowvane::parseFromFile(first, table, ',')) return 2;
            if (std::cerr.rdstate() != std::ios::goodbit) return 3;
            if (std::ferror(stderr) != 0) return 4;
            if (setrlimit(RLIMIT_FSIZE, &before) != 0) return 90;
            // With stderr closed, the log may open as descriptor 2 itself.
            const int fd = open(log.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) return 90;
            if (fd != 2) close(fd);
            if (Rowvane::parseFromFile(second, table, ',')) return 2;
            std::cerr.setstate(std::ios::badbit);
            if (Rowvane::parseFromFile(third, table, ',')) return 2;
            if (std::cerr.rdstate() != std::ios::badbit) return 5;
            return 0;
        });
        EXPECT_EQ(code, 0) << "stderr " << (broken == kClosed ? "closed" : broken == kPipe ? "a pipe" : "limited")
                           << ": 2: returned true, 3: std::cerr left failed, 4: stderr's error flag left set, "
                              "5: the host's bad state not kept";
        EXPECT_EQ(log.bytes(), "Unable to open file: " + second + " for reading.\n" +
                                   "Unable to open file: " + third + " for reading.\n");
    }
}

volatile std::sig_atomic_t g_handled = 0;
void count_handled(int) { g_handled = g_handled + 1; }

// A host that blocks SIGPIPE or SIGXFSZ, with a handler and one instance
// pending for the whole process, has its handler run once when it unblocks
// the signal after a write that raised it: the write's own instance is
// taken back. Where the system cannot show a thread's pending signals apart
// from the process's, the write's is left, and the handler runs twice. Also
// in a process of 1,100 supplementary groups, whose status text in /proc is
// over 8 KB before the line of the thread's pending signals.
TEST(FailedWrites, SignalsPendingForTheProcessAreNotDoubled) {
    ScratchFile pipe_file("pipe-pending");
    ASSERT_EQ(mkfifo(pipe_file.path().c_str(), 0600), 0);
    ScratchFile limited("fsize-process-pending");
    Table table(20000, std::vector<std::string>{"some text", std::string(60, 'x')});
    constexpr int kNoGroups = 89;
    for (const std::size_t groups : {0, 1100}) {
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            const int code = in_child([&] {
                if (groups > 0) {
                    std::vector<gid_t> ids(groups);
                    for (std::size_t i = 0; i < groups; ++i) ids[i] = static_cast<gid_t>(100000 + i);
                    if (setgroups(ids.size(), ids.data()) != 0) return kNoGroups;
                }
                struct sigaction sa;
                std::memset(&sa, 0, sizeof sa);
                sa.sa_handler = count_handled;
                sigemptyset(&sa.sa_mask);
                sigaction(signal, &sa, nullptr);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, signal);
                pthread_sigmask(SIG_BLOCK, &one, nullptr);
                kill(getpid(), signal);
                const struct rlimit rl = {1000, 1000};
                if (signal == SIGXFSZ && setrlimit(RLIMIT_FSIZE, &rl) != 0) return 90;
                CaptureCerr cerr;
                if (signal == SIGPIPE ? write_to_a_reader_that_goes(pipe_file, table)
                                      : Rowvane::write(limited.path(), table, ",")) {
                    return 2;
                }
                if (!is_pending(signal)) return 3;
                pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                return g_handled == 1 ? 0 : 10 + static_cast<int>(g_handled);
            });
            if (code == kNoGroups) {
                std::cout << "skipped: 1,100 groups, which this process may not set\n";
                continue;
            }
            EXPECT_EQ(code, 0) << "signal " << signal << ", " << groups << " groups: 2: returned true, "
                               << "3: the host's instance was taken, 10 + n: the handler ran n times";
        }
    }
}

// The thread's own pending signals are found in a status text of any size,
// read in pieces of any size: the value of the line that starts with
// "SigPnd:", whatever comes before it.
TEST(ProcStatus, FindsTheThreadsOwnPendingSignals) {
    std::string groups = "Groups:";
    for (int i = 0; i < 1100; ++i) groups += "\t" + std::to_string(100000 + i);
    const std::string before = "Name:\ttest\nUmask:\t0022\nState:\tR (running)\n" + groups + "\nSigQ:\t1/63\n";
    const std::string after = "\nShdPnd:\t0000000000001000\nSigBlk:\t0000000000001000\n";
    const struct {
        std::string text;
        bool found;
        unsigned long long bits;
    } cases[] = {
        {before + "SigPnd:\t0000000001001000" + after, true, 0x1001000},
        {"SigPnd:\t0000000000000000\n", true, 0},
        {"SigPnd: 4000", true, 0x4000},                            // at the end of the text
        {"SigPnd:\t1" + std::string(20, '0') + "ff\n", true, 0xff},  // longer than 64 bits: the low ones
        {before + "ShdPnd:\t0000000000001000\nXSigPnd:\t1\nSigQ: SigPnd:\t1\n", false, 0},
        {before + "SigPnd:\t\n" + after, false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            std::size_t at = 0;
            const auto read = [&](char* buf, std::size_t n) {
                const std::size_t count = std::min({n, piece, c.text.size() - at});
                std::memcpy(buf, c.text.data() + at, count);
                at += count;
                return static_cast<long long>(count);
            };
            unsigned long long bits = 0;
            const bool found = rowvane::own_pending_signals(read, bits);
            EXPECT_EQ(found, c.found) << c.text.substr(0, 60) << ", pieces of " << piece;
            if (c.found) {
                EXPECT_EQ(bits, c.bits) << c.text.substr(0, 60) << ", pieces of " << piece;
            }
        }
    }
}

// A text table that fails to open its file leaves what is at the path it
// could not reach, and the file it would have gone under, as they were.
TEST(FailedWrites, FailedOpenTouchesNoFile) {
    ScratchFile existing("open-fails");
    existing.put("keep me\n");
    Table table = {{"a"}};
    CaptureCerr cerr;
    EXPECT_FALSE(Rowvane::write(existing.path() + "/x.csv", table, ","));
    EXPECT_EQ(cerr.text(), "Unable to open file: " + existing.path() + "/x.csv for writing.\n");
    EXPECT_EQ(existing.bytes(), "keep me\n");
}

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
    // end of the file unless a writer has come.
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
            const bool ok = mode == O_WRONLY ? ::write(fd, "a,b\n", 4) == 4
                                             : ::read(fd, bytes, 8) == 4 && std::memcmp(bytes, "a,b\n", 4) == 0;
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
        if (code == 90) GTEST_SKIP() << "this processor does not trap floating-point exceptions";
        EXPECT_EQ(code, 0) << (from_file ? "parseFromFile()" : "parse()") << ": 2: another table, 100 + "
                           << SIGFPE << ": ended by SIGFPE";
    }
#endif
}

}  // namespace
