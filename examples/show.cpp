// rowvane-show: shows how Rowvane reads a delimited file, as a summary and
// row by row, either field by field or as an aligned table, with the bytes
// that are hard to see written as escapes; or rewrites the file with another
// separator through Rowvane::write.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
// No min and max macros in the way of std::min (mingw-w64's libstdc++ defines
// it already).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "field_rule.h"
#include "reading_model.h"
#include "rowvane.h"

namespace {

const char kUsage[] =
    "usage: rowvane-show [-s SEP] FILE\n"
    "       rowvane-show [-s SEP] [-t [-w WIDTH]] [-n COUNT | -r ROW] FILE\n"
    "       rowvane-show [-s SEP] --convert OUT [-o SEP] FILE\n"
    "\n"
    "Shows how Rowvane reads FILE (- for standard input), as\n"
    "Rowvane::parseFromFile reads it: each row and each of its fields, in\n"
    "brackets, with \\r \\n \\t \\0 \\\\ \\] for CR, LF, tab, NUL, backslash and ],\n"
    "and \\xHH for the other control characters, a byte order mark and bytes\n"
    "that are not UTF-8 text; then a summary of the whole file: its rows and\n"
    "lines, the fields per row (least and most, and the first rows whose number\n"
    "differs from the first row's), the fields that span lines, with where the\n"
    "first and the longest of them run, and the rows that end in CR. A warning\n"
    "says when rows are far fewer than lines, as stray double quotes make\n"
    "them. A text that ends inside a quoted section is read whole, its rest in\n"
    "the last field; a warning names that field and the line and column it\n"
    "begins at. With --convert, writes the rows to OUT (- for standard output)\n"
    "instead, as Rowvane::write does, and says what the writing changed.\n"
    "\n"
    "  -s, --separator SEP          the separator FILE is read with (default ,);\n"
    "                               not a line feed, which ends every row\n"
    "  -t, --table                  show the rows as a table, one line a row:\n"
    "                               columns padded, fields cut to WIDTH\n"
    "                               characters, the escapes but \\]\n"
    "  -w, --width WIDTH            the most characters a field takes in the\n"
    "                               table, its cut marked with an ellipsis\n"
    "                               (default 24)\n"
    "  -n, --first COUNT            show the first COUNT rows only (0: the\n"
    "                               summary alone)\n"
    "  -r, --row ROW                show row ROW only (rows count from 1)\n"
    "  -c, --convert OUT            write the rows to OUT (- for standard output)\n"
    "  -o, --output-separator SEP   the separator OUT is written with: as for -s,\n"
    "                               or any text, empty included (default: the\n"
    "                               separator FILE is read with)\n"
    "  -h, --help                   show this text\n"
    "      --version                show the version of Rowvane it is built with\n"
    "\n"
    "Values follow their option as the next argument, or joined to it: -s';',\n"
    "--separator=';'. SEP is one character as it is (-s ';'), a name in any\n"
    "case (tab, space, comma, semicolon, pipe), a byte in hexadecimal (0x09),\n"
    "or text with the escapes of the listing (-s '\\t', -o '\\t|\\t').\n"
    "\n"
    "Exit status: 0 on success, 1 when FILE cannot be read, it has no row ROW,\n"
    "or OUT cannot be written (the line on standard error says why), 2 for bad\n"
    "arguments.\n";

// The table's cut marker, U+2026 HORIZONTAL ELLIPSIS in UTF-8, one character.
const char kCutMarker[] = "\xE2\x80\xA6";
const std::size_t kDefaultWidth = 24;
// How many of the rows whose number of fields differs the summary names.
const std::size_t kDifferingRowsNamed = 5;
const char kColumnGap[] = " | ";

typedef std::vector<std::vector<std::string>> Table;

struct Options {
    bool help = false;
    bool version = false;
    std::string file;
    char separator = ',';
    bool table = false;
    bool has_width = false;
    std::size_t width = kDefaultWidth;
    bool has_first = false;
    std::size_t first = 0;
    std::size_t row = 0;  // 0: no -r
    bool convert = false;
    std::string out;
    bool has_out_separator = false;
    std::string out_separator;
};

// Exit status 2 with a message that says what was wrong.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "rowvane-show: %s\nTry 'rowvane-show --help'.\n", message.c_str());
    return 2;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of two hexadecimal digits at `p`; false when they are not.
bool hex_byte(const char* p, char& byte) {
    const int high = hex_digit(p[0]);
    const int low = high < 0 ? -1 : hex_digit(p[1]);
    if (low < 0) return false;
    byte = static_cast<char>(high * 16 + low);
    return true;
}

// A separator given by name, in any case, or as 0xHH; false when `text` is
// neither.
bool named_byte(const std::string& text, char& byte) {
    static const struct {
        const char* name;
        char byte;
    } kNames[] = {{"tab", '\t'}, {"space", ' '}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}};
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& n : kNames) {
        if (lower == n.name) {
            byte = n.byte;
            return true;
        }
    }
    if ((text.size() != 3 && text.size() != 4) || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    const std::string digits = text.size() == 3 ? "0" + text.substr(2) : text.substr(2);
    return hex_byte(digits.c_str(), byte);
}

