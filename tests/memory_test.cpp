// Memory: running out while a file is read or numbers are formatted, how
// much a long row needs, and what reading a text allocates on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "child.h"
#include "reference.h"
#include "rowvane.h"
#include "support.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/resource.h>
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

// Bytes allocated through operator new while g_counting is set, and the
// largest block among them.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocated{0};
std::atomic<std::size_t> g_largest{0};

}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocated.fetch_add(n, std::memory_order_relaxed);
        std::size_t largest = g_largest.load(std::memory_order_relaxed);
        while (n > largest && !g_largest.compare_exchange_weak(largest, n, std::memory_order_relaxed)) {
        }
    }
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

namespace {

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

// A file smaller than the reader's chunk is read into one block of its own
// size: no block allocated on the way is larger, not even once the reads
// have reached the end the open found.
TEST(Allocations, ASmallFileIsReadIntoABlockOfItsSize) {
    const std::string row = std::string(60, 'x') + "," + std::string(38, 'y') + "\n";
    for (const std::size_t size : {std::size_t{10}, std::size_t{100000}, std::size_t{1500000}}) {
        std::string text;
        while (text.size() + row.size() <= size) text += row;
        text.resize(size, 'z');
        ScratchFile file("small-file");
        file.put(text);
        Table table;
        g_largest = 0;
        g_counting = true;
        const bool read = Rowvane::parseFromFile(file.path(), table, ',');
        g_counting = false;
        EXPECT_TRUE(read);
        EXPECT_LE(g_largest.load(), std::max(size + 1, std::size_t{4096})) << size << " bytes";
    }
}

#endif

}  // namespace
