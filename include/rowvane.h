// Rowvane: delimited text (any one-byte separator, double-quote quoting) to
// tables of strings, and tables of strings or doubles back to delimited files.
//
// The library holds no state, starts no threads and takes no locks. Calls may
// run at the same time on any threads as long as no table is changed by one
// party while another uses it. The only output besides the files is one line
// on std::cerr when a file operation fails.
#ifndef ROWVANE_H
#define ROWVANE_H

#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(ROWVANE_BUILDING)
#define ROWVANE_API __declspec(dllexport)
#else
#define ROWVANE_API __declspec(dllimport)
#endif
#else
#define ROWVANE_API __attribute__((visibility("default")))
#endif

class ROWVANE_API Rowvane {
public:
    // Instances carry nothing; every operation is static.
    Rowvane();

    // Cuts `text` into rows at line feeds and into fields at `separator`.
    //
    // Reading rules, applied byte by byte:
    //  - outside a quoted section a line feed ends the row, then the separator
    //    ends the field, then a double quote opens a quoted section (anywhere
    //    in a field); every other byte, CR and NUL included, is data;
    //  - inside a quoted section two double quotes give one double quote, a
    //    single double quote ends the section, every other byte is data;
    //  - at the end of the text a row still being built is kept, as if a line
    //    feed ended it (an open quoted section ends there).
    // Every row has at least one field. Nothing is trimmed and no header row
    // is assumed. Every byte string is valid input. Memory exhaustion throws
    // std::bad_alloc.
    static std::vector<std::vector<std::string>> parse(const std::string& text, char separator);

    // Reads the whole file at `path` (text mode: on Windows CR LF reads as LF
    // and byte 26 ends the input) and replaces `table` with its rows, parsed
    // as by parse(). Returns true on success. On failure `table` is left as it
    // was, false is returned and one line goes to std::cerr:
    //   "Unable to open file: PATH for reading." (missing file, folder, ...)
    //   "Unable to read file: PATH."             (read error after the open)
    // std::bad_alloc from running out of memory reaches the caller, with
    // `table` untouched.
    static bool parseFromFile(const std::string& path, std::vector<std::vector<std::string>>& table,
                              char separator);

    // Writes `table` to the file at `path` (created or truncated, text mode:
    // on Windows every LF becomes CR LF on disk), one line per row, fields
    // joined by `separator` (any length, empty included), each row ended by a
    // line feed and handed to the operating system before the next is
    // encoded. Field rule:
    //  - a field holding a comma, a vertical bar, CR, LF or the separator is
    //    written between double quotes, its own double quotes doubled;
    //  - in any other field each double quote is replaced by U+201D (the
    //    UTF-8 bytes E2 80 9D);
    //  - every other field is written unchanged.
    // `table` is only read. Returns true on success; on failure returns false
    // and writes one line to std::cerr:
    //   "Unable to open file: PATH for writing."
    //   "Unable to write file: PATH."   (a write, flush or close failed;
    //                                    rows written before stay in the file)
    static bool write(const std::string& path, std::vector<std::vector<std::string>>& table,
                      std::string separator);

    // Writes `table` as write() above, each number formatted exactly as
    // printf's "%f" does in the current C locale (six decimals, the locale's
    // decimal point; with a comma decimal point every finite number is thus
    // quoted). All numbers are formatted before the file is opened.
    static bool write(const std::string& path, std::vector<std::vector<double>>& table,
                      std::string separator);
};

#endif
