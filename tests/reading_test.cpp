// The reading rules: every case runs through the public parse(), the
// tokenizer with each scanning kernel, whole and fed in pieces, and the
// reference tokenizer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "kernels.h"
#include "reference.h"
#include "rowvane.h"
#include "scan.h"
#include "support.h"
#include "tokenizer.h"

// The build's list of kernels, which cmake/check-kernels.sh reads from this
// program: "rowvane kernels: Class:name:needs;...".
#define ROWVANE_KERNEL_ENTRY(Scan, name, needs, ask) #Scan ":" name ":" needs ";"
extern const char rowvane_kernel_list[];
const char rowvane_kernel_list[] = "rowvane kernels: " ROWVANE_FOR_EACH_KERNEL(ROWVANE_KERNEL_ENTRY);
#undef ROWVANE_KERNEL_ENTRY

namespace {

// Expands {DQ} {LF} {CR} {SP} {NUL} and {xx} (hex) in a case's text.
std::string bytes(const std::string& notation) {
    std::string out;
    for (std::size_t i = 0; i < notation.size(); ++i) {
        if (notation[i] != '{') {
            out += notation[i];
            continue;
        }
        const std::size_t close = notation.find('}', i);
        const std::string name = notation.substr(i + 1, close - i - 1);
        if (name == "DQ") out += '"';
        else if (name == "LF") out += '\n';
        else if (name == "CR") out += '\r';
        else if (name == "SP") out += ' ';
        else if (name == "NUL") out += '\0';
        else out += static_cast<char>(std::stoi(name, nullptr, 16));
        i = close;
    }
    return out;
}

template <class Scan>
Table tokenize_in_pieces(const std::string& text, char separator, std::size_t piece) {
    rowvane::Tokenizer<Scan> tokenizer(separator);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        tokenizer.feed(text.data() + at, std::min(piece, text.size() - at));
    }
    return tokenizer.finish();
}

// Every way the library can read `text`, each checked against `expected`.
template <class Scan>
void expect_kernel(const std::string& text, char separator, const std::string& expected, const char* kernel) {
    for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
        ASSERT_EQ(show(tokenize_in_pieces<Scan>(text, separator, piece)), expected)
            << kernel << " kernel, pieces of " << piece << " bytes";
    }
}

void expect_reads(const std::string& given, char separator, const std::string& expected) {
    // A copy of the text's exact size, past whose end AddressSanitizer
    // catches a read.
    const std::string text(given);
    EXPECT_EQ(show(Rowvane::parse(text, separator)), expected) << "parse()";
    EXPECT_EQ(show(reference::parse(text, separator)), expected) << "reference";
    for_each_kernel([&](auto kernel, const char* name) {
        expect_kernel<typename decltype(kernel)::Type>(text, separator, expected, name);
    });
}

struct Case {
    const char* text;  // in the notation of bytes()
    char separator;
    const char* rows;  // as show() writes them
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.text; }

class Reading : public ::testing::TestWithParam<Case> {};

TEST_P(Reading, GivesTheRows) {
    const Case& c = GetParam();
    expect_reads(bytes(c.text), c.separator, c.rows);
}