// `text` with the listing's escapes (\r \n \t \0 \\ \] \xHH) read; false,
// with `bad` set to the escape that is none of these, otherwise.
bool unescape(const std::string& text, std::string& bytes, std::string& bad) {
    static const char kEscapes[][2] = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'0', '\0'}, {'\\', '\\'}, {']', ']'}};
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        const std::size_t left = text.size() - i - 1;
        char byte = 0;
        bool found = false;
        if (left >= 3 && text[i + 1] == 'x' && hex_byte(&text[i + 2], byte)) {
            bytes += byte;
            i += 3;
            continue;
        }
        for (const auto& e : kEscapes) {
            if (left >= 1 && text[i + 1] == e[0]) {
                bytes += e[1];
                found = true;
            }
        }
        if (!found) {
            bad = text.substr(i, left >= 1 && text[i + 1] == 'x' ? 4 : 2);
            return false;
        }
        ++i;
    }
    return true;
}

// The bytes a SEP value stands for: one character as it is, a name, 0xHH, or
// text with escapes; 0, or the exit status for bad arguments.
int separator_bytes(const std::string& value, std::string& bytes) {
    char byte;
    if (value.size() == 1) {
        bytes = value;
    } else if (named_byte(value, byte)) {
        bytes.assign(1, byte);
    } else {
        std::string bad;
        if (!unescape(value, bytes, bad)) {
            return usage_error("'" + bad + "' in '" + value +
                               "' is no escape: a backslash begins \\r \\n \\t \\0 \\\\ \\] or \\xHH");
        }
    }
    return 0;
}

// A count given as decimal digits; false for anything else, or a number too
// large to count rows with.
bool parse_count(const std::string& text, std::size_t& count) {
    const std::size_t kMax = static_cast<std::size_t>(-1);
    if (text.empty()) return false;
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (count > (kMax - digit) / 10) return false;
        count = count * 10 + digit;
    }
    return true;
}

// The options that take a value, and those that take none.
struct Option {
    char letter;
    const char* name;
    bool takes_value;
};
const Option kOptions[] = {{'s', "separator", true}, {'t', "table", false},  {'w', "width", true},
                           {'n', "first", true},     {'r', "row", true},     {'c', "convert", true},
                           {'o', "output-separator", true}};

// Sets the option `letter` to `value`; 0, or the exit status for bad
// arguments.
int set_option(char letter, const std::string& value, Options& options) {
    if (letter == 's') {
        std::string bytes;
        const int status = separator_bytes(value, bytes);
        if (status != 0) return status;
        if (bytes.size() != 1) {
            return usage_error("the separator to read with is one byte, not '" + value +
                               "' (a character, tab, space, comma, semicolon, pipe, 0xHH or an escape)");
        }
        options.separator = bytes[0];
        // A line feed outside a quoted section ends the row before the
        // separator is looked at, so it would read every file as with no
        // separator at all.
        if (options.separator == '\n') {
            return usage_error("the separator to read with cannot be a line feed, which ends every row");
        }
    } else if (letter == 't') {
        options.table = true;
    } else if (letter == 'w' || letter == 'n' || letter == 'r') {
        std::size_t count;
        if (!parse_count(value, count) || (letter != 'n' && count == 0)) {
            return usage_error(std::string("-") + letter + " takes a number" + (letter == 'n' ? "" : " from 1") +
                               ", not '" + value + "'");
        }
        if (letter == 'w') {
            options.has_width = true;
            options.width = count;
        } else if (letter == 'n') {
            options.has_first = true;
            options.first = count;
        } else {
            options.row = count;
        }
    } else if (letter == 'c') {
        options.convert = true;
        options.out = value;
    } else {
        options.has_out_separator = true;
        return separator_bytes(value, options.out_separator);
    }
    return 0;
}

