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

// Armed: the next write() to a descriptor above 2 (not stdin, stdout or
// stderr) fails with EIO, and the next close() of the file g_close_of
// names fails with EIO once it has closed the descriptor, as Linux leaves
// it.
bool g_fail_write = false;
bool g_fail_close = false;
struct stat g_close_of;
// Where set, every write() to a descriptor above 2 is kept here too.
std::vector<std::string>* g_writes = nullptr;

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (g_fail_write && fd > 2) {
        g_fail_write = false;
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
        g_fail_write = true;
        EXPECT_FALSE(Rowvane::write(file.path(), table, ",")) << kind;
        EXPECT_FALSE(g_fail_write) << kind << ": no write was made";
        EXPECT_EQ(cerr.text(), "Unable to write file: " + file.path() + ".\n") << kind;
        EXPECT_EQ(file.bytes(), "") << kind << ": nothing follows the failed piece";
    }
}

}  // namespace