const Case kRules[] = {
    // Rows, fields, and what is never touched.
    {"", ',', ""},
    {"{LF}", ',', "[]\n"},
    {"{LF}{LF}{LF}", ',', "[]\n[]\n[]\n"},
    {"a,,b{LF}", ',', "[a][][b]\n"},
    {",{LF}", ',', "[][]\n"},
    {"a{LF}b,c,d{LF}", ',', "[a]\n[b][c][d]\n"},
    {"{SP}a{SP},b{LF}", ',', "[ a ][b]\n"},
    {"a,b{CR}{LF}", ',', "[a][b{0D}]\n"},
    {"a{NUL}b,c{LF}", ',', "[a{00}b][c]\n"},
    {"{EF}{BB}{BF}a,b{LF}", ',', "[{EF}{BB}{BF}a][b]\n"},
    // Quoted sections.
    {"a,{DQ}b{DQ}{DQ},c{DQ}{LF}", ',', "[a][b\",c]\n"},
    {"x{DQ}1{LF}2{DQ}y,z{LF}{LF}", ',', "[x1{0A}2y][z]\n[]\n"},
    {"{DQ}a,b{DQ},c{LF}", ',', "[a,b][c]\n"},
    {"{DQ}a{LF}b{DQ}{LF}", ',', "[a{0A}b]\n"},
    {"{DQ}a{DQ}{DQ}b{DQ}{LF}", ',', "[a\"b]\n"},
    {"{DQ}{DQ}{DQ}{DQ}{LF}", ',', "[\"]\n"},
    {"{DQ}{DQ},x{LF}", ',', "[][x]\n"},
    {"a{DQ}{DQ}b{LF}", ',', "[ab]\n"},
    {"ab{DQ}c,d{DQ}e{LF}", ',', "[abc,de]\n"},
    {"{SP}{DQ}a{DQ}{SP},b{LF}", ',', "[ a ][b]\n"},
    {"{DQ}{DQ}{DQ}a{LF}", ',', "[\"a{0A}]\n"},
    {"{DQ}a{CR}{LF}b{DQ}{LF}", ',', "[a{0D}{0A}b]\n"},
    {"{DQ}a{DQ},{DQ}b{DQ}{DQ}{DQ},{DQ}{DQ}{LF}{DQ}c{DQ}", ',', "[a][b\"][]\n[c]\n"},
    {"{DQ}a{DQ}b,{DQ}c{DQ}{DQ}{DQ}d{LF}", ',', "[ab][c\"d]\n"},
    {"{DQ}{DQ}{DQ}a{DQ}{DQ}{DQ},b{LF}", ',', "[\"a\"][b]\n"},
    // Eight doubled double quotes in one field, and nine.
    {"{DQ}1{DQ}{DQ}2{DQ}{DQ}3{DQ}{DQ}4{DQ}{DQ}5{DQ}{DQ}6{DQ}{DQ}7{DQ}{DQ}8{DQ}{DQ}9{DQ}{LF}", ',',
     "[1\"2\"3\"4\"5\"6\"7\"8\"9]\n"},
    {"{DQ}1{DQ}{DQ}2{DQ}{DQ}3{DQ}{DQ}4{DQ}{DQ}5{DQ}{DQ}6{DQ}{DQ}7{DQ}{DQ}8{DQ}{DQ}9{DQ}{DQ}0{DQ},{LF}", ',',
     "[1\"2\"3\"4\"5\"6\"7\"8\"9\"0][]\n"},
    // A field of one block with a double quote inside, 65 bytes before the
    // text's end: its copies read the 128 bytes from its start only from a
    // copy of it.
    {"{DQ}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa{DQ}b,cccccccccccccccccccc{LF}", ',',
     "[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab][cccccccccccccccccccc]\n"},
    // The end of the text: an open row is kept, an open section ends there.
    {"a,b", ',', "[a][b]\n"},
    {"a{LF}b", ',', "[a]\n[b]\n"},
    {"{DQ}ab", ',', "[ab]\n"},
    {"a{LF}{DQ}", ',', "[a]\n[]\n"},
    {"a,", ',', "[a][]\n"},
    {"{DQ}{DQ}", ',', "[]\n"},
    {"{DQ}a{DQ}", ',', "[a]\n"},
    {"{DQ}a{DQ}{DQ}", ',', "[a\"]\n"},
    {"{DQ}a{LF}b", ',', "[a{0A}b]\n"},
    {"{NUL}", ',', "[{00}]\n"},
};
INSTANTIATE_TEST_SUITE_P(Rules, Reading, ::testing::ValuesIn(kRules));

