// Signals that the library's writes raise on POSIX systems, and how the
// thread's own pending signals are told apart from the process's on Linux.
#ifndef ROWVANE_SIGNALS_H
#define ROWVANE_SIGNALS_H

#include <cstddef>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace rowvane {

// The calling thread's own pending signals as a /proc status text shows
// them: the hexadecimal value of its "SigPnd:" line, bit n - 1 for signal n
// (the low 64 bits of a longer one). The text is read through read(buf, n),
// which returns a count, 0 at its end or -1, a piece at a time, whatever
// its size: lines before this one, such as a process's Groups, may be long.
// False where the text holds no such line with a value.
template <class Read>
bool own_pending_signals(Read read, unsigned long long& bits) {
    static constexpr char kName[] = "SigPnd:";
    constexpr std::size_t kNameSize = sizeof kName - 1;
    char piece[1024];
    std::size_t matched = 0;  // bytes of kName that the line starts with
    bool other_line = false;  // the line is another one
    std::size_t digits = 0;
    unsigned long long value = 0;
    for (;;) {
        const long long got = read(piece, sizeof piece);
        if (got <= 0) break;
        for (long long i = 0; i < got; ++i) {
            const char c = piece[i];
            if (matched == kNameSize) {
                if ((c == ' ' || c == '\t') && digits == 0) continue;
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                if (digit < 0) {
                    bits = value;
                    return digits > 0;
                }
                value = value << 4 | static_cast<unsigned>(digit);
                ++digits;
            } else if (c == '\n') {
                matched = 0;
                other_line = false;
            } else if (!other_line) {
                if (c == kName[matched]) {
                    ++matched;
                } else {
                    other_line = true;
                }
            }
        }
    }
    bits = value;
    return matched == kNameSize && digits > 0;
}

#if !defined(_WIN32)
// While one lives, SIGPIPE (a pipe or socket without a reader) and SIGXFSZ
// (past the file-size limit) are blocked for the calling thread, which the
// system sends them to: a write that would end the process by default fails
// with EPIPE or EFBIG instead. failed() is told the errno of each failed
// write; at the end the instance that such a write raised is taken back and
// the mask restored. An instance pending for the thread before is left
// pending, and so, where the system shows the thread's own pending signals
// apart from the process's (Linux), is one pending for the whole process.
class QuietWrites {
public:
    QuietWrites();
    ~QuietWrites();
    QuietWrites(const QuietWrites&) = delete;
    QuietWrites& operator=(const QuietWrites&) = delete;

    void failed(int error);

private:
    sigset_t mask_;     // the thread's mask before
    sigset_t pending_;  // pending for the thread, or for the thread or the process, before
    sigset_t raised_;   // raised by a failed write
};
#endif

}  // namespace rowvane

#endif