// Returns 0 with `options` filled in, or the exit status for bad arguments.
// A value follows its option as the next argument, or joined to it (-s;
// and --separator=;).
int parse_arguments(int argc, char** argv, Options& options) {
    bool have_file = false;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!only_files && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                only_files = true;
                continue;
            }
            if (arg == "-h" || arg == "--help") {
                options.help = true;
                return 0;
            }
            if (arg == "--version") {
                options.version = true;
                return 0;
            }
            // The option's own part, and its value when joined to it.
            const bool long_form = arg[1] == '-';
            const std::size_t equals = long_form ? arg.find('=') : std::string::npos;
            const std::string name = long_form ? arg.substr(0, equals) : arg.substr(0, 2);
            const Option* option = nullptr;
            for (const Option& o : kOptions) {
                if (long_form ? name.compare(2, std::string::npos, o.name) == 0 : name[1] == o.letter) option = &o;
            }
            if (option == nullptr) return usage_error("unknown option '" + (long_form ? name : arg) + "'");
            std::string value;
            if (!option->takes_value) {
                if (long_form ? equals != std::string::npos : arg.size() > 2) {
                    return usage_error("option '" + name + "' takes no value");
                }
            } else if (long_form && equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (!long_form && arg.size() > 2) {
                value = arg.substr(2);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usage_error("option '" + name + "' needs a value");
            }
            const int status = set_option(option->letter, value, options);
            if (status != 0) return status;
            continue;
        }
        if (have_file) return usage_error("one FILE only, but '" + arg + "' follows '" + options.file + "'");
        options.file = arg;
        have_file = true;
    }
    if (!have_file) return usage_error("no FILE given");
    if (options.has_out_separator && !options.convert) return usage_error("-o is for --convert only");
    if (options.convert && (options.table || options.has_first || options.row != 0)) {
        return usage_error("-t, -n and -r choose what is shown, and --convert shows nothing");
    }
    if (options.has_width && !options.table) return usage_error("-w is for --table only");
    if (options.has_first && options.row != 0) return usage_error("-n and -r do not go together");
    if (!options.has_out_separator) options.out_separator = std::string(1, options.separator);
    return 0;
}

// Reads all of `in`, handing `take` each piece; false, with errno set, when
// a read fails. A short count is the end of the file or an error: reading on
// after it would wait for a second end of file where standard input is a
// terminal.
template <typename Take>
bool read_pieces(std::FILE* in, Take take) {
    char buffer[1 << 16];
    std::size_t got;
    do {
        got = std::fread(buffer, 1, sizeof buffer, in);
        take(buffer, got);
    } while (got == sizeof buffer);
    return !std::ferror(in);
}

bool read_all(std::FILE* in, std::string& text) {
    return read_pieces(in, [&](const char* bytes, std::size_t n) { text.append(bytes, n); });
}

// A place in the text: its line, and its column, the byte of that line.
// Each counts from 1.
struct Place {
    std::size_t line = 1, column = 1;
};

// A field that spans lines: its row and field, and the line it begins at and
// the line feeds it holds.
struct Span {
    std::size_t row = 0, field = 0, line = 0, feeds = 0;
};

// A row whose number of fields differs from the first row's: its number, the
// line it begins at and its fields.
struct Differing {
    std::size_t row, line, fields;
};

// What the summary tells of the whole text, found by walking it by the
// reading rules (their plain model, which the test suite checks against
// Rowvane's own reader) a piece at a time, with no row kept: its lines, the
// fields per row, the fields that span lines, the rows that end in CR, and
// where a field that holds the rest of the text begins.
class TextScan {
public:
    explicit TextScan(char separator) : model_(separator) {}

