// Writing number tables: every number as the C library's "%f" writes it in
// the current locale and rounding mode, through the field rule.
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#if defined(__GLIBC__)
#include <printf.h>
#endif

#include "reference.h"
#include "rowvane.h"
#include "support.h"

namespace {

using Numbers = std::vector<std::vector<double>>;

// Doubles where "%f" is easy to get wrong: signs, zeros, ties at the sixth
// decimal, carries into the integer part, the extremes, non-finite values,
// and many random bit patterns and short decimals.
std::vector<double> hard_doubles() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {
        0.0, -0.0, 1.5, -2, 0.1234567, 1e20, -1e-7, 0.5, 0.0000005, 0.0000015, 0.0000025,
        0.9999995, 9.9999995, 999999.9999995, 0.0078125, -0.0078125, 2.5e-7, 1.0 / 3, 2.0 / 3,
        123456789.123456789, 4503599627370496.5, 9007199254740993.0, 1e300, 1.7976931348623157e308,
        -1.7976931348623157e308, std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(), inf, -inf, std::nan(""), -std::nan(""),
    };
    for (int k = 1; k < 60; ++k) v.push_back(std::ldexp(1.0, -k));
    for (int k = 0; k < 1024; k += 7) v.push_back(std::ldexp(1.0, k) + 0.5);
    // Either side of the powers of two where the exact integer path hands
    // over to the general one.
    for (const int k : {44, 52, 53, 63, 64, 65}) {
        const double p = std::ldexp(1.0, k);
        for (const double d : {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p)}) {
            v.push_back(d);
            v.push_back(-d);
        }
    }
    // Whole parts that the digit loop's division by 100 brings to exactly
    // 2^32, where it hands over from 64-bit steps to 32-bit ones.
    for (const double d : {4294967296.0, 429496729600.5, 42949672960000.0, 4294967295.0, 4294967297.0}) {
        v.push_back(d);
        v.push_back(-d);
    }
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v.push_back(d);
        v.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) /
                    std::pow(10.0, static_cast<int>(random() % 9)));
        v.push_back(std::ldexp(static_cast<double>(random() % 4096), -static_cast<int>(random() % 30)));
        v.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 120)));
    }
    return v;
}

// One number per row, each line compared byte for byte with snprintf("%f")
// through the field rule; a line that differs names its number.
void expect_like_printf(const std::vector<double>& values) {
    Numbers table;
    for (const double d : values) table.push_back({d});
    const auto number = [&](std::size_t line) {
        char name[64];
        std::snprintf(name, sizeof name, "%a, %.17g", values[line], values[line]);
        return std::string(name);
    };
    EXPECT_TRUE(same_lines(written_numbers(table, ","), on_disk(reference::written(table, ",")), number));
}

TEST(NumberFormat, MatchesPrintf) { expect_like_printf(hard_doubles()); }

TEST(NumberFormat, WorkedExamples) {
    EXPECT_EQ(written_numbers({{1.5, -0.0}}, ","), on_disk("1.500000,-0.000000\n"));
    EXPECT_EQ(written_numbers({{}, {1, 2}, {-1e-7}}, ";"), on_disk("\n1.000000;2.000000\n-0.000000\n"));
    EXPECT_EQ(written_numbers({{1e20}}, ","), on_disk("100000000000000000000.000000\n"));
    const std::string most_negative = written_numbers({{-1.7976931348623157e308}}, ",");
    EXPECT_EQ(most_negative.size(), 317u + on_disk("\n").size());
    EXPECT_EQ(written_numbers({}, ","), "");
}

#if defined(__GLIBC__)

