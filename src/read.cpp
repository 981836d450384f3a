/*
 * Opens a file and has read_table() parse it into the caller's table, reporting either failure and
 * returning false.
 */
#include "failure_line.h"
#include "file.h"
#include "read.h"
#include "rowvane.h"

bool Rowvane::parseFromFile(const std::string& path, std::vector<std::vector<std::string>>& table,
                            char separator) {
    rowvane::File file(path, rowvane::File::Mode::Read);
    if (!file.is_open()) {
        rowvane::report_failure("Unable to open file: ", path, " for reading.");
        return false;
    }
    // The table is assigned only once the file's end is reached, so both failure returns leave its
    // old rows.
    if (!rowvane::read_table(file, table, separator)) {
        rowvane::report_failure("Unable to read file: ", path, ".");
        return false;
    }
    return true;
}
