// Parses a delimited file and prints its rows, one field per line.
#include <cstdio>
#include <string>
#include <vector>

#include "rowvane.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rowvane-show FILE\n");
        return 2;
    }
    std::vector<std::vector<std::string>> rows;
    if (!Rowvane::parseFromFile(argv[1], rows, ',')) return 1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::printf("row %zu\n", r + 1);
        for (const std::string& field : rows[r]) std::printf("  [%s]\n", field.c_str());
    }
    return 0;
}