    void feed(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) step(bytes[i]);
    }

    // The end of the text: a row still open ends there.
    void finish() {
        open_section_ = model_.in_section();
        if (open_section_) {
            open_.row = rows_;
            open_.field = field_;
            open_.line = field_at_.line;
            open_column_ = field_at_.column;
        }
        if (model_.row_open()) end_row();
    }

    // Lines of the text, the last one counted whether or not a line feed ends
    // it.
    std::size_t lines() const { return at_.line - (last_ == '\n' ? 1 : 0); }
    std::size_t rows() const { return rows_; }
    std::size_t fields() const { return fields_; }
    // The least and most fields of a row, and those of the first row.
    std::size_t least() const { return least_; }
    std::size_t most() const { return most_; }
    std::size_t first_row_fields() const { return first_row_fields_; }
    // The rows whose number of fields differs from the first row's, and the
    // first of them.
    std::size_t differing_rows() const { return differing_rows_; }
    const std::vector<Differing>& differing() const { return differing_; }
    // The fields that span lines, the first of them and the longest (of most
    // line feeds, the first of those).
    std::size_t spanning() const { return spanning_; }
    const Span& first_span() const { return first_span_; }
    const Span& longest_span() const { return longest_span_; }
    // The last line a spanning field reaches. The field that holds the rest of
    // a text ending inside a quoted section may end with the text's last line
    // feed, which begins no line.
    std::size_t last_line(const Span& span) const { return std::min(span.line + span.feeds, lines()); }
    // Rows whose last field ends in CR.
    std::size_t cr_rows() const { return cr_rows_; }

    // Whether the text ends inside a quoted section; if so, `field` is the
    // field that holds the rest of the text (its feeds unset), and `column`
    // the column it begins at. That is where a double quote went unclosed:
    // its field, not the last section opened, which may be a later one that
    // the stray quote's section ended just before.
    bool ends_in_open_section(Span& field, std::size_t& column) const {
        field = open_;
        column = open_column_;
        return open_section_;
    }

private:
    using Byte = rowvane::ReadingModel::Byte;

    void step(char c) {
        // A row begins with the first byte that opens it or ends it.
        const bool was_open = model_.row_open();
        const Byte kind = model_.step(c);
        if (!was_open && (model_.row_open() || kind == Byte::row_end)) {
            ++rows_;
            row_line_ = at_.line;
            field_ = 0;
            begin_field();
        }
        if (kind == Byte::data) {
            feeds_ += c == '\n';
            ends_in_cr_ = c == '\r';
        } else if (kind == Byte::field_end) {
            end_field();
        } else if (kind == Byte::row_end) {
            end_row();
        }
        last_ = c;
        if (c == '\n') {
            ++at_.line;
            at_.column = 1;
        } else {
            ++at_.column;
        }
        if (kind == Byte::field_end) begin_field();
    }

    void begin_field() {
        ++field_;
        field_at_ = at_;
        feeds_ = 0;
        ends_in_cr_ = false;
    }

    void end_field() {
        ++fields_;
        if (feeds_ == 0) return;
        const Span span{rows_, field_, field_at_.line, feeds_};
        if (spanning_++ == 0) first_span_ = span;
        if (span.feeds > longest_span_.feeds) longest_span_ = span;
    }

    void end_row() {
        end_field();
        cr_rows_ += ends_in_cr_;
        if (rows_ == 1) first_row_fields_ = least_ = most_ = field_;
        least_ = std::min(least_, field_);
        most_ = std::max(most_, field_);
        if (field_ != first_row_fields_ && differing_rows_++ < kDifferingRowsNamed) {
            differing_.push_back({rows_, row_line_, field_});
        }
    }

    rowvane::ReadingModel model_;
    char last_ = '\n';  // as if before the text, so that empty text has no line
    Place at_;          // the next byte's place
    std::size_t rows_ = 0, fields_ = 0, row_line_ = 0;
    // The field being read: its number in the row, its place, its line
    // feeds, whether its last data byte is a CR.
    std::size_t field_ = 0;
    Place field_at_;
    std::size_t feeds_ = 0;
    bool ends_in_cr_ = false;
    std::size_t least_ = 0, most_ = 0, first_row_fields_ = 0, differing_rows_ = 0;
    std::vector<Differing> differing_;
    std::size_t spanning_ = 0;
    Span first_span_, longest_span_;
    std::size_t cr_rows_ = 0;
    bool open_section_ = false;
    Span open_;
    std::size_t open_column_ = 0;
};

