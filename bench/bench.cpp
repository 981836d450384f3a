// Reading and writing speed, beside the floors that bound them.
//
//   rowvane_bench CORPUS_FOLDER SHAPE|write [Google Benchmark flags]
//
// SHAPE: the corpus SHAPE.csv of CORPUS_FOLDER (see corpus_main.cpp) through
// parse(), parseFromFile(), the construction limit (limit.h), the
// table-building floor, libcsv, memcpy of the text and read() of the file
// into a string. write: the 1,000,000-row text
// table and the 1,000,000 x 8 number table through write(), each run in pairs
// with a loop that writes the same bytes, pre-encoded, with one write() call
// per row.
// Only the operation is timed; freeing the table it built is not. Files are
// read once before their runs so that they are in the page cache (this
// machine's kernel may drop cached pages that were not used for a while).
//
// One corpus a process: the heap that one reader's freed table leaves
// behind speeds up or slows down the allocations of the next, so the readers
// of one corpus, interleaved, take turns on the heap that corpus leaves,
// never on one that another corpus left.
#include <benchmark/benchmark.h>
#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "floor.h"
#include "limit.h"
#include "rowvane.h"

namespace {

using Table = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

std::string g_folder;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(1);
    }
    return all.str();
}

// Runs `work` once per iteration, timing only it; whatever it returns is
// destroyed after the clock stops.
template <class Work>
void timed(benchmark::State& state, std::size_t bytes, Work work) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto result = work();
        const Clock::time_point stop = Clock::now();
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// libcsv builds the same kind of table through its two callbacks.
struct CsvSink {
    Table rows;
    std::vector<std::string> row;
    static void field(void* s, std::size_t n, void* data) {
        static_cast<CsvSink*>(data)->row.emplace_back(static_cast<const char*>(s), n);
    }
    static void end(int, void* data) {
        CsvSink* sink = static_cast<CsvSink*>(data);
        const std::size_t fields = sink->row.size();
        sink->rows.push_back(std::move(sink->row));
        sink->row = std::vector<std::string>();
        sink->row.reserve(fields);
    }
};

Table libcsv_parse(const std::string& text) {
    csv_parser parser;
    csv_init(&parser, 0);
    CsvSink sink;
    csv_parse(&parser, text.data(), text.size(), CsvSink::field, CsvSink::end, &sink);
    csv_fini(&parser, CsvSink::field, CsvSink::end, &sink);
    csv_free(&parser);
    return std::move(sink.rows);
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(fd, &st);
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t at = 0;
    while (at < out.size()) {
        const ssize_t got = ::read(fd, &out[at], out.size() - at);
        if (got <= 0) break;
        at += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return out;
}

void register_reading(const corpus::Shape& shape) {
    const std::string path = g_folder + "/" + shape.name + ".csv";
    auto text = std::make_shared<const std::string>(slurp(path));
    const std::size_t bytes = text->size();
    const std::string name = shape.name;
    auto add = [&](const std::string& what, void (*fn)(benchmark::State&, std::shared_ptr<const std::string>,
                                                        std::string)) {
        benchmark::RegisterBenchmark((what + "/" + name).c_str(), fn, text, path)->UseManualTime()->Unit(
            benchmark::kMillisecond);
    };
    add("limit", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string) {
        const construction_limit::Fields fields = construction_limit::prepare(Rowvane::parse(*t, ','));
        timed(s, t->size(), [&] { return construction_limit::build(fields); });
    });
    add("floor", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string) {
        timed(s, t->size(), [&] { return floor_reader::parse(t->data(), t->size(), ','); });
    });
    add("parse", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string) {
        timed(s, t->size(), [&] { return Rowvane::parse(*t, ','); });
    });
    add("parseFromFile", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string p) {
        benchmark::DoNotOptimize(read_file(p));
        timed(s, t->size(), [&] {
            Table table;
            if (!Rowvane::parseFromFile(p, table, ',')) std::exit(1);
            return table;
        });
    });
    add("libcsv", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string) {
        timed(s, t->size(), [&] { return libcsv_parse(*t); });
    });
    add("memcpy", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string) {
        std::unique_ptr<char[]> to(new char[t->size()]);
        std::memset(to.get(), 1, t->size());
        timed(s, t->size(), [&] {
            std::memcpy(to.get(), t->data(), t->size());
            return to[t->size() / 2];
        });
    });
    add("read", [](benchmark::State& s, std::shared_ptr<const std::string> t, std::string p) {
        benchmark::DoNotOptimize(read_file(p));
        timed(s, t->size(), [&] { return read_file(p); });
    });
    (void)bytes;
}

// The writer floor: the same bytes, one write() call per row.
bool write_rows(const std::string& path, const std::string& bytes, const std::vector<std::size_t>& ends) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        if (::write(fd, bytes.data() + begin, end - begin) != static_cast<ssize_t>(end - begin)) return false;
        begin = end;
    }
    return ::close(fd) == 0;
}

// Row ends of a file the library wrote (no field of these tables holds a
// line feed).
std::vector<std::size_t> row_ends(const std::string& bytes) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') ends.push_back(i + 1);
    }
    return ends;
}

double seconds_of(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A write costs about as much in system calls as in everything else, and the
// cost of a system call drifts on a shared machine by more than the writers
// differ. So each repetition is a pair, write() and the floor back to back,
// in turns first: its time is write()'s, and "floor_s" the floor's beside it.
template <class TableType>
void register_writing(const std::string& name, std::shared_ptr<TableType> table) {
    const std::string path = g_folder + "/written-" + name + ".csv";
    // Each table's own pairs take turns, however its repetitions interleave
    // with the other table's.
    auto floor_first = std::make_shared<bool>(false);
    benchmark::RegisterBenchmark(("write/" + name).c_str(), [table, path, floor_first](benchmark::State& s) {
        if (!Rowvane::write(path, *table, ",")) std::exit(1);
        const std::string bytes = slurp(path);
        const std::vector<std::size_t> ends = row_ends(bytes);
        if (ends.size() != table->size()) std::exit(1);
        const auto ours = [&] {
            if (!Rowvane::write(path, *table, ",")) std::exit(1);
        };
        const auto floor = [&] {
            if (!write_rows(path + ".floor", bytes, ends)) std::exit(1);
        };
        for (auto _ : s) {
            *floor_first = !*floor_first;
            const double before = *floor_first ? seconds_of(floor) : 0;
            const double mine = seconds_of(ours);
            const double after = *floor_first ? 0 : seconds_of(floor);
            s.SetIterationTime(mine);
            s.counters["floor_s"] = before + after;
        }
        s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(table->size()));
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: rowvane_bench CORPUS_FOLDER SHAPE|write [benchmark flags]\n";
    if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        std::cerr << usage;
        return 2;
    }
    g_folder = argv[1];
    const std::string part = argv[2];
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    if (part == "write") {
        register_writing("text", std::make_shared<Table>(corpus::text_table(1000000)));
        register_writing("numbers",
                         std::make_shared<std::vector<std::vector<double>>>(corpus::number_table(1000000)));
    } else {
        bool known = false;
        for (const corpus::Shape& shape : corpus::shapes()) {
            if (shape.name != part) continue;
            register_reading(shape);
            known = true;
        }
        if (!known) {
            std::cerr << usage;
            return 2;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