const Case kSeparators[] = {
    {"a,b;c{LF}", ';', "[a,b][c]\n"},
    {"a{09}b,c{09}{DQ}d{09}e{DQ}{LF}", '\t', "[a][b,c][d{09}e]\n"},
    {"a,b{LF}c{LF}", '\n', "[a,b]\n[c]\n"},
    {"a{DQ}b{DQ}{DQ}c{LF}", '"', "[a][b][][c]\n"},
    {"{DQ}{LF}", '"', "[][]\n"},
    {"a{NUL}b{NUL}{DQ}c{NUL}d{DQ}{LF}", '\0', "[a][b][c{00}d]\n"},
    {"a{E9}b{LF}", '\xE9', "[a][b]\n"},
    {"a{E9}b{LF}", ',', "[a{E9}b]\n"},
    {"a{CR}b{CR}{LF}", '\r', "[a][b][]\n"},
    {"a b,c{LF}", ' ', "[a][b,c]\n"},
    {"a,b", '\xFF', "[a,b]\n"},
};
INSTANTIATE_TEST_SUITE_P(Separators, Reading, ::testing::ValuesIn(kSeparators));

// A large text through parse(), the reference and each kernel fed in pieces
// of each size, compared row by row.
void expect_reads_large(const std::string& text, const std::string& want, std::initializer_list<std::size_t> pieces) {
    EXPECT_TRUE(same_lines(show(Rowvane::parse(text, ',')), want)) << "parse()";
    EXPECT_TRUE(same_lines(show(reference::parse(text, ',')), want)) << "reference";
    for (const std::size_t piece : pieces) {
        for_each_kernel([&](auto kernel, const char* name) {
            EXPECT_TRUE(same_lines(show(tokenize_in_pieces<typename decltype(kernel)::Type>(text, ',', piece)), want))
                << name << " kernel, pieces of " << piece << " bytes";
        });
    }
}

// Long fields cross the scanning kernel's blocks and the pieces they are fed
// in; quoted ones span lines and hold doubled double quotes.
TEST(ReadingLargeText, LongQuotedFieldsSpanningLines) {
    std::string text;
    Table expected;
    std::mt19937 random(7);
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> row;
        for (int f = 0; f < 5; ++f) {
            std::string field;
            const std::size_t length = random() % 700;
            const bool quoted = random() % 2 == 0;
            for (std::size_t i = 0; i < length; ++i) {
                const char pool[] = "abcdefgh ,\n\"\r";
                field += pool[random() % (quoted ? sizeof pool - 1 : 9)];
            }
            if (f != 0) text += ',';
            if (quoted) {
                text += '"';
                for (const char c : field) text += c == '"' ? std::string("\"\"") : std::string(1, c);
                text += '"';
            } else {
                text += field;
            }
            row.push_back(field);
        }
        text += '\n';
        expected.push_back(row);
    }
    ASSERT_GT(text.size(), 500000u);
    expect_reads_large(text, show(expected), {1, 63, 64, 65, 4096, 100000});
}

// A quoted field far longer than the tokenizer's scratch buffer, between
// short ones that use the buffer before and after it.
TEST(ReadingLargeText, HugeQuotedFieldBetweenShortOnes) {
    std::string huge;
    for (int i = 0; i < 3000; ++i) huge += i % 7 == 0 ? "\"\"" : "ab,\n";
    const std::string text = "\"x\"\"\"y,\"" + huge + "\",\"p\"\"q\"\n";
    std::string field;
    for (std::size_t i = 0; i < huge.size(); ++i) {
        field += huge[i];
        if (huge[i] == '"') ++i;
    }
    expect_reads_large(text, show({{"x\"y", field, "p\"q"}}), {1, 64, 1000, 100000});
}

// Random texts over the bytes that matter, against the reference.
TEST(ReadingDifferential, RandomTextsMatchTheReference) {
    std::mt19937 random(11);
    const char pool[] = {',', ';', '\n', '"', '"', '\r', 'a', 'b', '\0', '\xE9'};
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 200, ' ');
        for (char& c : text) c = pool[random() % sizeof pool];
        const char separator = pool[random() % sizeof pool];
        const std::size_t piece = 1 + random() % 80;
        SCOPED_TRACE("text " + show_bytes(text) + ", separator " + show_bytes(std::string(1, separator)) +
                     ", pieces of " + std::to_string(piece) + " bytes");
        const std::string want = show(reference::parse(text, separator));
        ASSERT_EQ(show(Rowvane::parse(text, separator)), want) << "parse()";
        for_each_kernel([&](auto kernel, const char* name) {
            ASSERT_EQ(show(tokenize_in_pieces<typename decltype(kernel)::Type>(text, separator, piece)), want)
                << name << " kernel";
        });
    }
}