// Runs `call`, which may write the library's failure line to std::cerr, and
// gives that line the tool's prefix, as the tool's own lines have.
template <typename Call>
bool with_prefix(Call call) {
    std::ostringstream line;
    bool done;
    {
        // Put back however the call ends.
        struct Redirect {
            std::streambuf* old;
            ~Redirect() { std::cerr.rdbuf(old); }
        } redirect{std::cerr.rdbuf(line.rdbuf())};
        done = call();
    }
    if (!line.str().empty()) std::fprintf(stderr, "rowvane-show: %s", line.str().c_str());
    return done;
}

// What FILE is: a regular file, one that may give its text once only (a
// pipe, a terminal, a socket), or a path that the library refuses with its
// own line (none there, or a folder).
enum class Source { regular, once, refused };

Source source_of(const std::string& path) {
#if defined(_WIN32)
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0) return Source::refused;
    const unsigned type = status.st_mode & _S_IFMT;
    if (type == _S_IFREG) return Source::regular;
    return type == _S_IFDIR ? Source::refused : Source::once;
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return Source::refused;
    if (S_ISREG(status.st_mode)) return Source::regular;
    return S_ISDIR(status.st_mode) ? Source::refused : Source::once;
#endif
}

// Feeds the scan all of `in`, and keeps the text in `text` where it is
// given; false after a line on standard error when a read fails.
bool scan_stream(std::FILE* in, const char* name, TextScan& scan, std::string* text) {
    const bool read = read_pieces(in, [&](const char* bytes, std::size_t n) {
        scan.feed(bytes, n);
        if (text != nullptr) text->append(bytes, n);
    });
    if (!read) {
        std::fprintf(stderr, "rowvane-show: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    scan.finish();
    return true;
}

// Feeds `scan` the text of FILE (standard input for "-"), in text mode,
// and reads its rows into `rows` where `keep_rows` is set; false after a
// line on standard error that says why not. A regular file's rows are
// Rowvane::parseFromFile's, and the scan reads the file a second time, a
// piece at a time, which must find as many rows; a path that is no file the
// library refuses with its own line. Any other text (standard input, a
// pipe named as FILE, and a regular file when no row is kept) is read once,
// its rows Rowvane::parse's.
bool read_input(const Options& options, bool keep_rows, Table& rows, TextScan& scan) {
    const bool standard_input = options.file == "-";
    const char* const name = standard_input ? "standard input" : options.file.c_str();
    const Source source = standard_input ? Source::once : source_of(options.file);
    if (source == Source::refused || (source == Source::regular && keep_rows)) {
        if (!with_prefix([&] { return Rowvane::parseFromFile(options.file, rows, options.separator); })) {
            return false;
        }
        std::FILE* in = std::fopen(name, "r");
        if (in == nullptr) {
            std::fprintf(stderr, "rowvane-show: %s: read, then not read again: %s\n", name, std::strerror(errno));
            return false;
        }
        const bool scanned = scan_stream(in, name, scan, nullptr);
        std::fclose(in);
        if (scanned && scan.rows() != rows.size()) {
            std::fprintf(stderr, "rowvane-show: %s: read twice, with %zu rows and then %zu: the file changed\n", name,
                         rows.size(), scan.rows());
            return false;
        }
        return scanned;
    }
    std::FILE* in = standard_input ? stdin : std::fopen(name, "r");
    if (in == nullptr) {
        std::fprintf(stderr, "rowvane-show: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    std::string text;
    const bool scanned = scan_stream(in, name, scan, keep_rows ? &text : nullptr);
    if (!standard_input) std::fclose(in);
    if (scanned && keep_rows) rows = Rowvane::parse(text, options.separator);
    return scanned;
}

// The length of the well-formed UTF-8 sequence that starts at p, of n bytes,
// with the character it encodes; 0 when there is none.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, unsigned long& character) {
    std::size_t length;
    // The range of the second byte, narrower than 80-BF after E0, ED, F0 and
    // F4: no overlong forms, surrogates or characters past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        if (p[0] == 0xE0) low = 0xA0;
        if (p[0] == 0xED) high = 0x9F;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        if (p[0] == 0xF0) low = 0x90;
        if (p[0] == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high) return 0;
    character = p[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && (p[i] < 0x80 || p[i] > 0xBF)) return 0;
        character = character << 6 | (p[i] & 0x3F);
    }
    return length;
}

void append_hex(std::string& out, unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

// The field's bytes, with those that are hard to see written as escapes, and
// ] too where `bracket` is set. UTF-8 text is shown as it is, but for the C1
// control characters and the byte order mark, whose bytes are written as \xHH.
void append_visible(std::string& out, const std::string& field, bool bracket) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(field.data());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = bytes[i];
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            case '\\': out += "\\\\"; break;
            case ']': out += bracket ? "\\]" : "]"; break;
            default:
                if (c >= 32 && c < 127) {
                    out += static_cast<char>(c);
                    break;
                }
                unsigned long character = 0;
                const std::size_t length = c >= 128 ? utf8_sequence(bytes + i, field.size() - i, character) : 0;
                if (length == 0) {
                    append_hex(out, c);
                } else {
                    const bool hidden = character < 0xA0 || character == 0xFEFF;
                    for (std::size_t k = 0; k < length; ++k) {
                        if (hidden) {
                            append_hex(out, bytes[i + k]);
                        } else {
                            out += static_cast<char>(bytes[i + k]);
                        }
                    }
                    i += length - 1;
                }
        }
    }
}

