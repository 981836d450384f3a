// Reading and writing speed, beside the floors that bound them.
//
//   rowvane_bench CORPUS_FOLDER [Google Benchmark flags]
//
// Reading: every corpus of CORPUS_FOLDER (see corpus_main.cpp) through
// parse(), parseFromFile(), the table-building floor, libcsv, memcpy of the
// text and read() of the file into a string. Writing: the 1,000,000-row text
// table and the 1,000,000 x 8 number table through write(), each beside a loop
// that writes the same bytes, pre-encoded, with one write() call per row.
// Only the operation is timed; freeing the table it built is not. Files are
// read once before their runs so that they are in the page cache (this
// machine's kernel may drop cached pages that were not used for a while).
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
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "floor.h"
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

template <class TableType>
void register_writing(const std::string& name, std::shared_ptr<TableType> table) {
    const std::string path = g_folder + "/written-" + name + ".csv";
    const std::int64_t rows = static_cast<std::int64_t>(table->size());
    benchmark::RegisterBenchmark(("write/" + name).c_str(), [table, path, rows](benchmark::State& s) {
        timed(s, 0, [&] {
            if (!Rowvane::write(path, *table, ",")) std::exit(1);
            return 0;
        });
        s.SetItemsProcessed(s.iterations() * rows);
    })->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("writefloor/" + name).c_str(), [table, path, rows](benchmark::State& s) {
        if (!Rowvane::write(path, *table, ",")) std::exit(1);
        const std::string bytes = slurp(path);
        const std::vector<std::size_t> ends = row_ends(bytes);
        if (ends.size() != table->size()) std::exit(1);
        timed(s, 0, [&] {
            if (!write_rows(path + ".floor", bytes, ends)) std::exit(1);
            return 0;
        });
        s.SetItemsProcessed(s.iterations() * rows);
    })->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: rowvane_bench CORPUS_FOLDER [benchmark flags]\n";
        return 2;
    }
    g_folder = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    for (const corpus::Shape& shape : corpus::shapes()) register_reading(shape);
    register_writing("text", std::make_shared<Table>(corpus::text_table(1000000)));
    register_writing("numbers", std::make_shared<std::vector<std::vector<double>>>(corpus::number_table(1000000)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
