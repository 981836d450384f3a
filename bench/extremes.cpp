// Shapes at the edges, where the cost must stay linear in the bytes:
//
//   rowvane_extremes FOLDER [Google Benchmark flags]
//
// separator/N/M: write() of one row, a field of N bytes 'a' and an 'x', with
//   a separator of M bytes 'a' and a 'b', which the field rule looks for in
//   the field (FOLDER holds the file written).
// rdq/N/M: the same with a field of N double quotes and a separator of M
//   U+201D and an 'x', which the rule looks for once the double quotes are
//   replaced.
// wide/one_row: parse() of one row of 16,777,216 empty fields.
// wide/alternating: parse() of rows of 1 and 10,000 fields in turn, beside
// wide/uniform, rows of 10,000 fields: the same bytes a field.
// Only the operation is timed; freeing the table it built is not.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "rowvane.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

std::string g_folder;

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

void write_one_row(benchmark::State& state, const std::string& field, const std::string& separator) {
    Table table = {{field}};
    const std::string path = g_folder + "/extremes-written.csv";
    for (auto _ : state) {
        if (!Rowvane::write(path, table, separator)) std::exit(1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * field.size()));
}

void separator(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = static_cast<std::size_t>(state.range(1));
    write_one_row(state, std::string(n, 'a') + "x", std::string(m, 'a') + "b");
}

void rdq(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = static_cast<std::size_t>(state.range(1));
    write_one_row(state, std::string(n, '"'), repeat("\xE2\x80\x9D", m) + "x");
}

void parse_text(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        Table table = Rowvane::parse(text, ',');
        benchmark::DoNotOptimize(table.data());
        state.PauseTiming();
        table = Table();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::cerr << "usage: rowvane_extremes FOLDER [benchmark flags]\n";
        return 2;
    }
    g_folder = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("separator", separator)
        ->Args({1 << 20, 16})
        ->Args({1 << 20, 1000})
        ->Args({1 << 20, 10000})
        ->Args({4 << 20, 10000})
        ->Args({10 << 20, 100000})
        ->Unit(ms);
    benchmark::RegisterBenchmark("rdq", rdq)->Args({1 << 20, 1000})->Args({1 << 20, 10000})->Unit(ms);
    const std::string one_row = std::string((1u << 24) - 1, ',') + "\n";
    const std::string wide_row = std::string(9999, ',') + "\n";
    const std::string alternating = repeat("a\n" + wide_row, 1000);
    const std::string uniform = repeat(wide_row, 1000);
    benchmark::RegisterBenchmark("wide/one_row", parse_text, one_row)->Unit(ms);
    benchmark::RegisterBenchmark("wide/alternating", parse_text, alternating)->Unit(ms);
    benchmark::RegisterBenchmark("wide/uniform", parse_text, uniform)->Unit(ms);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