const char* plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// "N rows", "1 field" and the like.
std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + plural(n, one, many);
}

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Each row of rows[begin, end) and each of its fields, in brackets.
void list_rows(const Table& rows, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t r = begin; r < end; ++r) {
        text = "row " + std::to_string(r + 1) + " (" + count(rows[r].size(), "field", "fields") + ")\n";
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            text += "  " + std::to_string(f + 1) + ": [";
            append_visible(text, rows[r][f], true);
            text += "]\n";
        }
        put(text);
    }
}

// Characters of a shown field: its bytes but UTF-8 continuation bytes, as
// every byte that is not UTF-8 text is shown as an escape.
std::size_t characters(const std::string& shown) {
    std::size_t n = 0;
    for (const char c : shown) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The shown field cut to `width` characters, the last of them the cut
// marker, when it has more; an escape or a character is kept whole or not
// at all.
void cut(std::string& shown, std::size_t width) {
    if (characters(shown) <= width) return;
    std::size_t kept = 0, end = 0;
    while (end < shown.size()) {
        std::size_t length = 1, size = 1;
        if (shown[end] == '\\') {
            length = size = shown[end + 1] == 'x' ? 4 : 2;
        } else {
            while (end + size < shown.size() && (static_cast<unsigned char>(shown[end + size]) & 0xC0) == 0x80) ++size;
        }
        if (kept + length > width - 1) break;
        kept += length;
        end += size;
    }
    shown.resize(end);
    shown += kCutMarker;
}

std::string table_cell(const std::string& field, std::size_t width) {
    std::string shown;
    append_visible(shown, field, false);
    cut(shown, width);
    return shown;
}

// Rows[begin, end) as a table: the row's number, then its fields in columns
// padded to the widest field shown in each, a row's last field unpadded.
void table_rows(const Table& rows, std::size_t begin, std::size_t end, std::size_t width) {
    std::vector<std::size_t> widths;
    for (std::size_t r = begin; r < end; ++r) {
        if (rows[r].size() > widths.size()) widths.resize(rows[r].size(), 0);
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            const std::size_t n = characters(table_cell(rows[r][f], width));
            if (n > widths[f]) widths[f] = n;
        }
    }
    const std::size_t number_width = std::to_string(end).size();
    std::string text;
    for (std::size_t r = begin; r < end; ++r) {
        const std::string number = std::to_string(r + 1);
        text.assign(number_width - number.size(), ' ');
        text += number;
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            const std::string shown = table_cell(rows[r][f], width);
            text += kColumnGap;
            text += shown;
            if (f + 1 < rows[r].size()) text.append(widths[f] - characters(shown), ' ');
        }
        text += '\n';
        put(text);
    }
}

