// Failures that a real file seldom gives, injected, and the writes the
// library makes, recorded: this program defines the C library's write() and
// close() itself, so that the library's calls reach these, which fail where
// a test arms them and otherwise make the system call. Linux only; a program of its own, so that no other test runs with
// them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "rowvane.h"
#include "support.h"

namespace {

// Armed: the g_fail_write-th write() from now to a descriptor above 2 (not
// stdin, stdout or stderr) fails with EIO, or, with g_zero_write, returns 0
// without writing, as a write() may that makes no progress; the next
// close() of the file g_close_of names fails with EIO once it has closed
// the descriptor, as Linux leaves it.
int g_fail_write = 0;
bool g_zero_write = false;
bool g_fail_close = false;
struct stat g_close_of;
// Where set, every write() to a descriptor above 2 is kept here too.
std::vector<std::string>* g_writes = nullptr;

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (g_fail_write > 0 && fd > 2 && --g_fail_write == 0) {
        if (g_zero_write) return 0;
        errno = EIO;
        return -1;
    }
    if (g_writes != nullptr && fd > 2) g_writes->emplace_back(static_cast<const char*>(buf), n);
    return syscall(SYS_write, fd, buf, n);
}

extern "C" int close(int fd) {
    struct stat st;
    const bool watched = g_fail_close && fstat(fd, &st) == 0 && st.st_dev == g_close_of.st_dev &&
                         st.st_ino == g_close_of.st_ino;
    const int result = static_cast<int>(syscall(SYS_close, fd));
    if (watched && result == 0) {
        g_fail_close = false;
        errno = EIO;
        return -1;
    }
    return result;
}