// Room a table holds beyond what its rows and fields need: none of the
// table's, a row's or a (heap-stored) field's capacity is more than a
// quarter past its size, whatever the shape of the text. Short fields live
// in the string object and are left out.
::testing::AssertionResult holds_little_unused_room(const Table& table) {
    auto too_much = [](std::size_t capacity, std::size_t size) { return capacity - size > size / 4 + 16; };
    if (too_much(table.capacity(), table.size())) {
        return ::testing::AssertionFailure() << "table: capacity " << table.capacity() << " for " << table.size();
    }
    for (std::size_t r = 0; r < table.size(); ++r) {
        const auto& row = table[r];
        for (const std::string& field : row) {
            if (field.size() > 15 && field.capacity() - field.size() > field.size() / 4) {
                return ::testing::AssertionFailure() << "row " << r << ": a field's capacity " << field.capacity()
                                                     << " for " << field.size();
            }
        }
        if (row.capacity() - row.size() > row.size() / 4) {
            return ::testing::AssertionFailure() << "row " << r << ": capacity " << row.capacity() << " for "
                                                 << row.size();
        }
    }
    return ::testing::AssertionSuccess();
}

// Every kernel a build may list, fastest first, with what each needs of the
// processor: written here, not taken from the list, so that a kernel listed
// below a slower one, and so never chosen, fails.
struct RankedKernel {
    const char* name;
    const char* needs;
};
constexpr RankedKernel kFastestFirst[] = {
    {"AVX2", "AVX2"},
    {"SSE2", ""},
    {"NEON", ""},
    {"scalar", ""},
};

