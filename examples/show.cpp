// rowvane-show: shows how Rowvane reads a delimited file, row by row and field
// by field, with the bytes that are hard to see written as escapes; or
// rewrites the file with another separator through Rowvane::write.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "rowvane.h"

namespace {

const char kUsage[] =
    "usage: rowvane-show [-s SEP] FILE\n"
    "       rowvane-show [-s SEP] --convert OUT [-o SEP] FILE\n"
    "\n"
    "Shows how Rowvane reads FILE (- for standard input), as Rowvane::parse\n"
    "reads its text: each row and each of its fields, in brackets, with\n"
    "\\r \\n \\t \\0 \\\\ \\] for CR, LF, tab, NUL, backslash and ], and \\xHH\n"
    "for the other control characters, a byte order mark and bytes that are\n"
    "not UTF-8 text. With --convert, writes the rows to OUT (- for standard\n"
    "output) instead, as Rowvane::write does. A text that ends inside a quoted\n"
    "section is read whole, its rest in the last field; a warning names that\n"
    "field and the line and byte of the text where it begins.\n"
    "\n"
    "  -s, --separator SEP          the separator FILE is read with (default ,);\n"
    "                               not a line feed, which ends every row\n"
    "  -c, --convert OUT            write the rows to OUT (- for standard output)\n"
    "  -o, --output-separator SEP   the separator OUT is written with: as for -s,\n"
    "                               or any text as it is, empty included\n"
    "                               (default: the separator FILE is read with)\n"
    "  -h, --help                   show this text\n"
    "\n"
    "Values follow their option as the next argument, or joined to it: -s';',\n"
    "--separator=';'. SEP is one character (-s ';'), a name in any case (tab,\n"
    "space, comma, semicolon, pipe) or a byte in hexadecimal (-s 0x09).\n"
    "\n"
    "Exit status: 0 on success, 1 when FILE cannot be read or OUT cannot be\n"
    "written (the line on standard error says why), 2 for bad arguments.\n";

struct Options {
    bool help = false;
    std::string file;
    char separator = ',';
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
    if ((text.size() == 3 || text.size() == 4) && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        int value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const int digit = hex_digit(text[i]);
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        byte = static_cast<char>(value);
        return true;
    }
    return false;
}

// The options that take a value: -s, -c, -o and their long names.
struct ValueOption {
    char letter;
    const char* name;
};
const ValueOption kValueOptions[] = {{'s', "separator"}, {'c', "convert"}, {'o', "output-separator"}};

// Sets the option `letter` to `value`; 0, or the exit status for bad
// arguments.
int set_option(char letter, const std::string& value, Options& options) {
    if (letter == 's') {
        if (value.size() == 1) {
            options.separator = value[0];
        } else if (!named_byte(value, options.separator)) {
            return usage_error("the separator to read with is one byte, not '" + value +
                               "' (a character, tab, space, comma, semicolon, pipe or 0xHH)");
        }
        // A line feed outside a quoted section ends the row before the
        // separator is looked at, so it would read every file as with no
        // separator at all.
        if (options.separator == '\n') {
            return usage_error("the separator to read with cannot be a line feed, which ends every row");
        }
    } else if (letter == 'c') {
        options.convert = true;
        options.out = value;
    } else {
        options.has_out_separator = true;
        char byte;
        options.out_separator = named_byte(value, byte) ? std::string(1, byte) : value;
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
            // The option's own part, and its value when joined to it.
            const bool long_form = arg[1] == '-';
            const std::size_t equals = long_form ? arg.find('=') : std::string::npos;
            const std::string name = long_form ? arg.substr(0, equals) : arg.substr(0, 2);
            const ValueOption* option = nullptr;
            for (const ValueOption& o : kValueOptions) {
                if (long_form ? name.compare(2, std::string::npos, o.name) == 0 : name[1] == o.letter) option = &o;
            }
            if (option == nullptr) return usage_error("unknown option '" + (long_form ? name : arg) + "'");
            std::string value;
            if (long_form && equals != std::string::npos) {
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
    if (!options.has_out_separator) options.out_separator = std::string(1, options.separator);
    return 0;
}

// Reads all of `in` into `text`; false, with errno set, when a read fails.
// A short count is the end of the file or an error: reading on after it
// would wait for a second end of file where standard input is a terminal.
bool read_all(std::FILE* in, std::string& text) {
    char buffer[1 << 16];
    std::size_t got;
    do {
        got = std::fread(buffer, 1, sizeof buffer, in);
        text.append(buffer, got);
    } while (got == sizeof buffer);
    return !std::ferror(in);
}

bool is_folder(const std::string& path) {
#if defined(_WIN32)
    struct _stat64 st;
    return _stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

// Reads FILE, or standard input for "-", as Rowvane::parseFromFile does (in
// text mode); false after a line on standard error that says why not.
bool read_input(const std::string& file, std::string& text) {
    const bool standard_input = file == "-";
    if (!standard_input && is_folder(file)) {
        std::fprintf(stderr, "rowvane-show: %s: a folder, not a file\n", file.c_str());
        return false;
    }
    std::FILE* in = standard_input ? stdin : std::fopen(file.c_str(), "r");
    bool read = in != nullptr && read_all(in, text);
    const int error = errno;
    if (in != nullptr && !standard_input) std::fclose(in);
    if (!read) {
        std::fprintf(stderr, "rowvane-show: %s: %s\n", standard_input ? "standard input" : file.c_str(),
                     std::strerror(error));
    }
    return read;
}

// A place in the text by the reading rules: its line and byte, and the row
// and field it is in. Each counts from 1.
struct Place {
    std::size_t line = 1, byte = 1, row = 1, field = 1;
};

// Whether the text ends inside a quoted section; if so, `field` is where the
// field that holds the rest of the text begins. That is where a double quote
// went unclosed: its field, not the last section opened, which may be a later
// one that the stray quote's section ended just before.
bool ends_in_open_section(const std::string& text, char separator, Place& field) {
    Place at;
    field = at;
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i, ++at.byte) {
        const char c = text[i];
        if (inside) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    ++i;
                    ++at.byte;
                } else {
                    inside = false;
                }
            }
        } else if (c == '\n') {
            ++at.row;
            at.field = 1;
        } else if (c == separator) {
            ++at.field;
        } else if (c == '"') {
            inside = true;
        }
        if (c == '\n') {
            ++at.line;
            at.byte = 0;
        }
        if (!inside && (c == '\n' || c == separator)) {
            field = at;
            ++field.byte;
        }
    }
    return inside;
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

// The field's bytes, with those that are hard to see written as escapes.
// UTF-8 text is shown as it is, but for the C1 control characters and the
// byte order mark, whose bytes are written as \xHH.
void append_visible(std::string& out, const std::string& field) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(field.data());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = bytes[i];
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            case '\\': out += "\\\\"; break;
            case ']': out += "\\]"; break;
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

void show(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text = "row " + std::to_string(r + 1) + " (" + std::to_string(rows[r].size()) +
               plural(rows[r].size(), " field)\n", " fields)\n");
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            text += "  " + std::to_string(f + 1) + ": [";
            append_visible(text, rows[r][f]);
            text += "]\n";
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::printf("%zu %s\n", rows.size(), plural(rows.size(), "row", "rows"));
}

// Rowvane::write, with the tool's prefix on the library's failure line, as
// on the tool's own lines.
bool write_rows(const std::string& path, std::vector<std::vector<std::string>>& rows, const std::string& separator) {
    std::ostringstream line;
    bool written;
    {
        // Put back however the call ends.
        struct Redirect {
            std::streambuf* old;
            ~Redirect() { std::cerr.rdbuf(old); }
        } redirect{std::cerr.rdbuf(line.rdbuf())};
        written = Rowvane::write(path, rows, separator);
    }
    if (!line.str().empty()) std::fprintf(stderr, "rowvane-show: %s", line.str().c_str());
    return written;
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
bool write_to_standard_output(std::vector<std::vector<std::string>>& rows, const std::string& separator) {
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

    std::string text;
    if (!read_input(options.file, text)) return 1;
    std::vector<std::vector<std::string>> rows = Rowvane::parse(text, options.separator);
    Place field;
    if (ends_in_open_section(text, options.separator, field)) {
        std::fprintf(stderr,
                     "rowvane-show: warning: the text ends inside a quoted section, so field %zu of row %zu holds "
                     "the rest of the text; that field begins at line %zu, byte %zu of the text\n",
                     field.field, field.row, field.line, field.byte);
    }
    if (options.convert && options.out == "-") {
        if (!write_to_standard_output(rows, options.out_separator)) return 1;
    } else if (options.convert) {
        // Rowvane's own line tells why OUT could not be written.
        if (!write_rows(options.out, rows, options.out_separator)) return 1;
        std::printf("%zu %s written to %s\n", rows.size(), plural(rows.size(), "row", "rows"), options.out.c_str());
    } else {
        show(rows);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "rowvane-show: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