std::string span_text(const TextScan& scan, const Span& span) {
    return "field " + std::to_string(span.field) + " of row " + std::to_string(span.row) + ", lines " +
           std::to_string(span.line) + " to " + std::to_string(scan.last_line(span));
}

// The line of the summary, and of --convert, for rows that end in CR; empty
// when none does.
std::string cr_line(const TextScan& scan) {
    if (scan.cr_rows() == 0) return "";
    const std::string rows =
        scan.cr_rows() == scan.rows() ? "every row ends" : count(scan.cr_rows(), "row ends", "rows end");
    return rows + " in CR, as lines ending in CR LF do: the CR is data, the last byte of the row's last field\n";
}

// The rows and lines of the whole text, the fields per row, the fields that
// span lines, and the rows that end in CR.
void summarize(const TextScan& scan) {
    if (scan.rows() == 0) {
        put("0 rows\n");
        return;
    }
    std::string text = count(scan.rows(), "row", "rows") + " in " + count(scan.lines(), "line", "lines") + "\n";
    if (scan.least() == scan.most()) {
        text += count(scan.least(), "field", "fields") + " in every row\n";
    } else {
        const std::size_t differing = scan.differing_rows();
        text += std::to_string(scan.least()) + " to " + std::to_string(scan.most()) + " fields per row; row 1 has " +
                std::to_string(scan.first_row_fields()) + ", and " + count(differing, "row has", "rows have") +
                " another number" + (differing > kDifferingRowsNamed ? ", the first of them:\n" : ":\n");
        for (const Differing& d : scan.differing()) {
            text += "  row " + std::to_string(d.row) + " (line " + std::to_string(d.line) +
                    "): " + count(d.fields, "field", "fields") + "\n";
        }
    }
    if (scan.spanning() == 1) {
        text += "1 field spans lines: " + span_text(scan, scan.first_span()) + "\n";
    } else if (scan.spanning() > 1) {
        const Span& first = scan.first_span();
        const Span& longest = scan.longest_span();
        text += count(scan.spanning(), "field spans", "fields span") + " lines:\n";
        if (longest.row == first.row && longest.field == first.field) {
            text += "  the first and longest, " + span_text(scan, first) + "\n";
        } else {
            text += "  the first, " + span_text(scan, first) + "\n";
            text += "  the longest, " + span_text(scan, longest) + "\n";
        }
    }
    text += cr_line(scan);
    put(text);
}

// The warnings on standard error that the scan gives cause for: a text that
// ends inside a quoted section, and fields spanning so many lines that rows
// are far fewer than lines, which stray double quotes are the likely cause of.
void warn(const TextScan& scan) {
    Span field;
    std::size_t column;
    if (scan.ends_in_open_section(field, column)) {
        std::fprintf(stderr,
                     "rowvane-show: warning: the text ends inside a quoted section, so field %zu of row %zu holds "
                     "the rest of the text; that field begins at line %zu, column %zu\n",
                     field.field, field.row, field.line, column);
    }
    if (2 * scan.rows() < scan.lines()) {
        std::fprintf(stderr,
                     "rowvane-show: warning: %s in %s, as fields span most of the lines: stray double quotes "
                     "are the likely cause, since a double quote anywhere in a field opens a quoted section, in "
                     "which line feeds and separators are data, up to the next double quote (the summary names "
                     "the longest such field)\n",
                     count(scan.rows(), "row", "rows").c_str(), count(scan.lines(), "line", "lines").c_str());
    }
}

// What Rowvane::write does to the fields, by the writer's own field rule
// (src/field_rule.h): how many it quotes, and how many double quotes it
// replaces by U+201D in the others.
struct Changes {
    std::size_t quoted = 0, replaced = 0;
};