// Whether this processor and its system run code of each of the
// space-separated features of `needs` (names as CPUID's, "SSE4.2"). The
// emulated runs of CI name their CPU model's features in ROWVANE_CPU_HAS,
// since there /proc/cpuinfo is the host's; on Linux otherwise its flags
// tell, which the kernel reads from CPUID apart from the library and clears
// where the system does not save a feature's registers; elsewhere the
// registers through the bits that simd.h names.
::testing::AssertionResult processor_has(const char* needs) {
    std::string features;
    bool from_list = false;
    if (const char* emulated = std::getenv("ROWVANE_CPU_HAS")) {
        features = emulated;
        from_list = true;
    }
#if defined(__linux__)
    if (!from_list) {
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        while (std::getline(cpuinfo, line)) {
            if (line.compare(0, 5, "flags") == 0) {
                features = line.substr(line.find(':') + 1);
                from_list = true;
                break;
            }
        }
        // Linux's flags are CPUID's names in lower case, a dot as '_'.
        for (char& c : features) c = c == '_' ? '.' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
#endif
    std::istringstream wanted(needs);
    std::string feature;
    while (wanted >> feature) {
        bool has;
        if (from_list) {
            std::istringstream listed(features);
            std::string each;
            has = false;
            while (listed >> each) has = has || each == feature;
        } else {
#if defined(ROWVANE_HAVE_SSE2)
            if (feature == "AVX2") has = rowvane::runs_avx2(rowvane::read_cpu_registers());
            else return ::testing::AssertionFailure() << "the test cannot ask for " << feature;
#else
            return ::testing::AssertionFailure() << "the test cannot ask for " << feature << " on this processor";
#endif
        }
        if (!has) return ::testing::AssertionFailure() << "no " << feature;
    }
    return ::testing::AssertionSuccess();
}

// The build lists its kernels in the order of kFastestFirst, each needing
// what it needs there. A new kernel fails here until it is ranked.
TEST(ReadingKernels, TheListRunsFastestFirst) {
    const char* previous = nullptr;
    std::size_t previous_rank = 0;
    for_each_listed_kernel([&](auto kernel) {
        using K = decltype(kernel);
        std::size_t rank = 0;
        while (rank < std::size(kFastestFirst) && std::strcmp(kFastestFirst[rank].name, K::kName) != 0) ++rank;
        if (rank == std::size(kFastestFirst)) {
            ADD_FAILURE() << "kFastestFirst ranks no kernel " << K::kName;
            return;
        }
        EXPECT_STREQ(K::kNeeds, kFastestFirst[rank].needs) << K::kName;
        if (previous != nullptr) {
            EXPECT_GT(rank, previous_rank) << K::kName << " is listed after " << previous << ", which is slower";
        }
        previous = K::kName;
        previous_rank = rank;
    });
}

// A call gets the fastest kernel of the build that this processor runs, and
// one of less than kMinBytesToAskTheCpu the fastest that needs nothing,
// which is never the scalar one where the build has vector instructions.
// A wrong answer of a kernel's CPU check would otherwise leave that kernel
// untested (its tests run where the check says yes) and end the host with
// SIGILL on a processor without it.
TEST(ReadingKernels, EachCallGetsTheFastestKernelTheProcessorRuns) {
    std::string listed;  // " name " for each
    for_each_listed_kernel([&](auto kernel) { listed += std::string(" ") + decltype(kernel)::kName + " "; });
    const std::size_t ask = rowvane::kMinBytesToAskTheCpu;
    for (const std::size_t bytes : {std::size_t{0}, ask - 1, ask, std::size_t{1} << 30}) {
        const char* expected = nullptr;
        for (const RankedKernel& k : kFastestFirst) {
            if (listed.find(std::string(" ") + k.name + " ") == std::string::npos) continue;
            if (*k.needs == '\0' || (bytes >= ask && processor_has(k.needs))) {
                expected = k.name;
                break;
            }
        }
        const char* chosen = rowvane::with_fastest_kernel(bytes, [](auto kernel) { return decltype(kernel)::kName; });
        EXPECT_STREQ(chosen, expected) << bytes << " bytes; the build lists" << listed;
    }
}

// Each kernel's check of the CPU agrees with the CPU's own answer for what
// the kernel needs.
TEST(ReadingKernels, EachKernelRunsWhereTheProcessorHasWhatItNeeds) {
    for_each_listed_kernel([](auto kernel) {
        using K = decltype(kernel);
        if (!K::kAsks) {
            EXPECT_STREQ(K::kNeeds, "") << K::kName << " needs what it does not ask for";
        } else {
            const ::testing::AssertionResult has = processor_has(K::kNeeds);
            EXPECT_EQ(K::kAsk(), static_cast<bool>(has)) << K::kName << ": " << has.message();
        }
    });
}

// Shapes that made the table hold far more room than it needs: fields
// gathered across the reader's chunks or around many doubled double
// quotes, which grow by doubling; a first stretch of empty lines, which
// foretold far more rows than the text holds; a row of many fields before
// rows of few, each reserved like the row before it; rows a few fields
// wider than the row before, which outgrow their room; rows that alternate
// between one field and many, and one row of very many, which grow by
// doubling. Through parse() and parseFromFile() alike.
TEST(ReadingMemory, TheTableHoldsLittleUnusedRoom) {
    std::string long_fields = "a,\"";
    for (int i = 0; i < 70000; ++i) long_fields += "0123456789abcdef\"\"0123456789";
    long_fields += "\",\"" + std::string(2300000, 'q') + "\"\n" + std::string(2300000, 'u') + "\n";
    const std::string row(4000, 'y');
    std::string lines_first(256 * 1024, '\n');
    for (int i = 0; i < 4000; ++i) lines_first += row + "," + row + "\n";
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "f,";
    wide += "last\n";
    for (int i = 0; i < 2000; ++i) wide += "one\n";
    std::string ragged;
    for (int i = 0; i < 3000; ++i) {
        for (int f = 0; f < 12 + i % 7 * (i % 3); ++f) ragged += "ab,";
        ragged += "z\n";
    }
    std::string alternating;
    for (int i = 0; i < 40; ++i) alternating += i % 2 == 0 ? "one\n" : std::string(9999, ',') + "\n";
    const std::string widest = std::string(300000, ',') + "\n" + "a,b\n";
    for (const auto& text : {long_fields, lines_first, wide, ragged, alternating, widest}) {
        const Table parsed = Rowvane::parse(text, ',');
        EXPECT_TRUE(holds_little_unused_room(parsed)) << "parse(), " << parsed.size() << " rows";
        ScratchFile file("memory");
        file.put(text);
        Table read;
        ASSERT_TRUE(Rowvane::parseFromFile(file.path(), read, ','));
        EXPECT_TRUE(holds_little_unused_room(read)) << "parseFromFile(), " << read.size() << " rows";
        EXPECT_TRUE(read == parsed);
    }
}

// A row that records how emplace_field() builds each field: the length it
// constructs the string from, and the length erase() cuts it to.
struct ConstructionRecord {
    std::size_t built = 0;
    std::size_t cut_to = 0;  // none: npos
    ConstructionRecord& erase(std::size_t n) {
        cut_to = n;
        return *this;
    }
};
struct RecordingRow {
    std::vector<ConstructionRecord> fields;
    ConstructionRecord& emplace_back(const char*, std::size_t n) {
        fields.push_back({n, std::string::npos});
        return fields.back();
    }
};

// Fields that fit the standard library's short-string buffer are built from
// that many bytes, then cut: a size other than the buffer's would put them on
// the heap, and the strings must be those built from their own length,
// capacity included. A field whose bytes the buffer's size would read past
// the readable ones, or longer than the buffer, is built from its own
// length; so is every field where the strings have no such buffer.
TEST(ReadingMemory, ShortFieldsAreBuiltAtTheBuffersSize) {
    const std::string text(64, 'x');
    const char* const end = text.data() + text.size();
    const std::size_t inline_bytes = rowvane::kInlineBytes;
    for (std::size_t n = 0; n <= inline_bytes + 1; ++n) {
        RecordingRow row;
        rowvane::emplace_field(row, text.data(), n, end);
        rowvane::emplace_field(row, end - n, n, end);
        const bool fixed = inline_bytes != 0 && n <= inline_bytes;
        EXPECT_EQ(row.fields.at(0).built, fixed ? inline_bytes : n) << n << " bytes";
        EXPECT_EQ(row.fields[0].cut_to, fixed ? n : std::string::npos) << n << " bytes";
        // At the end of the readable bytes only the field's own are read.
        EXPECT_EQ(row.fields.at(1).built, n) << n << " bytes at the end";
    }
}

TEST(ReadingMemory, ShortFieldsAreTheStringsOfTheirBytes) {
    EXPECT_EQ(std::string().capacity(), rowvane::kInlineBytes);
    const std::string text(64, 'x');
    const char* const end = text.data() + text.size();
    for (std::size_t n = 0; n <= rowvane::kInlineBytes + 1; ++n) {
        // From the text's start, and from its last n bytes, where the bytes
        // after the field are too few to read.
        for (const char* p : {text.data(), end - n}) {
            std::vector<std::string> row;
            rowvane::emplace_field(row, p, n, end);
            const std::string plain(p, n);
            EXPECT_EQ(row.at(0), plain) << n << " bytes";
            EXPECT_EQ(row[0].capacity(), plain.capacity()) << n << " bytes";
        }
    }
}

TEST(ReadingInstances, CreatingInstancesChangesNothing) {
    const Table before = Rowvane::parse("a,b\n", ',');
    {
        Rowvane one;
        Rowvane two;
        (void)one;
        (void)two;
    }
    EXPECT_EQ(Rowvane::parse("a,b\n", ','), before);
}

}  // namespace