namespace {

// Each row reaches the system in a write() of its own, a row with no
// fields too; the number table's rows, though all formatted before the file
// is opened, as well.
TEST(RecordedWrites, EachRowIsAWriteOfItsOwn) {
    ScratchFile file("row-writes");
    Table text = {{"a", "b"}, {}, {"c"}};
    std::vector<std::vector<double>> numbers = {{1.5, 2}, {}, {-1}};
    const std::vector<std::string> text_rows = {"a,b\n", "\n", "c\n"};
    const std::vector<std::string> number_rows = {"1.500000,2.000000\n", "\n", "-1.000000\n"};
    for (int table = 0; table < 2; ++table) {
        std::vector<std::string> writes;
        g_writes = &writes;
        const bool ok = table == 0 ? Rowvane::write(file.path(), text, ",") : Rowvane::write(file.path(), numbers, ",");
        g_writes = nullptr;
        EXPECT_TRUE(ok);
        EXPECT_EQ(writes, table == 0 ? text_rows : number_rows) << (table == 0 ? "text" : "numbers");
    }
}

// A close that reports an error (as NFS may for data it could not write)
// fails the write, with its line, though every row was handed over.
TEST(InjectedFailures, FailedClose) {
    ScratchFile file("close-fails");
    Table text = {{"a", "b"}};
    std::vector<std::vector<double>> numbers = {{1.5}};
    file.put("");
    ASSERT_EQ(stat(file.path().c_str(), &g_close_of), 0);
    for (int table = 0; table < 2; ++table) {
        CaptureCerr cerr;
        g_fail_close = true;
        const bool ok = table == 0 ? Rowvane::write(file.path(), text, ",") : Rowvane::write(file.path(), numbers, ",");
        EXPECT_FALSE(g_fail_close) << "the file was not closed";
        EXPECT_FALSE(ok) << (table == 0 ? "text" : "numbers");
        EXPECT_EQ(cerr.text(), "Unable to write file: " + file.path() + ".\n");
        EXPECT_EQ(file.bytes(), table == 0 ? "a,b\n" : "1.500000\n");
    }
}

// A row too long for the buffer is handed over in pieces: the failed write
// of one piece fails the call at once, though the writes after it would
// succeed. One field of 2,000,000 bytes with a comma, so written quoted, in
// slices, and one without, handed over straight from the table.
TEST(InjectedFailures, FailedWriteOfOnePieceOfALongRow) {
    ScratchFile file("piece-fails");
    for (const char* kind : {"quoted", "unchanged"}) {
        Table table = {{std::string(2000000, 'x')}};
        if (kind[0] == 'q') table[0][0][10] = ',';
        CaptureCerr cerr;
        g_fail_write = 1;
        EXPECT_FALSE(Rowvane::write(file.path(), table, ",")) << kind;
        EXPECT_EQ(g_fail_write, 0) << kind << ": no write was made";
        EXPECT_EQ(cerr.text(), "Unable to write file: " + file.path() + ".\n") << kind;
        EXPECT_EQ(file.bytes(), "") << kind << ": nothing follows the failed piece";
    }
}

// A long row's pieces reach the file through hand-overs at several places:
// before a separator that does not fit, before a field that does not, after
// each slice of a field too long for the buffer, a field or separator
// handed straight from the table, and the row's end. Whichever write fails,
// the call fails at once, with its line: the file holds the writes before
// it and nothing more. In the first table one of the rows flushes at a
// separator, whatever room the encoder keeps past the buffer's end (fields
// of a double quote, each three bytes replaced, and a separator of three,
// after a field whose length runs through six values from 349,516); the
// second flushes at a field; the third writes slices of a quoted field and
// an unchanged one and a separator longer than the buffer straight.
TEST(InjectedFailures, FailedWriteAtEachPieceOfALongRow) {
    ScratchFile file("each-piece-fails");
    Table at_separator;
    for (std::size_t lead = 349516; lead < 349516 + 6; ++lead) {
        at_separator.push_back({std::string(lead, 'x')});
        at_separator.back().resize(1 + 120000, "\"");
    }
    std::vector<std::string> at_field = {std::string(349516, 'x')};
    at_field.resize(1 + 130000, "a,b");
    const std::vector<std::string> straight = {"a", std::string(3000000, ','), std::string(2500000, 'y'), "b"};
    struct {
        const char* name;
        Table table;
        std::string separator;
    } cases[] = {
        {"a separator's flush", at_separator, ";;;"},
        {"a field's flush", {at_field}, ";"},
        {"slices and straight hand-overs", {straight, {"c"}}, std::string(1200000, ';')},
    };
    for (auto& c : cases) {
        std::vector<std::string> all;
        g_writes = &all;
        ASSERT_TRUE(Rowvane::write(file.path(), c.table, c.separator)) << c.name;
        g_writes = nullptr;
        ASSERT_GE(all.size(), 2u) << c.name << ": the row was written whole";
        for (std::size_t failing = 1; failing <= all.size(); ++failing) {
            std::vector<std::string> before;
            CaptureCerr cerr;
            g_writes = &before;
            g_fail_write = static_cast<int>(failing);
            const bool ok = Rowvane::write(file.path(), c.table, c.separator);
            g_writes = nullptr;
            EXPECT_FALSE(ok) << c.name << ", write " << failing << " of " << all.size();
            EXPECT_EQ(g_fail_write, 0) << c.name << ": fewer writes than " << failing;
            g_fail_write = 0;
            EXPECT_EQ(before.size(), failing - 1) << c.name << ", write " << failing << ": writes after it";
            std::string kept;
            for (const std::string& piece : before) kept += piece;
            EXPECT_TRUE(file.bytes() == kept) << c.name << ", write " << failing;
            EXPECT_EQ(cerr.text(), "Unable to write file: " + file.path() + ".\n") << c.name;
        }
    }
}

// A write() that returns 0, having written nothing, fails the call as an
// error does, rather than being taken as done: one of a short row and one
// of a long row's pieces, for both tables.
TEST(InjectedFailures, WriteThatWritesNothing) {
    ScratchFile file("zero-write");
    Table text = {{"a", "b"}, {"c"}};
    Table long_row = {{std::string(2000000, 'x'), "y"}};
    std::vector<std::vector<double>> numbers = {{1.5}, {2}};
    for (int table = 0; table < 3; ++table) {
        CaptureCerr cerr;
        g_zero_write = true;
        g_fail_write = 2;
        const bool ok = table == 0   ? Rowvane::write(file.path(), text, ",")
                        : table == 1 ? Rowvane::write(file.path(), long_row, ",")
                                     : Rowvane::write(file.path(), numbers, ",");
        g_zero_write = false;
        EXPECT_EQ(g_fail_write, 0) << table << ": fewer than two writes";
        g_fail_write = 0;
        EXPECT_FALSE(ok) << table;
        EXPECT_EQ(cerr.text(), "Unable to write file: " + file.path() + ".\n") << table;
    }
}

}  // namespace
