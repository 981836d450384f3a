// Many threads at once: parsing, reading different files, writing different
// files, several threads writing one shared table to files of their own, and
// failures reported at the same time. Each result must be what the same call
// gives when the calls run one after the other. The threads only record what they get; the checks run after they
// are joined. Run under ThreadSanitizer by `.ci/variant.sh tsan`.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rowvane.h"
#include "support.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace {

using Numbers = std::vector<std::vector<double>>;

// Text whose rows have quoted fields, doubled quotes, separators and line
// feeds inside sections, and varying lengths: enough to cross the reader's
// chunks for the larger seeds.
std::string text_for(int seed, int rows) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        text += "t" + std::to_string(seed) + "r" + std::to_string(r) + ",";
        text += "\"q,\n\"\"" + std::string(static_cast<std::size_t>((r * 7 + seed) % 90), 'a' + seed % 26) + "\"";
        text += ",plain " + std::to_string(r * seed) + "\n";
    }
    return text;
}

// Runs body(0) .. body(n - 1) on n threads that start together, so the calls
// really overlap, and returns when all have ended.
template <class Body>
void run_at_once(int n, Body body) {
    std::mutex mutex;
    std::condition_variable go;
    int waiting = n;
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (--waiting == 0) {
                    go.notify_all();
                } else {
                    go.wait(lock, [&] { return waiting == 0; });
                }
            }
            body(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

constexpr int kThreads = 16;
constexpr int kRounds = 4;

TEST(Threads, ParseAtOnceGivesTheSerialResults) {
    std::vector<std::string> texts;
    std::vector<Table> serial;
    for (int i = 0; i < kThreads; ++i) {
        texts.push_back(text_for(i, 200 + 300 * i));
        serial.push_back(Rowvane::parse(texts.back(), ','));
    }
    std::vector<std::vector<Table>> got(kThreads);
    run_at_once(kThreads, [&](int i) {
        for (int round = 0; round < kRounds; ++round) {
            // Every thread parses several texts, starting at its own.
            got[i].push_back(Rowvane::parse(texts[(i + round) % kThreads], ','));
        }
    });
    for (int i = 0; i < kThreads; ++i) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(same_lines(show(got[i][round]), show(serial[(i + round) % kThreads])))
                << "thread " << i << " round " << round;
        }
    }
}

TEST(Threads, ReadAndWriteDifferentFilesAtOnce) {
    std::vector<std::unique_ptr<ScratchFile>> inputs;
    std::vector<std::unique_ptr<ScratchFile>> outputs;
    std::vector<Table> serial_read;
    std::vector<std::string> serial_bytes;
    for (int i = 0; i < kThreads; ++i) {
        inputs.push_back(std::make_unique<ScratchFile>("threads-in-" + std::to_string(i)));
        outputs.push_back(std::make_unique<ScratchFile>("threads-out-" + std::to_string(i)));
        // Some inputs are larger than one read chunk.
        inputs[i]->put(text_for(i, i % 4 == 0 ? 6000 : 100 + 50 * i));
        Table table;
        ASSERT_TRUE(Rowvane::parseFromFile(inputs[i]->path(), table, ','));
        serial_read.push_back(table);
        ASSERT_TRUE(Rowvane::write(outputs[i]->path(), table, ";"));
        serial_bytes.push_back(outputs[i]->bytes());
        std::remove(outputs[i]->path().c_str());
    }
    std::vector<Table> read(kThreads);
    std::vector<char> ok(kThreads, 0);
    run_at_once(kThreads, [&](int i) {
        Table table;
        bool fine = true;
        for (int round = 0; round < kRounds; ++round) {
            fine = Rowvane::parseFromFile(inputs[i]->path(), table, ',') && fine;
            fine = Rowvane::write(outputs[i]->path(), table, ";") && fine;
        }
        read[i] = std::move(table);
        ok[i] = fine;
    });
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(ok[i]) << "thread " << i;
        EXPECT_TRUE(same_lines(show(read[i]), show(serial_read[i]))) << "thread " << i;
        EXPECT_TRUE(same_lines(outputs[i]->bytes(), serial_bytes[i])) << "thread " << i;
    }
}

TEST(Threads, OneSharedTableWrittenToManyFiles) {
    Table text = Rowvane::parse(text_for(3, 3000), ',');
    Numbers numbers;
    for (int r = 0; r < 2000; ++r) numbers.push_back({r / 7.0, -r * 1e-7, r * 12345.678});
    const Table text_before = text;
    const Numbers numbers_before = numbers;

    ScratchFile text_serial("threads-shared-text");
    ScratchFile numbers_serial("threads-shared-numbers");
    ASSERT_TRUE(Rowvane::write(text_serial.path(), text, ","));
    ASSERT_TRUE(Rowvane::write(numbers_serial.path(), numbers, ","));
    const std::string text_bytes = text_serial.bytes();
    const std::string numbers_bytes = numbers_serial.bytes();

    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int i = 0; i < kThreads; ++i) files.push_back(std::make_unique<ScratchFile>("threads-shared-" + std::to_string(i)));
    std::vector<char> ok(kThreads, 0);
    run_at_once(kThreads, [&](int i) {
        bool fine = true;
        for (int round = 0; round < kRounds; ++round) {
            // Half the threads write the text table, half the numbers.
            fine = (i % 2 == 0 ? Rowvane::write(files[i]->path(), text, ",")
                               : Rowvane::write(files[i]->path(), numbers, ",")) && fine;
        }
        ok[i] = fine;
    });
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(ok[i]) << "thread " << i;
        EXPECT_TRUE(same_lines(files[i]->bytes(), i % 2 == 0 ? text_bytes : numbers_bytes)) << "thread " << i;
    }
    EXPECT_EQ(text, text_before);
    EXPECT_EQ(numbers, numbers_before);
}

