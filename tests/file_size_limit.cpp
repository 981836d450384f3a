// The test programs run with a file-size limit, which no test's files come
// near: a fault that has a writer run away fails its test (its write fails,
// or SIGXFSZ ends the program) rather than filling the scratch folder. A
// lower limit set by whoever runs the tests stays.
#if !defined(_WIN32)
#include <sys/resource.h>

namespace {

constexpr rlim_t kLargestFile = rlim_t{1} << 30;

struct FileSizeLimit {
    FileSizeLimit() {
        struct rlimit rl;
        if (getrlimit(RLIMIT_FSIZE, &rl) != 0) return;
        if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= kLargestFile) return;
        rl.rlim_cur = rl.rlim_max != RLIM_INFINITY && rl.rlim_max < kLargestFile ? rl.rlim_max : kLargestFile;
        setrlimit(RLIMIT_FSIZE, &rl);
    }
} g_file_size_limit;

}  // namespace
#endif
