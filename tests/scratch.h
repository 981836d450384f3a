// Scratch files for the tests and the fuzz targets.
#ifndef ROWVANE_TESTS_SCRATCH_H
#define ROWVANE_TESTS_SCRATCH_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

// A file in the system's scratch folder ($TMPDIR, else /tmp; %TEMP% on
// Windows), its name made of `name` and the process id, removed when the
// object is made and when it goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path_(folder() + "rowvane-test-" + std::to_string(process_id()) + "-" + name) {
        remove();
    }
    ~ScratchFile() { remove(); }

    const std::string& path() const { return path_; }
    void remove() const { std::remove(path_.c_str()); }

    void put(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static std::string folder() {
#if defined(_WIN32)
        const char* tmp = std::getenv("TEMP");
        return tmp != nullptr ? std::string(tmp) + "\\" : std::string(".\\");
#else
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        return dir.back() == '/' ? dir : dir + "/";
#endif
    }

private:
    static long process_id() {
#if defined(_WIN32)
        return static_cast<long>(_getpid());
#else
        return static_cast<long>(getpid());
#endif
    }

    std::string path_;
};

#endif
