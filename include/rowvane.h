// Rowvane: delimited text (any one-byte separator, double-quote quoting) to
// tables of strings, and tables of strings or doubles back to delimited files.
//
// Tables are std::vector<std::vector<std::string>>: a row per line, a field
// per cell, rows of any length. There is no header row, no trimming and no
// character-set handling: bytes are copied as they are.
//
// Errors: a file operation that fails returns false and writes one line to
// std::cerr naming the path as given, in one insertion and a flush with the
// C library's stderr locked, so that failures on several threads at once
// give whole lines; nothing else is ever printed. Running out of memory
// throws std::bad_alloc, and a size past a container's limit
// std::length_error; both reach the caller. Where an operation fails or
// throws, the table passed in is as it was.
//
// A failure line that cannot be written (stderr closed, a pipe without a
// reader) leaves the call's result false, and std::cerr's state and stderr's
// error flag as the host had them. The line is lost, except where
// std::ios::sync_with_stdio(false) gives std::cerr a buffer of its own (as
// libstdc++ does): std::cerr keeps there what it could not write, and the
// line comes out with the next one once stderr works again. The library
// catches nothing: a host that turned on exceptions for std::cerr
// (std::cerr.exceptions(std::ios::badbit)) gets the std::ios_base::failure
// that the line's write throws instead of false, its std::cerr state
// restored.
//
// Threads: the library holds no state, starts no threads and takes no locks
// of its own (only stderr's, for the length of a failure line).
// Calls may run at the same time on any threads as long as no table is
// changed by one party while another uses it. Files are not locked against
// other calls or processes.
//
// Files are opened in text mode. On Linux and macOS that changes nothing:
// bytes are read and written as they are, so CR LF line ends leave a CR at the
// end of each row's last field. On Windows CR LF reads as LF, byte 26 ends
// the input, and every LF written (in quoted fields too) reaches the disk as
// CR LF.
//
// Paths are byte strings handed to the system as they are. On Windows that
// makes them narrow strings in the ANSI code page, as the standard file
// streams take them: a UTF-8 path names another file there (under code page
// 1252 the two bytes of an e with acute are two characters) unless the host
// converts its paths to the ANSI code page or, on Windows 10 version 1903 and
// later, makes UTF-8 its ANSI code page through its application manifest.
//
// Strings and vectors cross this interface, so a host must be built with the
// library's C++ standard library and ABI: libstdc++ with the C++11 string ABI
// on Linux, libc++ on macOS, the DLL's own toolchain on Windows.
#ifndef ROWVANE_H
#define ROWVANE_H

#include <string>
#include <vector>

// The library's version, as the build and its packages name it: 1.2.3 is
// ROWVANE_VERSION 10203, for `#if ROWVANE_VERSION >= 10203`. A release with
// the same major version keeps every host built against an earlier one
// working.
#define ROWVANE_VERSION_MAJOR 1
#define ROWVANE_VERSION_MINOR 0
#define ROWVANE_VERSION_PATCH 0
#define ROWVANE_VERSION (ROWVANE_VERSION_MAJOR * 10000 + ROWVANE_VERSION_MINOR * 100 + ROWVANE_VERSION_PATCH)

// libstdc++'s debug mode gives std::vector another layout. The tag gives
// parse() another symbol there, so that a debug-mode host fails to link
// against a normal build, as with the other operations, instead of
// misreading the table parse() returns.
#if defined(_GLIBCXX_DEBUG)
#define ROWVANE_LAYOUT_TAG __attribute__((abi_tag("glibcxx_debug")))
#else
#define ROWVANE_LAYOUT_TAG
#endif

