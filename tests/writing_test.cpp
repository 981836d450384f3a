// Writing text tables: the field rule, rows and separators, what reaches the
// disk on each platform, round trips through the reader, and failures.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <type_traits>

#include "encode.h"
#include "reference.h"
#include "rowvane.h"
#include "support.h"

namespace {

// The row as the encoder writes it into a buffer, as the writer does.
template <class Encode>
std::string encoded_by(const std::vector<std::string>& row, const std::string& separator) {
    const Encode encode(separator);
    std::size_t worst = 1 + Encode::kSpare;
    for (const std::string& field : row) worst += 3 * field.size() + 2 + separator.size();
    std::string out(worst, '\0');
    char* p = &out[0];
    for (std::size_t f = 0; f < row.size(); ++f) {
        if (f != 0) p = encode.put_separator(p);
        p = encode.put_field(p, row[f]);
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

// The row through each encoder, with its fields as they come, which keeps
// short ones in their string objects for the 16-byte kernel, and with each
// in storage of its own on the heap, which that kernel hands on byte by byte.
void expect_encoders(const std::vector<std::string>& row, const std::string& separator, const std::string& bytes) {
    std::vector<std::string> heap = row;
    for (std::string& field : heap) field.reserve(64);
    const std::string want = show_bytes(bytes);
    EXPECT_EQ(show_bytes(encoded_by<rowvane::ScalarEncode>(row, separator)), want) << "scalar kernel";
    EXPECT_EQ(show_bytes(encoded_by<rowvane::ScalarEncode>(heap, separator)), want) << "scalar kernel, heap";
#if defined(ROWVANE_HAVE_BYTES16)
    EXPECT_EQ(show_bytes(encoded_by<rowvane::Encode16>(row, separator)), want) << "16-byte kernel";
    EXPECT_EQ(show_bytes(encoded_by<rowvane::Encode16>(heap, separator)), want) << "16-byte kernel, heap";
#endif
}

struct FieldCase {
    std::string field;
    std::string separator;
    std::string bytes;  // the line written for a row of this one field
};

std::ostream& operator<<(std::ostream& os, const FieldCase& c) { return os << show({{c.field}}); }

class FieldRule : public ::testing::TestWithParam<FieldCase> {};

// Each case goes through each encoder and through write(), as it comes and
// from storage of its own on the heap.
TEST_P(FieldRule, WritesTheField) {
    const FieldCase& c = GetParam();
    // The field between two plain ones shows it is joined like any other.
    const std::vector<std::string> row = {"x", c.field, "y"};
    const std::string line = "x" + c.separator + c.bytes + c.separator + "y";
    expect_encoders(row, c.separator, line);
    EXPECT_EQ(written({row}, c.separator), on_disk(line + "\n"));
    Table heap = {row};
    heap[0][1].reserve(64);
    EXPECT_EQ(written(std::move(heap), c.separator), on_disk(line + "\n")) << "from the heap";
}

const std::string kRdq = "\xE2\x80\x9D";
const FieldCase kFields[] = {
    {"plain", ",", "plain"},
    {"", ",", ""},
    {std::string("a\0b", 3), ",", std::string("a\0b", 3)},
    {"a\tb;c", ",", "a\tb;c"},
    {"\x1A", ",", "\x1A"},
    {kRdq, ",", kRdq},
    // Quoting bytes, whatever the separator.
    {"a,b", ",", "\"a,b\""},
    {"a,b", ";", "\"a,b\""},
    {"a,b", "\t", "\"a,b\""},
    {"a|b", ",", "\"a|b\""},
    {"a|b", "|", "\"a|b\""},
    {"\r", ",", "\"\r\""},
    {"\n", ",", "\"\n\""},
    {"a\r\nb", ";", "\"a\r\nb\""},
    // Double quotes in a quoted field are doubled.
    {"a,\"b\"", ",", "\"a,\"\"b\"\"\""},
    {"\"a,b\"", ",", "\"\"\"a,b\"\"\""},
    {"a,\"", ",", "\"a,\"\"\""},
    // Double quotes elsewhere become U+201D, every one of them.
    {"\"", ",", kRdq},
    {"say \"hi\"", ",", "say " + kRdq + "hi" + kRdq},
    {"\"\"\"", ";", kRdq + kRdq + kRdq},
    // A field that holds the separator is quoted.
    {"a;b", ";", "\"a;b\""},
    {"a\tb", "\t", "\"a\tb\""},
    {"a\"b;", ";", "\"a\"\"b;\""},
    {"a, b", ", ", "\"a, b\""},
    {"a,b", ", ", "\"a,b\""},
    {"a b", ", ", "a b"},
    {"x;", "", "x;"},
    // A separator of several bytes that begins with a double quote or a
    // quoting byte: that byte does what it does alone, and only the whole
    // separator quotes a field.
    {"a\"b", "\"x", "a" + kRdq + "b"},
    {"a\"xb", "\"x", "\"a\"\"xb\""},
    {"a,b", ",x", "\"a,b\""},
    // U+201D must not bring in a separator made of its bytes: such a field
    // is quoted instead, so that it reads back whole.
    {"a\"b", "\x80", "\"a\"\"b\""},
    {"\"", "\xE2", "\"\"\"\""},
    {"a\"b", "\x9D", "\"a\"\"b\""},
    {"a\"b", "\x80\x9D", "\"a\"\"b\""},
    {"a\x80" "b", "\x80\x9D", "a\x80" "b"},
    // Separators whose beginning comes back in them.
    {"aaab", "aab", "\"aaab\""},
    {"aabaab", "aabaac", "aabaab"},
    {"abababc", "ababc", "\"abababc\""},
    {"x\"\x80", "\x9D\x80", "\"x\"\"\x80\""},
    {"\"\"", "\x9D\xE2", "\"\"\"\"\"\""},
    {"\"\"", "\x9D\xE2\x80\x9D", "\"\"\"\"\"\""},
    {"\"\"", "\x9D\xE2\x80\x9D\x9D", kRdq + kRdq},
};
INSTANTIATE_TEST_SUITE_P(Fields, FieldRule, ::testing::ValuesIn(kFields));

TEST(WritingRows, ShapesAndSeparators) {
    EXPECT_EQ(written({}, ","), "");
    EXPECT_EQ(written({{}, {""}, {"a", "", "b"}, {"a", ""}}, ","), on_disk("\n\n" "a,,b\n" "a,\n"));
    EXPECT_EQ(written({{"a"}, {"b", "c", "d"}}, ";"), on_disk("a\nb;c;d\n"));
    EXPECT_EQ(written({{"a", "b", "c"}}, ""), on_disk("abc\n"));
    EXPECT_EQ(written({{"a", "b"}}, ", "), on_disk("a, b\n"));
}

// Plain fields are copied in pieces chosen by their length.
TEST(WritingRows, PlainFieldsOfEveryShortLength) {
    Table table(1);
    std::string expected;
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string field;
        for (std::size_t i = 0; i < n; ++i) field += static_cast<char>('a' + (n + i) % 26);
        table[0].push_back(field);
        expected += (n == 0 ? "" : ";") + field;
    }
    EXPECT_EQ(written(table, ";"), on_disk(expected + "\n"));
}

// Short fields are checked 16 bytes at a time, their length saying how many
// count, and written in pieces split at their double quotes: a candidate in
// a field's last byte counts at every length, and a field of double quotes
// only grows the most.
TEST(WritingRows, ShortFieldsOfEveryLength) {
    for (std::size_t n = 1; n < 16; ++n) {
        const std::string a(n - 1, 'a');
        for (const char c : {',', '|', '\r', '\n', ';'}) {
            EXPECT_EQ(written({{a + c}}, ";"), on_disk("\"" + a + c + "\"\n")) << n << " " << int(c);
        }
        EXPECT_EQ(written({{a + "\""}}, ";"), on_disk(a + kRdq + "\n")) << n;
        std::string rdqs;
        for (std::size_t i = 0; i < n; ++i) rdqs += kRdq;
        EXPECT_EQ(written({{std::string(n, '"'), "x"}}, ";"), on_disk(rdqs + ";x\n")) << n;
        EXPECT_EQ(written({{std::string(n - 1, '"') + ",", "x"}}, ";"),
                  on_disk("\"" + std::string(2 * (n - 1), '"') + ",\";x\n"))
            << n;
    }
}

// A short field in its string object's own buffer is read and stored 16
// bytes at a time: its bytes are the reference's, and its stores stay within
// the field's worst case and the kSpare bytes its callers leave after it,
// at every length and in each form, plain, quoted, with double quotes
// replaced, with the byte that decides its form first or last. Each standard
// library keeps a short field elsewhere in the object (libstdc++ at offset
// 16, libc++, which macOS hosts run, at offset 1).
TEST(WritingRows, ShortFieldsInTheirStringStayInTheirRoom) {
#if defined(ROWVANE_HAVE_BYTES16)
    using rowvane::Encode16;
    static_assert(!Encode16::kFits || std::is_same<rowvane::FastEncode, Encode16>::value,
                  "the writer's encoder is the 16-byte one");
    constexpr std::size_t kGuard = 32;
    const Encode16 encode(";");
    for (std::size_t n = 0; n < Encode16::kLoad; ++n) {
        for (const char c : {'a', ',', '"', ';'}) {
            for (const bool first : {true, false}) {
                std::string field(n, first ? 'b' : c);
                if (n > 0) field[first ? 0 : n - 1] = first ? c : 'b';
                const std::size_t room = Encode16::kMostPerByte * n + Encode16::kMostBesides + Encode16::kSpare;
                std::vector<char> out(room + kGuard, '#');
                const char* const begin = out.data();
                const char* const end = encode.put_field(out.data(), field);
                std::string want = reference::written({{field}}, ";");
                want.pop_back();
                EXPECT_EQ(show_bytes(std::string(begin, end)), show_bytes(want)) << show_bytes(field);
                EXPECT_EQ(std::string(out.begin() + room, out.end()), std::string(kGuard, '#'))
                    << show_bytes(field) << ": stored past its room";
            }
        }
    }
#else
    GTEST_SKIP() << "no 16-byte encoder in this build";
#endif
}

// Random rows over every kind of byte the field rule knows (the quoting
// bytes, the double quote, the bytes of its replacement) and bytes it leaves
// alone (a space, NUL, letters), with separators of up to three bytes of
// them, against the reference: each encoder, and write().
TEST(WritingDifferential, RandomRowsMatchTheReference) {
    std::mt19937 random(13);
    std::string pool(std::begin(rowvane::kQuoting), std::end(rowvane::kQuoting));
    pool += std::string("\"\"", 2) + rowvane::kReplacement + std::string(" \0;ab", 5);
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        std::string separator(random() % 4 == 0 ? random() % 4 : 1, ' ');
        for (char& c : separator) c = pool[random() % pool.size()];
        std::vector<std::string> row(random() % 5);
        for (std::string& field : row) {
            // Short and long, either side of the 16-byte kernel's limit.
            field.resize(random() % 3 == 0 ? random() % 40 : random() % 17);
            for (char& c : field) c = pool[random() % pool.size()];
        }
        SCOPED_TRACE("row " + show({row}) + "separator " + show_bytes(separator));
        std::string want = reference::written({row}, separator);
        EXPECT_EQ(show_bytes(written({row}, separator)), show_bytes(on_disk(want))) << "write()";
        want.pop_back();
        expect_encoders(row, separator, want);
    }
}

// Rows too long for the writer's buffer reach the file in several pieces,
// with the bytes the reference writes: many short fields; long fields that
// stay unchanged, are quoted, or have their double quotes replaced; a
// separator longer than the buffer. A field whose U+201D would bring in the
// separator across the end of the first 64 KiB is quoted too.
TEST(WritingRows, LongRowsInPieces) {
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    std::vector<std::string> many;
    for (int i = 0; i < 200000; ++i) {
        many.push_back(i % 3 == 0 ? "q\"" + std::to_string(i) : i % 3 == 1 ? "c," + std::to_string(i) : "plain");
    }
    const std::size_t times = 300000;  // several megabytes a field
    const std::vector<std::string> long_fields = {"x", repeat("abcdefg", times), repeat("a,\"b", times),
                                                  repeat("a\"b", times), "y"};
    const std::string long_separator(3u << 20, '_');
    const std::string across = std::string(65535, 'a') + "\"z" + std::string(10, 'b');
    const struct {
        Table table;
        std::string separator;
    } cases[] = {
        {{many}, ";"},
        {{long_fields}, ";"},
        {{{"a", "b"}, {"c"}}, long_separator},
        {{{across}}, "\x9Dz"},
        // Fields of two bytes, whose worst case is less than a 16-byte
        // store, filling the buffer to its last 7 bytes: the stores there
        // reach into the room kept past its end.
        {{std::vector<std::string>(349523, "ab")}, ";"},
    };
    for (const auto& c : cases) {
        const std::string got = written(c.table, c.separator);
        const std::string want = on_disk(reference::written(c.table, c.separator));
        EXPECT_TRUE(got == want) << got.size() << " bytes written, " << want.size() << " expected";
    }
    EXPECT_EQ(written({{across}}, "\x9Dz").substr(0, 4), "\"aaa");
}

TEST(WritingRows, TruncatesAndLeavesTheTable) {
    ScratchFile file("truncate");
    file.put("old content that is longer\n");
    Table table = {{"a", "b,c"}, {"\"q\""}};
    const Table before = table;
    ASSERT_TRUE(Rowvane::write(file.path(), table, ","));
    EXPECT_EQ(file.bytes(), on_disk("a,\"b,c\"\n" + kRdq + "q" + kRdq + "\n"));
    EXPECT_EQ(table, before);
    Table empty;
    ASSERT_TRUE(Rowvane::write(file.path(), empty, ","));
    EXPECT_EQ(file.bytes(), "");
}

// Written with a one-byte separator and read back, a table comes back whole
// but for U+201D in place of double quotes in unquoted fields and a row with
// no fields, which reads as one empty field.
TEST(WritingRoundTrip, ReadsBackAsWritten) {
    struct Trip {
        Table table;
        char separator;
        Table read_back;
    };
    const Table kAwkward = {
        {"a,b", "c|d", "e\rf", "g\nh", "i\r\nj", "\r", "\n", ""},
        {"a,\"b\"", "\"a,b\"", "a,\"", "\"", "x\"y", "\"\""},
        {std::string("nul\0inside", 10), "\xEF\xBB\xBF" "bom", "tab\tand;semi", " spaced "},
        {"a"},
        {},
        {""},
        {"last", "row"},
    };
    const Table kAwkwardBack = {
        kAwkward[0],
        {"a,\"b\"", "\"a,b\"", "a,\"", kRdq, "x" + kRdq + "y", kRdq + kRdq},
        kAwkward[2],
        {"a"},
        {""},
        {""},
        {"last", "row"},
    };
    const Trip trips[] = {
        {kAwkward, ',', kAwkwardBack},
        {kAwkward, ';', kAwkwardBack},
        {kAwkward, '\t', kAwkwardBack},
        {kAwkward, '|', kAwkwardBack},
        {kAwkward, '\0', kAwkwardBack},
        {{{"x;y", "z"}}, ';', {{"x;y", "z"}}},
        {{{"a\"b", "c\x80", "\""}}, '\x80', {{"a\"b", "c\x80", "\""}}},
    };
    for (const Trip& trip : trips) {
        ScratchFile file("round-trip");
        Table table = trip.table;
        ASSERT_TRUE(Rowvane::write(file.path(), table, std::string(1, trip.separator)));
        Table back;
        ASSERT_TRUE(Rowvane::parseFromFile(file.path(), back, trip.separator));
        EXPECT_EQ(show(back), show(trip.read_back)) << "separator " << int(trip.separator);
    }
}

// A host may hold instances, built by the library's own constructor: each
// operation called through one, or through a copy of it, is the class's.
TEST(WritingRoundTrip, ThroughAnInstance) {
    Rowvane rowvane;
    const Rowvane copy = rowvane;
    ScratchFile file("instance");
    Table table = {{"a", "b;c"}, {"\"d"}};
    ASSERT_TRUE(rowvane.write(file.path(), table, ";"));
    Table read;
    ASSERT_TRUE(copy.parseFromFile(file.path(), read, ';'));
    EXPECT_EQ(read, reference::read_back(table, ";"));
    EXPECT_EQ(copy.parse("a;b\n", ';'), (Table{{"a", "b"}}));
    std::vector<std::vector<double>> numbers = {{1.5}};
    ASSERT_TRUE(copy.write(file.path(), numbers, ";"));
    EXPECT_EQ(file.bytes(), on_disk("1.500000\n"));
}

// Byte 26 is written as it is; Windows text mode ends the read there.
TEST(WritingRoundTrip, Byte26) {
    ScratchFile file("byte-26");
    Table table = {{"a\x1A" "b", "c"}, {"d"}};
    ASSERT_TRUE(Rowvane::write(file.path(), table, ","));
    EXPECT_EQ(file.bytes(), on_disk("a\x1A" "b,c\nd\n"));
    Table back;
    ASSERT_TRUE(Rowvane::parseFromFile(file.path(), back, ','));
    EXPECT_EQ(back, kWindows ? Table{{"a"}} : table);
}

struct WriteFailure {
    const char* name;
    std::string path;
    std::string line;
};

std::ostream& operator<<(std::ostream& os, const WriteFailure& f) { return os << f.name; }

class WritingFailures : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(WritingFailures, ReportsForBothTables) {
    const WriteFailure& f = GetParam();
    Table text = {{"a", "b"}, {"c"}};
    std::vector<std::vector<double>> numbers = {{1.5, 2}, {3}};
    {
        CaptureCerr cerr;
        EXPECT_FALSE(Rowvane::write(f.path, text, ","));
        EXPECT_EQ(cerr.text(), f.line);
    }
    {
        CaptureCerr cerr;
        EXPECT_FALSE(Rowvane::write(f.path, numbers, ","));
        EXPECT_EQ(cerr.text(), f.line);
    }
    EXPECT_EQ(text, (Table{{"a", "b"}, {"c"}}));
}

std::vector<WriteFailure> write_failures() {
    const std::string missing = ScratchFile::folder() + "rowvane-no-such-folder/x.csv";
    const std::string folder = ScratchFile::folder() + ".";
    std::vector<WriteFailure> cases = {
        {"empty-path", "", "Unable to open file:  for writing.\n"},
        {"missing-folder", missing, "Unable to open file: " + missing + " for writing.\n"},
        {"folder", folder, "Unable to open file: " + folder + " for writing.\n"},
    };
#if defined(__linux__)
    // Every write to this device fails with "no space left".
    cases.push_back({"full-device", "/dev/full", "Unable to write file: /dev/full.\n"});
#endif
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Paths, WritingFailures, ::testing::ValuesIn(write_failures()));

TEST(WritingFailures, EmptyTableOnFullDeviceStillSucceeds) {
#if defined(__linux__)
    // Nothing is written, so nothing fails.
    Table empty;
    CaptureCerr cerr;
    EXPECT_TRUE(Rowvane::write("/dev/full", empty, ","));
    EXPECT_EQ(cerr.text(), "");
#else
    GTEST_SKIP() << "needs /dev/full";
#endif
}

}  // namespace
