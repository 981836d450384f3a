// Windows text mode as the library does it: the translation against the
// rules of the C runtime's text mode, on every platform and through reads of
// every size; on Windows, byte for byte against the C runtime's own
// text-mode reads of the same files, and through parseFromFile().
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rowvane.h"
#include "support.h"
#include "read.h"
#include "text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

namespace {

// What text mode reads of a whole file: the bytes before the first byte 26,
// without each CR that comes right before an LF.
std::string text_mode(const std::string& file) {
    const std::string text = file.substr(0, file.find('\x1A'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
    }
    return out;
}

// Random texts of up to `longest` bytes, mostly CR and LF; about every other
// one holds a byte 26 somewhere.
std::vector<std::string> texts(std::size_t count, std::size_t longest, unsigned seed) {
    std::mt19937 random(seed);
    const char common[] = {'\r', '\r', '\r', '\n', '\n', 'a', ','};
    std::vector<std::string> out;
    for (std::size_t t = 0; t < count; ++t) {
        std::string text(random() % (longest + 1), ' ');
        for (char& c : text) c = common[random() % sizeof common];
        if (!text.empty() && random() % 2 == 0) text[random() % text.size()] = '\x1A';
        out.push_back(text);
    }
    return out;
}

struct TextCase {
    const char* file;
    const char* text;
};

const TextCase kCases[] = {
    {"", ""},
    {"a\r\nb\r\n", "a\nb\n"},
    {"\r\n", "\n"},
    {"a\r", "a\r"},            // a CR at the end of the file stays
    {"\r", "\r"},
    {"a\rb", "a\rb"},          // so does one before any other byte
    {"a\r\r\nb", "a\r\nb"},    // of CR CR LF only the second CR goes
    {"\r\r\r\n\n", "\r\r\n\n"},
    {"\n\r", "\n\r"},
    {"a\r\x1A\r\n", "a\r"},    // a CR before byte 26 stays, and the text ends
    {"\x1A" "a", ""},
    {"a\n\x1A\r\nb", "a\n"},
};

// `file` translated in a heap buffer of its size and `after` line feeds
// more: with none, AddressSanitizer sees a read past the buffer's end; with
// some, a read past the end takes them for the LF of a CR LF.
std::string translated(const std::string& file, std::size_t after, bool& ended) {
    std::unique_ptr<char[]> buffer(new char[file.size() + after]);
    std::copy(file.begin(), file.end(), buffer.get());
    std::fill(buffer.get() + file.size(), buffer.get() + file.size() + after, '\n');
    ended = false;
    return std::string(buffer.get(), rowvane::translate_text(buffer.get(), file.size(), ended));
}

TEST(TranslateText, FollowsTheRules) {
    for (const TextCase& c : kCases) {
        // Also at every distance from the 16-byte rounds.
        for (std::size_t pad = 0; pad < 40; ++pad) {
            for (const std::size_t after : {0, 16}) {
                bool ended = false;
                const std::string text = translated(std::string(pad, 'x') + c.file, after, ended);
                EXPECT_EQ(show_bytes(text), show_bytes(std::string(pad, 'x') + c.text))
                    << show_bytes(c.file) << " after " << pad << " bytes, " << after << " line feeds past the end";
                EXPECT_EQ(ended, std::string(c.file).find('\x1A') != std::string::npos) << show_bytes(c.file);
            }
        }
    }
}

TEST(TranslateText, MatchesTheRulesOnRandomTexts) {
    // Long ones too: the first 15 CRs dropped take another path than the rest.
    for (const std::string& file : texts(3000, 600, 1)) {
        for (const std::size_t after : {0, 16}) {
            bool ended = false;
            const std::string text = translated(file, after, ended);
            ASSERT_EQ(show_bytes(text), show_bytes(text_mode(file))) << show_bytes(file);
            ASSERT_EQ(ended, file.find('\x1A') != std::string::npos) << show_bytes(file);
        }
    }
}

// Reads `file` through a TextReader whose reads of it return at most
// `piece` bytes each, asking for `n` at a time.
std::string read_through(const std::string& file, std::size_t n, std::size_t piece) {
    rowvane::TextReader reader;
    std::size_t at = 0;
    const auto read_file = [&](char* to, std::size_t count) {
        const std::size_t got = std::min(std::min(count, piece), file.size() - at);
        std::copy(file.begin() + at, file.begin() + at + got, to);
        at += got;
        return static_cast<long long>(got);
    };
    std::string out;
    std::vector<char> buffer(n);
    for (;;) {
        const long long got = reader.read(buffer.data(), n, read_file);
        if (got <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return out;
}

TEST(TextReader, GivesTheWholeTextWhateverTheReads) {
    for (const std::string& file : texts(300, 120, 2)) {
        const std::string want = show_bytes(text_mode(file));
        for (std::size_t n = 2; n <= 40; ++n) {
            ASSERT_EQ(show_bytes(read_through(file, n, n)), want) << show_bytes(file) << ", reads of " << n;
            // Files that give fewer bytes than asked for.
            ASSERT_EQ(show_bytes(read_through(file, 64, n - 1)), want) << show_bytes(file) << ", pieces of " << n - 1;
        }
    }
}

TEST(TextReader, EndsForGoodAtByte26) {
    rowvane::TextReader reader;
    int reads = 0;
    const auto read_file = [&](char* to, std::size_t) {
        ++reads;
        to[0] = '\x1A';
        return 1LL;
    };
    char buffer[8];
    EXPECT_EQ(reader.read(buffer, sizeof buffer, read_file), 0);
    EXPECT_EQ(reader.read(buffer, sizeof buffer, read_file), 0);
    EXPECT_EQ(reads, 1);
}

TEST(TextReader, FailsWithTheFile) {
    rowvane::TextReader reader;
    const auto fail = [](char*, std::size_t) { return -1LL; };
    char buffer[8];
    EXPECT_EQ(reader.read(buffer, sizeof buffer, fail), -1);
}

// A text file as the file seam gives it on Windows: translated by a
// TextReader, with its size at the open `size_at_open`, as for a file that
// grows after it is opened; its reads counted.
class GrowingTextFile {
public:
    GrowingTextFile(std::string bytes, std::size_t size_at_open) : bytes_(std::move(bytes)), size_(size_at_open) {}

    std::size_t size_hint() const { return size_; }
    long long read(char* buf, std::size_t n, std::size_t& taken) {
        taken = 0;
        return text_.read(buf, n, [&](char* to, std::size_t count) {
            ++reads_;
            const std::size_t given = std::min(count, bytes_.size() - at_);
            std::copy(bytes_.begin() + at_, bytes_.begin() + at_ + given, to);
            at_ += given;
            taken += given;
            return static_cast<long long>(given);
        });
    }
    long long reads() const { return reads_; }

private:
    std::string bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    long long reads_ = 0;
    rowvane::TextReader text_;
};

// A CR LF file that grew after its open is read on in normal chunks, as an
// LF file is: whether it has grown is judged on the bytes the file gave,
// not on the fewer that translation leaves. Sizes at the open of 1 byte and
// of a few rows.
TEST(TextReader, GrownFileIsReadInNormalChunks) {
    std::string rows;
    while (rows.size() < (2u << 20)) rows += "\r\nbcdefghij,klmnopqrstu";
    std::string lines;
    while (lines.size() < (2u << 20)) lines += "x\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::size_t size_at_open;
    } cases[] = {{"rows", "a" + rows, 1}, {"rows", "a" + rows, 101}, {"short lines", lines, 1}};
    for (const auto& c : cases) {
        GrowingTextFile file(c.bytes, c.size_at_open);
        Table table;
        ASSERT_TRUE(rowvane::read_table(file, table, ','));
        EXPECT_TRUE(table == Rowvane::parse(text_mode(c.bytes), ',')) << c.name;
        // One read of the size at the open, then chunks, and the one that
        // finds the end.
        EXPECT_LE(file.reads(), static_cast<long long>(c.bytes.size() / rowvane::kChunk + 3))
            << c.name << ", " << c.size_at_open << " bytes at the open";
    }
}

#if defined(_WIN32)
// The C runtime's own text mode: the file read in `n`-byte calls of _read.
std::string runtime_text_mode(const std::string& path, unsigned n) {
    int fd = -1;
    EXPECT_EQ(_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_TEXT, _SH_DENYNO, _S_IREAD), 0);
    std::string out;
    std::vector<char> buffer(n);
    for (int got; (got = _read(fd, buffer.data(), n)) > 0;) out.append(buffer.data(), static_cast<std::size_t>(got));
    _close(fd);
    return out;
}

// The library's: the file opened in binary mode, read in `n`-byte calls
// through a TextReader.
std::string library_text_mode(const std::string& path, unsigned n) {
    int fd = -1;
    EXPECT_EQ(_sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD), 0);
    rowvane::TextReader reader;
    const auto read_file = [fd](char* to, std::size_t count) {
        return static_cast<long long>(_read(fd, to, static_cast<unsigned>(count)));
    };
    std::string out;
    std::vector<char> buffer(n);
    for (long long got; (got = reader.read(buffer.data(), n, read_file)) > 0;) {
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    _close(fd);
    return out;
}

TEST(TextModeOnWindows, TheRuntimeFollowsTheRules) {
    ScratchFile file("text-mode-rules");
    for (const TextCase& c : kCases) {
        file.put(c.file);
        for (unsigned n : {2u, 3u, 4096u}) {
            EXPECT_EQ(show_bytes(runtime_text_mode(file.path(), n)), show_bytes(c.text))
                << show_bytes(c.file) << ", reads of " << n;
        }
    }
}

TEST(TextModeOnWindows, SameBytesAsTheRuntimesReads) {
    ScratchFile file("text-mode");
    for (const std::string& text : texts(150, 100, 3)) {
        file.put(text);
        const std::string runtime = show_bytes(runtime_text_mode(file.path(), 4096));
        EXPECT_EQ(runtime, show_bytes(text_mode(text))) << show_bytes(text);
        for (unsigned n = 2; n <= 34; ++n) {
            ASSERT_EQ(show_bytes(library_text_mode(file.path(), n)), show_bytes(runtime_text_mode(file.path(), n)))
                << show_bytes(text) << ", reads of " << n;
        }
    }
}

// parseFromFile() reads kChunk bytes at a time: files of several such
// chunks, whose CR LF pairs fall across every kind of chunk end, read as the
// runtime's text mode reads them.
TEST(TextModeOnWindows, ParseFromFileReadsWhatTheRuntimeReads) {
    ScratchFile file("text-mode-large");
    std::mt19937 random(4);
    const char common[] = {'\r', '\r', '\n', 'a', 'b', ',', '"'};
    for (int round = 0; round < 8; ++round) {
        std::string text(2 * rowvane::kChunk + random() % 100000, ' ');
        for (char& c : text) c = common[random() % sizeof common];
        // A CR, a CR LF or CR CR LF at the first chunk's end, in turn.
        const char* const ends[] = {"\r", "\r\n", "\r\r\n", "\n\r"};
        const std::string end = ends[round % 4];
        text.replace(rowvane::kChunk - end.size() + round / 4, end.size(), end);
        if (round == 7) text[rowvane::kChunk + rowvane::kChunk / 2] = '\x1A';
        file.put(text);
        Table table;
        ASSERT_TRUE(Rowvane::parseFromFile(file.path(), table, ','));
        EXPECT_TRUE(same_lines(show(table), show(Rowvane::parse(runtime_text_mode(file.path(), rowvane::kChunk), ','))))
            << "round " << round;
    }
}
#endif

}  // namespace