// The class is all the library exports: it is built with hidden visibility,
// and on Windows only what is marked dllexport leaves the DLL.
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

    // Cuts `text` into rows and fields and returns them. Reading rules, byte
    // by byte:
    //  - outside a quoted section a line feed ends the row, else the
    //    separator ends the field, else a double quote opens a quoted section
    //    (anywhere in a field: a"b,c"d is the one field ab,cd); every other
    //    byte, CR and NUL included, is data;
    //  - inside a quoted section two double quotes give one double quote, a
    //    single double quote ends the section, every other byte (separators
    //    and line feeds included) is data;
    //  - at the end of the text a row still being built is kept, as if a line
    //    feed ended it, and an open quoted section ends there.
    // Every row has at least one field: an empty line is a row of one empty
    // field, and empty text gives no rows. Every byte string is valid input,
    // and any of the 256 byte values may be the separator. The table holds
    // little unused room: neither it, nor a row, nor a field stored on the
    // heap has capacity more than a quarter past its size. Throws
    // std::bad_alloc or std::length_error only.
    static ROWVANE_LAYOUT_TAG std::vector<std::vector<std::string>> parse(const std::string& text,
                                                                         char separator);

    // Reads the whole file at `path`, of any size, in text mode, parses it as
    // parse() does, and replaces `table` with its rows. Returns true on
    // success. On failure returns false, leaves `table` as it was, and writes
    // one of these lines to std::cerr (PATH is `path` as given):
    //   "Unable to open file: PATH for reading."   missing, unreadable, a
    //                                              folder, an empty path, or
    //                                              one holding a NUL byte
    //   "Unable to read file: PATH."               a read failed after the open
    // std::bad_alloc and std::length_error reach the caller, `table` as it
    // was (and std::ios_base::failure where the host turned on exceptions
    // for std::cerr and the line cannot be written: see Errors above).
    static bool parseFromFile(const std::string& path, std::vector<std::vector<std::string>>& table,
                              char separator);

    // Writes `table` to the file at `path`, created or truncated, in text
    // mode. `table` is only read, though the reference is not const. Each row
    // is one line: its fields joined by `separator` (a string of any length,
    // empty included), then a line feed, the last row's too; a row with no
    // fields is an empty line, an empty table an empty file. Each row is
    // handed to the operating system before the next is encoded, a row
    // longer than about 300 KiB in several pieces: the call needs about
    // 1 MiB beside the table, whatever its rows. Field rule:
    //  - a field holding a comma, a vertical bar, CR, LF or the separator is
    //    written between double quotes, its own double quotes doubled (so is
    //    one that would hold the separator once its double quotes became
    //    U+201D, when the separator is made of bytes E2, 80 or 9D);
    //  - in any other field each double quote is replaced by U+201D RIGHT
    //    DOUBLE QUOTATION MARK (the UTF-8 bytes E2 80 9D), so that it cannot
    //    open a quoted section when read back;
    //  - every other field is written unchanged.
    // Returns true on success. On failure returns false and writes one line
    // to std::cerr:
    //   "Unable to open file: PATH for writing."   a missing folder, no
    //                                              permission, a folder, an
    //                                              empty path, or one holding
    //                                              a NUL byte (no file is
    //                                              created or changed)
    //   "Unable to write file: PATH."              a write, flush or close
    //                                              failed
    // On Linux and macOS a write to a pipe whose reader has gone, or past the
    // process's file-size limit, is such a failure: SIGPIPE and SIGXFSZ are
    // blocked for the calling thread during the call, and an instance that
    // the call raised is taken back (one pending before stays pending).
    // Rows handed over before a failure, or before std::bad_alloc or
    // std::length_error reached the caller, stay in the file, which is closed.
    // A failure line that cannot be written is as for parseFromFile().
    static bool write(const std::string& path, std::vector<std::vector<std::string>>& table,
                      std::string separator);

    // Writes `table` with the lines, field rule, results and failure lines of
    // the write() above, each number formatted exactly as printf's "%f" does
    // in the calling thread's current C locale (one set for the thread alone
    // with uselocale or _configthreadlocale counts): six decimals, no
    // exponent, the locale's decimal point (a comma decimal point thus
    // quotes every finite number),
    // infinities and NaNs as the C library spells them. The whole table is
    // encoded before the file is opened, then handed over a row at a time;
    // std::bad_alloc and std::length_error thus leave an existing file
    // untouched.
    static bool write(const std::string& path, std::vector<std::vector<double>>& table,
                      std::string separator);
};

#endif