// A C library whose "%f" rounds an exact tie at the sixth decimal away from
// zero, as some do, while a TiesAwayPrintf lives: glibc lets a program
// handle a conversion itself, and this handler rounds its exact expansion
// ("%.1100F" holds every finite double's) by hand. Not for other threads.
int convert_ties_away(std::FILE* stream, const struct printf_info*, const void* const* args) {
    const double value = *static_cast<const double*>(args[0]);
    const char* const sign = std::signbit(value) ? "-" : "";
    if (!std::isfinite(value)) return std::fprintf(stream, "%s%s", sign, std::isinf(value) ? "inf" : "nan");
    static char exact[1500];
    std::snprintf(exact, sizeof exact, "%.1100F", std::fabs(value));
    std::string kept(exact, std::strchr(exact, '.') + 7);
    if (exact[kept.size()] >= '5') {
        std::size_t i = kept.size();
        while (i > 0) {
            --i;
            if (kept[i] == '.') continue;
            if (kept[i] != '9') {
                ++kept[i];
                break;
            }
            kept[i] = '0';
            if (i == 0) kept.insert(0, 1, '1');
        }
    }
    return std::fprintf(stream, "%s%s", sign, kept.c_str());
}

int double_argument(const struct printf_info*, std::size_t n, int* types, int* sizes) {
    if (n > 0) {
        types[0] = PA_DOUBLE;
        sizes[0] = sizeof(double);
    }
    return 1;
}

class TiesAwayPrintf {
public:
    TiesAwayPrintf() { ok_ = register_printf_specifier('f', convert_ties_away, double_argument) == 0; }
    ~TiesAwayPrintf() { register_printf_specifier('f', nullptr, nullptr); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Numbers are written as the C library's own "%f" writes them also where it
// rounds ties away from zero, unlike the exact expansion rounded half to
// even that glibc and current Windows give.
TEST(NumberFormat, MatchesACLibraryThatRoundsTiesAway) {
    TiesAwayPrintf ties_away;
    ASSERT_TRUE(ties_away.ok());
    char tie[16];
    std::snprintf(tie, sizeof tie, "%f", 0.0078125);
    ASSERT_STREQ(tie, "0.007813") << "the handler is not in place";
    EXPECT_EQ(written_numbers({{0.0078125, -0.0234375, 1.0078125, 1.5}}, ","),
              on_disk("0.007813,-0.023438,1.007813,1.500000\n"));
    expect_like_printf(hard_doubles());
}

#endif

// A separator found in the text of a number quotes it, like any field.
TEST(NumberFormat, SeparatorInsideNumbers) {
    EXPECT_EQ(written_numbers({{1.5, 10}}, "."), on_disk("\"1.500000\".\"10.000000\"\n"));
    EXPECT_EQ(written_numbers({{1.5, 20}}, "0"), on_disk("\"1.500000\"0\"20.000000\"\n"));
    EXPECT_EQ(written_numbers({{-2, 3}}, "-"), on_disk("\"-2.000000\"-3.000000\n"));
    EXPECT_EQ(written_numbers({{0.25, 7}}, "25"), on_disk("\"0.250000\"257.000000\n"));
    EXPECT_EQ(written_numbers({{0.25, 7}}, "x-"), on_disk("0.250000x-7.000000\n"));
}

TEST(NumberFormat, OtherRoundingModes) {
    const std::vector<double> values = hard_doubles();
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        expect_like_printf(std::vector<double>(values.begin(), values.begin() + 3000));
        std::fesetround(FE_TONEAREST);
    }
}

// In a locale whose decimal point is a comma every finite number is quoted.
TEST(NumberFormat, CommaDecimalLocale) {
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "de-DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr) SKIP_UNLESS_REQUIRED("no locale with a comma decimal point is installed");
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(written_numbers({{1.5, -2}}, ";"), on_disk("\"1,500000\";\"-2,000000\"\n"));
    const std::vector<double> values = hard_doubles();
    expect_like_printf(std::vector<double>(values.begin(), values.begin() + 2000));
    std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberFormat, LeavesTheTableAndExistingFileOnFailure) {
    ScratchFile existing("numbers-kept");
    existing.put("keep me\n");
    Numbers table = {{1, 2}, {3}};
    const Numbers before = table;
    CaptureCerr cerr;
    EXPECT_FALSE(Rowvane::write(existing.path() + "/not-a-folder/x.csv", table, ","));
    EXPECT_EQ(existing.bytes(), "keep me\n");
    EXPECT_EQ(table, before);
}

}  // namespace