// A C locale of the calling thread's own while it lives: the others keep
// theirs.
class ThreadLocale {
public:
    explicit ThreadLocale(const std::string& name) {
#if defined(_WIN32)
        // Some C runtimes (wine's msvcrt) have no locales per thread.
        ok_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE) != -1 && std::setlocale(LC_ALL, name.c_str()) != nullptr;
#else
        locale_ = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
        ok_ = locale_ != static_cast<locale_t>(0);
        if (ok_) old_ = uselocale(locale_);
#endif
    }
    ~ThreadLocale() {
#if defined(_WIN32)
        if (ok_) std::setlocale(LC_ALL, "C");
#else
        if (ok_) {
            uselocale(old_);
            freelocale(locale_);
        }
#endif
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
#if !defined(_WIN32)
    locale_t locale_;
    locale_t old_;
#endif
};

// A locale whose decimal point is a comma that a thread can take for itself,
// or "" if there is none.
std::string comma_locale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"}) {
        std::string found;
        std::thread([&] {
            const ThreadLocale locale(name);
            char text[16];
            if (locale.ok() && std::snprintf(text, sizeof text, "%.1f", 1.5) == 3 && text[1] == ',') found = name;
        }).join();
        if (!found.empty()) return found;
    }
    return "";
}

// Threads in different locales writing numbers at once: each writes its own
// decimal point, as its own "%f" does. Half the threads are in the C locale,
// half in one with a comma.
TEST(Threads, NumbersInEachThreadsOwnLocale) {
    const std::string comma = comma_locale();
    if (comma.empty()) SKIP_UNLESS_REQUIRED("no locale of a thread's own with a comma decimal point");
    constexpr int kWriters = 4;
    constexpr int kWrites = 3000;
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (int i = 0; i < kWriters; ++i) files.push_back(std::make_unique<ScratchFile>("threads-locale-" + std::to_string(i)));
    std::vector<int> wrong(kWriters, 0);
    std::vector<std::string> example(kWriters);
    run_at_once(kWriters, [&](int i) {
        const ThreadLocale locale(i % 2 == 0 ? "C" : comma);
        Numbers numbers = {{1.5, -0.25}, {1e6}};
        char text[64];
        std::snprintf(text, sizeof text, "%f;%f\n%f\n", 1.5, -0.25, 1e6);
        std::string expected = text;
        if (i % 2 != 0) expected = "\"1,500000\";\"-0,250000\"\n\"1000000,000000\"\n";
        expected = on_disk(expected);
        for (int k = 0; k < kWrites; ++k) {
            if (!Rowvane::write(files[i]->path(), numbers, ";") || files[i]->bytes() != expected) {
                if (wrong[i]++ == 0) example[i] = files[i]->bytes();
            }
        }
    });
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(wrong[i], 0) << "thread " << i << (i % 2 == 0 ? " (C)" : " (comma)") << ", for instance " << example[i];
    }
}

// Sends the standard error file (descriptor 2), which std::cerr writes
// through, to a file while it lives. Unlike a string buffer put in place of
// std::cerr's, it may be written by many threads at once.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        std::FILE* file = std::fopen(path.c_str(), "wb");
#if defined(_WIN32)
        saved_ = _dup(2);
        _dup2(_fileno(file), 2);
#else
        saved_ = dup(2);
        dup2(fileno(file), 2);
#endif
        std::fclose(file);
    }
    ~StderrToFile() {
        std::fflush(stderr);
#if defined(_WIN32)
        _dup2(saved_, 2);
        _close(saved_);
#else
        dup2(saved_, 2);
        close(saved_);
#endif
    }

private:
    int saved_;
};

// Failures on many threads at once: every failure line comes out whole,
// each on a line of its own, in both directions and from both writers.
TEST(Threads, FailureLinesStayWhole) {
    constexpr int kFailing = 8;
    constexpr int kCalls = 600;
    const ScratchFile missing("threads-missing-folder");
    std::vector<std::string> expected;
    for (int i = 0; i < kFailing; ++i) {
        for (int k = 0; k < kCalls; ++k) {
            const std::string path = missing.path() + "/t" + std::to_string(i) + "_" + std::to_string(k) + ".csv";
            expected.push_back("Unable to open file: " + path + (k % 3 == 0 ? " for reading." : " for writing."));
        }
    }
    ScratchFile log("threads-stderr");
    {
        StderrToFile redirect(log.path());
        run_at_once(kFailing, [&](int i) {
            Table text = {{"a"}};
            Numbers numbers = {{1}};
            for (int k = 0; k < kCalls; ++k) {
                const std::string path = missing.path() + "/t" + std::to_string(i) + "_" + std::to_string(k) + ".csv";
                if (k % 3 == 0) {
                    Rowvane::parseFromFile(path, text, ',');
                } else if (k % 3 == 1) {
                    Rowvane::write(path, text, ",");
                } else {
                    Rowvane::write(path, numbers, ",");
                }
            }
        });
    }
    std::vector<std::string> lines;
    std::string bytes = log.bytes();
    // Text mode on Windows ends each line with CR LF.
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    std::sort(expected.begin(), expected.end());
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> broken;
    std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(), std::back_inserter(broken));
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(broken.empty()) << broken.size() << " broken lines, for instance: " << broken.back();
    EXPECT_TRUE(lines == expected);
}

}  // namespace