Changes changes_of(const Table& rows, const std::string& separator) {
    const rowvane::FieldRule rule(separator);
    Changes changes;
    for (const auto& row : rows) {
        for (const std::string& field : row) {
            switch (rule.form_of(field.data(), field.size())) {
            case rowvane::FieldRule::Form::Quoted:
                ++changes.quoted;
                break;
            case rowvane::FieldRule::Form::Replaced:
                changes.replaced += static_cast<std::size_t>(std::count(field.begin(), field.end(), '"'));
                break;
            case rowvane::FieldRule::Form::Unchanged:
                break;
            }
        }
    }
    return changes;
}

// What --convert says: the rows written, where, and what the writing changed.
std::string convert_report(const Table& rows, const TextScan& scan, const std::string& out,
                           const std::string& separator) {
    const Changes changes = changes_of(rows, separator);
    return count(rows.size(), "row", "rows") + " written to " + out + ": " +
           count(changes.quoted, "field", "fields") + " quoted, " +
           count(changes.replaced, "double quote", "double quotes") + " replaced by U+201D \xE2\x80\x9D\n" +
           cr_line(scan);
}

// Rowvane::write, with the tool's prefix on the library's failure line.
bool write_rows(const std::string& path, Table& rows, const std::string& separator) {
    return with_prefix([&] { return Rowvane::write(path, rows, separator); });
}

// A new, empty file in the system's folder for temporary files, created so
// that no file there already can be taken for it; "" when none can be made.
std::string temporary_file() {
#if defined(_WIN32)
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder || GetTempFileNameA(folder, "rvs", 0, name) == 0) return "";
    return name;
#else
    const char* const folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/rowvane-show.XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) return "";
    close(fd);
    return name;
#endif
}

// Rowvane::write to standard output: the rows go to a temporary file, whose
// bytes are then copied to standard output as they are (on Windows with
// their CR LF line ends, written once).
bool write_to_standard_output(Table& rows, const std::string& separator) {
    const std::string temporary = temporary_file();
    if (temporary.empty()) {
        std::fprintf(stderr, "rowvane-show: cannot make a temporary file: %s\n", std::strerror(errno));
        return false;
    }
    bool done = write_rows(temporary, rows, separator);
    if (done) {
        std::string bytes;
        std::FILE* in = std::fopen(temporary.c_str(), "rb");
        done = in != nullptr && read_all(in, bytes);
        if (!done) std::fprintf(stderr, "rowvane-show: %s: %s\n", temporary.c_str(), std::strerror(errno));
        if (in != nullptr) std::fclose(in);
#if defined(_WIN32)
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        if (done) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    std::remove(temporary.c_str());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parse_arguments(argc, argv, options);
    if (status != 0) return status;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        // The version of the header the tool is built with, the library's.
        std::printf("rowvane-show (Rowvane) %d.%d.%d\n", ROWVANE_VERSION_MAJOR, ROWVANE_VERSION_MINOR,
                    ROWVANE_VERSION_PATCH);
        return 0;
    }

    try {
        Table rows;
        TextScan scan(options.separator);
        // The summary alone needs no row kept.
        const bool keep_rows = !(options.has_first && options.first == 0);
        if (!read_input(options, keep_rows, rows, scan)) return 1;
        warn(scan);
        if (options.row > rows.size()) {
            std::fprintf(stderr, "rowvane-show: %s has %s, so no row %zu\n",
                         options.file == "-" ? "standard input" : options.file.c_str(),
                         count(rows.size(), "row", "rows").c_str(), options.row);
            return 1;
        }
        if (options.convert && options.out == "-") {
            if (!write_to_standard_output(rows, options.out_separator)) return 1;
            // Standard output holds the rows alone.
            std::fputs(convert_report(rows, scan, "standard output", options.out_separator).c_str(), stderr);
        } else if (options.convert) {
            // Rowvane's own line tells why OUT could not be written.
            if (!write_rows(options.out, rows, options.out_separator)) return 1;
            put(convert_report(rows, scan, options.out, options.out_separator));
        } else {
            std::size_t begin = 0, end = rows.size();
            if (options.row != 0) {
                begin = options.row - 1;
                end = options.row;
            } else if (options.has_first && options.first < end) {
                end = options.first;
            }
            if (options.table) {
                table_rows(rows, begin, end, options.width);
            } else {
                list_rows(rows, begin, end);
            }
            summarize(scan);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "rowvane-show: out of memory\n");
        return 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "rowvane-show: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
