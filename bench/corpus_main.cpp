// Writes the benchmark corpora: rowvane_corpus FOLDER MEGABYTES writes one
// file per shape, FOLDER/SHAPE.csv, of about MEGABYTES * 10^6 bytes each, and
// FOLDER/first.csv, 1 MB of the short shape for the first-call timings.
// A file already of the right bytes is left alone.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "corpus.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        if (in && old.str() == bytes) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::cerr << "cannot write " << path << "\n";
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rowvane_corpus FOLDER MEGABYTES\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t bytes = static_cast<std::size_t>(std::atof(argv[2]) * 1e6);
    for (const corpus::Shape& shape : corpus::shapes()) {
        put(folder + "/" + shape.name + ".csv", corpus::text(shape.name, bytes));
    }
    put(folder + "/first.csv", corpus::text("short", 1000000));
    return 0;
}
