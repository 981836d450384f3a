// parse() against the construction limit, side by side in one process:
//
//   rowvane_ratio CORPUS_FOLDER ROUNDS SHAPE...
//
// Each round times parse() of SHAPE.csv and the limit's build of the same
// table (limit.h), in turns first, and takes the ratio of the two; a line a
// shape gives the median ratio and its range over the rounds, and the median
// times. Any compiler and standard library build it: it uses no benchmark
// framework, so that parse() is measured against a limit compiled by the
// same toolchain (Debian's Google Benchmark is built for libstdc++ alone).
// Only the operation is timed; freeing the table it built is not.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "limit.h"
#include "rowvane.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

template <class Work>
double seconds_of(Work work) {
    const auto start = std::chrono::steady_clock::now();
    Table table = work();
    const auto stop = std::chrono::steady_clock::now();
    if (table.empty()) std::exit(1);
    return std::chrono::duration<double>(stop - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::atoi(argv[2]) < 1) {
        std::cerr << "usage: rowvane_ratio CORPUS_FOLDER ROUNDS SHAPE...\n";
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    for (int s = 3; s < argc; ++s) {
        const std::string shape = argv[s];
        std::ifstream in(std::string(argv[1]) + "/" + shape + ".csv", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        if (!in) {
            std::cerr << "cannot read " << argv[1] << "/" << shape << ".csv\n";
            return 1;
        }
        const std::string text = all.str();
        const construction_limit::Fields fields = construction_limit::prepare(Rowvane::parse(text, ','));
        std::vector<double> parse, limit, ratio;
        for (int r = 0; r < rounds; ++r) {
            const auto ours = [&] { return Rowvane::parse(text, ','); };
            const auto built = [&] { return construction_limit::build(fields); };
            const double first = r % 2 == 0 ? seconds_of(ours) : seconds_of(built);
            const double second = r % 2 == 0 ? seconds_of(built) : seconds_of(ours);
            parse.push_back(r % 2 == 0 ? first : second);
            limit.push_back(r % 2 == 0 ? second : first);
            ratio.push_back(parse.back() / limit.back());
        }
        // shape, bytes, median ratio, lowest, highest, median parse and limit seconds, rounds
        std::cout << shape << ' ' << text.size() << ' ' << median(ratio) << ' '
                  << *std::min_element(ratio.begin(), ratio.end()) << ' '
                  << *std::max_element(ratio.begin(), ratio.end()) << ' ' << median(parse) << ' ' << median(limit)
                  << ' ' << rounds << '\n';
    }
    return 0;
}
