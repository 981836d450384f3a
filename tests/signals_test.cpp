// Writes that fail where the system would raise SIGPIPE or SIGXFSZ (a file
// past the file-size limit, a pipe whose reader goes away), the failure
// lines, also when stderr itself fails, and the host's signals, mask and
// pending ones, as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "rowvane.h"
#include "support.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signals.h"
#endif

namespace {

using Numbers = std::vector<std::vector<double>>;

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

// The lowest descriptor that is free: a descriptor left open moves it.
int lowest_free_descriptor() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

// A write past a file-size limit from a thread other than the main one
// fails as from the main one: the SIGXFSZ that the system sends to that
// thread is found among its own pending signals and taken back, not left to
// end the process once the mask is restored. Every descriptor the calls
// open, their file and what they read of the thread's signals, is closed.
TEST(FailedWrites, PastAFileSizeLimitFromAnotherThread) {
    ScratchFile cut("fsize-thread");
    Table text(20, std::vector<std::string>{"0123456789"});
    Numbers numbers(20, std::vector<double>{1.5});
    const int code = in_child([&] {
        const struct rlimit rl = {10, 10};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 90;
        CaptureCerr cerr;
        const int before = lowest_free_descriptor();
        int result = 0;
        std::thread([&] {
            for (int i = 0; i < 3; ++i) {
                if (Rowvane::write(cut.path(), numbers, ",") || Rowvane::write(cut.path(), text, ",")) result = 2;
            }
        }).join();
        if (result != 0) return result;
        if (is_pending(SIGXFSZ)) return 3;
        return lowest_free_descriptor() == before ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "2: returned true, 3: SIGXFSZ left pending, 4: a descriptor left open, "
                          "100 + 25: ended by SIGXFSZ";
    EXPECT_EQ(cut.bytes(), "0123456789");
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
        {"SigPnd:\t0 1\n", true, 0},                                // the value ends at a blank
        {"SigPnd: \t 2\t3\n", true, 2},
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

#endif

}  // namespace
