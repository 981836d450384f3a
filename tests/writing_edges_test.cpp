// The writers at their edges, against the reference writer: separators whose
// search has to fall back more than once, an empty separator, number tables
// whose separator is made of the bytes numbers are written with, and number
// text whose room is tight at a row's end or a separator.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "rowvane.h"
#include "support.h"

namespace {

using Numbers = std::vector<std::vector<double>>;

// Fields that hold a separator's beginning again and again, so that the
// search for it must fall back one step or several: quoted exactly when the
// separator is in them.
TEST(WritingEdges, SeparatorsFoundAfterSeveralFallbacks) {
    const struct {
        const char* field;
        const char* separator;
        bool quoted;
    } cases[] = {
        {"aaabaabb", "aaabb", false},
        {"aabaaabaaac", "aabaaac", true},
        {"aaba", "aaa", false},
        {"aaaab", "aaab", true},
        {"abababac", "ababac", true},
        {"abababa", "ababac", false},
    };
    for (const auto& c : cases) {
        const std::string field = c.field;
        const std::string bytes = written({{field, "x"}}, c.separator);
        const std::string encoded = c.quoted ? "\"" + field + "\"" : field;
        EXPECT_EQ(bytes, on_disk(encoded + c.separator + "x\n")) << c.field << " with " << c.separator;
    }
}

// Every separator of up to five bytes of `a` and `b`, with random fields of
// those bytes: the same bytes as the reference writer's.
TEST(WritingEdges, SeparatorsOfTwoBytesAgainstTheReference) {
    std::mt19937 random(7);
    Table table;
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> row;
        for (int f = 0; f < 3; ++f) {
            std::string field(random() % 14, 'a');
            for (char& c : field) c = random() % 3 == 0 ? 'b' : 'a';
            row.push_back(field);
        }
        table.push_back(row);
    }
    for (std::size_t size = 1; size <= 5; ++size) {
        for (unsigned bits = 0; bits < (1u << size); ++bits) {
            std::string separator;
            for (std::size_t i = 0; i < size; ++i) separator += (bits >> i & 1) != 0 ? 'b' : 'a';
            ASSERT_TRUE(same_lines(written(table, separator), on_disk(reference::written(table, separator))))
                << "separator " << separator;
        }
    }
}

// An empty separator joins the fields; no field holds it.
TEST(WritingEdges, EmptySeparator) {
    Table table = {{std::string("\"\0a", 3)}, {"a", "b\"", ""}, {"\"\"", "c,d"}};
    EXPECT_EQ(show_bytes(written(table, "")), show_bytes(on_disk(reference::written(table, ""))));
}

// A separator made of a byte that numbers are written with is quoted out of
// every number that holds it; the others stay as they are.
TEST(WritingEdges, NumberSeparatorsOfTheDigitsBytes) {
    Numbers numbers = {{9, 1.5, -0.25, 1e20}, {0.0, 123456.789}};
    for (const char c : std::string("-.0123456789")) {
        const std::string separator(1, c);
        EXPECT_EQ(written_numbers(numbers, separator), on_disk(reference::written(numbers, separator)))
            << "separator " << separator;
    }
    EXPECT_EQ(written_numbers({{9, 1.5}}, "9"), on_disk("\"9.000000\"91.500000\n"));
}

// The number text has room for each byte it takes where its room is
// tightest: a row of four of the longest numbers and then many empty rows,
// whose line feeds fill what the first row left; a separator longer than
// the room kept for one number; empty rows, which hold no separator however
// long it is.
TEST(WritingEdges, NumberTextAtTheEndOfItsRoom) {
    // The first row outgrows the room first taken, the empty rows fill the
    // room it grew to and run on past it: by 6 bytes, and by 140.
    Numbers long_then_empty = {std::vector<double>(4, 1e300)};
    long_then_empty.resize(757);
    Numbers long_then_more_empty = long_then_empty;
    long_then_more_empty.resize(891);
    Numbers empty_then_one(1000);
    empty_then_one.push_back({1.5});
    const struct {
        const char* name;
        Numbers table;
        std::string separator;
    } cases[] = {
        {"long numbers, then 756 empty rows", long_then_empty, ","},
        {"long numbers, then 890 empty rows", long_then_more_empty, ","},
        {"a separator of 2,000 bytes", {std::vector<double>(4, 1e300)}, std::string(2000, ';')},
        {"a separator of 2,000 bytes, short numbers", {std::vector<double>(4, 0.5)}, std::string(2000, ';')},
        {"1,000 empty rows and one number, a separator of 1,000 bytes", empty_then_one, std::string(1000, ';')},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_lines(written_numbers(c.table, c.separator), on_disk(reference::written(c.table, c.separator))))
            << c.name;
    }
}

}  // namespace
