// The failure line that every failed call writes to std::cerr.
#ifndef ROWVANE_FAILURE_LINE_H
#define ROWVANE_FAILURE_LINE_H

#include <string>

namespace rowvane {

// Writes one failure line to std::cerr: `what`, the path as given, `tail`
// and a line feed, in one insertion and a flush with stderr locked, so that
// the lines of failures on several threads at once come out whole. On POSIX
// systems the line's own write raises no SIGPIPE or SIGXFSZ on the host
// either. Each line is tried whatever an earlier one met, and std::cerr's
// state and stderr's error flag are left as the host had them.
void report_failure(const char* what, const std::string& path, const char* tail);

}  // namespace rowvane

#endif
