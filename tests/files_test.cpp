// Reading files: what text mode hands over on each platform, the caller's
// table, and every failure with its line on std::cerr; paths that name no
// file in either direction.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rowvane.h"
#include "support.h"

namespace {

struct FileCase {
    const char* name;
    std::string content;
    char separator;
    const char* rows;          // as show() writes them
    const char* windows_rows;  // where Windows text mode reads differently
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.name; }

class ReadingFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadingFiles, ReplacesTheTableWithTheRows) {
    const FileCase& c = GetParam();
    ScratchFile file(std::string("read-") + c.name);
    file.put(c.content);
    Table table = {{"old", "rows"}, {"x"}, {"y"}};
    CaptureCerr cerr;
    ASSERT_TRUE(Rowvane::parseFromFile(file.path(), table, c.separator));
    EXPECT_EQ(show(table), kWindows && c.windows_rows != nullptr ? c.windows_rows : c.rows);
    EXPECT_EQ(cerr.text(), "");
}

const FileCase kFiles[] = {
    {"empty", "", ',', "", nullptr},
    {"line-feed", "\n", ',', "[]\n", nullptr},
    {"two-rows", "a,b\nc,d\n", ',', "[a][b]\n[c][d]\n", nullptr},
    {"crlf", "a,b\r\nc,d\r\n", ',', "[a][b{0D}]\n[c][d{0D}]\n", "[a][b]\n[c][d]\n"},
    {"crlf-quoted", "\"x\r\ny\"\n", ',', "[x{0D}{0A}y]\n", "[x{0A}y]\n"},
    {"lone-cr", "a\rb\n", ',', "[a{0D}b]\n", nullptr},
    {"cr-at-end", "a,b\r", ',', "[a][b{0D}]\n", nullptr},
    {"cr-cr-lf", "a\r\r\nb\n", ',', "[a{0D}{0D}]\n[b]\n", "[a{0D}]\n[b]\n"},
    {"byte-26", std::string("a,b\n\x1A" "c,d\n"), ',', "[a][b]\n[{1A}c][d]\n", "[a][b]\n"},
    {"cr-byte-26", std::string("a,b\r\x1A\n"), ',', "[a][b{0D}{1A}]\n", "[a][b{0D}]\n"},
    {"bom", "\xEF\xBB\xBF" "a,b\n", ',', "[{EF}{BB}{BF}a][b]\n", nullptr},
    {"nul", std::string("a\0b,c\n", 6), ',', "[a{00}b][c]\n", nullptr},
    {"no-final-line-feed", "a,b\nc,d", ',', "[a][b]\n[c][d]\n", nullptr},
    {"semicolon", "a;b\n", ';', "[a][b]\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Contents, ReadingFiles, ::testing::ValuesIn(kFiles));

// A file larger than the reader's chunks, with fields across chunk ends.
TEST(ReadingFilesLarge, ReadsAcrossChunks) {
    std::string content;
    for (int i = 0; i < 40000; ++i) {
        content += "field" + std::to_string(i) + ",\"quoted\n" + std::string(i % 50, 'q') + "\"\"x\"\n";
    }
    ScratchFile file("large");
    file.put(content);
    Table table;
    ASSERT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
    EXPECT_TRUE(same_lines(show(table), show(Rowvane::parse(content, ','))));
    EXPECT_EQ(table.size(), 40000u);
}

struct Failure {
    const char* name;
    std::string path;
    std::string line;  // the whole of std::cerr
};

std::ostream& operator<<(std::ostream& os, const Failure& f) { return os << f.name; }

class ReadingFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(ReadingFailures, ReportsAndLeavesTheTable) {
    const Failure& f = GetParam();
    Table table = {{"kept", "rows"}, {"x"}};
    const Table before = table;
    CaptureCerr cerr;
    EXPECT_FALSE(Rowvane::parseFromFile(f.path, table, ','));
    EXPECT_EQ(cerr.text(), f.line);
    EXPECT_EQ(table, before);
}

std::vector<Failure> failures() {
    const std::string missing = ScratchFile::folder() + "rowvane-no-such-file.csv";
    const std::string folder = ScratchFile::folder() + ".";
    auto cannot_open = [](const std::string& path) { return "Unable to open file: " + path + " for reading.\n"; };
    std::vector<Failure> cases = {
        {"missing", missing, cannot_open(missing)},
        {"empty-path", "", "Unable to open file:  for reading.\n"},
        {"folder", folder, cannot_open(folder)},
        {"missing-folder", missing + "/x.csv", cannot_open(missing + "/x.csv")},
    };
#if defined(__linux__)
    // Opening this file succeeds and every read of it fails.
    cases.push_back({"read-error", "/proc/self/mem", "Unable to read file: /proc/self/mem.\n"});
#endif
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Paths, ReadingFailures, ::testing::ValuesIn(failures()));

// No file name holds a NUL byte, so a path that does fails to open, though
// its bytes before the NUL name a file: that file is neither read nor
// changed, and none is created where they name none. The line holds the
// path's bytes as given.
TEST(PathWithNul, OpensNoFileInEitherDirection) {
    ScratchFile existing("nul-path");
    existing.put("keep,me\n");
    ScratchFile absent("nul-path-absent");
    const std::string nul_suffix("\0.suffix", 8);
    for (const std::string& path : {existing.path() + nul_suffix, absent.path() + nul_suffix}) {
        Table table = {{"old"}};
        Table text = {{"new"}};
        std::vector<std::vector<double>> numbers = {{1}};
        CaptureCerr cerr;
        EXPECT_FALSE(Rowvane::parseFromFile(path, table, ','));
        EXPECT_FALSE(Rowvane::write(path, text, ","));
        EXPECT_FALSE(Rowvane::write(path, numbers, ","));
        EXPECT_EQ(cerr.text(), "Unable to open file: " + path + " for reading.\n" +
                                   "Unable to open file: " + path + " for writing.\n" +
                                   "Unable to open file: " + path + " for writing.\n");
        EXPECT_EQ(table, Table{{"old"}});
    }
    EXPECT_EQ(existing.bytes(), "keep,me\n");
    EXPECT_FALSE(std::ifstream(absent.path()).is_open());
}

}  // namespace
