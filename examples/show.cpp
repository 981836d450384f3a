// rowvane-show: shows how Rowvane reads a delimited file, row by row and field
// by field, with the bytes that are hard to see written as escapes; or
// rewrites the file with another separator through Rowvane::write.
#include <cstdio>
#include <string>
#include <vector>

#include "rowvane.h"

namespace {

const char kUsage[] =
    "usage: rowvane-show [-s SEP] FILE\n"
    "       rowvane-show [-s SEP] --convert OUT [-o SEP] FILE\n"
    "\n"
    "Shows how Rowvane reads FILE: each row and each of its fields, in brackets,\n"
    "with \\r \\n \\t \\0 \\\\ for CR, LF, tab, NUL and backslash, and \\xHH for\n"
    "other control bytes and bytes above 127. With --convert, writes the rows\n"
    "to OUT instead, as Rowvane::write does.\n"
    "\n"
    "  -s, --separator SEP          the separator FILE is read with (default ,)\n"
    "  -c, --convert OUT            write the rows to OUT\n"
    "  -o, --output-separator SEP   the separator OUT is written with: as for -s,\n"
    "                               or any text as it is, empty included\n"
    "                               (default: the separator FILE is read with)\n"
    "  -h, --help                   show this text\n"
    "\n"
    "SEP is one character (-s ';'), a name (tab, space, comma, semicolon, pipe)\n"
    "or a byte in hexadecimal (-s 0x09).\n"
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

// A separator given by name or as 0xHH; false when `text` is neither.
bool named_byte(const std::string& text, char& byte) {
    static const struct {
        const char* name;
        char byte;
    } kNames[] = {{"tab", '\t'}, {"space", ' '}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}};
    for (const auto& n : kNames) {
        if (text == n.name) {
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

// Returns 0 with `options` filled in, or the exit status for bad arguments.
int parse_arguments(int argc, char** argv, Options& options) {
    bool have_file = false;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!only_files && (arg == "-h" || arg == "--help")) {
            options.help = true;
            return 0;
        }
        if (!only_files && (arg == "-s" || arg == "--separator" || arg == "-c" || arg == "--convert" ||
                            arg == "-o" || arg == "--output-separator")) {
            if (i + 1 == argc) return usage_error("option '" + arg + "' needs a value");
            const std::string value = argv[++i];
            if (arg == "-s" || arg == "--separator") {
                if (value.size() == 1) {
                    options.separator = value[0];
                } else if (!named_byte(value, options.separator)) {
                    return usage_error("the separator to read with is one byte, not '" + value +
                                       "' (a character, tab, space, comma, semicolon, pipe or 0xHH)");
                }
            } else if (arg == "-c" || arg == "--convert") {
                options.convert = true;
                options.out = value;
            } else {
                options.has_out_separator = true;
                char byte;
                options.out_separator = named_byte(value, byte) ? std::string(1, byte) : value;
            }
            continue;
        }
        if (!only_files && arg == "--") {
            only_files = true;
            continue;
        }
        if (!only_files && arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + arg + "'");
        if (have_file) return usage_error("one FILE only, but '" + arg + "' follows '" + options.file + "'");
        options.file = arg;
        have_file = true;
    }
    if (!have_file) return usage_error("no FILE given");
    if (options.has_out_separator && !options.convert) return usage_error("-o is for --convert only");
    if (!options.has_out_separator) options.out_separator = std::string(1, options.separator);
    return 0;
}

void append_visible(std::string& out, const std::string& field) {
    for (const unsigned char c : field) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 32 || c >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parse_arguments(argc, argv, options);
    if (status != 0) return status;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Rowvane's own line on std::cerr tells why a file could not be used.
    std::vector<std::vector<std::string>> rows;
    if (!Rowvane::parseFromFile(options.file, rows, options.separator)) return 1;
    if (options.convert) {
        if (!Rowvane::write(options.out, rows, options.out_separator)) return 1;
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
