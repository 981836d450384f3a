// A host program that uses Rowvane as an installed or vendored library would:
// the four operations, each result checked. Scratch files go to the folder
// given as the only argument. Exit status 0 when everything holds.
#include <rowvane.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The C++ level the host asked for is the one it was compiled at (MSVC
// gives it in _MSVC_LANG: its __cplusplus stays 199711 unless asked).
#if defined(HOST_CXX_LEVEL)
#if defined(_MSVC_LANG)
#define HOST_CPLUSPLUS _MSVC_LANG
#else
#define HOST_CPLUSPLUS __cplusplus
#endif
static_assert(HOST_CPLUSPLUS / 100 == 2000 + HOST_CXX_LEVEL, "the host is compiled at another C++ level than it asked for");
#endif

// The header found is of the version its CMake package gives, as one number.
#if defined(PACKAGE_VERSION_NUMBER)
static_assert(ROWVANE_VERSION == PACKAGE_VERSION_NUMBER, "rowvane.h is of another version than its package");
#endif

namespace {

using Table = std::vector<std::vector<std::string>>;

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: %s failed\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer SCRATCH-FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";

    check(Rowvane::parse("a;\"b;c\"\nd", ';') == Table{{"a", "b;c"}, {"d"}}, "parse");

    Table text = {{"name", "note"}, {"Ada", "first, \"only\""}};
    check(Rowvane::write(folder + "text.csv", text, ";"), "write of strings");
    Table back = {{"old"}};
    check(Rowvane::parseFromFile(folder + "text.csv", back, ';'), "parseFromFile");
    check(back == text, "reading back the strings");

    std::vector<std::vector<double>> numbers = {{1.5, -2}, {0.25}};
    check(Rowvane::write(folder + "numbers.csv", numbers, ";"), "write of numbers");
    check(Rowvane::parseFromFile(folder + "numbers.csv", back, ';'), "parseFromFile of the numbers");
    check(back == Table{{"1.500000", "-2.000000"}, {"0.250000"}}, "reading back the numbers");

    // A failure is reported with one line on std::cerr, and the table is
    // left as it was.
    std::ostringstream cerr;
    std::streambuf* const old = std::cerr.rdbuf(cerr.rdbuf());
    const bool read = Rowvane::parseFromFile(folder + "missing.csv", back, ';');
    std::cerr.rdbuf(old);
    check(!read, "parseFromFile of a missing file");
    check(cerr.str() == "Unable to open file: " + folder + "missing.csv for reading.\n", "the failure line");
    check(back == Table{{"1.500000", "-2.000000"}, {"0.250000"}}, "the table after a failed read");

    if (failures != 0) return 1;
    std::printf("consumer: parse, parseFromFile and both writes work\n");
    return 0;
}
